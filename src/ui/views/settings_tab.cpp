/*
 * Edits the settings of one world and shows them as the model holds them. The settings controls
 * all go through edit(), which changes a copy, gives it to the model and calls refresh() to bring
 * the controls in line. For a world that is not hosted the change is saved at once; for the hosted
 * one it stays in the model, and a notice offers a restart, which saves it first. stored()
 * supplies the saved state that pending edits are measured against. wasHosted_ remembers the last
 * known hosting state, so that edits still unsaved when hosting stops can be written by refresh()
 * or the destructor.
 */
#include "ui/views/settings_tab.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <system_error>

#include "game/core/world_options.h"
#include "ui/views/model_watch.h"
#include "ui/views/theme.h"
#include "ui/views/view_parts.h"

namespace tolvex::ui {

namespace {

using hosting::WorldLibrary;

// The ranges that the steppers keep to. Settings can arrive with values outside them; those are
// shown as they are until a step brings them back in.
constexpr std::int64_t minPlayers = 2;
constexpr std::int64_t maxPlayers = 16;
constexpr double minIdle = 5;
constexpr double maxIdle = 60;
constexpr double idleStep = 5;

QLabel* titleLabel(const QString& text) {
  QLabel* label = plainLabel(text);
  label->setFont(Theme::font(13.5, QFont::DemiBold));
  tint(label, Theme::parchment());
  return label;
}

QLabel* explanationLabel(const QString& text) {
  QLabel* label = plainLabel(text);
  label->setFont(Theme::font(12));
  label->setWordWrap(true);
  tint(label, Theme::muted());
  return label;
}

// A title over its explanation, 2 points apart.
QWidget* row(QLabel* title, QLabel* explanation) {
  // These helpers make their widgets without a parent. Adding a widget to a layout that is
  // installed on another widget gives it that one as parent, and so an owner.
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(title);
  layout->addWidget(explanation);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  return column;
}

// The row of title and explanation with its control at the trailing edge.
QWidget* controlRow(QLabel* title, QLabel* explanation, QWidget* control) {
  auto* line = new QWidget;
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The text takes all the width that the gap and the control leave over, which lets the
  // explanation wrap.
  layout->addWidget(row(title, explanation), 1);
  layout->addSpacing(24);
  layout->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
  return line;
}

Card* card(const QString& title) {
  auto* box = new Card;
  box->content()->addWidget(new SectionLabel(title));
  return box;
}

// One arrow of a stepper.
class StepArrow : public QAbstractButton {
 public:
  StepArrow(bool up, QWidget* parent) : QAbstractButton(parent), up_(up) {
    setFixedSize(18, 11);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? Theme::faded(Theme::gold(), 0.35) : Theme::raised());
    painter.drawRect(rect());
    const double middle = width() / 2.0;
    // Here top is the chevron's tip and bottom its open end, whichever way it points. At a height
    // of 11 the up arrow has its tip at 3.5 and its ends at 7.5; the down arrow swaps the two.
    const double top = up_ ? 3.5 : height() - 3.5;
    const double bottom = up_ ? height() - 3.5 : 3.5;
    QPainterPath chevron;
    chevron.moveTo(middle - 3.5, bottom);
    chevron.lineTo(middle, top);
    chevron.lineTo(middle + 3.5, bottom);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(isEnabled() ? Theme::parchment() : Theme::faded(Theme::parchment(), 0.3), 1.4, Qt::SolidLine,
                        Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
  }

 private:
  bool up_;
};

}  // namespace

// ---- Switch ----

SettingsTab::Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// With the fixed size policy set in the constructor, a layout gives the switch exactly this size.
QSize SettingsTab::Switch::sizeHint() const { return {38, 22}; }

void SettingsTab::Switch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Moving in by half a point keeps the outline, 1 wide and centred on the edge, inside the
  // widget.
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = track.height() / 2;
  if (isChecked()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::goldGradient(track));
  } else {
    painter.setPen(QPen(Theme::line(), 1));
    painter.setBrush(Theme::raised());
  }
  painter.drawRoundedRect(track, radius, radius);
  // The knob keeps 2 points clear of the track on its sides. At 38 by 22 the track is 37 by 21 and
  // the knob 17 wide, starting at x = 2.5 when off and at 37.5 - 2 - 17 = 18.5 when on.
  const double knob = track.height() - 4;
  const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(isChecked() ? QColor(Qt::white) : Theme::muted());
  painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

// ---- Stepper ----

SettingsTab::Stepper::Stepper(QWidget* parent)
    : QWidget(parent), increment_(new StepArrow(true, this)), decrement_(new StepArrow(false, this)) {
  increment_->setObjectName(QStringLiteral("increment"));
  decrement_->setObjectName(QStringLiteral("decrement"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  layout->addWidget(increment_);
  layout->addWidget(decrement_);
  // The stepper holds no value of its own: it reports a direction and leaves the change to its
  // owner. onStep is looked up at the click, so it can be set after construction, and a click
  // without one does nothing.
  QObject::connect(increment_, &QAbstractButton::clicked, this, [this] {
    if (onStep) onStep(1);
  });
  QObject::connect(decrement_, &QAbstractButton::clicked, this, [this] {
    if (onStep) onStep(-1);
  });
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingsTab::Stepper::setLimits(bool canIncrement, bool canDecrement) {
  increment_->setEnabled(canIncrement);
  decrement_->setEnabled(canDecrement);
}

// ---- PathLabel ----

SettingsTab::PathLabel::PathLabel(QWidget* parent) : QWidget(parent) {
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(12);  // 11.5 points, rounded to whole pixels
  setFont(mono);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The preferred width depends on the text, so the layout has to be told as well as the painter.
// The tooltip carries the full path, since the label may show it shortened.
void SettingsTab::PathLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setToolTip(text);
  updateGeometry();
  update();
}

// Cuts the middle of the path, which keeps its beginning and the file name readable. It is worked
// out from the current width at each call, so a resize needs no extra step.
QString SettingsTab::PathLabel::shownText() const {
  return QFontMetrics(font()).elidedText(text_, Qt::ElideMiddle, width());
}

QSize SettingsTab::PathLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text_), metrics.height()};
}

// Asks for barely more than the ellipsis, so that a long path is shortened rather than forcing the
// window wider.
QSize SettingsTab::PathLabel::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(QStringLiteral("/…/")), metrics.height()};
}

void SettingsTab::PathLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(Theme::muted());
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

// ---- SettingsTab ----

std::int64_t SettingsTab::steppedLimit(std::int64_t limit, int direction) {
  if (direction > 0) {
    if (limit < minPlayers) return minPlayers;
    return limit >= maxPlayers ? maxPlayers : limit + 1;
  }
  if (limit > maxPlayers) return maxPlayers;
  return limit <= minPlayers ? minPlayers : limit - 1;
}

// Steps by 5 and then clamps: 12 goes up to 17, 58 up to 60 and 7 down to 5. A NaN would pass
// through the clamp as it is, so either arrow replaces it with the minimum.
double SettingsTab::steppedIdle(double minutes, int direction) {
  if (std::isnan(minutes)) return minIdle;
  return std::clamp(minutes + (direction > 0 ? idleStep : -idleStep), minIdle, maxIdle);
}

QString SettingsTab::idleText(double minutes) {
  // Only a hand-edited file holds a value without a whole-number form; it is
  // shown as well as it can be and left as it is until the user steps it.
  if (std::isnan(minutes)) return QStringLiteral("?");
  // Cutting off the fraction comes before formatting, which would otherwise round: 7.9 is shown as
  // 7, not 8. The 'f' form keeps large values free of an exponent.
  if (std::isinf(minutes)) return minutes > 0 ? QStringLiteral("∞") : QStringLiteral("-∞");
  // Adding zero turns a negative zero into a plain one.
  return QString::number(std::trunc(minutes) + 0.0, 'f', 0);
}

SettingsTab::SettingsTab(hosting::HostModel& model, const hosting::WorldLibrary::Entry& entry, QWidget* parent)
    : QWidget(parent), model_(model), entry_(entry) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  // Builds a switch row whose setter writes one field. The setter is a plain function pointer, so
  // the lambdas passed for it cannot capture anything.
  const auto toggle = [this](Card* box, const char* name, const QString& title, const QString& explanation,
                             void (*set)(WorldLibrary::Settings&, bool)) {
    auto* control = new Switch;
    control->setObjectName(QString::fromLatin1(name));
    control->setAccessibleName(title);
    // clicked comes from the user and not from setChecked, so refresh can set the switches without
    // starting another edit. The setter is captured by value because toggle's parameters are gone
    // by the time of a click.
    QObject::connect(control, &QAbstractButton::clicked, this, [this, set](bool on) {
      edit([set, on](WorldLibrary::Settings& settings) { set(settings, on); });
    });
    box->content()->addWidget(controlRow(titleLabel(title), explanationLabel(explanation), control));
    return control;
  };

  Card* join = card(QStringLiteral("Who can join"));
  localNetwork_ = toggle(join, "localNetwork", QStringLiteral("On this Wi-Fi"),
                         QStringLiteral("Devices on the same network find the world in Join a World."),
                         [](WorldLibrary::Settings& settings, bool on) { settings.localNetwork = on; });
  online_ = toggle(join, "online", QStringLiteral("Anywhere, with a join code"),
                   QStringLiteral("Goes through Tolvex's relay, so nobody has to change router settings."),
                   [](WorldLibrary::Settings& settings, bool on) { settings.online = on; });
  direct_ = toggle(join, "direct", QStringLiteral("Direct connections (advanced)"),
                   QStringLiteral("When your router lets players reach this computer, they connect straight to it: "
                                  "a little faster, and lighter on the relay. They'll learn your home's internet "
                                  "address. Join codes keep working either way."),
                   [](WorldLibrary::Settings& settings, bool on) { settings.direct = on; });
  column->addWidget(join);

  Card* players = card(QStringLiteral("Players"));
  limitTitle_ = titleLabel(QString());
  limitTitle_->setObjectName(QStringLiteral("limitTitle"));
  limit_ = new Stepper;
  limit_->setObjectName(QStringLiteral("maxPlayers"));
  limit_->onStep = [this](int direction) {
    // The step is applied to the value edit() reads from the model at that moment, not to the
    // number in the title.
    edit([direction](WorldLibrary::Settings& settings) {
      settings.maxPlayers = steppedLimit(settings.maxPlayers, direction);
    });
  };
  players->content()->addWidget(
      controlRow(limitTitle_, explanationLabel(QStringLiteral("Anyone past that is told the world is full.")), limit_));
  idleTitle_ = titleLabel(QString());
  idleTitle_->setObjectName(QStringLiteral("idleTitle"));
  idle_ = new Stepper;
  idle_->setObjectName(QStringLiteral("idleMinutes"));
  idle_->onStep = [this](int direction) {
    edit([direction](WorldLibrary::Settings& settings) {
      settings.idleMinutes = steppedIdle(settings.idleMinutes, direction);
    });
  };
  players->content()->addWidget(controlRow(
      idleTitle_,
      explanationLabel(QStringLiteral("They're warned a minute before. Their hero waits safely off the board.")),
      idle_));
  column->addWidget(players);

  Card* cloth = card(QStringLiteral("Dusted cloth"));
  cloth_ = new QComboBox;
  cloth_->setObjectName(QStringLiteral("clothWear"));
  cloth_->setFixedWidth(190);
  // The item data -1 stands for no override. The ClothWear values must therefore stay at 0 or
  // above, or the handler below would take them for it.
  cloth_->addItem(QStringLiteral("World's own rule"), -1);
  cloth_->addItem(QStringLiteral("Never wears"), int(ClothWear::never));
  cloth_->addItem(QStringLiteral("Wears, mendable"), int(ClothWear::repair));
  cloth_->addItem(QStringLiteral("Wears out for good"), int(ClothWear::crumble));
  // activated is sent for a choice by the user, not for setCurrentIndex, so refresh can move the
  // selection without causing an edit.
  QObject::connect(cloth_, &QComboBox::activated, this, [this](int index) {
    const int value = cloth_->itemData(index).toInt();
    edit([value](WorldLibrary::Settings& settings) {
      settings.clothWear = value < 0 ? std::nullopt : std::optional(ClothWear(value));
    });
  });
  clothExplanation_ = explanationLabel(QString());
  clothExplanation_->setObjectName(QStringLiteral("clothExplanation"));
  cloth->content()->addWidget(
      controlRow(titleLabel(QStringLiteral("What use does to dusted cloth")), clothExplanation_, cloth_));
  column->addWidget(cloth);

  Card* computer = card(QStringLiteral("This computer"));
  keepAwake_ = toggle(computer, "keepAwake", QStringLiteral("Keep this computer awake while hosting"),
                      QStringLiteral("Sleep would take the world offline. The display can still turn off."),
                      [](WorldLibrary::Settings& settings, bool on) { settings.keepAwake = on; });
  column->addWidget(computer);

  notice_ = new QWidget;
  notice_->setObjectName(QStringLiteral("restartNotice"));
  {
    auto* line = new QHBoxLayout(notice_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(symbolPixmap("arrow.triangle.2.circlepath", 16, Theme::warn()));
    line->addWidget(icon, 0, Qt::AlignVCenter);
    line->addWidget(explanationLabel(QStringLiteral("These changes take effect when hosting restarts. Players are "
                                                    "dropped for a moment and can rejoin straight away.")),
                    1);
    restart_ = new GoldButton(QStringLiteral("Restart Hosting"));
    restart_->setObjectName(QStringLiteral("restartHosting"));
    QObject::connect(restart_, &QAbstractButton::clicked, this, [this] {
      // Edits to the hosted world have not been written yet, so they are saved before the restart.
      model_.saveSettings();
      model_.restartHosting();
    });
    line->addWidget(restart_, 0, Qt::AlignVCenter);
  }
  column->addWidget(notice_);

  Card* file = card(QStringLiteral("World file"));
  {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    path_ = new PathLabel;
    path_->setObjectName(QStringLiteral("worldPath"));
    layout->addWidget(path_, 1);
    reveal_ = new QPushButton(QStringLiteral("Show in File Manager"));
    reveal_->setObjectName(QStringLiteral("reveal"));
    QObject::connect(reveal_, &QAbstractButton::clicked, this, [this] { model_.revealInFileManager(entry_); });
    layout->addWidget(reveal_);
    trash_ = new QPushButton(QStringLiteral("Move to Trash…"));
    trash_->setObjectName(QStringLiteral("moveToTrash"));
    tint(trash_, Theme::bad());
    QObject::connect(trash_, &QAbstractButton::clicked, this, [this] { askToTrash(); });
    layout->addWidget(trash_);
    file->content()->addWidget(line);
  }
  column->addWidget(file);
  column->addStretch(1);

  // Set before the first refresh, which compares it with the current state to tell whether hosting
  // has just stopped.
  wasHosted_ = hosted();
  ModelWatch::attach(model_, this, [this] { refresh(); });
  refresh();
}

bool SettingsTab::hosted() const {
  const auto& url = model_.host().worldURL();
  return url && *url == entry_.url;
}

// Keeps the saved settings together with the write time of the world's "host" companion file, and
// asks for them again when that time changes. This matters because refresh comes here often while
// the world is hosted. The returned reference points into the cache, so a later call can change
// what it refers to.
const WorldLibrary::Settings& SettingsTab::stored() {
  std::error_code error;
  const auto file = WorldLibrary::companion(entry_.url, "host");
  const auto time = std::filesystem::last_write_time(file, error);
  const std::optional<std::filesystem::file_time_type> stamp = error ? std::nullopt : std::optional(time);
  // Without a write time, as when the file does not exist, nothing shows whether the cache is
  // still current, so the settings are loaded again at each call.
  if (!stored_ || stamp != storedTime_ || !stamp) {
    stored_ = WorldLibrary::settings(entry_.url);
    storedTime_ = stamp;
  }
  return *stored_;
}

// hosted() comes first, so a world that is not hosted costs no look at the disk here.
bool SettingsTab::pending() { return hosted() && model_.settings() != stored(); }

// The change is made on a copy, and the model sees it only as a whole through setSettings. The
// save comes after that, since it takes no argument and works from what the model holds.
void SettingsTab::edit(const std::function<void(WorldLibrary::Settings&)>& change) {
  WorldLibrary::Settings settings = model_.settings();
  change(settings);
  model_.setSettings(settings);
  if (!hosted()) model_.saveSettings();
  refresh();
}

void SettingsTab::askToTrash() {
  // A further click is ignored while confirmTrash_ is still set, so that the question is not asked
  // twice at once.
  if (confirmTrash_) return;
  confirmTrash_ = confirmTrash(this, model_, entry_);
}

SettingsTab::~SettingsTab() {
  // The world detail may replace this tab in the same turn in which hosting
  // stops; edits made while hosted are written then all the same.
  writeEditsLeftFromHosting(hosted());
}

void SettingsTab::writeEditsLeftFromHosting(bool nowHosted) {
  // Goes on only when the world was hosted at the last look and is not now. In any other case
  // there is nothing left over from hosting to write.
  if (!wasHosted_ || nowHosted) return;
  // Edits made while hosted wait for a restart; when hosting stops instead,
  // they are written now rather than silently kept unsaved. Only while this
  // world is still the selected one, so that the settings in the model are
  // its own.
  const auto selected = model_.selected();
  // Settings that already match the saved ones are not written again.
  if (selected && selected->url == entry_.url && model_.settings() != stored()) model_.saveSettings();
}

void SettingsTab::refresh() {
  const bool nowHosted = hosted();
  // Must come before wasHosted_ takes its new value, or the moment at which hosting stopped would
  // be lost and the edits with it.
  writeEditsLeftFromHosting(nowHosted);
  wasHosted_ = nowHosted;

  const WorldLibrary::Settings& settings = model_.settings();
  localNetwork_->setChecked(settings.localNetwork);
  online_->setChecked(settings.online);
  direct_->setChecked(settings.direct);
  keepAwake_->setChecked(settings.keepAwake);

  limitTitle_->setText(QStringLiteral("At most ") + QString::number(qint64(settings.maxPlayers)) +
                       QStringLiteral(" players at once"));
  // Each arrow is on while its direction can still help. At 16 only the down arrow works; at 1,
  // below the range, only the up arrow does, and it leads to 2.
  limit_->setLimits(settings.maxPlayers<maxPlayers, settings.maxPlayers> minPlayers);
  idleTitle_->setText(QStringLiteral("Send idle players home after ") + idleText(settings.idleMinutes) +
                      QStringLiteral(" minutes"));
  // Comparisons with NaN are false, which would turn off both arrows and leave no way out of an
  // unknown value. Both are kept on instead, and either one leads to 5 minutes.
  const bool unknownIdle = std::isnan(settings.idleMinutes);
  idle_->setLimits(unknownIdle || settings.idleMinutes < maxIdle, unknownIdle || settings.idleMinutes > minIdle);

  const int clothValue = settings.clothWear ? int(*settings.clothWear) : -1;
  // findData gives -1 for a value that is not in the list, and the box then shows no selection.
  const int clothIndex = cloth_->findData(clothValue);
  if (cloth_->currentIndex() != clothIndex) cloth_->setCurrentIndex(clothIndex);
  // The text is passed with its length, so it need not end in a zero byte.
  clothExplanation_->setText(settings.clothWear ? QString::fromUtf8(subtitle(*settings.clothWear).data(),
                                                                    qsizetype(subtitle(*settings.clothWear).size()))
                                                : QStringLiteral("Keeps the rule this world was made with."));

  // Compares values rather than noting that an edit took place, so setting a control back to its
  // saved state hides the notice again.
  notice_->setVisible(pending());
  path_->setText(QString::fromStdString(entry_.url.string()));
}

}  // namespace tolvex::ui
