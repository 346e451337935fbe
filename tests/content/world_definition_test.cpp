// The world layout: its chunk grid, zones by glyph, allowed levels and the
// small texts and lookups of its records.
#include "content/world_definition.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

// Builds a zone from the fields these tests vary. An empty entry is a valid input, which
// entryChunk() reads as chunk (0, 0).
ZoneDefinition zone(std::string id, std::string glyph, std::int64_t levelMin = 1, std::int64_t levelMax = 1,
                    std::vector<std::int64_t> entry = {}) {
  ZoneDefinition z;
  z.id = std::move(id);
  z.glyph = std::move(glyph);
  z.levelMin = levelMin;
  z.levelMax = levelMax;
  z.entry = std::move(entry);
  return z;
}

// With halves rounded down, column c lies at x = c - width / 2 and row r at y = rows / 2 - r, so
// the first row is the northernmost if y grows upward. In this 2 by 2 grid 'a' is at (-1, 1) and
// 'd' at (0, 0).
TEST(WorldGrid, CentresTheRowsOnChunkZero) {
  WorldDefinition world;
  world.chunkRows = {"ab", "cd"};
  struct Case {
    ChunkCoord chunk;
    char32_t glyph;
  };
  // Chunks outside the rows read as '~'. The 64-bit extremes must do so too, so adding the
  // centring offset must not overflow.
  const Case cases[] = {
      {{-1, 1}, U'a'},
      {{0, 1}, U'b'},
      {{-1, 0}, U'c'},
      {{0, 0}, U'd'},
      {{1, 1}, U'~'},
      {{0, 2}, U'~'},
      {{-2, 0}, U'~'},
      {{0, -1}, U'~'},
      {{INT64_MAX, INT64_MIN}, U'~'},
      {{INT64_MIN, INT64_MAX}, U'~'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chunk.description());
    EXPECT_EQ(world.glyph(c.chunk), c.glyph);
  }
  // The reverse direction, from a place in the rows to a chunk, has to agree with glyph().
  EXPECT_EQ(world.chunkAt(0, 0), (ChunkCoord{-1, 1}));
  EXPECT_EQ(world.chunkAt(1, 1), (ChunkCoord{0, 0}));
}

// Width is counted in characters, not UTF-8 bytes: the accented letter takes two bytes, and
// counting them would make the first row four wide and shift its columns by one. Shorter rows
// start at the same left edge and are not centred on their own.
TEST(WorldGrid, ReadsShortRowsAndWideCharactersAsChunks) {
  WorldDefinition world;
  // R = 3, W = 3 (the first row's width counts): columns −1 … 1, rows 1 … −1.
  world.chunkRows = {"x\u00e9y", "z", ""};
  EXPECT_EQ(world.glyph({0, 1}), U'\u00e9');
  EXPECT_EQ(world.glyph({1, 1}), U'y');
  EXPECT_EQ(world.glyph({-1, 0}), U'z');
  EXPECT_EQ(world.glyph({0, 0}), U'~');    // beyond the short row
  EXPECT_EQ(world.glyph({-1, -1}), U'~');  // an empty row
  EXPECT_EQ(WorldDefinition::empty().glyph({0, 0}), U'~');
}

// When two zones share a first character the later one wins, and the earlier one then owns no
// chunks. The grid here spans x from -1 to 1 and y from 1 to 0.
TEST(WorldGrid, FindsZonesByTheFirstCharacterOfTheirGlyph) {
  WorldDefinition world;
  world.chunkRows = {"am^", "a~b"};
  world.zones = {zone("meadow", "ab"), zone("first_m", "m"), zone("moor", "moor"), zone("none", "")};
  EXPECT_EQ(world.zone({-1, 1})->id, "meadow");  // "ab" is found by "a"
  EXPECT_EQ(world.zone({0, 1})->id, "moor");     // the later of two "m" zones
  EXPECT_EQ(world.zone({1, 1}), nullptr);        // mountains
  EXPECT_EQ(world.zone({0, 0}), nullptr);        // water
  EXPECT_EQ(world.zone({1, 0}), nullptr);        // "b" names no zone
  EXPECT_EQ(world.zone({5, 5}), nullptr);        // outside
  // "first_m" loses its glyph to "moor", and "none" has no glyph to be found by, so both lists are
  // empty.
  EXPECT_TRUE(world.chunks(world.zones[1]).empty());
  EXPECT_TRUE(world.chunks(world.zones[3]).empty());
  // The chunks come in row order, top row first.
  EXPECT_EQ(world.chunks(world.zones[0]), (std::vector<ChunkCoord>{{-1, 1}, {-1, 0}}));
}

// The level moves from levelMin to levelMax in proportion to distance / farthest: 2 to 10 at 2 of
// 4 gives 2 + 8 * 2 / 4 = 6. Halves round up, so 1 to 2 at 1 of 2 gives 2. Distances past the
// farthest stop at levelMax, a farthest of 0 gives levelMin, and a reversed range counts down.
TEST(ZoneDefinition, AllowsLevelsByDistanceFromTheEntry) {
  struct Case {
    std::int64_t levelMin, levelMax, distance, farthest, level;
  };
  const Case cases[] = {
      {2, 10, 0, 4, 2}, {2, 10, 2, 4, 6}, {2, 10, 4, 4, 10}, {2, 10, 9, 4, 10},
      {1, 2, 1, 2, 2},  {3, 3, 0, 0, 3},  {5, 1, 1, 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.levelMin) + "-" + std::to_string(c.levelMax) + " at " + std::to_string(c.distance));
    EXPECT_EQ(zone("z", "z", c.levelMin, c.levelMax).allowedLevel(c.distance, c.farthest), c.level);
  }
  // The difference between these levels does not fit in 64 signed bits, so plain integer
  // subtraction would overflow here.
  EXPECT_EQ(zone("z", "z", INT64_MIN, INT64_MAX).allowedLevel(1, 1), INT64_MAX);
}

// The farthest distance comes from the chunks the zone holds in the rows, measured from its entry.
// With the entry at the west end it is 4, so the middle chunk, at distance 2, gets level 6.
TEST(WorldDefinition, AllowedLevelMeasuresTheZonesOwnChunks) {
  WorldDefinition world;
  // Zone "a" holds chunks (−2, 0) … (2, 0); its entry is the west end.
  world.chunkRows = {"aaaaa"};
  world.zones = {zone("a", "a", 2, 10, {-2, 0})};
  const auto& a = world.zones[0];
  EXPECT_EQ(world.farthestChunkDistance(a), 4);
  EXPECT_EQ(world.allowedLevel(a, {-2, 0}), 2);
  EXPECT_EQ(world.allowedLevel(a, {0, 0}), 6);
  EXPECT_EQ(world.allowedLevel(a, {2, 0}), 10);

  world.chunkRows = {"b"};
  // Replaces the list that the reference a points into, so the zone is fetched again below.
  world.zones = {zone("b", "b", 4, 9)};
  EXPECT_EQ(world.allowedLevel(world.zones[0], {0, 0}), 4);  // a single chunk
}

// A single number serves as both coordinates and an empty entry means chunk (0, 0). The level text
// keeps the range form even when both levels are equal.
TEST(ZoneDefinition, ReadsItsEntryAndLevelText) {
  EXPECT_EQ(zone("z", "z", 0, 0, {4, -2}).entryChunk(), (ChunkCoord{4, -2}));
  EXPECT_EQ(zone("z", "z", 0, 0, {3}).entryChunk(), (ChunkCoord{3, 3}));
  EXPECT_EQ(zone("z", "z", 0, 0, {}).entryChunk(), (ChunkCoord{0, 0}));
  EXPECT_EQ(zone("z", "z", 1, 1).levelText(), "Lv 1\u20131");
  EXPECT_EQ(zone("z", "z", 3, 7).levelText(), "Lv 3\u20137");
}

// Depth counts from 1 and is clamped to the floors there are, so 9 gives the third floor and 0 the
// first. Without floors a default one comes back, with no creatures and zero density.
TEST(DungeonDefinition, PicksFloorsByDepthAndDescribesItsEntrance) {
  DungeonDefinition dungeon;
  dungeon.levelMin = 8;
  dungeon.levelMax = 12;
  EXPECT_TRUE(dungeon.floor(1).creatures.empty());
  EXPECT_DOUBLE_EQ(dungeon.floor(3).nodeDensity, 0);
  for (double density : {0.1, 0.2, 0.3}) {
    DungeonFloorDefinition floor;
    floor.creatureDensity = density;
    dungeon.floors.push_back(floor);
  }
  // INT64_MIN is included because subtracting 1 from it before clamping would overflow.
  const std::pair<std::int64_t, double> depths[] = {{1, 0.1}, {2, 0.2}, {3, 0.3}, {9, 0.3}, {0, 0.1}, {INT64_MIN, 0.1}};
  for (const auto& [depth, density] : depths) EXPECT_DOUBLE_EQ(dungeon.floor(depth).creatureDensity, density);
  EXPECT_EQ(dungeon.entranceDescription("the Bone King"), "Lv 8\u201312. 3 floors. Lair of the Bone King.");
}

// A kind may name its card directly or map to another one, as "healer" does to "healer_shrine". A
// kind without a card gives no value, not an empty id.
TEST(WorldDefinition, NamesLandmarkCardsAndRoadLinks) {
  const std::pair<const char*, std::optional<std::string>> kinds[] = {{"waystone", "waystone"},
                                                                      {"healer", "healer_shrine"},
                                                                      {"healer_npc", "wandering_healer"},
                                                                      {"alchemy_table", "alchemy_table"},
                                                                      {"statue", std::nullopt}};
  for (const auto& [kind, card] : kinds) {
    LandmarkDefinition landmark;
    landmark.kind = kind;
    EXPECT_EQ(landmark.cardID(), card) << kind;
  }

  WorldDefinition world;
  // A point without exactly two coordinates breaks the road: both links touching {3, 4, 5} are
  // dropped, and (3, 0) is not joined to (6, 4). The second road has a single point and so no
  // link.
  world.roads = {{{0, 0}, {3, 0}, {3, 4, 5}, {6, 4}, {7, 7}}, {{1, 1}}};
  const std::vector<std::pair<TileCoord, TileCoord>> links{{{0, 0}, {3, 0}}, {{6, 4}, {7, 7}}};
  EXPECT_EQ(world.roadLinks(), links);
}

// Legends are present but empty here, which differs from a file without the key, where the
// optional has no value.
TEST(WorldDefinition, EmptyLayoutHasNothingButItsSeed) {
  const auto& empty = WorldDefinition::empty();
  EXPECT_EQ(empty.seed, 1u);
  EXPECT_TRUE(empty.chunkRows.empty() && empty.zones.empty() && empty.landmarks.empty() && empty.dungeons.empty() &&
              empty.roads.empty());
  ASSERT_TRUE(empty.legends.has_value());
  EXPECT_TRUE(empty.legends->empty());
}

TEST(WorldDefinition, ReadsAFileWithLegendsAndAnExactSeed) {
  // The seed is the largest unsigned 64-bit number. Passing through a double would round it, so it
  // must be read as an integer.
  const auto world = json::decodeText<WorldDefinition>(R"({"seed": 18446744073709551615, "chunk_rows": ["m"],
    "zones": [], "landmarks": [{"id": "w1", "kind": "waystone", "x": -3, "y": 4}], "dungeons": [], "roads": [],
    "legends": [{"id": "drake", "creature": "ancient_drake", "x": 5, "y": -6, "respawn_minutes": 90}]})");
  EXPECT_EQ(world.seed, UINT64_MAX);
  EXPECT_EQ(world.landmarks.at(0).tile(), (TileCoord{-3, 4}));
  EXPECT_FALSE(world.landmarks.at(0).name.has_value());
  ASSERT_TRUE(world.legends.has_value());
  EXPECT_EQ(world.legends->at(0).tile(), (TileCoord{5, -6}));
  EXPECT_DOUBLE_EQ(world.legends->at(0).respawnMinutes, 90.0);

  // Legends may be left out, while the other lists are given here as empty.
  const auto without = json::decodeText<WorldDefinition>(
      R"({"seed": 7, "chunk_rows": [], "zones": [], "landmarks": [], "dungeons": [], "roads": []})");
  EXPECT_FALSE(without.legends.has_value());
}

}  // namespace
}  // namespace tolvex
