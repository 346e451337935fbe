/*
 * Drives the host's window model without a window. Each test writes worlds into a fresh data
 * folder, launches a model with command line arguments, gives it commands and then compares its
 * selection, settings and problem text with the files on disk and with the running host. Network
 * checks don't run by themselves: their callbacks queue up in the fixture, so a test decides when,
 * in which order and whether they finish. Tests that host for real use port 0, and those that
 * depend on timers or sockets have to run the event loop.
 */
#include "hosting/host_model.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/core/game_bridge.h"
#include "game/core/game_save.h"
#include "hosting/data_folder.h"
#include "net/protocol/net_codec.h"
#include "net/protocol/net_message.h"
#include "net/session/client_session.h"
#include "net/session/host_session.h"
#include "net/transport/event_loop.h"
#include "net/transport/socket_transport.h"
#include "test_folders.h"

namespace tolvex::hosting {
namespace {

namespace fs = std::filesystem;
using net::testing::runFor;
using net::testing::runUntil;
using testing::readText;
using testing::writeText;
using Report = HostModel::NetworkReport;
using Settings = WorldLibrary::Settings;

// Served on the local network only, on a port the system picks: no relay, no
// router and no keep-awake request leave the test.
const Settings lanOnly(true, false, false, 10, 8, false, std::nullopt);
// Every way to join off: the host refuses to start.
const Settings noWayToJoin(false, false, false, 10, 8, false, std::nullopt);

// Holds what the model asks of the desktop. The callbacks given to a model capture this fixture,
// so a model must be gone before it; the tests keep theirs in local variables, which end first.
class HostModelTest : public testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    savedPort_ = WorldHost::port;
    // The port is static and outlives a test, hence the saved copy. A fixed number other than 0
    // lets a test see that `--port 0` really replaced it; tests that host without that option set
    // 0 themselves.
    WorldHost::port = 45670;
  }
  void TearDown() override {
    WorldHost::port = savedPort_;
    DataFolderTest::TearDown();
  }

  // The desktop of a test: commands are recorded, and every network check
  // waits in `checks` until the test answers it.
  HostModel::Desktop desktop() {
    HostModel::Desktop desktop;
    desktop.reveal = [this](const fs::path& file) { revealed.push_back(file); };
    desktop.copy = [this](const std::string& text) { copied.push_back(text); };
    desktop.openFirewallSettings = [] { return false; };
    // Only stores the callback. Each launch queues one check and each hosting attempt another, so
    // the length of `checks` counts how often the model asked.
    desktop.checkNetwork = [this](std::function<void(Report)> done) { checks.push_back(std::move(done)); };
    return desktop;
  }

  // The arguments include the program name first, as in main. Launching already acts on them: with
  // `--host` the world is hosted, or has failed to be, when this returns.
  std::unique_ptr<HostModel> launch(std::vector<std::string> arguments = {"tolvex-host"}) {
    return std::make_unique<HostModel>(std::move(arguments), desktop());
  }

  // A world in the worlds folder, last saved at `lastSaved`, with the host
  // settings given.
  fs::path makeWorld(const std::string& name, const std::string& lastSaved,
                     const std::optional<Settings>& settings = lanOnly) {
    // The list is ordered by the time of the last save, newest first, and create() takes no such
    // time, so it is patched into the JSON text afterwards. With a name already in use the file
    // gets a number, as in "Isle 2.json", which is why callers should use the returned path.
    const fs::path url = WorldLibrary().create(name, WorldPace::standard, GameMode::standard, DeathRule::keep, 7);
    std::string text = readText(url);
    const std::string key = R"("lastSavedAt":")";
    const std::size_t start = text.find(key);
    // EXPECT and not ASSERT, since ASSERT can only return from a void function. The check below
    // then keeps npos from being used as a position.
    EXPECT_NE(start, std::string::npos);
    if (start != std::string::npos) {
      const std::size_t value = start + key.size();
      text.replace(value, text.find('"', value) - value, lastSaved);
      writeText(url, text);
    }
    // Passing nullopt writes no host settings for the world, and the model then shows the defaults
    // for it.
    if (settings) WorldLibrary::save(*settings, url);
    return url;
  }

  // Names of the properties the model announced, in order.
  static std::shared_ptr<std::vector<std::string>> record(HostModel& model) {
    // Shared between the caller and the observer, so the list stays valid for whichever of them
    // lives longer.
    auto heard = std::make_shared<std::vector<std::string>>();
    model.observe([heard](std::string_view property) { heard->emplace_back(property); });
    return heard;
  }

  std::vector<fs::path> revealed;
  std::vector<std::string> copied;
  std::deque<std::function<void(Report)>> checks;

 private:
  std::uint16_t savedPort_ = 0;
};

TEST_F(HostModelTest, AnEmptyFolderSelectsNothingAndHostsNothing) {
  // The option names a world that isn't there. That is no problem to report and starts no second
  // check, so the launch check stays the only one.
  const auto model = launch({"tolvex-host", "--host", "Isle"});
  EXPECT_EQ(model->selection(), std::nullopt);
  EXPECT_EQ(model->selected(), std::nullopt);
  EXPECT_EQ(model->settings(), Settings());
  EXPECT_EQ(checks.size(), 1u) << "the launch check only";

  model->hostSelected();
  model->saveSettings();
  EXPECT_EQ(checks.size(), 1u) << "nothing to host starts no check";
  EXPECT_EQ(model->host().worldURL(), std::nullopt);
  EXPECT_EQ(model->hostedEntry(), std::nullopt);
  EXPECT_EQ(model->problem(), std::nullopt);
  EXPECT_TRUE(fs::is_empty(worlds())) << "no host file is written for no world";
}

// Newest first, the list reads Other, Isle, Isle 2. A name that doesn't match exactly, be it by
// case or by a trailing space, leaves the first entry selected and hosts nothing; "Isle" matches
// two entries and takes the newer, Isle.json.
TEST_F(HostModelTest, HostOptionHostsTheFirstListedWorldOfExactlyThatName) {
  makeWorld("Isle", "2022-06-01T00:00:00Z");
  makeWorld("Isle", "2021-06-01T00:00:00Z");  // "Isle 2.json": older
  makeWorld("Other", "2023-06-01T00:00:00Z");
  ASSERT_TRUE(fs::exists(worlds() / "Isle 2.json"));

  struct Case {
    std::string name;
    std::string selection;
    bool hosted;
  };
  // The hosted world is saved when its model goes, which makes it the
  // newest: it comes last.
  const std::vector<Case> cases = {
      {"isle", "Other.json", false},
      {"Isle ", "Other.json", false},
      {"Nowhere", "Other.json", false},
      {"Isle", "Isle.json", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    checks.clear();
    const auto model = launch({"tolvex-host", "--port", "0", "--host", c.name});
    EXPECT_EQ(WorldHost::port, 0);
    EXPECT_EQ(model->selection(), c.selection);
    EXPECT_EQ(model->settings(), lanOnly);
    // One check comes from the launch and one from hosting, which makes 2; without a match only
    // the first is left.
    EXPECT_EQ(checks.size(), c.hosted ? 2u : 1u) << "hosting checks the network again";
    if (!c.hosted) {
      EXPECT_FALSE(model->host().worldURL());
      continue;
    }
    EXPECT_EQ(model->problem(), std::nullopt);
    EXPECT_EQ(model->host().worldURL(), worlds() / c.selection);
    ASSERT_TRUE(model->hostedEntry());
    EXPECT_EQ(model->hostedEntry()->id(), c.selection);
    EXPECT_NE(model->host().boundPort(), 0) << "port 0 is never what players are told";
  }
}

// Each option takes the argument right after it, even when that looks like an option. So "--tab"
// is the name given to `--host` and at the same time the option that makes "connection" the start
// tab.
TEST_F(HostModelTest, HostOptionTakesAnOptionAsTheWorldName) {
  makeWorld("Isle", "2023-06-01T00:00:00Z");
  makeWorld("--tab", "2022-06-01T00:00:00Z");
  const auto model = launch({"tolvex-host", "--port", "0", "--host", "--tab", "connection"});
  EXPECT_EQ(model->selection(), "--tab.json");
  EXPECT_EQ(model->startTab(), "connection");
  EXPECT_EQ(model->host().worldURL(), worlds() / "--tab.json");
  EXPECT_EQ(launch()->startTab(), "overview");
}

TEST_F(HostModelTest, SheetOptionActsHalfASecondAfterLaunch) {
  struct Case {
    std::string value;
    bool showsNewWorld;
  };
  for (const Case& c : {Case{"new", true}, Case{"receive", false}}) {
    SCOPED_TRACE(c.value);
    // Started before the launch, so the time measured can't be shorter than the model's own delay.
    // The bound of 450 below leaves a little room under 500 for a timer that fires early.
    QElapsedTimer clock;
    clock.start();
    const auto model = launch({"tolvex-host", "--sheet", c.value});
    // Watches for both outcomes, so a sheet of the wrong kind ends the wait too and is then caught
    // by the two comparisons after it.
    const auto acted = [&] { return model->showingNewWorld() || model->host().receiving(); };
    runFor(250);
    EXPECT_FALSE(acted()) << "too early";
    ASSERT_TRUE(runUntil(acted, 3000));
    EXPECT_GE(clock.elapsed(), 450);
    EXPECT_EQ(model->showingNewWorld(), c.showsNewWorld);
    EXPECT_EQ(model->host().receiving(), !c.showsNewWorld);
    EXPECT_EQ(model->problem(), std::nullopt);
  }
}

TEST_F(HostModelTest, SheetOptionDoesNothingOnceTheModelIsGone) {
  launch({"tolvex-host", "--sheet", "new"}).reset();
  // Waits past the half second at which the sheet would have opened. There is no value to compare:
  // the test is that nothing touches the destroyed model.
  runFor(700);
}

TEST_F(HostModelTest, NetworkReportIsPublishedWholeWhenACheckEnds) {
  const auto model = launch();
  const auto heard = record(*model);
  EXPECT_EQ(model->network(), Report());
  EXPECT_FALSE(model->network().checked);
  EXPECT_EQ(model->network().relayReachable, std::nullopt);
  ASSERT_EQ(checks.size(), 1u);

  // The first value is `checked`, given as false on purpose: the model has to set it itself when
  // it publishes, and `expected` differs from `found` in that alone. The single "network"
  // announcement shows that the fields don't arrive one by one.
  const Report found(false, "192.168.1.20", "192.168.1.1", true, true, false);
  checks.front()(found);
  checks.pop_front();
  Report expected = found;
  expected.checked = true;
  EXPECT_EQ(model->network(), expected);
  EXPECT_EQ(*heard, std::vector<std::string>{"network"});

  model->refreshNetwork();
  ASSERT_EQ(checks.size(), 1u);
  checks.front()(found);
  EXPECT_EQ(*heard, (std::vector<std::string>{"network", "network"})) << "an equal report is announced again";
}

TEST_F(HostModelTest, OverlappingChecksEachPublishTheirOwnReportAndTheLastToFinishWins) {
  auto model = launch();
  model->refreshNetwork();
  model->refreshNetwork();
  ASSERT_EQ(checks.size(), 3u);
  const std::vector<Report> reports = {
      Report(true, "10.0.0.1", "10.0.0.254", false, false, true),
      Report(true, "10.0.0.2", std::nullopt, std::nullopt, false, false),
      Report(true, std::nullopt, "10.0.0.253", true, true, true),
  };
  // The launch check and two refreshes are open together and finish as third, first, second. Each
  // replaces the whole report, so the one left at the end is reports[1], although a later check
  // had been started.
  for (const std::size_t finished : {2u, 0u, 1u}) {
    SCOPED_TRACE(finished);
    checks[finished](reports[finished]);
    EXPECT_EQ(model->network(), reports[finished]);
  }

  // Each run tells its own caller when its report is out.
  std::vector<std::string> ended;
  model->refreshNetwork([&] {
    std::string first = "first:";
    first += model->network().localAddress.value_or(QString()).toStdString();
    ended.push_back(first);
  });
  model->refreshNetwork([&] { ended.push_back("second"); });
  const std::size_t second = checks.size() - 1;
  checks[second](reports[1]);
  checks[second - 1](reports[0]);
  EXPECT_EQ(ended, (std::vector<std::string>{"second", "first:10.0.0.1"}));

  model->refreshNetwork([&] { ended.push_back("never"); });
  // The callback in `checks` outlives the model here, so it must not rely on the model still being
  // there. The count of 2 shows that the caller isn't told either.
  model.reset();
  checks.back()(reports[0]);  // answers after the model is gone and is dropped
  EXPECT_EQ(ended.size(), 2u);
}

TEST_F(HostModelTest, ChecksAskWhetherTheFirewallBlocksAllOnlyWhenItIsOn) {
  struct Case {
    std::optional<bool> on;
    bool asked;
    bool blocksAll;
  };
  for (const Case& c : {Case{true, true, true}, Case{false, false, false}, Case{std::nullopt, false, false}}) {
    SCOPED_TRACE(c.on ? (*c.on ? "on" : "off") : "unknown");
    bool asked = false;
    std::function<void(bool)> relayAnswer;
    HostModel::NetworkChecks checks;
    checks.localAddress = [] { return std::optional<QString>("192.168.0.7"); };
    checks.gateway = [] { return std::optional<QString>(); };
    checks.firewallOn = [&](std::function<void(std::optional<bool>)> done) { done(c.on); };
    // Answers true whenever asked. A false in the published report for a firewall that is off or
    // unknown can therefore only mean that the question was skipped.
    checks.firewallBlocksAll = [&](std::function<void(bool)> done) {
      asked = true;
      done(true);
    };
    // Keeps the answer back while the other checks reply at once. That makes the moment before the
    // last answer visible, when the report must still be unpublished.
    checks.relayReachable = [&](std::function<void(bool)> done) { relayAnswer = std::move(done); };

    std::vector<Report> published;
    HostModel::runNetworkChecks(checks, [&](Report report) { published.push_back(report); });
    EXPECT_EQ(asked, c.asked);
    ASSERT_TRUE(relayAnswer);
    EXPECT_TRUE(published.empty()) << "nothing is published before the relay answers";
    relayAnswer(true);
    EXPECT_EQ(published, std::vector<Report>{Report(true, "192.168.0.7", std::nullopt, c.on, c.blocksAll, true)});
  }
}

TEST_F(HostModelTest, HostingReportsItsFailureOrClearsItAndChecksTheNetworkEitherWay) {
  const fs::path url = makeWorld("Isle", "2022-06-01T00:00:00Z");
  WorldHost::port = 0;
  const auto model = launch();
  ASSERT_EQ(model->selection(), "Isle.json");
  // Drops the launch check, so the counts below are those of the two hosting attempts: 1 after the
  // failed one, 2 after the one that works.
  checks.clear();

  model->setSettings(noWayToJoin);
  model->hostSelected();
  EXPECT_EQ(model->problem(), "Turn on at least one way for players to join.");
  EXPECT_EQ(checks.size(), 1u);
  EXPECT_EQ(WorldLibrary::settings(url), noWayToJoin) << "the settings are written before the start";
  EXPECT_EQ(model->host().worldURL(), std::nullopt);
  EXPECT_EQ(model->selection(), "Isle.json");

  model->setSettings(lanOnly);
  // The same world and model as in the failed attempt, so this also shows that a successful start
  // clears the old problem text.
  model->hostSelected();
  EXPECT_EQ(model->problem(), std::nullopt);
  EXPECT_EQ(checks.size(), 2u);
  EXPECT_EQ(model->host().worldURL(), url);
  EXPECT_EQ(model->hostedEntry(), model->selected());

  model->stopHosting();
  EXPECT_EQ(model->host().worldURL(), std::nullopt);
  EXPECT_EQ(model->hostedEntry(), std::nullopt);
}

TEST_F(HostModelTest, RestartWritesTheEditedSettingsAndHostsWithThem) {
  const fs::path url = makeWorld("Isle", "2022-06-01T00:00:00Z");
  makeWorld("Other", "2023-06-01T00:00:00Z");
  WorldHost::port = 0;
  const auto model = launch({"tolvex-host", "--host", "Isle"});
  ASSERT_EQ(model->host().worldURL(), url);

  Settings edited = lanOnly;
  edited.maxPlayers = 3;
  edited.idleMinutes = 2;
  // Selecting loads that world's settings, so it has to come before the edit or the edit would be
  // lost. It also leaves another world selected than the one hosted, and the restart must go back
  // to Isle without loading Isle's old settings over the edited ones.
  model->select("Other.json");
  model->setSettings(edited);
  model->restartHosting();

  EXPECT_EQ(model->selection(), "Isle.json");
  EXPECT_EQ(model->settings(), edited) << "the edited settings are not reloaded";
  EXPECT_EQ(WorldLibrary::settings(url), edited);
  EXPECT_EQ(model->host().worldURL(), url);
  ASSERT_NE(model->host().session(), nullptr);
  EXPECT_EQ(model->host().session()->maxPlayers, 3);
  // The setting is in minutes and the session's limit in seconds: 2 minutes become 120.
  EXPECT_EQ(model->host().session()->idleLimit, 120);

  model->stopHosting();
  checks.clear();
  model->restartHosting();
  EXPECT_EQ(model->host().worldURL(), std::nullopt) << "nothing hosted, nothing restarted";
  EXPECT_TRUE(checks.empty());
}

TEST_F(HostModelTest, TrashingTheHostedWorldStopsItBeforeItsFilesGo) {
  const fs::path isle = makeWorld("Isle", "2023-06-01T00:00:00Z");
  // Differs from lanOnly in one number, 4 in place of 8, so settings left over from Isle would be
  // noticed after the selection moves to Other.
  const Settings otherSettings(true, false, false, 10, 4, false, std::nullopt);
  makeWorld("Other", "2022-06-01T00:00:00Z", otherSettings);
  WorldHost::port = 0;
  const auto model = launch({"tolvex-host", "--host", "Isle"});
  ASSERT_EQ(model->host().worldURL(), isle);

  struct Line {
    std::string text;
    bool worldStillThere;
  };
  std::vector<Line> lines;
  // Notes with each log line whether the world file still exists at that moment. The end state
  // alone would look the same if the file had been moved before the host stopped and saved.
  model->host().onLog = [&](const std::string& text) { lines.push_back({text, fs::exists(isle)}); };
  model->trash(*model->hostedEntry());

  const auto stopped = std::find_if(lines.begin(), lines.end(),
                                    [](const Line& line) { return line.text.rfind("Stopped hosting ", 0) == 0; });
  ASSERT_NE(stopped, lines.end());
  EXPECT_TRUE(stopped->worldStillThere);
  EXPECT_EQ(model->host().worldURL(), std::nullopt);
  EXPECT_FALSE(fs::exists(isle));
  EXPECT_TRUE(fs::exists(trashFiles() / "Isle.json"));
  EXPECT_EQ(model->selection(), "Other.json");
  EXPECT_EQ(model->settings(), otherSettings);
  EXPECT_EQ(model->problem(), std::nullopt);
}

// One program hosts Isle while a second is asked to trash it and then to
// make a new Isle: the hosted world stays whole where it is, the new one
// gets a file of its own, and the first program's save lands on its own
// world. The other host holds the lock through its own open file
// description, as another program would.
TEST_F(HostModelTest, AWorldAnotherProgramHostsStaysWhereItIsAndKeepsItsSaves) {
  const fs::path isle = makeWorld("Isle", "2023-06-01T00:00:00Z");
  WorldHost::port = 0;
  const auto elsewhere = WorldHost::make();
  // This host has to hold the world before the model launches and tries to trash it. It runs in
  // the same process, but the model knows nothing of it and learns of it only through the lock.
  elsewhere->start(isle, lanOnly);
  ASSERT_TRUE(elsewhere->isHosting());

  const auto model = launch();
  ASSERT_EQ(model->selection(), "Isle.json");
  model->trash(*model->selected());
  EXPECT_EQ(model->problem(),
            "Couldn't move it to the Trash: Isle is already being hosted by another program on this computer "
            "(another copy of Tolvex Host, or tolvex-host in a terminal). Stop it there first.");
  EXPECT_EQ(model->selection(), "Isle.json");
  EXPECT_TRUE(fs::exists(isle));
  EXPECT_TRUE(fs::exists(worlds() / "Isle.lock"));
  EXPECT_TRUE(fs::exists(worlds() / "Isle.host.json"));
  // The refusal comes before anything is moved, so not even the trash folder has been made.
  EXPECT_FALSE(fs::exists(root_ / "Trash"));

  // Made with a brisk pace while the hosted world has the standard one. After the other host's
  // last save, the pace read from Isle.json tells which world landed there.
  model->createWorld("Isle", WorldPace::brisk, GameMode::standard, DeathRule::keep, 5);
  ASSERT_EQ(model->selection(), "Isle 2.json");
  // Read before the other host stops, to compare byte for byte with the file after that host's
  // save.
  const std::string made = readText(worlds() / "Isle 2.json");
  elsewhere->stop();
  EXPECT_EQ(readText(worlds() / "Isle 2.json"), made);
  EXPECT_EQ(elsewhere->log().back().text, "Stopped hosting Isle. Saved.");
  ASSERT_TRUE(WorldLibrary::peek(isle));
  EXPECT_EQ(WorldLibrary::peek(isle)->pace, WorldPace::standard);
}

// Saves killed half way in an earlier run left hidden new files beside the
// world's files; hosting the world removes those of its world, code and host
// files, and nobody else's.
TEST_F(HostModelTest, HostingAWorldRemovesWhatItsKilledSavesLeft) {
  makeWorld("Isle", "2023-06-01T00:00:00Z");
  makeWorld("Other", "2022-06-01T00:00:00Z");
  const std::vector<std::string> leftovers = {".Isle.json.saving-a1B2c3", ".Isle.code.json.saving-Q9w8E7",
                                              ".Isle.host.json.saving-zzzzzz"};
  // Each name misses the pattern in one way: another world, a world whose name only starts the
  // same, the lock file, a character too many at the end, and a plain backup name without the
  // hidden prefix. A looser match would delete one of them.
  const std::vector<std::string> others = {".Other.json.saving-a1B2c3", ".Isle 2.json.saving-a1B2c3",
                                           ".Isle.lock.saving-a1B2c3", ".Isle.json.saving-a1B2c3~", "Isle.json~"};
  for (const auto& name : leftovers) writeText(worlds() / name, "half a world");
  for (const auto& name : others) writeText(worlds() / name, "someone else's");

  WorldHost::port = 0;
  const auto model = launch({"tolvex-host", "--host", "Isle"});
  ASSERT_EQ(model->host().worldURL(), worlds() / "Isle.json");
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(worlds() / name)) << name;
  for (const auto& name : others) EXPECT_EQ(readText(worlds() / name), "someone else's") << name;
}

TEST_F(HostModelTest, StoppingSaysSoWhenTheWorldCouldNotBeSaved) {
  struct Case {
    const char* what;
    bool spoiled;
    std::function<void(HostModel&)> command;
  };
  // The three commands that stop a hosted world must all report a failed save. The first row is
  // the counterpart that saves well and must leave no problem.
  const std::vector<Case> cases = {
      {"stop, saved", false, [](HostModel& model) { model.stopHosting(); }},
      {"stop", true, [](HostModel& model) { model.stopHosting(); }},
      {"restart", true, [](HostModel& model) { model.restartHosting(); }},
      {"trash", true, [](HostModel& model) { model.trash(*model.hostedEntry()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row starts from an empty folder, since a spoiled row leaves a directory named
    // Isle.json behind. The path itself stays the same because XDG_DATA_HOME points to it.
    fs::remove_all(root_);
    fs::create_directories(root_);
    const fs::path url = makeWorld("Isle", "2022-06-01T00:00:00Z");
    WorldHost::port = 0;
    const auto model = launch({"tolvex-host", "--host", "Isle"});
    ASSERT_EQ(model->host().worldURL(), url);
    if (c.spoiled) {
      // A folder where the world file was: no write can replace it.
      fs::remove(url);
      fs::create_directory(url);
    }
    c.command(*model);
    if (!c.spoiled) {
      EXPECT_EQ(model->problem(), std::nullopt);
      continue;
    }
    ASSERT_TRUE(model->problem());
    // Only the start is compared, as the rest is the cause and depends on the system. Searching
    // backwards from position 0 can match nowhere but at the start.
    EXPECT_EQ(model->problem()->rfind("Couldn't save the world: ", 0), 0u) << *model->problem();
  }
}

TEST_F(HostModelTest, MakingAndImportingSelectTheNewWorld) {
  const auto model = launch();
  model->createWorld("Dawn", WorldPace::brisk, GameMode::standard, DeathRule::keep, 5);
  EXPECT_EQ(model->selection(), "Dawn.json");
  EXPECT_EQ(model->settings(), Settings());

  // Lies in the data folder but outside the worlds folder, so the model doesn't list it. Its
  // import keeps the name Dawn, which is taken, and so becomes "Dawn 2.json" with the same bytes.
  const fs::path outside = root_ / "saved.json";
  fs::copy_file(worlds() / "Dawn.json", outside);
  model->importWorld(outside);
  EXPECT_EQ(model->selection(), "Dawn 2.json");
  EXPECT_EQ(readText(worlds() / "Dawn 2.json"), readText(outside));

  // No file chosen: the command changes neither the selection nor the problem.
  model->importWorld(std::nullopt);
  EXPECT_EQ(model->selection(), "Dawn 2.json");
  EXPECT_EQ(model->problem(), std::nullopt);
}

TEST_F(HostModelTest, AWorldReceivedFromADeviceIsSelected) {
  // The library is used only to produce a valid save to send. Its file is deleted before the
  // launch, so a later Sent.json can have come only over the connection.
  const fs::path sentFrom = WorldLibrary().create("Sent", WorldPace::standard, GameMode::standard, DeathRule::keep, 3);
  const GameSave world = decodeGameSave(readText(sentFrom), json::DateStyle::iso8601);
  fs::remove(sentFrom);
  makeWorld("Isle", "2022-06-01T00:00:00Z");
  const auto model = launch();
  ASSERT_EQ(model->selection(), "Isle.json");

  model->startReceiving();
  ASSERT_TRUE(model->host().receiving());
  const auto device = net::SocketTransport::connect("127.0.0.1", model->host().receivingPort());
  device->send(net::NetCodec::encode(net::NetMessage(
                   net::NetMessage::OfferWorld{net::WorldOffer{net::wireProtocolVersion, "device-1", world}})),
               "host", true);
  // The offer is handled in the event loop, and the selection changes without any further command
  // to the model.
  ASSERT_TRUE(runUntil([&] { return model->selection() == "Sent.json"; }));
  EXPECT_EQ(model->settings(), Settings());
  EXPECT_EQ(model->problem(), std::nullopt);
}

TEST_F(HostModelTest, FailedCommandsSayWhatFailedAndKeepTheSelection) {
  struct Case {
    const char* prefix;
    std::function<void()> spoil;
    std::function<void(HostModel&)> command;
  };
  const std::vector<Case> cases = {
      {"Couldn't make the world: ",
       [&] {
         fs::rename(worlds() / "Isle.json", root_ / "Isle.json");
         fs::remove_all(worlds());
         writeText(worlds(), "a file where the folder belongs");
       },
       [](HostModel& model) {
         model.createWorld("Dawn", WorldPace::standard, GameMode::standard, DeathRule::keep, 1);
       }},
      {"That file isn't a Tolvex world: ", [&] { writeText(root_ / "notes.json", "{\"not\":\"a world\"}"); },
       [&](HostModel& model) { model.importWorld(root_ / "notes.json"); }},
      {"That file isn't a Tolvex world: ", [] {}, [&](HostModel& model) { model.importWorld(root_ / "missing.json"); }},
      {"Couldn't move it to the Trash: ", [&] { writeText(root_ / "Trash", "a file where the trash belongs"); },
       [](HostModel& model) { model.trash(*model.selected()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    fs::remove_all(root_);
    fs::create_directories(root_);
    makeWorld("Isle", "2022-06-01T00:00:00Z");
    const auto model = launch();
    const auto selectionBefore = model->selection();
    // Spoiling comes after the launch, so the model has listed and selected Isle by then. In the
    // first row a launch after it would find no worlds folder to read, and there would be no
    // selection to keep.
    c.spoil();
    c.command(*model);
    ASSERT_TRUE(model->problem());
    EXPECT_EQ(model->problem()->rfind(c.prefix, 0), 0u) << *model->problem();
    EXPECT_GT(model->problem()->size(), std::string(c.prefix).size()) << "the cause follows";
    EXPECT_EQ(model->selection(), selectionBefore);
  }
}

TEST_F(HostModelTest, SelectingLoadsThatWorldsSettingsAndSavingWritesThem) {
  const Settings custom(false, true, false, 3, 2, false, ClothWear::crumble);
  const fs::path isle = makeWorld("Isle", "2022-06-01T00:00:00Z", custom);
  const fs::path other = makeWorld("Other", "2023-06-01T00:00:00Z", std::nullopt);
  const auto model = launch();
  EXPECT_EQ(model->selection(), "Other.json");
  EXPECT_EQ(model->settings(), Settings());

  struct Case {
    std::optional<std::string> id;
    bool found;
    Settings settings;
  };
  // An ID that isn't listed is kept as the selection, but has no entry and shows the default
  // settings. So a selection alone doesn't prove that a world is there; selected() has to be
  // asked.
  for (const Case& c : {Case{"Isle.json", true, custom}, Case{std::nullopt, false, Settings()},
                        Case{"Gone.json", false, Settings()}, Case{"Other.json", true, Settings()}}) {
    SCOPED_TRACE(c.id.value_or("absent"));
    // Puts settings in place that aren't the defaults, so that the rows expecting the defaults
    // show that selecting replaced them.
    model->setSettings(custom);
    model->select(c.id);
    EXPECT_EQ(model->selection(), c.id);
    EXPECT_EQ(model->selected().has_value(), c.found);
    EXPECT_EQ(model->settings(), c.settings);
  }

  // The loop ends with Other selected, so saving must write Other's file and leave Isle's custom
  // settings alone.
  Settings edited;
  edited.maxPlayers = 5;
  model->setSettings(edited);
  model->saveSettings();
  EXPECT_EQ(WorldLibrary::settings(other), edited);
  EXPECT_EQ(WorldLibrary::settings(isle), custom);
}

// The hosted world's entry is taken from what each write wrote: every write
// here leaves a file that no longer reads, so an entry read back from the
// file, at the write or at the rescan after stopping, would be gone.
TEST_F(HostModelTest, SavesListTheHostedWorldFromWhatTheyWroteWithoutReadingIt) {
  const fs::path url = makeWorld("Isle", "2022-06-01T00:00:00Z");
  WorldHost::port = 0;
  const auto model = launch({"tolvex-host", "--host", "Isle"});
  ASSERT_EQ(model->host().worldURL(), url);
  // The model's own handler is wrapped and not replaced: the file is spoiled first and then the
  // handler runs, so any attempt in it to read the file would fail. Both the autosave and the save
  // on stopping pass through here.
  const auto pass = model->host().onSaved;
  ASSERT_TRUE(pass);
  model->host().onSaved = [pass](const fs::path& file, const std::optional<WorldLibrary::Entry>& summary) {
    testing::spoilUnseen(file);
    pass(file, summary);
  };

  GameBridge& bridge = *model->host().bridge();
  bridge.gameTime += 600;
  ++bridge.revision;
  // Rounded down because the saved time may hold whole seconds only: a save at 10.7 noted as 10
  // would seem older than a start at 10.2, but not older than 10.
  const double before = std::floor(json::Date::now().secondsSince1970);
  model->host().autosave();
  // Confirms that the file no longer reads. Without that, the comparisons below would prove
  // nothing about where the entry came from.
  ASSERT_FALSE(WorldLibrary::peek(url));
  const auto saved = model->hostedEntry();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->name, "Isle");
  EXPECT_EQ(saved->playTime, bridge.gameTime);
  EXPECT_GE(saved->lastSaved.secondsSince1970, before);
  EXPECT_EQ(saved->heroes, WorldLibrary::heroes(bridge));
  EXPECT_TRUE(saved->loadable);

  model->stopHosting();
  EXPECT_EQ(model->problem(), std::nullopt);
  ASSERT_EQ(model->library().entries().size(), 1u);
  const WorldLibrary::Entry stopped = model->library().entries().front();
  EXPECT_EQ(stopped.url, url);
  EXPECT_EQ(stopped.playTime, saved->playTime);
  EXPECT_EQ(stopped.heroes, saved->heroes);
  EXPECT_GE(stopped.lastSaved, saved->lastSaved);
  // A new library has nothing but the files to go by and finds no world, while the model's library
  // above still lists one.
  EXPECT_TRUE(WorldLibrary().entries().empty()) << "the file itself lists nothing";
}

// Players joining together as new heroes are each listed while they play,
// and not one of them costs a write of the world.
TEST_F(HostModelTest, NewHeroesAreListedAsTheyJoinWithoutAWrite) {
  const fs::path url = makeWorld("Isle", "2022-06-01T00:00:00Z");
  WorldHost::port = 0;
  const auto model = launch({"tolvex-host", "--host", "Isle"});
  ASSERT_NE(model->host().boundPort(), 0);
  int writes = 0;
  // Added after hosting has started, so the write at the start isn't counted. The file text is
  // also read only now, for the same reason.
  model->host().observe([&writes](std::string_view property) {
    if (property == "saved") ++writes;
  });
  const std::string file = readText(url);

  const std::vector<WorldLibrary::HeroSummary> joining = {{"Aria", CharacterTemplate::mage, true},
                                                          {"Bram", CharacterTemplate::ranger, true},
                                                          {"Cleo", CharacterTemplate::artisan, true},
                                                          {"Dov", CharacterTemplate::warrior, true}};
  std::vector<std::shared_ptr<net::ClientSession>> devices;
  // All four joins are begun before the event loop is run for them, so they overlap. Each has a
  // player ID of its own, and the sessions are kept in `devices` so that the players are still
  // connected when the entry is read.
  for (std::size_t i = 0; i < joining.size(); ++i) {
    auto device = net::ClientSession::make(net::SocketTransport::connect("127.0.0.1", model->host().boundPort()));
    device->contentFolder = tolvex::test_folders::shippedContent();
    device->join(net::JoinRequest{net::wireProtocolVersion, "player-" + std::to_string(i), joining[i].name,
                                  joining[i].characterTemplate});
    devices.push_back(std::move(device));
  }
  ASSERT_TRUE(runUntil([&] { return model->host().players().size() == joining.size(); }, 15000));

  const auto hosted = model->hostedEntry();
  ASSERT_TRUE(hosted);
  for (const auto& hero : joining) {
    EXPECT_NE(std::find(hosted->heroes.begin(), hosted->heroes.end(), hero), hosted->heroes.end()) << hero.name;
  }
  EXPECT_EQ(hosted->heroes, WorldLibrary::heroes(*model->host().bridge()));
  EXPECT_EQ(writes, 0);
  // Compared inside EXPECT_TRUE, so a failure doesn't print two whole world files as EXPECT_EQ
  // would.
  EXPECT_TRUE(readText(url) == file) << "the file is as hosting wrote it at the start";
}

}  // namespace
}  // namespace tolvex::hosting
