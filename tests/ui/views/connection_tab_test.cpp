/*
 * Shows the connection tab on a HostModel and checks what its rows, buttons and router guide say.
 * Each run of the network checks leaves a callback in pendingChecks, and a test calls it with a
 * made-up report, so no result depends on the machine's real network. Other rows follow the hosted
 * world, which the tests start, change and stop through the model. Widgets are found by object
 * name, and changes that reach the tab through the event loop are waited for. A test makes a
 * world, launches the model and then shows the tab, in that order.
 */
#include "ui/views/connection_tab.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/transport/test_relay.h"
#include "ui/views/view_fixture.h"

namespace tolvex::ui {
namespace {

using Report = hosting::HostModel::NetworkReport;
using Settings = hosting::WorldLibrary::Settings;

class ConnectionTabTest : public ViewFixture {
 protected:
  // The two hooks are static and shared by every tab in the process, so the old ones are kept for
  // TearDown. By default a firewall tool exists, and links are recorded instead of opened.
  void SetUp() override {
    ViewFixture::SetUp();
    savedToolCheck_ = ConnectionTab::firewallToolExists;
    savedOpenLink_ = ConnectionTab::openLink;
    ConnectionTab::firewallToolExists = [] { return true; };
    ConnectionTab::openLink = [this](const QUrl& url) { opened.push_back(url); };
  }
  // The hooks go back after the base class is done, so anything it still does to the views meets
  // the replacements. They must go back: the link hook holds `this`, which is gone after the test.
  void TearDown() override {
    ViewFixture::TearDown();
    ConnectionTab::firewallToolExists = savedToolCheck_;
    ConnectionTab::openLink = savedOpenLink_;
  }

  // Makes a new tab on each call. Only the first one shown for a model starts a run of the checks,
  // so only that one adds to pendingChecks.
  ConnectionTab* show(HostModel& shown) {
    auto* tab = keep(new ConnectionTab(shown));
    tab->resize(760, 1400);
    tab->show();
    settle();
    return tab;
  }

  // A function that returns a value can't use ASSERT_NE, so a missing name is recorded as a
  // failure and null is returned.
  static CheckRow* row(ConnectionTab* tab, const char* name) {
    auto* found = tab->findChild<CheckRow*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // Looks for a button unless told otherwise. Both name and type must match, so a widget of the
  // right name but another type counts as missing.
  template <class Widget = QAbstractButton>
  static Widget* child(ConnectionTab* tab, const char* name) {
    auto* found = tab->findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // An empty firewallOn means that it couldn't be read, which is different from off.
  static Report report(std::optional<QString> address, std::optional<QString> gateway, std::optional<bool> firewallOn,
                       bool blocksAll, std::optional<bool> relay) {
    return Report(true, std::move(address), std::move(gateway), firewallOn, blocksAll, relay);
  }
  // A network with nothing to complain about: an address, a gateway, the firewall off and the
  // relay in reach.
  static Report home() {
    return report(QStringLiteral("192.168.1.20"), QStringLiteral("192.168.1.1"), false, false, true);
  }

  // Runs the checks once more and answers them at once.
  void check(HostModel& shown, const Report& answer) {
    // The run just started is the last in the list. Earlier ones, such as the run from the tab's
    // first show, stay unanswered and so can't overwrite this report.
    shown.refreshNetwork();
    pendingChecks.back()(answer);
    settle();
  }

  // Links the tab asked to open, oldest first.
  std::vector<QUrl> opened;

 private:
  std::function<bool()> savedToolCheck_;
  std::function<void(const QUrl&)> savedOpenLink_;
};

TEST_F(ConnectionTabTest, ChecksRunOnceOnFirstShowAndAgainOnRequest) {
  makeWorld();
  HostModel& shown = launch();
  ASSERT_EQ(pendingChecks.size(), 1u);  // the model's own run at launch
  ConnectionTab* tab = show(shown);
  ASSERT_EQ(pendingChecks.size(), 2u);

  // Before any report the rows differ: no known address already counts as a problem, while the
  // firewall and the relay are still being checked.
  EXPECT_EQ(row(tab, "networkRow")->state(), CheckState::bad);
  EXPECT_EQ(row(tab, "networkRow")->detail(), QStringLiteral("Connect to Wi-Fi or Ethernet."));
  EXPECT_EQ(row(tab, "firewallRow")->state(), CheckState::pending);
  EXPECT_EQ(row(tab, "firewallRow")->detail(), QStringLiteral("Checking…"));
  EXPECT_EQ(row(tab, "relayRow")->state(), CheckState::pending);
  EXPECT_EQ(row(tab, "relayRow")->detail(), QStringLiteral("Join codes work from anywhere, with no router setup."));
  EXPECT_FALSE(child(tab, "firewallSettings")->isVisibleTo(tab));

  // Answers the run the tab started. The model's own run at launch is left without an answer, so
  // what appears comes from this report.
  pendingChecks[1](home());
  ASSERT_TRUE(waitFor([&] { return row(tab, "networkRow")->state() == CheckState::good; }));
  EXPECT_EQ(row(tab, "networkRow")->detail(), QStringLiteral("Its address here is 192.168.1.20."));
  EXPECT_EQ(row(tab, "firewallRow")->state(), CheckState::good);
  EXPECT_EQ(row(tab, "firewallRow")->detail(), QStringLiteral("Off, so nothing stops players reaching this computer."));
  EXPECT_FALSE(child(tab, "firewallSettings")->isVisibleTo(tab));
  EXPECT_EQ(row(tab, "relayRow")->state(), CheckState::good);

  // Coming back, or a second tab, starts no new run.
  tab->hide();
  tab->show();
  show(shown);
  EXPECT_EQ(pendingChecks.size(), 2u);

  // "Check Again" always runs, and spins until its own run ends, even when
  // the report comes back the same.
  QTest::mouseClick(child(tab, "checkAgain"), Qt::LeftButton);
  ASSERT_EQ(pendingChecks.size(), 3u);
  EXPECT_TRUE(tab->checking());
  EXPECT_TRUE(child(tab, "checkAgain")->text().isEmpty());
  pendingChecks[2](home());
  // Checked without waiting: the spinner stops as part of taking the answer, not on a later turn
  // of the loop.
  EXPECT_FALSE(tab->checking());
  EXPECT_EQ(child(tab, "checkAgain")->text(), QStringLiteral("Check Again"));

  // Two presses: the first run to end stops the spinner.
  QTest::mouseClick(child(tab, "checkAgain"), Qt::LeftButton);
  QTest::mouseClick(child(tab, "checkAgain"), Qt::LeftButton);
  // Three runs so far plus one for each press, so the new ones are at 3 and 4.
  ASSERT_EQ(pendingChecks.size(), 5u);
  EXPECT_TRUE(tab->checking());
  // The newer run is answered first. That alone ends the spinner, and the older answer arriving
  // afterwards must not bring it back.
  pendingChecks[4](home());
  EXPECT_FALSE(tab->checking());
  pendingChecks[3](home());
  EXPECT_FALSE(tab->checking());
}

// The settings button needs two things: a firewall known to be on, and a tool to open. With the
// firewall off or unreadable the tool makes no difference, and without the tool even a blocking
// firewall gets no button.
TEST_F(ConnectionTabTest, FirewallRowInEveryState) {
  struct Case {
    const char* name;
    std::optional<bool> on;
    bool blocksAll;
    bool tool;
    CheckState state;
    QString detailStart;
    bool button;
  };
  const Case cases[] = {
      {"unreadable", std::nullopt, false, true, CheckState::info,
       QStringLiteral("Couldn't tell whether a firewall is on."), false},
      {"off", false, false, true, CheckState::good, QStringLiteral("Off, so nothing stops"), false},
      {"blocks all", true, true, true, CheckState::bad, QStringLiteral("Set to block all incoming connections"), true},
      {"on", true, false, true, CheckState::info, QStringLiteral("On. "), true},
      {"blocks all, no tool", true, true, false, CheckState::bad,
       QStringLiteral("Set to block all incoming connections"), false},
  };
  makeWorld();
  HostModel& shown = launch();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the tab is made, so the tab sees this case's answer however early it asks.
    ConnectionTab::firewallToolExists = [tool = c.tool] { return tool; };
    // Drops the previous case's tab, so only one is looked at and clicked.
    views.clear();
    ConnectionTab* tab = show(shown);
    check(shown, report(QStringLiteral("10.0.0.5"), std::nullopt, c.on, c.blocksAll, true));
    ASSERT_TRUE(waitFor([&] { return row(tab, "firewallRow")->state() == c.state; }));
    EXPECT_TRUE(row(tab, "firewallRow")->detail().startsWith(c.detailStart))
        << row(tab, "firewallRow")->detail().toStdString();
    QAbstractButton* settings = child(tab, "firewallSettings");
    EXPECT_EQ(settings->isVisibleTo(tab), c.button);
    if (c.button) {
      // The counter runs on across the cases, so the click is measured against its value just
      // before.
      const int before = firewallSettingsOpened;
      QTest::mouseClick(settings, Qt::LeftButton);
      EXPECT_EQ(firewallSettingsOpened, before + 1);
    }
  }
}

TEST_F(ConnectionTabTest, RelayRowNamesTheRelayItCannotReach) {
  makeWorld();
  HostModel& shown = launch();
  ConnectionTab* tab = show(shown);
  check(shown, report(std::nullopt, std::nullopt, false, false, false));
  ASSERT_TRUE(waitFor([&] { return row(tab, "relayRow")->state() == CheckState::bad; }));
  EXPECT_TRUE(row(tab, "relayRow")->detail().startsWith(QStringLiteral("Can't reach ")));
  EXPECT_TRUE(row(tab, "relayRow")
                  ->detail()
                  .endsWith(QStringLiteral(
                      ". Players on your Wi-Fi can still join; check this computer's internet connection for join "
                      "codes.")));
  // An empty relay name would give "Can't reach ." and pass both checks above, so it is ruled out
  // here.
  EXPECT_FALSE(row(tab, "relayRow")->detail().startsWith(QStringLiteral("Can't reach .")));
}

TEST_F(ConnectionTabTest, JoinCodeAndDirectRowsFollowTheHost) {
  makeWorld();
  HostModel& shown = launch();
  ConnectionTab* tab = show(shown);
  QAbstractButton* setUp = child(tab, "setUpDirect");

  // Nothing hosted: no button, even with direct connections on.
  EXPECT_EQ(row(tab, "joinCodeRow")->state(), CheckState::idle);
  EXPECT_EQ(row(tab, "joinCodeRow")->detail(), QStringLiteral("Shown while a world is hosted."));
  EXPECT_EQ(row(tab, "directRow")->detail(),
            QStringLiteral("Off. Optional: turn it on in Settings for slightly faster connections."));
  // The first three switches are local play, online play and direct connections. Here direct is on
  // while no world is hosted, so the row promises a check but offers no button.
  shown.setSettings(Settings(true, false, true, 10, 8, false, std::nullopt));
  ASSERT_TRUE(waitFor([&] { return row(tab, "directRow")->detail() == "Checked when the world is hosted."; }));
  EXPECT_FALSE(setUp->isVisibleTo(tab));

  // Hosted without online play or direct connections; then direct turned
  // on in the settings offers the button.
  shown.setSettings(Settings(true, false, false, 10, 8, false, std::nullopt));
  shown.hostSelected();
  ASSERT_TRUE(shown.host().isHosting()) << shown.problem().value_or("");
  ASSERT_TRUE(waitFor([&] { return row(tab, "joinCodeRow")->detail() == "Online play is off for this world."; }));
  EXPECT_FALSE(setUp->isVisibleTo(tab));
  // Turning direct connections on must take effect while the world is being hosted, without a
  // restart.
  shown.setSettings(Settings(true, false, true, 10, 8, false, std::nullopt));
  ASSERT_TRUE(waitFor([&] { return setUp->isVisibleTo(tab); }));
  // Read only now, because the port in use is known once hosting has begun. The text about asking
  // the router must show this one.
  const QString port = QString::number(shown.host().boundPort());

  using Direct = WorldHost::DirectState;
  struct Case {
    Direct direct;
    CheckState state;
    QString detail;
    QString button;
  };
  const Case cases[] = {
      {Direct::open("203.0.113.7", "UPnP"), CheckState::good,
       QStringLiteral("Players reach this computer at 203.0.113.7, forwarded automatically with UPnP."),
       QStringLiteral("Set Up Automatically")},
      {Direct::open("203.0.113.7", std::nullopt), CheckState::good,
       QStringLiteral("Players reach this computer at 203.0.113.7."), QStringLiteral("Set Up Automatically")},
      {Direct::closed("The router didn't answer."), CheckState::info,
       QStringLiteral("The router didn't answer. Join codes still work; the guide below can open the way by hand."),
       QStringLiteral("Set Up Automatically")},
      {Direct::checking(), CheckState::pending,
       QStringLiteral("Asking the router to forward port ") + port +
           QStringLiteral(", then testing from the internet…"),
       QStringLiteral("Checking…")},
      {Direct::off(), CheckState::idle, QStringLiteral("Checked when the world is hosted."),
       QStringLiteral("Set Up Automatically")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail.toStdString());
    // Puts the state straight into the host, so no router has to answer. The text differs from
    // case to case, so the wait can't be met by the one before.
    shown.host().showDirect(c.direct);
    EXPECT_TRUE(waitFor([&] { return row(tab, "directRow")->detail() == c.detail; }))
        << row(tab, "directRow")->detail().toStdString();
    EXPECT_EQ(row(tab, "directRow")->state(), c.state);
    EXPECT_EQ(setUp->text(), c.button);
    // The button is off only while a check is under way, which keeps a second one from being
    // started on top of it.
    EXPECT_EQ(setUp->isEnabled(), c.direct.kind != Direct::Case::checking);
  }

  // The table ends with direct connections off, which leaves the button enabled for this click.
  QTest::mouseClick(setUp, Qt::LeftButton);
  EXPECT_TRUE(waitFor([&] { return row(tab, "directRow")->state() == CheckState::pending; }));
}

TEST_F(ConnectionTabTest, JoinCodeRowShowsTheRelaysCode) {
  net::testing::TestRelay relay;
  makeWorld();
  HostModel& shown = launch();
  // Set before hosting starts, so the host connects to the test's relay from the beginning.
  shown.host().relayURL = relay.url().toString().toStdString();
  ConnectionTab* tab = show(shown);
  // Online play alone: the world can be reached only through the relay.
  shown.setSettings(Settings(false, true, false, 10, 8, false, std::nullopt));
  shown.hostSelected();
  ASSERT_TRUE(shown.host().isHosting()) << shown.problem().value_or("");
  ASSERT_TRUE(waitFor([&] { return row(tab, "joinCodeRow")->state() == CheckState::good; }, 10000));
  // The hyphen in the code is the non-breaking one (U+2011), so a line break can't split the code
  // in two. A plain hyphen here would not match.
  EXPECT_EQ(row(tab, "joinCodeRow")->detail(), QStringLiteral("KQX\u2011100: anyone with it can join."));

  relay.dropHost();
  ASSERT_TRUE(waitFor([&] { return row(tab, "joinCodeRow")->state() == CheckState::bad; }, 10000));
  EXPECT_EQ(row(tab, "joinCodeRow")->detail(), QStringLiteral("Lost the relay; trying again every few seconds."));
  // The relay is a local and is destroyed before the fixture takes down the model, so the host
  // lets go of it first.
  shown.host().stop();
}

TEST_F(ConnectionTabTest, GuideFoldsAndFillsInWhatTheChecksFound) {
  makeWorld();
  HostModel& shown = launch();
  ConnectionTab* tab = show(shown);
  QWidget* guide = child<QWidget>(tab, "guide");
  EXPECT_FALSE(guide->isVisibleTo(tab));
  // Pressed three times in all: open, closed, open. The guide has to end up open, because
  // isVisibleTo() is false for anything inside a hidden parent and the checks below would mean
  // nothing.
  QTest::mouseClick(child(tab, "guideToggle"), Qt::LeftButton);
  EXPECT_TRUE(guide->isVisibleTo(tab));
  QTest::mouseClick(child(tab, "guideToggle"), Qt::LeftButton);
  EXPECT_FALSE(guide->isVisibleTo(tab));
  QTest::mouseClick(child(tab, "guideToggle"), Qt::LeftButton);

  GuideStep* router = child<GuideStep>(tab, "step1");
  GuideStep* rule = child<GuideStep>(tab, "step3");
  QAbstractButton* link = child(tab, "openRouter");
  QAbstractButton* copyAddress = child(tab, "copyAddress");
  // Nothing is hosted in this test, so the guide gives the default port, the same number for the
  // outside and the inside.
  const QString port = QString::number(WorldHost::port);

  // Before any check: no gateway, no address.
  EXPECT_EQ(router->text(), QStringLiteral("Open your router's settings page. The login is often printed on the "
                                           "router itself."));
  EXPECT_FALSE(link->isVisibleTo(tab));
  EXPECT_EQ(rule->text(), QStringLiteral("Add a rule: protocol <b>TCP</b>, external port <b>") + port +
                              QStringLiteral("</b>, internal port <b>") + port +
                              QStringLiteral("</b>, to this computer at <b>this computer's address</b>. Name it "
                                             "Tolvex."));
  EXPECT_FALSE(copyAddress->isVisibleTo(tab));
  QTest::mouseClick(child(tab, "copyPort"), Qt::LeftButton);
  // Comparing the whole list shows that one press copies exactly once.
  EXPECT_EQ(copied, std::vector<std::string>{port.toStdString()});

  check(shown, home());
  ASSERT_TRUE(waitFor([&] { return link->isVisibleTo(tab); }));
  EXPECT_EQ(router->text(), QStringLiteral("Open your router's settings page at <b>192.168.1.1</b>. The login is "
                                           "often printed on the router itself."));
  EXPECT_EQ(link->text(), QStringLiteral("Open 192.168.1.1"));
  QTest::mouseClick(link, Qt::LeftButton);
  // The gateway is a bare address, so the tab has to add the scheme to make a link of it.
  EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("http://192.168.1.1"))});
  EXPECT_TRUE(rule->text().contains(QStringLiteral("to this computer at <b>192.168.1.20</b>.")));
  ASSERT_TRUE(copyAddress->isVisibleTo(tab));
  QTest::mouseClick(copyAddress, Qt::LeftButton);
  // The port copied earlier is still first in the list, so only the last entry is this press.
  EXPECT_EQ(copied.back(), "192.168.1.20");

  // Whatever the system reports is shown as text, and linked only when it
  // makes a web address.
  check(shown, report(QStringLiteral("<b>x</b>"), QStringLiteral("<i>gw</i>"), false, false, true));
  // Waiting for the link to go also shows that the new report has arrived. With "<i>gw</i>" as the
  // gateway there is no valid web address to open.
  ASSERT_TRUE(waitFor([&] { return !link->isVisibleTo(tab); }));
  // The steps are rich text with bold parts of their own, so reported values must be escaped:
  // "<i>" has to appear as "&lt;i&gt;" and not turn the text italic.
  EXPECT_TRUE(router->text().contains(QStringLiteral("at <b>&lt;i&gt;gw&lt;/i&gt;</b>.")));
  EXPECT_TRUE(rule->text().contains(QStringLiteral("at <b>&lt;b&gt;x&lt;/b&gt;</b>.")));

  EXPECT_TRUE(child<QWidget>(tab, "closingNote")->isVisibleTo(tab));
}

}  // namespace
}  // namespace tolvex::ui
