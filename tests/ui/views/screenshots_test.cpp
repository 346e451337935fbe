// Draws the window in the states a reviewer looks at: worlds on disk, devices
// playing on loopback, the test relay in each of its states, the sheets, the
// tabs, the tray menu and the alert. With TOLVEX_SCREENSHOTS naming a folder
// the pictures are kept there as PNG files; either way each must draw.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "game/core/game_bridge.h"
#include "net/session/client_session.h"
#include "net/transport/relay_transport.h"
#include "net/transport/test_relay.h"
#include "test_folders.h"
#include "ui/views/connection_tab.h"
#include "ui/views/content_view.h"
#include "ui/views/desktop.h"
#include "ui/views/host_app.h"
#include "ui/views/hosting_panel.h"
#include "ui/views/new_world_sheet.h"
#include "ui/views/theme.h"
#include "view_fixture.h"

namespace tolvex::ui {
namespace {

using hosting::HostModel;
using hosting::WorldHost;
using hosting::WorldLibrary;
using Settings = WorldLibrary::Settings;

// The two differ only in the second flag, which brings in the relay; with it off, hosting stays on
// the local network.
const Settings localOnly(true, false, false, 10, 8, false, std::nullopt);
const Settings localAndOnline(true, true, false, 10, 8, false, std::nullopt);

// A test calls open() once, moves the model into a state with select(), host() and join(), and
// then draws a widget with shoot(). The static hooks replaced in SetUp() keep the pictures
// independent of the machine they are drawn on.
class Screenshots : public testing::ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    // Without the variable `folder_` stays empty, which keepPicture() takes as the sign not to
    // save.
    if (const char* folder = std::getenv("TOLVEX_SCREENSHOTS")) {
      folder_ = QString::fromLocal8Bit(folder);
      QDir().mkpath(folder_);
    }
    // SetUp() leaves the chooser as it is, but a test replaces it, so it is saved here with the
    // others.
    savedChooser_ = chooseSavedGame;
    savedOpener_ = HostingPanel::openURL;
    // Reports failure and opens nothing, so no click can start a browser.
    HostingPanel::openURL = [](const QUrl&) { return false; };
    savedFirewallTool_ = ConnectionTab::firewallToolExists;
    // Answers yes on every machine, so the connection tab does not vary with what is installed.
    ConnectionTab::firewallToolExists = [] { return true; };
  }

  void TearDown() override {
    // The app was built on `*model`, so it goes before the base class tears down.
    app_.reset();
    devices_.clear();
    chooseSavedGame = savedChooser_;
    HostingPanel::openURL = savedOpener_;
    ConnectionTab::firewallToolExists = savedFirewallTool_;
    ViewFixture::TearDown();
  }

  HostApp& open(std::vector<std::string> arguments = {}) {
    launch(std::move(arguments));
    app_ = std::make_unique<HostApp>(*model);
    // Quitting is made a no-op, so nothing in the app can end the test program.
    app_->quit = [] {};
    app_->show();
    // Tall enough that a tab shows whole below the hosting panel.
    app_->window()->resize(1120, 1500);
    settle(100);
    return *app_;
  }

  // Keeps the picture of `widget` as `name`.png; it must have drawn.
  void shoot(QWidget* widget, const QString& name) {
    // A failed ASSERT leaves only this helper; the test itself carries on with its next picture.
    ASSERT_NE(widget, nullptr) << name.toStdString();
    // Lets pending layout and state changes reach the widget before it is grabbed.
    settle(60);
    keepPicture(widget->grab(), name);
  }

  void keepPicture(const QPixmap& picture, const QString& name) {
    ASSERT_FALSE(picture.isNull()) << name.toStdString();
    // Catches a widget that was never laid out and would give a picture of next to no width.
    EXPECT_GT(picture.width(), 40) << name.toStdString();
    if (!folder_.isEmpty()) {
      EXPECT_TRUE(picture.save(folder_ + "/" + name + ".png")) << name.toStdString();
    }
  }

  void shootWindow(const QString& name) { shoot(app_->window(), name); }

  void select(const std::string& name) {
    // A name not in the library leaves the selection as it was; with two worlds of one name the
    // later entry wins.
    for (const auto& entry : model->library().entries()) {
      if (entry.name == name) model->select(entry.id());
    }
    settle(100);
  }

  void host(const std::string& name, const Settings& settings) {
    select(name);
    // The settings go to the selected world, so select() must come before this and hostSelected()
    // after it.
    model->setSettings(settings);
    model->hostSelected();
    ASSERT_TRUE(model->host().isHosting()) << model->problem().value_or("");
    settle(100);
  }

  // Returns before the host has taken the player in; callers wait on players() before they draw.
  // The session is kept in `devices_`, as it would otherwise end with this function.
  void join(const std::string& id, const std::string& name) {
    auto device = net::ClientSession::make(net::SocketTransport::connect("127.0.0.1", model->host().boundPort()));
    device->contentFolder = tolvex::test_folders::shippedContent();
    device->join(net::JoinRequest{net::wireProtocolVersion, id, name, CharacterTemplate::mage});
    devices_.push_back(std::move(device));
  }

  // Null when the window has no child of that name and type, so callers check before they use it.
  template <class Widget = QWidget>
  Widget* find(const char* name) const {
    return app_->window()->findChild<Widget*>(QString::fromLatin1(name));
  }

  void click(const char* name) {
    auto* widget = find(name);
    ASSERT_NE(widget, nullptr) << name;
    QTest::mouseClick(widget, Qt::LeftButton);
    settle(100);
  }

  // The top-level dialog or message box open now whose object name is
  // `name`.
  static QWidget* topLevel(const char* name) {
    // The list also holds hidden windows, such as a dialog already closed, hence the test for
    // visibility.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->isVisible() && widget->objectName() == QLatin1String(name)) return widget;
    }
    return nullptr;
  }

  QString folder_;
  std::unique_ptr<HostApp> app_;
  std::vector<std::shared_ptr<net::ClientSession>> devices_;
  std::function<std::optional<std::filesystem::path>(QWidget*)> savedChooser_;
  std::function<bool(const QUrl&)> savedOpener_;
  std::function<bool()> savedFirewallTool_;
};

TEST_F(Screenshots, WelcomeSheetsAndTheAlert) {
  HostApp& app = open();
  shootWindow("01-welcome");
  shoot(app.trayMenu(), "02-tray-idle");

  model->setShowingNewWorld(true);
  ASSERT_TRUE(
      waitFor([] { return topLevel("newWorldSheet") != nullptr || QApplication::activeModalWidget() != nullptr; }));
  // The sheet is taken as the active modal widget, so a state that opens one must be closed again
  // before the next.
  QWidget* sheet = QApplication::activeModalWidget();
  ASSERT_NE(sheet, nullptr);
  if (auto* advanced = sheet->findChild<QAbstractButton*>(QStringLiteral("advanced"))) {
    QTest::mouseClick(advanced, Qt::LeftButton);
  }
  shoot(sheet, "03-new-world-advanced");
  // The sheet follows the model's flag: lowering it dismisses the sheet without making a world.
  model->setShowingNewWorld(false);
  settle(100);

  // The same sheet on a 1366x768 laptop screen below a 32-point top bar:
  // the window fills the free area, the sheet sits on it, and its form
  // scrolls above the buttons.
  const QRect laptop(0, 32, 1366, 736);
  const auto savedArea = NewWorldSheet::availableArea;
  // Must be in place before the flag is raised, because the sheet takes its size from this area.
  NewWorldSheet::availableArea = [laptop](const QWidget&) { return laptop; };
  app.window()->resize(laptop.size());
  settle(100);
  model->setShowingNewWorld(true);
  ASSERT_TRUE(waitFor([] { return QApplication::activeModalWidget() != nullptr; }));
  sheet = QApplication::activeModalWidget();
  settle(100);
  EXPECT_LE(sheet->height() + NewWorldSheet::minimumFrame, laptop.height());
  {
    // grab() draws a widget without its window frame, so the screen is composed by hand: the
    // window, a dark veil over it, a title bar, then the sheet.
    QPixmap screen(1366, 768);
    screen.fill(Qt::black);
    QPainter painter(&screen);
    painter.drawPixmap(laptop.topLeft(), app.window()->grab());
    // Black at an alpha of 110 out of 255 dims the window behind the sheet and leaves it
    // recognisable.
    painter.fillRect(QRect(laptop.topLeft(), laptop.size()), QColor(0, 0, 0, 110));
    // Centred on the window, the title bar's room above it.
    const QPoint at(laptop.x() + (laptop.width() - sheet->width()) / 2,
                    laptop.y() + NewWorldSheet::minimumFrame +
                        (laptop.height() - NewWorldSheet::minimumFrame - sheet->height()) / 2);
    // The bar sits directly above the sheet. As the sheet and its frame fit into 736 points, the
    // bar starts no higher than y = 32. A sheet 560 wide begins at x = (1366 - 560) / 2 = 403.
    const QRect titleBar(at - QPoint(0, NewWorldSheet::minimumFrame),
                         QSize(sheet->width(), NewWorldSheet::minimumFrame));
    painter.fillRect(titleBar, Theme::raised());
    painter.setPen(Theme::parchment());
    painter.setFont(Theme::font(13, QFont::DemiBold));
    painter.drawText(titleBar, Qt::AlignCenter, sheet->windowTitle());
    painter.drawPixmap(at, sheet->grab());
    // The painter is still in scope, so it is ended by hand before the pixmap is saved.
    painter.end();
    keepPicture(screen, "06-new-world-on-1366x768");
  }
  model->setShowingNewWorld(false);
  NewWorldSheet::availableArea = savedArea;
  // Back to the size set by open(), which the remaining pictures expect.
  app.window()->resize(1120, 1500);
  settle(100);

  model->startReceiving();
  ASSERT_TRUE(waitFor([] { return QApplication::activeModalWidget() != nullptr; }));
  shoot(QApplication::activeModalWidget(), "04-receive-sheet");
  model->host().stopReceiving();
  settle(100);

  // The chooser answers at once with a path where this test puts no file, so the import fails and
  // raises the alert.
  chooseSavedGame = [this](QWidget*) { return std::optional(root_ / "missing.json"); };
  auto* importAction = app.window()->findChild<QAction*>(QStringLiteral("importWorld"));
  ASSERT_NE(importAction, nullptr);
  importAction->trigger();
  // The model's problem comes first and the alert follows from it; waiting on each tells a failed
  // import from a missing alert.
  ASSERT_TRUE(waitFor([this] { return model->problem().has_value(); }));
  ASSERT_TRUE(waitFor([] { return topLevel("problemAlert") != nullptr; }));
  shoot(topLevel("problemAlert"), "05-alert");
}

TEST_F(Screenshots, WorldsHeaderPanelTabsAndTray) {
  makeWorld("Mistvale", WorldPace::brisk);
  const auto broken = makeWorld("Old Barrow");
  {
    // A save from before the oldest version this host opens.
    std::string text = hosting::testing::readText(broken);
    // Replaces the first match only, so `"version": 12` becomes `"version":0` and any later one
    // keeps its number.
    text = std::regex_replace(text, std::regex(R"("version"\s*:\s*[0-9]+)"), R"("version":0)",
                              std::regex_constants::format_first_only);
    hosting::testing::writeText(broken, text);
  }
  makeWorld("Elderwood", WorldPace::standard, GameMode::hardcore, DeathRule::corpse);
  net::testing::TestRelay relay;
  HostApp& app = open();
  // Set before anything is hosted, so the link goes to the relay in this process and not to the
  // default address.
  model->host().relayURL = relay.url().toString().toStdString();

  select("Elderwood");
  shootWindow("10-header-host-this-world");
  select("Old Barrow");
  shootWindow("11-header-not-loadable");

  host("Elderwood", localAndOnline);
  // Drawn before the wait for `online` below, since the connecting state is over once that wait
  // succeeds.
  shootWindow("12-relay-connecting");
  ASSERT_TRUE(waitFor([this] { return model->host().relay().kind == WorldHost::RelayState::Case::online; }));
  join("player-a", "Ann");
  join("player-b", "Bo");
  // Both players must be in before the picture, as join() does not wait for them.
  ASSERT_TRUE(waitFor([this] { return model->host().players().size() == 2; }, 15000));
  for (int line = 0; line < 300; ++line) {
    std::string text = "Activity line ";
    text += std::to_string(line + 1);
    model->host().note(text);
  }
  settle(200);
  shootWindow("13-hosted-two-players-online-300-lines");
  shoot(app.trayMenu(), "14-tray-hosting");

  // The other worlds' pages while Elderwood is hosted, then one in the
  // smallest window allowed, its widest button beside the chips.
  select("Mistvale");
  shootWindow("15-header-host-instead");
  app.window()->resize(940, 640);
  settle(100);
  shootWindow("29-header-narrow-window");
  app.window()->resize(1120, 1500);
  select("Elderwood");

  // The direct pill in each state, with the code card online.
  const std::vector<std::pair<WorldHost::DirectState, QString>> directs = {
      {WorldHost::DirectState::checking(), "16-direct-checking"},
      {WorldHost::DirectState::open("203.0.113.7:45670", std::string("UPnP")), "17-direct-open"},
      {WorldHost::DirectState::open("203.0.113.7:45670", std::nullopt), "18-direct-open-no-method"},
      {WorldHost::DirectState::closed("The router did not forward the port."), "19-direct-closed"},
  };
  for (const auto& [state, name] : directs) {
    // Puts the state on the panel directly, so pictures of open and closed ports need no router.
    model->host().showDirect(state);
    shoot(find("hostingPanel"), name);
  }
  // Back to off, so the pictures that follow do not carry the last forced state.
  model->host().showDirect(WorldHost::DirectState::off());

  // Overview with heroes, then Settings with a change waiting for a
  // restart and the trash confirmation, then Connection.
  shootWindow("20-overview-with-heroes");
  auto* picker = find("tabPicker");
  ASSERT_NE(picker, nullptr);
  const auto segments = picker->findChildren<QAbstractButton*>();
  // The segments stand in tab order, so index 1 opens Settings and 2 Connection; a fourth tab
  // would have to be fitted in here.
  ASSERT_EQ(segments.size(), 3);
  QTest::mouseClick(segments[1], Qt::LeftButton);
  settle(100);
  // Changing a setting while the world is hosted is what brings up the restart notice.
  click("increment");
  shootWindow("21-settings-restart-notice");
  click("moveToTrash");
  ASSERT_TRUE(waitFor([] { return topLevel("trashConfirmation") != nullptr; }));
  shoot(topLevel("trashConfirmation"), "22-settings-trash-confirmation");
  // Closed without confirming, because Elderwood is hosted again further down.
  topLevel("trashConfirmation")->close();
  settle(100);

  QTest::mouseClick(segments[2], Qt::LeftButton);
  settle(100);
  shootWindow("23-connection-before-check");
  // The window's network check waits here until the test answers it, which is why the picture
  // before the check can be taken first.
  for (auto& check : pendingChecks) {
    check(HostModel::NetworkReport(true, QStringLiteral("192.168.1.20"), QStringLiteral("192.168.1.1"), true, true,
                                   true));
  }
  // Answered checks are dropped, so none can be answered twice.
  pendingChecks.clear();
  click("guideToggle");
  shootWindow("24-connection-after-check-guide-open");

  // The relay drops the link, then another host takes the code over.
  model->host().relayLink()->setReopenDelay(60000);
  relay.dropHost();
  ASSERT_TRUE(waitFor([this] { return model->host().relay().kind == WorldHost::RelayState::Case::lost; }));
  shoot(find("hostingPanel"), "25-relay-lost");
  model->stopHosting();
  // The players belong to the session just stopped, so they are let go before the world is hosted
  // anew.
  devices_.clear();
  host("Elderwood", localAndOnline);
  ASSERT_TRUE(waitFor([this] { return model->host().relay().kind == WorldHost::RelayState::Case::online; }));
  // Unlike the dropped link above, a normal close with this reason has to end in `replaced`, not
  // `lost`.
  relay.closeHost(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Host reconnected"));
  ASSERT_TRUE(waitFor([this] { return model->host().relay().kind == WorldHost::RelayState::Case::replaced; }));
  shoot(find("hostingPanel"), "26-relay-replaced");
  model->stopHosting();
  host("Elderwood", localOnly);
  shoot(find("hostingPanel"), "27-relay-off");

  // A world nobody has joined.
  model->stopHosting();
  // Nobody joined Mistvale in this test, so its overview has no heroes to list.
  select("Mistvale");
  shootWindow("28-overview-without-heroes");
}

}  // namespace
}  // namespace tolvex::ui
