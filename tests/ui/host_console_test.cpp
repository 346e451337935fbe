#include "ui/host_console.h"

#include <gtest/gtest.h>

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
  printActivity(*host, out);
  EXPECT_EQ(out.str(), "before\n");

  // Past the log's length the oldest lines go; the printer must neither skip
  // nor repeat lines when positions shift.
  std::string expected = "before\n";
  const std::size_t count = hosting::WorldHost::maxLogLines + 20;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string text = "line " + std::to_string(i);
    host->note(text);
    expected += text + "\n";
  }
  EXPECT_EQ(out.str(), expected);
}

}  // namespace
}  // namespace tolvex::ui
