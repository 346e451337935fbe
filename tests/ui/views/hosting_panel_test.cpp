/*
 * Checks the hosting panel against a live host: the relay card and status pills, the shared join
 * code, the player list and the activity log. Each test hosts a world called Isle through
 * hostIsle, changes the host, and waits for the panel to follow; the invitation test only calls a
 * static function. A local test relay plays the online service, and client sessions on the
 * loopback address play the players. URLs the panel wants opened are recorded instead of reaching
 * a mail app. The panel's parts are found by object name, so renaming one in the panel breaks
 * these tests.
 */
#include "ui/views/hosting_panel.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrlQuery>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/protocol/net_message.h"
#include "net/session/client_session.h"
#include "net/transport/relay_transport.h"
#include "net/transport/socket_transport.h"
#include "net/transport/test_relay.h"
#include "test_folders.h"
#include "ui/views/theme.h"
#include "ui/views/view_fixture.h"

namespace tolvex::ui {
namespace {

const WorldLibrary::Settings onlineOnly(false, true, false, 10, 8, false, std::nullopt);

// The color expected of pills for ways of joining that are off or not highlighted.
QColor dimmed() { return Theme::faded(Theme::muted(), 0.4); }

// Replaces the panel's static URL opener for the length of a test and holds the relay and the
// panel that the helpers below read.
class HostingPanelTest : public ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    savedOpener = HostingPanel::openURL;
    // Records each URL and answers with `opens`, so a test can switch between a mail app that
    // takes the invitation and none at all.
    HostingPanel::openURL = [this](const QUrl& url) {
      opened.push_back(url);
      return opens;
    };
  }

  void TearDown() override {
    ViewFixture::TearDown();
    // The recording opener stays in place until the base teardown is done, so nothing running
    // there can open a real URL.
    HostingPanel::openURL = savedOpener;
  }

  // Hosts "Isle" with `settings` and makes the panel at once, before the
  // event loop runs.
  HostingPanel* hostIsle(const WorldLibrary::Settings& settings) {
    makeWorld("Isle");
    launch();
    // Only tests that made a relay beforehand get its address, and it must be set before
    // hostSelected opens the link.
    if (relay) model->host().relayURL = relay->url().toString().toStdString();
    model->select(model->library().entries().front().id());
    model->setSettings(settings);
    model->hostSelected();
    EXPECT_TRUE(model->host().isHosting()) << model->problem().value_or("");
    // No event loop runs between hosting and here, so a test can still see the first relay state,
    // before the link is up.
    panel = keep(new HostingPanel(*model));
    panel->resize(1000, 700);
    panel->show();
    return panel;
  }

  // Gives false both for a part that was never built and for one that is hidden, so the panel is
  // free to do either.
  bool shows(const char* name) const {
    const auto* part = panel->findChild<QWidget*>(QString::fromUtf8(name));
    return part != nullptr && part->isVisible();
  }

  // The named pill must exist, since the result of the search is used unchecked. Text and color
  // come back together, so one comparison covers both.
  HostingPanel::Pill pill(const char* name) const {
    const auto* shown = panel->findChild<StatusPill*>(QString::fromUtf8(name));
    return {shown->text(), shown->color()};
  }

  WorldHost::RelayState::Case relayCase() const { return model->host().relay().kind; }

  // Null unless a test creates it before calling hostIsle; tests with online play off leave it so.
  std::unique_ptr<net::testing::TestRelay> relay;
  HostingPanel* panel = nullptr;
  std::function<bool(const QUrl&)> savedOpener;
  std::vector<QUrl> opened;
  bool opens = true;
};

TEST_F(HostingPanelTest, RelayStatesFromConnectingToOnlineLostAndReplaced) {
  relay = std::make_unique<net::testing::TestRelay>();
  hostIsle(onlineOnly);
  // The link is still being opened.
  EXPECT_TRUE(shows("relayConnecting"));
  EXPECT_FALSE(shows("relayOnline"));
  // The connecting and lost cards are both held to the same height of 62, so the layout doesn't
  // jump when the link changes between those states.
  EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("relayConnecting"))->height(), 62);
  EXPECT_EQ(pill("relayPill"), (HostingPanel::Pill{"Connecting", Theme::warn()}));

  ASSERT_TRUE(waitFor([&] { return shows("relayOnline"); }));
  EXPECT_FALSE(shows("relayConnecting"));
  EXPECT_EQ(pill("relayPill"), (HostingPanel::Pill{"Online", Theme::good()}));
  EXPECT_EQ(pill("localPill"), (HostingPanel::Pill{"This network", dimmed()}));
  EXPECT_EQ(pill("directPill"), (HostingPanel::Pill{"Direct off", dimmed()}));

  // Three tiles, an en dash without a tile, three tiles.
  const auto tiles = widgetsOf<CodeTile>(panel);
  // The code KQX100 gives one tile per character. The dash is a separate label, so it doesn't
  // count among the six.
  ASSERT_EQ(tiles.size(), 6u);
  std::vector<QString> characters;
  for (const CodeTile* tile : tiles) characters.push_back(tile->text());
  EXPECT_EQ(characters, (std::vector<QString>{"K", "Q", "X", "1", "0", "0"}));
  const auto* dash = panel->findChild<QLabel*>(QStringLiteral("codeDash"));
  ASSERT_NE(dash, nullptr);
  EXPECT_EQ(dash->text(), QStringLiteral("\u2013"));
  // Positions mean something only after the layout has run. The dash must then lie between the
  // third and fourth tiles, at indices 2 and 3.
  settle(50);
  EXPECT_LT(tiles[2]->geometry().right(), dash->geometry().left());
  EXPECT_LT(dash->geometry().right(), tiles[3]->geometry().left());

  // Copy puts exactly what the tiles show on the clipboard.
  QTest::mouseClick(panel->findChild<QWidget*>(QStringLiteral("copyCode")), Qt::LeftButton);
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied.back(), "KQX\u2011100");
  EXPECT_EQ(QString::fromStdString(copied.back()).size(), 7);

  // Share hands the invitation to the mail composer, or to the clipboard
  // when nothing opens it.
  const QString invitation =
      QStringLiteral("Join my Tolvex world Isle! Open Tolvex, tap Join a World and enter the code KQX\u2011100.");
  QTest::mouseClick(panel->findChild<QWidget*>(QStringLiteral("shareCode")), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened.back().scheme(), QStringLiteral("mailto"));
  // Fully decoding undoes the percent encoding of spaces and punctuation, so the body compares
  // with the plain sentence, hyphen included.
  EXPECT_EQ(QUrlQuery(opened.back()).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), invitation);
  // Still the one entry from the Copy button: a share that mail accepted must leave the clipboard
  // alone.
  EXPECT_EQ(copied.size(), 1u);
  EXPECT_FALSE(shows("shareCopied")) << "the mail composer took it";
  // From here the opener reports failure, which sends the same invitation to the clipboard and
  // shows the notice.
  opens = false;
  QTest::mouseClick(panel->findChild<QWidget*>(QStringLiteral("shareCode")), Qt::LeftButton);
  EXPECT_EQ(copied.back(), invitation.toStdString());
  // Without a mail app the user is told where the invitation went.
  EXPECT_TRUE(shows("shareCopied"));
  EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("shareCopiedText"))->text(),
            "No mail app opened, so the invitation was copied. Paste it into a message to your friends.");
  opens = true;
  QTest::mouseClick(panel->findChild<QWidget*>(QStringLiteral("shareCode")), Qt::LeftButton);
  EXPECT_FALSE(shows("shareCopied")) << "a later share that opened mail copied nothing";

  // The link drops and is not reopened for a long while.
  model->host().relayLink()->setReopenDelay(60000);
  relay->dropHost();
  ASSERT_TRUE(waitFor([&] { return shows("relayLost"); }));
  EXPECT_FALSE(shows("relayOnline"));
  EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("relayLost"))->height(), 62);
  EXPECT_EQ(pill("relayPill"), (HostingPanel::Pill{"Reconnecting", Theme::warn()}));

  // Hosted again with the same code, which another host then takes over.
  model->stopHosting();
  model->hostSelected();
  // Both the host and the panel must be online, since the panel may lag behind and still show its
  // earlier state.
  ASSERT_TRUE(waitFor([&] { return relayCase() == WorldHost::RelayState::Case::online && shows("relayOnline"); }));
  EXPECT_EQ(model->host().relay().code, "KQX100");
  // The relay closes with the reason it gives when another host claims the code. Unlike the plain
  // drop above, this must end in the replaced state and not in reconnecting.
  relay->closeHost(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Host reconnected"));
  ASSERT_TRUE(waitFor([&] { return shows("relayReplaced"); }));
  EXPECT_FALSE(shows("relayOnline"));
  EXPECT_EQ(pill("relayPill"), (HostingPanel::Pill{"Code in use", Theme::warn()}));
}

TEST_F(HostingPanelTest, OnlineOffShowsNoCodeAndTheDirectPillFollowsItsState) {
  hostIsle(localOnly);
  settle(50);
  EXPECT_TRUE(shows("relayOff"));
  EXPECT_FALSE(shows("relayOnline"));
  EXPECT_FALSE(shows("copyCode"));
  // With online play off, no tiles may exist at all, not even hidden ones.
  EXPECT_TRUE(widgetsOf<CodeTile>(panel).empty());
  const auto* off = panel->findChild<QLabel*>(QStringLiteral("relayOff"));
  EXPECT_EQ(off->text(), QStringLiteral("Online play is off for this world, so there's no code. Players on your "
                                        "Wi-Fi can still join from <b>Join a World</b>."));
  EXPECT_EQ(pill("relayPill"), (HostingPanel::Pill{"Online off", dimmed()}));
  // The local pill is highlighted here but dimmed while the relay was online, although its text
  // stays the same.
  EXPECT_EQ(pill("localPill"), (HostingPanel::Pill{"This network", Theme::good()}));

  struct Case {
    WorldHost::DirectState state;
    HostingPanel::Pill pill;
  };
  const Case cases[] = {
      {WorldHost::DirectState::checking(), {"Checking direct", Theme::warn()}},
      {WorldHost::DirectState::open("203.0.113.7:45670", "UPnP"), {"Direct", Theme::good()}},
      {WorldHost::DirectState::closed("The router said no."), {"Relay only", Theme::faded(Theme::warn(), 0.7)}},
      {WorldHost::DirectState::off(), {"Direct off", dimmed()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pill.text.toStdString());
    // Puts the state straight into the host, so no router is needed. The last case, off, returns
    // to the pill a panel starts with, after the others have changed it.
    model->host().showDirect(c.state);
    EXPECT_TRUE(waitFor([&] { return pill("directPill") == c.pill; }));
  }
}

TEST_F(HostingPanelTest, InvitationWithoutAWorldNameRunsStraightOn) {
  // With no name, nothing is put between "world " and "!", so the space before the exclamation
  // mark stays.
  EXPECT_EQ(HostingPanel::invitation(std::nullopt, "ABC\u2011DEF"),
            QStringLiteral("Join my Tolvex world ! Open Tolvex, tap Join a World and enter the code ABC\u2011DEF."));
}

TEST_F(HostingPanelTest, PlayersAreListedByNameAsTheyAre) {
  hostIsle(localOnly);
  settle(50);
  EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("playerCount"))->text(), QStringLiteral("0"));
  EXPECT_TRUE(shows("nobodyPlaying"));
  EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("nobodyPlaying"))->text(),
            QStringLiteral("Nobody yet. The world sleeps until someone joins."));

  std::vector<std::shared_ptr<net::ClientSession>> devices;
  int joined = 0;
  // The second name holds markup on purpose: it must appear letter for letter, with "<" as its
  // initial.
  for (const auto& [id, name] : {std::pair{"player-a", "Ann"}, std::pair{"player-b", "<b>Bo</b>"}}) {
    auto device = net::ClientSession::make(net::SocketTransport::connect("127.0.0.1", model->host().boundPort()));
    device->contentFolder = tolvex::test_folders::shippedContent();
    device->onJoined = [&](GameBridge&) { ++joined; };
    device->join(net::JoinRequest{net::wireProtocolVersion, id, name, CharacterTemplate::warrior});
    devices.push_back(device);
  }
  ASSERT_TRUE(waitFor([&] { return model->host().players().size() == 2; }, 10000));
  // The host knowing both players doesn't mean the panel has drawn them, so the rows are waited
  // for separately.
  ASSERT_TRUE(waitFor([&] { return panel->findChildren<QWidget*>(QStringLiteral("playerRow")).size() == 2; }));
  std::vector<QString> names;
  std::vector<QString> initials;
  for (const auto* label : panel->findChildren<QLabel*>(QStringLiteral("playerName"))) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    names.push_back(label->text());
  }
  for (const auto* label : panel->findChildren<QLabel*>(QStringLiteral("playerInitial"))) {
    initials.push_back(label->text());
  }
  // In the engine's order.
  EXPECT_EQ(names, (std::vector<QString>{"<b>Bo</b>", "Ann"}));
  EXPECT_EQ(initials, (std::vector<QString>{"<", "A"}));
  EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("playerCount"))->text(), QStringLiteral("2"));
  EXPECT_FALSE(shows("nobodyPlaying"));
  devices.clear();
  settle(50);
}

TEST_F(HostingPanelTest, ActivityListsTheNewest60LinesAndFollowsOnlyNewOnes) {
  hostIsle(localOnly);
  settle(50);
  WorldHost& host = model->host();
  // Writes more lines than the log keeps, so its oldest entries fall out and the size settles at
  // maxLogLines, as asserted below.
  for (int i = 1; i <= 320; ++i) {
    std::string text = "Line ";
    text += std::to_string(i);
    host.note(text);
  }
  ASSERT_EQ(host.log().size(), WorldHost::maxLogLines);
  // Looked up anew at each call, because the panel may replace its line widgets whenever the log
  // changes.
  const auto lines = [&] { return panel->findChildren<QWidget*>(QStringLiteral("logLine")); };
  const auto lastText = [&] { return lines().back()->findChild<QLabel*>(QStringLiteral("logText"))->text(); };
  ASSERT_TRUE(waitFor([&] { return lastText() == QString::fromStdString(host.log().back().text); }));
  EXPECT_EQ(lines().size(), 60);
  const auto& log = host.log();
  // The first line shown must be the 60th from the end. Together with the last line and the count,
  // this fixes which part of the log is listed.
  EXPECT_EQ(lines().front()->findChild<QLabel*>(QStringLiteral("logText"))->text(),
            QString::fromStdString(log[log.size() - 60].text));
  // Turns the entry's time into milliseconds since the epoch, the form QDateTime takes, and then
  // into local time in the locale's short format, as the panel is expected to show it.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(log.back().time.time_since_epoch()).count();
  EXPECT_EQ(lines().back()->findChild<QLabel*>(QStringLiteral("logTime"))->text(),
            QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().time(), QLocale::ShortFormat));

  QScrollBar* bar = panel->findChild<QScrollArea*>(QStringLiteral("activityLog"))->verticalScrollBar();
  // A maximum above 0 is required too, since a list too short to scroll has value and maximum both
  // at 0 and would pass as being at the bottom.
  ASSERT_TRUE(waitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));

  // Scrolled up by hand, the list stays where it is while the log is
  // unchanged.
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  ASSERT_EQ(bar->value(), 0);
  // Changes something other than the log. The pill's new text proves that the panel has refreshed,
  // so the unmoved scroll position afterwards says something.
  host.showDirect(WorldHost::DirectState::checking());
  ASSERT_TRUE(waitFor([&] { return pill("directPill").text == QStringLiteral("Checking direct"); }));
  settle(100);
  EXPECT_EQ(bar->value(), 0);

  // A new line brings it to the bottom again.
  host.note("The newest line, long enough to wrap onto a second line in a card this narrow, or so one hopes.");
  ASSERT_TRUE(waitFor([&] { return lastText().startsWith(QStringLiteral("The newest line")); }));
  EXPECT_TRUE(waitFor([&] { return bar->value() == bar->maximum(); }));
  // The new line pushes out the oldest shown one, so the count stays at 60.
  EXPECT_EQ(lines().size(), 60);
}

TEST_F(HostingPanelTest, ActivityStaysAtTheNewestLineWhenLaidOutAgain) {
  hostIsle(localOnly);
  // The host's own start-up lines (the announcement on the network) come in
  // first: the log is quiet for a while.
  WorldHost& host = model->host();
  // Loops until the log hasn't grown during a whole half second. A late start-up line would scroll
  // the list down and spoil the check that it stays put.
  for (std::size_t seen = 0; seen != host.log().size();) {
    seen = host.log().size();
    settle(500);
  }
  for (int i = 1; i <= 100; ++i) {
    std::string text = "Line ";
    text += std::to_string(i);
    text += ", long enough to wrap onto more rows when the activity card gets narrower.";
    host.note(text);
  }
  // A second panel is made over the same host once the log is filled, and `panel` now points to
  // it, so the scroll bar has to be looked up from this one.
  panel = keep(new HostingPanel(*model));
  panel->resize(1000, 700);
  panel->show();
  QScrollBar* bar = panel->findChild<QScrollArea*>(QStringLiteral("activityLog"))->verticalScrollBar();
  const auto atBottom = [&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); };
  // A log written before the panel was made shows its newest lines.
  ASSERT_TRUE(waitFor(atBottom));

  // Narrower, the lines wrap onto more rows and the list keeps to the bottom.
  const int wide = bar->maximum();
  panel->resize(640, 700);
  ASSERT_TRUE(waitFor([&] { return bar->maximum() > wide; }));
  EXPECT_TRUE(waitFor(atBottom));

  // Scrolled up by hand, it stays put through a new layout.
  const int narrow = bar->maximum();
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  panel->resize(1000, 700);
  // Waits for the maximum to shrink, proof that the wider layout is in place, before checking that
  // the list stayed at the top.
  ASSERT_TRUE(waitFor([&] { return bar->maximum() < narrow; }));
  settle(50);
  EXPECT_EQ(bar->value(), 0);

  // Back at the bottom by hand, it follows again.
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  // Narrowing once more makes the content taller, so the list stays at the bottom only if
  // scrolling there by hand turned following back on.
  panel->resize(640, 700);
  ASSERT_TRUE(waitFor([&] { return bar->maximum() > wide; }));
  EXPECT_TRUE(waitFor(atBottom));
}

}  // namespace
}  // namespace tolvex::ui
