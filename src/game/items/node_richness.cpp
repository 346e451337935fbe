#include "game/items/node_richness.h"

#include <algorithm>
#include <cmath>

#include "game/world/world_map.h"

namespace tolvex::richness {

std::string gradeID(const TradesDefinition::Gathering& tuning, std::uint64_t seed, TileCoord tile, double depth) {
  // Summed wide: grade weights come from a content file.
  __int128 total = 0;
  for (const auto& grade : tuning.richness) total += grade.weight;
  if (total <= 0 || tuning.richness.empty()) return "normal";

  double r = WorldMap::hash01(tile.x, tile.y, seed) + depth * tuning.richnessDepth;
  if (!(r <= drawCeiling)) r = drawCeiling;  // also pins a NaN from bad tuning
  double t = static_cast<double>(total) * r;
  for (const auto& grade : tuning.richness) {
    t -= static_cast<double>(grade.weight);
    if (t < 0) return grade.id;
  }
  return tuning.richness.back().id;
}

double overworldDepth(const WorldMap& map, TileCoord tile) {
  const ZoneDefinition* zone = map.zone(tile);
  if (zone == nullptr || zone->levelMin >= zone->levelMax) return 0.0;
  const std::int64_t allowed = map.allowedLevel(tile.chunkCoord(), *zone);
  const double span = static_cast<double>(zone->levelMax) - static_cast<double>(zone->levelMin);
  return (static_cast<double>(allowed) - static_cast<double>(zone->levelMin)) / span;
}

double caveDepth(std::int64_t currentDepth, std::int64_t maxDepth) {
  if (maxDepth < 2) return shallowCaveDepth;
  return (static_cast<double>(currentDepth) - 1.0) / (static_cast<double>(maxDepth) - 1.0);
}

std::int64_t scaledDurability(std::int64_t max, double uses) {
  const double scaled = std::round(static_cast<double>(max) * uses);
  // NaN and anything below the floor (including negative tuning) keep the
  // floor; a product beyond the 64-bit range is pinned rather than converted.
  if (!(scaled >= static_cast<double>(minScaledDurability))) return minScaledDurability;
  if (scaled >= 9.2e18) return std::int64_t{9'200'000'000'000'000'000};
  return static_cast<std::int64_t>(scaled);
}

}  // namespace tolvex::richness
