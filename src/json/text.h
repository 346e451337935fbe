// Number and text helpers shared by every layer; none depends on the
// process locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::text {

// Reads a store member name as an entity id: decimal digits with an optional
// leading sign, no spaces; "+7" reads as 7, while "abc", "-1", " 7" and values
// beyond 64 bits do not read.
std::optional<std::uint64_t> parseUnsigned(std::string_view text);

// Rounds half away from zero to `decimals` places (2.25 -> 2.3, -2.25 -> -2.3).
double roundHalfAwayFromZero(double value, int decimals = 0);

// Fixed notation with exactly `decimals` places, rounded half away from zero:
// formatFixed(35.25, 1) == "35.3".
std::string formatFixed(double value, int decimals);

// The shortest text that reads back as the same double, always with a
// fraction or exponent for finite values: 100 -> "100.0", 0.1 -> "0.1".
std::string describe(double value);

// Integer to decimal text.
std::string describe(std::int64_t value);

// The Unicode scalars of UTF-8 text. The JSON reader only hands over valid
// UTF-8, but text built in code may hold anything: a byte that starts no
// valid sequence counts as one replacement character (U+FFFD).
std::u32string unicodeScalars(std::string_view text);

// "an" before a name whose first letter in lower case is a vowel, else "a"
// (also for an empty name).
std::string_view article(std::string_view name);

// The name after its article: "an Iron Ore", "a Sword".
std::string withArticle(std::string_view name);

// "+5 Iron Ore", or "+5" without a name.
std::string plusCount(std::int64_t count, std::string_view what = {});

// Names in lower case, for use inside sentences: ASCII and the capitals of
// Latin-1, Latin Extended-A, basic Greek and Cyrillic are mapped; every other
// byte is kept as it is.
std::string lowercased(std::string_view text);

}  // namespace tolvex::text
