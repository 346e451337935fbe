/*
 * Supplies the colours, fonts and symbol pictures the views paint with, and paints the shared
 * widgets made from them. A symbol name goes through symbolPixmap, which draws a globe by hand or
 * looks the name up in the glyph table, turns the glyph into an outline and scales that to the
 * picture. StatusPill and GoldButton keep what they show in fields, measure it in sizeHint and
 * paint it in paintEvent; both methods repeat the same distances, so they have to change together.
 */
#include "ui/views/theme.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace tolvex::ui {

namespace {

QColor rgb(double r, double g, double b, double a = 1) {
  return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// Symbol names and the glyph drawn for each; the glyphs are in the DejaVu
// fonts that the desktop ships. Both globes are drawn by hand.
struct Glyph {
  std::string_view name;
  char32_t glyph;
};
// Names are unique here, though two may share a glyph, as the two exclamation marks do. A new
// symbol needs just a line in this table.
constexpr Glyph glyphs[] = {
    {"arrow.clockwise", U'\u21BB'},
    {"arrow.right", U'\u2192'},
    {"arrow.triangle.2.circlepath", U'\u21BA'},
    {"checkmark.circle.fill", U'\u2714'},
    {"chevron.down", U'\u25BE'},
    {"chevron.up", U'\u25B4'},
    {"circle.dashed", U'\u25CC'},
    {"clock", U'\u25F7'},
    {"circle", U'\u25CB'},
    {"crown.fill", U'\u265B'},
    {"doc.on.doc", U'\u2B1A'},
    {"exclamationmark.triangle", U'\u26A0'},
    {"figure.walk", U'\u265F'},
    {"hammer.fill", U'\u2692'},
    {"heart.fill", U'\u2665'},
    {"hourglass", U'\u25D0'},
    {"info.circle.fill", U'\u2139'},
    {"iphone", U'\u25AF'},
    {"iphone.and.arrow.forward", U'\u21E8'},
    {"laptopcomputer", U'\u2328'},
    {"largecircle.fill.circle", U'\u25C9'},
    {"map.fill", U'\u25A6'},
    {"play.fill", U'\u25B6'},
    {"plus.circle.fill", U'\u2295'},
    {"scope", U'\u25CE'},
    {"shield.lefthalf.filled", U'\u2B22'},
    {"sparkles", U'\u2726'},
    {"square.and.arrow.down", U'\u2913'},
    {"square.and.arrow.up", U'\u2912'},
    {"stop.fill", U'\u25A0'},
    {"wand.and.stars", U'\u2727'},
    {"wifi.exclamationmark", U'\u26A0'},
    {"xmark.octagon.fill", U'\u2716'},
};

// Compares whole names from the top down. The pointer leads into the constant table, so it stays
// valid; null means the name has no entry, which is also the answer for both globes.
const Glyph* findGlyph(std::string_view name) {
  for (const auto& glyph : glyphs) {
    if (glyph.name == name) return &glyph;
  }
  return nullptr;
}

bool isGlobe(std::string_view name) { return name == "globe.americas" || name == "globe.americas.fill"; }

void drawGlobe(QPainter& painter, const QRectF& box, const QBrush& brush, bool filled) {
  // A stroke lies half outside the ellipse it follows, so the ball is inset by one. In a box of 24
  // the line is 2 wide and its outer half just fills that inset.
  const QRectF ball = box.adjusted(1, 1, -1, -1);
  const double width = std::max(1.0, box.width() / 12);
  if (filled) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawEllipse(ball);
    // On a filled ball the lines are translucent black, since lines in the ball's own brush would
    // vanish against it.
    painter.setPen(QPen(QColor(0, 0, 0, 150), width));
  } else {
    painter.setPen(QPen(brush, width));
  }
  // Without this the outlines below would be filled too and cover what is already drawn.
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(ball);
  // The inner ellipse keeps the middle 40 percent of the width: a ball 14 wide is cut by 4.2 on
  // both sides, which leaves 5.6.
  painter.drawEllipse(ball.adjusted(ball.width() * 0.3, 0, -ball.width() * 0.3, 0));
  painter.drawLine(QPointF(ball.left(), ball.center().y()), QPointF(ball.right(), ball.center().y()));
}

}  // namespace

namespace Theme {
// The three surfaces get lighter in this order: the window, a panel on it, a control on the panel.
QColor coal() { return rgb(0.055, 0.043, 0.031); }
QColor panel() { return rgb(0.098, 0.078, 0.058); }
QColor raised() { return rgb(0.14, 0.11, 0.08); }
QColor line() { return rgb(0.55, 0.42, 0.2, 0.35); }
QColor gold() { return rgb(0.94, 0.8, 0.25); }
QColor ember() { return rgb(0.95, 0.55, 0.18); }
QColor parchment() { return rgb(0.92, 0.86, 0.74); }
// Parchment with less opacity, so it takes on some of whatever surface lies beneath.
QColor muted() { return rgb(0.92, 0.86, 0.74, 0.58); }
QColor good() { return rgb(0.45, 0.82, 0.45); }
QColor warn() { return rgb(0.98, 0.72, 0.3); }
QColor bad() { return rgb(0.95, 0.42, 0.38); }

// Multiplies instead of replacing the opacity: line() at 0.35, faded by 0.5, ends at 0.175. The
// clamp keeps a factor above 1 or below 0 from leaving the valid range.
QColor faded(const QColor& color, double opacity) {
  QColor result = color;
  result.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
  return result;
}

// The gradient is fixed to the coordinates of `rect`, so a caller has to pass the box it is about
// to fill, in the painter's current coordinates.
QLinearGradient goldGradient(const QRectF& rect) {
  QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
  gradient.setColorAt(0, rgb(1.0, 0.88, 0.45));
  gradient.setColorAt(1, rgb(0.85, 0.55, 0.15));
  return gradient;
}

QFont display(double size) {
  QFont result(QStringLiteral("DejaVu Serif"));
  result.setStyleHint(QFont::Serif);
  // Pixel sizes are whole and must be above zero: 11.5 rounds to 12, and anything that rounds
  // below 1 becomes 1.
  result.setPixelSize(std::max(1, int(std::lround(size))));
  result.setWeight(QFont::Bold);
  return result;
}

QFont font(double size, QFont::Weight weight) {
  // Copies the application font as it is at this moment; a later change to it doesn't reach fonts
  // already handed out.
  QFont result = QApplication::font();
  result.setPixelSize(std::max(1, int(std::lround(size))));
  result.setWeight(weight);
  return result;
}

void apply(QWidget& window) {
  // Starting from the widget's own palette keeps the roles that aren't set below.
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, coal());
  palette.setColor(QPalette::Base, panel());
  palette.setColor(QPalette::AlternateBase, raised());
  palette.setColor(QPalette::Button, raised());
  palette.setColor(QPalette::WindowText, parchment());
  palette.setColor(QPalette::Text, parchment());
  palette.setColor(QPalette::ButtonText, parchment());
  palette.setColor(QPalette::ToolTipBase, raised());
  palette.setColor(QPalette::ToolTipText, parchment());
  palette.setColor(QPalette::PlaceholderText, muted());
  palette.setColor(QPalette::Highlight, faded(gold(), 0.35));
  palette.setColor(QPalette::HighlightedText, parchment());
  palette.setColor(QPalette::Link, gold());
  // The calls above set a role for all states at once, so the disabled colours have to come after
  // them or they would be overwritten.
  palette.setColor(QPalette::Disabled, QPalette::WindowText, faded(parchment(), 0.4));
  palette.setColor(QPalette::Disabled, QPalette::Text, faded(parchment(), 0.4));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, faded(parchment(), 0.4));
  window.setPalette(palette);
  window.setFont(font(13));
}
}  // namespace Theme

QPixmap symbolPixmap(std::string_view name, int size, const QColor& color) {
  // A size of zero or less still gives a picture one pixel wide, and a huge one can't ask for
  // unbounded memory.
  size = std::clamp(size, 1, 512);
  QPixmap pixmap(size, size);
  // A new pixmap holds undefined pixels until it is filled.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRectF box(0, 0, size, size);
  const QBrush brush = color.isValid() ? QBrush(color) : QBrush(Theme::goldGradient(box));
  // Globes have no table entry, so they must be caught before the lookup, which would turn them
  // into a question mark.
  if (isGlobe(name)) {
    drawGlobe(painter, box, brush, name == "globe.americas.fill");
    return pixmap;
  }
  const Glyph* glyph = findGlyph(name);
  const char32_t code = glyph ? glyph->glyph : U'?';
  QFont glyphFont(QStringLiteral("DejaVu Sans"));
  glyphFont.setPixelSize(std::max(1, int(size * 0.9)));
  QPainterPath path;
  path.addText(0, 0, glyphFont, QString::fromUcs4(&code, 1));
  const QRectF bounds = path.boundingRect();
  // An empty outline would divide by zero below; the picture then stays transparent.
  if (bounds.width() > 0 && bounds.height() > 0) {
    // The tighter side decides, and 0.92 leaves a margin. For size 20 and an outline of 10 by 16
    // the ratios are 2 and 1.25, so the scale is 1.15 and the glyph is drawn 11.5 by 18.4.
    const double scale = std::min(size / bounds.width(), size / bounds.height()) * 0.92;
    // The painter applies the last transform first: the outline's centre moves to the origin, is
    // scaled there, then lands in the middle of the picture.
    painter.translate(size / 2.0, size / 2.0);
    painter.scale(scale, scale);
    painter.translate(-bounds.center());
    // The painter now works in the outline's coordinates, so the gradient is built again from its
    // bounds; the one made for the box would miss the glyph.
    painter.fillPath(path, color.isValid() ? QBrush(color) : QBrush(Theme::goldGradient(bounds)));
  }
  return pixmap;
}

// Holds the picture at `size` and at twice that, so that a high-density screen has a sharp one to
// pick: 16 gives 16 and 32.
QIcon symbolIcon(std::string_view name, const QColor& color, int size) {
  QIcon icon;
  icon.addPixmap(symbolPixmap(name, size, color));
  icon.addPixmap(symbolPixmap(name, size * 2, color));
  return icon;
}

// True for just those names that symbolPixmap draws as themselves, the globes included.
bool knownSymbol(std::string_view name) { return isGlobe(name) || findGlyph(name) != nullptr; }

std::string_view symbol(CharacterTemplate characterTemplate) {
  switch (characterTemplate) {
    case CharacterTemplate::warrior:
      return "shield.lefthalf.filled";
    case CharacterTemplate::mage:
      return "wand.and.stars";
    case CharacterTemplate::ranger:
      return "scope";
    case CharacterTemplate::artisan:
      return "hammer.fill";
  }
  // Reached by a value that matches no case; it gets the warrior's shield. The result views a
  // literal, so it never dangles.
  return "shield.lefthalf.filled";
}

// 3725 seconds are 62 whole minutes and read "1 h 2 min"; 59 seconds read "0 min". Hours aren't
// split into days, so 1500 minutes read "25 h 0 min".
std::string playTimeText(double seconds) {
  // Minutes are cut toward zero; a count past what 64 bits hold stops there.
  std::int64_t minutes = 0;
  if (!std::isnan(seconds) && seconds > 0) {
    const double whole = std::trunc(seconds / 60);
    // The limit lies just below the largest 64-bit value, because converting a double beyond that
    // is undefined. Infinity takes this way as well.
    minutes = whole >= 9.2e18 ? std::numeric_limits<std::int64_t>::max() : std::int64_t(whole);
  }
  if (minutes < 60) return std::to_string(minutes) + " min";
  const std::int64_t hours = minutes / 60;
  return std::to_string(hours) + " h " + std::to_string(minutes - hours * 60) + " min";
}

// Cuts the text at the marks and escapes the pieces one by one, so that the added tags stay tags:
// "a **b** < c" becomes "a <b>b</b> &lt; c".
QString boldMarkup(std::string_view literal) {
  const QString text = QString::fromUtf8(literal.data(), qsizetype(literal.size()));
  QString result;
  bool bold = false;
  qsizetype start = 0;
  while (true) {
    const qsizetype mark = text.indexOf(QStringLiteral("**"), start);
    if (mark < 0) break;
    result += text.mid(start, mark - start).toHtmlEscaped();
    result += bold ? QStringLiteral("</b>") : QStringLiteral("<b>");
    bold = !bold;
    start = mark + 2;
  }
  result += text.mid(start).toHtmlEscaped();
  // An odd number of marks leaves bold open; closing it here keeps the markup balanced.
  if (bold) result += QStringLiteral("</b>");
  return result;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Set before the text, as a label otherwise guesses from the text whether it is markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

QLabel* plainLabel(const std::string& text, QWidget* parent) {
  return plainLabel(QString::fromStdString(text), parent);
}

// ---- Card ----

Card::Card(int padding, QWidget* parent) : QFrame(parent), content_(new QVBoxLayout(this)), padding_(padding) {
  content_->setSpacing(12);
  content_->setContentsMargins(padding, padding, padding, padding);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Card::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A line one pixel wide is centred on its path. Moving the path in by half a pixel puts the line
  // on whole pixels, where it stays sharp and isn't cut at the widget's edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(Theme::line(), 1));
  painter.setBrush(Theme::panel());
  painter.drawRoundedRect(box, 14, 14);
}

// ---- SectionLabel ----

SectionLabel::SectionLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  // Capitals are made here, once; a text given later through setText would show as it is.
  setText(text.toUpper());
  QFont heading = Theme::font(11, QFont::Black);
  heading.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  setFont(heading);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, Theme::muted());
  setPalette(colours);
}

// ---- StatusPill ----

StatusPill::StatusPill(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
  setFont(Theme::font(12, QFont::DemiBold));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusPill::set(const QString& text, const QColor& color) {
  // Setting the same values again costs no layout or repaint.
  if (text == text_ && color == color_) return;
  text_ = text;
  color_ = color;
  // The width follows the text and the size policy is fixed, so the layout has to ask sizeHint
  // again.
  updateGeometry();
  update();
}

QSize StatusPill::sizeHint() const {
  const QFontMetrics metrics(font());
  // Margin 10, dot 7 and gap 6 add up to the 23 at which paintEvent starts the text. A text 50
  // wide makes the pill 83 wide.
  return {10 + 7 + 6 + metrics.horizontalAdvance(text_) + 10, std::max(7, metrics.height()) + 10};
}

void StatusPill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = box.height() / 2;
  painter.setPen(QPen(Theme::faded(color_, 0.35), 1));
  painter.setBrush(Theme::raised());
  painter.drawRoundedRect(box, radius, radius);
  const QRectF dot(10, height() / 2.0 - 3.5, 7, 7);
  painter.setPen(Qt::NoPen);
  // The halo, 11 across, goes down before the dot, which would otherwise lie under it.
  painter.setBrush(Theme::faded(color_, 0.8 * 0.4));
  painter.drawEllipse(dot.adjusted(-2, -2, 2, 2));
  painter.setBrush(color_);
  painter.drawEllipse(dot);
  painter.setPen(Theme::parchment());
  painter.setFont(font());
  painter.drawText(QRectF(23, 0, width() - 23, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

// ---- GoldButton ----

GoldButton::GoldButton(const QString& text, std::string_view symbol, bool prominent, QWidget* parent)
    : QPushButton(text, parent), prominent_(prominent), symbol_(symbol) {
  QFont label = Theme::font(14, QFont::Black);
  setFont(label);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void GoldButton::changeEvent(QEvent* event) {
  // The hand cursor promises a click, so a disabled button trades it for the arrow.
  if (event->type() == QEvent::EnabledChange) setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QPushButton::changeEvent(event);
}

void GoldButton::setProminent(bool prominent) {
  // Both looks have the same size, so a repaint is enough.
  prominent_ = prominent;
  update();
}

void GoldButton::setSymbol(std::string_view symbol) {
  // Keeps its own copy, as the view may refer to text that doesn't outlive the call.
  symbol_ = std::string(symbol);
  updateGeometry();
  update();
}

QSize GoldButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // The icon is a square as tall as a text line, plus a gap of 6; paintEvent reserves the same.
  // With a line height of 17 and a text 100 wide the button wants 159 by 35.
  const int icon = symbol_.empty() ? 0 : metrics.height() + 6;
  return {18 + icon + metrics.horizontalAdvance(text()) + 18, metrics.height() + 18};
}

void GoldButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.4);
  const bool pressed = isDown();
  if (pressed) {
    painter.setOpacity(0.8);
    const QPointF centre = QRectF(rect()).center();
    // Scaling works from the origin, so the centre is moved there and back; otherwise the button
    // would shrink towards its top left corner.
    painter.translate(centre);
    painter.scale(0.98, 0.98);
    painter.translate(-centre);
  }
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = box.height() / 2;
  painter.setPen(prominent_ ? Qt::NoPen : QPen(Theme::faded(Theme::gold(), 0.5), 1));
  painter.setBrush(prominent_ ? QBrush(Theme::goldGradient(box)) : QBrush(Theme::raised()));
  painter.drawRoundedRect(box, radius, radius);
  const QColor ink = prominent_ ? QColor(Qt::black) : Theme::gold();
  const QFontMetrics metrics(font());
  const int iconSize = metrics.height();
  const int iconSpace = symbol_.empty() ? 0 : iconSize + 6;
  const int contentWidth = iconSpace + metrics.horizontalAdvance(text());
  // Icon and text are centred as one block: a content of 123 in a width of 200 starts at 38.5.
  double x = (width() - contentWidth) / 2.0;
  if (!symbol_.empty()) {
    painter.drawPixmap(QPointF(x, (height() - iconSize) / 2.0), symbolPixmap(symbol_, iconSize, ink));
    x += iconSpace;
  }
  painter.setPen(ink);
  painter.setFont(font());
  painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace tolvex::ui
