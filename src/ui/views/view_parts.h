// Small pieces several views build the same way: colours for style sheets
// and palettes, labels of one look, symbol pictures, gold headings, the
// spinners' clock, the numbered gold disc, the sheets' background and the
// question asked before a world goes to the Trash.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <string_view>

#include "hosting/host_model.h"
#include "hosting/world_library.h"

class QBrush;
class QDialog;
class QMessageBox;
class QPainter;
class QRectF;
class QTimer;

namespace tolvex::ui {

// UTF-8 text as a QString.
QString qtext(std::string_view text);

// `color` as a style sheet's rgba(...) value.
QString css(const QColor& color);

// Draws the widget's text (and a button's label) in `color`.
void tint(QWidget* widget, const QColor& color);

// A plain-text label in the system font at `size` points and `weight`.
QLabel* styledLabel(const QString& text, double size, const QColor& color, QWidget* parent = nullptr,
                    QFont::Weight weight = QFont::Normal);

// A symbol's picture at `size` points, on a label of exactly that size.
QLabel* symbolLabel(std::string_view name, int size, const QColor& color, QWidget* parent = nullptr);

// A sheet's look: the window's palette and font over the panel colour.
void paintSheet(QDialog& sheet);

// `text` in the widget's font, filled with the gold gradient from the top
// of the widget down one line; the text starts at the left edge.
void paintGoldText(QWidget& widget, const QString& text);

// A heading filled with the gold gradient, in the display font.
class GoldTitle : public QWidget {
 public:
  GoldTitle(const QString& text, double size, QWidget* parent = nullptr);
  QString text() const { return text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

// A widget that turns while it is on screen: every `interval` milliseconds
// step() moves on by one of `steps` positions and the widget repaints.
class TurningWidget : public QWidget {
 public:
  TurningWidget(int size, int interval, int steps, QWidget* parent = nullptr);
  int step() const { return step_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer* timer_;
  int steps_;
  int step_ = 0;
};

// Fills a disc in `box` with `brush`, without an outline.
void fillDisc(QPainter& painter, const QRectF& box, const QBrush& brush);

// A step's number in black on a gold disc `size` points across.
class NumberDisc : public QWidget {
 public:
  NumberDisc(int number, int size, double fontSize, QWidget* parent = nullptr);
  int number() const { return number_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int number_;
};

// Asks, window-modal on `parent`, whether to move `entry` to the Trash, and
// moves it when the user agrees. The box deletes itself once answered.
QMessageBox* confirmTrash(QWidget* parent, hosting::HostModel& model, const hosting::WorldLibrary::Entry& entry);

}  // namespace tolvex::ui
