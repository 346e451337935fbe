#include "ui/views/content_view.h"

#include <QPainter>
#include <QRadialGradient>
#include <QSplitter>
#include <QTextDocument>
#include <QVBoxLayout>

#include "ui/views/model_watch.h"
#include "ui/views/new_world_sheet.h"
#include "ui/views/receive_sheet.h"
#include "ui/views/sidebar.h"
#include "ui/views/theme.h"
#include "ui/views/welcome_view.h"
#include "ui/views/world_detail.h"

namespace tolvex::ui {

namespace {

// The right-hand column: coal, with a faint ember glow from the top trailing
// corner.
class DetailColumn : public QWidget {
 public:
  explicit DetailColumn(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::coal());
    const QPointF corner = layoutDirection() == Qt::RightToLeft ? QPointF(0, 0) : QPointF(width(), 0);
    QRadialGradient glow(corner, 700, corner, 20);
    glow.setColorAt(0, Theme::faded(Theme::ember(), 0.1));
    glow.setColorAt(1, Theme::faded(Theme::ember(), 0));
    painter.fillRect(rect(), glow);
  }
};

// Hides a dialog at once and lets it go on the next turn of the event loop,
// without telling this view that it finished.
void letGo(QDialog* dialog, QObject* view) {
  if (!dialog) return;
  QObject::disconnect(dialog, nullptr, view, nullptr);
  dialog->hide();
  dialog->deleteLater();
}

}  // namespace

ContentView::ContentView(hosting::HostModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  split_ = new QSplitter(Qt::Horizontal, this);
  split_->setChildrenCollapsible(false);
  split_->setHandleWidth(1);
  split_->setStyleSheet(QStringLiteral("QSplitter::handle { background: rgba(140, 107, 51, 89); }"));
  layout->addWidget(split_);

  sidebar_ = new Sidebar(model_);
  sidebar_->setMinimumWidth(240);
  sidebar_->setMaximumWidth(340);
  split_->addWidget(sidebar_);

  column_ = new DetailColumn(this);
  column_->setObjectName(QStringLiteral("detailColumn"));
  auto* stack = new QVBoxLayout(column_);
  stack->setContentsMargins(0, 0, 0, 0);
  welcome_ = new WelcomeView(model_, column_);
  stack->addWidget(welcome_);
  split_->addWidget(column_);
  split_->setStretchFactor(0, 0);
  split_->setStretchFactor(1, 1);
  split_->setSizes({270, 850});

  ModelWatch::attach(model_, this, [this] { refresh(); });
  refresh();
}

ContentView::~ContentView() {
  // The sheets and the alert belong to the window, which may outlive this view.
  for (QDialog* dialog : {newWorld_.data(), receive_.data(), static_cast<QDialog*>(alert_.data())}) {
    if (!dialog) continue;
    QObject::disconnect(dialog, nullptr, this, nullptr);
    delete dialog;
  }
}

NewWorldSheet* ContentView::newWorldSheet() const { return static_cast<NewWorldSheet*>(newWorld_.data()); }
ReceiveSheet* ContentView::receiveSheet() const { return static_cast<ReceiveSheet*>(receive_.data()); }

void ContentView::refresh() {
  showDetail();
  showSheets();
  showAlert();
}

void ContentView::showDetail() {
  const auto selected = model_.selected();
  if (detail_ && (!selected || selected->id() != detailID_)) {
    // Another world, or none: its detail starts afresh. It may be handling an
    // event of its own right now, so it goes on the next turn.
    column_->layout()->removeWidget(detail_);
    detail_->hide();
    detail_->deleteLater();
    detail_ = nullptr;
    detailID_.clear();
  }
  if (selected && !detail_) {
    detail_ = new WorldDetail(model_, *selected, column_);
    detailID_ = selected->id();
    column_->layout()->addWidget(detail_);
  } else if (selected && detail_->entry() != *selected) {
    detail_->setEntry(*selected);
  }
  welcome_->setVisible(!detail_);
  if (detail_) detail_->show();
}

void ContentView::showSheets() {
  if (model_.showingNewWorld() && !newWorld_) {
    auto* sheet = new NewWorldSheet(model_, window());
    newWorld_ = sheet;
    QObject::connect(sheet, &QDialog::finished, this, [this, sheet] {
      letGo(sheet, this);
      newWorld_ = nullptr;
      model_.setShowingNewWorld(false);
    });
    sheet->open();
  } else if (!model_.showingNewWorld() && newWorld_) {
    letGo(newWorld_, this);
    newWorld_ = nullptr;
  }

  const bool receiving = model_.host().receiving();
  if (receiving && !receive_) {
    auto* sheet = new ReceiveSheet(model_, window());
    receive_ = sheet;
    QObject::connect(sheet, &QDialog::finished, this, [this, sheet] {
      letGo(sheet, this);
      receive_ = nullptr;
      model_.host().stopReceiving();
    });
    sheet->open();
  } else if (!receiving && receive_) {
    letGo(receive_, this);
    receive_ = nullptr;
  }
}

void ContentView::showAlert() {
  const auto& problem = model_.problem();
  if (!problem) {
    if (alert_) {
      letGo(alert_, this);
      alert_ = nullptr;
    }
    return;
  }
  // The problem is shown as it is: escaped into the one paragraph the
  // message box draws, never read as markup.
  const QString text = Qt::convertFromPlainText(QString::fromStdString(*problem));
  if (alert_) {
    if (alert_->informativeText() != text) alert_->setInformativeText(text);
    return;
  }
  auto* box = new QMessageBox(window());
  box->setObjectName(QStringLiteral("problemAlert"));
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(QStringLiteral("Something went wrong"));
  box->setTextFormat(Qt::PlainText);
  box->setText(QStringLiteral("Something went wrong"));
  box->setInformativeText(text);
  box->setStandardButtons(QMessageBox::Ok);
  alert_ = box;
  // "OK", Escape and closing the window all end here.
  QObject::connect(box, &QDialog::finished, this, [this, box] {
    letGo(box, this);
    alert_ = nullptr;
    model_.clearProblem();
  });
  box->open();
}

}  // namespace tolvex::ui
