/*
 * Builds the modal form that asks for a new world's name, pace, mode, death rule and optional
 * seed, and hands the answers to the model. Clicks on the choices write into the sheet's own
 * fields, and refresh() copies mode, death rule and name validity back onto the widgets.
 * makeWorld() then reads those fields and the two text boxes, calls createWorld and accepts.
 * Accepting and cancelling both end in done(), which clears the model's flag for this sheet. The
 * width is fixed, so fitHeight() has to measure again whenever the content or the screen changes.
 */
#include "ui/views/new_world_sheet.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <limits>

#include "ui/views/overview_tab.h"
#include "ui/views/theme.h"
#include "ui/views/view_parts.h"

namespace tolvex::ui {

namespace {

constexpr WorldPace paces[] = {WorldPace::swift, WorldPace::brisk, WorldPace::standard, WorldPace::patient,
                               WorldPace::legendary};
// Segment ids are indexes into this array, so its order is also the order of the mode buttons from
// left to right.
constexpr GameMode modes[] = {GameMode::carefree, GameMode::standard, GameMode::hardcore};
// Must stay in the same order as the two labels passed to segments() in the constructor, since a
// click is turned into a rule by position alone.
constexpr DeathRule deathRules[] = {DeathRule::corpse, DeathRule::keep};

// One selectable row: a radio symbol, a title above a detail, on a rounded
// panel that lights up when chosen. The whole row is the button.
class ChoiceRow : public QAbstractButton {
 public:
  // The title lives in the base class's text() and only the detail needs a field here. The height
  // policy is fixed because the layout gets the height from heightForWidth().
  ChoiceRow(const QString& title, const QString& detail, QWidget* parent) : QAbstractButton(parent), detail_(detail) {
    setText(title);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  QString detail() const { return detail_; }

  // Asks for the width at which title and detail each fit on one line, with 12 spare on the right.
  // A narrower row is still fine, since the detail then wraps.
  QSize sizeHint() const override {
    const QFontMetrics title(titleFont());
    const QFontMetrics detail(detailFont());
    const int width = textLeft + std::max(title.horizontalAdvance(text()), detail.horizontalAdvance(detail_)) + 12;
    return {width, heightForWidth(width)};
  }
  bool hasHeightForWidth() const override { return true; }
  // The detail wraps onto as many lines as the row's width needs.
  int heightForWidth(int width) const override {
    const int textHeight = QFontMetrics(titleFont()).height() + 1 + detailHeight(width);
    // The 16 is the radio mark's height, so short text can't squeeze it. A text block 34 high
    // gives 7 + 34 + 7 = 48.
    return 7 + std::max(16, textHeight) + 7;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    // The half-pixel inset centres the one-pixel outline on whole pixels; without it antialiasing
    // would smear the line over two and clip its outer half.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(selected ? Theme::faded(Theme::gold(), 0.5) : Theme::line(), 1));
    painter.setBrush(selected ? QBrush(Theme::raised()) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(box, 9, 9);

    // Centred on the row's height rather than on the title: in a row 48 high the mark starts at
    // 16.
    const QRectF mark(12, (height() - 16) / 2.0, 16, 16);
    if (selected) {
      painter.drawPixmap(mark.topLeft(), symbolPixmap("largecircle.fill.circle", 16, Theme::gold()));
    } else if (knownSymbol("circle")) {
      painter.drawPixmap(mark.topLeft(), symbolPixmap("circle", 16, Theme::muted()));
    } else {
      // The symbol table has no plain ring; draw it here.
      painter.setPen(QPen(Theme::muted(), 1.5));
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(mark.adjusted(1.5, 1.5, -1.5, -1.5));
    }

    const int titleHeight = QFontMetrics(titleFont()).height();
    const int textWidth = std::max(1, width() - textLeft - 12);
    const int wrapped = detailHeight(width());
    // Centres title, one-pixel gap and wrapped detail as one block, using the same sum as
    // heightForWidth(), so the padding above and below stays equal even if the row is made taller.
    const double top = (height() - (titleHeight + 1 + wrapped)) / 2.0;
    painter.setPen(Theme::parchment());
    painter.setFont(titleFont());
    painter.drawText(QRectF(textLeft, top, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, text());
    painter.setPen(Theme::muted());
    painter.setFont(detailFont());
    painter.drawText(QRectF(textLeft, top + titleHeight + 1, textWidth, wrapped), Qt::AlignLeft | Qt::TextWordWrap,
                     detail_);
  }

 private:
  static QFont titleFont() { return Theme::font(13, QFont::DemiBold); }
  static QFont detailFont() { return Theme::font(11.5); }
  // Left margin, radio mark and gap: the text starts at 38.
  static constexpr int textLeft = 12 + 16 + 10;
  // Used for both sizing and painting, so the space reserved matches the lines drawn. A row 504
  // wide leaves 504 - 38 - 12 = 454 for text. The floor of 1 keeps the rectangle valid for very
  // narrow widths, and 10000 is merely more height than the text needs.
  int detailHeight(int width) const {
    const int textWidth = std::max(1, width - textLeft - 12);
    return QFontMetrics(detailFont()).boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, detail_).height();
  }

  QString detail_;
};

// A segmented picker: one checkable segment per choice, exactly one on.
std::vector<QPushButton*> segments(const QStringList& labels, QBoxLayout* into, QWidget* parent, QButtonGroup*& group) {
  auto* row = new QHBoxLayout;
  row->setSpacing(2);
  // Handed back through the reference parameter so that the caller can connect to it; the parent
  // owns it.
  group = new QButtonGroup(parent);
  group->setExclusive(true);
  std::vector<QPushButton*> buttons;
  for (int i = 0; i < labels.size(); ++i) {
    auto* button = new QPushButton(labels[i], parent);
    button->setObjectName(QStringLiteral("segment"));
    button->setCheckable(true);
    // Push buttons in a dialog are auto-default otherwise, and Enter on a focused segment would
    // press it instead of the default button.
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The id is the label's index, which the idClicked handlers use to look up the matching array.
    group->addButton(button, i);
    row->addWidget(button);
    buttons.push_back(button);
  }
  into->addLayout(row);
  return buttons;
}

}  // namespace

const QStringList& NewWorldSheet::suggestedNames() {
  static const QStringList names = {QStringLiteral("Elderwood"),  QStringLiteral("Thornhold"),
                                    QStringLiteral("Ashenmere"),  QStringLiteral("Brightwater"),
                                    QStringLiteral("Stonecrest"), QStringLiteral("Mistvale")};
  return names;
}

// Strips tabs and Unicode space separators, the no-break space among them, from both ends and
// leaves inner ones alone. Line breaks are not counted as blank.
QString NewWorldSheet::trimmedName(const QString& name) {
  const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
  qsizetype start = 0;
  qsizetype end = name.size();
  while (start < end && blank(name[start])) ++start;
  while (end > start && blank(name[end - 1])) --end;
  // For a name of blanks only, the first loop has moved start up to end, so the length is 0 and
  // the result is empty.
  return name.mid(start, end - start);
}

// Reads an unsigned decimal with an optional leading plus: "+42" gives 42 and "007" gives 7. Empty
// text, a lone plus, a minus, a space or a number beyond 64 bits gives nullopt. Nothing is trimmed
// here.
std::optional<std::uint64_t> NewWorldSheet::seedFrom(const QString& text) {
  qsizetype at = 0;
  if (at < text.size() && text[at] == QLatin1Char('+')) ++at;
  if (at == text.size()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  for (; at < text.size(); ++at) {
    const char16_t c = text[at].unicode();
    // Compared with the ASCII digits, so digits of other scripts are refused rather than
    // miscounted by the subtraction below.
    if (c < u'0' || c > u'9') return std::nullopt;
    const std::uint64_t digit = c - u'0';
    // Tests before multiplying, because unsigned overflow would wrap silently. With value
    // 1844674407370955161, a next digit of 5 gives exactly the largest number and passes; with 6
    // the limit drops to 1844674407370955160 and the text is refused.
    if (value > (largest - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

NewWorldSheet::NewWorldSheet(hosting::HostModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle(QStringLiteral("New World"));
  paintSheet(*this);
  // Set before anything is measured: fitHeight() asks for the form's height at this width.
  setFixedWidth(560);
  setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                               " padding: 5px 8px; }"
                               "QLineEdit:focus { border-color: %4; }"
                               "QPushButton#segment { background: %5; color: %2; border: 1px solid %3;"
                               " border-radius: 6px; padding: 5px 10px; }"
                               "QPushButton#segment:checked { background: %6; color: %7; border-color: %4; }"
                               "QPushButton#cancel { background: %5; color: %2; border: 1px solid %3;"
                               " border-radius: 6px; padding: 6px 14px; }")
                    .arg(css(Theme::coal()), css(Theme::parchment()), css(Theme::line()),
                         css(Theme::faded(Theme::gold(), 0.5)), css(Theme::raised()),
                         css(Theme::faded(Theme::gold(), 0.22)), css(Theme::gold())));

  // The form scrolls when the screen is too short for it; the buttons stay
  // below it, always on screen.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("form"));
  scroll_->setFrameShape(QFrame::NoFrame);
  // Lets the form follow the viewport's width, so that rows wrap instead of running off sideways,
  // where no scroll bar would reach them.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll_, 1);
  form_ = new QWidget;
  // Its height is the one its fixed width needs, not the taller minimum
  // the layout works out for its narrowest width.
  form_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  auto* column = new QVBoxLayout(form_);
  column->setContentsMargins(28, 28, 28, 0);
  column->setSpacing(18);
  // The layout has to be on the form before this call, or the form would not show. The scroll area
  // takes ownership here and switches on the form's background fill, so that can only be turned
  // off afterwards.
  scroll_->setWidget(form_);
  // On the sheet's own background, which the scroll area would paint over.
  form_->setAutoFillBackground(false);

  // Widgets are created with the sheet as parent, but move to the form once their layout belongs
  // to it; that is what makes them scroll.
  column->addWidget(new GoldTitle(QStringLiteral("A New World"), 28, this));

  auto* nameColumn = new QVBoxLayout;
  nameColumn->setSpacing(6);
  nameColumn->addWidget(new SectionLabel(QStringLiteral("Name"), this));
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("name"));
  name_->setPlaceholderText(QStringLiteral("World name"));
  name_->setFont(Theme::font(15));
  const QStringList& names = suggestedNames();
  // bounded() excludes its argument, so the index stays within the list. The text is set before
  // textChanged is connected, as refresh() needs widgets that don't exist yet.
  name_->setText(names[int(QRandomGenerator::global()->bounded(quint32(names.size())))]);
  nameColumn->addWidget(name_);
  column->addLayout(nameColumn);

  auto* paceColumn = new QVBoxLayout;
  paceColumn->setSpacing(8);
  paceColumn->addWidget(new SectionLabel(QStringLiteral("Pace"), this));
  auto* paceGroup = new QButtonGroup(this);
  paceGroup->setExclusive(true);
  for (const WorldPace pace : paces) {
    auto* row = new ChoiceRow(qtext(displayName(pace)), QString::fromStdString(subtitle(pace)), this);
    row->setObjectName(QStringLiteral("pace"));
    row->setChecked(pace == pace_);
    paceGroup->addButton(row);
    paceColumn->addWidget(row);
    // Each row captures its own pace, so no id is needed. No refresh() either: the exclusive group
    // moves the mark by itself, and no other widget shows the pace.
    connect(row, &QAbstractButton::clicked, this, [this, pace] { pace_ = pace; });
  }
  column->addLayout(paceColumn);

  auto* pickers = new QVBoxLayout;
  pickers->setSpacing(16);
  auto* modeColumn = new QVBoxLayout;
  modeColumn->setSpacing(8);
  modeColumn->addWidget(new SectionLabel(QStringLiteral("Mode"), this));
  QStringList modeNames;
  for (const GameMode mode : modes) modeNames << qtext(displayName(mode));
  QButtonGroup* modeGroup = nullptr;
  modeSegments_ = segments(modeNames, modeColumn, this, modeGroup);
  modeDetail_ = styledLabel(QString(), 11.5, Theme::muted(), this);
  modeDetail_->setObjectName(QStringLiteral("modeDetail"));
  modeColumn->addWidget(modeDetail_);
  pickers->addLayout(modeColumn);

  auto* deathColumn = new QVBoxLayout;
  deathColumn->setSpacing(8);
  deathColumn->addWidget(new SectionLabel(QStringLiteral("When heroes fall"), this));
  QButtonGroup* deathGroup = nullptr;
  deathSegments_ = segments({QStringLiteral("Corpse keeps things"), QStringLiteral("Ghost keeps things")}, deathColumn,
                            this, deathGroup);
  deathDetail_ = styledLabel(QString(), 11.5, Theme::muted(), this);
  deathDetail_->setObjectName(QStringLiteral("deathDetail"));
  deathColumn->addWidget(deathDetail_);
  pickers->addLayout(deathColumn);
  column->addLayout(pickers);

  // idClicked comes from clicks and not from setChecked(), so refresh() can set the segments
  // without calling back into this handler.
  connect(modeGroup, &QButtonGroup::idClicked, this, [this](int id) {
    mode_ = modes[id];
    refresh();
  });
  connect(deathGroup, &QButtonGroup::idClicked, this, [this](int id) {
    deathRule_ = deathRules[id];
    refresh();
  });

  auto* advancedColumn = new QVBoxLayout;
  advancedColumn->setSpacing(6);
  advanced_ = new QToolButton(this);
  advanced_->setObjectName(QStringLiteral("advanced"));
  advanced_->setText(QStringLiteral("Advanced"));
  advanced_->setCheckable(true);
  advanced_->setAutoRaise(true);
  advanced_->setArrowType(Qt::RightArrow);
  advanced_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  advanced_->setStyleSheet(
      QStringLiteral("QToolButton { color: %1; border: none; padding: 0; }").arg(css(Theme::muted())));
  advancedColumn->addWidget(advanced_, 0, Qt::AlignLeft);
  seed_ = new QLineEdit(this);
  seed_->setObjectName(QStringLiteral("seed"));
  seed_->setPlaceholderText(QStringLiteral("Seed (blank for a random world)"));
  // Hiding only affects display: text typed here stays when the section is folded, and makeWorld()
  // reads it in either state.
  seed_->setVisible(false);
  advancedColumn->addWidget(seed_);
  column->addLayout(advancedColumn);
  connect(advanced_, &QToolButton::toggled, this, [this](bool open) {
    advanced_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    seed_->setVisible(open);
    // Has to follow setVisible(), since the layout counts only visible widgets in the height it
    // reports.
    fitHeight();
    // Once the form has made room for the field, on a short screen below
    // the fold.
    if (open) QTimer::singleShot(0, this, [this] { scroll_->ensureWidgetVisible(seed_, 0, 18); });
  });

  QLabel* note = styledLabel(QStringLiteral("Pace, mode and death rules can't be changed later."), 11,
                             Theme::faded(Theme::muted(), 0.8), this);
  note->setObjectName(QStringLiteral("fixedNote"));
  column->addWidget(note);

  footer_ = new QWidget(this);
  footer_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* buttons = new QHBoxLayout(footer_);
  buttons->setContentsMargins(28, 18, 28, 28);
  buttons->setSpacing(10);
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  // Keeps Enter for "Make World", even while this button has the focus.
  cancel->setAutoDefault(false);
  buttons->addWidget(cancel);
  makeWorld_ = new GoldButton(QStringLiteral("Make World"), {}, true, this);
  makeWorld_->setObjectName(QStringLiteral("makeWorld"));
  makeWorld_->setDefault(true);
  buttons->addWidget(makeWorld_);
  outer->addWidget(footer_);

  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(makeWorld_, &QPushButton::clicked, this, [this] { makeWorld(); });
  // Connected last, once every widget that refresh() touches has been made.
  connect(name_, &QLineEdit::textChanged, this, [this] { refresh(); });

  // Fills the detail labels first, so that fitHeight() measures them with their text.
  refresh();
  fitHeight();
  name_->setFocus();
}

// Goes by the parent's window when there is one, because the sheet itself may not have been placed
// on a screen yet. With no screen it returns an empty rectangle, which fitHeight() takes as no
// limit.
std::function<QRect(const QWidget&)> NewWorldSheet::availableArea = [](const QWidget& sheet) {
  const QWidget* over = sheet.parentWidget() ? sheet.parentWidget()->window() : &sheet;
  const QScreen* screen = over->screen();
  return screen ? screen->availableGeometry() : QRect();
};

void NewWorldSheet::showEvent(QShowEvent* event) {
  // Placed on its screen now, and framed by the window manager.
  fitHeight();
  QDialog::showEvent(event);
}

void NewWorldSheet::fitHeight() {
  // The pace rows wrap their details, so the height follows the fixed
  // width; left to itself the layout would size for its narrowest width.
  const int formHeight = form_->heightForWidth(width());
  // heightForWidth() gives -1 when a layout has no width-dependent height; the size hint stands in
  // then.
  const int whole = (formHeight > 0 ? formHeight : form_->sizeHint().height()) + footer_->sizeHint().height();
  int height = whole;
  if (const QRect area = availableArea(*this); area.isValid()) {
    // Room for the title bar, whichever window manager draws it.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    // A floor for the time before any window has been framed, when the reported margins may still
    // be zero.
    int frame = minimumFrame;
    // The owner's frame serves as an estimate while the sheet has none of its own; the larger of
    // the two wins.
    for (const QWidget* window : {static_cast<const QWidget*>(this), owner}) {
      if (window && window->windowHandle()) {
        const QMargins margins = window->windowHandle()->frameMargins();
        frame = std::max(frame, margins.top() + margins.bottom());
      }
    }
    // However short the screen, the buttons and a little of the form show.
    const int least = footer_->sizeHint().height() + 120;
    // For a whole of 800, a footer of 76 and a frame of 40, a screen 768 high gives min(800,
    // max(196, 728)) = 728 and the form scrolls. A screen 200 high gives 196, the least height,
    // rather than 160.
    height = std::min(whole, std::max(least, area.height() - frame));
  }
  setFixedHeight(height);
}

void NewWorldSheet::refresh() {
  // An exclusive group ignores unchecking its current button, so it is checking the matching
  // segment that switches the old one off.
  for (std::size_t i = 0; i < std::size(modes); ++i) modeSegments_[i]->setChecked(modes[i] == mode_);
  for (std::size_t i = 0; i < std::size(deathRules); ++i) deathSegments_[i]->setChecked(deathRules[i] == deathRule_);
  modeDetail_->setText(qtext(subtitle(mode_)));
  deathDetail_->setText(qtext(displayName(deathRule_)));
  // Uses the same trimming as makeWorld(), so the button is enabled just when that would go ahead.
  // While it is disabled, Enter does nothing either.
  makeWorld_->setEnabled(!trimmedName(name_->text()).isEmpty());
}

void NewWorldSheet::makeWorld() {
  const QString name = trimmedName(name_->text());
  // Checked again here so that creating a world doesn't depend on the button's state being up to
  // date.
  if (name.isEmpty()) return;
  model_.createWorld(name.toStdString(), pace_, mode_, deathRule_, seedFrom(seed_->text()));
  accept();
}

// accept() and reject() both pass through here, and so do Escape and closing the window, which
// makes it the one place to clear the flag.
void NewWorldSheet::done(int result) {
  model_.setShowingNewWorld(false);
  QDialog::done(result);
}

}  // namespace tolvex::ui
