/*
 * Pins the integer geometry of tiles and chunks at its edges: division that rounds down, distances
 * and neighbours that stop at the ends of the 64-bit range, and a drawing grid fed NaN and huge
 * values. Floor division carries the rest: chunks of 8 by 8 tiles meet cleanly at the origin
 * because tile -1 falls in chunk -1, not in chunk 0.
 */
#include "ecs/grid.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "int64_limits.h"

namespace tolvex {
namespace {

using testing::int64Max;
using testing::int64Min;

TEST(GridMath, FloorDivRoundsTowardsMinusInfinity) {
  struct Case {
    std::int64_t a, b, expected;
  };
  // C++ division truncates, so -9 / 8 would give -1 where -2 is expected. Two rows have no usable
  // quotient: a zero divisor yields 0, and int64Min / -1, one above int64Max, is held at int64Max.
  const Case cases[] = {
      {-1, 8, -1},         {-8, 8, -1}, {-9, 8, -2},         {7, 8, 0},
      {8, 8, 1},           {0, 8, 0},   {int64Min, 8, int64Min / 8}, {int64Min + 1, 8, int64Min / 8},
      {int64Max, 8, int64Max / 8}, {7, -2, -4}, {-7, -2, 3},         {int64Min, -1, int64Max},
      {5, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " / " + std::to_string(c.b));
    EXPECT_EQ(GridMath::floorDiv(c.a, c.b), c.expected);
  }
}

TEST(TileCoord, ChunkDistanceAndNeighbours) {
  struct Case {
    TileCoord tile;
    ChunkCoord chunk;
  };
  const Case cases[] = {{{-1, -1}, {-1, -1}},
                        {{-8, 7}, {-1, 0}},
                        {{8, -9}, {1, -2}},
                        {{0, 0}, {0, 0}},
                        {{int64Min, int64Max}, {int64Min / 8, int64Max / 8}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tile.description());
    EXPECT_EQ(c.tile.chunkCoord(), c.chunk);
    EXPECT_EQ(ChunkCoord::containing(c.tile), c.chunk);
  }

  EXPECT_EQ((TileCoord{2, 3}.distance({-1, 5})), 5);
  EXPECT_EQ((TileCoord{2, 3}.manhattan({2, 3})), 0);
  EXPECT_EQ((TileCoord{int64Min, int64Min}.distance({int64Max, int64Max})), int64Max);
  EXPECT_EQ((TileCoord{int64Min, 0}.distanceFromOrigin()), int64Max);

  const auto around = TileCoord::origin().neighbors();
  EXPECT_EQ(around, (std::array<TileCoord, 4>{TileCoord{0, -1}, {1, 0}, {0, 1}, {-1, 0}}));
  const auto edge = TileCoord{int64Max, int64Min}.neighbours();
  // There is no room at y - 1 or x + 1 here, so entries 0 and 1 repeat the tile itself and the
  // array keeps its order.
  EXPECT_EQ(edge[0], (TileCoord{int64Max, int64Min}));
  EXPECT_EQ(edge[1], (TileCoord{int64Max, int64Min}));
  EXPECT_EQ(edge[3], (TileCoord{int64Max - 1, int64Min}));
}

TEST(ChunkCoord, CoversItsSixtyFourTilesInOrder) {
  const ChunkCoord chunk{1, -1};
  const auto tiles = chunk.allTiles();
  ASSERT_EQ(tiles.size(), 64u);
  // y runs fastest: tile (x, y) sits at index (x - 8) * 8 + (y + 8), so (9, -8) is at 8.
  EXPECT_EQ(tiles[0], (TileCoord{8, -8}));
  EXPECT_EQ(tiles[1], (TileCoord{8, -7}));
  EXPECT_EQ(tiles[8], (TileCoord{9, -8}));
  EXPECT_EQ(tiles.back(), (TileCoord{15, -1}));
  EXPECT_EQ(std::set<TileCoord>(tiles.begin(), tiles.end()).size(), 64u);
  for (const auto& t : tiles) EXPECT_EQ(t.chunkCoord(), chunk);

  const auto [xs, ys] = ChunkCoord{-1, 0}.tileRange();
  EXPECT_EQ(xs, (ClosedRange{-8, -1}));
  EXPECT_EQ(ys, (ClosedRange{0, 7}));
  const auto [farX, farY] = ChunkCoord{int64Max, int64Min}.tileRange();
  EXPECT_EQ(farX, (ClosedRange{int64Max, int64Max}));
  // The start is held at int64Min and the end still lies 7 above it.
  EXPECT_EQ(farY, (ClosedRange{int64Min, int64Min + 7}));
}

TEST(TileCoord, TextAndJson) {
  EXPECT_EQ((TileCoord{3, -2}.description()), "(3, -2)");
  EXPECT_EQ((ChunkCoord{0, 5}.description()), "Chunk(0, 5)");
  EXPECT_EQ(json::encodeText(TileCoord{3, -2}), R"({"x":3,"y":-2})");
  EXPECT_EQ(json::decodeText<ChunkCoord>(R"({"cx":-4,"cy":9})"), (ChunkCoord{-4, 9}));
  EXPECT_THROW(json::decodeText<TileCoord>(R"({"x":1})"), json::DecodeError);
  EXPECT_THROW(json::decodeText<TileCoord>(R"({"x":1,"y":"2"})"), json::DecodeError);
}

TEST(GridMath, DrawingGrid) {
  EXPECT_EQ(GridMath::worldPosition({2, -1}), (GridPoint{160, -80}));
  EXPECT_EQ(GridMath::tileCenter({2, -1}), (GridPoint{200, -40}));
  // Tiles are 80 units wide: 159.9 / 80 floors to 1 and -0.5 / 80 to -1.
  EXPECT_EQ(GridMath::tileCoord({159.9, -0.5}), (TileCoord{1, -1}));
  EXPECT_EQ(GridMath::tileCoord({1e300, -1e300}), (TileCoord{int64Max, int64Min}));
  EXPECT_EQ(GridMath::tileCoord({std::numeric_limits<double>::quiet_NaN(), 80}), (TileCoord{0, 1}));
}

}  // namespace
}  // namespace tolvex
