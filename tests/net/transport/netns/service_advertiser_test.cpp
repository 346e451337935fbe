#include "net/transport/service_advertiser.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/transport/event_loop.h"
#include "net/transport/limits.h"
#include "test_folders.h"

namespace tolvex::net {
namespace {

using ::testing::HasSubstr;
using testing::runFor;
using testing::runUntil;

// How long the daemons may take. Each step takes well under a second on an
// idle machine but many seconds on a loaded one with two cores (a parallel
// build, sanitizers); the waits poll, so a generous budget costs nothing when
// things go well, and a short one fails a test for the machine's sake.
constexpr int setUpMs = 150000;    // the namespaces with their buses and daemons
constexpr int browseSeconds = 20;  // one avahi-browse, which ends by itself when done
constexpr int appearMs = 60000;    // a service on the network, a line in the log

// libdbus reads the system bus address once per process and keeps it; its
// dbus_shutdown() forgets it, and may be called only while no connection is
// open. It comes in with Avahi's client library, so it is looked up rather
// than linked.
void forgetSystemBusAddress() {
  using Shutdown = void (*)();
  static const auto shutdown = reinterpret_cast<Shutdown>(::dlsym(RTLD_DEFAULT, "dbus_shutdown"));
  if (shutdown) shutdown();
}

// Points Avahi's client at a bus of the test's choosing for the life of the
// object; every advertiser of the test lives inside it. No test may fall back
// to the machine's own system bus: a daemon there would announce on the real
// network.
class ScopedSystemBus {
 public:
  explicit ScopedSystemBus(const std::string& socketPath) {
    if (const char* before = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) before_ = before;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socketPath).c_str(), 1);
    forgetSystemBusAddress();
  }
  ~ScopedSystemBus() {
    if (before_) {
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", before_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    forgetSystemBusAddress();
  }
  ScopedSystemBus(const ScopedSystemBus&) = delete;
  ScopedSystemBus& operator=(const ScopedSystemBus&) = delete;

 private:
  std::optional<std::string> before_;
};

struct LogLines {
  std::vector<std::string> lines;
  ServiceAdvertiser::Log sink() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

TEST(ServiceAdvertiserTest, WithoutABusLogsOneLineOnceAndDoesNotThrow) {
  QTemporaryDir dir;
  ScopedSystemBus bus(dir.filePath("no-bus").toStdString());
  LogLines log;
  std::optional<ServiceAdvertiser> advertiser;
  ASSERT_NO_THROW(advertiser.emplace("Alpha", "_tolvex._tcp", 45670, log.sink()));
  // The owner gets a turn to hook up its log before the line comes.
  EXPECT_THAT(log.lines, ::testing::IsEmpty());
  ASSERT_TRUE(runUntil([&] { return !log.lines.empty(); }, appearMs));
  // Long enough for the advertiser to have asked for the bus again.
  runFor(1300);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_THAT(log.lines[0], HasSubstr("The Avahi daemon isn't running, so 'Alpha' is not announced"));
  EXPECT_EQ(advertiser->currentName(), "Alpha");
}

TEST(ServiceAdvertiserTest, NamesAreCutToOneDnsLabelAtACharacterBoundary) {
  QTemporaryDir dir;
  ScopedSystemBus bus(dir.filePath("no-bus").toStdString());
  const std::string e = "\xC3\xA9";  // é, two bytes
  struct Case {
    const char* label;
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"short names stay", "Camp by the river", "Camp by the river"},
      {"exactly a label", std::string(63, 'x'), std::string(63, 'x')},
      {"ascii past a label", std::string(70, 'x'), std::string(63, 'x')},
      {"a character across the cut", std::string(62, 'x') + e + "yz", std::string(62, 'x')},
      {"a character ending at the cut", std::string(61, 'x') + e + "yz", std::string(61, 'x') + e},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ServiceAdvertiser advertiser(c.name, "_tolvex._tcp", 45670, [](const std::string&) {});
    EXPECT_EQ(advertiser.currentName(), c.expected);
    EXPECT_LE(advertiser.currentName().size(), maxServiceNameBytes);
  }
}

// One service as avahi-browse reports it, resolved.
struct Seen {
  std::string name;
  std::string host;
  int port = 0;
};

// avahi-browse's parsable output writes bytes outside letters and digits as a
// backslash and three decimal digits ("Alpha\032\0352" for "Alpha #2").
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 3]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 3))));
      i += 3;
    } else if (text[i] == '\\' && i + 1 < text.size()) {
      out.push_back(text[++i]);
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Two namespaces joined by a veth pair, each with its own bus and
// avahi-daemon (scripts/netns_avahi.sh): the advertiser is real, and its
// announcements reach only the other end of the pair. The advertiser itself
// stays in the test's process, which reaches a daemon through its bus socket
// alone and so needs no namespace of its own.
class ServiceAdvertiserNamespaceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    QString output;
    const int status = script({"up", dir_->path()}, &output);
    if (status == 77) {
      skipReason_ = "Needs network namespaces with their own avahi-daemon: " + output.trimmed().toStdString();
    } else if (status != 0) {
      failure_ = "Could not set up the namespaces (status " + std::to_string(status) + "): " + output.toStdString();
    }
  }

  static void TearDownTestSuite() {
    if (skipReason_.empty()) script({"down", dir_->path()});
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
    ASSERT_TRUE(failure_.empty()) << failure_;
  }

  static QString scriptPath() {
    return QString::fromStdString((tolvex::test_folders::fixtures() / "../../scripts/netns_avahi.sh").string());
  }

  // Runs the helper to its end; its exit status (-1 when it did not finish
  // in time), with its standard error.
  static int script(const QStringList& arguments, QString* errors = nullptr) {
    QProcess process;
    process.start(QStringLiteral("bash"), QStringList{scriptPath()} + arguments);
    const bool finished = process.waitForFinished(setUpMs);
    if (!finished) {
      process.kill();
      process.waitForFinished();
    }
    if (errors) {
      *errors = QString::fromUtf8(process.readAllStandardError());
      if (!finished) errors->prepend(QStringLiteral("did not finish within %1 s; ").arg(setUpMs / 1000));
    }
    if (!finished || process.exitStatus() != QProcess::NormalExit) return -1;
    return process.exitCode();
  }

  static std::string busPath(const char* side) { return dir_->filePath(QString("%1/bus").arg(side)).toStdString(); }

  // One avahi-browse inside the side's namespace, run while the event loop
  // keeps turning so that the advertisers go on answering their daemons.
  static std::vector<Seen> browse(const char* side, const char* type) {
    QProcess process;
    process.start(QStringLiteral("bash"), {scriptPath(), "exec", dir_->path(), side, "timeout",
                                           QString::number(browseSeconds), "avahi-browse", "-rpt", type});
    runUntil([&] { return process.state() == QProcess::NotRunning; }, (browseSeconds + 10) * 1000);
    std::vector<Seen> seen;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
      const QList<QByteArray> fields = line.split(';');
      if (fields.size() < 9 || fields[0] != "=") continue;
      seen.push_back({unescape(fields[3].toStdString()), fields[6].toStdString(), fields[8].toInt()});
    }
    return seen;
  }

  // Browses until the named service shows up or the budget has passed.
  static std::optional<Seen> find(const char* side, const char* type, const std::string& name) {
    std::optional<Seen> found;
    runUntil(
        [&] {
          for (const Seen& s : browse(side, type)) {
            if (s.name == name) found = s;
          }
          return found.has_value();
        },
        appearMs);
    return found;
  }

  static inline QTemporaryDir* dir_ = nullptr;
  static inline std::string skipReason_;
  static inline std::string failure_;
};

TEST_F(ServiceAdvertiserNamespaceTest, AnnouncesEachServiceTypeOnItsPort) {
  ScopedSystemBus bus(busPath("a"));
  struct Case {
    const char* type;
    std::uint16_t port;
  };
  const Case cases[] = {{"_tolvex._tcp", 45670}, {"_tolvexsend._tcp", 51234}};
  LogLines log;
  std::vector<std::unique_ptr<ServiceAdvertiser>> advertisers;
  for (const Case& c : cases)
    advertisers.push_back(std::make_unique<ServiceAdvertiser>("Riverside", c.type, c.port, log.sink()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Seen from the other end of the link, so it went over the (namespace's) network.
    const std::optional<Seen> seen = find("b", c.type, "Riverside");
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->port, c.port);
    EXPECT_EQ(seen->host, "tolvex-a.local");
  }
  EXPECT_THAT(log.lines, ::testing::IsEmpty());
}

TEST_F(ServiceAdvertiserNamespaceTest, ANameTakenOnTheSameMachineIsRenamedAndLogged) {
  ScopedSystemBus bus(busPath("a"));
  LogLines first;
  LogLines second;
  ServiceAdvertiser one("Hall", "_tolvex._tcp", 45670, first.sink());
  ASSERT_TRUE(find("a", "_tolvex._tcp", "Hall").has_value());
  ServiceAdvertiser two("Hall", "_tolvex._tcp", 45671, second.sink());
  ASSERT_TRUE(runUntil([&] { return !second.lines.empty(); }, appearMs));
  EXPECT_EQ(two.currentName(), "Hall #2");
  EXPECT_THAT(second.lines,
              ::testing::ElementsAre(HasSubstr("already called 'Hall', so this one was renamed 'Hall #2'.")));
  const std::optional<Seen> renamed = find("b", "_tolvex._tcp", "Hall #2");
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(renamed->port, 45671);
  EXPECT_EQ(one.currentName(), "Hall");
  EXPECT_THAT(first.lines, ::testing::IsEmpty());
}

TEST_F(ServiceAdvertiserNamespaceTest, StopsAnnouncingWhenEveryNameItTriesIsTaken) {
  // Other programs on the same machine already hold "Crowd" and every name
  // Avahi would rename it to, one more than the renames allowed.
  const int renames = maxServiceRenames;
  std::vector<std::string> taken{"Crowd"};
  for (int k = 2; k <= renames + 1; ++k) taken.push_back("Crowd #" + std::to_string(k));
  std::vector<std::unique_ptr<QProcess>> holders;
  for (const std::string& name : taken) {
    holders.push_back(std::make_unique<QProcess>());
    holders.back()->start(QStringLiteral("bash"), {scriptPath(), "exec", dir_->path(), "a", "avahi-publish", "-s",
                                                   QString::fromStdString(name), "_tolvex._tcp", "45670"});
  }
  ASSERT_TRUE(runUntil(
      [&] {
        std::set<std::string> seen;
        for (const Seen& s : browse("a", "_tolvex._tcp")) seen.insert(s.name);
        return std::all_of(taken.begin(), taken.end(), [&](const std::string& name) { return seen.count(name) > 0; });
      },
      appearMs));

  ScopedSystemBus bus(busPath("a"));
  LogLines log;
  ServiceAdvertiser advertiser("Crowd", "_tolvex._tcp", 45675, log.sink());
  ASSERT_TRUE(runUntil([&] { return log.lines.size() >= static_cast<std::size_t>(renames) + 1; }, appearMs));
  runFor(200);
  ASSERT_EQ(log.lines.size(), static_cast<std::size_t>(renames) + 1);
  EXPECT_EQ(log.lines.front(),
            "Another service on the local network is already called 'Crowd', so this one was renamed "
            "'Crowd #2'.");
  EXPECT_EQ(log.lines.back(), "'" + taken.back() + "' is still taken on the local network after " +
                                  std::to_string(renames) +
                                  " renames, so it is no longer announced there; players can still join by address.");
  EXPECT_EQ(advertiser.currentName(), taken.back());
  for (const Seen& s : browse("a", "_tolvex._tcp")) EXPECT_NE(s.port, 45675) << s.name;
  for (auto& holder : holders) holder->kill();
  for (auto& holder : holders) holder->waitForFinished();
}

TEST_F(ServiceAdvertiserNamespaceTest, ANameTakenByAnotherHostIsRenamedAndLogged) {
  // The other host is avahi-publish on the far end of the link, on its own
  // daemon; its name is established before ours probes.
  QProcess other;
  other.start(QStringLiteral("bash"),
              {scriptPath(), "exec", dir_->path(), "b", "avahi-publish", "-s", "Keep", "_tolvex._tcp", "45670"});
  ASSERT_TRUE(find("a", "_tolvex._tcp", "Keep").has_value());

  ScopedSystemBus bus(busPath("a"));
  LogLines log;
  ServiceAdvertiser ours("Keep", "_tolvex._tcp", 45672, log.sink());
  // The other daemon's answer to our probe arrives over the link.
  ASSERT_TRUE(runUntil([&] { return !log.lines.empty(); }, appearMs));
  EXPECT_EQ(ours.currentName(), "Keep #2");
  EXPECT_EQ(log.lines, std::vector<std::string>{"Another service on the local network is already called 'Keep', so "
                                                "this one was renamed 'Keep #2'."});
  const std::optional<Seen> renamed = find("b", "_tolvex._tcp", "Keep #2");
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(renamed->host, "tolvex-a.local");
  EXPECT_EQ(renamed->port, 45672);
  other.kill();
  other.waitForFinished();
}

TEST_F(ServiceAdvertiserNamespaceTest, AnnouncesAgainWhenTheDaemonRestarts) {
  ScopedSystemBus bus(busPath("a"));
  LogLines log;
  ServiceAdvertiser advertiser("Phoenix", "_tolvex._tcp", 45673, log.sink());
  ASSERT_TRUE(find("b", "_tolvex._tcp", "Phoenix").has_value());

  ASSERT_EQ(script({"stop-avahi", dir_->path(), "a"}), 0);
  ASSERT_TRUE(runUntil([&] { return !log.lines.empty(); }, appearMs));
  EXPECT_THAT(log.lines[0], HasSubstr("The Avahi daemon isn't running, so 'Phoenix' is not announced"));

  ASSERT_EQ(script({"start-avahi", dir_->path(), "a"}), 0);
  const std::optional<Seen> back = find("b", "_tolvex._tcp", "Phoenix");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->port, 45673);
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(ServiceAdvertiserNamespaceTest, WaitsForABusThatComesLater) {
  ASSERT_EQ(script({"stop-avahi", dir_->path(), "a"}), 0);
  ASSERT_EQ(script({"stop-bus", dir_->path(), "a"}), 0);
  ScopedSystemBus bus(busPath("a"));
  LogLines log;
  ServiceAdvertiser advertiser("Latecomer", "_tolvex._tcp", 45674, log.sink());
  ASSERT_TRUE(runUntil([&] { return !log.lines.empty(); }, appearMs));

  ASSERT_EQ(script({"start-bus", dir_->path(), "a"}), 0);
  ASSERT_EQ(script({"start-avahi", dir_->path(), "a"}), 0);
  const std::optional<Seen> seen = find("b", "_tolvex._tcp", "Latecomer");
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->port, 45674);
  EXPECT_EQ(log.lines.size(), 1u);
}

}  // namespace
}  // namespace tolvex::net
