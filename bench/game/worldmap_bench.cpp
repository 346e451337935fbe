// The overworld model and chunk generation on the shipped content: terrain of
// a chunk not yet memoised, one chunk generated, and the 7 x 7 chunks that the
// host session generates around a hero (which must fit well inside one frame
// of 1/30 s), on a fresh world and on worlds of 20,000 and 100,000 entities,
// where it must cost about what it costs on a fresh one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_folders.h"
#include "content/content_manager.h"
#include "ecs/component_bootstrap.h"
#include "ecs/component_registry.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/game_save.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {
namespace {

std::unique_ptr<GameBridge> loadedBridge() {
  auto bridge = std::make_unique<GameBridge>(7, "Bench");
  ComponentBootstrap::registerAll(bridge->registry);
  bridge->content.loadAll(tolvex::bench::shippedContent());
  bridge->overworld.map = WorldMap(bridge->content.world);
  return bridge;
}

// Takes back what generation made since `mark`, so every run starts alike.
void rollBack(GameBridge& bridge, std::uint64_t mark, const std::set<ChunkCoord>& chunks) {
  for (EntityID id = mark; id < bridge.world.nextEntityID(); ++id) bridge.world.destroyEntity(Entity{id});
  bridge.overworld.generatedChunks = chunks;
}

void BM_TerrainOfAFreshChunk(benchmark::State& state) {
  const WorldMap map(loadedBridge()->content.world);
  std::int64_t cx = -2;
  for (auto _ : state) {
    // Chunks along a line through the world and far out to sea: more than
    // the memo holds, so every chunk is computed anew.
    const ChunkCoord chunk{cx, 0};
    cx = cx > 20000 ? -2 : cx + 1;
    for (const TileCoord tile : chunk.allTiles()) benchmark::DoNotOptimize(map.isPassable(tile));
  }
}
BENCHMARK(BM_TerrainOfAFreshChunk);

// Walking: the same few chunks asked again and again, as steps do.
void BM_TerrainOfAKnownTile(benchmark::State& state) {
  const WorldMap map(loadedBridge()->content.world);
  std::int64_t x = 0;
  for (auto _ : state) {
    x = (x + 7) % 40;
    benchmark::DoNotOptimize(map.terrain({x - 20, 3}));
  }
}
BENCHMARK(BM_TerrainOfAKnownTile);

void BM_GenerateOneChunk(benchmark::State& state) {
  auto bridge = loadedBridge();
  const ChunkCoord chunk{1, 1};
  const auto chunks = bridge->overworld.generatedChunks;
  for (auto _ : state) {
    state.PauseTiming();
    const std::uint64_t mark = bridge->world.nextEntityID();
    state.ResumeTiming();
    bridge->generateChunk(chunk);
    state.PauseTiming();
    rollBack(*bridge, mark, chunks);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GenerateOneChunk)->Unit(benchmark::kMicrosecond);

// The 7 x 7 chunks around a hero at `tile`. With a population, every other
// chunk of the world was generated first and the world was then filled up
// to that many entities with the shipped cards (creatures, nodes,
// structures, loose items) on tiles outside the ring, as a world played a
// while holds them; the ring's own tiles stay untouched, so it makes the
// same entities as in a fresh world and only the searches of the generator
// see the difference.
void ringAround(benchmark::State& state, TileCoord tile, std::size_t population) {
  auto bridge = loadedBridge();
  const ChunkCoord centre = tile.chunkCoord();
  const auto inRing = [&](ChunkCoord chunk) {
    return std::abs(chunk.cx - centre.cx) <= 3 && std::abs(chunk.cy - centre.cy) <= 3;
  };
  if (population > 0) {
    for (std::int64_t cx = centre.cx - 12; cx <= centre.cx + 12; ++cx) {
      for (std::int64_t cy = centre.cy - 12; cy <= centre.cy + 12; ++cy) {
        if (!inRing({cx, cy})) bridge->generateChunk({cx, cy});
      }
    }
    std::vector<std::string> cards;
    for (const auto& [id, card] : bridge->content.cards) {
      if (id != "villager") cards.push_back(id);
    }
    std::size_t next = 0;
    for (std::int64_t i = 0; bridge->world.entityCount() < population && !cards.empty(); ++i) {
      const TileCoord at{i % 400 - 200, i / 400 - 120};
      if (inRing(at.chunkCoord())) continue;
      bridge->content.spawnCard(cards[next++ % cards.size()], at, bridge->world, bridge->registry);
    }
  }
  const auto chunks = bridge->overworld.generatedChunks;
  std::size_t made = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::uint64_t mark = bridge->world.nextEntityID();
    state.ResumeTiming();
    bridge->generateChunksAround(tile, 3);
    state.PauseTiming();
    made = bridge->world.nextEntityID() - mark;
    rollBack(*bridge, mark, chunks);
    state.ResumeTiming();
  }
  state.counters["entities"] = static_cast<double>(made);
  state.counters["world"] = static_cast<double>(bridge->world.entityCount());
}

void BM_GenerateRingAroundHero(benchmark::State& state) { ringAround(state, {0, -1}, 0); }
BENCHMARK(BM_GenerateRingAroundHero)->Unit(benchmark::kMillisecond);

// Argument: the entities in the world around the ring.
void BM_GenerateRingAroundHeroInPopulatedWorld(benchmark::State& state) {
  ringAround(state, {0, -1}, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_GenerateRingAroundHeroInPopulatedWorld)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvex
