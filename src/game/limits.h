// Limits of the game layer for what it reads: the world layout comes from a
// content file that may have been copied from anywhere, so every size it
// declares is bounded before the host allocates for it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvex {

// Real worlds are a few dozen chunks across with roads of a few hundred
// tiles; these bounds keep a hostile layout from making the host allocate
// without limit. Glyphs past the bounds read as "~"; road segments longer than
// the bound are skipped; roads stop adding tiles at the total.
inline constexpr std::size_t maxChunkRows = 1024;
inline constexpr std::size_t maxChunkColumns = 1024;
inline constexpr std::int64_t maxRoadSegmentSteps = 65536;
inline constexpr std::size_t maxRoadTiles = std::size_t{1} << 20;

// Coordinates of places farther out than 2^40 tiles are ignored: no real
// layout comes near, and staying there keeps every road and clearing
// computation exact in doubles and free of overflow.
inline constexpr std::int64_t maxPlaceCoordinate = std::int64_t{1} << 40;

}  // namespace tolvex
