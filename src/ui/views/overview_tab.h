// The Overview tab: how players join, the heroes of the world and the options it was made with.
#pragma once

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QWidget>
#include <vector>

#include "hosting/host_model.h"
#include "hosting/world_library.h"
#include "ui/views/view_parts.h"

class QGridLayout;
class QVBoxLayout;

namespace tolvex::ui {

// A numbered step of a guide: the number in a gold disc, a bold title and a
// text below it that wraps onto as many lines as it needs. Its object name
// is "guideCard".
class GuideCard : public QWidget {
 public:
  GuideCard(int number, const QString& title, const QString& text, QWidget* parent = nullptr);
  int number() const { return number_; }
  QString title() const;
  QString text() const;

 private:
  int number_;
  QLabel* title_;
  QLabel* text_;
};

// Dates as the world's facts show them, in the user's locale and time zone:
// the abbreviated date alone, or followed by the short time.
QString abbreviatedDate(const QDateTime& when, const QLocale& locale = QLocale());
QString abbreviatedDateAndTime(const QDateTime& when, const QLocale& locale = QLocale());

class OverviewTab : public QWidget {
 public:
  OverviewTab(hosting::HostModel& model, const hosting::WorldLibrary::Entry& entry, QWidget* parent = nullptr);
  // Shows another state of the world; hero cards are rebuilt only when the
  // heroes changed.
  void setEntry(const hosting::WorldLibrary::Entry& entry);
  void refresh();

 private:
  struct HeroCard {
    hosting::WorldLibrary::HeroSummary hero;
    QWidget* playing;
  };
  void rebuildHeroes();
  void showFacts();

  hosting::HostModel& model_;
  hosting::WorldLibrary::Entry entry_;
  QLabel* noHeroes_ = nullptr;
  QWidget* heroGrid_ = nullptr;
  std::vector<HeroCard> heroCards_;
  std::vector<hosting::WorldLibrary::HeroSummary> shownHeroes_;
  QLabel* pace_ = nullptr;
  QLabel* mode_ = nullptr;
  QLabel* deathRule_ = nullptr;
  QLabel* made_ = nullptr;
  QLabel* lastSaved_ = nullptr;
};

}  // namespace tolvex::ui
