// The list of worlds: the product header, one row per world with its state,
// each row's context menu, and the "Add World" menu.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "hosting/host_model.h"
#include "hosting/world_library.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace tolvex::ui {

// One world in the list: its map tile, its name on one line, the state line
// ("Hosting · waiting", "Brisk · 1 hero", …) and, while hosted, a green dot.
class WorldRow : public QWidget {
 public:
  WorldRow(const hosting::WorldLibrary::Entry& entry, bool hosted, int players, QWidget* parent = nullptr);

  // The state line for a world: who plays in it while hosted, else its pace
  // and the heroes that belong to players.
  static QString stateLine(const hosting::WorldLibrary::Entry& entry, bool hosted, int players);

  const hosting::WorldLibrary::Entry& entry() const { return entry_; }
  bool hosted() const { return hosted_; }
  int players() const { return players_; }
  QString stateText() const;

 private:
  hosting::WorldLibrary::Entry entry_;
  bool hosted_;
  int players_;
  QLabel* state_;
};

class Sidebar : public QWidget {
 public:
  explicit Sidebar(hosting::HostModel& model, QWidget* parent = nullptr);
  void refresh();

  QListWidget* list() const { return list_; }
  QPushButton* addWorldButton() const { return addWorld_; }
  // The rows in list order.
  std::vector<WorldRow*> rows() const;
  // Opens the context menu of the world with `id` at the cursor; null when
  // no such row is listed.
  QMenu* openContextMenu(const std::string& id);

 private:
  struct RowState {
    hosting::WorldLibrary::Entry entry;
    bool hosted = false;
    int players = 0;
    friend bool operator==(const RowState&, const RowState&) = default;
  };

  void rebuild(const std::vector<RowState>& rows);
  void syncSelection();
  void selectionChanged();
  // "Show in File Manager" and "Move to Trash", which trashes at once: the
  // row's menu is itself the deliberate step (the Settings tab asks first).
  QMenu* contextMenu(const hosting::WorldLibrary::Entry& entry);

  hosting::HostModel& model_;
  QListWidget* list_;
  QPushButton* addWorld_;
  std::vector<RowState> shown_;
  // Set while the list is brought in line with the model, so that the
  // list's own selection signals are not sent back to it.
  bool syncing_ = false;
  QPointer<QMenu> menu_;
};

}  // namespace tolvex::ui
