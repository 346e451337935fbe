// Magic, travel and places, each case beside its floor in the same run.
//
// Building a dungeon floor (the deepest of the shipped Cindermaw Depths, with
// its lair): floor, the same number of tiles put into a hash set and the same
// number of bare entities made and destroyed again.
//
// The creature pass underground: 8 heroes in one dungeon, each on a level of
// its own (the levels share coordinates), every level with its drawn
// population and creatures added near its entrance; floor, every level's walk
// from each creature to its own hero.
//
// A new case is a world maker below (or one of those here) and a BM_ function
// calling sideBySide with the pass and its floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "content/art.h"
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/level_entities.h"
#include "game/magic/cave_generation.h"
#include "game/world/world_map.h"
#include "side_by_side.h"

namespace tolvex {
namespace {

using bench::sideBySide;

constexpr int heroCount = 8;
constexpr double frame = 1.0 / 30;
const std::string benchDungeon = "cindermaw_depths";
// Enough creatures on each level that the pass has work near every hero, as
// on a busy floor where a party has drawn a crowd.
constexpr std::size_t extraCreaturesPerLevel = 120;

// ---- Worlds ----

std::unique_ptr<GameBridge> startedWorld(std::uint64_t seed, int heroes) {
  ArtThemeDefinition::useContentFolder(TOLVEX_BENCH_RESOURCES);
  auto bridge = std::make_unique<GameBridge>(seed, "Benchland");
  bridge->contentFolder = TOLVEX_BENCH_RESOURCES;
  bridge->bootstrap();
  for (int i = 1; i < heroes; ++i) bridge->addHero("Hero " + std::to_string(i), CharacterTemplate::warrior);
  return bridge;
}

std::uint64_t dungeonSeed(const GameBridge& bridge, const std::string& id) {
  return GameBridge::stableHash(id) ^ bridge.overworld.map.definition().seed;
}

std::int64_t floorsOf(const GameBridge& bridge, const std::string& id) {
  const DungeonDefinition* dungeon = bridge.overworld.map.dungeonWithID(id);
  return dungeon ? static_cast<std::int64_t>(dungeon->floors.size()) : 0;
}

// The current hero on a floor of a dungeon, standing at the arrival tile.
void sendDown(GameBridge& bridge, const std::string& id, std::int64_t depth) {
  auto& hero = *bridge.hero;
  hero.activeDungeonID = id;
  hero.activeCaveSeed = dungeonSeed(bridge, id);
  hero.caveCurrentDepth = depth;
  hero.caveMaxDepth = floorsOf(bridge, id);
  bridge.clearCaveEntities();
  bridge.buildCaveWorld(hero.activeCaveSeed, depth, hero.caveMaxDepth);
  hero.currentMap = MapID::Map::cave;
  bridge.world.setComponent(Position{TileCoord{0, 0}}, *hero.entity);
}

// Heroes are healed before every pass so that the creatures keep fighting
// living heroes however long the run.
void healHeroes(GameBridge& bridge) {
  for (const auto& h : bridge.heroes) {
    auto health = bridge.world.getComponent<Health>(*h->entity);
    if (health && health->current < health->max) {
      health->current = health->max;
      bridge.world.setComponent(*health, *h->entity);
    }
  }
}

std::vector<std::string> floorCreatures(const GameBridge& bridge, const std::string& id) {
  std::vector<std::string> cards;
  if (const DungeonDefinition* dungeon = bridge.overworld.map.dungeonWithID(id)) {
    for (const auto& floor : dungeon->floors) {
      for (const auto& card : floor.creatures) cards.push_back(card.cardId);
    }
  }
  return cards;
}

// ---- Building a floor ----

GameBridge& caveBuilder() {
  static const std::unique_ptr<GameBridge> made = [] {
    auto bridge = startedWorld(41, 1);
    sendDown(*bridge, benchDungeon, floorsOf(*bridge, benchDungeon));
    return bridge;
  }();
  return *made;
}

void BM_BuildCaveFloor(benchmark::State& state) {
  GameBridge& bridge = caveBuilder();
  const std::int64_t deepest = floorsOf(bridge, benchDungeon);
  const std::uint64_t seed = dungeonSeed(bridge, benchDungeon);
  const std::vector<TileCoord> tiles(bridge.hero->caveFloorTiles.begin(), bridge.hero->caveFloorTiles.end());
  const std::size_t entities = bridge.hero->currentCaveEntities.size();
  std::vector<Entity> bare;
  bare.reserve(entities);
  std::size_t sink = 0;
  sideBySide(
      state,
      [&] {
        bridge.clearCaveEntities();
        bridge.buildCaveWorld(seed, deepest, deepest);
      },
      [&] {
        std::unordered_set<TileCoord> floor;
        for (const TileCoord tile : tiles) floor.insert(tile);
        for (std::size_t i = 0; i < entities; ++i) bare.push_back(bridge.world.createEntity());
        for (const Entity entity : bare) bridge.world.destroyEntity(entity);
        bare.clear();
        sink += floor.size();
      },
      "floorMs");
  benchmark::DoNotOptimize(sink);
  state.counters["tiles"] = static_cast<double>(tiles.size());
  state.counters["entities"] = static_cast<double>(entities);
}
BENCHMARK(BM_BuildCaveFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- The creature pass underground ----

GameBridge& crowdedCaves() {
  static const std::unique_ptr<GameBridge> made = [] {
    auto bridge = startedWorld(43, heroCount);
    const auto cards = floorCreatures(*bridge, benchDungeon);
    const std::int64_t floors = floorsOf(*bridge, benchDungeon);
    for (int i = 0; i < heroCount; ++i) {
      const auto& hero = bridge->heroes[static_cast<std::size_t>(i)];
      bridge->acting(hero, [&] {
        sendDown(*bridge, benchDungeon, 1 + i % std::max<std::int64_t>(floors, 1));
        // The floor tiles nearest the entrance, outside its safe tiles.
        std::vector<TileCoord> near;
        for (const TileCoord tile : hero->caveFloorTiles) {
          if (!inCaveSafeZone(tile)) near.push_back(tile);
        }
        std::stable_sort(near.begin(), near.end(),
                         [](TileCoord a, TileCoord b) { return a.distanceFromOrigin() < b.distanceFromOrigin(); });
        near.resize(std::min(near.size(), extraCreaturesPerLevel));
        for (std::size_t k = 0; k < near.size() && !cards.empty(); ++k) {
          bridge->spawnCreature(cards[k % cards.size()], near[k], MapID::Map::cave, near[k], std::nullopt, false);
        }
      });
    }
    return bridge;
  }();
  return *made;
}

// Each level's creatures and their distance to the level's own hero.
std::int64_t ownHeroWalk(const GameBridge& bridge) {
  std::int64_t sum = 0;
  for (const auto& hero : bridge.heroes) {
    const TileCoord heroTile = bridge.world.findComponent<Position>(*hero->entity)->tile;
    for (const Entity entity : hero->currentCaveEntities) {
      if (bridge.world.findComponent<CreatureAI>(entity) == nullptr) continue;
      if (const auto* at = bridge.world.findComponent<Position>(entity)) sum += heroTile.distance(at->tile);
    }
  }
  return sum;
}

void BM_CavesCreaturePass(benchmark::State& state) {
  GameBridge& bridge = crowdedCaves();
  std::int64_t sink = 0;
  sideBySide(
      state,
      [&] {
        healHeroes(bridge);
        bridge.gameTime += frame;
        bridge.processCreatureAI();
        bridge.discardSceneEvents();
      },
      [&] { sink += ownHeroWalk(bridge); }, "floorMs");
  benchmark::DoNotOptimize(sink);
  state.counters["creatures"] = static_cast<double>(bridge.world.entities<CreatureAI>().size());
  state.counters["frameShare"] = state.counters["oursMs"] / (1000 * frame);
}
BENCHMARK(BM_CavesCreaturePass)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tolvex
