/*
 * Checks a value that holds JSON of a type known only at run time: text is decoded into one of
 * several kinds, read back through typed accessors, compared and encoded again. The accessors
 * return optionals, so asking for the wrong type gives no value and no error.
 */
#include "ecs/any_codable_value.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

using Kind = AnyCodableValue::Kind;

TEST(AnyCodableValue, ReadsEachKindAndAnswersTypedAccessors) {
  struct Case {
    const char* json;
    Kind kind;
    std::optional<std::int64_t> intValue;
    std::optional<double> doubleValue;
    std::optional<bool> boolValue;
    std::optional<std::string> stringValue;
  };
  // Kind follows the value and not the spelling: 3.0 is an integer. A whole number beyond the
  // signed 64-bit range becomes floating, so 9223372036854775807 is still an integer and one more
  // is not. Integers also answer doubleValue(), but the string "5" answers no number accessor.
  const Case cases[] = {
      {"3", Kind::integer, 3, 3.0, {}, {}},
      {"-3", Kind::integer, -3, -3.0, {}, {}},
      {"3.0", Kind::integer, 3, 3.0, {}, {}},
      {"3.5", Kind::floating, {}, 3.5, {}, {}},
      {"1e19", Kind::floating, {}, 1e19, {}, {}},
      {"9223372036854775807", Kind::integer, INT64_MAX, 9223372036854775807.0, {}, {}},
      {"9223372036854775808", Kind::floating, {}, 9223372036854775808.0, {}, {}},
      {"true", Kind::boolean, {}, {}, true, {}},
      {"\"5\"", Kind::string, {}, {}, {}, "5"},
      {"null", Kind::null, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto v = json::decodeText<AnyCodableValue>(c.json);
    EXPECT_EQ(v.kind(), c.kind);
    EXPECT_EQ(v.intValue(), c.intValue);
    EXPECT_EQ(v.doubleValue(), c.doubleValue);
    EXPECT_EQ(v.boolValue(), c.boolValue);
    EXPECT_EQ(v.stringValue(), c.stringValue);
    EXPECT_EQ(v.isNull(), c.kind == Kind::null);
    EXPECT_FALSE(v.arrayValue());
    EXPECT_FALSE(v.objectValue());
  }
}

TEST(AnyCodableValue, NestedValuesRoundTrip) {
  const auto v = json::decodeText<AnyCodableValue>(R"({"a": [1, "x", null], "b": {"c": 2.5, "d": false}})");
  const auto object = v.objectValue();
  ASSERT_TRUE(object);
  const auto a = object->at("a").arrayValue();
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (AnyCodableValue::Array{1, "x", nullptr}));
  // An exact text match, so it fixes the compact form and the order of the members too.
  EXPECT_EQ(json::encodeText(v), R"({"a":[1,"x",null],"b":{"c":2.5,"d":false}})");
  EXPECT_EQ(json::decodeText<AnyCodableValue>(json::encodeText(v)), v);
}

// Equality is stricter than the accessors: 3 and 3.0 differ when built in code, though both give
// 3.0 from doubleValue().
TEST(AnyCodableValue, EqualityKeepsTheKind) {
  EXPECT_NE(AnyCodableValue(3), AnyCodableValue(3.0));
  EXPECT_NE(AnyCodableValue(true), AnyCodableValue(1));
  EXPECT_EQ(AnyCodableValue(std::size_t{3}), AnyCodableValue(3));
  // 2^63 is one past INT64_MAX, so it is stored as a double and does not wrap to a negative
  // integer.
  EXPECT_EQ(AnyCodableValue(std::uint64_t{1} << 63).kind(), Kind::floating);
  EXPECT_EQ(AnyCodableValue(AnyCodableValue::Object{{"k", 1}}), AnyCodableValue(AnyCodableValue::Object{{"k", 1}}));
  // A whole double written without a fraction reads back as an int, which the
  // accessors do not tell apart.
  const auto back = json::decodeText<AnyCodableValue>(json::encodeText(AnyCodableValue(4.0)));
  EXPECT_EQ(back.intValue(), 4);
  EXPECT_EQ(back.doubleValue(), 4.0);
}

}  // namespace
}  // namespace tolvex
