/*
 * Opens world pages on a live model and checks what they show while worlds are hosted, swapped,
 * unloadable or edited. A test makes its worlds on disk, launches the model, then opens a page
 * from an entry looked up in the model's library, so that order matters. Clicks go through QTest,
 * and since the page catches up with the host through the event loop, tests wait for the host
 * button's text to change before they look at the rest. The model, the pages and the settings all
 * come from the fixture, which also ends them in order.
 */
#include "ui/views/world_detail.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "ui/views/connection_tab.h"
#include "ui/views/host_app.h"
#include "ui/views/hosting_panel.h"
#include "ui/views/overview_tab.h"
#include "ui/views/settings_tab.h"
#include "ui/views/theme.h"
#include "ui/views/view_fixture.h"

namespace tolvex::ui {
namespace {

// The helpers here read the fixture's model, which is null until launch() has run.
class WorldDetailTest : public ViewFixture {
 protected:
  // Returns a copy, so a test can alter the entry without touching the library. An unknown name
  // records a failure but does not stop the test, which goes on with a default entry.
  WorldLibrary::Entry entryNamed(const std::string& name) {
    for (const auto& entry : model->library().entries()) {
      if (entry.name == name) return entry;
    }
    ADD_FAILURE() << "no world named " << name;
    return {};
  }

  // The page of a world as the main window shows it: the world selected,
  // its settings those of a local network only.
  WorldDetail* page(const WorldLibrary::Entry& entry) {
    // setSettings names no world, so the selection has to come first.
    model->select(entry.id());
    model->setSettings(localOnly);
    // keep() takes ownership, and the fixture destroys its views before the model that the page
    // was given by reference.
    auto* view = keep(new WorldDetail(*model, entry));
    view->resize(1100, 800);
    view->show();
    settle();
    return view;
  }
  WorldDetail* page(const std::string& name) { return page(entryNamed(name)); }

  static GoldButton* hostButton(WorldDetail* view) {
    return view->findChild<GoldButton*>(QStringLiteral("hostButton"));
  }

  // The texts come in the order findChildren meets the chips. Tests rely on it when they compare
  // whole lists or take the last chip as the play time.
  static std::vector<QString> chipTexts(WorldDetail* view) {
    std::vector<QString> texts;
    for (Chip* chip : widgetsOf<Chip>(view)) texts.push_back(chip->text());
    return texts;
  }

  // Hosts through the model alone, with no click. It moves the selection too, so a page for
  // another world is opened afterwards. The ASSERT leaves only this helper: the calling test
  // carries on after a failure.
  void host(const std::string& name) {
    model->select(entryNamed(name).id());
    model->setSettings(localOnly);
    model->hostSelected();
    ASSERT_TRUE(model->host().isHosting()) << model->problem().value_or("");
  }
};

TEST_F(WorldDetailTest, HostThisWorldHostsAndStopHostingStops) {
  makeWorld("Isle");
  launch();
  WorldDetail* view = page("Isle");
  GoldButton* button = hostButton(view);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("Host This World"));
  EXPECT_EQ(button->symbolName(), "play.fill");
  EXPECT_TRUE(button->prominent());
  EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(button->toolTip().isEmpty());
  EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("cannotHost"))->isVisible());
  EXPECT_EQ(view->hostingPanel(), nullptr);

  QTest::mouseClick(button, Qt::LeftButton);
  // The button is one object that changes its text, so the pointer taken above stays good in every
  // state.
  ASSERT_TRUE(waitFor([&] { return button->text() == QStringLiteral("Stop Hosting"); }));
  EXPECT_EQ(model->host().worldURL(), view->entry().url);
  EXPECT_EQ(button->symbolName(), "stop.fill");
  EXPECT_FALSE(button->prominent());
  EXPECT_TRUE(button->toolTip().isEmpty());
  // The panel sits between the header and the tab picker.
  HostingPanel* panel = view->hostingPanel();
  ASSERT_NE(panel, nullptr);
  // Gives the layout time to place the new panel before positions are compared.
  settle(50);
  const QWidget* header = view->findChild<QWidget*>(QStringLiteral("header"));
  const QWidget* picker = view->findChild<QWidget*>(QStringLiteral("tabPicker"));
  EXPECT_TRUE(panel->isVisible());
  // geometry() is relative to the parent, so these comparisons mean something only while header,
  // panel and picker share one.
  EXPECT_LT(header->geometry().bottom(), panel->geometry().top());
  EXPECT_LT(panel->geometry().bottom(), picker->geometry().top());

  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return button->text() == QStringLiteral("Host This World"); }));
  EXPECT_FALSE(model->host().isHosting());
  EXPECT_EQ(view->hostingPanel(), nullptr);
  // Looks through the widget tree as well as asking the accessor: a panel that was merely hidden
  // would still be found here.
  EXPECT_TRUE(widgetsOf<HostingPanel>(view).empty());
  EXPECT_TRUE(button->prominent());
}

TEST_F(WorldDetailTest, AnotherWorldHostedOffersHostThisWorldInsteadWithItsTip) {
  makeWorld("Ashfall");
  makeWorld("Brine");
  launch();
  host("Ashfall");
  // Opening this page selects Brine while Ashfall goes on being hosted, which is the state the
  // button has to describe.
  WorldDetail* view = page("Brine");
  GoldButton* button = hostButton(view);
  EXPECT_EQ(button->text(), QStringLiteral("Host This World Instead"));
  EXPECT_EQ(button->symbolName(), "play.fill");
  EXPECT_TRUE(button->prominent());
  EXPECT_EQ(button->toolTip(), QStringLiteral("Stops hosting Ashfall (saving it) and hosts this one."));
  EXPECT_EQ(view->hostingPanel(), nullptr);

  // A single click must both stop Ashfall and start Brine, with no step in between for the user.
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return button->text() == QStringLiteral("Stop Hosting"); }));
  EXPECT_EQ(model->host().worldURL(), view->entry().url);
  EXPECT_EQ(model->host().worldName(), std::optional<std::string>("Brine"));
  EXPECT_NE(view->hostingPanel(), nullptr);
}

TEST_F(WorldDetailTest, WorldThatDoesNotLoadCannotBeHostedWhateverIsHostedAndSaysWhy) {
  makeWorld("Ashfall");
  makeWorld("Old");
  launch();
  // A button as it shows on the page's dark ground.
  const auto look = [](QWidget* button) {
    QImage image(button->size(), QImage::Format_RGB32);
    image.fill(Theme::coal());
    QPainter painter(&image);
    // DrawWindowBackground is left out so the coal fill stays wherever the button is see-through.
    // A fainter button therefore comes out darker, which the lightness check below depends on.
    button->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  WorldDetail* loadable = page("Old");
  // Taken while nothing is hosted, so the text is the same "Host This World" as on the disabled
  // button and the two pictures can match in size.
  const QImage enabledLook = look(hostButton(loadable));
  EXPECT_FALSE(loadable->findChild<QLabel*>(QStringLiteral("cannotHost"))->isVisible());

  WorldLibrary::Entry old = entryNamed("Old");
  // Only this copy is marked; the library's own entry for Old stays as it was read.
  old.loadable = false;
  WorldDetail* view = page(old);
  GoldButton* button = hostButton(view);
  const QLabel* why = view->findChild<QLabel*>(QStringLiteral("cannotHost"));
  const QString reason =
      QStringLiteral("This world was saved by an older version of Tolvex, which this host can't open.");
  EXPECT_EQ(button->text(), QStringLiteral("Host This World"));
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(button->toolTip(), reason);
  EXPECT_TRUE(why->isVisible());
  EXPECT_EQ(why->text(), reason);
  // It looks disabled: the same button drawn fainter than an enabled one.
  const QImage disabledLook = look(button);
  ASSERT_EQ(disabledLook.size(), enabledLook.size());
  // Half the height in from the left at mid height: a button 40 high is sampled at (20, 20). Equal
  // sizes, asserted above, make it the same spot in both pictures.
  const QPoint inside(button->height() / 2, button->height() / 2);
  EXPECT_LT(QColor(disabledLook.pixel(inside)).lightness(), QColor(enabledLook.pixel(inside)).lightness());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(model->host().isHosting());

  // Hosting another world would normally change the tip to the swap offer, so this checks that the
  // reason wins over it.
  host("Ashfall");
  ASSERT_TRUE(waitFor([&] { return button->text() == QStringLiteral("Host This World Instead"); }));
  EXPECT_FALSE(button->isEnabled());
  // The reason, not the offer to swap worlds.
  EXPECT_EQ(button->toolTip(), reason);
  EXPECT_TRUE(why->isVisible());
  // The rest of the page is there as usual.
  EXPECT_NE(view->tabView(), nullptr);
  EXPECT_EQ(chipTexts(view).size(), 4u);

  // Read again as loadable, the page offers hosting without a word.
  old.loadable = true;
  // The entry is replaced in place, so the button and label found earlier are still the ones on
  // the page.
  view->setEntry(old);
  EXPECT_TRUE(button->isEnabled());
  EXPECT_FALSE(why->isVisible());
  EXPECT_EQ(button->toolTip(), QStringLiteral("Stops hosting Ashfall (saving it) and hosts this one."));
}

// At every window size allowed, down to the smallest with the sidebar at its
// widest, each of the four chips shows whole, beside the host button, clear
// of the others, inside the page.
TEST_F(WorldDetailTest, EveryChipShowsAtEveryWindowSize) {
  makeWorld("Ashfall");
  makeWorld("Heartwood Reach", WorldPace::legendary, GameMode::hardcore, DeathRule::corpse);
  launch();
  // With another world hosted the button carries "Host This World Instead", the longest of its
  // texts in these tests, which leaves the chips the least room.
  host("Ashfall");
  HostApp app(*model);
  // A quit asked of the app does nothing here, so it can't end the test program.
  app.quit = [] {};
  app.show();
  model->select(entryNamed("Heartwood Reach").id());
  QMainWindow* window = app.window();
  const QSize sizes[] = {{940, 640}, {1000, 700}, {1120, 760}, {1600, 1000}};
  for (const QSize& size : sizes) {
    for (const int sidebar : {240, 340}) {
      SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + ", sidebar " +
                   std::to_string(sidebar));
      window->resize(size);
      // The tightest case asks for a 340 sidebar in a 940 window, which leaves about 600 for the
      // page.
      window->findChild<QSplitter*>()->setSizes({sidebar, size.width() - sidebar});
      settle(50);
      // A window whose contents need more room would refuse the size, and the checks below would
      // then run at a larger one.
      EXPECT_EQ(window->size(), size);
      // The page of the world selected before may still be on its way out.
      ASSERT_TRUE(waitFor(
          [&] {
            // processEvents called outside a running event loop can leave deleteLater objects
            // waiting, so their deletion is sent explicitly. Without it the old page might be
            // counted until the wait runs out.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return widgetsOf<WorldDetail>(window).size() == 1;
          },
          20000));
      const auto details = widgetsOf<WorldDetail>(window);
      const WorldDetail* view = details.front();
      // Every box below is mapped to this viewport, so they can be compared with each other, and
      // lying inside it means being seen without scrolling.
      const QWidget* viewport = view->findChild<QScrollArea*>(QStringLiteral("detailScroll"))->viewport();
      const QRect page = viewport->rect();
      const GoldButton* button = hostButton(const_cast<WorldDetail*>(view));
      const QRect buttonBox(button->mapTo(viewport, QPoint(0, 0)), button->size());
      EXPECT_TRUE(page.contains(buttonBox));
      const auto chips = widgetsOf<Chip>(view);
      ASSERT_EQ(chips.size(), 4u);
      std::vector<QRect> boxes;
      for (const Chip* chip : chips) {
        const QRect box(chip->mapTo(viewport, QPoint(0, 0)), chip->size());
        EXPECT_TRUE(chip->isVisible()) << chip->text().toStdString();
        // A chip at exactly its size hint has been neither squeezed nor stretched by the row.
        EXPECT_EQ(chip->size(), chip->sizeHint()) << chip->text().toStdString();
        EXPECT_TRUE(page.contains(box)) << chip->text().toStdString();
        // Not clipped by the row that holds it, and in the header's left
        // column, beside the host button.
        EXPECT_EQ(chip->visibleRegion().boundingRect(), chip->rect()) << chip->text().toStdString();
        EXPECT_LT(box.right(), buttonBox.left()) << chip->text().toStdString();
        // Each chip is held against those before it, so four chips give six pairs, each checked
        // once.
        for (const QRect& other : boxes) EXPECT_FALSE(box.intersects(other)) << chip->text().toStdString();
        boxes.push_back(box);
      }
      // The chips that wrapped push the tab picker down rather than under it.
      const QWidget* picker = view->findChild<QWidget*>(QStringLiteral("tabPicker"));
      for (const QRect& box : boxes) EXPECT_LT(box.bottom(), picker->mapTo(viewport, QPoint(0, 0)).y());
    }
  }
}

TEST_F(WorldDetailTest, ChipsSumUpHowTheWorldWasMadeAndHowLongItWasPlayed) {
  struct Case {
    const char* name;
    WorldPace pace;
    GameMode mode;
    DeathRule rule;
    std::vector<QString> chips;
  };
  const Case cases[] = {
      {"Keep",
       WorldPace::standard,
       GameMode::standard,
       DeathRule::keep,
       {"Standard pace", "Standard", "Ghost keeps things", "0 min played"}},
      {"Corpse",
       WorldPace::brisk,
       GameMode::hardcore,
       DeathRule::corpse,
       {"Brisk pace", "Hardcore", "Corpse keeps things", "0 min played"}},
  };
  // Made before launch() so the model finds them when it first reads the folder.
  for (const Case& c : cases) makeWorld(c.name, c.pace, c.mode, c.rule);
  launch();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorldDetail* view = page(c.name);
    EXPECT_EQ(chipTexts(view), c.chips);
    std::vector<std::string> symbols;
    for (Chip* chip : widgetsOf<Chip>(view)) symbols.push_back(chip->symbolName());
    // The symbols stand for the kind of fact, not its value: both cases expect the same four,
    // hardcore or not.
    EXPECT_EQ(symbols, (std::vector<std::string>{"hourglass", "heart.fill", "figure.walk", "clock"}));
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("worldName"))->text(), QString::fromStdString(c.name));
  }
}

TEST_F(WorldDetailTest, LongNameStaysOnOneLineOnANarrowPage) {
  const std::string name = "The Remarkably Long and Winding Name of a World Nobody Can Remember";
  makeWorld(name);
  launch();
  WorldDetail* view = page(name);
  view->resize(520, 700);
  settle(50);
  const auto* title = view->findChild<QLabel*>(QStringLiteral("worldName"));
  // The label keeps the full name as its text even when there is no room to draw it all.
  EXPECT_EQ(title->text(), QString::fromStdString(name));
  // Exactly one line of the title font; a name that wrapped would make the label at least twice as
  // high.
  EXPECT_EQ(title->height(), QFontMetrics(Theme::display(38)).height());
  EXPECT_LE(title->geometry().right(), hostButton(view)->geometry().left());
}

TEST_F(WorldDetailTest, StartTabIsTheOneNamedInLowerCaseOnTheCommandLine) {
  makeWorld("Isle");
  struct Case {
    std::vector<std::string> arguments;
    WorldDetail::Tab tab;
  };
  const Case cases[] = {
      {{}, WorldDetail::Tab::overview},
      {{"--tab", "connection"}, WorldDetail::Tab::connection},
      {{"--tab", "settings"}, WorldDetail::Tab::settings},
      {{"--tab", "Connection"}, WorldDetail::Tab::overview},
      {{"--tab", "nowhere"}, WorldDetail::Tab::overview},
  };
  // tabNamed takes the capitalised name and refuses the lower-case one, the reverse of the command
  // line, where "Connection" falls back to the overview.
  EXPECT_EQ(WorldDetail::tabNamed("Settings"), WorldDetail::Tab::settings);
  EXPECT_EQ(WorldDetail::tabNamed("settings"), std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "no --tab" : c.arguments.back());
    // launch() replaces the model, so pages still referring to the old one have to go first.
    views.clear();
    launch(c.arguments);
    WorldDetail* view = page("Isle");
    EXPECT_EQ(view->tab(), c.tab);
    QWidget* shown = view->tabView();
    switch (c.tab) {
      case WorldDetail::Tab::overview:
        EXPECT_NE(dynamic_cast<OverviewTab*>(shown), nullptr);
        break;
      case WorldDetail::Tab::settings:
        EXPECT_NE(dynamic_cast<SettingsTab*>(shown), nullptr);
        break;
      case WorldDetail::Tab::connection:
        EXPECT_NE(dynamic_cast<ConnectionTab*>(shown), nullptr);
        break;
    }
    QString segment = QStringLiteral("tab.");
    // The segment's object name is the tab's raw value in lower case, as in "tab.settings".
    segment += QString::fromUtf8(WorldDetail::rawValue(c.tab).data()).toLower();
    EXPECT_TRUE(view->findChild<QAbstractButton*>(segment)->isChecked());
  }
}

TEST_F(WorldDetailTest, PickerSwitchesTabsAndAFreshEntryKeepsTheSettingsBeingEdited) {
  makeWorld("Isle");
  makeWorld("Moor");
  launch();
  WorldDetail* view = page("Isle");
  std::vector<QString> segments;
  for (auto* segment : view->findChild<QWidget*>(QStringLiteral("tabPicker"))->findChildren<QAbstractButton*>()) {
    segments.push_back(segment->text());
  }
  EXPECT_EQ(segments, (std::vector<QString>{"Overview", "Settings", "Connection"}));

  QTest::mouseClick(view->findChild<QAbstractButton*>(QStringLiteral("tab.settings")), Qt::LeftButton);
  EXPECT_EQ(view->tab(), WorldDetail::Tab::settings);
  // A QPointer turns null when its widget is destroyed, which tells a tab that was kept from one
  // that was rebuilt.
  QPointer<QWidget> settings = view->tabView();
  ASSERT_NE(dynamic_cast<SettingsTab*>(settings.data()), nullptr);

  // A rescan hands the same world back with its new play time.
  WorldLibrary::Entry again = view->entry();
  // 3725 seconds are 3600 + 120 + 5, shown as 1 h 2 min with the odd seconds dropped.
  again.playTime = 3725;
  view->setEntry(again);
  settle();
  // The same widget, not just the same kind of tab: rebuilding it would lose edits in progress.
  EXPECT_EQ(view->tabView(), settings.data());
  EXPECT_EQ(chipTexts(view).back(), QStringLiteral("1 h 2 min played"));

  QTest::mouseClick(view->findChild<QAbstractButton*>(QStringLiteral("tab.connection")), Qt::LeftButton);
  EXPECT_EQ(view->tab(), WorldDetail::Tab::connection);
  EXPECT_NE(dynamic_cast<ConnectionTab*>(view->tabView()), nullptr);
  QTest::mouseClick(view->findChild<QAbstractButton*>(QStringLiteral("tab.overview")), Qt::LeftButton);
  EXPECT_NE(dynamic_cast<OverviewTab*>(view->tabView()), nullptr);
  // Switching leaves only the tab shown in the page; the earlier ones are not kept hidden.
  EXPECT_EQ(widgetsOf<OverviewTab>(view).size(), 1u);
  EXPECT_EQ(widgetsOf<ConnectionTab>(view).size(), 0u);

  // Another world's entry is a different page's business, but the tab
  // shown then belongs to it.
  QTest::mouseClick(view->findChild<QAbstractButton*>(QStringLiteral("tab.settings")), Qt::LeftButton);
  settings = view->tabView();
  view->setEntry(entryNamed("Moor"));
  // No events run between setEntry and this check, so the old tab must be destroyed within the
  // call itself. The page stays on the settings tab, but with a new widget for Moor.
  EXPECT_TRUE(settings.isNull());
  EXPECT_NE(dynamic_cast<SettingsTab*>(view->tabView()), nullptr);
  EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("worldName"))->text(), QStringLiteral("Moor"));
}

}  // namespace
}  // namespace tolvex::ui
