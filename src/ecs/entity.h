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

  std::string description() const { return "Entity(" + std::to_string(id) + ")"; }

  static constexpr auto jsonFields() { return std::tuple{json::field("id", &Entity::id)}; }
};

}  // namespace tolvex

template <>
struct std::hash<tolvex::Entity> {
  std::size_t operator()(const tolvex::Entity& e) const noexcept { return std::hash<std::uint64_t>{}(e.id); }
};
