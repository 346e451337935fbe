/*
 * Checks how LaunchOptions::parse turns a list of argument strings into optional port, host, sheet
 * and tab values and a help flag. Both tests are tables: a row holds the arguments and the fields
 * expected from them, and one loop parses the row and compares. Rows share no state, so they can
 * be added or moved freely, and SCOPED_TRACE puts a row's label into its failure message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosting/host_model.h"

namespace tolvex::hosting {
namespace {

// An option's value is whatever string follows it, even one that looks like an option itself. With
// --host --tab connection the host becomes "--tab", and that same string still counts as the tab
// option, which takes "connection".
TEST(LaunchOptionsTest, EachOptionTakesTheArgumentAfterItsFirstOccurrence) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    // An absent port and an unreadable one both come out as nullopt, while port 0 is a real value
    // and has to stay distinct from them.
    std::optional<std::uint16_t> port;
    std::optional<std::string> host;
    std::optional<std::string> sheet;
    std::optional<std::string> tab;
  };
  using std::nullopt;
  // A port is an optional single sign and decimal digits whose value fits 0 to 65535. That is why
  // "-0" gives 0 while "-1" gives nothing, and why a long run of leading zeros before 80 is still
  // 80. An unreadable first value is final: "abc" followed by a second --port 9090 leaves the port
  // empty.
  const std::vector<Case> cases = {
      {"nothing given", {"tolvex-host"}, nullopt, nullopt, nullopt, nullopt},
      {"letters", {"tolvex-host", "--port", "abc"}, nullopt, nullopt, nullopt, nullopt},
      {"past 16 bits", {"tolvex-host", "--port", "70000"}, nullopt, nullopt, nullopt, nullopt},
      {"one past the top", {"tolvex-host", "--port", "65536"}, nullopt, nullopt, nullopt, nullopt},
      {"no value", {"tolvex-host", "--port"}, nullopt, nullopt, nullopt, nullopt},
      {"empty value", {"tolvex-host", "--port", ""}, nullopt, nullopt, nullopt, nullopt},
      {"sign alone", {"tolvex-host", "--port", "+"}, nullopt, nullopt, nullopt, nullopt},
      {"minus alone", {"tolvex-host", "--port", "-"}, nullopt, nullopt, nullopt, nullopt},
      {"negative", {"tolvex-host", "--port", "-1"}, nullopt, nullopt, nullopt, nullopt},
      {"space before", {"tolvex-host", "--port", " 80"}, nullopt, nullopt, nullopt, nullopt},
      {"space after", {"tolvex-host", "--port", "80 "}, nullopt, nullopt, nullopt, nullopt},
      {"two signs", {"tolvex-host", "--port", "+-0"}, nullopt, nullopt, nullopt, nullopt},
      {"hexadecimal", {"tolvex-host", "--port", "0x50"}, nullopt, nullopt, nullopt, nullopt},
      {"joined with =", {"tolvex-host", "--port=80"}, nullopt, nullopt, nullopt, nullopt},
      {"other case", {"tolvex-host", "--PORT", "80"}, nullopt, nullopt, nullopt, nullopt},
      {"plus sign", {"tolvex-host", "--port", "+80"}, 80, nullopt, nullopt, nullopt},
      {"minus zero", {"tolvex-host", "--port", "-0"}, 0, nullopt, nullopt, nullopt},
      {"minus zeros", {"tolvex-host", "--port", "-00"}, 0, nullopt, nullopt, nullopt},
      {"zero", {"tolvex-host", "--port", "0"}, 0, nullopt, nullopt, nullopt},
      {"the top", {"tolvex-host", "--port", "65535"}, 65535, nullopt, nullopt, nullopt},
      {"leading zeros", {"tolvex-host", "--port", "00000000000000000000080"}, 80, nullopt, nullopt, nullopt},
      {"first of two", {"tolvex-host", "--port", "8080", "--port", "9090"}, 8080, nullopt, nullopt, nullopt},
      {"first is unreadable", {"tolvex-host", "--port", "abc", "--port", "9090"}, nullopt, nullopt, nullopt, nullopt},
      {"value is the option again", {"tolvex-host", "--port", "--port", "80"}, nullopt, nullopt, nullopt, nullopt},
      {"option as a value is also an option",
       {"tolvex-host", "--host", "--tab", "connection"},
       nullopt,
       "--tab",
       nullopt,
       "connection"},
      {"program path counts", {"--tab", "settings"}, nullopt, nullopt, nullopt, "settings"},
      {"empty name", {"tolvex-host", "--host", ""}, nullopt, "", nullopt, nullopt},
      {"any order, strays ignored",
       {"tolvex-host", "stray", "--tab", "log", "--sheet", "new", "-x", "--host", "Isle", "--port", "4567", "--host",
        "Other"},
       4567,
       "Isle",
       "new",
       "log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LaunchOptions options = LaunchOptions::parse(c.arguments);
    EXPECT_EQ(options.port, c.port);
    // Whole optionals are compared, so a host given as "" differs from a host that was not given.
    EXPECT_EQ(options.host, c.host);
    EXPECT_EQ(options.sheet, c.sheet);
    EXPECT_EQ(options.tab, c.tab);
    // No row in this table holds --help or -h, so the flag has to keep its false default whatever
    // else is parsed.
    EXPECT_FALSE(options.help);
  }
}

TEST(LaunchOptionsTest, HelpIsAskedForAnywhere) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    bool help;
  };
  // Only an argument equal to --help or -h counts, wherever it stands. "--help=yes" and "---help"
  // merely contain the text, and a plain "help" is just the host's value.
  const Case cases[] = {
      {"long", {"tolvex-host", "--help"}, true},
      {"short", {"tolvex-host", "-h"}, true},
      {"among other options", {"tolvex-host", "--host", "Isle", "--help", "--port", "80"}, true},
      {"joined with =", {"tolvex-host", "--help=yes"}, false},
      {"one dash too many", {"tolvex-host", "---help"}, false},
      {"none", {"tolvex-host", "--host", "help"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LaunchOptions::parse(c.arguments).help, c.help);
  }
}

}  // namespace
}  // namespace tolvex::hosting
