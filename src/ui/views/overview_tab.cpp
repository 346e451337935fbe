/*
 * Builds a page of three cards: the steps for joining, the tiles of the world's heroes and the
 * facts fixed when the world was made. Two sources feed it. The stored entry decides the facts and
 * the tiles, while the model's host decides which tiles carry the "Playing" mark. A new entry
 * passes through showFacts and rebuildHeroes before refresh, because refresh walks the cards that
 * rebuildHeroes leaves in heroCards_. The watch on the model calls refresh alone, so a player
 * coming or going leaves the tiles in place.
 */
#include "ui/views/overview_tab.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "game/core/world_options.h"
#include "ui/views/model_watch.h"
#include "ui/views/theme.h"
#include "ui/views/view_parts.h"

namespace tolvex::ui {

namespace {

// A date from a world file, kept to the years a date is written with (1 to
// 9999), so that a stray number in a file cannot overflow the conversion.
QDateTime localTime(const json::Date& date) {
  // std::clamp hands a NaN back unchanged, since comparisons with it are false, and std::llround
  // has no defined result for one. It is therefore read as 0, the start of 1970.
  const double seconds = std::isnan(date.secondsSince1970) ? 0.0 : date.secondsSince1970;
  // The bounds are in UTC, so a date at the very edge can still fall in the neighbouring year once
  // it is turned into local time. Infinities land on a bound too.
  const double kept = std::clamp(seconds, -62135596800.0, 253402300799.0);
  return QDateTime::fromMSecsSinceEpoch(std::llround(kept * 1000)).toLocalTime();
}

// A template's symbol in gold on a dark disc.
class TemplateBadge : public QWidget {
 public:
  TemplateBadge(CharacterTemplate kind, QWidget* parent) : QWidget(parent), kind_(kind) { setFixedSize(30, 30); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillDisc(painter, QRectF(0, 0, 30, 30), Theme::raised());
    // A 16 point symbol placed 7 points in leaves 7 on the far side, which centres it in the fixed
    // 30 point square.
    painter.drawPixmap(7, 7, symbolPixmap(symbol(kind_), 16, Theme::gold()));
  }

 private:
  CharacterTemplate kind_;
};

// One hero: a faint rounded panel behind its badge, name, class and tag.
class HeroTile : public QWidget {
 public:
  explicit HeroTile(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::faded(Theme::raised(), 0.6));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
  }
};

// Tiles in as many columns of at least `minimum` points as the width allows.
class AdaptiveGrid : public QWidget {
 public:
  AdaptiveGrid(int minimum, int spacing, QWidget* parent)
      : QWidget(parent), grid_(new QGridLayout(this)), minimum_(minimum), spacing_(spacing) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(spacing);
  }

  // Takes over the tiles and deletes the ones before, so pointers into old tiles must be dropped
  // before the call. Setting columns_ to 0 makes arrange lay out the new tiles even when the
  // number of columns stays the same.
  void setTiles(const std::vector<QWidget*>& tiles) {
    for (QWidget* tile : tiles_) delete tile;
    tiles_ = tiles;
    columns_ = 0;
    arrange();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    arrange();
  }

 private:
  void arrange() {
    // A row of n tiles needs n * minimum + (n - 1) * spacing. Adding one spacing to both sides
    // turns that into a plain division: with 180 and 10, a width of 570 gives 580 / 190 = 3
    // columns, and 569 gives 2. A width too small for one tile still gets one column.
    const int columns = std::max(1, (width() + spacing_) / (minimum_ + spacing_));
    if (columns == columns_) return;
    // A grid column keeps its stretch after its tiles have gone, so going from 3 columns to 2
    // would leave an empty third one taking its share of the width.
    for (int column = 0; column < std::max(columns_, 1); ++column) grid_->setColumnStretch(column, 0);
    // Emptying the grid deletes only the layout items that takeAt returns. The tiles themselves
    // live on and are added again below.
    columns_ = columns;
    while (grid_->count() > 0) delete grid_->takeAt(0);
    // Tiles fill row by row: with 3 columns, the tile at index 4 goes to row 1, column 1.
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
      grid_->addWidget(tiles_[i], int(i) / columns, int(i) % columns);
    }
    for (int column = 0; column < columns; ++column) grid_->setColumnStretch(column, 1);
  }

  QGridLayout* grid_;
  int minimum_;
  int spacing_;
  int columns_ = 0;
  std::vector<QWidget*> tiles_;
};

// In a Qt date format three or more d's are the weekday's name, while d and dd are the day's
// number and stay. "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy". A weekday at the end leaves its
// separator behind, which the second pattern trims. That pattern spares a closing full stop, since
// it may belong to the format.
QString withoutWeekday(QString format) {
  static const QRegularExpression weekday(QStringLiteral("d{3,}[\\s,.]*"));
  format.remove(weekday);
  static const QRegularExpression edges(QStringLiteral("^[\\s,.]+|[\\s,]+$"));
  format.remove(edges);
  return format;
}

}  // namespace

// Starts from the locale's long format, so the order of day, month and year stays the locale's
// own. For US English the result reads like "Mar 5, 2024".
QString abbreviatedDate(const QDateTime& when, const QLocale& locale) {
  QString format = withoutWeekday(locale.dateFormat(QLocale::LongFormat));
  format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
  return locale.toString(when, format);
}

// Neither of these two functions converts the time zone; the caller passes a time that is already
// local, as showFacts does through localTime.
QString abbreviatedDateAndTime(const QDateTime& when, const QLocale& locale) {
  return abbreviatedDate(when, locale) + QStringLiteral(", ") + locale.toString(when.time(), QLocale::ShortFormat);
}

// ---- GuideCard ----

GuideCard::GuideCard(int number, const QString& title, const QString& text, QWidget* parent)
    : QWidget(parent), number_(number) {
  setObjectName(QStringLiteral("guideCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(new NumberDisc(number, 24, 13, this), 0, Qt::AlignLeft);
  title_ = styledLabel(title, 13.5, Theme::parchment(), this, QFont::Bold);
  title_->setObjectName(QStringLiteral("guideTitle"));
  title_->setWordWrap(true);
  column->addWidget(title_);
  text_ = styledLabel(text, 12, Theme::muted(), this);
  text_->setObjectName(QStringLiteral("guideText"));
  text_->setWordWrap(true);
  column->addWidget(text_);
  // Spare height gathers below the text, so the number, title and text stay together at the top.
  column->addStretch(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QString GuideCard::title() const { return title_->text(); }
QString GuideCard::text() const { return text_->text(); }

// ---- OverviewTab ----

OverviewTab::OverviewTab(hosting::HostModel& model, const hosting::WorldLibrary::Entry& entry, QWidget* parent)
    : QWidget(parent), model_(model), entry_(entry) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  auto* join = new Card(18, this);
  join->content()->addWidget(new SectionLabel(QStringLiteral("How friends join"), join));
  auto* steps = new QHBoxLayout;
  steps->setSpacing(14);
  // Equal stretches give the three steps the same width, and aligning them at the top keeps their
  // numbers level when the texts wrap onto different numbers of lines.
  steps->addWidget(
      new GuideCard(1, QStringLiteral("Host this world"),
                    QStringLiteral("Press Host This World. Leave this computer on; it can sit closed in the tray."),
                    join),
      1, Qt::AlignTop);
  steps->addWidget(new GuideCard(2, QStringLiteral("Same Wi-Fi?"),
                                 QStringLiteral("In Tolvex, Join a World lists it. Nothing else to do."), join),
                   1, Qt::AlignTop);
  steps->addWidget(new GuideCard(3, QStringLiteral("Anywhere else?"),
                                 QStringLiteral("Send them the join code. No router setup needed."), join),
                   1, Qt::AlignTop);
  join->content()->addLayout(steps);
  column->addWidget(join);

  auto* heroes = new Card(18, this);
  heroes->content()->addWidget(new SectionLabel(QStringLiteral("Heroes in this world"), heroes));
  noHeroes_ = styledLabel(QStringLiteral("No one has played here yet. Each player makes their hero the first time they "
                                         "join, and finds it waiting every time after."),
                          13, Theme::muted(), heroes);
  noHeroes_->setObjectName(QStringLiteral("noHeroes"));
  noHeroes_->setWordWrap(true);
  heroes->content()->addWidget(noHeroes_);
  // AdaptiveGrid is local to this source file, so the member is a plain QWidget pointer and
  // rebuildHeroes casts it back. The cast holds as long as nothing else is assigned to heroGrid_.
  heroGrid_ = new AdaptiveGrid(180, 10, heroes);
  heroGrid_->setObjectName(QStringLiteral("heroGrid"));
  heroGrid_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  heroes->content()->addWidget(heroGrid_);
  column->addWidget(heroes);

  auto* about = new Card(18, this);
  about->content()->addWidget(new SectionLabel(QStringLiteral("About this world"), about));
  auto* facts = new QGridLayout;
  facts->setHorizontalSpacing(18);
  facts->setVerticalSpacing(8);
  int rows = 0;
  // Adds a row with its label and returns the value's label, which stays empty until showFacts
  // fills it.
  const auto fact = [&](const QString& label, const char* name) {
    const int row = rows++;
    facts->addWidget(styledLabel(label, 12, Theme::muted(), about, QFont::DemiBold), row, 0,
                     Qt::AlignLeft | Qt::AlignTop);
    QLabel* value = styledLabel(QString(), 12.5, Theme::parchment(), about);
    value->setObjectName(QString::fromLatin1(name));
    value->setWordWrap(true);
    facts->addWidget(value, row, 1);
    return value;
  };
  pace_ = fact(QStringLiteral("Pace"), "pace");
  mode_ = fact(QStringLiteral("Mode"), "mode");
  deathRule_ = fact(QStringLiteral("When heroes fall"), "deathRule");
  made_ = fact(QStringLiteral("Made"), "made");
  lastSaved_ = fact(QStringLiteral("Last saved"), "lastSaved");
  facts->setColumnStretch(1, 1);
  about->content()->addLayout(facts);
  about->content()->addWidget(styledLabel(QStringLiteral("Pace, mode and death rules are fixed when a world is made."),
                                          11, Theme::faded(Theme::muted(), 0.7), about));
  column->addWidget(about);
  column->addStretch(1);

  showFacts();
  rebuildHeroes();
  ModelWatch::attach(model, this, [this] { refresh(); });
  refresh();
}

// The refresh at the end is needed even when the heroes are unchanged: the new entry may have
// another URL, which changes whether its world counts as the hosted one.
void OverviewTab::setEntry(const hosting::WorldLibrary::Entry& entry) {
  if (entry == entry_) return;
  entry_ = entry;
  showFacts();
  rebuildHeroes();
  refresh();
}

void OverviewTab::showFacts() {
  pace_->setText(qtext(displayName(entry_.pace)) + QStringLiteral(": ") +
                 QString::fromStdString(subtitle(entry_.pace)));
  mode_->setText(qtext(displayName(entry_.mode)) + QStringLiteral(": ") + qtext(subtitle(entry_.mode)));
  deathRule_->setText(qtext(displayName(entry_.deathRule)));
  made_->setText(abbreviatedDate(localTime(entry_.created)));
  lastSaved_->setText(abbreviatedDateAndTime(localTime(entry_.lastSaved)));
}

void OverviewTab::rebuildHeroes() {
  // Only heroes that a player made (or was given) are listed, in file order.
  std::vector<hosting::WorldLibrary::HeroSummary> listed;
  for (const auto& hero : entry_.heroes) {
    if (hero.hasPlayer) listed.push_back(hero);
  }
  // On the first call both lists can be empty and so equal. The check on heroCards_ lets that call
  // go on, so that the "no one has played" text is shown and the grid hidden.
  if (listed == shownHeroes_ && !heroCards_.empty()) return;
  shownHeroes_ = listed;
  // The cards point at labels inside the old tiles, which setTiles deletes further down, so they
  // are cleared first.
  heroCards_.clear();
  std::vector<QWidget*> tiles;
  for (const auto& hero : listed) {
    auto* tile = new HeroTile(heroGrid_);
    tile->setObjectName(QStringLiteral("hero"));
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    row->addWidget(new TemplateBadge(hero.characterTemplate, tile), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    QLabel* name = styledLabel(QString::fromStdString(hero.name), 13, Theme::parchment(), tile, QFont::DemiBold);
    name->setObjectName(QStringLiteral("heroName"));
    names->addWidget(name);
    names->addWidget(styledLabel(qtext(displayName(hero.characterTemplate)), 11, Theme::muted(), tile));
    row->addLayout(names);
    row->addStretch(1);
    QLabel* playing = styledLabel(QStringLiteral("Playing"), 10, Theme::good(), tile, QFont::Bold);
    playing->setObjectName(QStringLiteral("playing"));
    // Hidden explicitly, as refresh tests isHidden. The mark stays off until refresh finds the
    // hero among the players.
    playing->setVisible(false);
    row->addWidget(playing, 0, Qt::AlignVCenter);
    heroCards_.push_back({hero, playing});
    tiles.push_back(tile);
  }
  static_cast<AdaptiveGrid*>(heroGrid_)->setTiles(tiles);
  noHeroes_->setVisible(listed.empty());
  heroGrid_->setVisible(!listed.empty());
}

void OverviewTab::refresh() {
  // Players count only while this very world is the one hosted.
  const auto& hostedURL = model_.host().worldURL();
  const bool hosted = hostedURL && *hostedURL == entry_.url;
  const auto& players = model_.host().players();
  for (const auto& card : heroCards_) {
    // Heroes are matched to players by name alone, and the search is skipped when another world,
    // or none, is hosted.
    const bool playing = hosted && std::find(players.begin(), players.end(), card.hero.name) != players.end();
    // isHidden tells the label's own state, whereas isVisible is also false while the whole tab is
    // hidden. The two values are equal exactly when the mark is wrong: a playing hero whose mark
    // is hidden, or the reverse.
    if (card.playing->isHidden() == playing) card.playing->setVisible(playing);
  }
}

}  // namespace tolvex::ui
