/*
 * Drives the settings page of one world with simulated clicks and checks three places against each
 * other: the text on screen, the model's settings and the world's host file. Tests that need the
 * tab make their worlds first, launch the model second and build the tab last, because the tab is
 * bound to the selected world when it is constructed. An edit to a world that is not being hosted
 * reaches the file at once, while an edit to the hosted one stays in the model behind a restart
 * notice until hosting stops or restarts. The stepping rules are also checked directly, without a
 * widget, through two static functions.
 */
#include "ui/views/settings_tab.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "hosting/data_folder.h"
#include "ui/views/view_fixture.h"

namespace tolvex::ui {
namespace {

using hosting::testing::readText;
using hosting::testing::writeText;
using Settings = hosting::WorldLibrary::Settings;

class SettingsTabTest : public ViewFixture {
 protected:
  // Dereferences the selection, so a world must exist and be selected before the call. A test that
  // wants another world has to select it first.
  SettingsTab* show(HostModel& shown) {
    auto* tab = keep(new SettingsTab(shown, *shown.selected()));
    tab->resize(760, 1100);
    tab->show();
    settle();
    return tab;
  }

  // Sends one click per call: a positive direction presses the up arrow, anything else the down
  // arrow. A failed ASSERT returns from this helper only, so the calling test runs on and fails at
  // its next check.
  static void step(SettingsTab* tab, const char* stepper, int direction) {
    auto* arrows = tab->findChild<SettingsTab::Stepper*>(QString::fromLatin1(stepper));
    ASSERT_NE(arrows, nullptr) << stepper;
    QTest::mouseClick(direction > 0 ? arrows->increment() : arrows->decrement(), Qt::LeftButton);
  }

  // The lookup result is used unchecked, so the name must belong to a label that is already in the
  // tab.
  static QString label(SettingsTab* tab, const char* name) {
    return tab->findChild<QLabel*>(QString::fromLatin1(name))->text();
  }

  // Asks whether the notice would be visible if the tab were, so the answer depends on the
  // notice's own state and not on whether the window is really on screen.
  static bool noticeShown(SettingsTab* tab) {
    return tab->findChild<QWidget*>(QStringLiteral("restartNotice"))->isVisibleTo(tab);
  }

  // Gives the path of the stored settings, for tests that compare the raw text. Equal text proves
  // that nothing was changed in the file, which comparing single parsed fields would not.
  static std::filesystem::path hostFile(const std::filesystem::path& world) {
    return WorldLibrary::companion(world, "host");
  }

  // Settings go in before hosting starts, so they are what the host runs with and do not count as
  // an edit waiting for a restart. The problem text is printed if hosting fails.
  void host(HostModel& shown) {
    shown.setSettings(localOnly);
    shown.hostSelected();
    ASSERT_TRUE(shown.host().isHosting()) << shown.problem().value_or("");
  }
};

// One click moves the player limit by 1 and the idle time by 5 minutes, so 8 and 10 become 9 and
// 5. The file is read straight after each click, with no settle, which pins the write as part of
// the click. The titles may follow later and are read after settling.
TEST_F(SettingsTabTest, EditsOfAWorldNotHostedAreWrittenAtOnce) {
  const auto world = makeWorld("Isle");
  HostModel& shown = launch();
  SettingsTab* tab = show(shown);
  EXPECT_EQ(label(tab, "limitTitle"), QStringLiteral("At most 8 players at once"));
  EXPECT_EQ(label(tab, "idleTitle"), QStringLiteral("Send idle players home after 10 minutes"));

  step(tab, "maxPlayers", 1);
  EXPECT_EQ(WorldLibrary::settings(world).maxPlayers, 9);
  step(tab, "idleMinutes", -1);
  EXPECT_EQ(WorldLibrary::settings(world).idleMinutes, 5);
  QTest::mouseClick(tab->findChild<QAbstractButton*>(QStringLiteral("online")), Qt::LeftButton);
  EXPECT_FALSE(WorldLibrary::settings(world).online);
  settle();
  EXPECT_EQ(label(tab, "limitTitle"), QStringLiteral("At most 9 players at once"));
  EXPECT_EQ(label(tab, "idleTitle"), QStringLiteral("Send idle players home after 5 minutes"));
  EXPECT_FALSE(noticeShown(tab));

  // The idle stepper is at its floor: its down arrow does nothing.
  step(tab, "idleMinutes", -1);
  EXPECT_EQ(WorldLibrary::settings(world).idleMinutes, 5);
}

// Entry 0 stands for no rule of its own and is stored as an empty optional, so choosing it must
// remove the earlier choice from the settings and not store some default rule.
TEST_F(SettingsTabTest, ClothPickerWritesTheRuleAndExplainsIt) {
  const auto world = makeWorld("Isle");
  HostModel& shown = launch();
  SettingsTab* tab = show(shown);
  auto* picker = tab->findChild<QComboBox*>(QStringLiteral("clothWear"));
  ASSERT_EQ(picker->count(), 4);
  EXPECT_EQ(picker->currentText(), QStringLiteral("World's own rule"));
  EXPECT_EQ(label(tab, "clothExplanation"), QStringLiteral("Keeps the rule this world was made with."));

  const auto choose = [&](int index) {
    // Qt emits activated only when a user picks an entry, not when the index is set from code, so
    // the signal is sent by hand to imitate a user.
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
    settle();
  };
  choose(3);
  EXPECT_EQ(WorldLibrary::settings(world).clothWear, std::optional(ClothWear::crumble));
  EXPECT_EQ(label(tab, "clothExplanation").toStdString(), std::string(subtitle(ClothWear::crumble)));
  choose(0);
  EXPECT_EQ(WorldLibrary::settings(world).clothWear, std::nullopt);
  EXPECT_EQ(label(tab, "clothExplanation"), QStringLiteral("Keeps the rule this world was made with."));
}

TEST_F(SettingsTabTest, EditsWhileHostedWaitBehindTheNoticeAndAreWrittenWhenHostingStops) {
  const auto world = makeWorld("Isle");
  HostModel& shown = launch();
  host(shown);
  SettingsTab* tab = show(shown);
  const std::string before = readText(hostFile(world));
  EXPECT_FALSE(noticeShown(tab));

  step(tab, "maxPlayers", 1);
  settle();
  EXPECT_TRUE(noticeShown(tab));
  // The edit lives in the model alone at this point: 9 there, while the file still has its text
  // from before the click.
  EXPECT_EQ(shown.settings().maxPlayers, 9);
  EXPECT_EQ(readText(hostFile(world)), before);

  // Back to what is stored: the notice goes, and nothing was written.
  step(tab, "maxPlayers", -1);
  settle();
  EXPECT_FALSE(noticeShown(tab));
  EXPECT_EQ(readText(hostFile(world)), before);

  // Leaves one edit pending, since the two before cancelled each other out and stopping would have
  // had nothing to write.
  step(tab, "maxPlayers", 1);
  ASSERT_TRUE(waitFor([&] { return noticeShown(tab); }));
  shown.stopHosting();
  // The write may come some time after stopHosting returns, hence the polling and its larger
  // limit.
  EXPECT_TRUE(waitFor([&] { return WorldLibrary::settings(world).maxPlayers == 9; }, 10000));
  EXPECT_FALSE(noticeShown(tab));
}

TEST_F(SettingsTabTest, EditsWhileHostedAreWrittenWhenTheTabGoesWithHosting) {
  const auto world = makeWorld("Isle");
  HostModel& shown = launch();
  host(shown);
  SettingsTab* tab = show(shown);
  QTest::mouseClick(tab->findChild<QAbstractButton*>(QStringLiteral("keepAwake")), Qt::LeftButton);
  EXPECT_FALSE(WorldLibrary::settings(world).keepAwake);
  // Hosting stops and the page is rebuilt before the tab redraws.
  shown.stopHosting();
  // There must be no settle before this line. It would give the tab a chance to see that hosting
  // stopped, and the test would no longer show that the edit survives the removal of the tab.
  views.clear();
  EXPECT_TRUE(WorldLibrary::settings(world).keepAwake);
}

// The idle time goes from 10 to 15. The file and the host are checked right after the click, so
// writing, stopping and hosting again must all be done by the time it returns; only the notice may
// take longer to go.
TEST_F(SettingsTabTest, RestartHostingWritesTheEditsAndHostsWithThem) {
  const auto world = makeWorld("Isle");
  HostModel& shown = launch();
  host(shown);
  SettingsTab* tab = show(shown);
  step(tab, "idleMinutes", 1);
  ASSERT_TRUE(waitFor([&] { return noticeShown(tab); }));

  QTest::mouseClick(tab->findChild<QAbstractButton*>(QStringLiteral("restartHosting")), Qt::LeftButton);
  EXPECT_EQ(WorldLibrary::settings(world).idleMinutes, 15);
  EXPECT_TRUE(shown.host().isHosting());
  EXPECT_EQ(shown.host().worldURL(), std::optional(world));
  EXPECT_TRUE(waitFor([&] { return !noticeShown(tab); }));
}

// What counts is whether the world on the page is the hosted one, not whether anything is hosted.
// Isle is selected before host() because that hosts the selection, and Moor before show() because
// that binds the tab. The step then takes Moor from 8 to 7 in its file and leaves Isle at 8.
TEST_F(SettingsTabTest, AnotherWorldHostedCountsAsNotHosted) {
  const auto isle = makeWorld("Isle");
  const auto moor = makeWorld("Moor");
  HostModel& shown = launch();
  shown.select(isle.filename().string());
  host(shown);
  shown.select(moor.filename().string());
  SettingsTab* tab = show(shown);

  step(tab, "maxPlayers", -1);
  settle();
  EXPECT_EQ(WorldLibrary::settings(moor).maxPlayers, 7);
  EXPECT_FALSE(noticeShown(tab));
  EXPECT_EQ(WorldLibrary::settings(isle).maxPlayers, 8);
}

// The limit moves by 1 within 2 to 16, and a value outside lands on the nearest bound whichever
// way it is stepped: -3 gives 2 even going up. The extreme integers matter because adding 1 to the
// largest, or taking 1 from the smallest, would overflow, which is undefined for signed numbers.
TEST_F(SettingsTabTest, StepsStayInRangeAndBringStrayValuesBack) {
  constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
  struct LimitCase {
    std::int64_t from;
    int direction;
    std::int64_t to;
  };
  for (const LimitCase& c :
       {LimitCase{8, 1, 9}, LimitCase{16, 1, 16}, LimitCase{2, -1, 2}, LimitCase{3, -1, 2}, LimitCase{huge, 1, 16},
        LimitCase{huge, -1, 16}, LimitCase{least, -1, 2}, LimitCase{least, 1, 2}, LimitCase{-3, 1, 2}}) {
    EXPECT_EQ(SettingsTab::steppedLimit(c.from, c.direction), c.to) << c.from << " " << c.direction;
  }
  const double infinity = std::numeric_limits<double>::infinity();
  struct IdleCase {
    double from;
    int direction;
    double to;
  };
  // Idle time moves by 5 within 5 to 60: 57.5 going up would be 62.5 and ends at 60, and 7 going
  // down would be 2 and ends at 5. NaN compares false with every bound, so an ordinary clamp would
  // let it through; it has to come out as 5.
  for (const IdleCase& c :
       {IdleCase{10, 1, 15}, IdleCase{60, 1, 60}, IdleCase{5, -1, 5}, IdleCase{7, -1, 5}, IdleCase{57.5, 1, 60},
        IdleCase{1e300, -1, 60}, IdleCase{infinity, -1, 60}, IdleCase{-infinity, 1, 5}, IdleCase{std::nan(""), 1, 5}}) {
    EXPECT_EQ(SettingsTab::steppedIdle(c.from, c.direction), c.to) << c.from << " " << c.direction;
  }
}

// Opening the page must not repair stored values. The idle title drops the fraction toward zero,
// so -7.9 shows as -7 and 12.9 as 12, and -0.5 shows as 0 without a minus sign.
TEST_F(SettingsTabTest, StrayStoredValuesShowAndStayUntilEdited) {
  struct Case {
    const char* idle;  // as written in the file
    const char* limit;
    QString idleShown;
    QString limitShown;
  };
  // 1e20 is above the largest 64-bit integer, about 9.2e18, so its title cannot come from a plain
  // cast to that type. The limit beside it is exactly that largest integer.
  const Case cases[] = {
      {"1e20", "9223372036854775807", QStringLiteral("100000000000000000000"), QStringLiteral("9223372036854775807")},
      {"-7.9", "-3", QStringLiteral("-7"), QStringLiteral("-3")},
      {"12.9", "100", QStringLiteral("12"), QStringLiteral("100")},
      {"-0.5", "0", QStringLiteral("0"), QStringLiteral("0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idle);
    // Each case starts afresh, in this order: the views go before the model they refer to, and the
    // model goes before the folder it reads is emptied. Isle can then be made again.
    views.clear();
    model.reset();
    std::filesystem::remove_all(worlds());
    const auto world = makeWorld("Isle");
    // The text is put together by hand so that the numbers keep their exact spelling and the file
    // can be compared with it later.
    std::string text = R"({"localNetwork":true,"online":false,"direct":false,"idleMinutes":)";
    text += c.idle;
    text += R"(,"maxPlayers":)";
    text += c.limit;
    text += R"(,"keepAwake":false})";
    writeText(hostFile(world), text);
    const Settings read = WorldLibrary::settings(world);
    // keepAwake is the marker that the file was really parsed. Without this check a rejected file
    // would give default settings, and the test would go on with the wrong values.
    ASSERT_FALSE(read.keepAwake) << "the file did not read";

    HostModel& shown = launch();
    SettingsTab* tab = show(shown);
    settle(50);
    EXPECT_EQ(label(tab, "idleTitle"),
              QStringLiteral("Send idle players home after ") + c.idleShown + QStringLiteral(" minutes"));
    EXPECT_EQ(label(tab, "limitTitle"), QStringLiteral("At most ") + c.limitShown + QStringLiteral(" players at once"));
    EXPECT_EQ(shown.settings(), read);
    EXPECT_EQ(readText(hostFile(world)), text);

    // Another edit keeps them; stepping one brings it into range.
    QTest::mouseClick(tab->findChild<QAbstractButton*>(QStringLiteral("direct")), Qt::LeftButton);
    // Flipping another switch rewrites the file, so the stray numbers must come through reading
    // and writing unchanged.
    EXPECT_EQ(WorldLibrary::settings(world).idleMinutes, read.idleMinutes);
    EXPECT_EQ(WorldLibrary::settings(world).maxPlayers, read.maxPlayers);
    // Steps up from below 2 and down from above, so -3 goes to 2 and the largest integer to 16, in
    // line with the table in the stepping test.
    const int towardRange = read.maxPlayers < 2 ? 1 : -1;
    step(tab, "maxPlayers", towardRange);
    EXPECT_EQ(WorldLibrary::settings(world).maxPlayers, SettingsTab::steppedLimit(read.maxPlayers, towardRange));
  }
}

TEST_F(SettingsTabTest, IdleTimesWithoutAWholeNumberStillShow) {
  makeWorld("Isle");
  HostModel& shown = launch();
  SettingsTab* tab = show(shown);
  for (const double idle : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    // NaN and infinity are set through the model because JSON has no number for either. Only the
    // start of the title is pinned, not how such a value is worded.
    Settings settings = shown.settings();
    settings.idleMinutes = idle;
    shown.setSettings(settings);
    settle(20);
    EXPECT_TRUE(label(tab, "idleTitle").startsWith(QStringLiteral("Send idle players home after "))) << idle;
  }
  // The loop leaves infinity in the settings, so one step down lands on the upper bound, 60.
  step(tab, "idleMinutes", -1);
  EXPECT_EQ(shown.settings().idleMinutes, 60);
}

TEST_F(SettingsTabTest, TrashAsksFirstAndCancelKeepsTheWorld) {
  const auto isle = makeWorld("Isle");
  makeWorld("Moor");
  HostModel& shown = launch();
  shown.select(isle.filename().string());
  SettingsTab* tab = show(shown);
  auto* trash = tab->findChild<QAbstractButton*>(QStringLiteral("moveToTrash"));
  EXPECT_EQ(trash->text(), QStringLiteral("Move to Trash…"));

  QTest::mouseClick(trash, Qt::LeftButton);
  // A second click while the question is open must not stack another box. That this line is
  // reached at all shows that the box does not block inside the first click.
  QTest::mouseClick(trash, Qt::LeftButton);
  settle();
  auto boxes = tab->findChildren<QMessageBox*>(QStringLiteral("trashConfirmation"));
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0]->text(), QStringLiteral("Move Isle to the Trash?"));
  // Plain text keeps a world name that contains markup from being rendered as such.
  EXPECT_EQ(boxes[0]->textFormat(), Qt::PlainText);
  QTest::mouseClick(boxes[0]->button(QMessageBox::Cancel), Qt::LeftButton);
  settle(20);
  EXPECT_TRUE(std::filesystem::exists(isle));
  // The cancelled box must be gone, or the lookup by name further down could return it in place of
  // the new one.
  EXPECT_TRUE(tab->findChildren<QMessageBox*>(QStringLiteral("trashConfirmation")).isEmpty());

  QTest::mouseClick(trash, Qt::LeftButton);
  settle();
  auto* box = tab->findChild<QMessageBox*>(QStringLiteral("trashConfirmation"));
  ASSERT_NE(box, nullptr);
  QAbstractButton* move = nullptr;
  // The button is found by its role, so that its wording can be checked separately.
  for (QAbstractButton* button : box->buttons()) {
    if (box->buttonRole(button) == QMessageBox::DestructiveRole) move = button;
  }
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->text(), QStringLiteral("Move to Trash"));
  QTest::mouseClick(move, Qt::LeftButton);
  // No settle comes first: the file has moved by the time the click returns, and the selection has
  // passed to the remaining world.
  EXPECT_FALSE(std::filesystem::exists(isle));
  EXPECT_TRUE(std::filesystem::exists(trashFiles() / isle.filename()));
  EXPECT_EQ(shown.selected()->name, "Moor");
}

TEST_F(SettingsTabTest, WorldFileRowShowsThePathCutInTheMiddleAndReveals) {
  const auto world = makeWorld("Isle");
  HostModel& shown = launch();
  SettingsTab* tab = show(shown);
  auto* path = tab->findChild<SettingsTab::PathLabel*>(QStringLiteral("worldPath"));
  EXPECT_EQ(path->text().toStdString(), world.string());
  // Narrow enough to force the cut. The label keeps the full path as its text and shortens only
  // what it shows, so both the leading slash and the file ending must remain.
  path->setFixedWidth(160);
  settle();
  const QString cut = path->shownText();
  EXPECT_TRUE(cut.contains(QStringLiteral("…")));
  EXPECT_TRUE(cut.endsWith(QStringLiteral(".json")));
  EXPECT_TRUE(cut.startsWith(QStringLiteral("/")));

  QTest::mouseClick(tab->findChild<QAbstractButton*>(QStringLiteral("reveal")), Qt::LeftButton);
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_EQ(revealed[0], world);
}

}  // namespace
}  // namespace tolvex::ui
