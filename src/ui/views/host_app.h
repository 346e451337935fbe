// The application: the main window "Tolvex Host" with its File commands,
// the tray icon with its menu, and the rules for closing and quitting.
//
// Closing the window while a world is hosted keeps the program and the world
// running: the window hides behind the tray icon, or, on a desktop without a
// tray, is minimised instead. Closing it with nothing hosted quits. The
// program itself stops hosting when the application is about to quit.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosting/host_model.h"
#include "hosting/world_host.h"

class QMainWindow;
class QMenu;
class QSystemTrayIcon;

namespace tolvex::ui {

// One row of the tray menu.
struct TrayRow {
  enum class Kind { text, button, divider };
  enum class Command { none, copyJoinCode, stopHosting, openWindow, quit };

  Kind kind = Kind::divider;
  QString title;
  Command command = Command::none;
  // What "Copy Join Code" copies.
  std::string copied;

  friend bool operator==(const TrayRow&, const TrayRow&) = default;
};

// The tray menu's rows, top to bottom, for the hosted world's name (absent
// when idle), the relay's state and the players in their order.
std::vector<TrayRow> trayRows(const std::optional<std::string>& worldName, const hosting::WorldHost::RelayState& relay,
                              const std::vector<std::string>& players);

// The tray icon's symbol: the filled globe while hosting.
const char* traySymbol(bool hosting);

class HostApp {
 public:
  explicit HostApp(hosting::HostModel& model);
  ~HostApp();
  HostApp(const HostApp&) = delete;
  HostApp& operator=(const HostApp&) = delete;

  // Shows the main window and the tray icon.
  void show();
  // Brings the main window back and to the front.
  void openWindow();

  QMainWindow* window() const;
  // The tray's menu; there even when the desktop has no tray.
  QMenu* trayMenu() const { return menu_.get(); }
  QSystemTrayIcon* trayIcon() const { return tray_.get(); }
  // The symbol the tray icon shows now.
  const std::string& traySymbolName() const { return symbol_; }

  // Ends the application; Qt's quit unless a test puts its own here.
  std::function<void()> quit;

 private:
  class Window;

  void refresh();
  // The tray icon shows once the desktop has a tray.
  void showTray();
  void run(const TrayRow& row);
  // Whether the window may close: not while hosting.
  bool closing();

  hosting::HostModel& model_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::vector<TrayRow> rows_;
  std::string symbol_;
  bool shown_ = false;
};

}  // namespace tolvex::ui
