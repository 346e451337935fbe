// Saving a world of 100,000 entities with five components each, straight
// from the stores, beside the same save built through a tree per record.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ecs/component_registry.h"
#include "ecs/components/all.h"
#include "ecs/world.h"
#include "ecs/world_save_io.h"
#include "sample_world.h"

namespace tolvex {
namespace {

const ComponentRegistry& savedTypes() { return bench::registry(); }

const World& savedWorld() {
  static const std::unique_ptr<World> world = [] {
    auto made = std::make_unique<World>(42);
    bench::fill(*made, bench::worldSize);
    return made;
  }();
  return *world;
}

// Each store's JSON, written from the field tables.
void BM_SaveWorldFromTheStores(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(saveWorld(savedWorld(), savedTypes()));
}
BENCHMARK(BM_SaveWorldFromTheStores)->Unit(benchmark::kMillisecond);

// The same through a tree per record.
void BM_EncodeForSaveThroughTrees(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(savedWorld().encodeForSave(savedTypes()));
}
BENCHMARK(BM_EncodeForSaveThroughTrees)->Unit(benchmark::kMillisecond);

// The world's document, every store Base64-encoded as it is produced.
void BM_WriteWorld(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    json::Writer out;
    writeWorld(out, savedWorld(), savedTypes());
    bytes = out.take().size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteWorld)->Unit(benchmark::kMillisecond);

// Reading it back: the document in one pass, then every store.
void BM_ReadAndRestoreWorld(benchmark::State& state) {
  json::Writer out;
  writeWorld(out, savedWorld(), savedTypes());
  const json::Bytes text = out.take();
  for (auto _ : state) {
    const WorldSave save = json::decodeDocument<WorldSave>(json::asText(text));
    World world(save);
    world.restoreStores(save.components, savedTypes());
    benchmark::DoNotOptimize(world.entityCount());
  }
}
BENCHMARK(BM_ReadAndRestoreWorld)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvex
