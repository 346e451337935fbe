/*
 * Drives the whole content view through mouse clicks, key presses and direct model calls, and
 * checks both directions of the link between them: model changes must reach the view, and closing
 * something in the view must change the model back. The selection decides between the welcome page
 * and a world's detail, while flags, the receiving state and the current problem decide which
 * sheet or alert is up. Many view updates arrive later than the model change, so the tests poll
 * with waitFor before they look. Waiting with settle gives an unwanted second window time to
 * appear.
 */
#include "ui/views/content_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTextDocument>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "ui/views/desktop.h"
#include "ui/views/new_world_sheet.h"
#include "ui/views/receive_sheet.h"
#include "ui/views/sidebar.h"
#include "ui/views/theme.h"
#include "ui/views/view_fixture.h"
#include "ui/views/welcome_view.h"
#include "ui/views/world_detail.h"

namespace tolvex::ui {
namespace {

// Saves and restores the global file chooser around each test, because a test may replace it to
// avoid a real file dialog.
class ContentViewTest : public testing::ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    savedChooser_ = chooseSavedGame;
  }
  void TearDown() override {
    // A replacement chooser may hold references to locals of the test body, which are gone by now,
    // so the saved one goes back before anything else is torn down.
    chooseSavedGame = savedChooser_;
    ViewFixture::TearDown();
  }

  // The fixed size keeps the geometry checks repeatable, and the short settle lets the first
  // layout and paint happen before a test clicks or grabs pixels.
  ContentView* open(HostModel& model) {
    auto* view = keep(new ContentView(model));
    view->resize(1120, 760);
    view->show();
    settle(20);
    return view;
  }

  // Counts shown dialogs of one type anywhere below the view. Closed dialogs can still be children
  // for a while, so existence alone would count too many.
  template <class Dialog>
  int visible(ContentView* view) {
    int count = 0;
    for (Dialog* dialog : view->findChildren<Dialog*>()) count += dialog->isVisible() ? 1 : 0;
    return count;
  }

  // Matches the exact label and gives nullptr when no button has it. Clicking tests pass the
  // result straight on, so a renamed label must be changed here in the tests too.
  QPushButton* welcomeButton(ContentView* view, const QString& text) {
    for (auto* button : view->welcome()->findChildren<QPushButton*>()) {
      if (button->text() == text) return button;
    }
    return nullptr;
  }

 private:
  std::function<std::optional<std::filesystem::path>(QWidget*)> savedChooser_;
};

TEST_F(ContentViewTest, AnEmptyLibraryShowsTheWelcomeOverTheGlow) {
  HostModel& model = launch();
  ContentView* view = open(model);
  EXPECT_TRUE(view->welcome()->isVisible());
  EXPECT_EQ(view->detail(), nullptr);
  EXPECT_EQ(view->sidebar()->list()->count(), 0);
  EXPECT_GE(view->sidebar()->width(), 240);
  EXPECT_LE(view->sidebar()->width(), 340);
  for (const char* text : {"Make a New World", "Send One from Your iPhone", "Import a Save"}) {
    EXPECT_NE(welcomeButton(view, text), nullptr) << text;
  }

  // Coal, warmed by the ember toward the top trailing corner.
  QWidget* column = view->findChild<QWidget*>("detailColumn");
  // The two samples sit just inside opposite corners, top right and bottom left, so the glow has
  // its strongest and weakest effect on them.
  const QImage image = column->grab().toImage();
  const QColor corner = image.pixelColor(image.width() - 2, 1);
  const QColor far = image.pixelColor(1, image.height() - 2);
  EXPECT_GT(corner.red(), far.red());
  const QColor coal = Theme::coal();
  // The far corner may differ from plain coal by 3 summed over the channels, for example by one
  // step each in red, green and blue, which leaves room for rounding.
  EXPECT_LE(
      std::abs(far.red() - coal.red()) + std::abs(far.green() - coal.green()) + std::abs(far.blue() - coal.blue()), 3);
}

TEST_F(ContentViewTest, TheDetailFollowsTheSelectionAndStartsAfreshForAnotherWorld) {
  makeWorld("Isle");
  makeWorld("Moor");
  HostModel& model = launch();
  ContentView* view = open(model);
  ASSERT_TRUE(model.selection());
  // The pointer is kept to tell a reused detail from a rebuilt one: equal after a rescan of the
  // same world, different after another world is selected.
  WorldDetail* first = view->detail();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->entry().id(), *model.selection());
  EXPECT_FALSE(view->welcome()->isVisible());

  // Hosting and stopping rescans the library: the same world keeps its
  // detail, which is handed the new entry.
  model.setSettings(localOnly);
  model.hostSelected();
  ASSERT_TRUE(model.host().isHosting());
  model.stopHosting();
  // The entry is compared by value with the model's current one, so this passes only once the
  // refreshed entry has been handed over.
  ASSERT_TRUE(waitFor([&] { return view->detail() && view->detail()->entry() == *model.selected(); }));
  EXPECT_EQ(view->detail(), first);

  // A click on the other row builds a new detail for it.
  QListWidget* list = view->sidebar()->list();
  // With two worlds, the row that isn't selected is 1 when row 0 holds the selection and 0
  // otherwise, so the test doesn't depend on which world is selected at launch.
  const int other = view->sidebar()->rows()[0]->entry().id() == *model.selection() ? 1 : 0;
  const std::string otherID = view->sidebar()->rows()[other]->entry().id();
  // The click goes to the viewport because visualItemRect gives viewport coordinates.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(other)).center());
  EXPECT_EQ(model.selection(), otherID);
  ASSERT_TRUE(waitFor([&] { return view->detail() && view->detail()->entry().id() == otherID; }));
  EXPECT_NE(view->detail(), first);

  // A selection that names no world shows the welcome page.
  model.select(std::string("Gone.json"));
  ASSERT_TRUE(waitFor([&] { return view->detail() == nullptr; }));
  EXPECT_TRUE(view->welcome()->isVisible());
}

TEST_F(ContentViewTest, OneNewWorldSheetWhoeverAsksAndItsClosingClearsTheFlag) {
  HostModel& model = launch();
  ContentView* view = open(model);
  QTest::mouseClick(welcomeButton(view, "Make a New World"), Qt::LeftButton);
  // Together with the button click this makes three requests for the same sheet, of which only one
  // may be shown.
  model.setShowingNewWorld(true);
  model.setShowingNewWorld(true);
  ASSERT_TRUE(waitFor([&] { return view->newWorldSheet() != nullptr; }));
  settle(50);
  EXPECT_EQ(visible<NewWorldSheet>(view), 1);
  EXPECT_EQ(view->newWorldSheet()->windowModality(), Qt::WindowModal);

  // Closed by the user: the flag turns false.
  QTest::keyClick(view->newWorldSheet(), Qt::Key_Escape);
  // Checked without waiting: closing the sheet must clear the flag at once, or the next request
  // would find it already set and change nothing.
  EXPECT_FALSE(model.showingNewWorld());
  settle(50);
  EXPECT_EQ(visible<NewWorldSheet>(view), 0);

  // Asked again it opens again; the flag turning false closes it.
  model.setShowingNewWorld(true);
  ASSERT_TRUE(waitFor([&] { return visible<NewWorldSheet>(view) == 1; }));
  model.setShowingNewWorld(false);
  ASSERT_TRUE(waitFor([&] { return visible<NewWorldSheet>(view) == 0; }));
  EXPECT_EQ(view->newWorldSheet(), nullptr);
}

TEST_F(ContentViewTest, TheReceiveSheetShowsWhileWaitingAndClosingItStopsTheWait) {
  HostModel& model = launch();
  ContentView* view = open(model);
  QTest::mouseClick(welcomeButton(view, "Send One from Your iPhone"), Qt::LeftButton);
  ASSERT_TRUE(model.host().receiving());
  ASSERT_TRUE(waitFor([&] { return view->receiveSheet() && view->receiveSheet()->isVisible(); }));
  // Escape stands for the user closing the sheet, which has to end the host's wait as well as hide
  // the window.
  QTest::keyClick(view->receiveSheet(), Qt::Key_Escape);
  EXPECT_FALSE(model.host().receiving());
  settle(50);
  EXPECT_EQ(visible<ReceiveSheet>(view), 0);

  // The host ending the wait by itself closes the sheet.
  model.startReceiving();
  ASSERT_TRUE(waitFor([&] { return visible<ReceiveSheet>(view) == 1; }));
  model.host().stopReceiving();
  ASSERT_TRUE(waitFor([&] { return visible<ReceiveSheet>(view) == 0; }));
}

TEST_F(ContentViewTest, AFailedImportShowsTheAlertUntilOK) {
  const auto bad = root_ / "bad.json";
  std::ofstream(bad) << "<b>not a world</b>";
  const auto worse = root_ / "worse.json";
  std::ofstream(worse) << "[]";
  std::filesystem::path chosen = bad;
  // Captures `chosen` by reference, so assigning another path later changes what the next import
  // picks without installing a new chooser.
  chooseSavedGame = [&](QWidget*) { return std::optional(chosen); };
  HostModel& model = launch();
  ContentView* view = open(model);

  QTest::mouseClick(welcomeButton(view, "Import a Save"), Qt::LeftButton);
  ASSERT_TRUE(model.problem());
  ASSERT_TRUE(waitFor([&] { return view->alert() && view->alert()->isVisible(); }));
  QMessageBox* alert = view->alert();
  EXPECT_EQ(alert->windowTitle(), "Something went wrong");
  EXPECT_EQ(alert->text(), "Something went wrong");
  // The informative text is expected in escaped HTML form, so marks such as the file's <b> show as
  // characters instead of formatting the alert.
  EXPECT_EQ(alert->informativeText(), Qt::convertFromPlainText(QString::fromStdString(*model.problem())));
  // Drawn, it reads as the model's sentence, whatever marks it holds.
  QTextDocument drawn;
  drawn.setHtml(alert->informativeText());
  EXPECT_EQ(drawn.toPlainText(), QString::fromStdString(*model.problem()));
  EXPECT_TRUE(drawn.toPlainText().startsWith("That file isn't a Tolvex world: "));

  // Another failure while it shows changes its text, in the same alert.
  chosen = worse;
  // The second import goes through the sidebar's menu.
  QMenu* add = view->sidebar()->addWorldButton()->menu();
  for (QAction* item : add->actions()) {
    if (item->text() == QString::fromUtf8("Import Saved Game\u2026")) item->trigger();
  }
  ASSERT_TRUE(waitFor(
      [&] { return alert->informativeText() == Qt::convertFromPlainText(QString::fromStdString(*model.problem())); }));
  EXPECT_EQ(view->alert(), alert);

  QTest::keyClick(alert, Qt::Key_Return);
  EXPECT_EQ(model.problem(), std::nullopt);
  settle(100);
  EXPECT_EQ(visible<QMessageBox>(view), 0);
  EXPECT_EQ(view->alert(), nullptr);

  // Only the next failure brings it back.
  QTest::mouseClick(welcomeButton(view, "Import a Save"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return visible<QMessageBox>(view) == 1; }));
}

}  // namespace
}  // namespace tolvex::ui
