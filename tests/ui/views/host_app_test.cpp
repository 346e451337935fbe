// The application shell: the tray menu's rows in every hosting state, its
// icon, its commands, the File commands and what closing the window does.
#include "ui/views/host_app.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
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
#include "ui/views/view_fixture.h"

namespace tolvex::ui {
namespace {

using Relay = hosting::WorldHost::RelayState;
using Rows = std::vector<std::string>;

// Inactive rows in brackets, dividers as "---".
std::string inactive(const QString& title) {
  std::string shown = "(";
  shown += title.toStdString();
  shown += ")";
  return shown;
}

// Flattens rows into plain strings so a whole menu compares in one expectation. The form matches
// the QMenu overload below, which lets both be checked against the same expected lists.
Rows describe(const std::vector<TrayRow>& rows) {
  Rows shown;
  for (const auto& row : rows) {
    switch (row.kind) {
      case TrayRow::Kind::divider:
        shown.push_back("---");
        break;
      case TrayRow::Kind::text:
        shown.push_back(inactive(row.title));
        break;
      case TrayRow::Kind::button:
        shown.push_back(row.title.toStdString());
        break;
    }
  }
  return shown;
}

// Separators are tested first, since they are actions too and would otherwise be listed as
// ordinary rows with their own text.
Rows describe(const QMenu& menu) {
  Rows shown;
  for (const QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      shown.push_back("---");
    } else if (!action->isEnabled()) {
      shown.push_back(inactive(action->text()));
    } else {
      shown.push_back(action->text().toStdString());
    }
  }
  return shown;
}

// Compares the raw action text, so an ampersand has to be given doubled, as the menu stores it.
// Gives nullptr when there is no such row, which tests also use to wait for a row to come or go.
QAction* item(const QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

const Rows idleRows{"(Not hosting)", "---", "Open Tolvex Host", "Quit"};
// Also the expected rows for a hosted world whose relay is connecting, lost or replaced: without a
// usable code, the menu looks as if the relay were off.
const Rows elderwoodRows{
    "(Hosting Elderwood)", "(Nobody playing)", "---", "Stop Hosting", "---", "Open Tolvex Host", "Quit"};

// Checks the row builder as a plain function, without a window, tray or host, so relay states that
// are hard to reach live can simply be passed in.
TEST(TrayRows, FollowTheHostedWorldTheRelayAndThePlayers) {
  struct Case {
    const char* name;
    std::optional<std::string> world;
    Relay relay;
    std::vector<std::string> players;
    Rows rows;
  };
  // The six-character code KQX100 is shown split in the middle by U+2011, while the four-character
  // ABCD is left whole. The second case shows that no world means no relay rows, even with a code
  // at hand.
  const std::vector<Case> cases{
      {"idle", std::nullopt, Relay::off(), {}, idleRows},
      {"idle keeps no relay rows", std::nullopt, Relay::online("KQX100"), {}, idleRows},
      {"hosted, relay off, nobody", "Elderwood", Relay::off(), {}, elderwoodRows},
      {"online with two players",
       "Elderwood",
       Relay::online("KQX100"),
       {"Ann", "Bo"},
       {"(Hosting Elderwood)", "(Join code KQX\u2011100)", "Copy Join Code", "(Playing: Ann, Bo)", "---",
        "Stop Hosting", "---", "Open Tolvex Host", "Quit"}},
      {"a code of another length stays as it is",
       "Elderwood",
       Relay::online("ABCD"),
       {"Ann"},
       {"(Hosting Elderwood)", "(Join code ABCD)", "Copy Join Code", "(Playing: Ann)", "---", "Stop Hosting", "---",
        "Open Tolvex Host", "Quit"}},
      {"connecting", "Elderwood", Relay::connecting(), {}, elderwoodRows},
      {"lost", "Elderwood", Relay::lost(), {}, elderwoodRows},
      {"replaced", "Elderwood", Relay::replaced(), {}, elderwoodRows},
  };
  for (const auto& c : cases) {
    // Adds the case's name to a failure, since every case fails on the same line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(trayRows(c.world, c.relay, c.players)), c.rows);
  }

  // "Copy Join Code" copies the code as it is shown: seven characters with
  // the non-breaking hyphen.
  for (const auto& row : trayRows("Elderwood", Relay::online("KQX100"), {})) {
    if (row.command != TrayRow::Command::copyJoinCode) continue;
    EXPECT_EQ(row.copied, "KQX\u2011100");
    // Counted as a QString because the hyphen is one UTF-16 unit there but three bytes in UTF-8: 3
    // + 1 + 3 gives 7 here, where the std::string's size would be 9.
    EXPECT_EQ(QString::fromStdString(row.copied).size(), 7);
  }
}

// Runs the shell over a live host, with client sessions on the loopback address acting as players.
// Tests must make the app through makeApp, so that quitting is counted instead of ending the test
// process.
class HostAppTest : public ViewFixture {
 protected:
  // Hosts the selected world on the local network only.
  void hostLocally(hosting::HostModel& model) {
    model.setSettings(localOnly);
    model.hostSelected();
    // A failed ASSERT leaves only this helper, not the calling test, so the test goes on and its
    // own checks fail after it. The model's problem is printed as the likely reason.
    ASSERT_TRUE(waitFor([&] { return model.host().isHosting(); }, 10000)) << model.problem().value_or("");
  }

  // A player's device on 127.0.0.1 that joins with a hero called `name`.
  std::shared_ptr<net::ClientSession> join(std::uint16_t port, const std::string& name) {
    // Connecting and joining finish later, so callers wait for the host's player list and not for
    // this call to return.
    auto device = net::ClientSession::make(net::SocketTransport::connect("127.0.0.1", port));
    device->contentFolder = tolvex::test_folders::shippedContent();
    std::string id = "player-";
    id += name;
    device->join(net::JoinRequest{net::wireProtocolVersion, id, name, CharacterTemplate::warrior});
    // Holding the session here keeps the player's device alive after the caller drops the returned
    // pointer.
    devices.push_back(device);
    return device;
  }

  std::unique_ptr<HostApp> makeApp(hosting::HostModel& model) {
    auto app = std::make_unique<HostApp>(model);
    // Replaces the quit action with a counter, so a test can tell one quit from none or two.
    app->quit = [this] { ++quits; };
    return app;
  }

  void TearDown() override {
    // The players' sessions are released first, while the fixture they were used with is still up.
    devices.clear();
    ViewFixture::TearDown();
  }

  std::vector<std::shared_ptr<net::ClientSession>> devices;
  int quits = 0;
};

TEST_F(HostAppTest, TrayMenuAndIconFollowHostingFromStartToStop) {
  makeWorld("Elderwood");
  auto& model = launch();
  auto app = makeApp(model);
  // The same menu object is read through the whole test, so the app must update this menu in place
  // and not swap in another one.
  QMenu& menu = *app->trayMenu();
  EXPECT_EQ(describe(menu), idleRows);
  EXPECT_EQ(app->traySymbolName(), "globe.americas");

  hostLocally(model);
  EXPECT_TRUE(waitFor([&] { return describe(menu) == elderwoodRows; })) << ::testing::PrintToString(describe(menu));
  EXPECT_EQ(app->traySymbolName(), "globe.americas.fill");

  // Players are listed in the order they came.
  const std::uint16_t port = model.host().boundPort();
  join(port, "Ann");
  // Ann must be counted before Bo connects. Started together, the two could arrive in either order
  // and the expected "Ann, Bo" would hold only by chance.
  ASSERT_TRUE(waitFor([&] { return model.host().players().size() == 1; }, 10000));
  join(port, "Bo");
  EXPECT_TRUE(waitFor([&] { return item(menu, "Playing: Ann, Bo") != nullptr; }, 10000))
      << ::testing::PrintToString(describe(menu));

  QAction* stop = item(menu, "Stop Hosting");
  ASSERT_NE(stop, nullptr);
  stop->trigger();
  // Hosting ends within the trigger itself, but the menu may catch up later, which is why the next
  // check waits.
  EXPECT_FALSE(model.host().isHosting());
  EXPECT_TRUE(waitFor([&] { return describe(menu) == idleRows; })) << ::testing::PrintToString(describe(menu));
  EXPECT_EQ(app->traySymbolName(), "globe.americas");
}

TEST_F(HostAppTest, CopyJoinCodeCopiesTheShownCodeWhileTheRelayIsOnline) {
  net::testing::TestRelay relay;
  makeWorld("Salt & Stone");
  auto& model = launch();
  // Points the host at the test relay and has to come before hostSelected, which starts the
  // connection.
  model.host().relayURL = relay.url().toString().toStdString();
  auto app = makeApp(model);
  model.setSettings(WorldLibrary::Settings(false, true, false, 10, 8, false, std::nullopt));
  model.hostSelected();
  ASSERT_TRUE(waitFor([&] { return model.host().relay().kind == Relay::Case::online; }, 10000))
      << model.problem().value_or("");

  // The relay state holds the bare code; display gives the form with the hyphen, which both the
  // menu row and the clipboard must show.
  const std::string code = net::RelayTransport::display(model.host().relay().code);
  QMenu& menu = *app->trayMenu();
  // The ampersand of the name is shown, not taken for a shortcut mark.
  std::string joinCode = "(Join code ";
  joinCode += code;
  joinCode += ")";
  // Qt menus treat a single "&" as a shortcut mark and draw "&&" as one ampersand, so the action's
  // text for "Salt & Stone" holds two.
  const Rows online{
      "(Hosting Salt && Stone)", joinCode, "Copy Join Code", "(Nobody playing)", "---", "Stop Hosting", "---",
      "Open Tolvex Host",        "Quit"};
  ASSERT_TRUE(waitFor([&] { return describe(menu) == online; })) << ::testing::PrintToString(describe(menu));
  // The window puts copies on the system clipboard.
  item(menu, "Copy Join Code")->trigger();
  const QString onClipboard = QGuiApplication::clipboard()->text();
  EXPECT_EQ(onClipboard.toStdString(), code);
  EXPECT_EQ(onClipboard.size(), 7);
  // Index 3 follows the first three characters, so this pins the separator to the non-breaking
  // hyphen and not an ordinary one.
  EXPECT_EQ(onClipboard.at(3), QChar(0x2011));

  // The link drops: the code is no longer offered.
  relay.dropHost();
  EXPECT_TRUE(waitFor([&] { return item(menu, "Copy Join Code") == nullptr; }, 10000))
      << ::testing::PrintToString(describe(menu));
}

TEST_F(HostAppTest, ClosingTheWindowWhileHostingKeepsTheWorldHostedAndClosingWhenIdleQuits) {
  makeWorld("Elderwood");
  auto& model = launch();
  auto app = makeApp(model);
  QMainWindow& window = *app->window();
  app->show();
  hostLocally(model);

  // close() returns whether the window accepted the close. With a tray it hides and gives true;
  // without one it refuses and gives false, because a hidden window couldn't be reached again.
  EXPECT_EQ(window.close(), QSystemTrayIcon::isSystemTrayAvailable());
  settle(50);
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    EXPECT_FALSE(window.isVisible());
  } else {
    // With no tray to bring it back, the window only gets out of the way.
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
  }
  EXPECT_EQ(quits, 0);
  EXPECT_TRUE(model.host().isHosting());

  // The same command must undo both outcomes, showing a hidden window and restoring a minimized
  // one.
  item(*app->trayMenu(), "Open Tolvex Host")->trigger();
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());

  // Once nothing is hosted, closing means quitting. The count going from 0 to exactly 1 shows that
  // the earlier close didn't quit.
  model.stopHosting();
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(quits, 1);
}

TEST_F(HostAppTest, QuitComesFromTheTrayMenuAndFromControlQ) {
  auto& model = launch();
  auto app = makeApp(model);
  app->show();
  // Shortcuts need an active window, so a key sent earlier could be lost.
  ASSERT_TRUE(QTest::qWaitForWindowActive(app->window()));

  item(*app->trayMenu(), "Quit")->trigger();
  EXPECT_EQ(quits, 1);
  // The running count must reach 2, so the shortcut quits once and doesn't fire twice.
  QTest::keyClick(app->window(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits, 2);
}

TEST_F(HostAppTest, ControlNTwiceLeavesOneNewWorldSheet) {
  auto& model = launch();
  auto app = makeApp(model);
  app->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app->window()));

  QTest::keyClick(app->window(), Qt::Key_N, Qt::ControlModifier);
  ASSERT_TRUE(waitFor([&] { return model.showingNewWorld(); }));
  settle(200);
  // An open sheet may be the active window, and the second key press goes where a user's would.
  // The main window is the fallback when no window is active.
  QWidget* focused = QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : app->window();
  QTest::keyClick(focused, Qt::Key_N, Qt::ControlModifier);
  // The sheet may keep the key from the window; the File command itself
  // must not stack a second sheet either.
  auto* newWorld = app->window()->findChild<QAction*>(QStringLiteral("newWorld"));
  ASSERT_NE(newWorld, nullptr);
  newWorld->trigger();
  settle(200);

  EXPECT_TRUE(model.showingNewWorld());
  int sheets = 0;
  // Counts visible dialogs of whatever type, so a stacked second sheet would be found even if the
  // model's flag looked right.
  for (const QDialog* dialog : app->window()->findChildren<QDialog*>()) sheets += dialog->isVisible() ? 1 : 0;
  EXPECT_EQ(sheets, 1);
}

}  // namespace
}  // namespace tolvex::ui
