// Table machinery for the record tests of every game subsystem. Each
// subsystem's test lists its own records' exact JSON forms and the inputs they
// must refuse; how a row is checked lives here once, so that every subsystem's
// records are held to the same round trip and the same refusals.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"

namespace tolvex::testing {

// The codec's sentence for an enumeration object that does not hold exactly one
// case key it knows.
inline constexpr std::string_view invalidKeys = "Invalid number of keys found, expected one.";

// One record's exact JSON form: what the value writes, and what decoding that
// form and writing it again gives back.
struct RoundTrip {
  std::string name;
  std::function<json::Value()> encode;
  std::function<json::Value(const json::Value&)> reencode;
  std::string expected;
};

template <class T>
RoundTrip roundTrip(std::string name, T value, std::string expected) {
  return {std::move(name), [value] { return json::encode(value); },
          [](const json::Value& v) { return json::encode(json::decode<T>(v)); }, std::move(expected)};
}

inline void expectRoundTrips(const std::vector<RoundTrip>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expected = json::parse(c.expected);
    const auto written = c.encode();
    EXPECT_EQ(written, expected) << json::dump(written);
    EXPECT_EQ(c.reencode(expected), expected);
  }
}

// One input that a record must refuse to decode.
struct Refusal {
  std::string name;
  std::function<void(const json::Value&)> decode;
  std::string input;
  std::string_view message;  // the end of the message; empty: any decode error
};

// The decoding of a refusal row, named by a value of the record: as(DamageKind{}).
template <class T>
std::function<void(const json::Value&)> as(T) {
  return [](const json::Value& v) { (void)json::decode<T>(v); };
}

inline void expectRefusals(std::span<const Refusal> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.decode(json::parse(c.input));
      ADD_FAILURE() << "decoded";
    } catch (const json::DecodeError& e) {
      if (!c.message.empty()) {
        // Nested failures carry the path to the fault in front of the message.
        EXPECT_TRUE(std::string_view(e.what()).ends_with(c.message)) << e.what();
      }
    }
  }
}

}  // namespace tolvex::testing
