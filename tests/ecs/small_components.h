// Two plain components for tests of the world and the registry that need no
// rules of the game's own components.
#pragma once

#include <cstdint>
#include <string>

#include "json/json.h"

namespace tolvex::testing {

struct Hp {
  std::int64_t current = 0;
  friend bool operator==(const Hp&, const Hp&) = default;
  static constexpr auto jsonFields() { return json::fields(json::field("current", &Hp::current)); }
};

struct Label {
  std::string text;
  friend bool operator==(const Label&, const Label&) = default;
  static constexpr auto jsonFields() { return json::fields(json::field("text", &Label::text)); }
};

}  // namespace tolvex::testing
