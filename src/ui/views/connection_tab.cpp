/*
 * Builds the page that shows whether players can reach this computer: a card of check rows, each
 * with a mark and a text, and a foldable guide to forwarding the port by hand. The constructor
 * makes the widgets once and hooks refresh() to changes of the model; after that refreshChecks()
 * and refreshGuide() rewrite texts, marks and visibility from what the model and its host report.
 * A network check starts when the tab is first shown or when the user asks for one. Its report
 * reaches the rows through the model, while the completion callback only restores the header's
 * button.
 */
#include "ui/views/connection_tab.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <utility>

#include "net/transport/relay_config.h"
#include "net/transport/relay_transport.h"
#include "ui/views/model_watch.h"
#include "ui/views/theme.h"
#include "ui/views/view_parts.h"

namespace tolvex::ui {

namespace {

using hosting::HostModel;
using hosting::WorldHost;

// A button with no look of its own, clickable over its whole width: the
// guide's header, drawn by the pieces laid out in it.
class FoldButton : public QAbstractButton {
 public:
  // Made without a parent; the layout it is added to takes ownership.
  FoldButton() = default;

 protected:
  // QAbstractButton leaves paintEvent pure virtual, so even a button that draws nothing has to
  // override it. The child widgets paint themselves.
  void paintEvent(QPaintEvent*) override {}
};

// The fixed size policy keeps a layout from stretching the button beyond its label. The result has
// no parent yet, so the caller must put it in a layout or a row that adopts it.
QPushButton* plainButton(const QString& label, const char* name) {
  auto* button = new QPushButton(label);
  button->setObjectName(QString::fromLatin1(name));
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return button;
}

}  // namespace

// A replaceable function, so callers test that it is set before calling it: an empty std::function
// would throw. The default looks for either graphical firewall tool on the PATH and stops at the
// first one found.
std::function<bool()> ConnectionTab::firewallToolExists = [] {
  for (const char* tool : {"gufw", "firewall-config"}) {
    if (!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return true;
  }
  return false;
};

// Replaceable like the firewall probe, and tested by the router button before use. The default
// hands the address to the desktop and ignores whether anything opened.
std::function<void(const QUrl&)> ConnectionTab::openLink = [](const QUrl& url) { QDesktopServices::openUrl(url); };

// ---- CheckSpinner ----

CheckSpinner::CheckSpinner(int size, QWidget* parent) : TurningWidget(size, 80, 12, parent), size_(size) {}

QSize CheckSpinner::sizeHint() const { return {size_, size_}; }

void CheckSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The line grows with the widget but never gets thinner than 1.5: size 17 gives about 1.9, size
  // 14 about 1.6, and anything below 13.5 gets the minimum.
  const double pen = std::max(1.5, size_ / 9.0);
  // The stroke is centred on the ellipse's edge, so without this inset half of it would be cut off
  // by the widget's border.
  const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
  painter.setPen(QPen(Theme::faded(Theme::parchment(), 0.2), pen));
  painter.drawEllipse(ring);
  painter.setPen(QPen(Theme::parchment(), pen, Qt::SolidLine, Qt::RoundCap));
  // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock, so the minus
  // sign makes the arc turn clockwise. Each step moves it 30 degrees, and twelve steps make a full
  // turn. At step 3 it starts at -90 degrees, six o'clock, and spans 100 degrees from there.
  painter.drawArc(ring, -step() * 30 * 16, 100 * 16);
}

// ---- CheckRow ----

CheckRow::CheckRow(QWidget* accessory, QWidget* parent)
    : QWidget(parent),
      symbol_(new QLabel),
      spinner_(new CheckSpinner(17)),
      title_(plainLabel(QString())),
      detail_(plainLabel(QString())) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 4, 0, 4);
  line->setSpacing(12);

  // The symbol and the spinner share one column of fixed width, of which set() shows one at a
  // time. The texts of all rows therefore start at the same place and don't move when a check
  // begins or ends.
  auto* mark = new QWidget;
  mark->setFixedWidth(22);
  auto* markLayout = new QHBoxLayout(mark);
  markLayout->setContentsMargins(0, 0, 0, 0);
  markLayout->addWidget(symbol_, 0, Qt::AlignHCenter | Qt::AlignTop);
  markLayout->addWidget(spinner_, 0, Qt::AlignHCenter | Qt::AlignTop);
  symbol_->setFixedSize(17, 17);
  spinner_->hide();
  line->addWidget(mark, 0, Qt::AlignTop);

  auto* column = new QWidget;
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(3);
  title_->setFont(Theme::font(13.5, QFont::DemiBold));
  tint(title_, Theme::parchment());
  detail_->setFont(Theme::font(12));
  detail_->setWordWrap(true);
  tint(detail_, Theme::muted());
  columnLayout->addWidget(title_);
  columnLayout->addWidget(detail_);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The stretch gives the text all the width left over, which pushes an accessory to the right
  // edge and lets the wrapped detail use the space.
  line->addWidget(column, 1, Qt::AlignTop);

  if (accessory) line->addWidget(accessory, 0, Qt::AlignTop | Qt::AlignRight);
}

// Maps a state to its symbol. Pending has none because the spinner stands in for it, and set()
// returns before asking for one. The switch has no default, so a compiler can warn when a new
// state is left out; the last return covers values outside the enumeration.
const char* CheckRow::symbolName(CheckState state) {
  switch (state) {
    case CheckState::good:
      return "checkmark.circle.fill";
    case CheckState::info:
      return "info.circle.fill";
    case CheckState::bad:
      return "xmark.octagon.fill";
    case CheckState::pending:
      return "";
    case CheckState::idle:
      return "circle.dashed";
  }
  return "";
}

// Texts are set on every call, since a detail can change while the state stays the same, such as a
// new port number. The mark is redrawn only when the state changes.
void CheckRow::set(CheckState state, const QString& title, const QString& detail) {
  title_->setText(title);
  detail_->setText(detail);
  // drawn_ forces the first call through even when the requested state equals the value state_
  // started with; otherwise the row would stay without a mark.
  if (drawn_ && state == state_) return;
  drawn_ = true;
  state_ = state;
  const bool spinning = state == CheckState::pending;
  spinner_->setVisible(spinning);
  symbol_->setVisible(!spinning);
  if (spinning) return;
  QColor colour = Theme::muted();
  if (state == CheckState::good) colour = Theme::good();
  if (state == CheckState::info) colour = Theme::warn();
  if (state == CheckState::bad) colour = Theme::bad();
  symbol_->setPixmap(symbolPixmap(symbolName(state), 17, colour));
}

// ---- GuideStep ----

GuideStep::GuideStep(int number, const QString& text, QWidget* accessory, QWidget* parent)
    : QWidget(parent), number_(number), text_(new QLabel) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  line->addWidget(new NumberDisc(number, 22, 12, this), 0, Qt::AlignTop);

  auto* column = new QWidget;
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(6);
  // The label reads its text as HTML, so whoever calls setRichText() must escape any value that
  // doesn't come from the program's own words.
  text_->setTextFormat(Qt::RichText);
  text_->setWordWrap(true);
  text_->setFont(Theme::font(12.5));
  tint(text_, Theme::faded(Theme::parchment(), 0.9));
  columnLayout->addWidget(text_);
  if (accessory) columnLayout->addWidget(accessory, 0, Qt::AlignLeft);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  line->addWidget(column, 1, Qt::AlignTop);

  // Steps 1 and 3 are built with an empty text, because theirs depends on the network report;
  // refreshGuide() fills them in.
  if (!text.isEmpty()) setText(text.toStdString());
}

void GuideStep::setText(std::string_view literal) { setRichText(boldMarkup(literal)); }

void GuideStep::setRichText(const QString& html) {
  // refreshGuide() comes here on every change of the model, mostly with the same text, so an
  // unchanged label is left alone.
  if (text_->text() != html) text_->setText(html);
}

// ---- ConnectionTab ----

ConnectionTab::ConnectionTab(hosting::HostModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  // Kept in a member because refreshChecks() needs the answer on every model change, and the
  // default probe searches the PATH each time. checkAgain() renews it, so a tool installed
  // meanwhile is noticed then.
  firewallTool_ = firewallToolExists && firewallToolExists();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  // The checks.
  auto* checks = new Card;
  {
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new SectionLabel(QStringLiteral("Checks")));
    header->addStretch(1);
    checkAgain_ = new QPushButton(symbolIcon("arrow.clockwise", Theme::gold()), QStringLiteral("Check Again"));
    checkAgain_->setObjectName(QStringLiteral("checkAgain"));
    checkAgain_->setFlat(true);
    checkAgain_->setCursor(Qt::PointingHandCursor);
    tint(checkAgain_, Theme::gold());
    // A child of the button but in no layout, so checkAgain() has to place it by hand.
    checkSpinner_ = new CheckSpinner(14, checkAgain_);
    checkSpinner_->hide();
    QObject::connect(checkAgain_, &QAbstractButton::clicked, this, [this] { checkAgain(); });
    header->addWidget(checkAgain_);
    checks->content()->addLayout(header);
  }
  network_ = new CheckRow;
  network_->setObjectName(QStringLiteral("networkRow"));
  checks->content()->addWidget(network_);

  // Made before its row, which takes it as the accessory at its right edge. refreshChecks()
  // decides when it is visible.
  firewallSettings_ = plainButton(QStringLiteral("Firewall Settings…"), "firewallSettings");
  QObject::connect(firewallSettings_, &QAbstractButton::clicked, this, [this] { model_.openFirewallSettings(); });
  firewall_ = new CheckRow(firewallSettings_);
  firewall_->setObjectName(QStringLiteral("firewallRow"));
  checks->content()->addWidget(firewall_);

  relay_ = new CheckRow;
  relay_->setObjectName(QStringLiteral("relayRow"));
  checks->content()->addWidget(relay_);

  joinCode_ = new CheckRow;
  joinCode_->setObjectName(QStringLiteral("joinCodeRow"));
  checks->content()->addWidget(joinCode_);

  setUpDirect_ = plainButton(QStringLiteral("Set Up Automatically"), "setUpDirect");
  // refreshChecks() shows this button only while a world is hosted with direct connections turned
  // on, and disables it during a check, so a click can't start a second one on top of the first.
  QObject::connect(setUpDirect_, &QAbstractButton::clicked, this, [this] { model_.host().openDirect(); });
  direct_ = new CheckRow(setUpDirect_);
  direct_->setObjectName(QStringLiteral("directRow"));
  checks->content()->addWidget(direct_);
  column->addWidget(checks);

  // The guide to forwarding the port by hand.
  auto* guideCard = new Card;
  {
    auto* fold = new FoldButton;
    fold->setObjectName(QStringLiteral("guideToggle"));
    fold->setCursor(Qt::PointingHandCursor);
    auto* foldLayout = new QHBoxLayout(fold);
    foldLayout->setContentsMargins(0, 0, 0, 0);
    foldLayout->addWidget(new SectionLabel(QStringLiteral("Port forwarding, by hand (optional)")));
    foldLayout->addStretch(1);
    chevron_ = new QLabel;
    foldLayout->addWidget(chevron_);
    // The button has no size hint of its own and takes its height from the layout inside it; the
    // wide policy makes the whole header line clickable.
    fold->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QObject::connect(fold, &QAbstractButton::clicked, this, [this] { toggleGuide(); });
    guideCard->content()->addWidget(fold);

    auto* note =
        plainLabel(QStringLiteral("Only needed for direct connections, and only if the automatic setup "
                                  "above didn't work. Join codes never need it."));
    note->setFont(Theme::font(12));
    note->setWordWrap(true);
    tint(note, Theme::muted());
    // The steps sit closer to the note than the card's parts to each other.
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(6);
    bodyLayout->addWidget(note);
    guideCard->content()->addWidget(body);

    guide_ = new QWidget;
    guide_->setObjectName(QStringLiteral("guide"));
    auto* steps = new QVBoxLayout(guide_);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(12);

    openRouter_ = plainButton(QString(), "openRouter");
    openRouter_->setFlat(true);
    openRouter_->setCursor(Qt::PointingHandCursor);
    tint(openRouter_, Theme::gold());
    QObject::connect(openRouter_, &QAbstractButton::clicked, this, [this] {
      // The gateway is read at the click, not when the button is made, because the report may have
      // changed since. Without a gateway nothing opens.
      const auto& gateway = model_.network().gateway;
      if (gateway && openLink) openLink(QUrl(QStringLiteral("http://") + *gateway));
    });
    routerStep_ = new GuideStep(1, QString(), openRouter_);
    routerStep_->setObjectName(QStringLiteral("step1"));
    steps->addWidget(routerStep_);

    auto* step2 = new GuideStep(
        2, QStringLiteral("Find **Port Forwarding** (sometimes under Advanced, NAT, Virtual Servers or Gaming)."));
    step2->setObjectName(QStringLiteral("step2"));
    steps->addWidget(step2);

    auto* copies = new QWidget;
    auto* copiesLayout = new QHBoxLayout(copies);
    copiesLayout->setContentsMargins(0, 0, 0, 0);
    copiesLayout->setSpacing(8);
    auto* copyPort = plainButton(QStringLiteral("Copy Port"), "copyPort");
    // The port is asked for at the click, so the copied number is the one the host uses at that
    // moment.
    QObject::connect(copyPort, &QAbstractButton::clicked, this, [this] { model_.copy(std::to_string(playerPort())); });
    copiesLayout->addWidget(copyPort);
    copyAddress_ = plainButton(QStringLiteral("Copy Computer Address"), "copyAddress");
    QObject::connect(copyAddress_, &QAbstractButton::clicked, this, [this] {
      if (const auto& address = model_.network().localAddress) model_.copy(address->toStdString());
    });
    copiesLayout->addWidget(copyAddress_);
    ruleStep_ = new GuideStep(3, QString(), copies);
    ruleStep_->setObjectName(QStringLiteral("step3"));
    steps->addWidget(ruleStep_);

    reservationStep_ = new GuideStep(
        4, QStringLiteral("So the rule keeps working, give this computer a fixed address on the router (\"DHCP "
                          "reservation\"), or set one in your system's network settings."));
    reservationStep_->setObjectName(QStringLiteral("step4"));
    steps->addWidget(reservationStep_);

    auto* step5 = new GuideStep(5, QStringLiteral("Turn on **Direct connections** in Settings, host the world, and "
                                                  "press **Set Up Automatically** above: it tests the rule from the "
                                                  "internet."));
    step5->setObjectName(QStringLiteral("step5"));
    steps->addWidget(step5);

    auto* closing = plainLabel(QStringLiteral(
        "Still blocked after that? Some homes have two routers in a row (a modem-router plus your own): forward the "
        "port on both, or put the first in bridge mode. Some internet providers share one address between many "
        "homes (CGNAT); then direct connections can't work, but join codes still do."));
    closing->setObjectName(QStringLiteral("closingNote"));
    closing->setFont(Theme::font(11.5));
    closing->setWordWrap(true);
    tint(closing, Theme::muted());
    steps->addWidget(closing);
    // Folded at first; from here on refreshGuide() sets the visibility from showGuide_.
    guide_->hide();
    bodyLayout->addWidget(guide_);
  }
  column->addWidget(guideCard);
  column->addStretch(1);

  // This comes last because refresh() uses the widgets made above. The direct call fills the rows
  // and steps now, without waiting for the model's first change.
  ModelWatch::attach(model_, this, [this] { refresh(); });
  refresh();
}

void ConnectionTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, for instance when a minimised window is
  // restored, and don't count as opening the tab. shown_ limits the automatic check to the first
  // real showing.
  if (shown_ || event->spontaneous()) return;
  shown_ = true;
  // Coming back to the tab does not repeat checks that already ran.
  if (!model_.network().checked) model_.refreshNetwork();
}

void ConnectionTab::checkAgain() {
  // Probed again here because the user may have installed a firewall tool since the tab was built.
  firewallTool_ = firewallToolExists && firewallToolExists();
  checking_ = true;
  // The spinner takes the label's place without the header moving.
  checkAgain_->setMinimumSize(checkAgain_->size());
  checkAgain_->setText(QString());
  checkAgain_->setIcon(QIcon());
  checkSpinner_->move((checkAgain_->width() - checkSpinner_->width()) / 2,
                      (checkAgain_->height() - checkSpinner_->height()) / 2);
  checkSpinner_->show();
  // The spinner shows until this very run has stored its report, even when
  // the report is the same as before.
  model_.refreshNetwork([alive = std::weak_ptr<bool>(alive_), this] {
    // alive_ goes away with the tab, so when a run ends later than that, the weak pointer no
    // longer locks and `this` is not touched.
    if (alive.lock()) checkEnded();
  });
}

void ConnectionTab::checkEnded() {
  // Only the header changes here; the rows follow the model's next redraw.
  if (!checking_) return;
  // Clearing the flag makes any further call return early, so the button is put back once for each
  // time it was swapped for the spinner.
  checking_ = false;
  checkSpinner_->hide();
  checkAgain_->setIcon(symbolIcon("arrow.clockwise", Theme::gold()));
  checkAgain_->setText(QStringLiteral("Check Again"));
  // Lifts the minimum that checkAgain() set to hold the button's size while its label was gone.
  checkAgain_->setMinimumSize(0, 0);
}

void ConnectionTab::toggleGuide() {
  showGuide_ = !showGuide_;
  refreshGuide();
}

// The one source of the port for the check texts, the guide and the copy button, so they agree. A
// bound port of 0 means none is known yet, and the host's standard port is given instead.
std::uint16_t ConnectionTab::playerPort() const {
  // With the port left to the system, the one it chose says more than 0.
  const std::uint16_t bound = model_.host().boundPort();
  return bound != 0 ? bound : WorldHost::port;
}

void ConnectionTab::refresh() {
  refreshChecks();
  refreshGuide();
}

// Sets every row from the present state of the model and the host and starts no check itself, so
// it can run as often as the model changes.
void ConnectionTab::refreshChecks() {
  const HostModel::NetworkReport& report = model_.network();
  WorldHost& host = model_.host();
  const QString port = QString::number(playerPort());

  if (report.localAddress) {
    network_->set(CheckState::good, QStringLiteral("This computer is on a network"),
                  QStringLiteral("Its address here is ") + *report.localAddress + QStringLiteral("."));
  } else {
    network_->set(CheckState::bad, QStringLiteral("This computer is on a network"),
                  QStringLiteral("Connect to Wi-Fi or Ethernet."));
  }

  const QString firewall = QStringLiteral("Firewall");
  // Starts in lower case because two of the firewall texts end with it. With port 4000 it reads
  // "allow TCP port 4000 in Firewall settings (with ufw: sudo ufw allow 4000/tcp)."
  const QString allowPort = QStringLiteral("allow TCP port ") + port +
                            QStringLiteral(" in Firewall settings (with ufw: sudo ufw allow ") + port +
                            QStringLiteral("/tcp).");
  // An absent firewallOn has two meanings, told apart by `checked`: no check has finished yet, or
  // one has and couldn't tell. Both must be handled before the value is dereferenced further down.
  if (!report.firewallOn && !report.checked) {
    firewall_->set(CheckState::pending, firewall, QStringLiteral("Checking…"));
  } else if (!report.firewallOn) {
    firewall_->set(CheckState::info, firewall,
                   QStringLiteral("Couldn't tell whether a firewall is on. If players on your Wi-Fi can't join, "
                                  "check that it lets TCP port ") +
                       port + QStringLiteral(" through."));
  } else if (!*report.firewallOn) {
    firewall_->set(CheckState::good, firewall, QStringLiteral("Off, so nothing stops players reaching this computer."));
  } else if (report.firewallBlocksAll) {
    firewall_->set(CheckState::bad, firewall,
                   QStringLiteral("Set to block all incoming connections, which stops players on your Wi-Fi. To let "
                                  "them in, ") +
                       allowPort);
  } else {
    firewall_->set(CheckState::info, firewall, QStringLiteral("On. If players on your Wi-Fi can't join, ") + allowPort);
  }
  // Comparing the optional with true also hides the button while the firewall's state is unknown.
  firewallSettings_->setVisible(report.firewallOn == true && firewallTool_);

  const QString relayTitle = QStringLiteral("Tolvex relay");
  // Matches only a known "no". An absent answer doesn't equal false and falls to the other branch.
  if (report.relayReachable == false) {
    relay_->set(CheckState::bad, relayTitle,
                QStringLiteral("Can't reach ") + net::RelayConfig::defaultURL().host() +
                    QStringLiteral(". Players on your Wi-Fi can still join; check this computer's internet connection "
                                   "for join codes."));
  } else {
    // This tests whether there is an answer, not what it is: false was dealt with above, so an
    // answer here is a yes, and none means the check is still pending.
    relay_->set(report.relayReachable ? CheckState::good : CheckState::pending, relayTitle,
                QStringLiteral("Join codes work from anywhere, with no router setup."));
  }

  const QString codeTitle = QStringLiteral("Join code");
  const WorldHost::RelayState& relay = host.relay();
  switch (relay.kind) {
    case WorldHost::RelayState::Case::off:
      // Off has two causes, and the text has to say which: the hosted world has no online play, or
      // no world is hosted.
      joinCode_->set(CheckState::idle, codeTitle,
                     host.isHosting() ? QStringLiteral("Online play is off for this world.")
                                      : QStringLiteral("Shown while a world is hosted."));
      break;
    case WorldHost::RelayState::Case::connecting:
      joinCode_->set(CheckState::pending, codeTitle, QStringLiteral("Getting one…"));
      break;
    case WorldHost::RelayState::Case::online:
      joinCode_->set(CheckState::good, codeTitle,
                     qtext(net::RelayTransport::display(relay.code)) + QStringLiteral(": anyone with it can join."));
      break;
    case WorldHost::RelayState::Case::lost:
      joinCode_->set(CheckState::bad, codeTitle, QStringLiteral("Lost the relay; trying again every few seconds."));
      break;
    case WorldHost::RelayState::Case::replaced:
      joinCode_->set(CheckState::bad, codeTitle,
                     QStringLiteral("Another host of this same world took the code. Stop it there, then host again "
                                    "here."));
      break;
  }

  const QString directTitle = QStringLiteral("Direct connections");
  const WorldHost::DirectState& direct = host.direct();
  const bool directOn = model_.settings().direct;
  switch (direct.kind) {
    case WorldHost::DirectState::Case::open: {
      QString detail = QStringLiteral("Players reach this computer at ") + qtext(direct.address);
      // The method is present only for some open connections. Without it the sentence ends after
      // the address, as the full stop is added last.
      if (direct.method) detail += QStringLiteral(", forwarded automatically with ") + qtext(*direct.method);
      direct_->set(CheckState::good, directTitle, detail + QStringLiteral("."));
      break;
    }
    case WorldHost::DirectState::Case::closed:
      direct_->set(
          CheckState::info, directTitle,
          qtext(direct.reason) + QStringLiteral(" Join codes still work; the guide below can open the way by hand."));
      break;
    case WorldHost::DirectState::Case::checking:
      direct_->set(CheckState::pending, directTitle,
                   QStringLiteral("Asking the router to forward port ") + port +
                       QStringLiteral(", then testing from the internet…"));
      break;
    case WorldHost::DirectState::Case::off:
      // The setting separates a check that waits for a world to be hosted from a feature that is
      // turned off.
      direct_->set(CheckState::idle, directTitle,
                   directOn ? QStringLiteral("Checked when the world is hosted.")
                            : QStringLiteral("Off. Optional: turn it on in Settings for slightly faster connections."));
      break;
  }
  const bool directChecking = direct.kind == WorldHost::DirectState::Case::checking;
  setUpDirect_->setVisible(host.isHosting() && directOn);
  setUpDirect_->setText(directChecking ? QStringLiteral("Checking…") : QStringLiteral("Set Up Automatically"));
  setUpDirect_->setEnabled(!directChecking);
}

// The steps are brought up to date even while the guide is folded, so that unfolding it shows
// current values at once.
void ConnectionTab::refreshGuide() {
  chevron_->setPixmap(symbolPixmap(showGuide_ ? "chevron.up" : "chevron.down", 12, Theme::muted()));
  guide_->setVisible(showGuide_);

  const HostModel::NetworkReport& report = model_.network();
  const QString port = QString::number(playerPort());

  // Values found at run time are escaped; only the step's own words carry
  // bold marks.
  QString router = boldMarkup("Open your router's settings page");
  if (report.gateway) router += QStringLiteral(" at <b>") + report.gateway->toHtmlEscaped() + QStringLiteral("</b>");
  router += boldMarkup(". The login is often printed on the router itself.");
  routerStep_->setRichText(router);
  // Strict parsing rejects a malformed gateway, where Qt's default mode would try to repair it
  // into some other address.
  const QUrl routerPage = report.gateway ? QUrl(QStringLiteral("http://") + *report.gateway, QUrl::StrictMode) : QUrl();
  // The host is tested too, since an empty gateway would leave just the scheme. When this fails,
  // the step still names the gateway but offers no button.
  const bool linkable = report.gateway && routerPage.isValid() && !routerPage.host().isEmpty();
  openRouter_->setVisible(linkable);
  if (linkable) {
    const QString label = QStringLiteral("Open ") + *report.gateway;
    if (openRouter_->text() != label) openRouter_->setText(label);
  }

  const QString address =
      report.localAddress ? report.localAddress->toHtmlEscaped() : QStringLiteral("this computer's address");
  // External and internal port are the same number, the one players connect to. The address was
  // escaped above, and the port is digits only, so both can go straight between the tags.
  ruleStep_->setRichText(boldMarkup("Add a rule: protocol **TCP**, external port ") + QStringLiteral("<b>") + port +
                         QStringLiteral("</b>") + boldMarkup(", internal port ") + QStringLiteral("<b>") + port +
                         QStringLiteral("</b>") + boldMarkup(", to this computer at ") + QStringLiteral("<b>") +
                         address + QStringLiteral("</b>") + boldMarkup(". Name it Tolvex."));
  // With no known address the step falls back to general words, and there is nothing to copy.
  copyAddress_->setVisible(report.localAddress.has_value());
}

}  // namespace tolvex::ui
