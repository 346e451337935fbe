// An entity is only a handle: what it is follows from the components stored
// for it in its World.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

#include "json/json.h"

namespace tolvex {

using EntityID = std::uint64_t;

struct Entity {
  EntityID id = 0;

  friend bool operator==(const Entity&, const Entity&) = default;
  friend auto operator<=>(const Entity&, const Entity&) = default;

  // "Entity(42)". Appended piece by piece: "Entity(" + std::to_string(id)
  // trips a false -Wstringop-overflow in g++ 12 at -O3.
  std::string description() const {
    std::string out = "Entity(";
    out += std::to_string(id);
    out += ')';
    return out;
  }

  static constexpr auto jsonFields() { return json::fields(json::field("id", &Entity::id)); }
};

}  // namespace tolvex

template <>
struct std::hash<tolvex::Entity> {
  std::size_t operator()(const tolvex::Entity& e) const noexcept { return std::hash<std::uint64_t>{}(e.id); }
};
