#include "ui/views/host_app.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QStyleFactory>
#include <QSystemTrayIcon>

#include "net/transport/relay_transport.h"
#include "ui/views/content_view.h"
#include "ui/views/desktop.h"
#include "ui/views/model_watch.h"
#include "ui/views/theme.h"

namespace tolvex::ui {

namespace {

TrayRow text(const std::string& title) { return {TrayRow::Kind::text, QString::fromStdString(title), {}, {}}; }

TrayRow button(const char* title, TrayRow::Command command, std::string copied = {}) {
  return {TrayRow::Kind::button, QString::fromUtf8(title), command, std::move(copied)};
}

TrayRow divider() { return {}; }

// Menu texts read "&" as a mnemonic mark and a tab as the start of a
// shortcut; names from files and devices are shown as they are.
QString menuText(const QString& title) {
  QString escaped = title;
  escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return escaped.replace(QLatin1Char('\t'), QLatin1Char(' '));
}

}  // namespace

std::vector<TrayRow> trayRows(const std::optional<std::string>& worldName, const hosting::WorldHost::RelayState& relay,
                              const std::vector<std::string>& players) {
  using Command = TrayRow::Command;
  std::vector<TrayRow> rows;
  if (worldName) {
    std::string hosting = "Hosting ";
    hosting += *worldName;
    rows.push_back(text(hosting));
    if (relay.kind == hosting::WorldHost::RelayState::Case::online) {
      const std::string code = net::RelayTransport::display(relay.code);
      std::string joinCode = "Join code ";
      joinCode += code;
      rows.push_back(text(joinCode));
      rows.push_back(button("Copy Join Code", Command::copyJoinCode, code));
    }
    if (players.empty()) {
      rows.push_back(text("Nobody playing"));
    } else {
      std::string playing = "Playing: ";
      for (std::size_t i = 0; i < players.size(); ++i) {
        if (i > 0) playing += ", ";
        playing += players[i];
      }
      rows.push_back(text(playing));
    }
    rows.push_back(divider());
    rows.push_back(button("Stop Hosting", Command::stopHosting));
  } else {
    rows.push_back(text("Not hosting"));
  }
  rows.push_back(divider());
  rows.push_back(button("Open Tolvex Host", Command::openWindow));
  rows.push_back(button("Quit", Command::quit));
  return rows;
}

const char* traySymbol(bool hosting) { return hosting ? "globe.americas.fill" : "globe.americas"; }

// The main window; asks the application whether it may close.
class HostApp::Window : public QMainWindow {
 public:
  explicit Window(HostApp& app) : app_(app) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (app_.closing()) {
      event->accept();
    } else {
      event->ignore();
    }
  }

 private:
  HostApp& app_;
};

HostApp::HostApp(hosting::HostModel& model)
    : quit([] { QCoreApplication::quit(); }),
      model_(model),
      window_(std::make_unique<Window>(*this)),
      menu_(std::make_unique<QMenu>()),
      tray_(std::make_unique<QSystemTrayIcon>()) {
  // Closing the window decides itself whether the program ends; the tray
  // icon is no window, so Qt would quit when the window hides.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  installClipboard(model_);

  QMainWindow& window = *window_;
  window.setObjectName(QStringLiteral("mainWindow"));
  window.setWindowTitle(QStringLiteral("Tolvex Host"));
  window.setMinimumSize(940, 640);
  window.resize(1120, 760);
  // The dark look for the whole application, so that its sheets, alerts
  // and menus, which are windows of their own, share it.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  Theme::apply(window);
  QApplication::setPalette(window.palette());
  window.setCentralWidget(new ContentView(model_));

  QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
  QAction* newWorld = file->addAction(QStringLiteral("New World…"));
  newWorld->setObjectName(QStringLiteral("newWorld"));
  newWorld->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  QObject::connect(newWorld, &QAction::triggered, &window, [this] { model_.setShowingNewWorld(true); });
  QAction* importSaved = file->addAction(QStringLiteral("Import Saved Game…"));
  importSaved->setObjectName(QStringLiteral("importWorld"));
  importSaved->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  QObject::connect(importSaved, &QAction::triggered, &window, [this] { importWorld(model_, window_.get()); });
  QAction* receive = file->addAction(QStringLiteral("Receive a World from a Device…"));
  receive->setObjectName(QStringLiteral("receiveWorld"));
  QObject::connect(receive, &QAction::triggered, &window, [this] { model_.startReceiving(); });
  file->addSeparator();
  QAction* quitting = file->addAction(QStringLiteral("Quit"));
  quitting->setObjectName(QStringLiteral("quit"));
  quitting->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  QObject::connect(quitting, &QAction::triggered, &window, [this] {
    if (quit) quit();
  });

  menu_->setObjectName(QStringLiteral("trayMenu"));
  tray_->setToolTip(QStringLiteral("Tolvex Host"));
  tray_->setContextMenu(menu_.get());
  // A click on the icon opens the same menu, as a menu-bar item would.
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated, menu_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
                   });

  ModelWatch::attach(model_, menu_.get(), [this] { refresh(); });
  refresh();
}

HostApp::~HostApp() = default;

QMainWindow* HostApp::window() const { return window_.get(); }

void HostApp::show() {
  shown_ = true;
  window_->show();
  showTray();
}

void HostApp::showTray() {
  if (!tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) tray_->show();
}

void HostApp::openWindow() {
  window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void HostApp::refresh() {
  hosting::WorldHost& host = model_.host();
  const std::string symbol = traySymbol(host.isHosting());
  if (symbol != symbol_) {
    symbol_ = symbol;
    tray_->setIcon(symbolIcon(symbol_, QColor(), 32));
  }
  // A panel started after the program still gets the icon.
  if (shown_) showTray();

  auto rows = trayRows(host.worldName(), host.relay(), host.players());
  if (rows == rows_) return;
  rows_ = std::move(rows);
  menu_->clear();
  for (const TrayRow& row : rows_) {
    switch (row.kind) {
      case TrayRow::Kind::divider:
        menu_->addSeparator();
        break;
      case TrayRow::Kind::text:
        menu_->addAction(menuText(row.title))->setEnabled(false);
        break;
      case TrayRow::Kind::button: {
        QAction* action = menu_->addAction(menuText(row.title));
        if (row.command == TrayRow::Command::quit) action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        QObject::connect(action, &QAction::triggered, menu_.get(), [this, row] { run(row); });
        break;
      }
    }
  }
}

void HostApp::run(const TrayRow& row) {
  switch (row.command) {
    case TrayRow::Command::copyJoinCode:
      model_.copy(row.copied);
      break;
    case TrayRow::Command::stopHosting:
      model_.stopHosting();
      break;
    case TrayRow::Command::openWindow:
      openWindow();
      break;
    case TrayRow::Command::quit:
      if (quit) quit();
      break;
    case TrayRow::Command::none:
      break;
  }
}

bool HostApp::closing() {
  if (model_.host().isHosting()) {
    // The world goes on; the tray icon brings the window back. Without a
    // tray there would be no way back, so the window only gets out of the
    // way.
    if (QSystemTrayIcon::isSystemTrayAvailable()) return true;
    window_->showMinimized();
    return false;
  }
  if (quit) quit();
  return true;
}

}  // namespace tolvex::ui
