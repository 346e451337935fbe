// The world chronicle's lines, saved with the world.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace tolvex {

// One line of the world's shared history, crediting the heroes named.
struct ChronicleEntry {
  enum class Kind { slay, craft, find, mastery, fall, arrival, quest, world };

  // The world's chronicle counter after it was raised.
  std::int64_t id = 0;
  // Names of the heroes credited, in the order given; empty for `world`.
  std::vector<std::string> heroes;
  std::string text;
  Kind kind = Kind::world;
  // Game time when the line was written.
  double time = 0;

  friend bool operator==(const ChronicleEntry&, const ChronicleEntry&) = default;
  static constexpr auto jsonFields();
};

}  // namespace tolvex

namespace tolvex::json {
template <>
struct EnumNames<ChronicleEntry::Kind> {
  static constexpr std::array<std::string_view, 8> names{"slay", "craft",   "find",  "mastery",
                                                         "fall", "arrival", "quest", "world"};
};
}  // namespace tolvex::json

namespace tolvex {

constexpr auto ChronicleEntry::jsonFields() {
  return json::fields(json::field("id", &ChronicleEntry::id), json::field("heroes", &ChronicleEntry::heroes),
                      json::field("text", &ChronicleEntry::text), json::field("kind", &ChronicleEntry::kind),
                      json::field("time", &ChronicleEntry::time));
}

}  // namespace tolvex
