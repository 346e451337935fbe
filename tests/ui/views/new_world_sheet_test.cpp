/*
 * Drives the new-world dialog through its widgets, found by object name or caption, on top of a
 * real model whose worlds are files on disk. A fixture test calls present() first, which raises
 * the model's flag and shows a fresh sheet; it then types or clicks and reads the outcome from the
 * sheet, the model and the library. The rules for names and seeds are static functions, so two
 * plain tests call them without a window. The screen test replaces the static function that
 * supplies the free screen area and has to put the old one back.
 */
#include "ui/views/new_world_sheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/views/view_fixture.h"

namespace tolvex::ui {
namespace {

class NewWorldSheetTest : public ViewFixture {
 protected:
  // The sheet as the window presents it: the model's flag is up.
  NewWorldSheet& present() {
    // A second present() in the same test reuses the model, so worlds and flags carry over from
    // the first sheet to the next.
    HostModel& host = model ? *model : launch();
    host.setShowingNewWorld(true);
    auto* sheet = keep(new NewWorldSheet(host));
    sheet->show();
    return *sheet;
  }

  // The name must exist in the sheet: findChild() gives null otherwise, and callers dereference
  // the result at once.
  static QLineEdit* field(QWidget& sheet, const char* name) { return sheet.findChild<QLineEdit*>(name); }
  static QPushButton* button(QWidget& sheet, const QString& text) {
    // The whole caption has to match, and the first push button in child order wins, so a caption
    // used twice yields just one of them.
    for (auto* candidate : sheet.findChildren<QPushButton*>()) {
      if (candidate->text() == text) return candidate;
    }
    return nullptr;
  }
  static QString label(QWidget& sheet, const char* name) { return sheet.findChild<QLabel*>(name)->text(); }

  // Names come in the library's order. Tests compare the whole vector, so a world too many fails
  // as well as a missing one.
  std::vector<std::string> worldNames() const {
    std::vector<std::string> names;
    for (const auto& entry : model->library().entries()) names.push_back(entry.name);
    return names;
  }
};

TEST_F(NewWorldSheetTest, OpensWithTheInitialChoices) {
  NewWorldSheet& sheet = present();
  // Any of the suggestions may be filled in, so this asks for membership and not for one fixed
  // name.
  EXPECT_TRUE(NewWorldSheet::suggestedNames().contains(field(sheet, "name")->text()));
  EXPECT_EQ(NewWorldSheet::suggestedNames(),
            QStringList({"Elderwood", "Thornhold", "Ashenmere", "Brightwater", "Stonecrest", "Mistvale"}));

  const auto rows = sheet.findChildren<QAbstractButton*>("pace");
  ASSERT_EQ(rows.size(), 5);
  const QStringList titles = {"Swift", "Brisk", "Standard", "Patient", "Legendary"};
  for (int i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]->text(), titles[i]);
    // Exactly one row may be checked at the start: index 2, Standard. The message prints the index
    // of a row that disagrees.
    EXPECT_EQ(rows[i]->isChecked(), i == 2) << i;
  }
  EXPECT_TRUE(button(sheet, "Standard")->isChecked());
  EXPECT_TRUE(button(sheet, "Corpse keeps things")->isChecked());
  EXPECT_EQ(label(sheet, "modeDetail"), "Drop some gold on death");
  EXPECT_EQ(label(sheet, "deathDetail"), "Your corpse holds your things");
  EXPECT_FALSE(field(sheet, "seed")->isVisible()) << "Advanced starts folded";
  EXPECT_TRUE(field(sheet, "seed")->text().isEmpty());
  // Return in a dialog presses its default button, which is what lets the name field submit the
  // sheet in the next test.
  EXPECT_TRUE(button(sheet, "Make World")->isDefault());
}

TEST_F(NewWorldSheetTest, ReturnMakesTheWorldUnderTheTrimmedNameAndCloses) {
  NewWorldSheet& sheet = present();
  QLineEdit* name = field(sheet, "name");
  name->setText("  Mistvale  ");
  QTest::keyClick(name, Qt::Key_Return);

  EXPECT_EQ(worldNames(), std::vector<std::string>{"Mistvale"});
  ASSERT_TRUE(model->selected());
  EXPECT_EQ(model->selected()->name, "Mistvale");
  // The test never lowers the flag that present() raised, so accepting the sheet must have done
  // it.
  EXPECT_FALSE(model->showingNewWorld());
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(NewWorldSheetTest, EscapeClosesWithoutMakingAWorld) {
  NewWorldSheet& sheet = present();
  // Both choices are moved away from their defaults, so that the second sheet below can show it
  // does not inherit them.
  QTest::mouseClick(button(sheet, "Hardcore"), Qt::LeftButton);
  sheet.findChildren<QAbstractButton*>("pace").front()->click();
  QTest::keyClick(field(sheet, "name"), Qt::Key_Escape);

  EXPECT_TRUE(worldNames().empty());
  EXPECT_FALSE(model->showingNewWorld());
  EXPECT_FALSE(sheet.isVisible());

  // The next presentation starts afresh.
  NewWorldSheet& again = present();
  EXPECT_TRUE(button(again, "Standard")->isChecked());
  EXPECT_TRUE(again.findChildren<QAbstractButton*>("pace")[2]->isChecked());
}

TEST_F(NewWorldSheetTest, BlankNameKeepsMakeWorldDisabled) {
  NewWorldSheet& sheet = present();
  QLineEdit* name = field(sheet, "name");
  // An empty name, plain spaces, then a tab with no-break, ideographic and em spaces: blankness
  // has to be judged beyond ASCII.
  for (const QString& blank : {QString(""), QString("   "), QString::fromUtf16(u"\t\u00A0\u3000\u2003")}) {
    name->setText(blank);
    EXPECT_FALSE(button(sheet, "Make World")->isEnabled()) << blank.toStdString();
    // Return must not get round the disabled button: the sheet stays open and no world appears.
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible());
  }
  EXPECT_TRUE(worldNames().empty());
  EXPECT_TRUE(model->showingNewWorld());
  name->setText(" x");
  EXPECT_TRUE(button(sheet, "Make World")->isEnabled());
}

// On any screen the whole sheet fits, title bar and all, and its buttons
// show; a screen too short for the form scrolls it, Advanced's field
// included. A 1366x768 laptop keeps a 32-point top bar.
TEST_F(NewWorldSheetTest, FitsTheScreenAndScrollsTheFormWhenItIsShort) {
  const auto saved = NewWorldSheet::availableArea;
  struct Case {
    QRect area;
    bool scrolls;
  };
  const Case cases[] = {
      {QRect(0, 32, 1366, 736), true},
      {QRect(0, 0, 1024, 600), true},
      {QRect(0, 0, 1600, 1800), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.area.width()) + "x" + std::to_string(c.area.height()));
    // Set before present(), so the sheet is built and shown under this case's area. `c` is an
    // element of `cases`, which outlives the loop, so the captured reference stays valid while the
    // sheet asks.
    NewWorldSheet::availableArea = [&c](const QWidget&) { return c.area; };
    NewWorldSheet& sheet = present();
    settle(20);
    const auto* form = sheet.findChild<QScrollArea*>("form");
    ASSERT_NE(form, nullptr);
    // Both buttons are whole inside the sheet; the form's last line shows
    // without scrolling only on the tall screen, and scrolling reaches it.
    const auto shows = [&sheet](const QWidget* widget) {
      // The visible region must span the widget's whole rectangle, so a button clipped by a parent
      // fails even though isVisible() is true.
      return widget->isVisible() && widget->visibleRegion().boundingRect() == widget->rect() &&
             sheet.rect().contains(QRect(widget->mapTo(&sheet, QPoint(0, 0)), widget->size()));
    };
    const auto inForm = [form](const QWidget* widget) {
      // Scrolling moves the form's contents, so mapping to the viewport already includes the
      // current scroll position.
      return form->viewport()->rect().contains(QRect(widget->mapTo(form->viewport(), QPoint(0, 0)), widget->size()));
    };
    // Folded has to come first: the click toggles Advanced, and the sheet starts folded.
    for (bool advanced : {false, true}) {
      SCOPED_TRACE(advanced ? "Advanced open" : "Advanced folded");
      if (advanced) QTest::mouseClick(sheet.findChild<QToolButton*>("advanced"), Qt::LeftButton);
      settle(20);
      // The window frame counts against the area too: with 736 free, the sheet may be at most 736
      // minus minimumFrame high.
      EXPECT_LE(sheet.height() + NewWorldSheet::minimumFrame, c.area.height());
      EXPECT_EQ(sheet.width(), 560);
      EXPECT_TRUE(shows(button(sheet, "Make World")));
      EXPECT_TRUE(shows(button(sheet, "Cancel")));
      EXPECT_EQ(form->verticalScrollBar()->isVisible(), c.scrolls);
      if (advanced) {
        // Nothing in the test scrolls before this, so opening Advanced must itself bring the seed
        // field into view.
        EXPECT_TRUE(inForm(field(sheet, "seed")));
      } else {
        // Comparing the two flags checks both directions: the note is in view on the 1800-high
        // screen and out of view on the two short ones.
        EXPECT_EQ(inForm(sheet.findChild<QLabel*>("fixedNote")), !c.scrolls);
      }
    }
    form->verticalScrollBar()->setValue(form->verticalScrollBar()->maximum());
    settle(20);
    EXPECT_TRUE(inForm(sheet.findChild<QLabel*>("fixedNote")));
    // A seed typed before Cancel must leave nothing behind; the check after the loop finds no
    // world from any of the three screens.
    field(sheet, "seed")->setText("7");
    QTest::mouseClick(button(sheet, "Cancel"), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
  }
  // The function is static, so a replacement left in place would reach later tests in this
  // process.
  NewWorldSheet::availableArea = saved;
  EXPECT_TRUE(worldNames().empty());
}

TEST(NewWorldSheetRules, TrimsSpacesAndTabsButNotLineBreaks) {
  // Spaces of several widths go from both ends while the one inside "Ash mere" stays. A newline or
  // the Unicode line separator at an end is kept.
  const std::vector<std::pair<QString, QString>> cases = {
      {"  Mistvale  ", "Mistvale"},
      {QString::fromUtf16(u"\t\u00A0Ash mere\u2003\u202F"), "Ash mere"},
      {"\nAsh\n", "\nAsh\n"},
      {QString::fromUtf16(u"\u2028Ash"), QString::fromUtf16(u"\u2028Ash")},
      {"   ", ""},
  };
  for (const auto& [name, trimmed] : cases) EXPECT_EQ(NewWorldSheet::trimmedName(name), trimmed) << name.toStdString();
}

TEST(NewWorldSheetRules, SeedIsADecimalUnsigned64BitNumberOrNone) {
  constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
  // One leading plus and leading zeros are accepted, spaces and non-ASCII digits are not.
  // 18446744073709551615 is 2^64 - 1 and passes; one more gives no seed instead of wrapping round
  // to 0.
  const std::vector<std::pair<QString, std::optional<std::uint64_t>>> cases = {
      {"42", 42},
      {"+42", 42},
      {"007", 7},
      {"0", 0},
      {"18446744073709551615", largest},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"abc", std::nullopt},
      {"-5", std::nullopt},
      {" 42", std::nullopt},
      {"42 ", std::nullopt},
      {"4 2", std::nullopt},
      {"++4", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {QString::fromUtf16(u"\u0664\u0662"), std::nullopt},
  };
  for (const auto& [text, seed] : cases) EXPECT_EQ(NewWorldSheet::seedFrom(text), seed) << text.toStdString();
}

TEST_F(NewWorldSheetTest, ChosenOptionsAndSeedReachTheWorld) {
  NewWorldSheet& sheet = present();
  field(sheet, "name")->setText("Seeded");
  sheet.findChildren<QAbstractButton*>("pace").front()->click();
  QTest::mouseClick(button(sheet, "Hardcore"), Qt::LeftButton);
  EXPECT_EQ(label(sheet, "modeDetail"), "Lose everything on death");
  // Clicked after Hardcore, so the last choice must win, both in the detail line and in the world
  // made below.
  QTest::mouseClick(button(sheet, "Carefree"), Qt::LeftButton);
  EXPECT_EQ(label(sheet, "modeDetail"), "No penalties on death");
  QTest::mouseClick(button(sheet, "Ghost keeps things"), Qt::LeftButton);
  EXPECT_EQ(label(sheet, "deathDetail"), "You keep your things");

  QTest::mouseClick(sheet.findChild<QToolButton*>("advanced"), Qt::LeftButton);
  QLineEdit* seed = field(sheet, "seed");
  ASSERT_TRUE(seed->isVisible());
  seed->setText("+42");
  QTest::mouseClick(button(sheet, "Make World"), Qt::LeftButton);

  ASSERT_EQ(worldNames(), std::vector<std::string>{"Seeded"});
  const auto made = model->library().entries().front();
  EXPECT_EQ(made.pace, WorldPace::swift);
  EXPECT_EQ(made.mode, GameMode::carefree);
  EXPECT_EQ(made.deathRule, DeathRule::keep);
  // The same seed makes the same world: its random state matches one made
  // directly with 42.
  const auto twin = WorldLibrary().create("Seeded", WorldPace::swift, GameMode::carefree, DeathRule::keep, 42);
  const auto rngState = [](const std::filesystem::path& file) {
    const std::string text = hosting::testing::readText(file);
    const auto at = text.find("\"rngState\"");
    // Sixty characters from the key on serve as the sample to compare; a file without the key
    // gives an empty string.
    return at == std::string::npos ? std::string() : text.substr(at, 60);
  };
  // Checked first, because two files that both lacked the key would compare equal as empty
  // strings.
  EXPECT_FALSE(rngState(made.url).empty());
  EXPECT_EQ(rngState(made.url), rngState(twin));
}

TEST_F(NewWorldSheetTest, AFailedMakeIsTheModelsProblemAndTheSheetClosesAnyway) {
  NewWorldSheet& sheet = present();
  // The worlds folder is a file now, so nothing can be written there.
  std::filesystem::remove_all(worlds());
  // The folder has to be gone before a file can take its path.
  hosting::testing::writeText(worlds(), "not a folder");
  QTest::mouseClick(button(sheet, "Make World"), Qt::LeftButton);

  ASSERT_TRUE(model->problem());
  // Only the opening words are fixed here; what follows them is left open.
  EXPECT_TRUE(model->problem()->starts_with("Couldn't make the world: ")) << *model->problem();
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_FALSE(model->showingNewWorld());
}

}  // namespace
}  // namespace tolvex::ui
