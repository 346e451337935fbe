// Where travel leads: a resolved destination, a planned gate with what can
// stop one, and an entry of the warp menu. All are built on request and
// neither saved nor sent as such.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "content/art.h"
#include "ecs/components/places.h"
#include "ecs/grid.h"
#include "game/magic/magic_records.h"

namespace tolvex {

// A destination resolved to a map and tile, with the place's name as
// messages show it.
struct TravelSpot {
  MapID::Map map = MapID::Map::overworld;
  TileCoord tile = TileCoord::origin();
  std::string name;

  friend bool operator==(const TravelSpot&, const TravelSpot&) = default;
};

// The two ends of a gate: beside the caster on its own map, and at the
// destination.
struct GatePlan {
  TileCoord near = TileCoord::origin();
  TravelSpot far;
  TileCoord farTile = TileCoord::origin();

  friend bool operator==(const GatePlan&, const GatePlan&) = default;
};

// Why no gate can be planned.
enum class GateProblem { underground, noDestination, alreadyThere, noRoomHere, noRoomThere };

constexpr std::string_view gateProblemText(GateProblem problem) {
  switch (problem) {
    case GateProblem::underground:
      return "No gate can open underground.";
    case GateProblem::noDestination:
      return "That rune is no longer in your pack.";
    case GateProblem::alreadyThere:
      return "You are already there.";
    case GateProblem::noRoomHere:
      return "There is no room beside you for a gate.";
    case GateProblem::noRoomThere:
      return "Something blocks the far end of the gate.";
  }
  return "";
}

// One entry of the warp menu, identified by `id`.
struct WarpDestination {
  std::string id;
  TravelTarget target;
  std::string name;
  std::string zoneName;
  ArtRef zoneArt;
  std::string levelText;
  bool attuned = false;
  std::optional<std::string> detail = std::nullopt;
};

}  // namespace tolvex
