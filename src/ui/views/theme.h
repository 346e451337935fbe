// The window's one dark, gold-accented look: the palette, the display font,
// the icons drawn for symbol names, and four shared pieces (Card,
// SectionLabel, StatusPill, GoldButton). The pieces keep no state of their
// own beyond what they show and call no model.
#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <string>
#include <string_view>

#include "game/core/character_template.h"

class QVBoxLayout;

namespace tolvex::ui {

namespace Theme {
QColor coal();
QColor panel();
QColor raised();
QColor line();
QColor gold();
QColor ember();
QColor parchment();
QColor muted();
QColor good();
QColor warn();
QColor bad();
// `color` at `opacity` (0 to 1) times its own opacity.
QColor faded(const QColor& color, double opacity);
// From the top edge of `rect` to its bottom edge, light gold to deep gold.
QLinearGradient goldGradient(const QRectF& rect);
// The bold serif display font at `size` points (drawn as pixels).
QFont display(double size);
// The system font at `size` points (drawn as pixels) and weight.
QFont font(double size, QFont::Weight weight = QFont::Normal);
// The application's palette and base style sheet, for the window.
void apply(QWidget& window);
}  // namespace Theme

// Icons for the symbol names the views use, all from one table; an unknown
// name draws a question mark. Drawn in `color`, or in the gold gradient
// when `color` is invalid.
QPixmap symbolPixmap(std::string_view name, int size, const QColor& color = QColor());
QIcon symbolIcon(std::string_view name, const QColor& color = QColor(), int size = 16);
// Whether the table knows `name`.
bool knownSymbol(std::string_view name);

// The symbol shown for a starting class.
std::string_view symbol(CharacterTemplate characterTemplate);

// Whole minutes played: "M min" up to 59 minutes, then "H h M min". A value
// that is not a number or not positive reads "0 min"; minutes stop at the
// largest count a 64-bit integer holds.
std::string playTimeText(double seconds);

// Literal view texts mark bold words with double asterisks; this turns such
// a text into rich text with the marks gone and everything else escaped.
QString boldMarkup(std::string_view literal);

// A label for text built at run time (names, log lines, problems): shown
// exactly as it is, never read as markup.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
QLabel* plainLabel(const std::string& text, QWidget* parent = nullptr);

// A rounded panel with a thin gold line; children go into content(), one
// below the other, 12 points apart, `padding` points from the edge.
class Card : public QFrame {
 public:
  explicit Card(int padding = 18, QWidget* parent = nullptr);
  QVBoxLayout* content() const { return content_; }
  int padding() const { return padding_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* content_;
  int padding_;
};

// A small heading in capitals, heavy, widely spaced, muted.
class SectionLabel : public QLabel {
 public:
  explicit SectionLabel(const QString& text, QWidget* parent = nullptr);
};

// A glowing dot and a text on a dark capsule outlined in the dot's colour.
class StatusPill : public QWidget {
 public:
  StatusPill(const QString& text, const QColor& color, QWidget* parent = nullptr);
  void set(const QString& text, const QColor& color);
  QString text() const { return text_; }
  QColor color() const { return color_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor color_;
};

// A capsule button: black on the gold gradient when prominent, gold on dark
// otherwise; a little faded and shrunk while pressed, and faded further
// while disabled, so that a button that does nothing never looks as if it
// would.
class GoldButton : public QPushButton {
 public:
  GoldButton(const QString& text, std::string_view symbol = {}, bool prominent = true, QWidget* parent = nullptr);
  bool prominent() const { return prominent_; }
  void setProminent(bool prominent);
  void setSymbol(std::string_view symbol);
  const std::string& symbolName() const { return symbol_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool prominent_;
  std::string symbol_;
};

}  // namespace tolvex::ui
