/*
 * Checks how a resource node gets its grade and how many strikes that grade allows. The grade
 * comes from a hash of seed and tile, read against the weights in the tuning, so one place gives
 * the same grade each time it is asked. A depth from 0 to 1, worked out from the cave level or
 * from the place within an overworld zone, pushes that draw towards the richer end.
 */
#include "game/items/node_richness.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/world/world_map.h"

namespace tolvex {
namespace {

TradesDefinition::Richness grade(std::string id, std::int64_t weight) {
  TradesDefinition::Richness g;
  g.id = std::move(id);
  g.weight = weight;
  return g;
}

TEST(NodeRichness, BuiltInAndEmptyTuningGiveNormal) {
  const TradesDefinition::Gathering builtIn;
  TradesDefinition::Gathering none;
  none.richness.clear();
  // These grades have no weight to share out, so the answer is "normal" even though this table has
  // no such entry.
  TradesDefinition::Gathering zeroWeights;
  zeroWeights.richness = {grade("poor", 0), grade("rich", 0)};
  for (std::int64_t x = -20; x <= 20; ++x) {
    EXPECT_EQ(richness::gradeID(builtIn, 5, {x, 3}, 1.0), "normal");
    EXPECT_EQ(richness::gradeID(none, 5, {x, 3}, 1.0), "normal");
    EXPECT_EQ(richness::gradeID(zeroWeights, 5, {x, 3}, 1.0), "normal");
  }
}

TEST(NodeRichness, GradesFollowTheHashAndLeanRicherWithDepth) {
  TradesDefinition::Gathering tuning;
  tuning.richness = {grade("poor", 1), grade("normal", 2), grade("rich", 1)};
  tuning.richnessDepth = 0.5;
  // Weights 1, 2 and 1 split the range from 0 to 1 into quarters, in table order. A hash of 0.6
  // gives 4 × 0.6 = 2.4, index 2, "normal".
  const char* names[] = {"poor", "normal", "normal", "rich"};
  int richShallow = 0;
  int richDeep = 0;
  for (std::int64_t x = 0; x < 400; ++x) {
    const TileCoord tile{x, -x / 3};
    const double r = WorldMap::hash01(tile.x, tile.y, 77);
    const auto expected = names[static_cast<int>(4 * r)];
    ASSERT_EQ(richness::gradeID(tuning, 77, tile, 0.0), expected);
    ASSERT_EQ(richness::gradeID(tuning, 77, tile, 0.0), richness::gradeID(tuning, 77, tile, 0.0));
    richShallow += richness::gradeID(tuning, 77, tile, 0.0) == "rich";
    richDeep += richness::gradeID(tuning, 77, tile, 1.0) == "rich";
  }
  EXPECT_GT(richDeep, richShallow);
  // At depth 1 with richnessDepth 0.5 every draw sits at or above 0.5.
  EXPECT_NE(richness::gradeID(tuning, 77, {1, 1}, 1.0), "poor");
}

TEST(NodeRichness, DurabilityScaling) {
  struct Case {
    std::int64_t max;
    double uses;
    std::int64_t scaled;
  };
  // The product is rounded and never goes below 2: 5 × 1.5 = 7.5 becomes 8, while 5 × 0.2 = 1 is
  // raised to 2. A negative or NaN factor also ends at 2.
  for (const Case& c :
       {Case{5, 1.5, 8}, Case{10, 0.3, 3}, Case{5, 0.2, 2}, Case{4, -1.0, 2}, Case{4, std::nan(""), 2}}) {
    SCOPED_TRACE(c.max);
    EXPECT_EQ(richness::scaledDurability(c.max, c.uses), c.scaled);
  }
}

TEST(NodeRichness, Depths) {
  // Depth is (level - 1) / (levels - 1), so level 3 of 5 gives 2 / 4 = 0.5. A cave with a single
  // level would divide by zero and counts as half deep.
  EXPECT_EQ(richness::caveDepth(1, 1), 0.5);
  EXPECT_EQ(richness::caveDepth(1, 5), 0.0);
  EXPECT_EQ(richness::caveDepth(3, 5), 0.5);
  EXPECT_EQ(richness::caveDepth(5, 5), 1.0);

  WorldDefinition definition;
  definition.chunkRows = {"mmmmm", "mmmmm", "mmmmm"};
  ZoneDefinition meadow;
  meadow.id = "meadow";
  meadow.glyph = "m";
  meadow.biome = "grass";
  meadow.levelMin = 1;
  meadow.levelMax = 5;
  meadow.entry = {0, 0};
  definition.zones = {meadow};
  const WorldMap rising(definition);
  EXPECT_EQ(richness::overworldDepth(rising, {3, 3}), 0.0);      // the entry chunk
  EXPECT_EQ(richness::overworldDepth(rising, {-13, 12}), 1.0);   // chunk (-2, 1), span 3
  EXPECT_EQ(richness::overworldDepth(rising, {500, 500}), 0.0);  // no zone

  // With equal lowest and highest level the zone has no rise to follow, so the tile that gave 1.0
  // above now gives 0.
  definition.zones[0].levelMax = 1;
  const WorldMap flat(definition);
  EXPECT_EQ(richness::overworldDepth(flat, {-13, 12}), 0.0);
}

}  // namespace
}  // namespace tolvex
