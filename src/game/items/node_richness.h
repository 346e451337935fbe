// The richness grade of a place and the depth of a place: pure functions of
// the world layout's seed, the tile and the gathering tuning, so that a node
// placed again on the same tile of the same world always gets the same grade.
// The rules object wraps them for its maps (GameBridge::richnessID,
// zoneDepth, applyRichness).
#pragma once

#include <cstdint>
#include <string>

#include "content/trades.h"
#include "ecs/grid.h"

namespace tolvex {

class WorldMap;

namespace richness {

// Seed offsets of the richness hash: on the overworld added to the world
// layout's seed; on other maps added together with the current cave's seed.
inline constexpr std::uint64_t overworldSeedOffset = 659918;
inline constexpr std::uint64_t caveSeedOffset = 51838;
// The draw never reaches 1, so the walk over the grades always ends inside.
inline constexpr double drawCeiling = 0.9999;
// A node scaled by its grade keeps at least this many strikes.
inline constexpr std::int64_t minScaledDurability = 2;
// Every place of a cave of fewer than two floors lies this deep.
inline constexpr double shallowCaveDepth = 0.5;

inline constexpr const char* hiddenVeinName = "Ore Vein";
inline constexpr const char* hiddenVeinDescription =
    "Unworked rock, streaked with ore. Dig to find out what it holds.";

// The grade id of tile under the given richness seed (already offset) and
// depth: "normal" without grades or with a total weight of 0 or less.
std::string gradeID(const TradesDefinition::Gathering& tuning, std::uint64_t seed, TileCoord tile, double depth);

// How deep an overworld tile lies in its (bent) zone, 0 to 1: 0 without a
// zone or where the zone's levels do not rise.
double overworldDepth(const WorldMap& map, TileCoord tile);

// How deep a cave floor lies, 0 (first floor) to 1 (deepest).
double caveDepth(std::int64_t currentDepth, std::int64_t maxDepth);

// A node's durability scaled by its grade's `uses`, rounded half away from
// zero and at least minScaledDurability.
std::int64_t scaledDurability(std::int64_t max, double uses);

}  // namespace richness
}  // namespace tolvex
