/*
 * Builds the labels, headings, discs and dialogs that several views share, on top of the colours,
 * fonts and symbol pictures of the theme. Most functions make a widget and set its font and
 * palette before handing it back; the painting ones are called from a widget's paintEvent.
 * TurningWidget just keeps the time for a subclass that draws by step().
 */
#include "ui/views/view_parts.h"

#include <QDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

#include "ui/views/theme.h"

namespace tolvex::ui {

// A view needn't end in a zero byte, so its length is passed along.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QString css(const QColor& color) {
  // QString::number writes a decimal point whatever the locale, as a style sheet needs. Red at
  // half opacity gives "rgba(255, 0, 0, 0.500)".
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(QString::number(color.alphaF(), 'f', 3));
}

// Sets the roles for all states, so a tinted widget keeps the colour when disabled.
void tint(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  palette.setColor(QPalette::ButtonText, color);
  widget->setPalette(palette);
}

QLabel* styledLabel(const QString& text, double size, const QColor& color, QWidget* parent, QFont::Weight weight) {
  QLabel* label = plainLabel(text, parent);
  label->setFont(Theme::font(size, weight));
  tint(label, color);
  return label;
}

QLabel* symbolLabel(std::string_view name, int size, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(symbolPixmap(name, size, color));
  label->setFixedSize(size, size);
  return label;
}

void paintSheet(QDialog& sheet) {
  Theme::apply(sheet);
  QPalette colours = sheet.palette();
  // Has to follow apply(), which sets the window role to its own darker colour.
  colours.setColor(QPalette::Window, Theme::panel());
  sheet.setPalette(colours);
  sheet.setAutoFillBackground(true);
}

void paintGoldText(QWidget& widget, const QString& text) {
  // Opens its own painter, so call it from the widget's paintEvent while no other painter is
  // active there.
  QPainter painter(&widget);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFontMetrics metrics(widget.font());
  QPainterPath path;
  // addText places the baseline, not the top, hence the ascent. Text wider than the widget isn't
  // shortened here.
  path.addText(0, metrics.ascent(), widget.font(), text);
  painter.fillPath(path, Theme::goldGradient(QRectF(0, 0, widget.width(), metrics.height())));
}

GoldTitle::GoldTitle(const QString& text, double size, QWidget* parent) : QWidget(parent), text_(text) {
  setFont(Theme::display(size));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize GoldTitle::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text_) + 2, metrics.height()};
}

void GoldTitle::paintEvent(QPaintEvent*) { paintGoldText(*this, text_); }

TurningWidget::TurningWidget(int size, int interval, int steps, QWidget* parent)
    : QWidget(parent), timer_(new QTimer(this)), steps_(steps) {
  setFixedSize(size, size);
  timer_->setInterval(interval);
  QObject::connect(timer_, &QTimer::timeout, this, [this] {
    // Runs from 0 to steps - 1 and wraps: with 12 steps, 11 is followed by 0. `steps` must be at
    // least 1, as the remainder by zero is undefined.
    step_ = (step_ + 1) % steps_;
    update();
  });
}

void TurningWidget::showEvent(QShowEvent*) { timer_->start(); }
// A hidden widget causes no ticks; the step is kept, so turning resumes where it stopped.
void TurningWidget::hideEvent(QHideEvent*) { timer_->stop(); }

// Leaves the painter without a pen, so a caller that draws text afterwards must set one first, as
// NumberDisc does.
void fillDisc(QPainter& painter, const QRectF& box, const QBrush& brush) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(brush);
  painter.drawEllipse(box);
}

NumberDisc::NumberDisc(int number, int size, double fontSize, QWidget* parent) : QWidget(parent), number_(number) {
  setFixedSize(size, size);
  QFont digits = Theme::font(fontSize, QFont::Black);
  digits.setStyleHint(QFont::SansSerif);
  setFont(digits);
}

void NumberDisc::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF disc(rect());
  fillDisc(painter, disc, Theme::goldGradient(disc));
  painter.setPen(Qt::black);
  painter.setFont(font());
  painter.drawText(disc, Qt::AlignCenter, QString::number(number_));
}

QMessageBox* confirmTrash(QWidget* parent, hosting::HostModel& model, const hosting::WorldLibrary::Entry& entry) {
  QString question = QStringLiteral("Move ");
  question += QString::fromStdString(entry.name);
  question += QStringLiteral(" to the Trash?");
  auto* box = new QMessageBox(parent);
  box->setObjectName(QStringLiteral("trashConfirmation"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(question);
  // Comes before the text, so that a world's name is not read as markup.
  box->setTextFormat(Qt::PlainText);
  box->setText(question);
  box->setInformativeText(
      QStringLiteral("Every hero in it goes with it. You can take it back out of the Trash in your file manager."));
  QPushButton* move = box->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
  QPushButton* cancel = box->addButton(QMessageBox::Cancel);
  // Enter and Escape both land on Cancel; moving the world takes a deliberate click.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  // The answer comes after this function has returned, so the entry is captured as a copy. The
  // model is captured by reference and has to outlive the box.
  QObject::connect(box, &QMessageBox::buttonClicked, box, [&model, move, entry](QAbstractButton* clicked) {
    if (clicked == move) model.trash(entry);
  });
  // Shows the box and returns at once, without waiting for the answer.
  box->open();
  return box;
}

}  // namespace tolvex::ui
