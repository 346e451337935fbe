/*
 * Pins down how the JSON layer turns values into text and back, and what it refuses. Records,
 * numbers, enums, dates and Base64 go mainly through decodeText and encodeText, while parse, dump,
 * readCase, casePayload and splitObjectMembers are also called directly. Refusals show as a
 * DecodeError or EncodeError from the coding calls, but as an empty optional from base64Decode,
 * parseISO8601 and splitObjectMembers. How a date is written depends on the DateStyleScope in
 * force, so the place of a date check inside or outside such a block matters.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include "json/base64.h"
#include "json/limits.h"

namespace tolvex::json {
namespace {

enum class Kind { alpha, betaGamma };

struct Sample {
  std::int64_t count = 0;
  std::optional<std::string> label;
  // Stands when the key is absent or null, which is why the first two rows of the table below
  // expect 1.5.
  double weight = 1.5;
  Kind kind = Kind::alpha;
  static constexpr auto jsonFields() {
    return json::fields(field("count", &Sample::count), optionalField("label", &Sample::label),
                      defaultedField("weight", &Sample::weight), defaultedField("kind", &Sample::kind));
  }
};

struct Flag {
  static constexpr bool jsonMarker = true;
};

}  // namespace

template <>
struct EnumNames<Kind> {
  // The text is free to differ from the enumerator: Kind::betaGamma is written as "beta_gamma",
  // matched by position.
  static constexpr std::array<std::string_view, 2> names{"alpha", "beta_gamma"};
};

namespace {

TEST(JsonRecord, ReadsAndWritesDeclaredFields) {
  struct Case {
    const char* input;
    bool ok;
    std::int64_t count;
    std::optional<std::string> label;
    double weight;
  };
  // A number counts as an integer by its value, so 2.0 reads as 2 while 2.5 and true are refused.
  // Null is accepted for the optional label and the defaulted weight, but not for the required
  // count. The unknown key extra is ignored.
  const Case cases[] = {
      {R"({"count":3})", true, 3, std::nullopt, 1.5},
      {R"({"count":2.0,"label":null,"weight":null})", true, 2, std::nullopt, 1.5},
      {R"({"count":2,"label":"x","weight":4,"extra":[1]})", true, 2, "x", 4.0},
      {R"({"count":2.5})", false, 0, {}, 0},
      {R"({"count":true})", false, 0, {}, 0},
      {R"({"count":null})", false, 0, {}, 0},
      {R"({})", false, 0, {}, 0},
      {R"({"count":1,"weight":false})", false, 0, {}, 0},
      {R"({"count":1,"kind":"delta"})", false, 0, {}, 0},
      {R"([1])", false, 0, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    if (!c.ok) {
      // The remaining columns of a refused row are fillers and are not compared.
      EXPECT_THROW(decodeText<Sample>(c.input), DecodeError);
      continue;
    }
    const auto s = decodeText<Sample>(c.input);
    EXPECT_EQ(s.count, c.count);
    EXPECT_EQ(s.label, c.label);
    EXPECT_EQ(s.weight, c.weight);
  }
  Sample s;
  s.count = 7;
  s.kind = Kind::betaGamma;
  // The empty label leaves no key behind, and kind comes before weight because keys are sorted.
  EXPECT_EQ(encodeText(s), R"({"count":7,"kind":"beta_gamma","weight":1.5})");
}

TEST(JsonRecord, ErrorNamesThePath) {
  try {
    decodeText<std::vector<Sample>>(R"([{"count":1},{"count":"no"}])");
    FAIL();
  } catch (const DecodeError& e) {
    // The second element is at fault, so its index 1 comes first and then the key. The sentence
    // after the path is left open here.
    EXPECT_NE(std::string(e.what()).find("[1]: count:"), std::string::npos) << e.what();
  }
}

TEST(JsonNumbers, IntegerAndUnsignedRules) {
  EXPECT_EQ(decodeText<std::uint64_t>("18446744073709551615"), 18446744073709551615ull);
  EXPECT_THROW(decodeText<std::uint64_t>("-1"), DecodeError);
  EXPECT_THROW(decodeText<std::uint64_t>("18446744073709551616"), DecodeError);
  // Fitting the range is not enough for a number in exponent form: 1e19 lies below 2^64, about
  // 1.8e19, and is still refused, while 4.0 is accepted.
  EXPECT_THROW(decodeText<std::uint64_t>("1e19"), DecodeError);
  EXPECT_EQ(decodeText<std::uint64_t>("4.0"), 4u);
  EXPECT_THROW(decodeText<std::int32_t>("3000000000"), DecodeError);
  // Just beyond the largest int64, which is about 9.22e18.
  EXPECT_THROW(decodeText<std::int64_t>("9.3e18"), DecodeError);
  EXPECT_EQ(decodeText<double>("3"), 3.0);
  EXPECT_THROW(decodeText<double>("true"), DecodeError);
  EXPECT_THROW(decodeText<bool>("1"), DecodeError);
  // JSON has no way to write infinity or NaN, so encoding throws instead of producing text that
  // could not be read back.
  EXPECT_THROW(encode(std::numeric_limits<double>::infinity()), EncodeError);
  EXPECT_THROW(encode(std::nan("")), EncodeError);
}

TEST(JsonEnums, TaggedCasesCountOnlyKnownKeys) {
  // The result is the position in the list of names. The key other is not in that list and does
  // not count, so moved is still the single case.
  EXPECT_EQ(readCase(parse(R"({"moved":{},"other":1})"), {"moved", "bumped"}), 0u);
  EXPECT_EQ(readCase(parse(R"({"bumped":{"_0":1}})"), {"moved", "bumped"}), 1u);
  for (const char* bad : {R"({})", R"({"moved":{},"bumped":{}})", R"({"x":{}})"}) {
    try {
      readCase(parse(bad), {"moved", "bumped"});
      FAIL() << bad;
    } catch (const DecodeError& e) {
      EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
    }
  }
  EXPECT_EQ(dump(taggedCase("cast")), R"({"cast":{}})");
}

TEST(JsonDocument, SortedCompactDumpAndMarkers) {
  const auto v = parse(R"({"b":{"z":1,"a":[true,null]},"a":"x"})");
  EXPECT_EQ(dump(v), R"({"a":"x","b":{"a":[true,null],"z":1}})");
  EXPECT_EQ(encodeText(Flag{}), "{}");
  EXPECT_NO_THROW(decodeText<Flag>("[1,2]"));
  EXPECT_THROW(parse("{"), DecodeError);
  // Nesting this deep must end in an ordinary DecodeError and not exhaust the stack.
  EXPECT_THROW(parse(std::string(100000, '[')), DecodeError);
  // The byte 0xff never occurs in UTF-8, so the string is refused although its quotes match.
  EXPECT_THROW(parse("\"\xff\""), DecodeError);
}

TEST(JsonBase64, StrictRoundTrip) {
  const Bytes data = toBytes("any carnal pleas");
  // The lengths 0 to 16 cover each remainder modulo 3, and with it zero, one and two padding
  // characters.
  for (std::size_t n = 0; n <= data.size(); ++n) {
    const Bytes prefix(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    const auto text = base64Encode(prefix);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(base64Decode(text), prefix);
  }
  EXPECT_EQ(base64Encode(toBytes("Ma")), "TWE=");
  // In order: a length that is no multiple of 4, padding before a letter, stray bits, a line
  // break, padding alone, and text after padding. In TWF= the last letter is 5, binary 000101, and
  // its low two bits belong to no byte; TWE= has 000100 there, so those bits are zero.
  for (const char* bad : {"TWE", "TW=E", "TWF=", "T\nE=", "====", "TWE=TWE="}) {
    EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
  }
  EXPECT_EQ(decode<Bytes>(encode(data)), data);
  EXPECT_THROW(decodeText<Bytes>(R"("%%%%")"), DecodeError);
}

TEST(JsonDates, BothFormsRoundTrip) {
  const Date d{1000000000.0};  // 2001-09-09T01:46:40Z
  {
    DateStyleScope scope(DateStyle::iso8601);
    EXPECT_EQ(encodeText(d), R"("2001-09-09T01:46:40Z")");
    EXPECT_EQ(decodeText<Date>(R"("2001-09-09T01:46:40Z")"), d);
    EXPECT_THROW(decodeText<Date>(R"("2001-09-09 01:46:40")"), DecodeError);
    EXPECT_THROW(decodeText<Date>("12"), DecodeError);
  }
  // The scope ended with its block, so dates are plain numbers again. They count from the
  // reference date and not from 1970, which is why 0 below reads as referenceOffset.
  EXPECT_EQ(encodeText(Date::fromReference(12.5)), "12.5");
  EXPECT_EQ(decodeText<Date>("0").secondsSince1970, Date::referenceOffset);
  // The fraction is cut off: 0.9 of a second does not round up to 01:46:41.
  EXPECT_EQ(formatISO8601(Date{1000000000.9}), "2001-09-09T01:46:40Z");
}

TEST(JsonDates, RefusesDatesThatWouldRollOver) {
  struct Case {
    const char* text;
    bool valid;
  };
  // 1900 is divisible by 100 but not by 400 and has no 29 February, whereas 2000 has one. Only the
  // form ending in Z is accepted, without fraction or offset, and the year 0000, hour 24 and
  // second 60 are refused.
  const Case cases[] = {
      {"2024-02-29T00:00:00Z", true},       {"2000-02-29T12:00:00Z", true},    {"0001-01-01T00:00:00Z", true},
      {"9999-12-31T23:59:59Z", true},       {"1969-12-31T23:59:59Z", true},    {"2025-04-30T00:00:00Z", true},
      {"2025-02-31T23:59:60Z", false},      {"2025-02-29T00:00:00Z", false},   {"1900-02-29T00:00:00Z", false},
      {"2025-04-31T00:00:00Z", false},      {"2025-13-01T00:00:00Z", false},   {"2025-00-10T00:00:00Z", false},
      {"2025-01-00T00:00:00Z", false},      {"2025-01-32T00:00:00Z", false},   {"2025-01-01T24:00:00Z", false},
      {"2025-01-01T00:60:00Z", false},      {"2025-01-01T00:00:60Z", false},   {"0000-01-01T00:00:00Z", false},
      {"2025-01-01T00:00:00+01:00", false}, {"2025-01-01T00:00:00.5Z", false}, {"2025-01-01t00:00:00Z", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto date = parseISO8601(c.text);
    ASSERT_EQ(date.has_value(), c.valid);
    if (date) {
      EXPECT_EQ(formatISO8601(*date), c.text);
    }
  }
  DateStyleScope scope(DateStyle::iso8601);
  EXPECT_THROW(decodeText<Date>(R"("2025-02-29T00:00:00Z")"), DecodeError);
}

TEST(JsonDates, EveryDayOfLeapAndCommonYearsRoundTrips) {
  // 1 and 9999 are the ends of the accepted range, 100 and 1900 are common years despite being
  // divisible by 4, and 1969 and 1970 lie on either side of zero.
  for (const int year : {1, 4, 100, 1900, 1969, 1970, 2000, 2023, 2024, 9999}) {
    // Adding 10000 and dropping the first digit pads the year to four places: 4 gives 10004 and
    // then 0004.
    const auto first = parseISO8601(std::to_string(10000 + year).substr(1) + "-01-01T00:00:00Z");
    ASSERT_TRUE(first.has_value()) << year;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    std::string previous;
    for (int day = 0; day < (leap ? 366 : 365); ++day) {
      // Uses 23:59:59 of each day, the moment at which an error of one second would spill into the
      // next date.
      const Date lastSecond{first->secondsSince1970 + day * 86400.0 + 86399};
      const std::string text = formatISO8601(lastSecond);
      SCOPED_TRACE(text);
      // The text has a fixed width with the largest unit first, so comparing strings compares
      // times, and each day must come after the one before.
      EXPECT_GT(text, previous);
      EXPECT_EQ(text.substr(0, 4), std::to_string(10000 + year).substr(1));
      EXPECT_EQ(parseISO8601(text), lastSecond);
      previous = text;
    }
  }
  // Fixed values catch an offset that formatting and parsing share, which a round trip alone would
  // not show.
  EXPECT_EQ(parseISO8601("0001-01-01T00:00:00Z"), Date{-62135596800.0});
  EXPECT_EQ(parseISO8601("9999-12-31T23:59:59Z"), Date{253402300799.0});
}

TEST(JsonDocument, RefusesNulBytesEverywhere) {
  using namespace std::string_literals;
  // The s suffix keeps the full length of each literal. Built from a char pointer, the first text
  // would end at its NUL and be the valid document {"a":1}.
  const std::string texts[] = {"{\"a\":1}\0{{{{"s, "\0"s,          "{\"a\":\"x\0y\"}"s,
                               "[1,\0 2]"s,        "{\"a\":1\0}"s, "{\"a\0\":1}"s};
  for (const auto& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    try {
      parse(text);
      ADD_FAILURE() << "parsed";
    } catch (const DecodeError& e) {
      EXPECT_STREQ(e.what(), "The data couldn't be read because it isn't in the correct format.");
    }
    EXPECT_THROW(parse(toBytes(text)), DecodeError);
    EXPECT_THROW(decodeText<Value>(text), DecodeError);
    EXPECT_FALSE(splitObjectMembers(text).has_value());
  }
}

// Three bytes a value of text can cost tens of bytes a value of tree: the
// tree is refused before it is built once the text could hold more values
// than the cap, while strings full of separators count for nothing.
TEST(JsonDocument, RefusesTreesOfTooManyValues) {
  std::string emptyArrays = "[";
  emptyArrays.reserve(3 * maxTreeValues + 2);
  // The loop adds maxTreeValues empty arrays and the line after it one more, all inside the outer
  // array. With a cap of 2 the text would be [[],[],[]].
  for (std::size_t i = 0; i < maxTreeValues; ++i) emptyArrays += "[],";
  emptyArrays += "[]]";
  try {
    parse(emptyArrays);
    ADD_FAILURE() << "parsed";
  } catch (const DecodeError& e) {
    EXPECT_STREQ(e.what(), "The data couldn't be read because it holds too many values.");
  }

  std::string separators = "[\"";
  separators.append(maxTreeValues + 1, ',');
  separators += "\"]";
  // All those commas lie inside one string, so the tree holds just an array and its single
  // element.
  EXPECT_EQ(parse(separators).at(0).get_ref<const std::string&>().size(), maxTreeValues + 1);
}

}  // namespace
}  // namespace tolvex::json

namespace tolvex::json {
namespace {

TEST(JsonEnums, CasePayloadMustBeAnObject) {
  EXPECT_TRUE(casePayload(parse(R"({"loot":{}})"), "loot").is_object());
  EXPECT_THROW(casePayload(parse(R"({"loot":1})"), "loot"), DecodeError);
  EXPECT_THROW(casePayload(parse(R"({"other":{}})"), "loot"), DecodeError);
}

}  // namespace
}  // namespace tolvex::json

namespace tolvex::json {
namespace {
// Has CaseNames where Kind has EnumNames, so it is written as {"angry":{}} and not as a bare
// string; "calm" alone is refused.
enum class Mood { calm, angry };
}  // namespace

template <>
struct CaseNames<Mood> {
  static constexpr std::array<std::string_view, 2> names{"calm", "angry"};
};

namespace {

TEST(JsonEnums, PayloadlessCasesAsOneKeyObjects) {
  EXPECT_EQ(encodeText(Mood::angry), R"({"angry":{}})");
  EXPECT_EQ(decodeText<Mood>(R"({"calm":{},"note":1})"), Mood::calm);
  for (const char* bad : {R"({"calm":1})", R"({"calm":{},"angry":{}})", R"("calm")"}) {
    EXPECT_THROW(decodeText<Mood>(bad), DecodeError) << bad;
  }
}

}  // namespace
}  // namespace tolvex::json

namespace tolvex::json {
namespace {

TEST(JsonDocument, SplitsPlainObjectMembers) {
  const auto split = splitObjectMembers(R"( {"3":{"a":"}]\"," ,"b":[1,{}]}, "12" : 7 } )");
  ASSERT_TRUE(split.has_value());
  ASSERT_EQ(split->size(), 2u);
  EXPECT_EQ((*split)[0].first, "3");
  // Both sides are parsed because the input has a space before a comma that the expected text
  // lacks. The brackets and the comma inside the string must not end the member.
  EXPECT_EQ(parse((*split)[0].second), parse(R"({"a":"}]\",","b":[1,{}]})"));
  EXPECT_EQ((*split)[1].first, "12");
  EXPECT_EQ(parse((*split)[1].second), 7);
  EXPECT_TRUE(splitObjectMembers("{}")->empty());
  // A text the splitter does not handle gives an empty optional, not an exception. That does not
  // make it bad JSON: the second one is valid and is turned down for the escape in its key.
  for (const char* odd : {"[]", R"({"a\u0041":1})", R"({"a":[1})", R"({"a":1} x)", R"({"a":"open})", "{"}) {
    EXPECT_FALSE(splitObjectMembers(odd).has_value()) << odd;
  }
}

}  // namespace
}  // namespace tolvex::json
