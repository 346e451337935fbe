// Limits of the game layer for what it reads: the world layout comes from a
// content file and a saved game from a world file or a player's device, either
// of which may have come from anywhere, so every size is bounded before the
// host allocates for it.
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

// The one limit of a saved game, checked by the writer and by the reader
// alike, so that no world is ever written that could not be opened again. A
// world made from the shipped cards saves to 710 to 860 bytes per entity (71
// MB for the benchmark's 100,000 entities and 8 heroes, 136 MB for a played
// world of 160,000), so a world of 500,000 entities (430 MB at most) fits
// with a fifth to spare. Opening a file holds it and its stores' decoded
// text (three quarters of its size) besides the world; no tree is built.
inline constexpr std::size_t maxSavedGameBytes = std::size_t{512} * 1024 * 1024;

}  // namespace tolvex
