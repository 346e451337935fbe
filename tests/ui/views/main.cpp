// The views run in a real QApplication on Qt's offscreen platform, so that
// they lay out, paint and take QTest's keys and clicks without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "hosting/world_library.h"
#include "test_folders.h"

int main(int argc, char** argv) {
  // Nothing a test starts may reach the machine's Avahi or logind.
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tolvex-tests-have-no-system-bus", 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tolvex-tests-have-no-session-bus", 1);
  // Offscreen unless the run names a platform (the screenshots run under Xvfb).
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  tolvex::hosting::WorldLibrary::contentFolder = tolvex::test_folders::shippedContent();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
