// Taking a delta must cost what changed, not what exists: a host holds every
// creature, item and tree of a large world, and a pump 15 times a second may
// not walk them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../game/bench_worlds.h"
#include "../game/side_by_side.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "json/json.h"
#include "net/replication/replication_host.h"

namespace tolvex::bench {
namespace {

constexpr int changedPerPump = 100;
// Pumps per timed pass, so that one pass lasts well past the clock's grain.
constexpr int pumpsPerPass = 50;

// A started world holding exactly `entities` entities, each with a position,
// a name and health, replicated from then on.
struct ReplicatedWorld {
  std::unique_ptr<GameBridge> bridge;
  std::unique_ptr<net::ReplicationHost> replication;
  std::vector<Entity> changed;
  std::int64_t round = 0;

  explicit ReplicatedWorld(std::size_t entities) : bridge(startedWorld(3, 1)) {
    World& world = bridge->world;
    const std::vector<Entity> started(world.livingEntities().begin(), world.livingEntities().end());
    for (const Entity e : started) world.destroyEntity(e);
    std::vector<Entity> all;
    all.reserve(entities);
    for (std::size_t i = 0; i < entities; ++i) {
      const Entity e = world.createEntity();
      world.addComponent(Position{TileCoord{static_cast<std::int64_t>(i % 1000), static_cast<std::int64_t>(i / 1000)}},
                         e);
      world.addComponent(Name{"Thing " + std::to_string(i)}, e);
      world.addComponent(Health{50, 50}, e);
      all.push_back(e);
    }
    // Spread over the whole world, so that nothing gains from the changed
    // ones sitting together.
    for (int i = 0; i < changedPerPump; ++i) changed.push_back(all[i * (entities / changedPerPump)]);
    replication = std::make_unique<net::ReplicationHost>(*bridge);
    replication->takeDelta();
  }

  // Every changed entity's health takes a value it did not have before, so
  // that every touch is a real change.
  void change() {
    ++round;
    for (const Entity e : changed) bridge->world.addComponent(Health{round % 50, 50}, e);
  }

  void pumps() {
    for (int i = 0; i < pumpsPerPass; ++i) {
      change();
      const net::WorldDelta delta = replication->takeDelta();
      if (delta.patches.size() != changed.size()) std::abort();
      benchmark::DoNotOptimize(delta);
    }
  }

  // The floor: the same writes, and the same components encoded once each,
  // with no log, comparison or delta around them.
  void encodingsAlone() {
    const auto log = std::exchange(bridge->world.changes, nullptr);
    const AnyComponentStore* store = bridge->world.store(componentTypeID<Health>());
    std::vector<json::Bytes> out;
    for (int i = 0; i < pumpsPerPass; ++i) {
      change();
      out.clear();
      for (const Entity e : changed) out.push_back(*store->encodeOne(e));
      benchmark::DoNotOptimize(out);
    }
    bridge->world.changes = log;
  }
};

void BM_TakeDelta100Changes(benchmark::State& state) {
  ReplicatedWorld world(static_cast<std::size_t>(state.range(0)));
  sideBySide(
      state, [&] { world.pumps(); }, [&] { world.encodingsAlone(); }, "encodeOneAloneMs");
  state.counters["entities"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_TakeDelta100Changes)->Arg(1000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same 100 changes in a world a hundred times larger: the ratio stays near
// one when the cost follows the changes.
void BM_TakeDeltaLargeWorldOverSmall(benchmark::State& state) {
  ReplicatedWorld large(100000);
  ReplicatedWorld small(1000);
  sideBySide(
      state, [&] { large.pumps(); }, [&] { small.pumps(); }, "world1000Ms");
}
BENCHMARK(BM_TakeDeltaLargeWorldOverSmall)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvex::bench
