/*
 * Compares the text helpers with literal results: strict unsigned parsing, rounding with
 * fixed-point output, and the choice of "a" or "an".
 */
#include "json/text.h"

#include <gtest/gtest.h>

#include <clocale>

namespace tolvex::text {
namespace {

TEST(Text, ParseUnsignedMemberNames) {
  struct Case {
    const char* in;
    std::optional<std::uint64_t> out;
  };
  // The last two entries straddle the 64-bit limit: 2^64 - 1 still parses, and one more must give
  // no value instead of wrapping to 0.
  const Case cases[] = {{"12", 12},  {"+7", 7},           {"0", 0},
                        {"abc", {}}, {"-1", {}},          {" 7", {}},
                        {"7 ", {}},  {"", {}},            {"+", {}},
                        {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parseUnsigned(c.in), c.out);
  }
}

TEST(Text, RoundingAndFormatting) {
  EXPECT_EQ(roundHalfAwayFromZero(2.5), 3.0);
  EXPECT_EQ(roundHalfAwayFromZero(-2.5), -3.0);
  // 35.25 is exact in binary, so this is a true tie; rounding half to even would give 35.2.
  EXPECT_EQ(formatFixed(35.25, 1), "35.3");
  EXPECT_EQ(formatFixed(-0.04, 1), "0.0");
  EXPECT_EQ(describe(100.0), "100.0");
  EXPECT_EQ(describe(0.1), "0.1");
  EXPECT_EQ(describe(35.3), "35.3");
  // A comma locale must not change any of it.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    EXPECT_EQ(formatFixed(1.5, 1), "1.5");
    std::setlocale(LC_ALL, "C");
  }
}

TEST(Text, Article) {
  EXPECT_EQ(article("Iron Sword"), "an");
  EXPECT_EQ(article("wolf"), "a");
  EXPECT_EQ(article(""), "a");
  EXPECT_EQ(article("Ogre"), "an");
}

}  // namespace
}  // namespace tolvex::text
