// The program's pieces run on Qt's event loop (signals arrive through a
// socket notifier, the host's processes and sockets are Qt's), which needs
// the application object first.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  // Nothing a test starts may reach the machine's Avahi or logind.
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tolvex-tests-have-no-system-bus", 1);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
