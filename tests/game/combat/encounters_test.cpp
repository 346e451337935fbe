/*
 * Checks the random encounters a hero can meet on the overworld: how far apart they come, where
 * none come, and what each kind places on the map, writes to the journal and shows on the banner.
 * A test builds a world whose zones offer chosen kinds, then calls maybeTriggerEncounter until the
 * hero's lastEncounterTime equals the game time. That stamp marks an encounter as spent, even when
 * nothing appeared. Game time is set by hand and stands still while encounters fire, so expiry
 * times can be compared exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"

namespace tolvex {
namespace {

using namespace testing;

// Every zone of the world's map rewritten by `edit` (the terrain stays as it
// was, so generated chunks still fit).
void editZones(GameBridge& bridge, const std::function<void(ZoneDefinition&)>& edit) {
  // The definition is copied, edited and built into a new map, so look zones up again after this
  // call instead of keeping references into the old map.
  WorldDefinition layout = bridge.overworld.map.definition();
  for (auto& zone : layout.zones) edit(zone);
  bridge.overworld.map = WorldMap(layout);
}

// Draws until an encounter happens on the tile (the hero's last one long
// past); false when none came.
bool fire(GameBridge& bridge, TileCoord at) {
  // Going back 1000 seconds clears the 75 second spacing, so a test can fire several encounters at
  // one unchanged game time.
  bridge.hero->lastEncounterTime = bridge.gameTime - 1000;
  for (int i = 0; i < 5000; ++i) {
    bridge.maybeTriggerEncounter(at);
    if (bridge.hero->lastEncounterTime == bridge.gameTime) return true;
  }
  return false;
}

// Tiles at distance 3, 4 and 5, nearest ring first: 12 + 16 + 20 = 48 tiles. Tests block the whole
// list to leave no room, or the list from index 1 on to leave just the first tile free.
std::vector<TileCoord> ringsAround(TileCoord at) {
  std::vector<TileCoord> tiles;
  for (std::int64_t r = 3; r <= 5; ++r) {
    for (const auto& tile : GameBridge::ringTiles(at, r)) tiles.push_back(tile);
  }
  return tiles;
}

// An obstacle that takes up one tile. It has no DespawnTimer, so timedNear skips it and still
// finds just what an encounter placed.
Entity rock(GameBridge& bridge, TileCoord tile) {
  const Entity entity = bridge.world.createEntity();
  bridge.world.addComponent(Position{tile}, entity);
  bridge.world.addComponent(Durability{9, 9, 0}, entity);
  return entity;
}

// The entities with a despawn timer within 5 tiles of the tile.
std::vector<Entity> timedNear(const GameBridge& bridge, TileCoord at) {
  std::vector<Entity> found;
  bridge.world.tileIndex().forEachNear(MapID::Map::overworld, at, 5, [&](Entity entity, TileCoord) {
    if (bridge.world.hasComponent<DespawnTimer>(entity)) found.push_back(entity);
  });
  // A sorted result can be indexed: the treasure test reads the chest as made[0] and its guardian
  // as made[1].
  std::sort(found.begin(), found.end());
  return found;
}

// A hero on a cleared open patch whose zones offer only `kinds`, with level 5
// creatures allowed everywhere and no quiet zone.
struct EncounterWorld {
  std::unique_ptr<GameBridge> bridge = newWorld();
  TileCoord at;

  // The patch must exist before the hero is placed on it. Its radius of 6 covers the rings at 3 to
  // 5 where encounters look for room. A game time of 2000 lets fire go back 1000 seconds without a
  // negative time.
  explicit EncounterWorld(std::vector<WeightedCard> kinds, std::vector<WeightedCard> creatures = {}) {
    at = openPatch(*bridge, {-300, 30}, 6);
    editZones(*bridge, [&](ZoneDefinition& zone) {
      zone.safeRadius.reset();
      zone.encounters = kinds;
      zone.creatures = creatures;
      // Equal bounds pin the zone's level to 5, so the level of a chest can be checked exactly.
      zone.levelMin = 5;
      zone.levelMax = 5;
    });
    placeHero(*bridge, at);
    bridge->gameTime = 2000;
  }
  const std::string& lastLine() const { return bridge->journal().back().text; }
  // The banner is read without a check, so call this after an encounter that shows one.
  const ZoneBanner& banner() const { return *bridge->hero->zoneBanner; }
};

// Rings run by rising x, and for the same x the tile with the greater y comes first. A positive
// radius r gives 4r tiles, radius 0 the centre alone, and a negative radius an empty list. The
// encounter tests rely on this order to know which tile is tried first.
TEST(RingTiles, ManhattanRingsInAFixedOrder) {
  struct Case {
    std::int64_t radius;
    std::vector<TileCoord> starts;
    std::size_t count;
  };
  const TileCoord c{10, -4};
  const Case cases[] = {
      {0, {{10, -4}}, 1},
      {1, {{9, -4}, {10, -3}, {10, -5}, {11, -4}}, 4},
      {3, {{7, -4}, {8, -3}, {8, -5}, {9, -2}}, 12},
      {5, {{5, -4}, {6, -3}, {6, -5}}, 20},
      {-1, {}, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.radius);
    const auto ring = GameBridge::ringTiles(c, k.radius);
    ASSERT_EQ(ring.size(), k.count);
    EXPECT_TRUE(std::equal(k.starts.begin(), k.starts.end(), ring.begin()));
    // A set of the same size shows that no tile is listed twice, such as the two end tiles where
    // the upper and lower halves meet.
    EXPECT_EQ(std::set<TileCoord>(ring.begin(), ring.end()).size(), ring.size());
    for (const auto& tile : ring) EXPECT_EQ(tile.distance(c), k.radius);
    if (k.radius > 0) {
      EXPECT_EQ(ring.back(), (TileCoord{c.x + k.radius, c.y}));
    }
  }
}

// The limit is exclusive: exactly 75 seconds after the last encounter is still too soon, 75.5 is
// enough.
TEST(Encounters, SpacedMoreThan75Seconds) {
  EncounterWorld w({{"merchant", 1}});
  auto& bridge = *w.bridge;
  bridge.hero->lastEncounterTime = bridge.gameTime - 75;
  const SeededRNG before = bridge.world.rng;
  for (int i = 0; i < 3000; ++i) bridge.maybeTriggerEncounter(w.at);
  // An unchanged generator shows that the spacing is checked before any random draw, so steps
  // taken too early do not shift later random results.
  EXPECT_EQ(bridge.world.rng, before);
  EXPECT_EQ(bridge.hero->lastEncounterTime, bridge.gameTime - 75);

  bridge.hero->lastEncounterTime = bridge.gameTime - 75.5;
  for (int i = 0; i < 3000 && bridge.hero->lastEncounterTime != bridge.gameTime; ++i) {
    bridge.maybeTriggerEncounter(w.at);
  }
  EXPECT_EQ(bridge.hero->lastEncounterTime, bridge.gameTime);
}

TEST(Encounters, QuietAroundTheTownOnlyWhereTheZoneSaysSo) {
  auto bridge = newWorld();
  bridge->gameTime = 2000;
  // The first tile at each distance east of the town that lies in a zone.
  const auto zonedAt = [&](std::int64_t distance) {
    // Walks the half ring with y ≥ 0 from x = distance down to -distance. Taking y as distance -
    // |x| keeps |x| + |y| constant: for 14 the tiles are (14, 0), (13, 1) and so on.
    for (std::int64_t x = distance; x >= -distance; --x) {
      const TileCoord tile{x, distance - (x < 0 ? -x : x)};
      if (bridge->overworld.map.zone(tile)) return tile;
    }
    return TileCoord{distance, 0};
  };
  const TileCoord inside = zonedAt(14);
  const TileCoord outside = zonedAt(15);
  // The fallback tile may lie in no zone. Without these checks the inside tile could stay quiet
  // for that reason and not because of the safe radius.
  ASSERT_TRUE(bridge->overworld.map.zone(inside));
  ASSERT_TRUE(bridge->overworld.map.zone(outside));

  editZones(*bridge, [](ZoneDefinition& zone) {
    // The quiet area reaches further than the number itself: with 10, a tile at distance 14 is
    // quiet and one at 15 is not.
    zone.safeRadius = 10;
    zone.encounters = {{"merchant", 1}};
  });
  // The last encounter is 2000 seconds ago, so spacing cannot be what keeps the inside tile quiet.
  bridge->hero->lastEncounterTime = 0;
  const SeededRNG before = bridge->world.rng;
  for (int i = 0; i < 3000; ++i) bridge->maybeTriggerEncounter(inside);
  EXPECT_EQ(bridge->world.rng, before);
  EXPECT_TRUE(fire(*bridge, outside));

  editZones(*bridge, [](ZoneDefinition& zone) { zone.safeRadius.reset(); });
  EXPECT_TRUE(fire(*bridge, inside));

  // A zone that offers no encounters never draws.
  editZones(*bridge, [](ZoneDefinition& zone) { zone.encounters.clear(); });
  bridge->hero->lastEncounterTime = 0;
  const SeededRNG quiet = bridge->world.rng;
  for (int i = 0; i < 100; ++i) bridge->maybeTriggerEncounter(outside);
  EXPECT_EQ(bridge->world.rng, quiet);
}

// An encounter that finds no room, or whose kind is unknown, still stamps the hero's time, so the
// wait starts again although nothing was placed or written.
TEST(Encounters, BlockedRingAndUnknownKindsSpendTheEncounter) {
  struct Case {
    const char* kind;
    bool blockRing;
  };
  for (const auto& c : {Case{"shrine", true}, Case{"ambush", true}, Case{"dragon", false}}) {
    SCOPED_TRACE(c.kind);
    EncounterWorld w({{c.kind, 1}}, {{"brushwolf", 1}});
    auto& bridge = *w.bridge;
    if (c.blockRing) {
      for (const auto& tile : ringsAround(w.at)) rock(bridge, tile);
    }
    // Counted after the rocks are placed, so a difference could come only from the encounter.
    const auto entities = bridge.world.entityCount();
    const auto lines = bridge.journal().size();
    EXPECT_TRUE(fire(bridge, w.at));
    EXPECT_EQ(bridge.world.entityCount(), entities);
    EXPECT_EQ(bridge.journal().size(), lines);
    // The hero may have no banner or one from another source, so only the ambush title is ruled
    // out.
    EXPECT_FALSE(bridge.hero->zoneBanner && bridge.hero->zoneBanner->title == "Ambush!");
  }
}

TEST(Encounters, AmbushOfTwoOrThree) {
  // The troll is too strong for the level and never comes, whatever its
  // weight.
  EncounterWorld w({{"ambush", 1}}, {{"crag_troll", 1000}, {"brushwolf", 1}});
  auto& bridge = *w.bridge;
  ASSERT_TRUE(fire(bridge, w.at));

  const auto made = timedNear(bridge, w.at);
  ASSERT_GE(made.size(), 2u);
  ASSERT_LE(made.size(), 3u);
  for (const Entity creature : made) {
    EXPECT_EQ(bridge.world.getComponent<CardIdentity>(creature)->definitionID, "brushwolf");
    EXPECT_EQ(bridge.world.getComponent<DespawnTimer>(creature)->expiresAt, bridge.gameTime + 150);
    // 8 acts as a floor for ambushers: the stalker in the next test has 12 on its card and keeps
    // it.
    EXPECT_EQ(bridge.world.getComponent<CreatureAI>(creature)->aggroRange, 8);
    const auto distance = bridge.world.getComponent<Position>(creature)->tile.distance(w.at);
    EXPECT_GE(distance, 3);
    EXPECT_LE(distance, 5);
  }
  const std::string n = std::to_string(made.size());
  EXPECT_EQ(w.lastLine(), "Ambush! " + n + " Brushwolfs burst from cover!");
  EXPECT_EQ(bridge.journal().back().kind, JournalKind::warning);
  EXPECT_EQ(w.banner().title, "Ambush!");
  EXPECT_EQ(w.banner().subtitle, n + "× Brushwolf");
  EXPECT_TRUE(w.banner().danger);
}

TEST(Encounters, AmbushOnOneFreeTileKeepsAWideAggroRange) {
  EncounterWorld w({{"ambush", 1}}, {{"stalker", 1}});
  auto& bridge = *w.bridge;
  // The zones name the creature by id only, so its card has to be in the content before the
  // encounter fires.
  bridge.content.cards["stalker"] = json::decodeText<CardDefinition>(
      R"({"id":"stalker","name":"Stalker","description":"","type":"creature","tags":["hostile"],"emoji":"",
          "components":{"creature_info":{"level":1},"health":{"current":9,"max":9},
                        "attack":{"min":1,"max":2},"ai":{"aggro_range":12}}})");
  const auto ring = ringsAround(w.at);
  // Leaving out index 0 keeps one tile free, three tiles west of the hero. The ambush then shrinks
  // to one creature instead of failing.
  for (std::size_t i = 1; i < ring.size(); ++i) rock(bridge, ring[i]);
  ASSERT_TRUE(fire(bridge, w.at));

  const auto made = timedNear(bridge, w.at);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(bridge.world.getComponent<Position>(made[0])->tile, ring[0]);
  EXPECT_EQ(bridge.world.getComponent<CreatureAI>(made[0])->aggroRange, 12);
  EXPECT_EQ(w.lastLine(), "Ambush! 1 Stalker burst from cover!");
  EXPECT_EQ(w.banner().subtitle, "1× Stalker");
}

TEST(Encounters, WanderingTraderOnTheFirstFreeTile) {
  EncounterWorld w({{"merchant", 1}});
  auto& bridge = *w.bridge;
  ASSERT_TRUE(fire(bridge, w.at));

  const auto made = timedNear(bridge, w.at);
  ASSERT_EQ(made.size(), 1u);
  const Entity trader = made[0];
  EXPECT_EQ(bridge.world.getComponent<Position>(trader)->tile, GameBridge::ringTiles(w.at, 3).front());
  EXPECT_EQ(bridge.world.getComponent<CardIdentity>(trader)->definitionID, "trader");
  EXPECT_EQ(bridge.world.getComponent<MapID>(trader)->map, MapID::Map::overworld);
  const auto landmark = *bridge.world.getComponent<Landmark>(trader);
  EXPECT_EQ(landmark.kind, "trader");
  EXPECT_EQ(landmark.landmarkID, "wandering_trader");
  EXPECT_EQ(landmark.vendor, "outpost");
  EXPECT_EQ(bridge.world.getComponent<DespawnTimer>(trader)->expiresAt, bridge.gameTime + 120);
  EXPECT_EQ(bridge.world.getComponent<Name>(trader)->value, "Wandering Trader");
  EXPECT_EQ(w.lastLine(), "A wandering trader waves you over.");
  EXPECT_EQ(w.banner().title, "Wandering Trader");
  EXPECT_EQ(w.banner().subtitle, "Here for a short while");
  EXPECT_FALSE(w.banner().danger);
}

TEST(Encounters, HiddenTreasureWithAGuardianOnTheSecondFreeTile) {
  EncounterWorld w({{"treasure", 1}}, {{"crag_troll", 1}, {"brushwolf", 1}});
  auto& bridge = *w.bridge;
  const auto ring = GameBridge::ringTiles(w.at, 3);
  bool guarded = false;
  bool unguarded = false;
  // Whether a guardian comes is random, so rounds repeat until both outcomes were seen, 40 at
  // most.
  for (int round = 0; round < 40 && !(guarded && unguarded); ++round) {
    // Removes the chest and guardian of the round before, which would otherwise hold the first
    // tiles and be counted by timedNear.
    clearAround(bridge, w.at, 6);
    ASSERT_TRUE(fire(bridge, w.at));
    EXPECT_EQ(w.lastLine(), "You spot a half-buried chest nearby!");
    EXPECT_EQ(w.banner().title, "Hidden Treasure");
    EXPECT_EQ(w.banner().subtitle, "A chest lies nearby");

    const auto made = timedNear(bridge, w.at);
    ASSERT_GE(made.size(), 1u);
    const Entity chest = made[0];
    EXPECT_EQ(bridge.world.getComponent<Position>(chest)->tile, ring[0]);
    EXPECT_EQ(bridge.world.getComponent<Landmark>(chest)->kind, "chest");
    EXPECT_EQ(bridge.world.getComponent<Landmark>(chest)->landmarkID, "chest");
    EXPECT_FALSE(bridge.world.getComponent<Landmark>(chest)->vendor);
    EXPECT_EQ(bridge.world.getComponent<TreasureChest>(chest)->level, 5);
    EXPECT_EQ(bridge.world.getComponent<DespawnTimer>(chest)->expiresAt, bridge.gameTime + 180);
    if (made.size() == 1) {
      unguarded = true;
      continue;
    }
    ASSERT_EQ(made.size(), 2u);
    guarded = true;
    const Entity guardian = made[1];
    EXPECT_EQ(bridge.world.getComponent<Position>(guardian)->tile, ring[1]);
    // Troll and brushwolf weigh the same here, so the guardian obeys the same level limit as an
    // ambush.
    EXPECT_EQ(bridge.world.getComponent<CardIdentity>(guardian)->definitionID, "brushwolf");
    // The guardian's home is the chest's tile, not the tile it stands on.
    EXPECT_EQ(bridge.world.getComponent<CreatureInfo>(guardian)->homeTile, ring[0]);
    EXPECT_EQ(bridge.world.getComponent<DespawnTimer>(guardian)->expiresAt, bridge.gameTime + 180);
  }
  EXPECT_TRUE(guarded);
  EXPECT_TRUE(unguarded);

  // One free tile: the chest alone, every time.
  const auto all = ringsAround(w.at);
  for (int round = 0; round < 10; ++round) {
    clearAround(bridge, w.at, 6);
    // The clearing above also removed the last round's rocks, so they are set again each time.
    for (std::size_t i = 1; i < all.size(); ++i) rock(bridge, all[i]);
    ASSERT_TRUE(fire(bridge, w.at));
    EXPECT_EQ(timedNear(bridge, w.at).size(), 1u);
  }
}

// The shrine places no timed entity. It still needs a free tile, as the blocked ring test shows by
// getting no journal line for it.
TEST(Encounters, WaysideShrine) {
  EncounterWorld w({{"shrine", 1}});
  ASSERT_TRUE(fire(*w.bridge, w.at));
  EXPECT_EQ(w.lastLine(), "You pass a wayside shrine. A warm light settles on you. (Blessed: faster skill gains)");
  EXPECT_EQ(w.bridge->journal().back().kind, JournalKind::quest);
  EXPECT_EQ(w.banner().title, "Wayside Shrine");
  EXPECT_EQ(w.banner().subtitle, "Blessed for 5 minutes");
  EXPECT_TRUE(timedNear(*w.bridge, w.at).empty());
}

}  // namespace
}  // namespace tolvex
