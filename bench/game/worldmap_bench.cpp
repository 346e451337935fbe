// The overworld model and chunk generation on the shipped content: terrain of
// a chunk not yet memoised, one chunk generated, and the 7 x 7 chunks that the
// host session generates around a hero (which must fit well inside one frame
// of 1/30 s), on a fresh world and on one whose surroundings are populated.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <set>

#include "ecs/component_bootstrap.h"
#include "content/content_manager.h"
#include "ecs/component_registry.h"
#include "ecs/components/all.h"
#include "game/core/game_save.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/core/game_bridge.h"

namespace tolvex {
namespace {

std::unique_ptr<GameBridge> loadedBridge() {
  auto bridge = std::make_unique<GameBridge>(7, "Bench");
  ComponentBootstrap::registerAll(bridge->registry);
  bridge->content.loadAll(TOLVEX_BENCH_RESOURCES);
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

// The 7 x 7 chunks around a hero at `tile`; with `populated`, every other
// chunk of the world and beyond was generated first, so the searches of the
// generator walk a world full of nodes, landmarks and creatures.
void ringAround(benchmark::State& state, TileCoord tile, bool populated) {
  auto bridge = loadedBridge();
  if (populated) {
    const ChunkCoord centre = tile.chunkCoord();
    for (std::int64_t cx = centre.cx - 12; cx <= centre.cx + 12; ++cx) {
      for (std::int64_t cy = centre.cy - 12; cy <= centre.cy + 12; ++cy) {
        if (std::abs(cx - centre.cx) > 3 || std::abs(cy - centre.cy) > 3) bridge->generateChunk({cx, cy});
      }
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

void BM_GenerateRingAroundHero(benchmark::State& state) { ringAround(state, {0, -1}, false); }
BENCHMARK(BM_GenerateRingAroundHero)->Unit(benchmark::kMillisecond);

void BM_GenerateRingAroundHeroInPopulatedWorld(benchmark::State& state) { ringAround(state, {0, -1}, true); }
BENCHMARK(BM_GenerateRingAroundHeroInPopulatedWorld)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvex
