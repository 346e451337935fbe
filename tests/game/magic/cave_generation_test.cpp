// Dungeon floors: one shape per dungeon seed and floor, a fresh population on
// every visit, and the fixed places of the way out, the way down and the lair.
#include "game/magic/cave_generation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"
#include "game/core/level_entities.h"
#include "game/world/world_map.h"

namespace tolvex {
// Failures name tiles as the game writes them.
[[maybe_unused]] static void PrintTo(const TileCoord& tile, std::ostream* out) { *out << tile.description(); }
}  // namespace tolvex

namespace tolvex::testing {
namespace {

using Map = MapID::Map;

// One entity as survey found it. The card is empty for an entity without a CardIdentity, so a
// wrong or absent identity shows up when a test compares cards.
struct Placed {
  TileCoord tile;
  std::string card;
  Entity entity;
};

// What the current hero's level holds, sorted by kind.
struct Level {
  std::set<TileCoord> floor;  // the tiles of floor entities
  // Counts entities where the set above counts tiles, so the two differ as soon as two floor
  // entities share a tile.
  std::size_t floorEntities = 0;
  std::set<TileCoord> endRoom;
  std::set<TileCoord> exits;
  std::set<TileCoord> passages;
  std::vector<Placed> creatures;
  std::vector<Placed> nodes;
  std::vector<Placed> chests;

  // Works back from the smallest tile of the set, which in a full square is the corner with the
  // lowest x and y. A room centred on (2, 40) starts at (-1, 37), and adding 3 to both gives (2,
  // 40) again. Without an end room the result is a default tile.
  TileCoord centre() const {
    // The end room is a 7 × 7 square.
    return endRoom.empty() ? TileCoord{} : TileCoord{endRoom.begin()->x + 3, endRoom.begin()->y + 3};
  }
  // Returns the first creature on the tile, or null. The pointer leads into the creatures vector,
  // so it holds only while this Level lives and the vector is unchanged.
  const Placed* creatureAt(TileCoord tile) const {
    const auto found =
        std::find_if(creatures.begin(), creatures.end(), [&](const Placed& p) { return p.tile == tile; });
    return found == creatures.end() ? nullptr : &*found;
  }
  // Merges the three lists into tiles, so two things standing on one tile count once. Tests that
  // also need the number of things compare the vector sizes.
  std::set<TileCoord> populated() const {
    std::set<TileCoord> tiles;
    for (const auto* list : {&creatures, &nodes, &chests}) {
      for (const auto& placed : *list) tiles.insert(placed.tile);
    }
    return tiles;
  }
};

// Reads the current hero's own list rather than the whole world, then sorts each entity by the
// first component that matches. TileInfo is tested first, so the markers for end room, exit and
// passage are looked for on floor entities alone. An entity of no known kind fails the test
// instead of being dropped.
Level survey(const GameBridge& bridge) {
  Level level;
  for (const Entity entity : bridge.hero->currentCaveEntities) {
    const auto* position = bridge.world.findComponent<Position>(entity);
    const auto* map = bridge.world.findComponent<MapID>(entity);
    // A failed expectation does not end the survey, hence the separate check for a null position
    // below.
    EXPECT_TRUE(position != nullptr && map != nullptr && map->map == Map::cave) << "entity " << entity.id;
    if (position == nullptr) continue;
    const TileCoord tile = position->tile;
    const auto* identity = bridge.world.findComponent<CardIdentity>(entity);
    const Placed placed{tile, identity ? identity->definitionID : "", entity};
    if (const auto* info = bridge.world.findComponent<TileInfo>(entity)) {
      EXPECT_EQ(info->biomeID, "cave_floor");
      EXPECT_TRUE(info->explored);
      EXPECT_TRUE(level.floor.insert(tile).second) << "two floor entities on " << tile.description();
      ++level.floorEntities;
      // Not exclusive: one floor tile may carry several of these markers, as the passage does at
      // the centre of the end room.
      if (bridge.world.findComponent<CaveTreasureRoom>(entity)) level.endRoom.insert(tile);
      if (bridge.world.findComponent<CaveExit>(entity)) level.exits.insert(tile);
      if (bridge.world.findComponent<CaveDescentPassage>(entity)) level.passages.insert(tile);
    } else if (bridge.world.findComponent<CreatureInfo>(entity)) {
      level.creatures.push_back(placed);
    } else if (bridge.world.findComponent<ResourceNode>(entity)) {
      level.nodes.push_back(placed);
    } else if (bridge.world.findComponent<TreasureChest>(entity)) {
      level.chests.push_back(placed);
    } else {
      ADD_FAILURE() << "Unexpected entity " << entity.id << " on " << tile.description();
    }
  }
  return level;
}

// Both ends are included, so the side is 2 * half + 1 tiles: half 3 gives 7 × 7 = 49 tiles, and
// half 2 gives the 5 × 5 entrance.
std::set<TileCoord> square(TileCoord centre, std::int64_t half) {
  std::set<TileCoord> tiles;
  for (std::int64_t x = centre.x - half; x <= centre.x + half; ++x) {
    for (std::int64_t y = centre.y - half; y <= centre.y + half; ++y) tiles.insert(TileCoord{x, y});
  }
  return tiles;
}

TileCoord plus(TileCoord a, TileCoord b) { return {a.x + b.x, a.y + b.y}; }

bool listed(const std::vector<WeightedCard>& cards, const std::string& id) {
  return std::any_of(cards.begin(), cards.end(), [&](const WeightedCard& c) { return c.cardId == id; });
}

// Counts over the whole world, whoever owns the entities. Compared with the hero's list, it
// reveals a cave entity that was made but never listed and would stay behind when the level is
// cleared.
std::size_t caveEntityCount(const GameBridge& bridge) {
  std::size_t count = 0;
  for (const auto& [entity, map] : bridge.world.entities<MapID>()) count += map.map == Map::cave ? 1 : 0;
  return count;
}

// Each test gets a new world of its own, so reshaped dungeons, cooldowns and generator states do
// not carry over to the next.
class CaveGenerationTest : public ::testing::Test {
 protected:
  std::unique_ptr<GameBridge> bridge = newWorld();

  // Mixes the dungeon's name with the world's seed, so two dungeons of one world differ in shape
  // while the same dungeon repeats in worlds of equal seed. It takes the bridge as a parameter
  // because one test builds in a second world.
  static std::uint64_t dungeonSeed(const GameBridge& on, const std::string& id) {
    return GameBridge::stableHash(id) ^ on.overworld.map.definition().seed;
  }
  // The id must name a dungeon the map knows, since the result is a reference and has no way to
  // say otherwise.
  const DungeonDefinition& dungeon(const std::string& id) const {
    const DungeonDefinition* found = bridge->overworld.map.dungeonWithID(id);
    EXPECT_NE(found, nullptr) << id;
    return *found;
  }
  // Gives 0 for an unknown dungeon, the same as for one with no floors.
  std::int64_t floorsOf(const std::string& id) const {
    const DungeonDefinition* found = bridge->overworld.map.dungeonWithID(id);
    return found ? static_cast<std::int64_t>(found->floors.size()) : 0;
  }

  // Floor `depth` of a dungeon for the current hero, after clearing its
  // previous level, as the cave transitions do.
  Level build(GameBridge& on, const std::string& dungeonID, std::int64_t depth, std::int64_t maxDepth) {
    // Clearing comes first because the survey reads the hero's list: leftovers would count as
    // second floor entities on their tiles. The dungeon's id must be set before building, as
    // buildCaveWorld is passed only the seed and the depths.
    on.clearCaveEntities();
    on.hero->activeDungeonID = dungeonID;
    on.buildCaveWorld(dungeonSeed(on, dungeonID), depth, maxDepth);
    return survey(on);
  }
  Level build(const std::string& dungeonID, std::int64_t depth) {
    return build(*bridge, dungeonID, depth, floorsOf(dungeonID));
  }

  // Replaces one of the shipped dungeons' definitions on the world map.
  void reshape(const std::string& id, const std::function<void(DungeonDefinition&)>& change) {
    // Edits a copy and builds a new map from it. The world's seed is copied along, so dungeonSeed
    // gives the same value afterwards and a reshaped dungeon keeps its layouts. An id that matches
    // nothing leaves the definitions as they were.
    WorldDefinition definition = bridge->overworld.map.definition();
    for (auto& d : definition.dungeons) {
      if (d.id == id) change(d);
    }
    bridge->overworld.map = WorldMap(std::move(definition));
  }
};

TEST_F(CaveGenerationTest, ShapeRepeatsForOneSeedAndFloorWhateverTheWorldDrew) {
  // A different hero and a generator moved on by 37 draws: if the shape took anything from the
  // world's generator, this world would show other floors.
  auto other = newWorld(CharacterTemplate::mage, 99, "Elsewhere");
  for (int i = 0; i < 37; ++i) other->world.rng.next();

  for (const auto& d : bridge->overworld.map.definition().dungeons) {
    for (std::int64_t depth = 1; depth <= static_cast<std::int64_t>(d.floors.size()); ++depth) {
      SCOPED_TRACE(d.id + " floor " + std::to_string(depth));
      const Level first = build(d.id, depth);
      EXPECT_EQ(bridge->hero->caveFloorTiles, first.floor);
      // Equal counts mean that no tile got two floor entities.
      EXPECT_EQ(first.floorEntities, first.floor.size());
      const Level again = build(d.id, depth);
      const Level elsewhere = build(*other, d.id, depth, floorsOf(d.id));
      EXPECT_EQ(again.floor, first.floor);
      EXPECT_EQ(elsewhere.floor, first.floor);
      EXPECT_EQ(again.endRoom, first.endRoom);
      EXPECT_EQ(elsewhere.endRoom, first.endRoom);

      // On the last floor this asks for a depth past the end of the dungeon, which still has a
      // shape of its own because the depth goes into the layout's seed.
      const Level deeper = build(d.id, depth + 1);
      EXPECT_NE(deeper.floor, first.floor);
    }
  }
}

// The main corridor alone, walked from its own description: it fixes the
// floor's seed and the order of the corridor's draws, since any slip moves
// the end room.
TEST_F(CaveGenerationTest, EndRoomLiesWhereTheMainCorridorEnds) {
  // Seeds at the top of the 64-bit range make the sum below wrap around. With this one and floor
  // 3, the layout's seed becomes 3405691582 + 3 * 3735928559 - 1 = 14613477258.
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  const struct Case {
    std::uint64_t seed;
    std::int64_t depth;
  } cases[] = {{0, 1}, {1, 2}, {dungeonSeed(*bridge, "cindermaw_depths"), 4}, {most, 3}, {most - 5, 1'000'000'007}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.seed) + " floor " + std::to_string(c.depth));
    // The arithmetic is unsigned and 64 bits wide, so wrapping is well defined. Seed 0 on floor 1
    // gives 7141620141, already too large for 32 bits.
    SeededRNG rng(c.seed + 3405691582u + static_cast<std::uint64_t>(c.depth) * 3735928559u);
    // The walk starts at y = 2, the middle of the entrance square, and goes up one row per step.
    // After 30 steps it stands at y = 32, and the end room is centred on y = 36.
    const std::int64_t steps = rng.nextInt(30, 40);
    std::int64_t x = 0;
    std::int64_t y = 2;
    std::set<TileCoord> corridor;
    for (std::int64_t i = 0; i < steps; ++i) {
      // The first five rows run straight and draw nothing here. After that a second draw, for the
      // direction, is made only when the first one calls for a turn. At x = 8 a turn to the right
      // still uses its draw, but the clamp keeps x at 8.
      if (i >= 5 && rng.nextBool(0.15)) x = std::clamp<std::int64_t>(x + (rng.nextBool() ? 1 : -1), -8, 8);
      ++y;
      for (std::int64_t dx = -1; dx <= 1; ++dx) corridor.insert(TileCoord{x + dx, y});
      // The result is not needed, but the draw is: leaving it out would shift all later draws and
      // move the end room.
      rng.nextBool(0.12);
    }
    // Four rows on, the room's lowest row is y + 1, directly against the corridor's last row.
    const TileCoord centre{x, y + 4};

    const CaveLayout layout = caveLayout(c.seed, c.depth);
    EXPECT_EQ(layout.centre, centre);
    EXPECT_EQ(std::set<TileCoord>(layout.endRoom.begin(), layout.endRoom.end()), square(centre, 3));
    std::set<TileCoord> joined = corridor;
    // The tiles from the corridor's end up to the room's centre, the entrance square and the exit
    // tile just below it must all be floor as well.
    for (std::int64_t k = 1; k <= 4; ++k) joined.insert(TileCoord{x, y + k});
    joined.merge(square({0, 2}, 2));
    joined.insert(TileCoord{0, -1});
    // Only tiles that should be there are checked, because the layout may hold more floor than
    // this main path. Collecting them makes a failure name all the missing tiles at once.
    std::vector<TileCoord> missing;
    for (const TileCoord tile : joined) {
      if (!layout.floor.contains(tile)) missing.push_back(tile);
    }
    EXPECT_EQ(missing, std::vector<TileCoord>{});
  }
}

TEST_F(CaveGenerationTest, EveryShippedFloorHasItsFixedPlacesAndASafeEntrance) {
  for (const auto& d : bridge->overworld.map.definition().dungeons) {
    const auto deepest = static_cast<std::int64_t>(d.floors.size());
    for (std::int64_t depth = 1; depth <= deepest; ++depth) {
      SCOPED_TRACE(d.id + " floor " + std::to_string(depth));
      bridge->clearCaveEntities();
      // Taken after the clearing, so that the difference further down counts exactly what the
      // build created. The second clearing inside build then finds an empty list.
      const std::size_t before = bridge->world.entityCount();
      const Level level = build(d.id, depth);
      // Depths start at 1, the list of floors at 0.
      const auto& floor = d.floors[static_cast<std::size_t>(depth - 1)];

      // Everything made is the hero's, so that leaving the level takes it all.
      EXPECT_EQ(bridge->world.entityCount() - before, bridge->hero->currentCaveEntities.size());
      // No cave entity exists outside the hero's list either.
      EXPECT_EQ(caveEntityCount(*bridge), bridge->hero->currentCaveEntities.size());

      const TileCoord c = level.centre();
      EXPECT_EQ(level.endRoom, square(c, 3));
      // The corridor's clamp to -8..8 also bounds the centre, which lies straight above the
      // corridor's end.
      EXPECT_GE(c.x, -8);
      EXPECT_LE(c.x, 8);
      EXPECT_EQ(level.exits, (std::set<TileCoord>{{0, -1}}));
      for (const TileCoord tile : square({0, 2}, 2)) EXPECT_TRUE(level.floor.contains(tile));

      // The two guards stand on opposite sides of the centre: around (0, 36) they are at (-2, 37)
      // and (2, 35).
      const std::vector<TileCoord> guards{plus(c, {-2, 1}), plus(c, {2, -1})};
      const TileCoord hoard = plus(c, {0, 2});
      // Gathers what really stands in the end room. It is compared for equality below, so a random
      // creature or node there fails just as a missing guard does.
      std::set<TileCoord> allowedInEndRoom;
      for (const TileCoord tile : level.populated()) {
        EXPECT_TRUE(level.floor.contains(tile)) << tile.description();
        EXPECT_FALSE(inCaveSafeZone(tile)) << tile.description();
        if (level.endRoom.contains(tile)) allowedInEndRoom.insert(tile);
      }
      for (const auto& node : level.nodes) EXPECT_TRUE(listed(floor.nodes, node.card)) << node.card;

      if (depth < deepest) {
        EXPECT_EQ(level.passages, std::set<TileCoord>{c});
        EXPECT_TRUE(level.chests.empty());
        EXPECT_EQ(allowedInEndRoom, std::set<TileCoord>(guards.begin(), guards.end()));
        for (const TileCoord tile : guards) {
          const Placed* guard = level.creatureAt(tile);
          // Stops the test here, since the next expectation reads through the pointer.
          ASSERT_NE(guard, nullptr) << tile.description();
          EXPECT_TRUE(listed(floor.creatures, guard->card)) << guard->card;
        }
      } else {
        EXPECT_TRUE(level.passages.empty());
        EXPECT_EQ(allowedInEndRoom, (std::set<TileCoord>{c, hoard}));
        const Placed* boss = level.creatureAt(c);
        ASSERT_NE(boss, nullptr);
        EXPECT_EQ(boss->card, d.boss);
        // The boss is placed as itself, never raised to a champion.
        EXPECT_FALSE(bridge->world.getComponent<CreatureInfo>(boss->entity)->champion);
        ASSERT_EQ(level.chests.size(), 1u);
        const Entity chest = level.chests[0].entity;
        EXPECT_EQ(level.chests[0].tile, hoard);
        EXPECT_EQ(level.chests[0].card, "treasure_chest");
        const auto landmark = bridge->world.getComponent<Landmark>(chest);
        ASSERT_TRUE(landmark);
        EXPECT_EQ(landmark->kind, "chest");
        EXPECT_EQ(landmark->landmarkID, "hoard");
        EXPECT_FALSE(landmark->vendor);
        // The hoard takes its level from the top of the dungeon's range, not from the floor.
        EXPECT_EQ(bridge->world.getComponent<TreasureChest>(chest)->level, d.levelMax);
      }
      for (const auto& creature : level.creatures) {
        EXPECT_EQ(bridge->world.getComponent<CreatureInfo>(creature.entity)->homeTile, creature.tile);
        // Exempts the boss alone: it stands on the centre of the deepest floor and comes from the
        // dungeon's boss entry, not from the floor's creature list.
        if (creature.tile != c || depth < deepest) {
          EXPECT_TRUE(listed(floor.creatures, creature.card)) << creature.card;
        }
      }
    }
  }
}

TEST_F(CaveGenerationTest, EachVisitDrawsItsPopulationFromTheWorldGenerator) {
  // Raised densities give the random part enough entities to tell two visits apart.
  reshape("greyhollow_delvings", [](DungeonDefinition& d) {
    d.floors[0].creatureDensity = 0.2;
    d.floors[0].nodeDensity = 0.1;
  });
  // A copy of the generator's whole state, so that putting it back later replays the first visit
  // draw for draw.
  const SeededRNG start = bridge->world.rng;
  const Level first = build("greyhollow_delvings", 1);
  const SeededRNG afterFirst = bridge->world.rng;
  EXPECT_NE(afterFirst, start);
  const Level second = build("greyhollow_delvings", 1);
  EXPECT_EQ(second.floor, first.floor);
  EXPECT_NE(second.populated(), first.populated());

  bridge->world.rng = start;
  const Level replay = build("greyhollow_delvings", 1);
  EXPECT_EQ(replay.populated(), first.populated());
  // Ending in the same state shows that the replay used the same number of draws, not merely that
  // it placed things on the same tiles.
  EXPECT_EQ(bridge->world.rng, afterFirst);
}

// At density 1 every roll succeeds, which turns the random population into a known set of tiles.
// The tiles left empty are then exactly those where nothing may be rolled.
TEST_F(CaveGenerationTest, FullDensityCoversEveryTileOutsideTheEntranceAndEndRoom) {
  const struct Case {
    const char* name;
    double nodeDensity;
    double creatureDensity;
    // Whether nodes are expected to take all the random tiles.
    bool nodes;
  } cases[] = {{"nodes roll first", 1.0, 1.0, true}, {"creatures only", 0.0, 1.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reshape("greyhollow_delvings", [&](DungeonDefinition& d) {
      d.floors[0].nodeDensity = c.nodeDensity;
      d.floors[0].creatureDensity = c.creatureDensity;
    });
    const Level level = build("greyhollow_delvings", 1);
    const TileCoord centre = level.centre();
    const std::set<TileCoord> guards{plus(centre, {-2, 1}), plus(centre, {2, -1})};

    // Worked out from the floor alone, without looking at what was placed.
    std::set<TileCoord> candidates;
    for (const TileCoord tile : level.floor) {
      if (!inCaveSafeZone(tile) && !level.endRoom.contains(tile)) candidates.insert(tile);
    }
    // The guards are taken out because they are placed whatever the density is.
    std::set<TileCoord> random;
    for (const TileCoord tile : level.populated()) {
      if (!guards.contains(tile)) random.insert(tile);
    }
    EXPECT_EQ(random, candidates);
    EXPECT_EQ(level.nodes.size(), c.nodes ? candidates.size() : 0u);
    // When nodes roll first and always succeed, no tile is left for a creature and just the two
    // guards remain. With node density 0, each candidate tile holds a creature in addition to the
    // guards.
    EXPECT_EQ(level.creatures.size(), (c.nodes ? 0 : candidates.size()) + guards.size());
    for (const TileCoord tile : guards) EXPECT_NE(level.creatureAt(tile), nullptr);
  }
}

TEST_F(CaveGenerationTest, FloorsBeyondTheListReuseTheLast) {
  reshape("greyhollow_delvings", [](DungeonDefinition& d) {
    // One distinct creature per floor shows which floor's list was used. The array is indexed by
    // floor, so the dungeon may have at most three.
    const std::string only[] = {"rock_grub", "hill_goblin", "crag_troll"};
    for (std::size_t i = 0; i < d.floors.size(); ++i) {
      d.floors[i].creatures = {WeightedCard{only[i], 1}};
      d.floors[i].creatureDensity = 0.5;
    }
  });
  const struct Case {
    std::int64_t depth;
    const char* card;
  } cases[] = {{1, "rock_grub"}, {2, "hill_goblin"}, {3, "crag_troll"}, {5, "crag_troll"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("floor " + std::to_string(c.depth));
    // With six floors claimed, neither floor 3 nor floor 5 counts as the last. No boss appears,
    // and all creatures must come from the reused list.
    const Level level = build(*bridge, "greyhollow_delvings", c.depth, 6);
    ASSERT_FALSE(level.creatures.empty());
    for (const auto& creature : level.creatures) EXPECT_EQ(creature.card, c.card);
  }
}

// The passage depends on the depths alone, while guards, boss and hoard also need a floor
// definition. So floor 1 of 2 in an unknown dungeon has a way down that nobody guards, and floor 2
// of 2 has neither passage nor boss.
TEST_F(CaveGenerationTest, DungeonsWithoutFloorsOrUnknownKeepOnlyTheirShape) {
  reshape("hollowmere_barrow", [](DungeonDefinition& d) { d.floors.resize(1); });
  reshape("sunken_fane", [](DungeonDefinition& d) { d.floors.clear(); });
  const struct Case {
    std::string dungeon;
    std::int64_t depth;
    std::int64_t maxDepth;
    bool passage;
    bool lair;
  } cases[] = {
      {"hollowmere_barrow", 1, 1, false, true},
      {"sunken_fane", 1, 0, false, false},
      {"nowhere", 1, 2, true, false},
      {"nowhere", 2, 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dungeon + " floor " + std::to_string(c.depth) + " of " + std::to_string(c.maxDepth));
    const Level level = build(*bridge, c.dungeon, c.depth, c.maxDepth);
    const CaveLayout layout = caveLayout(dungeonSeed(*bridge, c.dungeon), c.depth);
    EXPECT_EQ(level.floor, std::set<TileCoord>(layout.floor.begin(), layout.floor.end()));
    EXPECT_EQ(level.exits.size(), 1u);
    EXPECT_EQ(level.passages.size(), c.passage ? 1u : 0u);
    const TileCoord centre = level.centre();
    // No guards in any of these cases: the barrow's one floor is its last, and the others have no
    // floor to take creatures from.
    EXPECT_EQ(level.creatureAt(plus(centre, {-2, 1})), nullptr);
    EXPECT_EQ(level.creatureAt(plus(centre, {2, -1})), nullptr);
    EXPECT_EQ(level.chests.size(), c.lair ? 1u : 0u);
    if (c.lair) {
      EXPECT_NE(level.creatureAt(centre), nullptr);
    } else {
      EXPECT_TRUE(level.creatures.empty());
      EXPECT_TRUE(level.nodes.empty());
    }
  }
}

TEST_F(CaveGenerationTest, TheBossReturnsOnlyAfterItsCooldown) {
  const std::string id = "hollowmere_barrow";
  const std::string quiet = "The lair is quiet. Its master has not yet returned.";
  bridge->gameTime = 1000;
  // The time from which the boss is back, not a duration: at 1599.5 the lair is still quiet, at
  // exactly 1600 the boss stands in it.
  bridge->combat.bossCooldowns[id] = 1600;
  const struct Case {
    double time;
    bool returned;
  } cases[] = {{1000, false}, {1599.5, false}, {1600, true}, {5000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    bridge->gameTime = c.time;
    const std::size_t lines = bridge->hero->journal.size();
    // Floor 2 must be the barrow's last, or there would be no lair to look at.
    const Level level = build(id, 2);
    const Placed* boss = level.creatureAt(level.centre());
    EXPECT_EQ(boss != nullptr, c.returned);
    if (boss) {
      EXPECT_EQ(boss->card, dungeon(id).boss);
    }
    // The hoard comes and goes with the boss, so an empty lair cannot be looted.
    EXPECT_EQ(level.chests.size(), c.returned ? 1u : 0u);
    if (c.returned) {
      EXPECT_EQ(bridge->hero->journal.size(), lines);
    } else {
      ASSERT_FALSE(bridge->hero->journal.empty());
      EXPECT_EQ(bridge->hero->journal.back().text, quiet);
      EXPECT_EQ(bridge->hero->journal.back().kind, JournalKind::info);
    }
  }
}

}  // namespace
}  // namespace tolvex::testing
