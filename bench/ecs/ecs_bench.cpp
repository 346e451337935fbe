// Speed of the entity-component core at the scale of a large world: 100,000
// entities with five components each, on a block of 1,000 x 100 tiles.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ecs/component_registry.h"
#include "ecs/components/all.h"
#include "ecs/world.h"
#include "sample_world.h"

namespace tolvex {
namespace {

using bench::fill;
using bench::registry;
using bench::worldSize;

// Built once per size and kept for the whole run.
const World& bigWorld(int count = worldSize) {
  static std::map<int, std::unique_ptr<World>> worlds;
  auto& world = worlds[count];
  if (!world) {
    world = std::make_unique<World>(42);
    fill(*world, count);
  }
  return *world;
}

const WorldSave& bigSave(int count = worldSize) {
  static std::map<int, WorldSave> saves;
  auto it = saves.find(count);
  if (it == saves.end()) it = saves.emplace(count, bigWorld(count).encodeForSave(registry())).first;
  return it->second;
}

// Argument 1: with the change log a host session installs (one touch per write).
void BM_CreateEntitiesWithFiveComponents(benchmark::State& state) {
  for (auto _ : state) {
    World world(1);
    if (state.range(0) != 0) world.changes = std::make_shared<WorldChanges>();
    fill(world, worldSize);
    benchmark::DoNotOptimize(world.entityCount());
  }
}
BENCHMARK(BM_CreateEntitiesWithFiveComponents)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TwoTypeQuery(benchmark::State& state) {
  const auto& world = bigWorld();
  for (auto _ : state) {
    auto rows = world.entities<Position, Health>();
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_TwoTypeQuery)->Unit(benchmark::kMillisecond);

// The same two types through the views, reading both values as a rule would.
void BM_TwoTypeEach(benchmark::State& state) {
  const auto& world = bigWorld();
  for (auto _ : state) {
    std::int64_t sum = 0;
    world.each<Position, Health>([&](Entity, const Position& p, const Health& h) { sum += p.tile.x + h.current; });
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TwoTypeEach)->Unit(benchmark::kMillisecond);

void BM_TwoTypeEachSorted(benchmark::State& state) {
  const auto& world = bigWorld();
  for (auto _ : state) {
    std::int64_t sum = 0;
    world.eachSorted<Position, Health>(
        [&](Entity, const Position& p, const Health& h) { sum += p.tile.x + h.current; });
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TwoTypeEachSorted)->Unit(benchmark::kMillisecond);

// Sizes 10,000 and 100,000: the time grows in step with the world.
void BM_EncodeForSave(benchmark::State& state) {
  const auto& world = bigWorld(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto save = world.encodeForSave(registry());
    benchmark::DoNotOptimize(save.components.size());
  }
}
BENCHMARK(BM_EncodeForSave)->Arg(10'000)->Arg(worldSize)->Unit(benchmark::kMillisecond);

void BM_RestoreWorld(benchmark::State& state) {
  const auto& save = bigSave(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    World world(save);
    world.restoreStores(save.components, registry());
    benchmark::DoNotOptimize(world.entityCount());
  }
}
BENCHMARK(BM_RestoreWorld)->Arg(10'000)->Arg(worldSize)->Unit(benchmark::kMillisecond);

// The whole saved-world text, with the stores as Base64 inside it, both ways.
void BM_SaveTextRoundTrip(benchmark::State& state) {
  const auto& save = bigSave();
  for (auto _ : state) {
    const auto text = json::encodeText(save);
    auto back = json::decodeText<WorldSave>(text);
    benchmark::DoNotOptimize(back.components.size());
  }
}
BENCHMARK(BM_SaveTextRoundTrip)->Unit(benchmark::kMillisecond);

// Every entity of the big world steps one tile and back: the cost of a
// Position write, tile index upkeep included.
void BM_MoveEveryEntity(benchmark::State& state) {
  World world(3);
  fill(world, worldSize);
  const auto walkers = world.entities<Position>();
  std::int64_t step = 1;
  for (auto _ : state) {
    for (const auto& [entity, at] : walkers) {
      world.setComponent(Position{TileCoord{at.tile.x + step, at.tile.y}}, entity);
    }
    step = 1 - step;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(walkers.size()));
}
BENCHMARK(BM_MoveEveryEntity)->Unit(benchmark::kMillisecond);

// "What stands here" for 100,000 tiles of the big world, half of them empty.
void BM_EntitiesAtTile(benchmark::State& state) {
  const auto& world = bigWorld();
  for (auto _ : state) {
    std::size_t found = 0;
    for (int i = 0; i < worldSize; ++i) {
      found += world.entitiesAt(MapID::Map::overworld, TileCoord{i % 1000 - 500, i / 500 - 50}).size();
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_EntitiesAtTile)->Unit(benchmark::kMillisecond);

void BM_EncodeOneTenThousand(benchmark::State& state) {
  const auto* store = bigWorld().store(componentTypeID<Health>());
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (EntityID id = 0; id < 10'000; ++id) bytes += store->encodeOne(Entity{id})->size();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_EncodeOneTenThousand)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvex
