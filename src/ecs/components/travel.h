// The state of the magic and death rules kept in the world itself: marked
// runes, open gates, ghosts, corpses and summoned creatures. Entities are
// held by their bare ids, which nothing keeps valid: whoever follows one
// checks first that the entity is alive.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/components/places.h"
#include "ecs/grid.h"
#include "json/json.h"

namespace tolvex {

struct RuneMark {
  static constexpr std::string_view componentKey = "rune_mark";
  MapID::Map map = MapID::Map::overworld;
  TileCoord tile;
  std::string place;
  static constexpr auto jsonFields() {
    return json::fields(json::field("map", &RuneMark::map), json::field("tile", &RuneMark::tile),
                      json::field("place", &RuneMark::place));
  }
};

struct GatePortal {
  static constexpr std::string_view componentKey = "gate_portal";
  MapID::Map destMap = MapID::Map::overworld;
  TileCoord destTile;
  std::string destName;
  double closesAt = 0.0;
  static constexpr auto jsonFields() {
    return json::fields(json::field("destMap", &GatePortal::destMap), json::field("destTile", &GatePortal::destTile),
                      json::field("destName", &GatePortal::destName), json::field("closesAt", &GatePortal::closesAt));
  }
};

struct Ghost {
  static constexpr std::string_view componentKey = "ghost";
  std::optional<std::uint64_t> corpse;
  double diedAt = 0.0;
  static constexpr auto jsonFields() {
    return json::fields(json::optionalField("corpse", &Ghost::corpse), json::field("diedAt", &Ghost::diedAt));
  }
};

// `equipped` is keyed by slot words; the record itself does not check them.
struct Corpse {
  static constexpr std::string_view componentKey = "corpse";
  std::uint64_t owner = 0;
  std::string ownerName;
  std::vector<std::uint64_t> items;
  std::map<std::string, std::uint64_t> equipped;
  std::int64_t gold = 0;
  double decaysAt = 0.0;
  static constexpr auto jsonFields() {
    return json::fields(json::field("owner", &Corpse::owner), json::field("ownerName", &Corpse::ownerName),
                      json::field("items", &Corpse::items), json::field("equipped", &Corpse::equipped),
                      json::field("gold", &Corpse::gold),   json::field("decaysAt", &Corpse::decaysAt));
  }
};

struct Summoned {
  static constexpr std::string_view componentKey = "summoned";
  std::uint64_t owner = 0;
  std::string ownerName;
  bool wild = false;
  static constexpr auto jsonFields() {
    return json::fields(json::field("owner", &Summoned::owner), json::field("ownerName", &Summoned::ownerName),
                      json::field("wild", &Summoned::wild));
  }
};

}  // namespace tolvex
