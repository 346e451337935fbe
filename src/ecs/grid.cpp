#include "ecs/grid.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace tolvex {
namespace {

constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

std::int64_t saturate(__int128 value) {
  if (value > int64Max) return int64Max;
  if (value < int64Min) return int64Min;
  return static_cast<std::int64_t>(value);
}

std::int64_t plus(std::int64_t a, std::int64_t b) { return saturate(static_cast<__int128>(a) + b); }

// Appended piece by piece: "(" + std::to_string(...) trips a false
// -Wstringop-overflow in g++ 12 at -O3.
std::string pairText(std::string_view prefix, std::int64_t a, std::int64_t b) {
  std::string out(prefix);
  out += std::to_string(a);
  out += ", ";
  out += std::to_string(b);
  out += ')';
  return out;
}

}  // namespace

std::array<TileCoord, 4> TileCoord::neighbors() const {
  return {TileCoord{x, plus(y, -1)}, TileCoord{plus(x, 1), y}, TileCoord{x, plus(y, 1)}, TileCoord{plus(x, -1), y}};
}

std::string TileCoord::description() const { return pairText("(", x, y); }

ChunkCoord ChunkCoord::containing(TileCoord tile) {
  return {GridMath::floorDiv(tile.x, chunkSize), GridMath::floorDiv(tile.y, chunkSize)};
}

std::pair<ClosedRange, ClosedRange> ChunkCoord::tileRange() const {
  auto range = [](std::int64_t c) {
    const std::int64_t lower = saturate(static_cast<__int128>(c) * chunkSize);
    return ClosedRange{lower, plus(lower, chunkSize - 1)};
  };
  return {range(cx), range(cy)};
}

std::vector<TileCoord> ChunkCoord::allTiles() const {
  const auto [xs, ys] = tileRange();
  std::vector<TileCoord> tiles;
  tiles.reserve(static_cast<std::size_t>(chunkSize * chunkSize));
  for (std::int64_t i = 0; i < chunkSize; ++i) {
    for (std::int64_t j = 0; j < chunkSize; ++j) tiles.push_back({plus(xs.lower, i), plus(ys.lower, j)});
  }
  return tiles;
}

std::string ChunkCoord::description() const { return pairText("Chunk(", cx, cy); }

namespace GridMath {

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  if (b == 0) return 0;
  if (a == int64Min && b == -1) return int64Max;
  // Truncate, then step down when the remainder shows the true quotient lies
  // below: the same as (a - b + 1) / b for negative a, without its overflow
  // near INT64_MIN.
  std::int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

GridPoint worldPosition(TileCoord tile) {
  return {static_cast<double>(tile.x) * tileSize, static_cast<double>(tile.y) * tileSize};
}

GridPoint tileCenter(TileCoord tile) {
  const auto p = worldPosition(tile);
  return {p.x + tileSize / 2, p.y + tileSize / 2};
}

TileCoord tileCoord(GridPoint point) {
  auto axis = [](double v) -> std::int64_t {
    const double cell = std::floor(v / tileSize);
    if (std::isnan(cell)) return 0;
    // The bounds are exact powers of two; anything at or past them clamps.
    if (cell >= 9223372036854775808.0) return int64Max;
    if (cell < -9223372036854775808.0) return int64Min;
    return static_cast<std::int64_t>(cell);
  };
  return {axis(point.x), axis(point.y)};
}

}  // namespace GridMath
}  // namespace tolvex
