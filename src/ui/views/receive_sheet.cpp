/*
 * Shows what to do on the device while the host waits for a world: a picture with a pulsing arrow,
 * three guide steps, a turning spinner and a Cancel button. The constructor builds all of this and
 * starts the pulse, but does not start the receiving itself. Leaving goes through reject, which
 * tells the host to stop before the dialog closes.
 */
#include "ui/views/receive_sheet.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/views/overview_tab.h"
#include "ui/views/theme.h"
#include "ui/views/view_parts.h"

namespace tolvex::ui {

namespace {

// A small ring of fading spokes that turns while it is shown.
class Spinner : public TurningWidget {
 public:
  // spokes is a static constant, so it can be handed to the base class before this object's own
  // members exist.
  explicit Spinner(QWidget* parent) : TurningWidget(20, 90, spokes, parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < spokes; ++i) {
      // Counts how many steps ago spoke i was the brightest. At step 2, spoke 2 has age 0 and full
      // strength, spoke 1 has age 1 and 0.9, and spoke 3 has (2 - 3 + 8) % 8 = 7 and 0.3. Adding
      // spokes keeps the remainder from going negative.
      const int age = (step() - i + spokes) % spokes;
      painter.setPen(QPen(Theme::faded(Theme::parchment(), 1.0 - age * 0.1), 2, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(QPointF(0, -4.5), QPointF(0, -8.5));
      // The origin is at the centre, so each turn of 45 degrees brings the next spoke to the same
      // upright line.
      painter.rotate(360.0 / spokes);
    }
  }

 private:
  static constexpr int spokes = 8;
};

}  // namespace

ReceiveSheet::ReceiveSheet(hosting::HostModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle(QStringLiteral("Receive a World"));
  paintSheet(*this);
  setFixedWidth(480);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(20);

  auto* picture = new QHBoxLayout;
  picture->setSpacing(18);
  picture->addStretch(1);
  picture->addWidget(symbolLabel("iphone", 40, Theme::parchment(), this), 0, Qt::AlignVCenter);
  QLabel* arrow = symbolLabel("arrow.right", 20, Theme::gold(), this);
  arrow->setObjectName(QStringLiteral("arrow"));
  picture->addWidget(arrow, 0, Qt::AlignVCenter);
  picture->addWidget(symbolLabel("laptopcomputer", 44, Theme::parchment(), this), 0, Qt::AlignVCenter);
  picture->addStretch(1);
  column->addLayout(picture);

  // The arrow fades out and back in, without end.
  auto* fade = new QGraphicsOpacityEffect(arrow);
  arrow->setGraphicsEffect(fade);
  pulse_ = new QPropertyAnimation(fade, "opacity", this);
  pulse_->setDuration(1200);
  // The pulse begins and ends at full opacity, so the loop has no jump where it starts over. The
  // easing curve applies to the whole 1200 ms, not to each half.
  pulse_->setKeyValueAt(0, 1.0);
  pulse_->setKeyValueAt(0.5, 0.25);
  pulse_->setKeyValueAt(1, 1.0);
  pulse_->setEasingCurve(QEasingCurve::InOutSine);
  pulse_->setLoopCount(-1);
  pulse_->start();

  column->addWidget(new GoldTitle(QStringLiteral("Waiting for a world"), 26, this), 0, Qt::AlignHCenter);

  const QString machine = QString::fromStdString(hosting::WorldHost::macName());
  auto* guide = new QWidget(this);
  guide->setObjectName(QStringLiteral("guideSteps"));
  guide->setFixedWidth(380);
  auto* steps = new QVBoxLayout(guide);
  steps->setContentsMargins(0, 0, 0, 0);
  steps->setSpacing(10);
  steps->addWidget(new GuideCard(1, QStringLiteral("On your iPhone, iPad or Apple TV"),
                                 QStringLiteral("Open Tolvex on the same Wi-Fi as this computer."), guide));
  steps->addWidget(new GuideCard(2, QStringLiteral("Load Game"),
                                 QStringLiteral("Press the Mac button beside the saved game you want to host here."),
                                 guide));
  steps->addWidget(
      new GuideCard(3, QStringLiteral("Choose ") + machine,
                    QStringLiteral("The world appears in this app. You get your hero back when you join it."), guide));
  column->addWidget(guide, 0, Qt::AlignHCenter);

  auto* spinner = new Spinner(this);
  spinner->setObjectName(QStringLiteral("spinner"));
  column->addWidget(spinner, 0, Qt::AlignHCenter);

  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  // A push button in a dialog is an auto-default button unless told otherwise, so Enter could
  // press Cancel and end the wait.
  cancel->setAutoDefault(false);
  cancel->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                       " border-radius: 6px; padding: 6px 14px; }")
                            .arg(css(Theme::raised()), css(Theme::parchment()), css(Theme::line())));
  column->addWidget(cancel, 0, Qt::AlignHCenter);
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// QDialog::done does not come through here, so code that closes the sheet with it directly would
// leave the host receiving.
void ReceiveSheet::reject() {
  model_.host().stopReceiving();
  QDialog::reject();
}

}  // namespace tolvex::ui
