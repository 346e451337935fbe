// The shape of one dungeon floor, apart from what stands on it: the same
// dungeon seed and floor number always give the same shape, whatever else the
// world has drawn.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "ecs/grid.h"

namespace tolvex {

struct CaveLayout {
  // Every tile a hero can stand on.
  std::unordered_set<TileCoord> floor;
  // The room at the end of the main corridor, part of the floor.
  std::unordered_set<TileCoord> endRoom;
  // The end room's centre: the way down, or the boss's place on the last
  // floor.
  TileCoord centre;
};

// Where a hero leaves the level (out, or one floor up).
inline constexpr TileCoord caveExitTile{0, -1};

// The tiles around the entrance that nothing is put on at random, so that a
// hero arriving is never set upon at once.
inline constexpr std::int64_t caveSafeMinX = -3;
inline constexpr std::int64_t caveSafeMaxX = 3;
inline constexpr std::int64_t caveSafeMinY = -1;
inline constexpr std::int64_t caveSafeMaxY = 5;

inline bool inCaveSafeZone(TileCoord tile) {
  return tile.x >= caveSafeMinX && tile.x <= caveSafeMaxX && tile.y >= caveSafeMinY && tile.y <= caveSafeMaxY;
}

// The seed of a floor's own generator; wraps, as any seed may.
std::uint64_t caveLevelSeed(std::uint64_t dungeonSeed, std::int64_t depth);

// Every draw comes from the floor's own generator, in a fixed order.
CaveLayout caveLayout(std::uint64_t dungeonSeed, std::int64_t depth);

}  // namespace tolvex
