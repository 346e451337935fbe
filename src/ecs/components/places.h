// Which map an entity is on, what the tiles of the built maps are, the record
// of an overworld chunk and a countdown for a timed action.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ecs/grid.h"
#include "json/json.h"

namespace tolvex {

// An entity without MapID is on the overworld; heroes' own entities never
// carry one (their map is recorded on the hero).
struct MapID {
  enum class Map { overworld, city, cave };

  static constexpr std::string_view componentKey = "map_id";
  Map map = Map::overworld;
  static constexpr auto jsonFields() { return json::fields(json::field("map", &MapID::map)); }
};

}  // namespace tolvex

namespace tolvex::json {
template <>
struct EnumNames<MapID::Map> {
  static constexpr std::array<std::string_view, 3> names{"overworld", "city", "cave"};
};
}  // namespace tolvex::json

namespace tolvex {

struct CityBuilding {
  static constexpr std::string_view componentKey = "city_building";
  std::string buildingType;
  std::string emoji;
  std::string buildingName;
  static constexpr auto jsonFields() {
    return json::fields(json::field("buildingType", &CityBuilding::buildingType),
                      json::field("emoji", &CityBuilding::emoji),
                      json::field("buildingName", &CityBuilding::buildingName));
  }
};

struct CityEntrance {
  static constexpr std::string_view componentKey = "city_entrance";
  std::int64_t level = 1;
  static constexpr auto jsonFields() { return json::fields(json::field("level", &CityEntrance::level)); }
};

struct CityExit {
  static constexpr std::string_view componentKey = "city_exit";
  static constexpr bool jsonMarker = true;
};

struct CaveEntrance {
  static constexpr std::string_view componentKey = "cave_entrance";
  static constexpr bool jsonMarker = true;
};

struct CaveExit {
  static constexpr std::string_view componentKey = "cave_exit";
  static constexpr bool jsonMarker = true;
};

struct CaveTreasureRoom {
  static constexpr std::string_view componentKey = "cave_treasure_room";
  static constexpr bool jsonMarker = true;
};

struct CaveDescentPassage {
  static constexpr std::string_view componentKey = "cave_descent_passage";
  static constexpr bool jsonMarker = true;
};

// The number of floors of an overworld dungeon; fixed once made, so changing
// it means replacing the component.
class CaveMaxDepth {
 public:
  static constexpr std::string_view componentKey = "cave_max_depth";

  CaveMaxDepth() = default;
  explicit CaveMaxDepth(std::int64_t maxDepth) : maxDepth_(maxDepth) {}
  std::int64_t maxDepth() const { return maxDepth_; }

  static constexpr auto jsonFields() { return json::fields(json::field("maxDepth", &CaveMaxDepth::maxDepth_)); }

 private:
  std::int64_t maxDepth_ = 0;
};

struct TileInfo {
  static constexpr std::string_view componentKey = "tile_info";
  std::string biomeID;
  bool explored = false;
  static constexpr auto jsonFields() {
    return json::fields(json::field("biomeID", &TileInfo::biomeID), json::field("explored", &TileInfo::explored));
  }
};

struct ChunkInfo {
  static constexpr std::string_view componentKey = "chunk_info";
  ChunkCoord coord;
  bool generated = true;
  static constexpr auto jsonFields() {
    return json::fields(json::field("coord", &ChunkInfo::coord), json::field("generated", &ChunkInfo::generated));
  }
};

struct ActionTimer {
  static constexpr std::string_view componentKey = "action_timer";
  double totalDuration = 0.0;
  double elapsed = 0.0;
  std::optional<std::string> interactionRuleID;
  std::optional<std::uint64_t> sourceEntity;

  void tick(double seconds) { elapsed += seconds; }
  // Comparisons with NaN are false, so a NaN on either side is not complete.
  bool isComplete() const { return elapsed >= totalDuration; }
  // A zero duration gives an infinite or undefined quotient; both read as
  // done, like any quotient of 1 or more.
  double progress() const {
    if (totalDuration == 0.0) return 1.0;
    const double quotient = elapsed / totalDuration;
    if (!std::isfinite(quotient) || quotient >= 1.0) return 1.0;
    return quotient;
  }

  static constexpr auto jsonFields() {
    return json::fields(json::field("totalDuration", &ActionTimer::totalDuration),
                      json::field("elapsed", &ActionTimer::elapsed),
                      json::optionalField("interactionRuleID", &ActionTimer::interactionRuleID),
                      json::optionalField("sourceEntity", &ActionTimer::sourceEntity));
  }
};

}  // namespace tolvex
