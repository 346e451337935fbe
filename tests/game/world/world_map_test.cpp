/*
 * Pins how a WorldMap turns a WorldDefinition into hashes, noise, roads, zones, levels and
 * terrain. Each map test fills a definition, builds the map from it and then asks questions, so
 * edits to the definition come before the map they are meant for. Expected values are written out
 * by hand, and random input comes from generators with fixed seeds. The terrain tests share one
 * fixture world, while the others build the smallest grid that shows their rule.
 */
#include "game/world/world_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace tolvex {
namespace {

// Gives the biome a different text from the id, so that an assertion can tell a zone's biome from
// the zone itself. Name and biome are built from zone.id because the id parameter has already been
// moved from by then. Fields not set here, such as water and lava, keep their defaults.
ZoneDefinition makeZone(std::string id, std::string glyph, std::int64_t levelMin, std::int64_t levelMax,
                        std::vector<std::int64_t> entry = {}) {
  ZoneDefinition zone;
  zone.id = std::move(id);
  zone.glyph = std::move(glyph);
  zone.name = zone.id;
  zone.biome = zone.id + "_biome";
  zone.levelMin = levelMin;
  zone.levelMax = levelMax;
  zone.entry = std::move(entry);
  return zone;
}

TEST(TerrainHash, FixedValues) {
  EXPECT_EQ(terrain::stableHash(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(terrain::stableHash("a"), 0xaf63dc4c8601ec8cULL);
  // Pinned bit patterns: any change to the mixing changes every world.
  EXPECT_EQ(WorldMap::hash(1, 2, 3), 0x1779707f48796198ULL);
  EXPECT_EQ(WorldMap::hash(-5, 7, 0xcbf29ce484222325ULL), 0x4022c3a3a8110516ULL);
  // All-zero input must stay zero, so adding a constant to the mixing would show up here.
  EXPECT_EQ(WorldMap::hash(0, 0, 0), 0u);
  EXPECT_DOUBLE_EQ(WorldMap::hash01(3, -2, 42), 0.3566199261254277);
}

// Uses ASSERT inside the loop so that a broken range stops at the first bad sample instead of
// reporting thousands.
TEST(TerrainHash, NoiseStaysInRangeAndMeetsTheLattice) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> coordinate(-1e6, 1e6);
  for (int i = 0; i < 20000; ++i) {
    // The cast turns the upper half of the unsigned range into negative numbers, so both signs are
    // covered.
    const auto a = static_cast<std::int64_t>(random());
    const double h = WorldMap::hash01(a, a ^ 0x5555, random());
    ASSERT_GE(h, 0.0);
    ASSERT_LT(h, 1.0);
    // The order in which the two coordinates are drawn is up to the compiler, so only the range
    // may be asserted here, not a value.
    const double n = WorldMap::valueNoise(coordinate(random), coordinate(random), 99);
    ASSERT_GE(n, 0.0);
    ASSERT_LT(n, 1.0);
  }
  // Compared exactly, not nearly: at whole coordinates the interpolation has to return the
  // corner's own hash without any rounding error.
  EXPECT_EQ(WorldMap::valueNoise(3.0, -2.0, 42), WorldMap::hash01(3, -2, 42));
  // Far outside every world the noise is still defined.
  EXPECT_GE(WorldMap::valueNoise(1e300, -1e300, 1), 0.0);
  // A comparison with NaN is false, so this also proves that the NaN did not come through to the
  // result.
  EXPECT_GE(WorldMap::valueNoise(std::nan(""), 0.5, 1), 0.0);
}

TEST(WorldMapRoads, RasterisedTilesTouchByEdges) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::int64_t>> road;
    std::vector<TileCoord> tiles;
  };
  // A diagonal moves along x before y, so (0, 0) to (2, 2) takes 2 + 2 steps and gives 5 tiles.
  // The point {5} lacks a coordinate and splits its road in two; nothing is drawn from (1, 0) to
  // (9, 9). A segment one step over the bound is dropped whole, not cut short.
  const Case cases[] = {
      {"diagonal", {{0, 0}, {2, 2}}, {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}}},
      {"straight", {{3, 1}, {0, 1}}, {{3, 1}, {2, 1}, {1, 1}, {0, 1}}},
      {"one point", {{4, 4}}, {}},
      {"a bad point breaks the road", {{0, 0}, {1, 0}, {5}, {9, 9}, {9, 10}}, {{0, 0}, {1, 0}, {9, 9}, {9, 10}}},
      {"a segment beyond the bound", {{0, 0}, {maxRoadSegmentSteps + 1, 0}}, {}},
      {"a point far out", {{0, 0}, {INT64_MAX, 0}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorldDefinition definition;
    definition.roads = {c.road};
    const WorldMap map(definition);
    // The equal count matters as much as the loop below: the loop finds missing tiles, the count
    // finds extra ones.
    EXPECT_EQ(map.roadTiles().size(), c.tiles.size());
    for (const auto& tile : c.tiles) EXPECT_TRUE(map.isRoad(tile)) << tile.description();
  }
  // Every step of a shallow line moves to an edge neighbour.
  const auto tiles = WorldMap::rasteriseRoad({-7, 3}, {12, -4});
  // Must stop the test here, since back() on an empty vector is undefined.
  ASSERT_FALSE(tiles.empty());
  for (std::size_t i = 1; i < tiles.size(); ++i) EXPECT_EQ(tiles[i].distance(tiles[i - 1]), 1);
  EXPECT_EQ(tiles.back(), (TileCoord{12, -4}));
}

// The first row is the northern one with the highest cy, and the widest row sets the column count.
// A column index maps to cx = column - columns / 2 and a row index to cy = rows / 2 - row. With
// even sizes the spare chunk therefore lies at opposite ends: 4 columns give -2 to 1, but 4 rows
// give -1 to 2.
TEST(WorldMapGrid, ChunkRangesAndGlyphs) {
  WorldDefinition definition;
  definition.chunkRows = {"ab", "c"};
  const WorldMap small(definition);
  EXPECT_EQ(small.glyph(0, 1), U'b');
  EXPECT_EQ(small.glyph(-1, 1), U'a');
  EXPECT_EQ(small.glyph(-1, 0), U'c');
  EXPECT_EQ(small.glyph(0, 0), U'~');  // beyond the short row
  EXPECT_EQ(small.glyph(1, 1), U'~');
  // The extreme coordinates must be rejected without the index arithmetic overflowing.
  EXPECT_EQ(small.glyph(INT64_MIN, INT64_MAX), U'~');

  definition.chunkRows = std::vector<std::string>(5, "abcdefg");
  const WorldMap five(definition);
  EXPECT_EQ(five.chunkXRange(), (ClosedRange{-3, 3}));
  EXPECT_EQ(five.chunkYRange(), (ClosedRange{-2, 2}));
  definition.chunkRows = std::vector<std::string>(4, "abcd");
  const WorldMap four(definition);
  EXPECT_EQ(four.chunkXRange(), (ClosedRange{-2, 1}));
  EXPECT_EQ(four.chunkYRange(), (ClosedRange{-1, 2}));
  EXPECT_TRUE(four.isInsideWorld({1, -1}));
  EXPECT_FALSE(four.isInsideWorld({2, 0}));

  const WorldMap empty;
  EXPECT_EQ(empty.chunkColumns(), 0);
  EXPECT_FALSE(empty.isInsideWorld({0, 0}));
  EXPECT_FALSE(empty.isPassable({0, 0}));
}

TEST(WorldMapGrid, ZonesByGlyphAndID) {
  WorldDefinition definition;
  // Two glyphs but three bytes in UTF-8: columns are counted in characters, which puts the accent
  // at cx 0.
  definition.chunkRows = {"mé"};
  definition.zones = {makeZone("meadow", "mx", 1, 3), makeZone("hidden", "m", 1, 3), makeZone("accent", "é", 1, 1),
                      makeZone("unmarked", "", 1, 1)};
  const WorldMap map(definition);
  EXPECT_EQ(map.zone(ChunkCoord{-1, 0})->id, "hidden");  // the later zone holds the glyph
  EXPECT_EQ(map.zone(ChunkCoord{0, 0})->id, "accent");
  EXPECT_EQ(map.zoneWithID("meadow")->id, "meadow");
  EXPECT_EQ(map.zoneWithID("unmarked")->id, "unmarked");
  EXPECT_EQ(map.zoneWithID("nowhere"), nullptr);
  // A zone never reached by glyph has span 1.
  EXPECT_EQ(map.zoneSpan("meadow"), 1);
  EXPECT_EQ(map.zoneSpan("unmarked"), 1);
}

// The level grows from levelMin to levelMax in proportion to distance over span. At one chunk of a
// span of 2 that is 1 + 3 * 1 / 2 = 2.5, expected as 3, so cutting off the fraction would fail.
// Beyond the span it stays at levelMax, as chunk (5, 0) shows.
TEST(WorldMapLevels, AllowedLevelRisesWithDistanceFromTheEntry) {
  WorldDefinition definition;
  definition.chunkRows = {"mmmmm"};  // cx -2...2: span 2 from (0, 0)
  definition.zones = {makeZone("meadow", "m", 1, 4, {0, 0}), makeZone("single", "s", 5, 9, {3})};
  const WorldMap map(definition);
  const ZoneDefinition& meadow = *map.zoneWithID("meadow");
  EXPECT_EQ(map.zoneSpan("meadow"), 2);
  struct Case {
    ChunkCoord chunk;
    std::int64_t level;
  };
  for (const Case& c : {Case{{0, 0}, 1}, Case{{1, 0}, 3}, Case{{-2, 0}, 4}, Case{{5, 0}, 4}}) {
    SCOPED_TRACE(c.chunk.description());
    EXPECT_EQ(map.allowedLevel(c.chunk, meadow), c.level);
  }
  // An entry of one element is (e, e); a zone without chunks has span 1.
  const ZoneDefinition& single = *map.zoneWithID("single");
  // The entry {3} becomes (3, 3), so this chunk is at distance 0 and the next one, with span 1, is
  // already at the top level.
  EXPECT_EQ(map.allowedLevel({3, 3}, single), 5);
  EXPECT_EQ(map.allowedLevel({3, 4}, single), 9);
}

// A 5 by 5 grid with a lake chunk at (0, 0), a ring of meadow around it and an outer ring without
// a zone. The landmark lies inside the lake, and the road runs from the lake out past the grid,
// whose last tile column is x = 23. Tests may change the definition before they build their map.
class WorldMapTerrainTest : public ::testing::Test {
 protected:
  WorldMapTerrainTest() {
    definition.seed = 4242;
    definition.chunkRows = {"~~~~~", "~mmm~", "~mLm~", "~mmm~", "~~~~~"};
    auto lake = makeZone("lake", "L", 1, 1);
    lake.water = 1.0;
    // The meadow has to stay first, because the lava test reaches it as zones[0].
    definition.zones = {makeZone("meadow", "m", 1, 5), lake};
    LandmarkDefinition stone;
    stone.id = "stone";
    stone.kind = "waystone";
    stone.x = 3;
    stone.y = 4;
    definition.landmarks = {stone};
    definition.roads = {{{0, 0}, {40, 0}}};
  }
  WorldDefinition definition;
};

TEST_F(WorldMapTerrainTest, FarTilesAreWaterUnlessRoad) {
  const WorldMap map(definition);
  const Terrain far = map.terrain({500, -500});
  EXPECT_EQ(far.biomeID, "water");
  EXPECT_EQ(far.zone, nullptr);
  EXPECT_FALSE(far.passable);
  EXPECT_FALSE(far.isRoad);
  const Terrain road = map.terrain({40, 0});  // chunk (5, 0): outside the grid
  EXPECT_EQ(road.biomeID, "road");
  // Walkable ground can have no zone, so code that reads the zone of a passable tile must check
  // for null.
  EXPECT_EQ(road.zone, nullptr);
  EXPECT_TRUE(road.passable);
  EXPECT_TRUE(road.isRoad);
  EXPECT_TRUE(map.isReserved({40, 0}));
}

// Checks which rule wins: a clearing is decided before water, so even a water share of 1.0 leaves
// its nine tiles dry.
TEST_F(WorldMapTerrainTest, ClearingsKeepTheirChunkZoneAndWaterFillsItsZone) {
  const WorldMap map(definition);
  // The landmark at (3, 4) sits in the lake chunk (0, 0): its clearing stays
  // walkable lake-zone ground although the lake zone is all water.
  for (std::int64_t x = 2; x <= 4; ++x) {
    for (std::int64_t y = 3; y <= 5; ++y) {
      const Terrain t = map.terrain({x, y});
      ASSERT_NE(t.zone, nullptr);
      EXPECT_EQ(t.zone->id, "lake");
      EXPECT_EQ(t.biomeID, "lake_biome");
      EXPECT_TRUE(t.passable);
      EXPECT_TRUE(map.isReserved({x, y}));
    }
  }
  // Wherever the bent border puts the lake, it is water of the lake zone.
  int lakeTiles = 0;
  for (const auto& tile : ChunkCoord{0, 0}.allTiles()) {
    // Clearing and road tiles are walkable whatever the zone, so they would break the water checks
    // below.
    if (map.isReserved(tile)) continue;
    const Terrain t = map.terrain(tile);
    if (t.zone != nullptr && t.zone->id == "lake") {
      ++lakeTiles;
      EXPECT_EQ(t.biomeID, "water");
      EXPECT_FALSE(t.passable);
    }
  }
  // Guards against a loop that checked nothing. The bent border may hand some tiles to a
  // neighbour, so no exact count is expected.
  EXPECT_GT(lakeTiles, 0);
  // The meadow has no pockets: its tiles are its biome and walkable.
  const Terrain meadow = map.terrain({-5, 12});
  ASSERT_NE(meadow.zone, nullptr);
  EXPECT_EQ(meadow.zone->id, "meadow");
  EXPECT_EQ(meadow.biomeID, "meadow_biome");
  EXPECT_TRUE(meadow.passable);
}

// Lava changes the biome and blocks the tile, yet the tile still belongs to its zone.
TEST_F(WorldMapTerrainTest, LavaShowsOnlyWhereWaterDoesNot) {
  definition.zones[0].lava = 1.0;
  definition.zones[0].water = 0.0;
  const WorldMap map(definition);
  const Terrain t = map.terrain({-5, 12});
  EXPECT_EQ(t.biomeID, "lava");
  EXPECT_FALSE(t.passable);
  ASSERT_NE(t.zone, nullptr);
  EXPECT_EQ(t.zone->id, "meadow");
}

// One map is asked row by row and the other in shuffled order, over 61 by 61 tiles that reach
// beyond the grid on all sides. A memo that let earlier questions influence later answers would
// make the two differ.
TEST_F(WorldMapTerrainTest, AnswersDoNotDependOnTheOrderOfQuestions) {
  const WorldMap first(definition);
  const WorldMap second(definition);
  std::vector<TileCoord> tiles;
  for (std::int64_t x = -30; x <= 30; ++x) {
    for (std::int64_t y = -30; y <= 30; ++y) tiles.push_back({x, y});
  }
  std::vector<Terrain> answers;
  for (const auto& tile : tiles) answers.push_back(first.terrain(tile));
  std::mt19937 random(3);
  std::vector<std::size_t> order(tiles.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  for (const std::size_t i : order) {
    const Terrain a = second.terrain(tiles[i]);
    const Terrain& b = answers[i];
    ASSERT_EQ(a.biomeID, b.biomeID) << tiles[i].description();
    // Both must agree on having a zone before the id is read. Ids are compared because the
    // pointers come from two separate maps.
    ASSERT_EQ(a.zone == nullptr, b.zone == nullptr);
    if (a.zone != nullptr) {
      ASSERT_EQ(a.zone->id, b.zone->id);
    }
    ASSERT_EQ(a.passable, b.passable);
    ASSERT_EQ(a.isRoad, b.isRoad);
    ASSERT_EQ(first.terrain(tiles[i]).biomeID, b.biomeID);  // asked twice
  }
}

TEST_F(WorldMapTerrainTest, TheMemoStaysBoundedAndKeepsAnswering) {
  const WorldMap map(definition);
  const Terrain before = map.terrain({-5, 12});
  const std::size_t limit = WorldMap::terrainCacheChunksPerGeneration;
  for (std::size_t i = 0; i < 3 * limit; ++i) {
    // A step of 8 tiles enters a new chunk each time. That makes 3 * limit different chunks, more
    // than the 2 * limit the memo may hold, so it cannot keep them all.
    map.terrain({static_cast<std::int64_t>(i) * 8 + 1000, 77});
    ASSERT_LE(map.cachedChunkCount(), 2 * limit);
  }
  const Terrain after = map.terrain({-5, 12});
  EXPECT_EQ(after.biomeID, before.biomeID);
  // The same pointer is expected from the same map, so a zone must not live inside a memo entry
  // that can be dropped.
  EXPECT_EQ(after.zone, before.zone);
  // Tiles at the ends of the 64-bit range are answered too.
  EXPECT_FALSE(map.isPassable({INT64_MAX, INT64_MIN}));
}

// One column over the maximum empties the whole grid instead of trimming it, so even the centre
// chunk has no zone.
TEST(WorldMapBounds, OversizeGridIsRefused) {
  WorldDefinition definition;
  definition.chunkRows = {std::string(maxChunkColumns + 1, 'm')};
  definition.zones = {makeZone("meadow", "m", 1, 1)};
  const WorldMap map(definition);
  EXPECT_EQ(map.chunkRowCount(), 0);
  EXPECT_EQ(map.zone(ChunkCoord{0, 0}), nullptr);
}

}  // namespace
}  // namespace tolvex
