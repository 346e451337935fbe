// Hosting runs on Qt's event loop (timers, processes, sockets), which needs
// the application object before anything of it is made.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  // A listener that announces itself talks to Avahi over the system bus; the
  // machine's own daemon would announce on the real network.
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tolvex-tests-have-no-system-bus", 1);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
