// The tolvex-host program run as a user runs it on a machine without a
// display: a real process with a data folder of its own, serving a world
// over TCP on 127.0.0.1 to a device in this test, and stopped by a signal.
// The windowed program runs here too, on the offscreen platform, asked for
// with TOLVEX_HOST_WINDOW=1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "hosting/data_folder.h"
#include "hosting/world_library.h"
#include "net/protocol/net_message.h"
#include "net/session/client_session.h"
#include "net/transport/event_loop.h"
#include "net/transport/socket_transport.h"
#include "net/transport/test_relay.h"
#include "test_folders.h"
#include "ui/host_program.h"

namespace tolvex::ui {
namespace {

namespace fs = std::filesystem;
using hosting::WorldLibrary;
using net::testing::runFor;
using net::testing::runUntil;

// Long enough for a loaded machine to start the program and open a world.
constexpr int startMilliseconds = 20000;

// Binding to port 0 lets the system pick an unused port. The probe lets go of it before returning,
// because the host program has to bind that number itself. A port nobody listens on also serves as
// a relay address that never answers.
std::uint16_t freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const auto port = probe.serverPort();
  probe.close();
  return port;
}

// One run of the program and what it printed so far.
class Program {
 public:
  // Only starts the process and doesn't wait for it. The environment is handed over whole, so the
  // program sees what the fixture put together and nothing else.
  Program(const fs::path& executable, const QStringList& arguments, const QProcessEnvironment& environment) {
    process_.setProgram(QString::fromStdString(executable.string()));
    process_.setArguments(arguments);
    process_.setProcessEnvironment(environment);
    process_.start();
  }
  // A test that stops at a failed ASSERT leaves its program running. This is SIGKILL, so such a
  // run gets no chance to save; the wait gives the process up to 5 seconds to be gone before the
  // next test.
  ~Program() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  // Everything since the start, not just what is new, so a test can keep an earlier result and cut
  // it off the front of a later one.
  std::string out() {
    read();
    return out_;
  }
  std::string err() {
    read();
    return err_;
  }
  // Waits until the text shows up or the program ends, whichever is first, so a program that gives
  // up with an error fails the test at once instead of after 20 seconds. Because an ended program
  // also stops the wait, the text is looked for once more to decide the answer. Text printed
  // before the call counts too.
  bool printed(const std::string& text, int milliseconds = startMilliseconds) {
    return runUntil([&] { return out().find(text) != std::string::npos || finished(); }, milliseconds) &&
           out().find(text) != std::string::npos;
  }
  bool printedError(const std::string& text, int milliseconds = startMilliseconds) {
    return runUntil([&] { return err().find(text) != std::string::npos || finished(); }, milliseconds) &&
           err().find(text) != std::string::npos;
  }
  bool finished() const { return process_.state() == QProcess::NotRunning; }
  // The exit code of a normal exit; -1 for a crash or a run that did not end.
  int exitCode(int milliseconds = startMilliseconds) {
    // The wait turns the event loop, which QProcess needs to notice the exit. Its result can be
    // ignored because the next line looks at the state itself.
    runUntil([&] { return finished(); }, milliseconds);
    if (!finished() || process_.exitStatus() != QProcess::NormalExit) return -1;
    return process_.exitCode();
  }
  // QProcess offers only SIGTERM and SIGKILL here, and the tests need SIGINT as well. Call it only
  // while the program runs: afterwards processId() is 0, and kill() takes 0 to mean the caller's
  // own process group.
  void signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }

 private:
  // Reading empties QProcess's buffers, so the pieces are appended and kept. Both channels are
  // drained together, whichever one was asked for.
  void read() {
    out_ += process_.readAllStandardOutput().toStdString();
    err_ += process_.readAllStandardError().toStdString();
  }

  QProcess process_;
  std::string out_;
  std::string err_;
};

// Gives each test a data folder and an environment of its own. Tests adjust environment_ and
// create their worlds first and call run() afterwards, since a program gets its environment when
// it starts.
class HostProgram : public hosting::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    // This is for the test's own process, which creates, peeks at and opens worlds itself. The
    // started program is another process and doesn't see this setting.
    WorldLibrary::contentFolder = tolvex::test_folders::shippedContent();
    environment_ = QProcessEnvironment::systemEnvironment();
    // Whoever runs the tests may sit at a desktop. With these left in, the program would find that
    // display and the runs meant to be windowless would not be.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment_.remove(name);
    // Puts the program's worlds folder under the test's root, where worlds() points; the tests
    // compare the path the program prints with it.
    environment_.insert("XDG_DATA_HOME", QString::fromStdString(root_.string()));
    // Without one Qt warns on standard error, where the program's own
    // sentences are checked.
    const fs::path runtime = root_ / "runtime";
    fs::create_directories(runtime);
    // Qt looks at the mode as well as the folder and warns unless only the owner has access.
    fs::permissions(runtime, fs::perms::owner_all);
    environment_.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    environment_.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tolvex-tests-have-no-system-bus");
    environment_.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tolvex-tests-have-no-session-bus");
    // A closed port: nothing the program does may reach the internet.
    useRelay(QStringLiteral("ws://127.0.0.1:%1").arg(freePort()));
  }

  // Replaces any earlier value, so a test with its own relay overrides the closed port from SetUp.
  // It has to come before run().
  void useRelay(const QString& url) { environment_.insert("TOLVEX_RELAY_URL", url); }
  void useWindow() { environment_.insert("TOLVEX_HOST_WINDOW", "1"); }

  // The executable can be given so that a copy of the program in another folder can be run with
  // the same environment.
  std::unique_ptr<Program> run(const QStringList& arguments,
                               const fs::path& executable = tolvex::test_folders::hostProgram()) {
    return std::make_unique<Program>(executable, arguments, environment_);
  }

  // A world named Isle in the worlds folder, hosted with `settings`.
  fs::path isle(const WorldLibrary::Settings& settings) {
    // The settings are written to disk before the program starts, as that is the only way it
    // learns of them. The returned path lets a test look at the same world after the run.
    const fs::path url = WorldLibrary().create("Isle", WorldPace::standard, GameMode::standard, DeathRule::keep, 42);
    WorldLibrary::save(settings, url);
    return url;
  }

  // Leaves local network play at its default and switches online play off, so hosting needs no
  // relay.
  static WorldLibrary::Settings localOnly() {
    WorldLibrary::Settings settings;
    settings.online = false;
    settings.keepAwake = false;
    return settings;
  }

  QProcessEnvironment environment_;
};

// A player's device on 127.0.0.1.
struct Device {
  // The content folder and the callback are set before join(), so they are in place for whatever
  // the host answers. The callback holds `this`, so a Device must stay where it was built and not
  // be copied or moved.
  explicit Device(std::uint16_t port) {
    session = net::ClientSession::make(net::SocketTransport::connect("127.0.0.1", port));
    session->contentFolder = tolvex::test_folders::shippedContent();
    session->onHostFound = [this](const std::string& world) { foundWorld = world; };
    session->join(net::JoinRequest{net::wireProtocolVersion, "player-a", "Aria", CharacterTemplate::warrior});
  }
  // Empty until the world has arrived, the hero has an entity and that entity has a position.
  // Having a value therefore doubles as the sign that the player is really in the world.
  std::optional<TileCoord> tile() const {
    if (!session->bridge || !session->bridge->hero->entity) return std::nullopt;
    const auto at = session->bridge->world.getComponent<Position>(*session->bridge->hero->entity);
    if (!at) return std::nullopt;
    return at->tile;
  }

  std::shared_ptr<net::ClientSession> session;
  std::optional<std::string> foundWorld;
};

// The whole path in one run: join over TCP, move, stop by signal, then read the world file to see
// that the move survived.
TEST_F(HostProgram, ServesAWorldToADeviceAndSavesItsProgressOnSIGTERM) {
  const fs::path url = isle(localOnly());
  const std::uint16_t port = freePort();
  auto host = run({"--host", "Isle", "--port", QString::number(port)});
  ASSERT_TRUE(host->printed("Hosting Isle on this network")) << host->out() << host->err();

  Device device(port);
  ASSERT_TRUE(runUntil([&] { return device.tile().has_value(); }, startMilliseconds)) << host->out() << host->err();
  EXPECT_EQ(device.foundWorld, "Isle");
  EXPECT_TRUE(host->printed("Aria joined"));

  // Some neighbour is open ground; the host moves the hero there and the
  // device hears of it.
  const TileCoord start = *device.tile();
  // The four tiles that share an edge with the start: from (5, 5) these are (6, 5), (4, 5), (5, 6)
  // and (5, 4).
  const std::array<TileCoord, 4> around{TileCoord{start.x + 1, start.y}, TileCoord{start.x - 1, start.y},
                                        TileCoord{start.x, start.y + 1}, TileCoord{start.x, start.y - 1}};
  for (const TileCoord toward : around) {
    // A step onto blocked ground leaves the hero in place, so each direction gets 1.5 seconds to
    // show a change before the next is tried.
    device.session->bridge->perform(PlayerAction::step(toward));
    if (runUntil([&] { return device.tile() != start; }, 1500)) break;
  }
  ASSERT_NE(device.tile(), start) << "The hero moved in no direction.";
  // Lets updates still on their way arrive, so the tile noted here is the one the hero is on when
  // the host saves.
  runFor(300);
  const TileCoord reached = *device.tile();

  // Marks how much was printed before the signal. Cutting off that length leaves only the
  // shutdown's own lines.
  const std::string before = host->out();
  ASSERT_FALSE(host->finished());
  host->signal(SIGTERM);
  EXPECT_EQ(host->exitCode(), 0) << host->err();
  const std::string said = host->out().substr(before.size());
  EXPECT_NE(said.find("Aria left"), std::string::npos) << said;
  EXPECT_NE(said.find("Stopped hosting Isle. Saved."), std::string::npos) << said;

  // The program has exited by now, so everything below comes from the file on disk. First the
  // short summary is read, then the full world.
  const auto entry = WorldLibrary::peek(url);
  ASSERT_TRUE(entry.has_value());
  EXPECT_TRUE(std::any_of(entry->heroes.begin(), entry->heroes.end(),
                          [](const WorldLibrary::HeroSummary& hero) { return hero.name == "Aria"; }));
  const auto saved = WorldLibrary::open(url);
  const auto aria = std::find_if(saved->heroes.begin(), saved->heroes.end(),
                                 [](const std::shared_ptr<Hero>& hero) { return hero->name == "Aria"; });
  ASSERT_NE(aria, saved->heroes.end());
  // The tile the device last saw must be the one kept for the hero while its player is away.
  EXPECT_EQ((*aria)->awayTile, reached);
}

// Both runs ask for port 0 and so get different ports, which leaves the world's lock as the only
// thing they can clash over.
TEST_F(HostProgram, ASecondProgramOnTheHostedWorldIsRefusedByTheLock) {
  isle(localOnly());
  auto first = run({"--host", "Isle", "--port", "0"});
  ASSERT_TRUE(first->printed("Hosting Isle")) << first->err();

  auto second = run({"--host", "Isle", "--port", "0"});
  EXPECT_EQ(second->exitCode(), 1);
  // Compared as a whole, so a stray warning on standard error fails the test as well.
  EXPECT_EQ(second->err(),
            "Isle is already being hosted by another program on this computer (another copy of Tolvex Host, or "
            "tolvex-host in a terminal). Stop it there first.\n");
  EXPECT_EQ(second->out().find("Hosting Isle"), std::string::npos);

  // The refused one took nothing from the first.
  EXPECT_FALSE(first->finished());
  first->signal(SIGTERM);
  EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(HostProgram, WithEveryWayToJoinOffItFailsAndReleasesTheLock) {
  const fs::path url = isle(WorldLibrary::Settings(false, false, false, 8, false, std::nullopt));
  auto host = run({"--host", "Isle", "--port", "0"});
  EXPECT_EQ(host->exitCode(), 1);
  EXPECT_EQ(host->err(), "Turn on at least one way for players to join.\n");
  EXPECT_EQ(host->out().find("Hosting Isle"), std::string::npos);

  // Opened without O_CREAT: the lock file must already be there, so the check below is made on the
  // file the program uses.
  const int fd = ::open(fs::path(url).replace_extension("lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // LOCK_NB fails at once if somebody still holds the lock, where a plain flock would hang the
  // test.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
}

// Isle exists, so the folder is neither missing nor empty and the refusal is about the name alone.
TEST_F(HostProgram, AWorldNameNotInTheWorldsFolderEndsTheRun) {
  isle(localOnly());
  auto host = run({"--host", "Nowhere", "--port", "0"});
  EXPECT_EQ(host->exitCode(), 1);
  EXPECT_EQ(host->err(), "Tolvex Host can't host Nowhere: no world of that name is in " + worlds().string() + ".\n");
  EXPECT_EQ(host->out().find("Hosting"), std::string::npos);
}

TEST_F(HostProgram, SignalsEndAnIdleRunNormally) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    // Waiting for a world from a device is the one idle run without a
    // window; its line comes once the handlers are in place.
    auto host = run({"--sheet", "receive"});
    ASSERT_TRUE(host->printed("Waiting for a device to send a world")) << host->err();
    // Shows that the program stays up by itself, so the exit that follows is the signal's doing.
    runFor(200);
    ASSERT_FALSE(host->finished()) << host->err();
    host->signal(signal);
    EXPECT_EQ(host->exitCode(), 0) << host->err();
  }
}

// Exit code 2 means no world to host was named; the tests that name one and are refused get 1.
TEST_F(HostProgram, WithoutADisplayOrAWorldToHostItListsTheWorldsAndHowToHostOne) {
  const std::string howTo =
      "Host one with: tolvex-host --host NAME (a name with spaces in quotes)\n"
      "  --port P sets the port players on this network join on (45670 by default; 0 lets the system choose).\n";
  {
    // Run before any world is created, to see the text for an empty folder.
    auto host = run({});
    EXPECT_EQ(host->exitCode(), 2);
    EXPECT_NE(host->err().find("Worlds folder: " + worlds().string() + "\n  No worlds in it yet"), std::string::npos)
        << host->err();
    EXPECT_NE(host->err().find(howTo), std::string::npos) << host->err();
  }

  isle(localOnly());
  const fs::path old = WorldLibrary().create("Old Barrow", WorldPace::standard, GameMode::standard, DeathRule::keep, 7);
  {
    // Rewrites the file's version to 0, which the program can't open. The whole run of digits
    // after the key is replaced, not just the first, so 12 becomes 0 and not 02.
    std::string text = hosting::testing::readText(old);
    const auto version = text.find("\"version\"");
    ASSERT_NE(version, std::string::npos);
    const auto digits = text.find_first_of("0123456789", version);
    text.replace(digits, text.find_first_not_of("0123456789", digits) - digits, "0");
    hosting::testing::writeText(old, text);
  }
  // Another program hosts Busy: its lock is held.
  const fs::path busy = WorldLibrary().create("Busy", WorldPace::standard, GameMode::standard, DeathRule::keep, 8);
  // O_CREAT because a world nobody has hosted may have no lock file yet. The lock lasts as long as
  // this descriptor is open, so `held` is closed only after the listings.
  const int held = ::open(fs::path(busy).replace_extension("lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  // Asked for nothing that works without a window.
  for (const QStringList& arguments :
       {QStringList{}, QStringList{"--sheet", "new"}, QStringList{"--port", "0"}, QStringList{"--tab", "settings"}}) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    auto host = run(arguments);
    EXPECT_EQ(host->exitCode(), 2);
    const std::string said = host->err();
    // Position 0 means the output starts with this text, with no warning ahead of it.
    EXPECT_EQ(said.find("Without a display Tolvex Host has no window, so it needs a world to host.\nWorlds folder: " +
                        worlds().string() + "\n"),
              0u)
        << said;
    // The leading line break ties the match to the start of a line. The text stops before the time
    // of the last save, which differs from run to run.
    EXPECT_NE(said.find("\n  Isle: ready to host (no heroes yet, last saved "), std::string::npos) << said;
    EXPECT_NE(said.find("\n  Old Barrow: can't be hosted: this version of Tolvex Host can't open it\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("\n  Busy: being hosted by another program\n"), std::string::npos) << said;
    EXPECT_NE(said.find(howTo), std::string::npos) << said;
    EXPECT_EQ(host->out().find("Hosting"), std::string::npos);
  }
  // Looking took no lock: the holder still has it, and a free world is
  // still free to host.
  const int probe = ::open(fs::path(busy).replace_extension("lock").c_str(), O_RDWR | O_CLOEXEC);
  // An flock belongs to the open file, not to the process, so a second open in this same process
  // is refused just as another program would be.
  EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
  ::close(probe);
  ::close(held);
  auto host = run({"--host", "Isle", "--port", "0"});
  EXPECT_TRUE(host->printed("Hosting Isle")) << host->err();
  host->signal(SIGTERM);
  EXPECT_EQ(host->exitCode(), 0);
}

// Help wins over everything else on the command line: even with a world named beside it, nothing
// is hosted.
TEST_F(HostProgram, HelpPrintsTheOptionsAndEnds) {
  isle(localOnly());
  struct Case {
    const char* name;
    QStringList arguments;
    bool window;
  };
  const Case cases[] = {
      {"alone", {"--help"}, false},
      {"short", {"-h"}, false},
      {"beside a world to host", {"--host", "Isle", "--port", "0", "--help"}, false},
      {"with the window", {"--help"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays set in environment_ for the rest of the test, so the case with the window has to be
    // the last one.
    if (c.window) useWindow();
    auto host = run(c.arguments);
    EXPECT_EQ(host->exitCode(), 0);
    const std::string said = host->out();
    EXPECT_EQ(said.find("Usage: tolvex-host [--host NAME] [--port P] [--sheet new|WORD] [--tab NAME]\n"), 0u) << said;
    // Each part starts with a line break, so an option counts only where it begins a line of its
    // own and not where the usage line mentions it.
    const std::vector<std::string> parts = {"\n  --host NAME ", "\n  --port P ",
                                            "\n  --sheet new ", "\n  --tab NAME ",
                                            "\n  --help ",      "\nWorlds folder: " + worlds().string() + "\n"};
    for (const std::string& option : parts) {
      EXPECT_NE(said.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(said.find("Hosting"), std::string::npos) << "nothing was started";
    EXPECT_EQ(host->err(), "");
  }
}

// Local play is off and the relay's address replaces the closed port, so a join code can only have
// come through this relay.
TEST_F(HostProgram, OnlinePlayGoesToTheRelayNamedInTheEnvironment) {
  net::testing::TestRelay relay;
  useRelay(relay.url().toString());
  WorldLibrary::Settings settings;
  settings.localNetwork = false;
  settings.keepAwake = false;
  isle(settings);
  auto host = run({"--host", "Isle", "--port", "0"});
  ASSERT_TRUE(host->printed("Online. Join code: ")) << host->out() << host->err();
  // One world makes one connection to the relay, with no second try beside it.
  EXPECT_EQ(relay.hostLinks.size(), 1u);
  host->signal(SIGTERM);
  EXPECT_EQ(host->exitCode(), 0);
}

TEST_F(HostProgram, WithoutItsOwnContentFolderItRefusesToStart) {
  // Content one folder up, as in a build tree, must not be taken for the
  // program's own.
  fs::copy(tolvex::test_folders::shippedContent(), root_ / "resources", fs::copy_options::recursive);
  isle(localOnly());
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"no folder", [](const fs::path&) {}},
      {"an empty folder", [](const fs::path& folder) { fs::create_directories(folder); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built afresh for each case, so nothing the previous one made is left beside the program.
    const fs::path bin = root_ / "bin";
    fs::remove_all(bin);
    fs::create_directories(bin);
    fs::copy_file(tolvex::test_folders::hostProgram(), bin / "tolvex-host");
    c.make(bin / "resources");
    auto host = run({"--host", "Isle", "--port", "0"}, bin / "tolvex-host");
    EXPECT_EQ(host->exitCode(), 1);
    // The message names the folder next to the copied program, which shows that the complete
    // content one level up was not picked up.
    EXPECT_EQ(host->err(), "Tolvex Host can't start: no game content in " + (bin / "resources").string() + ".\n");
    EXPECT_EQ(host->out().find("Hosting"), std::string::npos);
  }
}

// The same settings end a run without a window with exit code 1. Here the program has to stay open
// until it is told to stop.
TEST_F(HostProgram, WithTheWindowAWorldThatCannotBeHostedLeavesTheProgramOpen) {
  useWindow();
  isle(WorldLibrary::Settings(false, false, false, 8, false, std::nullopt));
  auto host = run({"--host", "Isle", "--port", "0"});
  // The window shows the problem; the program waits for the user.
  ASSERT_TRUE(host->printedError("Turn on at least one way for players to join.")) << host->err();
  runFor(500);
  // printedError() is also true for a program that printed the text and then ended, so staying
  // open needs this check of its own.
  ASSERT_FALSE(host->finished()) << host->err();
  host->signal(SIGINT);
  EXPECT_EQ(host->exitCode(), 0) << host->err();
}

TEST_F(HostProgram, WithTheWindowQuittingSavesTheHostedWorld) {
  useWindow();
  const fs::path url = isle(localOnly());
  const std::uint16_t port = freePort();
  auto host = run({"--host", "Isle", "--port", QString::number(port)});
  ASSERT_TRUE(host->printed("Hosting Isle on this network")) << host->out() << host->err();
  Device device(port);
  // Waits for the host's own word that the player is in, since it is the host that has to save the
  // hero.
  ASSERT_TRUE(host->printed("Aria joined")) << host->out() << host->err();

  host->signal(SIGTERM);
  EXPECT_EQ(host->exitCode(), 0) << host->err();
  EXPECT_NE(host->out().find("Stopped hosting Isle. Saved."), std::string::npos) << host->out();
  const auto entry = WorldLibrary::peek(url);
  ASSERT_TRUE(entry.has_value());
  EXPECT_TRUE(std::any_of(entry->heroes.begin(), entry->heroes.end(),
                          [](const WorldLibrary::HeroSummary& hero) { return hero.name == "Aria"; }));
}

}  // namespace
}  // namespace tolvex::ui
