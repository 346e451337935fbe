// A record that uses every coding the JSON layer has, for the tests that
// hold the streaming writer and reader to the tree's results.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "json/case_enum.h"
#include "json/json.h"

namespace tolvex::json::samples {

enum class Tone { calm, loud };
enum class Mood { happy, grim };

}  // namespace tolvex::json::samples

namespace tolvex::json {
template <>
struct EnumNames<samples::Tone> {
  static constexpr std::array<std::string_view, 2> names{"calm", "loud"};
};
template <>
struct CaseNames<samples::Mood> {
  static constexpr std::array<std::string_view, 2> names{"happy", "grim"};
};
}  // namespace tolvex::json

namespace tolvex::json::samples {

// Declared with its keys out of order, as many records are.
struct Point {
  std::int64_t y = 0;
  std::int64_t x = 0;
  friend bool operator==(const Point&, const Point&) = default;
  static constexpr auto jsonFields() { return json::fields(field("y", &Point::y), field("x", &Point::x)); }
};

struct Shape {
  struct Circle {
    static constexpr std::string_view caseName = "circle";
    double radius = 0;
    Point centre;
    friend bool operator==(const Circle&, const Circle&) = default;
    static constexpr auto jsonFields() {
      return json::fields(field("radius", &Circle::radius), defaultedField("centre", &Circle::centre));
    }
  };
  struct Dot {
    static constexpr std::string_view caseName = "dot";
    friend bool operator==(const Dot&, const Dot&) = default;
  };
  std::variant<Circle, Dot> value = Dot{};
  friend bool operator==(const Shape&, const Shape&) = default;
};

struct Flag {
  static constexpr bool jsonMarker = true;
  friend bool operator==(const Flag&, const Flag&) = default;
};

// Written by hand: its tree has a key its fields do not name.
struct Tally {
  std::int64_t n = 0;
  friend bool operator==(const Tally&, const Tally&) = default;
  static Value toJson(const Tally& t) { return Value{{"n", t.n}, {"twice", t.n * 2}}; }
  static Tally fromJson(const Value& v) { return Tally{required<std::int64_t>(v, "n")}; }
};

// Read without its current value, a pool starts full; the key of the
// fallback comes after the key that falls back to it.
struct Pool {
  std::int64_t current = 10;
  std::int64_t max = 10;
  friend bool operator==(const Pool&, const Pool&) = default;
  static constexpr auto jsonFields() {
    return json::fields(defaultedField("current", &Pool::current, &Pool::max), defaultedField("max", &Pool::max));
  }
};

struct Everything {
  std::int64_t count = 0;
  std::uint64_t big = 0;
  std::int32_t small = 0;
  double weight = 0;
  bool on = false;
  std::string name;
  Date when;
  Bytes blob;
  Tone tone = Tone::calm;
  Mood mood = Mood::happy;
  Shape shape;
  Flag flag;
  Tally tally;
  Value extra;
  std::vector<Point> points;
  std::set<std::string> tags;
  std::map<std::string, std::int64_t> counts;
  std::optional<Point> corner;
  std::optional<std::int64_t> nullable;
  std::vector<std::optional<std::int64_t>> gaps;
  double rate = 2.5;
  std::optional<std::string> note;
  Pool pool;

  friend bool operator==(const Everything&, const Everything&) = default;
  static constexpr auto jsonFields() {
    using T = Everything;
    return json::fields(field("count", &T::count), field("big", &T::big), field("small", &T::small),
                        field("weight", &T::weight), field("on", &T::on), field("name", &T::name),
                        field("when", &T::when), field("blob", &T::blob), field("tone", &T::tone),
                        field("mood", &T::mood), field("shape", &T::shape), field("flag", &T::flag),
                        field("tally", &T::tally), field("extra", &T::extra), field("points", &T::points),
                        field("tags", &T::tags), field("counts", &T::counts), optionalField("corner", &T::corner),
                        defaultedField("nullable", &T::nullable), field("gaps", &T::gaps),
                        defaultedField("rate", &T::rate), optionalField("note", &T::note), field("pool", &T::pool));
  }
};

// Filled so that every coding shows: negative and huge numbers, escapes and
// non-ASCII text, Base64 of every tail length, nested cases.
inline Everything busyEverything() {
  Everything e;
  e.count = std::numeric_limits<std::int64_t>::min();
  e.big = std::numeric_limits<std::uint64_t>::max();
  e.small = -7;
  e.weight = 0.1;
  e.on = true;
  e.name = "Ann \"the\" \\ Brave\n\t\x01\x1f\x7f é 🐺";
  e.when = Date{1700000000};
  e.blob = {0, 1, 2, 250, 255};
  e.tone = Tone::loud;
  e.mood = Mood::grim;
  e.shape.value = Shape::Circle{1.5, Point{-3, 4}};
  e.tally = Tally{21};
  e.extra = Value{{"z", 1}, {"a", {true, nullptr, 2.5}}};
  e.points = {Point{1, 2}, Point{-1, -2}};
  e.tags = {"b", "a", "é"};
  e.counts = {{"zeta", 1}, {"alpha", -1}, {"Beta", 0}};
  e.corner = Point{9, 8};
  e.nullable = std::nullopt;
  e.gaps = {1, std::nullopt, -3};
  e.rate = 1e-7;
  e.note = "x";
  e.pool = Pool{3, 7};
  return e;
}

}  // namespace tolvex::json::samples
