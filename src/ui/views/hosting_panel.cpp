#include "ui/views/hosting_panel.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "net/transport/relay_transport.h"
#include "ui/views/model_watch.h"
#include "ui/views/theme.h"
#include "ui/views/view_parts.h"

namespace tolvex::ui {

namespace {

using hosting::WorldHost;

// How many of the newest log lines the activity card lists.
constexpr std::size_t shownLogLines = 60;

// How long the note that "Share" copied the invitation stays.
constexpr int shareCopiedShownMs = 8000;

// A literal text with bold words, wrapped.
QLabel* markedLabel(std::string_view literal, double size, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::RichText);
  label->setText(boldMarkup(literal));
  label->setWordWrap(true);
  label->setFont(Theme::font(size));
  tint(label, color);
  return label;
}

// A symbol with a wrapped sentence beside it, both from the top: a notice
// named `name`, its sentence `name` + "Text".
QWidget* noticeRow(const QString& name, std::string_view symbol, int symbolSize, const QColor& symbolColor,
                   const QString& text, double textSize, const QColor& textColor) {
  auto* row = new QWidget;
  row->setObjectName(name);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(6);
  line->addWidget(symbolLabel(symbol, symbolSize, symbolColor, row), 0, Qt::AlignTop);
  QLabel* sentence = styledLabel(text, textSize, textColor, row);
  sentence->setObjectName(name + QStringLiteral("Text"));
  sentence->setWordWrap(true);
  line->addWidget(sentence, 1);
  return row;
}

// A small spinning arc, turning only while shown.
class Spinner : public TurningWidget {
 public:
  explicit Spinner(QWidget* parent = nullptr) : TurningWidget(16, 80, 12, parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(Theme::faded(Theme::muted(), 0.4), 2));
    painter.drawEllipse(box);
    painter.setPen(QPen(Theme::parchment(), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(box, -step() * 30 * 16, 100 * 16);
  }
};

// A player's initial on a dark disc.
class Avatar : public QLabel {
 public:
  Avatar(const QString& initial, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(initial);
    setFixedSize(26, 26);
    setFont(Theme::font(12, QFont::Bold));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillDisc(painter, QRectF(rect()), Theme::raised());
    painter.setPen(Theme::gold());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
  }
};

class Dot : public QWidget {
 public:
  Dot(const QColor& color, int size, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(size, size); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillDisc(painter, QRectF(rect()), color_);
  }

 private:
  QColor color_;
};

// The first character as people see it; nothing for an empty name.
QString initialOf(const QString& name) {
  if (name.isEmpty()) return {};
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
  const qsizetype end = finder.toNextBoundary();
  return name.left(end > 0 ? end : 1);
}

QString timeOfDay(std::chrono::system_clock::time_point time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(ms)).toLocalTime();
  return QLocale().toString(local.time(), QLocale::ShortFormat);
}

QWidget* logLineView(const WorldHost::LogLine& line, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("logLine"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  QFont timeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  timeFont.setPixelSize(int(std::lround(10.5)));
  const QFont textFont = Theme::font(12);
  QLabel* time = plainLabel(timeOfDay(line.time), row);
  time->setObjectName(QStringLiteral("logTime"));
  time->setFont(timeFont);
  tint(time, Theme::faded(Theme::muted(), 0.7));
  // The two texts share their first baseline.
  time->setContentsMargins(0, std::max(0, QFontMetrics(textFont).ascent() - QFontMetrics(timeFont).ascent()), 0, 0);
  QLabel* text = plainLabel(line.text, row);
  text->setObjectName(QStringLiteral("logText"));
  text->setFont(textFont);
  text->setWordWrap(true);
  tint(text, Theme::faded(Theme::parchment(), 0.9));
  QSizePolicy wide(QSizePolicy::Expanding, QSizePolicy::Preferred);
  wide.setHeightForWidth(true);
  text->setSizePolicy(wide);
  layout->addWidget(time, 0, Qt::AlignTop);
  layout->addWidget(text, 1, Qt::AlignTop);
  return row;
}

// The inside of a card, stretched across it.
QVBoxLayout* cardBody(Card* card) {
  auto* body = new QWidget(card);
  body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  card->content()->addWidget(body);
  return layout;
}

}  // namespace

// ---- CodeTile ----

CodeTile::CodeTile(const QString& character, QWidget* parent) : QWidget(parent), character_(character) {
  setObjectName(QStringLiteral("codeTile"));
  setFixedSize(46, 62);
  QFont face = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  face.setPixelSize(40);
  face.setWeight(QFont::Black);
  setFont(face);
}

void CodeTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(Theme::faded(Theme::gold(), 0.35), 1));
  painter.setBrush(Theme::raised());
  painter.drawRoundedRect(box, 10, 10);
  QPainterPath path;
  path.addText(0, 0, font(), character_);
  const QRectF bounds = path.boundingRect();
  const QFontMetricsF metrics(font());
  // Centred across by its advance, down by the font's line.
  const double x = (width() - metrics.horizontalAdvance(character_)) / 2.0;
  const double y = (height() - metrics.height()) / 2.0 + metrics.ascent();
  path.translate(x, y);
  painter.fillPath(path, Theme::goldGradient(bounds.translated(x, y)));
}

// ---- HostingPanel ----

std::function<bool(const QUrl&)> HostingPanel::openURL = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

HostingPanel::Pill HostingPanel::localNetworkPill(bool onLocalNetwork) {
  return {QStringLiteral("This network"), onLocalNetwork ? Theme::good() : Theme::faded(Theme::muted(), 0.4)};
}

HostingPanel::Pill HostingPanel::relayPill(const WorldHost::RelayState& relay) {
  switch (relay.kind) {
    case WorldHost::RelayState::Case::online:
      return {QStringLiteral("Online"), Theme::good()};
    case WorldHost::RelayState::Case::off:
      return {QStringLiteral("Online off"), Theme::faded(Theme::muted(), 0.4)};
    case WorldHost::RelayState::Case::connecting:
      return {QStringLiteral("Connecting"), Theme::warn()};
    case WorldHost::RelayState::Case::lost:
      return {QStringLiteral("Reconnecting"), Theme::warn()};
    case WorldHost::RelayState::Case::replaced:
      return {QStringLiteral("Code in use"), Theme::warn()};
  }
  return {QStringLiteral("Online off"), Theme::faded(Theme::muted(), 0.4)};
}

HostingPanel::Pill HostingPanel::directPill(const WorldHost::DirectState& direct) {
  switch (direct.kind) {
    case WorldHost::DirectState::Case::open:
      return {QStringLiteral("Direct"), Theme::good()};
    case WorldHost::DirectState::Case::closed:
      return {QStringLiteral("Relay only"), Theme::faded(Theme::warn(), 0.7)};
    case WorldHost::DirectState::Case::off:
      return {QStringLiteral("Direct off"), Theme::faded(Theme::muted(), 0.4)};
    case WorldHost::DirectState::Case::checking:
      return {QStringLiteral("Checking direct"), Theme::warn()};
  }
  return {QStringLiteral("Direct off"), Theme::faded(Theme::muted(), 0.4)};
}

QString HostingPanel::invitation(const std::optional<std::string>& worldName, const std::string& displayCode) {
  QString text = QStringLiteral("Join my Tolvex world ");
  if (worldName) text += QString::fromStdString(*worldName);
  text += QStringLiteral("! Open Tolvex, tap Join a World and enter the code ");
  text += QString::fromStdString(displayCode);
  text += QStringLiteral(".");
  return text;
}

HostingPanel::HostingPanel(hosting::HostModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);

  // ---- The join-code card ----
  auto* codeCard = new Card(22, this);
  codeCard->setObjectName(QStringLiteral("codeCard"));
  QVBoxLayout* code = cardBody(codeCard);
  code->addWidget(new SectionLabel(QStringLiteral("Join code")));

  online_ = new QWidget;
  online_->setObjectName(QStringLiteral("relayOnline"));
  auto* onlineColumn = new QVBoxLayout(online_);
  onlineColumn->setContentsMargins(0, 0, 0, 0);
  onlineColumn->setSpacing(12);
  tiles_ = new QHBoxLayout;
  tiles_->setSpacing(6);
  tiles_->addStretch(1);
  onlineColumn->addLayout(tiles_);
  QLabel* hint = markedLabel(
      "Players anywhere open Tolvex, tap **Join a World**, and type this code. It stays the same every time you "
      "host this world.",
      12.5, Theme::muted(), online_);
  hint->setObjectName(QStringLiteral("codeHint"));
  onlineColumn->addWidget(hint);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  auto* copy = new GoldButton(QStringLiteral("Copy Code"), "doc.on.doc", true, online_);
  copy->setObjectName(QStringLiteral("copyCode"));
  auto* shareButton = new GoldButton(QStringLiteral("Share"), "square.and.arrow.up", false, online_);
  shareButton->setObjectName(QStringLiteral("shareCode"));
  buttons->addWidget(copy);
  buttons->addWidget(shareButton);
  buttons->addStretch(1);
  onlineColumn->addLayout(buttons);
  // Told only when "Share" had to fall back on the clipboard: otherwise the
  // button would seem to do nothing.
  shareCopied_ = noticeRow(
      QStringLiteral("shareCopied"), "checkmark.circle.fill", 14, Theme::good(),
      QStringLiteral("No mail app opened, so the invitation was copied. Paste it into a message to your friends."),
      12.5, Theme::muted());
  shareCopied_->hide();
  onlineColumn->addWidget(shareCopied_);
  shareCopiedTimer_ = new QTimer(this);
  shareCopiedTimer_->setSingleShot(true);
  shareCopiedTimer_->setInterval(shareCopiedShownMs);
  QObject::connect(shareCopiedTimer_, &QTimer::timeout, shareCopied_, &QWidget::hide);
  code->addWidget(online_);
  QObject::connect(copy, &QPushButton::clicked, this, [this] {
    const WorldHost::RelayState& relay = model_.host().relay();
    if (relay.kind == WorldHost::RelayState::Case::online) model_.copy(net::RelayTransport::display(relay.code));
  });
  QObject::connect(shareButton, &QPushButton::clicked, this, [this] { share(); });

  connecting_ = new QWidget;
  connecting_->setObjectName(QStringLiteral("relayConnecting"));
  connecting_->setFixedHeight(62);
  auto* connectingRow = new QHBoxLayout(connecting_);
  connectingRow->setContentsMargins(0, 0, 0, 0);
  connectingRow->setSpacing(10);
  connectingRow->addWidget(new Spinner(connecting_), 0, Qt::AlignVCenter);
  connectingRow->addWidget(styledLabel(QStringLiteral("Getting a join code\u2026"), 13, Theme::muted(), connecting_), 0,
                           Qt::AlignVCenter);
  connectingRow->addStretch(1);
  code->addWidget(connecting_);

  lost_ = new QWidget;
  lost_->setObjectName(QStringLiteral("relayLost"));
  lost_->setFixedHeight(62);
  auto* lostRow = new QHBoxLayout(lost_);
  lostRow->setContentsMargins(0, 0, 0, 0);
  lostRow->setSpacing(6);
  lostRow->addWidget(symbolLabel("wifi.exclamationmark", 16, Theme::warn(), lost_), 0, Qt::AlignVCenter);
  lostRow->addWidget(
      styledLabel(QStringLiteral("Lost touch with the relay; trying again\u2026"), 13, Theme::warn(), lost_), 0,
      Qt::AlignVCenter);
  lostRow->addStretch(1);
  code->addWidget(lost_);

  replaced_ = noticeRow(QStringLiteral("relayReplaced"), "exclamationmark.triangle", 16, Theme::warn(),
                        QStringLiteral("This world is being hosted somewhere else too, and that host has its join "
                                       "code. Stop it there, then stop and start hosting here."),
                        13, Theme::warn());
  code->addWidget(replaced_);

  off_ = markedLabel(
      "Online play is off for this world, so there's no code. Players on your Wi-Fi can still join from **Join "
      "a World**.",
      13, Theme::muted(), nullptr);
  off_->setObjectName(QStringLiteral("relayOff"));
  code->addWidget(off_);

  auto* divider = new QFrame;
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);
  {
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, Theme::line());
    divider->setPalette(palette);
  }
  code->addWidget(divider);

  auto* pills = new QHBoxLayout;
  pills->setSpacing(8);
  localPill_ = new StatusPill({}, Theme::muted());
  localPill_->setObjectName(QStringLiteral("localPill"));
  relayPill_ = new StatusPill({}, Theme::muted());
  relayPill_->setObjectName(QStringLiteral("relayPill"));
  directPill_ = new StatusPill({}, Theme::muted());
  directPill_->setObjectName(QStringLiteral("directPill"));
  for (StatusPill* pill : {localPill_, relayPill_, directPill_}) pills->addWidget(pill, 0, Qt::AlignVCenter);
  pills->addStretch(1);
  code->addLayout(pills);
  row->addWidget(codeCard, 1, Qt::AlignTop);

  // ---- Players and activity ----
  auto* side = new QWidget(this);
  side->setMaximumWidth(380);
  side->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* sideColumn = new QVBoxLayout(side);
  sideColumn->setContentsMargins(0, 0, 0, 0);
  sideColumn->setSpacing(16);

  auto* playersCard = new Card(18, side);
  playersCard->setObjectName(QStringLiteral("playersCard"));
  QVBoxLayout* players = cardBody(playersCard);
  auto* playersHead = new QHBoxLayout;
  playersHead->addWidget(new SectionLabel(QStringLiteral("Playing now")));
  playersHead->addStretch(1);
  count_ = styledLabel(QStringLiteral("0"), 13, Theme::gold(), nullptr, QFont::Bold);
  count_->setObjectName(QStringLiteral("playerCount"));
  playersHead->addWidget(count_);
  players->addLayout(playersHead);
  nobody_ =
      styledLabel(QStringLiteral("Nobody yet. The world sleeps until someone joins."), 12.5, Theme::muted(), nullptr);
  nobody_->setObjectName(QStringLiteral("nobodyPlaying"));
  nobody_->setWordWrap(true);
  players->addWidget(nobody_);
  playerRows_ = new QWidget;
  playerList_ = new QVBoxLayout(playerRows_);
  playerList_->setContentsMargins(0, 0, 0, 0);
  playerList_->setSpacing(12);
  players->addWidget(playerRows_);
  sideColumn->addWidget(playersCard);

  auto* activityCard = new Card(18, side);
  activityCard->setObjectName(QStringLiteral("activityCard"));
  QVBoxLayout* activity = cardBody(activityCard);
  activity->addWidget(new SectionLabel(QStringLiteral("Activity")));
  logScroll_ = new QScrollArea;
  logScroll_->setObjectName(QStringLiteral("activityLog"));
  logScroll_->setFixedHeight(150);
  logScroll_->setFrameShape(QFrame::NoFrame);
  logScroll_->setWidgetResizable(true);
  logScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  logScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  logScroll_->viewport()->setAutoFillBackground(false);
  auto* lines = new QWidget;
  logList_ = new QVBoxLayout(lines);
  logList_->setContentsMargins(0, 0, 0, 0);
  logList_->setSpacing(6);
  logList_->addStretch(1);
  logScroll_->setWidget(lines);
  lines->setAutoFillBackground(false);
  activity->addWidget(logScroll_);
  sideColumn->addWidget(activityCard);
  row->addWidget(side, 1, Qt::AlignTop);

  // The list follows the newest line while it is scrolled to the bottom:
  // whenever its height changes (new lines, lines wrapping anew when the
  // page is laid out again) it goes back there. Scrolling up by hand stops
  // that; scrolling back down to the bottom, or a new line, starts it again.
  QScrollBar* bar = logScroll_->verticalScrollBar();
  QObject::connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (following_) bar->setValue(maximum);
  });
  QObject::connect(bar, &QScrollBar::actionTriggered, this,
                   [this, bar](int) { following_ = bar->sliderPosition() >= bar->maximum(); });

  ModelWatch::attach(model_, this, [this] { refresh(); });
  refresh();
}

void HostingPanel::refresh() {
  refreshCode();
  refreshPlayers();
  refreshLog();
}

void HostingPanel::refreshCode() {
  WorldHost& host = model_.host();
  const WorldHost::RelayState& relay = host.relay();
  using Case = WorldHost::RelayState::Case;
  online_->setVisible(relay.kind == Case::online);
  connecting_->setVisible(relay.kind == Case::connecting);
  lost_->setVisible(relay.kind == Case::lost);
  replaced_->setVisible(relay.kind == Case::replaced);
  off_->setVisible(relay.kind == Case::off);

  if (relay.kind == Case::online) {
    const QString shown = QString::fromStdString(net::RelayTransport::display(relay.code));
    if (!tilesBuilt_ || shown != shownCode_) {
      while (tiles_->count() > 1) {
        QLayoutItem* item = tiles_->takeAt(0);
        delete item->widget();
        delete item;
      }
      int at = 0;
      for (const char32_t character : shown.toStdU32String()) {
        QWidget* element = nullptr;
        if (character == U'\u2011') {
          auto* dash = styledLabel(QStringLiteral("\u2013"), 34, Theme::muted(), online_, QFont::Bold);
          dash->setObjectName(QStringLiteral("codeDash"));
          element = dash;
        } else {
          element = new CodeTile(QString::fromUcs4(&character, 1), online_);
        }
        tiles_->insertWidget(at++, element, 0, Qt::AlignVCenter);
      }
      shownCode_ = shown;
      tilesBuilt_ = true;
    }
  }

  const auto setPill = [](StatusPill* pill, const Pill& state) { pill->set(state.text, state.color); };
  setPill(localPill_, localNetworkPill(host.onLocalNetwork()));
  setPill(relayPill_, relayPill(relay));
  setPill(directPill_, directPill(host.direct()));
}

void HostingPanel::refreshPlayers() {
  const std::vector<std::string>& players = model_.host().players();
  count_->setText(QString::number(players.size()));
  nobody_->setVisible(players.empty());
  playerRows_->setVisible(!players.empty());
  if (shownPlayers_ == players) return;
  while (QLayoutItem* item = playerList_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const std::string& player : players) {
    const QString name = QString::fromStdString(player);
    auto* line = new QWidget(playerRows_);
    line->setObjectName(QStringLiteral("playerRow"));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* avatar = new Avatar(initialOf(name), line);
    avatar->setObjectName(QStringLiteral("playerInitial"));
    layout->addWidget(avatar, 0, Qt::AlignVCenter);
    QLabel* label = styledLabel(name, 13, Theme::parchment(), line, QFont::DemiBold);
    label->setObjectName(QStringLiteral("playerName"));
    layout->addWidget(label, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(new Dot(Theme::good(), 6, line), 0, Qt::AlignVCenter);
    playerList_->addWidget(line);
  }
  shownPlayers_ = players;
}

void HostingPanel::refreshLog() {
  const std::vector<WorldHost::LogLine>& log = model_.host().log();
  const std::size_t first = log.size() > shownLogLines ? log.size() - shownLogLines : 0;

  // Lines that fell off the top go; the rest must be the start of the new
  // window, or the list is made again.
  const auto remove = [this](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      QLayoutItem* item = logList_->takeAt(0);
      delete item->widget();
      delete item;
    }
    shownLines_.erase(shownLines_.begin(), shownLines_.begin() + std::ptrdiff_t(count));
  };
  if (log.empty()) {
    remove(shownLines_.size());
  } else {
    std::size_t gone = 0;
    while (gone < shownLines_.size() && shownLines_[gone].first < log[first].id) ++gone;
    remove(gone);
    bool continues = shownLines_.size() <= log.size() - first;
    for (std::size_t i = 0; continues && i < shownLines_.size(); ++i) {
      continues = shownLines_[i].first == log[first + i].id;
    }
    if (!continues) remove(shownLines_.size());
    for (std::size_t i = first + shownLines_.size(); i < log.size(); ++i) {
      QWidget* view = logLineView(log[i], logList_->parentWidget());
      logList_->insertWidget(logList_->count() - 1, view);
      shownLines_.emplace_back(log[i].id, view);
    }
  }

  const std::optional<std::int64_t> last = log.empty() ? std::nullopt : std::optional(log.back().id);
  if (last != lastLine_) {
    if (last && logShown_) {
      following_ = true;
      QScrollBar* bar = logScroll_->verticalScrollBar();
      bar->setValue(bar->maximum());
      QTimer::singleShot(0, bar, [this, bar] {
        if (following_) bar->setValue(bar->maximum());
      });
    }
    lastLine_ = last;
  }
  logShown_ = true;
}

void HostingPanel::share() {
  WorldHost& host = model_.host();
  const WorldHost::RelayState& relay = host.relay();
  if (relay.kind != WorldHost::RelayState::Case::online) return;
  const QString text = invitation(host.worldName(), net::RelayTransport::display(relay.code));
  // The desktop's share service is the mail composer; without one the
  // invitation goes to the clipboard instead.
  QByteArray address = "mailto:?body=";
  address += QUrl::toPercentEncoding(text);
  const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
  if (openURL && openURL(url)) {
    shareCopied_->hide();
    return;
  }
  model_.copy(text.toStdString());
  shareCopied_->show();
  shareCopiedTimer_->start();
}

}  // namespace tolvex::ui
