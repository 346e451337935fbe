/*
 * Checks the list of worlds at two levels: single rows built from hand-made entries without a
 * model, and a whole sidebar attached to a launched model. The sidebar tests change the model or
 * the library and wait for the rows to follow, then click in the list or trigger menu actions and
 * look for the effect in the model and on disk. Rows are refreshed some time after a change, so
 * they are polled, while the effect of a click or menu action is checked directly after it.
 */
#include "ui/views/sidebar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "ui/views/view_fixture.h"

namespace tolvex::ui {
namespace {

// Each bool adds one hero, and true marks a hero that belongs to a player. All heroes are
// otherwise alike, so only their number and that mark can affect a row.
WorldLibrary::Entry entryWith(WorldPace pace, std::vector<bool> players, std::string name = "Isle") {
  WorldLibrary::Entry entry;
  // The path has to be built before the next statement moves the name away.
  entry.url = "/worlds/" + name + ".json";
  entry.name = std::move(name);
  entry.pace = pace;
  for (const bool hasPlayer : players) entry.heroes.push_back({"Hero", CharacterTemplate::warrior, hasPlayer});
  return entry;
}

// Matches the whole text, ellipsis included, and returns null if nothing fits. Most callers
// trigger the result unchecked, so the text they pass must be exact.
QAction* action(QMenu* menu, const QString& text) {
  for (QAction* candidate : menu->actions()) {
    if (candidate->text() == text) return candidate;
  }
  return nullptr;
}

// Returns the lines in row order.
std::vector<QString> stateLines(const Sidebar& sidebar) {
  std::vector<QString> lines;
  for (const WorldRow* row : sidebar.rows()) lines.push_back(row->findChild<QLabel*>("state")->text());
  return lines;
}

// A hosted row takes its number from the player count it is given, not from the heroes: one hero
// and a count of 2 read as 2 playing. Any other row counts just the heroes with a player, so true,
// true, false, true gives 3 heroes, and a single one takes the singular.
TEST(WorldRow, StateLineSaysWhoPlaysOrThePaceAndPlayersHeroes) {
  struct Case {
    WorldLibrary::Entry entry;
    bool hosted;
    int players;
    const char* line;
  };
  const std::vector<Case> cases = {
      {entryWith(WorldPace::brisk, {}), true, 0, "Hosting \u00B7 waiting"},
      {entryWith(WorldPace::brisk, {true}), true, 2, "Hosting \u00B7 2 playing"},
      {entryWith(WorldPace::brisk, {}), false, 0, "Brisk \u00B7 no heroes"},
      {entryWith(WorldPace::brisk, {false, false}), false, 0, "Brisk \u00B7 no heroes"},
      {entryWith(WorldPace::brisk, {false, true, false}), false, 0, "Brisk \u00B7 1 hero"},
      {entryWith(WorldPace::brisk, {true, true, false, true}), false, 0, "Brisk \u00B7 3 heroes"},
      {entryWith(WorldPace::legendary, {true, true}), false, 0, "Legendary \u00B7 2 heroes"},
  };
  for (const auto& c : cases) {
    WorldRow row(c.entry, c.hosted, c.players);
    EXPECT_EQ(row.findChild<QLabel*>("state")->text(), QString::fromUtf8(c.line));
    EXPECT_EQ(row.findChild<QLabel*>("state")->textFormat(), Qt::PlainText);
    // The dot is not merely hidden on a row that is not hosted; the widget must not exist there.
    EXPECT_EQ(row.findChild<QWidget*>("hostedDot") != nullptr, c.hosted) << c.line;
  }
}

// The name grows to 969 characters, 9 plus 40 times 24, far too wide for 260 pixels. A wrapped
// name would make the row taller than the short one, so equal heights prove a single line. The
// label's text must still be the full name, with its tags as typed.
TEST(WorldRow, ALongOrMarkedUpNameStaysOnOneLineAsWritten) {
  WorldRow shortRow(entryWith(WorldPace::standard, {}, "Isle"), false, 0);
  std::string longName = "<b>Bo</b>";
  for (int i = 0; i < 40; ++i) longName += " and the very long marsh";
  WorldRow longRow(entryWith(WorldPace::standard, {}, longName), false, 0);
  longRow.resize(260, longRow.sizeHint().height());
  longRow.show();
  auto* name = longRow.findChild<QLabel*>("name");
  EXPECT_EQ(name->text(), QString::fromStdString(longName));
  EXPECT_EQ(name->textFormat(), Qt::PlainText);
  EXPECT_EQ(longRow.sizeHint().height(), shortRow.sizeHint().height());
  EXPECT_LE(name->width(), 260);
}

class SidebarTest : public ViewFixture {};

TEST_F(SidebarTest, RowsFollowTheLibraryAndTheHostedWorld) {
  makeWorld("Isle");
  makeWorld("Moor", WorldPace::brisk);
  HostModel& model = launch();
  auto* sidebar = keep(new Sidebar(model));
  ASSERT_EQ(sidebar->rows().size(), 2u);
  const auto& entries = model.library().entries();
  // Rows and library entries are matched by position, so the order has to agree as well as the set
  // of worlds.
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(sidebar->rows()[i]->entry().id(), entries[i].id());

  model.select(std::string("Moor.json"));
  model.setSettings(localOnly);
  model.hostSelected();
  ASSERT_TRUE(model.host().isHosting());
  // Both lines must appear exactly once: Moor gives up its pace for the hosting line while Isle
  // keeps its own, so a sidebar that marked every row would fail.
  ASSERT_TRUE(waitFor([&] {
    const auto lines = stateLines(*sidebar);
    return std::count(lines.begin(), lines.end(), QString::fromUtf8("Hosting \u00B7 waiting")) == 1 &&
           std::count(lines.begin(), lines.end(), QString::fromUtf8("Standard \u00B7 no heroes")) == 1;
  }));
  for (const WorldRow* row : sidebar->rows()) EXPECT_EQ(row->hosted(), row->entry().name == "Moor");

  model.stopHosting();
  ASSERT_TRUE(waitFor([&] {
    const auto lines = stateLines(*sidebar);
    return std::count(lines.begin(), lines.end(), QString::fromUtf8("Brisk \u00B7 no heroes")) == 1;
  }));
}

TEST_F(SidebarTest, TheListAndTheModelShareOneSelection) {
  makeWorld("Isle");
  makeWorld("Moor");
  HostModel& model = launch();
  auto* sidebar = keep(new Sidebar(model));
  sidebar->resize(270, 600);
  sidebar->show();
  QListWidget* list = sidebar->list();
  // Returns an empty string when nothing is selected. The cast relies on every item in the list
  // carrying a WorldRow as its widget.
  const auto selectedID = [&]() -> std::string {
    const auto items = list->selectedItems();
    if (items.isEmpty()) return {};
    return static_cast<WorldRow*>(list->itemWidget(items.front()))->entry().id();
  };
  ASSERT_TRUE(model.selection());
  EXPECT_EQ(selectedID(), *model.selection());

  // A click selects in the model.
  const int other = selectedID() == sidebar->rows()[0]->entry().id() ? 1 : 0;
  const std::string otherID = sidebar->rows()[other]->entry().id();
  // An item view receives its mouse events through the viewport, and visualItemRect is given in
  // viewport coordinates. The sidebar was sized and shown earlier so that the rows have a real
  // position to click.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(other)).center());
  EXPECT_EQ(model.selection(), otherID);

  // The model's choice shows in the list and is not sent back.
  for (const std::optional<std::string>& none :
       {std::optional<std::string>(), std::optional<std::string>("Gone.json")}) {
    // Selecting a real world first makes both passes start from a filled selection; otherwise the
    // second would begin with an empty list and prove nothing.
    model.select(otherID);
    ASSERT_TRUE(waitFor([&] { return selectedID() == otherID; }));
    model.select(none);
    // Gives the list time to answer the change. If clearing its selection were reported back, the
    // model would lose the missing id Gone.json, which it has to keep as set.
    settle(50);
    EXPECT_EQ(selectedID(), "");
    EXPECT_EQ(model.selection(), none);
  }
  // A rescan that changes the rows keeps the model's choice.
  model.select(otherID);
  makeWorld("Fen");
  // The new world may shift the others, so the selection has to be restored by id and not by row
  // number. The later settle catches a change that arrives after the rows are rebuilt.
  model.library().reload();
  ASSERT_TRUE(waitFor([&] { return sidebar->rows().size() == 3; }));
  ASSERT_TRUE(waitFor([&] { return selectedID() == otherID; }));
  settle(50);
  EXPECT_EQ(model.selection(), otherID);
}

// The row's own menu trashes at once; only the Settings tab asks first.
TEST_F(SidebarTest, MoveToTrashActsAtOnceAndRevealShowsTheFile) {
  const auto isle = makeWorld("Isle");
  makeWorld("Moor");
  HostModel& model = launch();
  auto* sidebar = keep(new Sidebar(model));
  sidebar->show();

  QMenu* menu = sidebar->openContextMenu("Isle.json");
  ASSERT_NE(menu, nullptr);
  action(menu, "Show in File Manager")->trigger();
  // Comparing the whole vector also pins that the file was revealed exactly once.
  EXPECT_EQ(revealed, std::vector<std::filesystem::path>{isle});
  EXPECT_TRUE(std::filesystem::exists(isle));

  // The menu is opened anew and looked up by name, so the pointer from the first opening is not
  // used after its action has run.
  sidebar->openContextMenu("Isle.json");
  action(sidebar->findChild<QMenu*>("worldMenu"), "Move to Trash")->trigger();
  EXPECT_FALSE(std::filesystem::exists(isle));
  EXPECT_TRUE(std::filesystem::exists(trashFiles() / "Isle.json"));
  EXPECT_EQ(model.selection(), std::string("Moor.json"));
  settle(50);
  // A question would be a top-level message box. The cast gives null for any other widget, so one
  // non-null result means that something was asked.
  for (QWidget* shown : QApplication::topLevelWidgets()) {
    EXPECT_EQ(qobject_cast<QMessageBox*>(shown), nullptr) << "asked: " << shown->objectName().toStdString();
  }
  ASSERT_TRUE(waitFor([&] { return sidebar->rows().size() == 1; }));
  EXPECT_EQ(sidebar->rows()[0]->entry().name, "Moor");
}

// Starts with no worlds at all: the heading and the add button have to be there even when the list
// is empty.
TEST_F(SidebarTest, AddWorldMenuMakesOrReceives) {
  HostModel& model = launch();
  auto* sidebar = keep(new Sidebar(model));
  EXPECT_TRUE(sidebar->rows().empty());
  EXPECT_EQ(sidebar->findChild<QLabel*>("worldsSection")->text(), "Worlds");
  QMenu* menu = sidebar->addWorldButton()->menu();
  ASSERT_NE(menu, nullptr);
  std::vector<QString> items;
  for (QAction* item : menu->actions()) items.push_back(item->text());
  EXPECT_EQ(items,
            (std::vector<QString>{QString::fromUtf8("New World\u2026"), QString::fromUtf8("Import Saved Game\u2026"),
                                  QString::fromUtf8("Receive from a Device\u2026")}));

  action(menu, QString::fromUtf8("New World\u2026"))->trigger();
  EXPECT_TRUE(model.showingNewWorld());
  action(menu, QString::fromUtf8("Receive from a Device\u2026"))->trigger();
  EXPECT_TRUE(model.host().receiving());
}

}  // namespace
}  // namespace tolvex::ui
