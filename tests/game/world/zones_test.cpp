/*
 * Checks what the player is told about where they are. The first test walks a bridge over tiles
 * and follows one zone change into its three outputs: the current zone ID, the journal line and
 * the hero's banner. The second sets the location state directly and reads back the title and
 * level text, so it needs no movement and no zone borders.
 */
#include <gtest/gtest.h>

#include "game/core/game_bridge.h"
#include "game/world/test_world.h"

namespace tolvex {
namespace {

using testworld::layout;
using testworld::makeBridge;

TEST(Zones, EnteringAZoneGreetsItOnce) {
  struct Case {
    std::int64_t levelMin;
    bool far;
  };
  // A hero without skills is level 1: a zone from level 8 is far, from 7 not.
  for (const Case c : {Case{8, true}, Case{7, false}}) {
    SCOPED_TRACE(c.levelMin);
    auto world = layout();
    // The forest's level is changed in the layout before the bridge is built from it, so both the
    // journal text and the banner show the case's number.
    world.zones[1].levelMin = c.levelMin;
    auto bridge = makeBridge(world);
    ASSERT_EQ(bridge->characterLevel(), 1);
    const TileCoord deepForest{-20, 20};  // chunk (-3, 2): forest whatever the borders do
    bridge->updateZone(deepForest);
    EXPECT_EQ(bridge->currentZoneID(), "forest");
    ASSERT_EQ(bridge->journal().size(), 1u);
    const std::string level = "Lv " + std::to_string(c.levelMin) + "–20";
    const auto& line = bridge->journal().back();
    EXPECT_EQ(line.text,
              "You have entered Darkwood (" + level + ")." + std::string(c.far ? " This land is far beyond you." : ""));
    EXPECT_EQ(line.kind, c.far ? JournalKind::warning : JournalKind::system);
    ASSERT_TRUE(bridge->hero->zoneBanner);
    EXPECT_EQ(bridge->hero->zoneBanner->title, "Darkwood");
    EXPECT_EQ(bridge->hero->zoneBanner->subtitle, level + (c.far ? " · Dangerous!" : ""));
    EXPECT_EQ(bridge->hero->zoneBanner->danger, c.far);

    // Neither call may add a line. Off every zone the ID also stays "forest", so only the meadow
    // brings the journal to 2.
    bridge->updateZone({-21, 20});   // same zone
    bridge->updateZone({500, 500});  // no zone: nothing changes
    EXPECT_EQ(bridge->journal().size(), 1u);
    EXPECT_EQ(bridge->currentZoneID(), "forest");
    bridge->updateZone({1, 1});  // the meadow clearing
    EXPECT_EQ(bridge->currentZoneID(), "meadow");
    EXPECT_EQ(bridge->journal().size(), 2u);
  }
}

TEST(Zones, LocationTexts) {
  auto bridge = makeBridge();
  struct Case {
    MapID::Map map;
    std::optional<std::string> zone;
    std::optional<std::string> dungeon;
    std::int64_t depth;
    const char* title;
    const char* level;
  };
  const Case cases[] = {
      {MapID::Map::overworld, "meadow", std::nullopt, 1, "Havenbrook Meadows", "Lv 1–5"},
      {MapID::Map::overworld, std::nullopt, std::nullopt, 1, "The Wilds", ""},
      {MapID::Map::overworld, "gone", std::nullopt, 1, "The Wilds", ""},
      {MapID::Map::city, "meadow", std::nullopt, 1, "Havenbrook", "Safe"},
      {MapID::Map::cave, std::nullopt, "training_grounds", 1, "Training Grounds", "Practice"},
      {MapID::Map::cave, std::nullopt, "mossy_cave", 2, "Mossy Cave · F2", "Lv 2–6"},
      {MapID::Map::cave, std::nullopt, "unknown", 3, "Cave · F3", ""},
      {MapID::Map::cave, std::nullopt, std::nullopt, 4, "Cave · F4", ""},
  };
  // The rows share one bridge, so each sets all four fields, or values would leak from the row
  // before. The city row keeps the zone "meadow" to show that the map decides first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    bridge->currentMap() = c.map;
    bridge->currentZoneID() = c.zone;
    bridge->activeDungeonID() = c.dungeon;
    bridge->caveCurrentDepth() = c.depth;
    EXPECT_EQ(bridge->locationTitle(), c.title);
    EXPECT_EQ(bridge->locationLevelText(), c.level);
  }
}

}  // namespace
}  // namespace tolvex
