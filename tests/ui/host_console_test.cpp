/*
 * Covers the text the console shows: cleaning of single strings, the running activity log and the
 * guide that lists the worlds. The log test drives a real WorldHost through note(), while the
 * guide is fed entries built in memory. The cleaning matters to the guide too, as a world's name
 * can carry control characters.
 */
#include "ui/host_console.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <memory>
#include <sstream>
#include <string>

#include "hosting/world_host.h"

namespace tolvex::ui {
namespace {

TEST(HostConsole, ControlCharactersFromOtherMachinesBecomeSpaces) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  // Each control character becomes one space, even when it takes two bytes: C2 9B turns into a
  // single space, while C2 A0, a no-break space with the same lead byte, must stay. The C1 literal
  // is split because "\x9b2" would be read as one longer hex escape.
  const Case cases[] = {
      {"plain", "Aria joined (2 heroes in this world)", "Aria joined (2 heroes in this world)"},
      {"line break", "Aria\nStopped hosting Isle. Saved.", "Aria Stopped hosting Isle. Saved."},
      {"carriage return and tab", "a\rb\tc", "a b c"},
      {"terminal escape", "\x1b[2JAria", " [2JAria"},
      {"delete", "A\x7f", "A "},
      {"C1 control in UTF-8",
       "A\xc2\x9b"
       "2J",
       "A 2J"},
      {"letters beyond ASCII stay", "Ærin \xc2\xa0 Åsa — ☃", "Ærin \xc2\xa0 Åsa — ☃"},
      {"a cut-off lead byte stays", "A\xc2", "A\xc2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printable(c.text), c.shown);
  }
}

TEST(HostConsole, EveryActivityLineIsPrintedOnceInOrder) {
  std::ostringstream out;
  const auto host = hosting::WorldHost::make();
  host->note("before");
  // Called just once: it prints what is already logged, and the notes below must reach the stream
  // without another call. The stream is declared before the host, so it is destroyed after it.
  printActivity(*host, out);
  EXPECT_EQ(out.str(), "before\n");

  // Past the log's length the oldest lines go; the printer must neither skip
  // nor repeat lines when positions shift.
  std::string expected = "before\n";
  // With "before" this makes 21 lines more than the limit, so positions shift repeatedly while
  // printing goes on.
  const std::size_t count = hosting::WorldHost::maxLogLines + 20;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string text = "line " + std::to_string(i);
    host->note(text);
    expected += text + "\n";
  }
  EXPECT_EQ(out.str(), expected);
}

TEST(HostConsole, TheHeadlessGuideCountsThePlayersHeroesOfEachWorld) {
  using hosting::WorldLibrary;
  const auto world = [](std::string name, std::vector<WorldLibrary::HeroSummary> heroes) {
    WorldLibrary::Entry entry;
    // The path is built before the name is moved from on the next line.
    entry.url = "/nonexistent/" + name + ".json";
    entry.name = std::move(name);
    entry.heroes = std::move(heroes);
    entry.loadable = true;
    // Built from local time, so the expected 14:07 holds in whichever time zone the test runs.
    entry.lastSaved.secondsSince1970 = double(QDateTime(QDate(2026, 3, 5), QTime(14, 7)).toSecsSinceEpoch());
    return entry;
  };
  // The last field is false for Starter, which keeps it out of the count: Isle has two entries but
  // shows "1 hero", and a world with Starter alone shows "no heroes yet".
  const WorldLibrary::HeroSummary starter{"Starter", CharacterTemplate::warrior, false};
  const WorldLibrary::HeroSummary ann{"Ann", CharacterTemplate::mage, true};
  const WorldLibrary::HeroSummary bo{"Bo", CharacterTemplate::ranger, true};
  const std::string guide = headlessGuide("/data/Tolvex Host", {world("Isle", {starter, ann}), world("Two", {ann, bo}),
                                                                world("Far\x1b[2J\nAway", {starter})});
  // One search for the whole block also pins the order of the worlds and that no line comes
  // between them.
  EXPECT_NE(guide.find("Worlds folder: /data/Tolvex Host\n"
                       "  Isle: ready to host (1 hero, last saved 2026-03-05 14:07)\n"
                       "  Two: ready to host (2 heroes, last saved 2026-03-05 14:07)\n"
                       "  Far [2J Away: ready to host (no heroes yet, last saved 2026-03-05 14:07)\n"),
            std::string::npos)
      << guide;
}

}  // namespace
}  // namespace tolvex::ui
