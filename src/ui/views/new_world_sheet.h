// The sheet that makes a new world: its name, pace, mode, death rule and an optional seed.
#pragma once

#include <QDialog>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "game/core/world_options.h"
#include "hosting/host_model.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace tolvex::ui {

class NewWorldSheet : public QDialog {
 public:
  explicit NewWorldSheet(hosting::HostModel& model, QWidget* parent = nullptr);

  // The names a new world is offered, one picked at random for each sheet.
  static const QStringList& suggestedNames();
  // The name without the spaces and tabs around it; line breaks stay.
  static QString trimmedName(const QString& name);
  // A decimal unsigned 64-bit number, digits only after an optional "+";
  // anything else, or nothing, is no seed.
  static std::optional<std::uint64_t> seedFrom(const QString& text);

  // Every way of closing the sheet ends its presentation in the model.
  void done(int result) override;

  // The part of the screen a window may take, for the screen the sheet
  // shows on; the sheet is never taller than that, less its title bar, and
  // its form scrolls instead.
  static std::function<QRect(const QWidget& sheet)> availableArea;
  // Room kept for a title bar that the window manager has not drawn yet.
  static constexpr int minimumFrame = 40;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void makeWorld();
  void refresh();
  void fitHeight();

  hosting::HostModel& model_;
  QScrollArea* scroll_;
  QWidget* form_;
  QWidget* footer_;
  WorldPace pace_ = WorldPace::standard;
  GameMode mode_ = GameMode::standard;
  DeathRule deathRule_ = DeathRule::corpse;

  QLineEdit* name_;
  QLineEdit* seed_;
  QToolButton* advanced_;
  QPushButton* makeWorld_;
  QLabel* modeDetail_;
  QLabel* deathDetail_;
  std::vector<QPushButton*> modeSegments_;
  std::vector<QPushButton*> deathSegments_;
};

}  // namespace tolvex::ui
