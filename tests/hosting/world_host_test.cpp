/*
 * Drives WorldHost through starting, ticking, autosaving, losing its relay and stopping, and
 * judges it by its log lines, its published state, the files beside the world and the world's
 * lock. The fixture supplies `host` and a folder of fresh worlds; a test sets what a start reads,
 * such as relayURL, uptime or the static port, before it calls start. State right after start is
 * checked at once, while relay links, joins and timers move on only inside runUntil or runFor,
 * which run the event loop. Lock checks open the lock file anew, so they see a lock held by a host
 * in this same process. The relay tests add a TestRelay that can refuse, drop or close the host's
 * link on demand.
 */
#include "hosting/world_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QUrlQuery>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ecs/components/basic.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "hosting/data_folder.h"
#include "hosting/host_fixture.h"
#include "hosting/world_library.h"
#include "json/json.h"
#include "net/protocol/net_message.h"
#include "net/session/client_session.h"
#include "net/session/host_session.h"
#include "net/transport/event_loop.h"
#include "net/transport/relay_transport.h"
#include "net/transport/socket_transport.h"
#include "net/transport/test_relay.h"
#include "test_folders.h"

namespace tolvex::hosting {
namespace {

namespace fs = std::filesystem;
using net::testing::runFor;
using net::testing::runUntil;
using testing::readText;
using testing::ways;
using testing::writeText;
using Settings = WorldLibrary::Settings;

// Begins with a space because the stem of the world's file name goes in front, as in "Harbour Town
// is already being hosted...".
const std::string busySentence =
    " is already being hosted by another program on this computer (another copy of Tolvex Host, or tolvex-host in a "
    "terminal). Stop it there first.";
const std::string lostLine = "Lost the relay; trying again\u2026";

fs::path lockFileOf(fs::path world) { return world.replace_extension("lock"); }

// Whether this process can take the world's lock through a descriptor of its
// own. flock locks belong to the open file description, so a host holding
// the lock in this process still makes this fail.
bool lockIsFree(const fs::path& world) {
  // O_CREAT lets the check work before a host has ever made the lock file, and leaves an empty one
  // behind. A path that can't be opened counts as not free.
  const int fd = ::open(lockFileOf(world).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // LOCK_NB makes flock fail at once when the lock is held; without it the test would hang.
  // Closing the descriptor gives back a lock taken here, so asking doesn't change the answer for
  // the next start.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// Keeps only the read, write and execute bits, so results compare directly with octal values such
// as 0600. A file that can't be looked up gives 0, which fails such a comparison.
unsigned permissions(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

using WorldHostTest = testing::HostFixture;

// One host and one world go through all the cases in turn, so each start also shows that the stop
// before it left nothing in the way.
TEST_F(WorldHostTest, StartsAndStopsEachWayInWithItsLinesAndReleasesEverything) {
  struct Case {
    const char* name;
    bool localNetwork, online, direct;
    const char* hostingLine;
  };
  const Case cases[] = {
      {"network and online", true, true, false, "Hosting Isle on this network and online"},
      {"network alone", true, false, false, "Hosting Isle on this network"},
      {"online alone", false, true, false, "Hosting Isle and online"},
      {"direct alone", false, false, true, "Hosting Isle"},
      {"direct and online", false, true, true, "Hosting Isle and online"},
  };
  net::testing::TestRelay relay;
  // Set once for all cases; those with online off must still report the relay as off although an
  // address is known.
  host->relayURL = relay.url().toString().toStdString();
  const fs::path isle = makeWorld();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log carries on from case to case, so the one line a start adds is counted from here.
    const std::size_t before = host->log().size();
    host->start(isle, ways(c.localNetwork, c.online, c.direct));

    EXPECT_TRUE(host->isHosting());
    EXPECT_EQ(host->worldURL(), std::optional(isle));
    EXPECT_EQ(host->worldName(), std::optional<std::string>("Isle"));
    EXPECT_EQ(host->onLocalNetwork(), c.localNetwork);
    // The event loop hasn't run since start, so an online host can only be connecting here; the
    // wait for online comes further down.
    EXPECT_EQ(host->relay(), c.online ? WorldHost::RelayState::connecting() : WorldHost::RelayState::off());
    // Port 0 asked the system for one; the published port is the one bound.
    const bool listening = c.localNetwork || c.direct;
    EXPECT_EQ(host->boundPort() != 0, listening);
    EXPECT_EQ(host->log().back().text, c.hostingLine);
    EXPECT_EQ(host->log().size(), before + 1);
    EXPECT_FALSE(lockIsFree(isle));
    // Every hero leaves the board quietly until its player joins.
    for (const auto& hero : host->bridge()->heroes) EXPECT_TRUE(hero->isAway());
    for (const auto& entry : host->bridge()->chronicle()) {
      EXPECT_EQ(entry.text.find("has left for now."), std::string::npos) << entry.text;
    }

    // The system completes a TCP connection for a listening socket before the program accepts it,
    // so this blocking wait succeeds even though the host's event loop is standing still.
    if (listening) {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, host->boundPort());
      EXPECT_TRUE(probe.waitForConnected(2000)) << "nothing listens on the published port";
    }
    if (c.online) {
      EXPECT_TRUE(runUntil([&] { return host->relay().kind == WorldHost::RelayState::Case::online; }));
    }

    // Stopping has to undo each thing checked above: names, relay, direct way, players, port,
    // bridge and lock. The log alone survives it.
    host->stop();
    EXPECT_FALSE(host->isHosting());
    EXPECT_EQ(host->log().back().text, "Stopped hosting Isle. Saved.");
    EXPECT_EQ(host->worldURL(), std::nullopt);
    EXPECT_EQ(host->worldName(), std::nullopt);
    EXPECT_EQ(host->relay(), WorldHost::RelayState::off());
    EXPECT_EQ(host->direct(), WorldHost::DirectState::off());
    EXPECT_TRUE(host->players().empty());
    EXPECT_FALSE(host->onLocalNetwork());
    EXPECT_EQ(host->boundPort(), 0);
    EXPECT_EQ(host->bridge(), nullptr);
    EXPECT_TRUE(lockIsFree(isle));
    EXPECT_FALSE(host->lastSaveError());
  }
}

// Calls start three times on a hosting host without a stop between them, so the stop lines found
// in the log come from start itself.
TEST_F(WorldHostTest, StartingAnotherWorldStopsTheFirstAndAFailedStartLeavesNothingHosted) {
  const fs::path a = makeWorld("Alder");
  const fs::path b = makeWorld("Birch");
  host->start(a, ways(true, false, false));
  host->start(b, ways(true, false, false));
  EXPECT_EQ(lines(), (std::vector<std::string>{"Hosting Alder on this network", "Stopped hosting Alder. Saved.",
                                               "Hosting Birch on this network"}));
  EXPECT_TRUE(lockIsFree(a));
  EXPECT_FALSE(lockIsFree(b));
  EXPECT_EQ(host->worldName(), std::optional<std::string>("Birch"));

  // The hosted world itself: stopped, its lock given back and taken anew.
  host->start(b, ways(true, false, false));
  EXPECT_EQ(lines().back(), "Hosting Birch on this network");
  // Hosting Birch again writes its first stop line; the failing start further down writes the
  // second, which is why the count goes from 1 to 2.
  EXPECT_EQ(count("Stopped hosting Birch. Saved."), 1);
  EXPECT_TRUE(host->isHosting());
  EXPECT_FALSE(lockIsFree(b));

  // B is stopped and saved before A's start fails.
  EXPECT_THROW(host->start(a, ways(false, false, false)), HostError);
  EXPECT_EQ(count("Stopped hosting Birch. Saved."), 2);
  EXPECT_FALSE(host->isHosting());
  EXPECT_EQ(host->worldURL(), std::nullopt);
  EXPECT_TRUE(lockIsFree(a));
  EXPECT_TRUE(lockIsFree(b));
}

TEST_F(WorldHostTest, RefusedStartsSayWhyAndHoldNothing) {
  // Holds a port for the whole test, so the "port taken" case has one that is certain to be in
  // use.
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::Any, 0));
  const std::uint16_t takenPort = taken.serverPort();
  // Descriptor of the lock taken by the "lock held elsewhere" case, or -1 when there is none. It
  // has to outlive `prepare`, because closing it would release the lock before start is tried.
  int otherHolder = -1;

  struct Case {
    const char* name;
    std::string file;
    Settings settings;
    // Runs once the world file is in its final place and just before start. An empty function
    // means the case needs no preparation.
    std::function<void(const fs::path& world)> prepare;
    // The message starts with this and, when given, ends with `ends`.
    std::string starts;
    // When empty the check passes for any message, since every string ends with the empty one.
    std::string ends;
  };
  // No relayURL is set in this test, so online alone leaves no usable way in and gets the same
  // message as having every way off.
  const Case cases[] = {
      {"every way off", "Isle.json", ways(false, false, false), nullptr,
       "Turn on at least one way for players to join.", ""},
      {"online alone without a relay", "Isle.json", ways(false, true, false), nullptr,
       "Turn on at least one way for players to join.", ""},
      // The busy sentence names the file, not the world inside it.
      {"lock held elsewhere", "Harbour Town.json", ways(true, false, false),
       [&](const fs::path& world) {
         // A second open of the file gives a separate open file description, so this lock shuts
         // the host out just as another program's would, though both are in one process.
         otherHolder = ::open(lockFileOf(world).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
         ASSERT_EQ(::flock(otherHolder, LOCK_EX | LOCK_NB), 0);
       },
       "Harbour Town" + busySentence, ""},
      {"lock file unopenable", "Isle.json", ways(true, false, false),
       [](const fs::path& world) {
         // A folder at the lock's path can't be opened as a lock file. Any lock file already there
         // has to go first, or the folder couldn't be made.
         fs::remove(lockFileOf(world));
         fs::create_directory(lockFileOf(world));
       },
       "Couldn't open the lock file '" + lockFileOf(worlds() / "Isle.json").string() + "'", " was not hosted."},
      {"port taken", "Isle.json", ways(true, false, false), [&](const fs::path&) { WorldHost::port = takenPort; },
       "Couldn't open port " + std::to_string(takenPort) + ": is another copy of Tolvex Host running? (", ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path made = makeWorld("Isle");
    const fs::path world = worlds() / c.file;
    // Only the file is renamed; the world inside is still called Isle. A message with "Harbour
    // Town" therefore must have taken it from the file name.
    if (made != world) fs::rename(made, world);
    if (c.prepare) c.prepare(world);

    try {
      host->start(world, c.settings);
      // Reached only when start didn't throw, which would otherwise let the case pass without
      // checking a message.
      ADD_FAILURE() << "started";
    } catch (const HostError& error) {
      EXPECT_TRUE(error.message().starts_with(c.starts)) << error.message();
      EXPECT_TRUE(error.message().ends_with(c.ends)) << error.message();
    }
    EXPECT_FALSE(host->isHosting());
    EXPECT_EQ(host->worldURL(), std::nullopt);
    // The host is shared by all the cases, so an empty log here means that no refused start so far
    // has written a line.
    EXPECT_TRUE(host->log().empty());
    EXPECT_EQ(host->relayLink(), nullptr);

    // The test's own lock has to be given back first, or the check below would find it held and
    // blame the host.
    if (otherHolder >= 0) {
      ::close(otherHolder);
      otherHolder = -1;
    }
    // remove_all clears a plain lock file and the folder from the "unopenable" case alike, and the
    // error code keeps a failure to remove from throwing.
    std::error_code ignored;
    fs::remove_all(lockFileOf(world), ignored);
    // The port is static and would otherwise stay taken for later cases and tests; 0 goes back to
    // letting the system choose.
    WorldHost::port = 0;
    // Nothing of the refused start holds the lock.
    EXPECT_TRUE(lockIsFree(world));
    fs::remove(world);
  }
}

TEST_F(WorldHostTest, ClothRuleFromTheSettingsIsLoggedAndKeptOnlyWhenItDiffers) {
  struct Case {
    const char* name;
    // Empty when the settings leave the choice to the world.
    std::optional<ClothWear> setting;
    ClothWear rule;
    // The extra log line expected before the hosting line, or empty when the rule already matches
    // and nothing is to be said.
    std::optional<std::string> line;
  };
  // A new world wears its cloth by the "repair" rule.
  const Case cases[] = {
      {"none set", std::nullopt, ClothWear::repair, std::nullopt},
      {"the world's own", ClothWear::repair, ClothWear::repair, std::nullopt},
      {"crumble", ClothWear::crumble, ClothWear::crumble,
       "Dusted cloth rule set by the host: dusted cloth wears out for good."},
      {"never", ClothWear::never, ClothWear::never, "Dusted cloth rule set by the host: dusted cloth lasts forever."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a world of its own, because the rule is saved with the world and would carry
    // over into the next case.
    const fs::path isle = makeWorld(c.name);
    Settings settings = ways(true, false, false);
    settings.clothWear = c.setting;
    const std::size_t before = host->log().size();
    host->start(isle, settings);
    EXPECT_EQ(host->bridge()->clothWear, c.rule);
    const auto& log = host->log();
    if (c.line) {
      // Two lines were added, with the rule's line at index `before` and the hosting line after
      // it.
      ASSERT_EQ(log.size(), before + 2);
      EXPECT_EQ(log[before].text, *c.line);
    } else {
      EXPECT_EQ(log.size(), before + 1);
    }
    host->stop();
    // Read back from the file after the stop, so this shows that the rule was saved and not just
    // set on the running game.
    EXPECT_EQ(WorldLibrary::open(isle)->clothWear, c.rule);
  }
}

TEST_F(WorldHostTest, LogKeepsTheLast300LinesAndItsIdsNeverRestart) {
  std::vector<std::string> heard;
  host->onLog = [&](const std::string& text) { heard.push_back(text); };
  for (int i = 1; i <= 301; ++i) host->note("line " + std::to_string(i));
  ASSERT_EQ(host->log().size(), 300u);
  EXPECT_EQ(host->log().front().id, 2);
  EXPECT_EQ(host->log().front().text, "line 2");
  EXPECT_EQ(host->log().back().id, 301);
  EXPECT_EQ(heard.size(), 301u);

  // Hosting a world carries the count on.
  host->start(makeWorld(), ways(true, false, false));
  // The hosting line takes id 302 and pushes out one more old line, so the size stays at 300. An
  // id is therefore not an index into the log.
  EXPECT_EQ(host->log().back().id, 302);
  EXPECT_EQ(host->log().size(), 300u);
}

TEST_F(WorldHostTest, AutosaveWritesWhenTheWorldChangedAndRetriesAFailureOnlyAfterAChange) {
  const fs::path isle = makeWorld();
  host->start(isle, ways(true, false, false));
  GameBridge& bridge = *host->bridge();
  const double gameTime = bridge.gameTime;
  // Asks for a regular file because this test later puts a folder at the same path, which exists
  // too but is no written world.
  const auto written = [&] { return fs::exists(isle) && fs::is_regular_file(isle); };

  // Removing the file turns it into a signal: if it comes back, autosave wrote. The next autosave
  // must leave it missing.
  fs::remove(isle);
  host->autosave();
  EXPECT_FALSE(written()) << "nothing changed since the start's write";

  // Every hero is away, so game time stands still; an action still changes
  // the world.
  bridge.perform(PlayerAction::closeScreens());
  host->autosave();
  EXPECT_TRUE(written());
  EXPECT_EQ(bridge.gameTime, gameTime);

  // A world file that can't be replaced: the write fails.
  fs::remove(isle);
  // A folder with something in it can't be replaced by a file, so the write fails whatever rights
  // the test runs with.
  fs::create_directories(isle / "in the way");
  bridge.perform(PlayerAction::closeScreens());
  host->autosave();
  ASSERT_TRUE(host->lastSaveError());
  // With the obstacle gone a write would succeed, so a file still missing after the next autosave
  // means that none was tried.
  fs::remove_all(isle);

  host->autosave();
  EXPECT_FALSE(written()) << "a failed write is not tried again until the world changes";
  bridge.perform(PlayerAction::closeScreens());
  host->autosave();
  EXPECT_TRUE(written());
  // A write that succeeds clears the error left by the failed one.
  EXPECT_FALSE(host->lastSaveError());
  EXPECT_NO_THROW(WorldLibrary::open(isle));
}

TEST_F(WorldHostTest, StopThatCannotWriteSaysSoInsteadOfSaved) {
  const fs::path isle = makeWorld();
  host->start(isle, ways(true, false, false));
  fs::remove(isle);
  fs::create_directories(isle / "in the way");
  // The failed write must not keep the host running: it still stops and gives back the lock, and
  // lastSaveError stays readable afterwards.
  host->stop();

  ASSERT_TRUE(host->lastSaveError());
  EXPECT_EQ(host->log().back().text, "Stopped hosting Isle, but it couldn't be saved: " + *host->lastSaveError());
  EXPECT_EQ(count("Stopped hosting Isle. Saved."), 0);
  EXPECT_FALSE(host->isHosting());
  EXPECT_TRUE(lockIsFree(isle));
}

TEST_F(WorldHostTest, IdleHostIgnoresStopTickAndAutosave) {
  // First a host that never started, then one that has stopped; both must treat these calls as
  // nothing to do.
  host->stop();
  host->tick();
  host->autosave();
  EXPECT_TRUE(host->log().empty());

  const fs::path isle = makeWorld();
  host->start(isle, ways(true, false, false));
  host->stop();
  const std::size_t logged = host->log().size();
  // Were any of the calls below, or a timer left from the hosting, to save the world, the file
  // would reappear.
  fs::remove(isle);
  host->stop();
  host->tick();
  host->autosave();
  runFor(100);
  EXPECT_EQ(host->log().size(), logged);
  EXPECT_FALSE(fs::exists(isle));
}

TEST_F(WorldHostTest, TimersOfAHostThatIsGoneDoNothingAndItsLockIsReleased) {
  const fs::path isle = makeWorld();
  host->start(isle, ways(true, false, false));
  // Destroys the host while it is hosting, without a stop. The event loop then runs for a while so
  // that a timer still pointing at it would fire.
  host.reset();
  runFor(150);
  EXPECT_TRUE(lockIsFree(isle));
}

TEST_F(WorldHostTest, SessionTakesTheSettings) {
  struct Case {
    double idleMinutes;
    std::int64_t maxPlayers;
    double idleLimit;
  };
  // Settings count idle time in minutes and the session in seconds: 2.25 minutes times 60 gives
  // 135. These values have exact binary forms, so comparing for equality works.
  const Case cases[] = {{0.5, 3, 30}, {10, 8, 600}, {2.25, 1, 135}};
  const fs::path isle = makeWorld();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idleMinutes);
    Settings settings = ways(true, false, false);
    settings.idleMinutes = c.idleMinutes;
    settings.maxPlayers = c.maxPlayers;
    // No stop is needed between cases, since starting the hosted world again stops it first and
    // builds a session from the new settings.
    host->start(isle, settings);
    EXPECT_EQ(host->session()->idleLimit, c.idleLimit);
    EXPECT_EQ(host->session()->maxPlayers, c.maxPlayers);
    EXPECT_EQ(host->session()->hostName, std::optional(WorldHost::macName()));
  }
}

TEST_F(WorldHostTest, TickAdvancesByTheUptimeClock) {
  double now = 1000;
  // Put in place before start, so the host has measured time by this clock from the beginning. The
  // event loop doesn't run in this test, so only the explicit ticks below advance the game.
  host->uptime = [&] { return now; };
  host->start(makeWorld(), ways(true, false, false));
  GameBridge& bridge = *host->bridge();
  // One hero on the board, without a screen open, lets game time move.
  const auto hero = bridge.heroes.front();
  // Both calls are made on behalf of this hero, so the screen that closes is the one belonging to
  // the hero who has just returned.
  bridge.acting(hero, [&] {
    bridge.heroReturned(hero, true);
    bridge.perform(PlayerAction::closeScreens());
  });
  const double before = bridge.gameTime;
  now += 0.1;
  host->tick();
  // The tolerance is needed because 1000.1 minus 1000 isn't exactly 0.1 in floating point.
  EXPECT_NEAR(bridge.gameTime - before, 0.1, 1e-9);
  host->tick();
  EXPECT_NEAR(bridge.gameTime - before, 0.1, 1e-9) << "no time passed";
}

TEST_F(WorldHostTest, DeviceOnTheNetworkJoinsAndPlaysAndTheWorldKeepsItsProgress) {
  const fs::path isle = makeWorld();
  host->start(isle, ways(true, false, false));
  ASSERT_NE(host->boundPort(), 0);

  // Goes over a real socket to the published port, so the join passes through the listener and the
  // session as a device's would.
  auto transport = net::SocketTransport::connect("127.0.0.1", host->boundPort());
  auto device = net::ClientSession::make(transport);
  device->contentFolder = tolvex::test_folders::shippedContent();
  std::optional<std::string> found;
  bool joined = false;
  // The callbacks are set before join, so no answer can arrive while they are still missing.
  device->onHostFound = [&](const std::string& world) { found = world; };
  device->onJoined = [&](GameBridge&) { joined = true; };
  device->join(net::JoinRequest{net::wireProtocolVersion, "player-a", "Aria", CharacterTemplate::warrior});

  ASSERT_TRUE(runUntil([&] { return joined; }, 10000));
  EXPECT_EQ(found, std::optional<std::string>("Isle"));
  EXPECT_EQ(device->hostName, std::optional(WorldHost::macName()));
  ASSERT_TRUE(runUntil([&] { return host->players() == std::vector<std::string>{"Aria"}; }));

  GameBridge& world = *host->bridge();
  const auto aria =
      *std::find_if(world.heroes.begin(), world.heroes.end(), [](const auto& hero) { return hero->name == "Aria"; });
  // Reads the tile from the host's own world each time it is called. The device's bridge could
  // show a step that the host hasn't taken.
  const auto tileOnHost = [&] { return world.world.getComponent<Position>(*aria->entity).value().tile; };
  const TileCoord start = tileOnHost();
  const double gameTime = world.gameTime;
  // Closes any screen the newly joined hero has open, since an open one would keep game time
  // standing still.
  device->bridge->perform(PlayerAction::closeScreens());
  bool moved = false;
  // Which neighbouring tiles are free depends on the world, so all four are tried, each for up to
  // 1.5 seconds, until the host shows Aria on another tile.
  for (const TileCoord toward : {TileCoord{start.x + 1, start.y}, TileCoord{start.x - 1, start.y},
                                 TileCoord{start.x, start.y + 1}, TileCoord{start.x, start.y - 1}}) {
    device->bridge->perform(PlayerAction::step(toward));
    if (runUntil([&] { return tileOnHost() != start; }, 1500)) {
      moved = true;
      break;
    }
  }
  ASSERT_TRUE(moved) << "Aria could not step anywhere";
  // Noted before the stop, to be compared with the tile saved in the file.
  const TileCoord reached = tileOnHost();
  EXPECT_TRUE(runUntil([&] { return host->bridge()->gameTime > gameTime; }));

  host->stop();
  const auto stopped = lines();
  ASSERT_GE(stopped.size(), 2u);
  // Stopping sends the player off before the closing line is written, so the departure stands
  // second from the end.
  EXPECT_EQ(stopped[stopped.size() - 2], "Aria left");
  EXPECT_EQ(stopped.back(), "Stopped hosting Isle. Saved.");

  const auto saved = WorldLibrary::open(isle);
  const auto kept =
      std::find_if(saved->heroes.begin(), saved->heroes.end(), [](const auto& hero) { return hero->name == "Aria"; });
  ASSERT_NE(kept, saved->heroes.end());
  // The saved hero keeps the player's id and the tile it left from, which tie it to that player
  // and to its place on the board.
  EXPECT_EQ((*kept)->playerID, std::optional<std::string>("player-a"));
  EXPECT_EQ((*kept)->awayTile, std::optional(reached));
  EXPECT_GT(saved->gameTime, gameTime);
}

// Running out of descriptors while hosting is no lost port: the log says
// what happened, the listener pauses, and the connection that waited is
// taken once descriptors are free again; the relay goes on serving.
TEST_F(WorldHostTest, ListenerOutOfDescriptorsSaysSoAndAcceptsAgain) {
  net::testing::TestRelay relay;
  host->relayURL = relay.url().toString().toStdString();
  host->start(makeWorld(), ways(true, true, false));
  // The relay link needs a descriptor of its own, so it has to be up before the limit is lowered.
  ASSERT_TRUE(runUntil([&] { return host->relay().kind == WorldHost::RelayState::Case::online; }));
  const std::uint16_t bound = host->boundPort();

  // A connection waits to be accepted while this process may open no more
  // files: accepting it fails, and the listener says why.
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(bound);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The system completes the connection and queues it; the host accepts nothing until its event
  // loop runs below, when no descriptor is left.
  ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  // dup returns the lowest free number, and the limit forbids numbers at or above it. If dup gives
  // 37, a limit of 37 allows 0 to 36, which are all in use, so the next open must fail.
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const std::string sentence = "Couldn't take a new connection: this computer has run out of open files for the moment (";
  // The outcome is kept instead of asserted here, because a failed assertion would leave the test
  // with the limit still lowered and upset the tests after it.
  const bool told = runUntil([&] { return !lines().empty() && lines().back().starts_with(sentence); }, 5000);
  ::setrlimit(RLIMIT_NOFILE, &old);

  ASSERT_TRUE(told) << (lines().empty() ? std::string() : lines().back());
  EXPECT_TRUE(lines().back().ends_with("). New connections wait until some close."));
  EXPECT_TRUE(host->onLocalNetwork());
  EXPECT_TRUE(host->isHosting());
  EXPECT_EQ(host->relay().kind, WorldHost::RelayState::Case::online);

  // The waiting connection is taken and greeted once accepting goes on.
  pollfd greeting{client, POLLIN, 0};
  bool greeted = false;
  runUntil(
      [&] {
        // A timeout of 0 makes poll return at once, so the wait stays with runUntil and the host
        // can go on accepting and writing in between.
        greeted = ::poll(&greeting, 1, 0) == 1;
        return greeted;
      },
      15000);
  ::close(client);
  EXPECT_TRUE(greeted);
}

class WorldHostRelayTest : public WorldHostTest {
 protected:
  void SetUp() override {
    WorldHostTest::SetUp();
    host->relayURL = relay.url().toString().toStdString();
  }

  bool online() const { return host->relay().kind == WorldHost::RelayState::Case::online; }

  // The code and secret the host presented on its latest link, empty when it
  // presented none.
  std::pair<std::string, std::string> presented() const {
    // Needs at least one link to have reached the relay, so tests call it once the host is online.
    const QUrlQuery query(relay.hostLinks.back());
    return {query.queryItemValue(QStringLiteral("code")).toStdString(),
            query.queryItemValue(QStringLiteral("secret")).toStdString()};
  }

  // Each test has its own fixture and so a relay that has given out no codes yet; the first code
  // it gives is KQX100.
  net::testing::TestRelay relay;
};

TEST_F(WorldHostRelayTest, FreshWorldGetsAJoinCodeThatItKeepsInAPrivateFile) {
  const fs::path isle = makeWorld();
  const fs::path codeFile = WorldLibrary::companion(isle, "code");
  host->start(isle, ways(false, true, false));
  ASSERT_TRUE(runUntil([&] { return online(); }));
  // A fresh world has no code file, so the host links with neither code nor secret and takes what
  // the relay gives it.
  EXPECT_EQ(presented(), std::make_pair(std::string(), std::string()));
  const std::string code = host->relay().code;
  EXPECT_EQ(code, "KQX100");
  // The shown form puts a non-breaking hyphen after the third character; the state and the file
  // keep the plain KQX100.
  EXPECT_EQ(lines().back(), "Online. Join code: KQX\u2011100");

  EXPECT_EQ(permissions(codeFile), 0600u);
  const json::Value written = json::parse(readText(codeFile));
  // Compares the whole object, so an extra field in the file would fail too.
  EXPECT_EQ(written, (json::Value{{"code", "KQX100"}, {"secret", "secret-KQX100"}}));
  for (const auto& line : host->log()) EXPECT_EQ(line.text.find("secret-"), std::string::npos) << line.text;

  // A repeated ready with the code in force changes nothing.
  const std::size_t before = host->log().size();
  // Calls the link's callback directly, as if the relay had announced the same code a second time.
  host->relayLink()->onReady(code, "secret-KQX100");
  EXPECT_EQ(host->log().size(), before);
  EXPECT_EQ(host->relay(), WorldHost::RelayState::online(code));

  host->stop();
  // The second start reads the code file and presents both texts, so the world keeps its code
  // across a stop.
  host->start(isle, ways(false, true, false));
  ASSERT_TRUE(runUntil([&] { return online(); }));
  EXPECT_EQ(presented(), std::make_pair(std::string("KQX100"), std::string("secret-KQX100")));
  EXPECT_EQ(host->relay(), WorldHost::RelayState::online("KQX100"));
  EXPECT_EQ(permissions(codeFile), 0600u);
}

TEST_F(WorldHostRelayTest, CodeFileThatIsNotTwoTextsAsksTheRelayForANewCode) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Each text holds the right code and secret or the code at least, yet the file is refused as a
  // whole. The last is valid JSON made of texts only, so it fails by its length of over 5000
  // characters alone.
  const Case cases[] = {
      {"not JSON", "code=KQX100"},
      {"an array", R"(["KQX100","secret-KQX100"])"},
      {"a number among the texts", R"({"code":"KQX100","secret":"secret-KQX100","tries":3})"},
      {"too long", R"({"code":"KQX100","secret":"secret-KQX100","pad":")" + std::string(5000, 'x') + "\"}"},
  };
  // The relay knows the code and secret, so presenting them would keep it.
  const fs::path first = makeWorld("First");
  host->start(first, ways(false, true, false));
  ASSERT_TRUE(runUntil([&] { return online(); }));
  host->stop();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path isle = makeWorld(c.name);
    const fs::path codeFile = WorldLibrary::companion(isle, "code");
    writeText(codeFile, c.text);
    // Starts out readable by others, so the 0600 found below shows that rewriting also narrows the
    // rights of an existing file.
    fs::permissions(codeFile, fs::perms(0644));
    host->start(isle, ways(false, true, false));
    ASSERT_TRUE(runUntil([&] { return online(); }));
    EXPECT_EQ(presented(), std::make_pair(std::string(), std::string()));
    EXPECT_NE(host->relay().code, "KQX100");
    // Rewritten with the new code, for its owner only.
    EXPECT_EQ(json::parse(readText(codeFile))["code"], host->relay().code);
    EXPECT_EQ(permissions(codeFile), 0600u);
    host->stop();
  }
}

// Attempts that fail while the relay is out of reach add no line: only a
// link that was up and drops is logged.
TEST_F(WorldHostRelayTest, EveryDropIsLoggedOnceAndEveryReturnShowsTheCodeAgain) {
  // Refusing from the start means that the first attempts fail on a link that was never up.
  relay.refuseLinks = true;
  host->start(makeWorld(), ways(false, true, false));
  // The link exists only after start. A short delay gets the repeated attempts done within the
  // time allowed.
  host->relayLink()->setReopenDelay(10);
  ASSERT_TRUE(runUntil([&] { return relay.refusedLinks >= 4; }, 30000));
  EXPECT_EQ(count(lostLine), 0);
  relay.refuseLinks = false;
  ASSERT_TRUE(runUntil([&] { return online(); }, 30000));
  const std::string code = host->relay().code;
  for (int drop = 1; drop <= 3; ++drop) {
    SCOPED_TRACE(drop);
    relay.refuseLinks = true;
    // Taken before the drop, so the four further refusals are all attempts made after the link was
    // lost.
    const int refusedBefore = relay.refusedLinks;
    relay.dropHost();
    ASSERT_TRUE(runUntil([&] { return relay.refusedLinks >= refusedBefore + 4; }, 30000));
    EXPECT_EQ(count(lostLine), drop);
    // Still lost after several failed attempts: a retry doesn't put the state back to connecting.
    EXPECT_EQ(host->relay(), WorldHost::RelayState::lost());
    relay.refuseLinks = false;
    ASSERT_TRUE(runUntil([&] { return online(); }, 30000));
    EXPECT_EQ(host->relay().code, code);
  }
  EXPECT_EQ(count(lostLine), 3);
  // One line for the first link and one for each of the three returns make four.
  EXPECT_EQ(count("Online. Join code: " + net::RelayTransport::display(code)), 4);
}

// A relay that closes the link for any reason but a takeover keeps the world
// online: the host links again, with its code.
TEST_F(WorldHostRelayTest, RelayClosingWithAnotherCodeIsALossNotATakeover) {
  host->start(makeWorld(), ways(false, true, false));
  ASSERT_TRUE(runUntil([&] { return online(); }));
  host->relayLink()->setReopenDelay(10);
  const std::string code = host->relay().code;
  const int closeCodes[] = {1013, 4000};
  for (std::size_t i = 0; i < std::size(closeCodes); ++i) {
    SCOPED_TRACE(closeCodes[i]);
    relay.closeHost(static_cast<QWebSocketProtocol::CloseCode>(closeCodes[i]), QStringLiteral("Try again later"));
    // Waits for the loss line first, because the host still counts as online until it notices the
    // close, and the wait below would pass too early.
    ASSERT_TRUE(runUntil([&] { return count(lostLine) == static_cast<long>(i + 1); }));
    ASSERT_TRUE(runUntil([&] { return online(); }));
    EXPECT_EQ(host->relay().code, code);
  }
  // The first link plus a return after each of the two closes gives three lines.
  EXPECT_EQ(count("Online. Join code: " + net::RelayTransport::display(code)), 3);
  for (const auto& line : lines()) EXPECT_EQ(line.find("hosted somewhere else"), std::string::npos) << line;
}

TEST_F(WorldHostRelayTest, HostThatTakesTheCodeOverReplacesThisOne) {
  const fs::path isle = makeWorld();
  host->start(isle, ways(false, true, false));
  ASSERT_TRUE(runUntil([&] { return online(); }));

  // The same world copied elsewhere, with its code file, hosted by another
  // program.
  const fs::path copy = worlds() / "Isle copy.json";
  // The copy has a lock file of its own, "Isle copy.lock", so both hosts can run at once; they
  // meet only at the relay.
  fs::copy_file(isle, copy);
  // With the code file copied the second host presents the same code and secret, which makes the
  // relay give it the first one's place.
  fs::copy_file(WorldLibrary::companion(isle, "code"), WorldLibrary::companion(copy, "code"));
  auto other = WorldHost::make();
  other->relayURL = host->relayURL;
  other->start(copy, ways(false, true, false));

  ASSERT_TRUE(runUntil([&] { return host->relay() == WorldHost::RelayState::replaced(); }));
  EXPECT_EQ(lines().back(),
            "This world is being hosted somewhere else too, and that host took its join code. Stop it there, then "
            "stop and start hosting here.");
  EXPECT_TRUE(runUntil([&] { return other->relay() == WorldHost::RelayState::online("KQX100"); }));
  // Losing the code ends only the relay way in; the world stays hosted until someone stops it.
  EXPECT_TRUE(host->isHosting());
  other->stop();
}

}  // namespace
}  // namespace tolvex::hosting
