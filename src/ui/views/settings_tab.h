// The Settings tab: the world's host settings, saved or applied by restarting, and the world file.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "hosting/host_model.h"
#include "hosting/world_library.h"

class QComboBox;
class QMessageBox;
class QPushButton;

namespace tolvex::ui {

class GoldButton;

class SettingsTab : public QWidget {
 public:
  // An on/off switch: a capsule with a knob, gold when on.
  class Switch : public QAbstractButton {
   public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

   protected:
    void paintEvent(QPaintEvent* event) override;
  };

  // Two small arrow buttons, one above the other, that step a value up or
  // down; the value itself is shown by the row's title.
  class Stepper : public QWidget {
   public:
    explicit Stepper(QWidget* parent = nullptr);
    QAbstractButton* increment() const { return increment_; }
    QAbstractButton* decrement() const { return decrement_; }
    // Called with +1 or -1 when an arrow is clicked.
    std::function<void(int direction)> onStep;
    void setLimits(bool canIncrement, bool canDecrement);

   private:
    QAbstractButton* increment_;
    QAbstractButton* decrement_;
  };

  // One line of text cut in the middle when it does not fit, so that both its
  // start and its end stay visible.
  class PathLabel : public QWidget {
   public:
    explicit PathLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    // What is drawn at the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

   protected:
    void paintEvent(QPaintEvent* event) override;

   private:
    QString text_;
  };

  SettingsTab(hosting::HostModel& model, const hosting::WorldLibrary::Entry& entry, QWidget* parent = nullptr);
  ~SettingsTab() override;
  void refresh();

  // The stepper rules, also for values read from a hand-edited file: a step
  // never leaves the range, and a value outside it comes back to the nearest
  // end. Nothing is ever converted that has no integer form.
  static std::int64_t steppedLimit(std::int64_t limit, int direction);
  static double steppedIdle(double minutes, int direction);
  // The idle minutes as the title shows them: the whole number, cut toward
  // zero, in decimal digits.
  static QString idleText(double minutes);

 private:
  bool hosted() const;
  // The settings stored for this world, read again only when the file
  // changed.
  const hosting::WorldLibrary::Settings& stored();
  bool pending();
  // Writes one edit into the model's settings, and to the world's file
  // unless the world is hosted.
  void edit(const std::function<void(hosting::WorldLibrary::Settings&)>& change);
  void askToTrash();
  // Writes edits made while this world was hosted once it no longer is.
  void writeEditsLeftFromHosting(bool nowHosted);

  hosting::HostModel& model_;
  hosting::WorldLibrary::Entry entry_;
  // Whether this world was hosted when last drawn, to catch hosting
  // stopping with edits that were never written.
  bool wasHosted_ = false;
  QPointer<QMessageBox> confirmTrash_;

  std::optional<hosting::WorldLibrary::Settings> stored_;
  std::optional<std::filesystem::file_time_type> storedTime_;

  Switch* localNetwork_ = nullptr;
  Switch* online_ = nullptr;
  Switch* direct_ = nullptr;
  QLabel* limitTitle_ = nullptr;
  Stepper* limit_ = nullptr;
  QLabel* idleTitle_ = nullptr;
  Stepper* idle_ = nullptr;
  QComboBox* cloth_ = nullptr;
  QLabel* clothExplanation_ = nullptr;
  Switch* keepAwake_ = nullptr;
  QWidget* notice_ = nullptr;
  GoldButton* restart_ = nullptr;
  PathLabel* path_ = nullptr;
  QPushButton* reveal_ = nullptr;
  QPushButton* trash_ = nullptr;
};

}  // namespace tolvex::ui
