/*
 * Checks the order in which machineName chooses a name: PRETTY_HOSTNAME from the given file, then
 * the host name passed in, then "this computer". Each row sets up one file in a temporary
 * directory and compares the result.
 */
#include "hosting/machine_name.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "hosting/limits.h"

namespace tolvex::hosting {
namespace {

// An empty or commented-out pretty name falls through to the host name, and a blank host name
// falls through too. A file longer than maxSystemConfigBytes is ignored whole, even though its
// name stands in the first line.
TEST(MachineName, PrettyNameThenHostNameThenThisComputer) {
  struct Case {
    const char* name;
    std::optional<QByteArray> machineInfo;  // absent: no file
    const char* hostName;
    const char* result;
  } cases[] = {
      {"pretty quoted", "CHASSIS=desktop\nPRETTY_HOSTNAME=\"Ana's \\\"Den\\\" PC\"\n", "den", "Ana's \"Den\" PC"},
      {"pretty single quoted", "PRETTY_HOSTNAME='Lab box'\n", "lab", "Lab box"},
      {"pretty bare", "PRETTY_HOSTNAME=Attic\n", "attic", "Attic"},
      {"pretty empty", "PRETTY_HOSTNAME=\"\"\n", "den", "den"},
      {"commented out", "# PRETTY_HOSTNAME=Old\n", "den", "den"},
      {"no file", std::nullopt, "den", "den"},
      {"oversized file", "PRETTY_HOSTNAME=Big\n" + QByteArray(maxSystemConfigBytes, '#'), "den", "den"},
      {"nothing", std::nullopt, "  ", "this computer"},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QStringLiteral("machine-info"));
    // Rows share one path, so the previous row's file has to go first; otherwise a "no file" row
    // would read the old name.
    QFile::remove(path);
    if (c.machineInfo) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      // The QFile closes at the end of this block, which flushes the bytes before machineName
      // opens the path.
      file.write(*c.machineInfo);
    }
    EXPECT_EQ(machineName(path, QString::fromUtf8(c.hostName)).toStdString(), c.result);
  }
}

}  // namespace
}  // namespace tolvex::hosting
