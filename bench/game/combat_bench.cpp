// The creature pass of one frame and one second of the world simulation, each
// beside its floor in the same run: the bare walk over the same component
// stores that any such pass must make (every creature's nearest hero; every
// spawner's and timed entity's nearest hero), without the rules.
//
// The creature field: 8 heroes spread over the shipped overworld and 2,000
// creatures of the shipped cards within 16 tiles of them. The busy world:
// the same 8 heroes among 20,000 entities, with 400 spawners and 400 timed
// entities near them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench_folders.h"
#include "bench_worlds.h"
#include "content/art.h"
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "side_by_side.h"

// A namespace of its own: the game benchmarks are compiled as one, and their
// busy worlds and counts differ.
namespace tolvex::bench::combat {
namespace {

using bench::creatureCards;
using bench::healHeroes;
using bench::sideBySide;

constexpr int heroCount = 8;
constexpr std::size_t creatureCount = 2000;
constexpr std::int64_t creatureReach = 16;
constexpr std::size_t busyEntities = 20000;
constexpr std::size_t spawnerCount = 400;
constexpr std::size_t timedCount = 400;
constexpr double frame = 1.0 / 30;

std::unique_ptr<GameBridge> worldWithHeroes(std::uint64_t seed) {
  ArtThemeDefinition::useContentFolder(tolvex::bench::shippedContent());
  auto bridge = std::make_unique<GameBridge>(seed, "Benchland");
  bridge->contentFolder = tolvex::bench::shippedContent();
  bridge->bootstrap();
  for (int i = 1; i < heroCount; ++i) bridge->addHero("Hero " + std::to_string(i), CharacterTemplate::warrior);
  // Two rows of four heroes 40 tiles apart, away from the town.
  for (int i = 0; i < heroCount; ++i) {
    const TileCoord at{-60 + 40 * (i % 4), -20 + 40 * (i / 4)};
    bridge->world.setComponent(Position{at}, *bridge->heroes[static_cast<std::size_t>(i)]->entity);
    bridge->generateChunksAround(at, 3);
  }
  return bridge;
}

// A tile within `reach` steps of `centre`, spread by a fixed sequence.
TileCoord near(TileCoord centre, std::size_t i, std::int64_t reach) {
  const auto n = static_cast<std::int64_t>(i * 2654435761u % 100000);
  std::int64_t dx = n % (2 * reach + 1) - reach;
  std::int64_t dy = (n / (2 * reach + 1)) % (2 * reach + 1) - reach;
  while (std::abs(dx) + std::abs(dy) > reach) dy -= dy > 0 ? 1 : -1;
  return {centre.x + dx, centre.y + dy};
}

std::vector<TileCoord> heroTiles(const GameBridge& bridge) {
  std::vector<TileCoord> tiles;
  for (const auto& h : bridge.heroes) tiles.push_back(bridge.world.getComponent<Position>(*h->entity)->tile);
  return tiles;
}

GameBridge& creatureField() {
  static const std::unique_ptr<GameBridge> made = [] {
    auto bridge = worldWithHeroes(17);
    const auto cards = creatureCards(*bridge);
    const auto tiles = heroTiles(*bridge);
    for (std::size_t i = 0; i < creatureCount; ++i) {
      bridge->spawnCreature(cards[i % cards.size()], near(tiles[i % tiles.size()], i, creatureReach),
                            MapID::Map::overworld, std::nullopt, std::nullopt, false);
    }
    return bridge;
  }();
  return *made;
}

GameBridge& busyWorld() {
  static const std::unique_ptr<GameBridge> made = [] {
    auto bridge = worldWithHeroes(23);
    const auto cards = creatureCards(*bridge);
    const auto tiles = heroTiles(*bridge);
    for (std::size_t i = 0; i < spawnerCount; ++i) {
      const Entity spawner = bridge->world.createEntity();
      bridge->world.addComponent(Position{near(tiles[i % tiles.size()], i, 30)}, spawner);
      Spawner s;
      s.candidates = {cards[i % cards.size()]};
      s.weights = {1};
      bridge->world.addComponent(s, spawner);
    }
    for (std::size_t i = 0; i < timedCount; ++i) {
      const auto made = bridge->content.spawnCard(cards[i % cards.size()], near(tiles[i % tiles.size()], i + 7, 40),
                                                  bridge->world, bridge->registry);
      if (made) bridge->world.addComponent(DespawnTimer{1e9}, *made);
    }
    std::vector<std::string> all;
    for (const auto& [id, card] : bridge->content.cards) {
      if (id != "villager") all.push_back(id);
    }
    for (std::size_t next = 0; bridge->world.entityCount() < busyEntities; ++next) {
      const auto i = static_cast<std::int64_t>(next);
      bridge->content.spawnCard(all[next % all.size()], TileCoord{i % 300 - 150, i / 300 - 60}, bridge->world,
                                bridge->registry);
    }
    return bridge;
  }();
  return *made;
}

// Every entity with A and Position, and the nearest of the heroes' tiles.
template <Component A>
std::int64_t nearestHeroWalk(const GameBridge& bridge, const std::vector<TileCoord>& tiles) {
  std::int64_t sum = 0;
  bridge.world.eachSorted<A, Position>([&](Entity, const A&, const Position& at) {
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (const TileCoord tile : tiles) best = std::min(best, tile.distance(at.tile));
    sum += best;
    return true;
  });
  return sum;
}

void BM_CreaturePass(benchmark::State& state) {
  GameBridge& bridge = creatureField();
  const auto tiles = heroTiles(bridge);
  std::int64_t sink = 0;
  sideBySide(
      state,
      [&] {
        healHeroes(bridge);
        bridge.gameTime += frame;
        bridge.processCreatureAI();
        bridge.discardSceneEvents();
      },
      [&] { sink += nearestHeroWalk<CreatureAI>(bridge, tiles); }, "floorMs");
  benchmark::DoNotOptimize(sink);
  state.counters["creatures"] = static_cast<double>(bridge.world.entities<CreatureAI>().size());
  state.counters["frameShare"] = state.counters["oursMs"] / (1000 * frame);
}
BENCHMARK(BM_CreaturePass)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WorldSimulationSecond(benchmark::State& state) {
  GameBridge& bridge = busyWorld();
  const auto tiles = heroTiles(bridge);
  std::int64_t sink = 0;
  sideBySide(
      state,
      [&] {
        bridge.gameTime += 1;
        bridge.tickWorldSimulation();
        bridge.discardSceneEvents();
      },
      [&] {
        sink += nearestHeroWalk<Spawner>(bridge, tiles);
        sink += nearestHeroWalk<DespawnTimer>(bridge, tiles);
      },
      "floorMs");
  benchmark::DoNotOptimize(sink);
  state.counters["entities"] = static_cast<double>(bridge.world.entityCount());
  state.counters["frameShare"] = state.counters["oursMs"] / (1000 * frame);
}
BENCHMARK(BM_WorldSimulationSecond)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tolvex::bench::combat
