/*
 * Checks what the overview tab displays, first for entries built by hand, then for worlds on disk,
 * and last for a world hosted on loopback with a real client joining it. The fixture's open()
 * shows one tab for one entry, and small helpers read the labels back by object name. Hosting
 * tests select the world and store its settings before they host it, then poll with waitFor(),
 * since joins and file writes reach the tab through the event loop. The last test goes through the
 * whole window, so that changes have to travel from the file by way of the model to the tab.
 */
#include "ui/views/overview_tab.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/protocol/net_message.h"
#include "net/session/client_session.h"
#include "net/transport/socket_transport.h"
#include "test_folders.h"
#include "ui/views/content_view.h"
#include "ui/views/view_fixture.h"

namespace tolvex::ui {
namespace {

using Hero = WorldLibrary::HeroSummary;

class OverviewTabTest : public ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    // The expected dates and the 12-hour time are US English. The default locale is process-wide,
    // which is why TearDown() sets it back to the system's.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void TearDown() override {
    QLocale::setDefault(QLocale::system());
    ViewFixture::TearDown();
  }

  OverviewTab& open(const WorldLibrary::Entry& entry) {
    // Launches only when no model exists yet, so a test can open two tabs on the same host and
    // compare them.
    HostModel& host = model ? *model : launch();
    auto* tab = keep(new OverviewTab(host, entry));
    tab->resize(640, 900);
    tab->show();
    settle();
    return *tab;
  }

  static std::vector<QString> heroNames(const QWidget& tab) {
    std::vector<QString> names;
    for (const auto* label : tab.findChildren<QLabel*>("heroName")) names.push_back(label->text());
    return names;
  }

  // The names of the heroes tagged "Playing".
  static std::vector<QString> playing(const QWidget& tab) {
    std::vector<QString> names;
    for (const auto* hero : tab.findChildren<QWidget*>("hero")) {
      // A tile has the tag label whether or not the hero plays, so visibility decides. isVisible()
      // is also false under a hidden parent, so the tab itself must be on screen.
      if (hero->findChild<QLabel*>("playing")->isVisible())
        names.push_back(hero->findChild<QLabel*>("heroName")->text());
    }
    return names;
  }

  static QString fact(const QWidget& tab, const char* name) { return tab.findChild<QLabel*>(name)->text(); }

  // The entry is filled in memory, and the default path need not exist. Pass a real world's path
  // where the tab must recognise the hosted world.
  static WorldLibrary::Entry entryWith(std::vector<Hero> heroes, std::filesystem::path url = "/nowhere/World.json") {
    WorldLibrary::Entry entry;
    entry.url = std::move(url);
    entry.name = "World";
    entry.heroes = std::move(heroes);
    return entry;
  }
};

TEST_F(OverviewTabTest, AWorldNobodyJoinedListsNoHeroes) {
  makeWorld("Isle", WorldPace::brisk, GameMode::hardcore, DeathRule::corpse);
  launch();
  const auto entry = model->library().entries().front();
  // Pins the premise: the entry does hold a hero, so the empty list below comes from leaving out
  // heroes without a player.
  ASSERT_EQ(entry.heroes.size(), 1u) << "the starting hero, without a player";
  OverviewTab& tab = open(entry);

  EXPECT_TRUE(tab.findChild<QLabel*>("noHeroes")->isVisible());
  EXPECT_TRUE(heroNames(tab).empty());
  EXPECT_EQ(
      fact(tab, "pace"),
      QString::fromUtf8("Brisk: About 5 hours to Grand Master · monsters ×1.3, crafting ×1.35 materials, loot ×1.25"));
  EXPECT_EQ(fact(tab, "mode"), "Hardcore: Lose everything on death");
  EXPECT_EQ(fact(tab, "deathRule"), "Your corpse holds your things");

  const auto guides = widgetsOf<GuideCard>(&tab, QStringLiteral("guideCard"));
  ASSERT_EQ(guides.size(), 3u);
  EXPECT_EQ(guides[0]->text(), "Press Host This World. Leave this computer on; it can sit closed in the tray.");
  EXPECT_EQ(guides[1]->title(), "Same Wi-Fi?");
  EXPECT_EQ(guides[2]->text(), "Send them the join code. No router setup needed.");
}

TEST_F(OverviewTabTest, PlayersHeroesInFileOrderAsPlainTextInAdaptiveColumns) {
  // The third value says whether a player owns the hero. Starter has none, so four of the five are
  // listed.
  auto entry = entryWith({{"Starter", CharacterTemplate::warrior, false},
                          {"Aria", CharacterTemplate::ranger, true},
                          {"<b>Bo</b>", CharacterTemplate::mage, true},
                          {"Cal", CharacterTemplate::artisan, true},
                          {"Dee", CharacterTemplate::warrior, true}});
  // Built from local time, so the tab shows March 5 and 2:07 in whatever time zone the test runs.
  entry.created.secondsSince1970 = double(QDateTime(QDate(2026, 3, 5), QTime(14, 7)).toSecsSinceEpoch());
  entry.lastSaved = entry.created;
  OverviewTab& tab = open(entry);

  EXPECT_FALSE(tab.findChild<QLabel*>("noHeroes")->isVisible());
  EXPECT_EQ(heroNames(tab), (std::vector<QString>{"Aria", "<b>Bo</b>", "Cal", "Dee"}));
  // Plain text makes the markup in a player's chosen name appear as typed instead of being
  // rendered.
  for (const auto* label : tab.findChildren<QLabel*>("heroName")) EXPECT_EQ(label->textFormat(), Qt::PlainText);

  // 640 points leave room for three columns of at least 180.
  const auto tiles = tab.findChildren<QWidget*>("hero");
  ASSERT_EQ(tiles.size(), 4);
  // Three columns of 180 need 540 of the 640 points and a fourth would need 720, so the first
  // three tiles share a row and the fourth wraps.
  EXPECT_EQ(tiles[0]->y(), tiles[2]->y());
  EXPECT_GT(tiles[3]->y(), tiles[0]->y());
  EXPECT_GE(tiles[0]->width(), 180);
  // Two columns would need 360 points, more than 300, so the second tile has to drop below the
  // first.
  tab.resize(300, 900);
  settle();
  EXPECT_GT(tiles[1]->y(), tiles[0]->y()) << "one column when narrow";

  EXPECT_EQ(fact(tab, "made"), "Mar 5, 2026");
  EXPECT_TRUE(fact(tab, "lastSaved").startsWith("Mar 5, 2026, ")) << fact(tab, "lastSaved").toStdString();
  // 14:07 reads as 2:07 on the 12-hour clock; the text around it is not pinned.
  EXPECT_TRUE(fact(tab, "lastSaved").contains("2:07")) << fact(tab, "lastSaved").toStdString();

  // A new state of the same world replaces the cards.
  entry.heroes.push_back({"Eve", CharacterTemplate::mage, true});
  tab.setEntry(entry);
  // Read without settling, so setEntry() must have added the new card by the time it returns.
  EXPECT_EQ(heroNames(tab).back(), "Eve");
}

TEST_F(OverviewTabTest, DatesFromAStrayFileStayWithinTheCalendar) {
  auto entry = entryWith({});
  // Converting a double this large to an integer type is undefined in C++, so the value has to be
  // bounded before it becomes a date. The upper end shows the year 9999; for the lower one any
  // text will do.
  entry.created.secondsSince1970 = 1e300;
  entry.lastSaved.secondsSince1970 = -1e300;
  OverviewTab& tab = open(entry);
  EXPECT_TRUE(fact(tab, "made").contains("9999")) << fact(tab, "made").toStdString();
  EXPECT_FALSE(fact(tab, "lastSaved").isEmpty());
}

TEST_F(OverviewTabTest, PlayingTagsOnlyHeroesOfTheHostedWorld) {
  const auto isle = makeWorld("Isle");
  const auto other = makeWorld("Other");
  launch();
  model->select(isle.filename().string());
  model->setSettings(localOnly);
  // Hosts whatever is selected with the settings stored for it, so both calls above must come
  // first.
  model->hostSelected();
  ASSERT_EQ(model->host().worldURL(), std::optional(isle));

  const std::vector<Hero> heroes = {{"Aria", CharacterTemplate::ranger, true}, {"Bo", CharacterTemplate::mage, true}};
  // The two tabs share the model and the heroes and differ only in the world's path, so the path
  // alone decides who is tagged.
  OverviewTab& hosted = open(entryWith(heroes, isle));
  OverviewTab& idle = open(entryWith(heroes, other));
  EXPECT_TRUE(playing(hosted).empty()) << "nobody connected yet";

  auto transport = net::SocketTransport::connect("127.0.0.1", model->host().boundPort());
  auto device = net::ClientSession::make(transport);
  device->contentFolder = tolvex::test_folders::shippedContent();
  device->join(net::JoinRequest{net::wireProtocolVersion, "player-a", "Aria", CharacterTemplate::ranger});
  // join() does not wait for the host's answer, so the host's own player list is the sign that
  // Aria is in.
  ASSERT_TRUE(waitFor([&] { return model->host().players() == std::vector<std::string>{"Aria"}; }, 10000));

  EXPECT_TRUE(waitFor([&] { return playing(hosted) == std::vector<QString>{"Aria"}; }));
  // The idle tab is expected not to change, so it gets time to go wrong; polling for a condition
  // that already holds would prove nothing.
  settle(50);
  EXPECT_TRUE(playing(idle).empty()) << "a world not hosted has nobody playing";

  model->stopHosting();
  EXPECT_TRUE(waitFor([&] { return playing(hosted).empty(); }));
  device.reset();
}

TEST_F(OverviewTabTest, FollowsTheHostedWorldAsPlayersJoinAndHostingRestarts) {
  const auto isle = makeWorld("Isle");
  {
    // A last save long ago, so that every later write shows.
    std::string text = hosting::testing::readText(isle);
    const std::string key = "\"lastSavedAt\"";
    const auto at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    // Finds the quote that opens the value, past the key and its colon. In `"x": "abc"` that is
    // index 5 and the closing quote is 9, so 9 - 5 - 1 = 3 characters are replaced.
    const auto open = text.find('"', text.find(':', at + key.size()));
    text.replace(open + 1, text.find('"', open + 1) - open - 1, "2020-01-02T03:04:05Z");
    // Written before launch(), so the model never meets the newer date.
    hosting::testing::writeText(isle, text);
  }
  launch();
  model->select(isle.filename().string());
  model->setSettings(localOnly);
  auto* window = keep(new ContentView(*model));
  window->resize(1120, 900);
  window->show();
  settle();
  // Looks the tab up at each call, so the checks still hold if the window replaces it in between.
  const auto tab = [window]() -> QWidget& {
    const auto found = widgetsOf<OverviewTab>(window, QStringLiteral("tabView.overview"));
    EXPECT_EQ(found.size(), 1u);
    return *found.front();
  };
  EXPECT_TRUE(fact(tab(), "lastSaved").startsWith("Jan 2, 2020")) << fact(tab(), "lastSaved").toStdString();

  model->hostSelected();
  ASSERT_TRUE(model->host().isHosting()) << model->problem().value_or("");
  EXPECT_TRUE(waitFor([&] { return !fact(tab(), "lastSaved").startsWith("Jan 2, 2020"); }))
      << "hosting wrote the file; the Overview shows that write";

  // A new hero is listed, and playing, while its player plays.
  auto device = net::ClientSession::make(net::SocketTransport::connect("127.0.0.1", model->host().boundPort()));
  device->contentFolder = tolvex::test_folders::shippedContent();
  device->join(net::JoinRequest{net::wireProtocolVersion, "player-a", "Aria", CharacterTemplate::ranger});
  ASSERT_TRUE(waitFor([&] { return model->host().players() == std::vector<std::string>{"Aria"}; }, 10000));
  EXPECT_TRUE(waitFor([&] { return heroNames(tab()) == std::vector<QString>{"Aria"}; }));
  EXPECT_TRUE(waitFor([&] { return playing(tab()) == std::vector<QString>{"Aria"}; }));
  EXPECT_FALSE(tab().findChild<QLabel*>("noHeroes")->isVisible());

  // Each write of the hosted world, a restart's too, reaches the entry.
  const double before = model->library().entries().front().lastSaved.secondsSince1970;
  // The file's dates are in whole seconds. Waiting more than one makes the restart's save strictly
  // later than `before`.
  settle(1100);
  model->restartHosting();
  ASSERT_TRUE(model->host().isHosting()) << model->problem().value_or("");
  EXPECT_TRUE(waitFor([&] { return model->selected()->lastSaved.secondsSince1970 > before; }));
  // The model's entry is awaited first, then the window's copy, which has to catch up with it.
  EXPECT_TRUE(waitFor([&] { return window->detail()->entry() == *model->selected(); }));
  EXPECT_EQ(heroNames(tab()), std::vector<QString>{"Aria"});
  device.reset();
}

}  // namespace
}  // namespace tolvex::ui
