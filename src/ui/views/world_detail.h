// The page of one world: its header with chips and the host button, the
// hosting panel while it is hosted, and its three tabs.
#pragma once

#include <QButtonGroup>
#include <QLabel>
#include <QWidget>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "hosting/host_model.h"
#include "hosting/world_library.h"

class QVBoxLayout;

namespace tolvex::ui {

class GoldButton;
class HostingPanel;

// A small capsule in the header: a symbol and a short text.
class Chip : public QWidget {
 public:
  Chip(const QString& text, std::string_view symbol, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return text_; }
  const std::string& symbolName() const { return symbol_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  std::string symbol_;
};

// A world's name in the display font, filled with the gold gradient, on one
// line; cut short with an ellipsis when the page is too narrow.
class TitleLabel : public QLabel {
 public:
  explicit TitleLabel(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class WorldDetail : public QWidget {
 public:
  enum class Tab { overview, settings, connection };
  static constexpr std::array<Tab, 3> allTabs{Tab::overview, Tab::settings, Tab::connection};
  // "Overview", "Settings", "Connection".
  static std::string_view rawValue(Tab tab);
  static std::optional<Tab> tabNamed(std::string_view rawValue);
  // The first tab whose name in lower case is exactly `name`; Overview when
  // none is.
  static Tab startTab(const std::string& name);

  // Why the host button of a world that can't be loaded is disabled; shown
  // under it and as its tip.
  static const QString cannotLoad;

  WorldDetail(hosting::HostModel& model, const hosting::WorldLibrary::Entry& entry, QWidget* parent = nullptr);
  // The same world, as the library read it again.
  void setEntry(const hosting::WorldLibrary::Entry& entry);
  const hosting::WorldLibrary::Entry& entry() const { return entry_; }
  void refresh();
  Tab tab() const { return tab_; }
  void setTab(Tab tab);
  // The shown tab's view.
  QWidget* tabView() const { return tabView_; }
  // Present only while this world is hosted.
  HostingPanel* hostingPanel() const { return panel_; }

 private:
  bool isHosted();
  void showTab();
  void passEntry();

  hosting::HostModel& model_;
  hosting::WorldLibrary::Entry entry_;
  Tab tab_ = Tab::overview;

  QVBoxLayout* column_ = nullptr;
  TitleLabel* title_ = nullptr;
  Chip* paceChip_ = nullptr;
  Chip* modeChip_ = nullptr;
  Chip* deathChip_ = nullptr;
  Chip* timeChip_ = nullptr;
  GoldButton* hostButton_ = nullptr;
  QLabel* whyNot_ = nullptr;
  HostingPanel* panel_ = nullptr;
  QButtonGroup* tabs_ = nullptr;
  QWidget* tabView_ = nullptr;
  // The entry the shown tab was made with.
  hosting::WorldLibrary::Entry tabEntry_;
};

}  // namespace tolvex::ui
