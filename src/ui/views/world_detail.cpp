/*
 * Shows one world: a header with its name, chips and host button, a tab picker, and the chosen
 * tab, with a hosting panel between header and picker while this world is hosted. The constructor
 * builds the fixed parts; refresh() then brings header, button and panel in line with entry_ and
 * the model, and can be repeated at will. setEntry and setTab change what is shown, and showTab
 * replaces the tab's widget. The column keeps a stretch as its last item, and new tabs go in just
 * before it.
 */
#include "ui/views/world_detail.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "game/core/world_options.h"
#include "ui/views/connection_tab.h"
#include "ui/views/hosting_panel.h"
#include "ui/views/model_watch.h"
#include "ui/views/overview_tab.h"
#include "ui/views/settings_tab.h"
#include "ui/views/theme.h"
#include "ui/views/view_parts.h"

namespace tolvex::ui {

namespace {

// One segment of the tab picker; the chosen one is lit in gold.
class Segment : public QPushButton {
 public:
  explicit Segment(const QString& text, QWidget* parent = nullptr) : QPushButton(text, parent) {
    // Makes the button hold its chosen state; the button group in WorldDetail lets go of the
    // others.
    setCheckable(true);
    setFont(Theme::font(13, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

  QSize sizeHint() const override {
    // 14 on both sides of the text and 5 above and below.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 28, metrics.height() + 10};
  }

 protected:
  // Draws everything itself without the base class, so nothing of the platform's button look
  // shows.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isChecked()) {
      const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
      painter.setPen(Qt::NoPen);
      painter.setBrush(Theme::faded(Theme::gold(), 0.22));
      painter.drawRoundedRect(box, 6, 6);
    }
    painter.setPen(isChecked() ? Theme::gold() : Theme::parchment());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
  }
};

// The frame around the segments.
class SegmentBar : public QWidget {
 public:
  explicit SegmentBar(QWidget* parent = nullptr) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::line(), 1));
    painter.setBrush(Theme::raised());
    // The frame sits half a pixel in, and the segments get a margin of 2 inside it from the bar's
    // layout.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }
};

// The header's chips side by side, 8 apart, each at its own size; on a
// narrow page they wrap onto further lines, so that every chip shows at
// every width the window allows.
class ChipRow : public QWidget {
 public:
  explicit ChipRow(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes the layout around the row ask heightForWidth, as the height depends on how many lines
    // the chips need.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  // Asks for room for all chips on one line: widths of 80 and 60 need 148 with the gap.
  QSize sizeHint() const override {
    int width = 0;
    for (const Chip* chip : chips()) width += (width > 0 ? gap : 0) + chip->sizeHint().width();
    return {width, heightForWidth(width)};
  }
  // The widest chip sets the limit, so that a row at this width can still show each chip whole.
  QSize minimumSizeHint() const override {
    int widest = 0;
    for (const Chip* chip : chips()) widest = std::max(widest, chip->sizeHint().width());
    return {widest, lineHeight()};
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const int lines = flow(width, nullptr);
    // Three lines of 26 come to 78 plus two gaps, 94 in all. Without chips there are no lines and
    // the height is 0.
    return lines * lineHeight() + std::max(0, lines - 1) * gap;
  }

 protected:
  bool event(QEvent* event) override {
    // A chip's text changed its size.
    if (event->type() == QEvent::LayoutRequest) {
      flow(width(), this);
      updateGeometry();
    }
    return QWidget::event(event);
  }
  void resizeEvent(QResizeEvent*) override { flow(width(), this); }

 private:
  static constexpr int gap = 8;

  // Finds the chips among the row's children, which come in the order they were created; that is
  // also the order on screen. Creating a chip with the row as parent is all it takes to add it.
  std::vector<Chip*> chips() const {
    std::vector<Chip*> found;
    for (QObject* child : children()) {
      if (auto* chip = dynamic_cast<Chip*>(child)) found.push_back(chip);
    }
    return found;
  }
  int lineHeight() const {
    int height = 0;
    for (const Chip* chip : chips()) height = std::max(height, chip->sizeHint().height());
    return height;
  }
  // Lays the chips out in lines no wider than `width`, a chip wider than
  // that alone on its line; places them when `into` is given. Returns the
  // number of lines.
  int flow(int width, ChipRow* into) const {
    // All lines share the height of the tallest chip, so the top of a line follows from its number
    // alone.
    const int line = lineHeight();
    int lines = 0;
    int x = 0;
    for (Chip* chip : chips()) {
      const QSize size = chip->sizeHint();
      // The first chip opens the first line. After that a chip that would pass the edge moves
      // down, unless it already stands at the start of a line, where moving wouldn't help. With a
      // width of 200, chips of 100 and 90 end at 198 and share a line; a third of 120 starts the
      // second.
      if (lines == 0 || (x > 0 && x + size.width() > width)) {
        ++lines;
        x = 0;
      }
      // `into` merely says whether to place the chips, so measuring and placing share the same
      // line breaks.
      if (into) {
        const int top = (lines - 1) * (line + gap);
        // A chip lower than its line is centred in it.
        chip->setGeometry(x, top + (line - size.height()) / 2, size.width(), size.height());
      }
      x += size.width() + gap;
    }
    return lines;
  }
};

}  // namespace

// ---- Chip ----

Chip::Chip(const QString& text, std::string_view symbol, QWidget* parent)
    : QWidget(parent), text_(text), symbol_(symbol) {
  setFont(Theme::font(12, QFont::Medium));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setObjectName(QStringLiteral("chip"));
}

void Chip::setText(const QString& text) {
  // refresh() sets all chips each time it runs, so an unchanged text must not start a new layout.
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

QSize Chip::sizeHint() const {
  const QFontMetrics metrics(font());
  // Margin, icon, gap, text, margin. The icon is a square as tall as the text line: a line of 16
  // and a text of 60 give 101 by 26. paintEvent uses the same distances.
  return {10 + metrics.height() + 5 + metrics.horizontalAdvance(text_) + 10, metrics.height() + 10};
}

void Chip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(Theme::line(), 1));
  painter.setBrush(Theme::raised());
  painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  const QColor ink = Theme::faded(Theme::parchment(), 0.85);
  const QFontMetrics metrics(font());
  const int icon = metrics.height();
  painter.drawPixmap(QPointF(10, (height() - icon) / 2.0), symbolPixmap(symbol_, icon, ink));
  painter.setPen(ink);
  painter.setFont(font());
  const double x = 10 + icon + 5;
  painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

// ---- TitleLabel ----

TitleLabel::TitleLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  // The name stays on one line; paintEvent shortens it when room is short.
  setWordWrap(false);
  setFont(Theme::display(38));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize TitleLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 2, metrics.height()};
}

// Allows the label to become much narrower than its text, down to one wide letter and an ellipsis,
// so a long name doesn't force the page wide.
QSize TitleLabel::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(QStringLiteral("W\u2026")), metrics.height()};
}

void TitleLabel::paintEvent(QPaintEvent*) {
  // Shortens for the current width at each paint, so text() still returns the full name.
  paintGoldText(*this, QFontMetrics(font()).elidedText(text(), Qt::ElideRight, width()));
}

// ---- WorldDetail ----

// A world that isn't loadable holds a saved game older than this host opens.
const QString WorldDetail::cannotLoad =
    QStringLiteral("This world was saved by an older version of Tolvex, which this host can't open.");

// These words are the picker's captions and, in lower case, the names that startTab accepts and
// the ends of object names; changing one changes all of these.
std::string_view WorldDetail::rawValue(Tab tab) {
  switch (tab) {
    case Tab::overview:
      return "Overview";
    case Tab::settings:
      return "Settings";
    case Tab::connection:
      return "Connection";
  }
  return "Overview";
}

std::optional<WorldDetail::Tab> WorldDetail::tabNamed(std::string_view raw) {
  for (const Tab tab : allTabs) {
    // Case counts here: "Settings" is found, "settings" is not.
    if (rawValue(tab) == raw) return tab;
  }
  return std::nullopt;
}

// Expects the lower-case name, such as "settings"; an empty or unknown name opens the Overview.
WorldDetail::Tab WorldDetail::startTab(const std::string& name) {
  for (const Tab tab : allTabs) {
    if (qtext(rawValue(tab)).toLower().toStdString() == name) return tab;
  }
  return Tab::overview;
}

WorldDetail::WorldDetail(hosting::HostModel& model, const hosting::WorldLibrary::Entry& entry, QWidget* parent)
    : QWidget(parent), model_(model), entry_(entry), tab_(startTab(model.startTab())) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("detailScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  // The page follows the width of the scroll area, which lets the column grow and the chips wrap.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Always on, so that the page keeps its width when a longer tab comes up.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll);

  // The column, at most 980 wide with its margins, centred in the page.
  auto* page = new QWidget;
  auto* centring = new QHBoxLayout(page);
  centring->setContentsMargins(0, 0, 0, 0);
  centring->setSpacing(0);
  auto* columnWidget = new QWidget(page);
  columnWidget->setObjectName(QStringLiteral("detailColumn"));
  columnWidget->setMaximumWidth(980);
  columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  centring->addStretch(1);
  // The huge share gives the column practically all of the width until it reaches its maximum;
  // what remains goes evenly to both sides. A page 1180 wide leaves 100 on either side.
  centring->addWidget(columnWidget, 100000);
  centring->addStretch(1);
  column_ = new QVBoxLayout(columnWidget);
  column_->setContentsMargins(28, 28, 28, 28);
  column_->setSpacing(20);
  // Hands the page over to the scroll area, which deletes it.
  scroll->setWidget(page);
  page->setAutoFillBackground(false);

  // The header: name and chips, then the host button.
  auto* header = new QWidget(columnWidget);
  header->setObjectName(QStringLiteral("header"));
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(16);
  auto* lines = new QWidget(header);
  auto* linesColumn = new QVBoxLayout(lines);
  linesColumn->setContentsMargins(0, 0, 0, 0);
  linesColumn->setSpacing(10);
  title_ = new TitleLabel(lines);
  title_->setObjectName(QStringLiteral("worldName"));
  linesColumn->addWidget(title_);
  auto* chipRow = new ChipRow(lines);
  // The chips start empty and get their texts from refresh().
  paceChip_ = new Chip({}, "hourglass", chipRow);
  modeChip_ = new Chip({}, "heart.fill", chipRow);
  deathChip_ = new Chip({}, "figure.walk", chipRow);
  timeChip_ = new Chip({}, "clock", chipRow);
  linesColumn->addWidget(chipRow);
  headerRow->addWidget(lines, 1, Qt::AlignTop);
  // The host button, and under it why a world that can't be hosted can't.
  auto* hosting = new QVBoxLayout;
  hosting->setContentsMargins(0, 0, 0, 0);
  hosting->setSpacing(8);
  hostButton_ = new GoldButton(QStringLiteral("Host This World"), "play.fill", true, header);
  hostButton_->setObjectName(QStringLiteral("hostButton"));
  hosting->addWidget(hostButton_, 0, Qt::AlignRight);
  whyNot_ = styledLabel(QString(), 11.5, Theme::muted(), header);
  whyNot_->setObjectName(QStringLiteral("cannotHost"));
  whyNot_->setWordWrap(true);
  whyNot_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  // A wrapped label needs a known width to settle its height, and a fixed one keeps the
  // explanation from squeezing the name.
  whyNot_->setFixedWidth(220);
  whyNot_->hide();
  hosting->addWidget(whyNot_, 0, Qt::AlignRight);
  headerRow->addLayout(hosting);
  headerRow->setAlignment(hosting, Qt::AlignTop);
  column_->addWidget(header);
  QObject::connect(hostButton_, &QPushButton::clicked, this, [this] {
    if (isHosted()) {
      model_.stopHosting();
    } else {
      model_.hostSelected();
    }
    // Shows the outcome at once, whichever way the click went.
    refresh();
  });

  // The tab picker.
  auto* bar = new SegmentBar(columnWidget);
  bar->setObjectName(QStringLiteral("tabPicker"));
  auto* segments = new QHBoxLayout(bar);
  segments->setContentsMargins(2, 2, 2, 2);
  segments->setSpacing(0);
  tabs_ = new QButtonGroup(this);
  tabs_->setExclusive(true);
  for (const Tab tab : allTabs) {
    auto* segment = new Segment(qtext(rawValue(tab)), bar);
    QString name = QStringLiteral("tab.");
    name += qtext(rawValue(tab)).toLower();
    segment->setObjectName(name);
    segment->setChecked(tab == tab_);
    segments->addWidget(segment);
    // The tab's number serves as the button's id, and the handler below turns it back into a Tab.
    tabs_->addButton(segment, int(tab));
  }
  QObject::connect(tabs_, &QButtonGroup::idClicked, this, [this](int id) { setTab(Tab(id)); });
  column_->addWidget(bar, 0, Qt::AlignLeft);
  // This closing stretch has to exist before showTab() runs, which counts back from the end to
  // find its place.
  column_->addStretch(1);

  showTab();
  ModelWatch::attach(model_, this, [this] { refresh(); });
  // Fills in the name and chips, and adds the hosting panel if this world is already being hosted.
  refresh();
}

// Compares the location rather than the name, so two worlds of the same name aren't confused.
bool WorldDetail::isHosted() { return model_.host().worldURL() == entry_.url; }

void WorldDetail::setEntry(const hosting::WorldLibrary::Entry& entry) {
  // Compared before entry_ is overwritten. Another world gets a freshly built tab, while new data
  // for the same world goes to the existing one, which keeps what the user is doing there.
  const bool otherWorld = entry.url != entry_.url;
  entry_ = entry;
  if (otherWorld) {
    showTab();
  } else {
    passEntry();
  }
  refresh();
}

// Serves both clicks and calls from code. Checking a segment from code doesn't emit idClicked, so
// this can't call itself in a circle.
void WorldDetail::setTab(Tab tab) {
  if (QAbstractButton* segment = tabs_->button(int(tab)); segment && !segment->isChecked()) {
    segment->setChecked(true);
  }
  // Choosing the tab already on show must not rebuild it, as that would drop its state.
  if (tab == tab_ && tabView_) return;
  tab_ = tab;
  showTab();
}

void WorldDetail::showTab() {
  // Deleting a widget also takes it out of the layout, so the stretch is last again before the new
  // tab goes in.
  delete tabView_;
  tabView_ = nullptr;
  QWidget* parent = column_->parentWidget();
  switch (tab_) {
    case Tab::overview:
      tabView_ = new OverviewTab(model_, entry_, parent);
      break;
    case Tab::settings:
      tabView_ = new SettingsTab(model_, entry_, parent);
      break;
    case Tab::connection:
      tabView_ = new ConnectionTab(model_, parent);
      break;
  }
  QString name = QStringLiteral("tabView.");
  name += qtext(rawValue(tab_)).toLower();
  tabView_->setObjectName(name);
  // Before the closing stretch.
  column_->insertWidget(column_->count() - 1, tabView_);
  // Remembers which data the tab was given, so that passEntry can tell whether anything has
  // changed.
  tabEntry_ = entry_;
}

void WorldDetail::passEntry() {
  if (!tabView_ || tabEntry_ == entry_) return;
  // The Overview shows what the file holds; the Settings tab shows the
  // model's settings of this same world, and its fields may hold edits, so
  // it stays as it is.
  if (tab_ == Tab::overview) static_cast<OverviewTab*>(tabView_)->setEntry(entry_);
  tabEntry_ = entry_;
}

void WorldDetail::refresh() {
  title_->setText(QString::fromStdString(entry_.name));
  QString pace = qtext(displayName(entry_.pace));
  pace += QStringLiteral(" pace");
  paceChip_->setText(pace);
  modeChip_->setText(qtext(displayName(entry_.mode)));
  deathChip_->setText(entry_.deathRule == DeathRule::corpse ? QStringLiteral("Corpse keeps things")
                                                            : QStringLiteral("Ghost keeps things"));
  QString played = QString::fromStdString(playTimeText(entry_.playTime));
  played += QStringLiteral(" played");
  timeChip_->setText(played);

  hosting::WorldHost& host = model_.host();
  const bool hosted = isHosted();
  if (hosted) {
    hostButton_->setText(QStringLiteral("Stop Hosting"));
    hostButton_->setSymbol("stop.fill");
    hostButton_->setProminent(false);
    // Enabled whatever `loadable` says, so that hosting can be stopped in any case.
    hostButton_->setEnabled(true);
    hostButton_->setToolTip(QString());
  } else {
    // This world isn't the hosted one here, so a running host means another world would have to
    // give way.
    const bool other = host.isHosting();
    hostButton_->setText(other ? QStringLiteral("Host This World Instead") : QStringLiteral("Host This World"));
    hostButton_->setSymbol("play.fill");
    hostButton_->setProminent(true);
    // A world that can't be loaded can't be hosted; the tooltip and the label under the button
    // then give the reason.
    hostButton_->setEnabled(entry_.loadable);
    QString tip;
    if (!entry_.loadable) {
      tip = cannotLoad;
    } else if (other) {
      tip = QStringLiteral("Stops hosting ");
      // The host's world name may be absent, hence the general words.
      tip += host.worldName() ? QString::fromStdString(*host.worldName()) : QStringLiteral("the other world");
      tip += QStringLiteral(" (saving it) and hosts this one.");
      // A world name that looks like markup is still shown as typed.
      if (Qt::mightBeRichText(tip)) tip = QStringLiteral("<qt>") + tip.toHtmlEscaped() + QStringLiteral("</qt>");
    }
    hostButton_->setToolTip(tip);
  }
  hostButton_->updateGeometry();
  const bool blocked = !hosted && !entry_.loadable;
  whyNot_->setText(blocked ? cannotLoad : QString());
  whyNot_->setVisible(blocked);

  // Checking panel_ as well makes repeated calls harmless: one panel appears when hosting starts
  // and goes when it ends. Index 1 puts it right below the header.
  if (hosted && !panel_) {
    panel_ = new HostingPanel(model_, column_->parentWidget());
    panel_->setObjectName(QStringLiteral("hostingPanel"));
    column_->insertWidget(1, panel_);
  } else if (!hosted && panel_) {
    delete panel_;
    // Cleared so that the next start of hosting builds a new panel.
    panel_ = nullptr;
  }
}

}  // namespace tolvex::ui
