// Places on the unbounded tile grid, the 8 x 8 chunks the overworld is made
// and remembered in, and the small arithmetic between them.
//
// Tiles can come from outside (a player's action, a saved file) and so can be
// as large as any 64-bit value. Every operation here saturates at the ends of
// the 64-bit range instead of overflowing: a distance that does not fit reads
// INT64_MAX, and a neighbour or chunk tile past the edge stays on the edge.
// Tiles of the world itself stay far inside the range, where none of this
// makes a difference.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "json/json.h"

namespace tolvex {

struct ChunkCoord;

struct TileCoord {
  std::int64_t x = 0;
  std::int64_t y = 0;

  static constexpr TileCoord origin() { return {}; }

  friend bool operator==(const TileCoord&, const TileCoord&) = default;
  friend auto operator<=>(const TileCoord&, const TileCoord&) = default;

  ChunkCoord chunkCoord() const;

  // Manhattan distance, saturated at INT64_MAX. Inline: the creature pass
  // measures every creature against every hero each frame.
  std::int64_t distance(TileCoord other) const {
    const __int128 dx = static_cast<__int128>(x) - other.x;
    const __int128 dy = static_cast<__int128>(y) - other.y;
    const __int128 sum = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
    return sum > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(sum);
  }
  std::int64_t manhattan(TileCoord other) const { return distance(other); }
  std::int64_t distanceFromOrigin() const { return distance(origin()); }

  // Up (x, y - 1), right, down, left: rules walk them in this order.
  std::array<TileCoord, 4> neighbors() const;
  std::array<TileCoord, 4> neighbours() const { return neighbors(); }

  // "(3, -2)"
  std::string description() const;

  static constexpr auto jsonFields() {
    return json::fields(json::field("x", &TileCoord::x), json::field("y", &TileCoord::y));
  }
};

// Both ends included.
struct ClosedRange {
  std::int64_t lower = 0;
  std::int64_t upper = 0;

  bool contains(std::int64_t value) const { return value >= lower && value <= upper; }
  friend bool operator==(const ClosedRange&, const ClosedRange&) = default;
};

struct ChunkCoord {
  std::int64_t cx = 0;
  std::int64_t cy = 0;

  static constexpr std::int64_t chunkSize = 8;

  // The chunk that holds a tile (division by 8 rounded towards minus infinity).
  static ChunkCoord containing(TileCoord tile);

  friend bool operator==(const ChunkCoord&, const ChunkCoord&) = default;
  friend auto operator<=>(const ChunkCoord&, const ChunkCoord&) = default;

  // x range 8·cx ... 8·cx + 7, y range 8·cy ... 8·cy + 7.
  std::pair<ClosedRange, ClosedRange> tileRange() const;

  // The 64 tiles, x ascending outside and y ascending inside. Overworld
  // generation draws random numbers while walking this list, so the order is
  // part of what makes a chunk the same every time.
  std::vector<TileCoord> allTiles() const;

  // "Chunk(0, 5)"
  std::string description() const;

  static constexpr auto jsonFields() {
    return json::fields(json::field("cx", &ChunkCoord::cx), json::field("cy", &ChunkCoord::cy));
  }
};

inline ChunkCoord TileCoord::chunkCoord() const { return ChunkCoord::containing(*this); }

// A point on the drawing plane, in drawing units.
struct GridPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const GridPoint&, const GridPoint&) = default;
};

namespace GridMath {

// a / b rounded towards minus infinity. Defined for every b: b == 0 gives 0
// and INT64_MIN / -1 saturates to INT64_MAX.
std::int64_t floorDiv(std::int64_t a, std::int64_t b);

inline constexpr double tileSize = 80.0;

// (x · 80, y · 80)
GridPoint worldPosition(TileCoord tile);
// worldPosition plus 40 on both axes.
GridPoint tileCenter(TileCoord tile);
// The tile under a point: each coordinate / 80 rounded down, clamped to the
// 64-bit range (a NaN coordinate reads as 0).
TileCoord tileCoord(GridPoint point);

}  // namespace GridMath

}  // namespace tolvex

template <>
struct std::hash<tolvex::TileCoord> {
  std::size_t operator()(const tolvex::TileCoord& t) const noexcept {
    const auto hx = std::hash<std::int64_t>{}(t.x);
    const auto hy = std::hash<std::int64_t>{}(t.y);
    return hx ^ (hy + 0x9e3779b97f4a7c15ULL + (hx << 6) + (hx >> 2));
  }
};

template <>
struct std::hash<tolvex::ChunkCoord> {
  std::size_t operator()(const tolvex::ChunkCoord& c) const noexcept {
    return std::hash<tolvex::TileCoord>{}(tolvex::TileCoord{c.cx, c.cy});
  }
};
