/*
 * Shows the model's worlds as a list of rows and sends clicks and menu choices back to the model.
 * The model is the source of truth: refresh() takes a snapshot of the library and the hosting
 * state, rebuilds the rows when the snapshot differs from the last one shown, then copies the
 * model's selection into the list. In the other direction, selectionChanged() passes the user's
 * choice to the model. The syncing_ flag separates the two directions, so a change made to the
 * list by code is not taken for a click. Rows are throwaway snapshots: a change of state replaces
 * the widgets instead of updating them.
 */
#include "ui/views/sidebar.h"

#include <QAbstractButton>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "game/core/world_options.h"
#include "ui/views/desktop.h"
#include "ui/views/model_watch.h"
#include "ui/views/theme.h"
#include "ui/views/view_parts.h"

namespace tolvex::ui {

namespace {

// Item data slot that holds the world's id. It is the link between a list item and the model,
// because list positions shift whenever the rows are rebuilt.
constexpr int idRole = Qt::UserRole + 1;

// The rounded map tile at the front of a row: gold while hosted.
class Tile : public QWidget {
 public:
  Tile(bool hosted, QWidget* parent) : QWidget(parent), hosted_(hosted) { setFixedSize(32, 32); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on pixel centres: a 32-pixel tile gives a box
    // from 0.5 to 31.5, so the border stays crisp and is not clipped at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(hosted_ ? Theme::faded(Theme::gold(), 0.7) : Theme::line(), 1));
    painter.setBrush(Theme::raised());
    painter.drawRoundedRect(box, 8, 8);
    const int size = 16;
    painter.drawPixmap((width() - size) / 2, (height() - size) / 2,
                       symbolPixmap("map.fill", size, hosted_ ? Theme::gold() : Theme::muted()));
  }

 private:
  bool hosted_;
};

// The glowing green dot of the hosted world.
class GlowDot : public QWidget {
 public:
  explicit GlowDot(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The centre is taken from a QRectF because integer QRect::center() rounds down: for this
    // 16-pixel square it would give (7, 7) instead of (8, 8), and the glow of radius 8 would be
    // cut off on one side.
    const QPointF centre = QRectF(rect()).center();
    QRadialGradient glow(centre, 8);
    glow.setColorAt(0, Theme::faded(Theme::good(), 0.8));
    glow.setColorAt(1, Theme::faded(Theme::good(), 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(centre, 8, 8);
    painter.setBrush(Theme::good());
    painter.drawEllipse(centre, 4, 4);
  }
};

// A label that stays on one line and ends in "…" when it does not fit.
class ElidedLabel : public QLabel {
 public:
  // The text is kept whole in the QLabel and shortened when painting, so text() still returns the
  // full string. Plain text format keeps a name that contains markup from being read as rich text.
  ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    // Ignored width, together with the zero minimum width below, lets the layout squeeze the
    // label. Without both, a long name would demand its full width and there would be nothing to
    // elide.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // This replaces QLabel's own painting, so the text colour has to be taken from the palette by
    // hand.
    painter.setPen(palette().color(foregroundRole()));
    const QRect box = contentsRect();
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
  }
};

QWidget* header(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(16, 8, 16, 12);
  row->setSpacing(10);
  auto* crown = new QLabel(box);
  crown->setPixmap(symbolPixmap("crown.fill", 18));
  row->addWidget(crown, 0, Qt::AlignVCenter);
  auto* words = new QVBoxLayout();
  words->setSpacing(0);
  auto* mark = new GoldTitle(QStringLiteral("Tolvex"), 20, box);
  mark->setFixedSize(mark->sizeHint());
  mark->setObjectName(QStringLiteral("wordmark"));
  words->addWidget(mark);
  auto* host = new QLabel(QStringLiteral("HOST"), box);
  QFont small = Theme::font(10, QFont::Black);
  small.setLetterSpacing(QFont::AbsoluteSpacing, 3);
  host->setFont(small);
  tint(host, Theme::muted());
  words->addWidget(host);
  row->addLayout(words);
  row->addStretch(1);
  return box;
}

QWidget* divider(QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  // A plain QWidget does not paint its Window colour by itself; without auto-fill the line would
  // be invisible.
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, Theme::line());
  line->setPalette(palette);
  return line;
}

}  // namespace

// ---- WorldRow ----

WorldRow::WorldRow(const hosting::WorldLibrary::Entry& entry, bool hosted, int players, QWidget* parent)
    : QWidget(parent), entry_(entry), hosted_(hosted), players_(players) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 3, 8, 3);
  row->setSpacing(10);
  row->addWidget(new Tile(hosted, this), 0, Qt::AlignVCenter);

  auto* lines = new QVBoxLayout();
  lines->setSpacing(2);
  auto* name = new ElidedLabel(QString::fromStdString(entry.name), this);
  name->setObjectName(QStringLiteral("name"));
  name->setFont(Theme::font(13, QFont::DemiBold));
  tint(name, Theme::parchment());
  lines->addWidget(name);
  state_ = plainLabel(stateLine(entry, hosted, players), this);
  state_->setObjectName(QStringLiteral("state"));
  state_->setFont(Theme::font(11));
  // As with the name, the state line must not force the row wider than the list.
  state_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  tint(state_, hosted ? Theme::good() : Theme::muted());
  lines->addWidget(state_);
  row->addLayout(lines, 1);

  if (hosted) {
    auto* dot = new GlowDot(this);
    dot->setObjectName(QStringLiteral("hostedDot"));
    row->addWidget(dot, 0, Qt::AlignVCenter);
  }
}

// Static and free of widgets, so the text depends on the arguments alone. The player count matters
// only while hosted; otherwise the line counts heroes with hasPlayer set. Three heroes of which
// one has a player end in "1 hero", and none with a player end in "no heroes".
QString WorldRow::stateLine(const hosting::WorldLibrary::Entry& entry, bool hosted, int players) {
  if (hosted) {
    if (players > 0) return QStringLiteral("Hosting \u00B7 %1 playing").arg(players);
    return QStringLiteral("Hosting \u00B7 waiting");
  }
  const auto heroes =
      std::count_if(entry.heroes.begin(), entry.heroes.end(), [](const auto& hero) { return hero.hasPlayer; });
  QString line = qtext(displayName(entry.pace));
  line += QStringLiteral(" \u00B7 ");
  line += heroes == 0 ? QStringLiteral("no") : QString::number(heroes);
  line += heroes == 1 ? QStringLiteral(" hero") : QStringLiteral(" heroes");
  return line;
}

QString WorldRow::stateText() const { return state_->text(); }

// ---- Sidebar ----

Sidebar::Sidebar(hosting::HostModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Theme::panel());
  setPalette(palette);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header(this));

  auto* section = new QLabel(QStringLiteral("Worlds"), this);
  section->setObjectName(QStringLiteral("worldsSection"));
  section->setFont(Theme::font(11, QFont::Bold));
  section->setContentsMargins(16, 4, 16, 4);
  tint(section, Theme::muted());
  column->addWidget(section);

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("worlds"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setStyleSheet(
      QStringLiteral("QListWidget { background: transparent; border: none; outline: none; padding: 0 8px; }"
                     "QListWidget::item { border-radius: 6px; }"
                     "QListWidget::item:selected { background: rgba(240, 204, 64, 46); }"));
  // The viewport is a widget of its own with its own background; leaving it unfilled lets the
  // sidebar's panel colour show through.
  list_->viewport()->setAutoFillBackground(false);
  column->addWidget(list_, 1);

  column->addWidget(divider(this));

  addWorld_ = new QPushButton(symbolIcon("plus.circle.fill", Theme::gold()), QStringLiteral("Add World"), this);
  addWorld_->setObjectName(QStringLiteral("addWorld"));
  addWorld_->setFlat(true);
  addWorld_->setFont(Theme::font(13, QFont::DemiBold));
  addWorld_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  addWorld_->setStyleSheet(
      QStringLiteral("QPushButton { text-align: left; border: none; background: transparent; "
                     "padding: 0; color: rgb(240, 204, 64); }"
                     "QPushButton::menu-indicator { image: none; width: 0; }"));
  // The button is the menu's parent and so its owner; setMenu() below does not take ownership.
  auto* menu = new QMenu(addWorld_);
  menu->setObjectName(QStringLiteral("addWorldMenu"));
  QObject::connect(menu->addAction(symbolIcon("sparkles"), QStringLiteral("New World\u2026")), &QAction::triggered,
                   this, [this] { model_.setShowingNewWorld(true); });
  QObject::connect(menu->addAction(symbolIcon("square.and.arrow.down"), QStringLiteral("Import Saved Game\u2026")),
                   &QAction::triggered, this, [this] { importWorld(model_, this); });
  QObject::connect(
      menu->addAction(symbolIcon("iphone.and.arrow.forward"), QStringLiteral("Receive from a Device\u2026")),
      &QAction::triggered, this, [this] { model_.startReceiving(); });
  addWorld_->setMenu(menu);
  auto* foot = new QHBoxLayout();
  foot->setContentsMargins(14, 14, 14, 14);
  foot->addWidget(addWorld_);
  column->addLayout(foot);

  QObject::connect(list_, &QListWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
  // The position arrives in viewport coordinates, which is why it is mapped through the viewport
  // and not the list. A right-click on the empty space below the rows finds no item and opens
  // nothing.
  QObject::connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QListWidgetItem* item = list_->itemAt(at);
    if (!item) return;
    const auto* row = dynamic_cast<WorldRow*>(list_->itemWidget(item));
    if (!row) return;
    contextMenu(row->entry())->popup(list_->viewport()->mapToGlobal(at));
  });

  ModelWatch::attach(model_, this, [this] { refresh(); });
  // Fills the list before the constructor returns, without waiting for a change in the model.
  refresh();
}

void Sidebar::refresh() {
  const auto& host = model_.host();
  std::vector<RowState> rows;
  for (const auto& entry : model_.library().entries()) {
    // The hosted world is recognised by its URL. With no world hosted the test is false for all
    // entries, and their player count stays 0.
    const bool hosted = host.worldURL() && *host.worldURL() == entry.url;
    rows.push_back({entry, hosted, hosted ? int(host.players().size()) : 0});
  }
  // Comparing whole snapshots spares the widgets when nothing visible changed. A second player
  // joining turns players from 1 to 2 and rebuilds the list; a mere change of selection does not.
  // The selection is synced either way, since a rebuild loses it.
  if (rows != shown_) rebuild(rows);
  syncSelection();
}

void Sidebar::rebuild(const std::vector<RowState>& rows) {
  // Clearing the list fires its selection signal; without the flag, selectionChanged() would tell
  // the model that nothing is selected. Row pointers obtained earlier, such as from rows(), must
  // not be used after this.
  syncing_ = true;
  list_->clear();
  for (const auto& state : rows) {
    auto* item = new QListWidgetItem(list_);
    item->setData(idRole, QString::fromStdString(state.entry.id()));
    auto* row = new WorldRow(state.entry, state.hosted, state.players);
    // Only the height counts: the list gives every row its full width.
    item->setSizeHint(QSize(1, row->sizeHint().height()));
    list_->setItemWidget(item, row);
  }
  shown_ = rows;
  syncing_ = false;
}

void Sidebar::syncSelection() {
  syncing_ = true;
  QListWidgetItem* chosen = nullptr;
  // If the model has no selection, or its id is not listed, chosen stays null and the list's
  // selection is cleared below.
  if (const auto& selection = model_.selection()) {
    const QString id = QString::fromStdString(*selection);
    for (int i = 0; i < list_->count() && !chosen; ++i) {
      if (list_->item(i)->data(idRole).toString() == id) chosen = list_->item(i);
    }
  }
  if (chosen) {
    // Qt tracks the current item and the selected item separately, so both are checked; an item
    // can be current without being highlighted.
    if (list_->currentItem() != chosen || !chosen->isSelected()) list_->setCurrentItem(chosen);
  } else if (!list_->selectedItems().isEmpty() || list_->currentItem()) {
    list_->clearSelection();
    list_->setCurrentItem(nullptr);
  }
  syncing_ = false;
}

void Sidebar::selectionChanged() {
  if (syncing_) return;
  const auto items = list_->selectedItems();
  std::optional<std::string> id;
  if (!items.isEmpty()) id = items.front()->data(idRole).toString().toStdString();
  // An empty selection is passed on as no id. The comparison avoids a needless select() when the
  // model already agrees.
  if (id != model_.selection()) model_.select(id);
}

std::vector<WorldRow*> Sidebar::rows() const {
  std::vector<WorldRow*> result;
  for (int i = 0; i < list_->count(); ++i) {
    // WorldRow has no Q_OBJECT macro, so qobject_cast is not available and dynamic_cast is used.
    if (auto* row = dynamic_cast<WorldRow*>(list_->itemWidget(list_->item(i)))) result.push_back(row);
  }
  return result;
}

QMenu* Sidebar::openContextMenu(const std::string& id) {
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    if (item->data(idRole).toString().toStdString() != id) continue;
    const auto* row = dynamic_cast<WorldRow*>(list_->itemWidget(item));
    if (!row) return nullptr;
    QMenu* menu = contextMenu(row->entry());
    // popup() returns at once, so the caller gets the menu while it is still open. It is placed at
    // the middle of the row.
    menu->popup(list_->viewport()->mapToGlobal(list_->visualItemRect(item).center()));
    return menu;
  }
  return nullptr;
}

QMenu* Sidebar::contextMenu(const hosting::WorldLibrary::Entry& entry) {
  // One menu exists at a time, and a returned pointer is good until the next call. deleteLater()
  // lets a menu that is still handling an event finish first, and the QPointer covers one that is
  // already gone.
  if (menu_) menu_->deleteLater();
  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("worldMenu"));
  QObject::connect(menu_->addAction(QStringLiteral("Show in File Manager")), &QAction::triggered, this,
                   [this, entry] { model_.revealInFileManager(entry); });
  QAction* trash = menu_->addAction(QStringLiteral("Move to Trash"));
  QObject::connect(trash, &QAction::triggered, this, [this, entry] { model_.trash(entry); });
  return menu_;
}

}  // namespace tolvex::ui
