// Creatures looking around them, as creature behaviour will every frame: each
// of 2,000 creatures asks for the nearest hostile within 8 tiles (the
// Chebyshev square of 17 x 17 tiles) in a world of 100,000 entities made from
// the shipped cards. Through the world's tile index, walking the whole square
// or rings outwards from the creature, and by a plain scan of every body in
// the world, the floor the index is measured against. Each counts what it
// found and sums the ids: the three must agree.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_folders.h"
#include "content/content_manager.h"
#include "ecs/component_bootstrap.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"

namespace tolvex {
namespace {

constexpr std::size_t worldSize = 100'000;
constexpr std::size_t creatureCount = 2'000;
constexpr std::int64_t sight = 8;

struct Looker {
  Entity entity;
  TileCoord tile;
  MapID::Map map = MapID::Map::overworld;
};

struct CrowdedWorld {
  std::unique_ptr<GameBridge> bridge;
  std::vector<Looker> creatures;
};

// The whole overworld generated, then filled up with the shipped cards on a
// block of tiles around the town, as a world played a while holds them.
const CrowdedWorld& crowdedWorld() {
  static const CrowdedWorld made = [] {
    CrowdedWorld out;
    out.bridge = std::make_unique<GameBridge>(7, "Bench");
    GameBridge& bridge = *out.bridge;
    ComponentBootstrap::registerAll(bridge.registry);
    bridge.content.loadAll(tolvex::bench::shippedContent());
    bridge.overworld.map = WorldMap(bridge.content.world);
    for (std::int64_t cx = -12; cx <= 12; ++cx) {
      for (std::int64_t cy = -12; cy <= 12; ++cy) bridge.generateChunk({cx, cy});
    }
    std::vector<std::string> cards;
    for (const auto& [id, card] : bridge.content.cards) {
      if (id != "villager") cards.push_back(id);
    }
    for (std::int64_t i = 0; bridge.world.entityCount() < worldSize && !cards.empty(); ++i) {
      const TileCoord at{i % 400 - 200, i / 400 - 120};
      bridge.content.spawnCard(cards[static_cast<std::size_t>(i) % cards.size()], at, bridge.world, bridge.registry);
    }
    bridge.world.eachSorted<CreatureInfo, Position>([&](Entity entity, const CreatureInfo&, const Position& at) {
      const MapID* map = bridge.world.findComponent<MapID>(entity);
      out.creatures.push_back({entity, at.tile, map != nullptr ? map->map : MapID::Map::overworld});
      return out.creatures.size() < creatureCount;
    });
    return out;
  }();
  return made;
}

bool isHostile(const World& world, Entity entity) {
  if (!world.hasComponent<Health>(entity)) return false;
  const Tags* tags = world.findComponent<Tags>(entity);
  return tags != nullptr && tags->has("hostile");
}

// Nearer by steps first, then the lower id: the same answer whichever order
// the candidates come in.
struct Nearest {
  std::optional<Entity> entity;
  std::int64_t steps = 0;

  bool beats(Entity candidate, std::int64_t candidateSteps) const {
    return !entity || candidateSteps < steps || (candidateSteps == steps && candidate < *entity);
  }
};

std::int64_t steps(TileCoord a, TileCoord b) { return a.distance(b); }

bool withinSight(TileCoord from, TileCoord to) {
  const auto dx = static_cast<__int128>(to.x) - from.x;
  const auto dy = static_cast<__int128>(to.y) - from.y;
  return dx >= -sight && dx <= sight && dy >= -sight && dy <= sight;
}

std::optional<Entity> hostileInSquare(const World& world, const Looker& looker) {
  Nearest nearest;
  world.tileIndex().forEachNear(looker.map, looker.tile, sight, [&](Entity entity, TileCoord tile) {
    const std::int64_t n = steps(looker.tile, tile);
    if (entity == looker.entity || !nearest.beats(entity, n) || !isHostile(world, entity)) return;
    nearest = {entity, n};
  });
  return nearest.entity;
}

// As creature behaviour would ask it: square rings outwards from the
// creature, tile by tile, stopping once no farther ring can hold anything
// nearer (every tile of ring r is at least r steps away). Most of the cost
// of the plain walk above is looking candidates up in the component stores;
// this looks up fewer of them when a hostile is close.
std::optional<Entity> hostileNearestFirst(const World& world, const Looker& looker) {
  Nearest nearest;
  const auto consider = [&](std::int64_t dx, std::int64_t dy) {
    const TileCoord tile{looker.tile.x + dx, looker.tile.y + dy};
    const std::int64_t n = steps(looker.tile, tile);
    for (const Entity entity : world.entitiesAt(looker.map, tile)) {
      if (entity == looker.entity || !nearest.beats(entity, n) || !isHostile(world, entity)) continue;
      nearest = {entity, n};
    }
  };
  consider(0, 0);
  for (std::int64_t r = 1; r <= sight && !(nearest.entity && nearest.steps < r); ++r) {
    for (std::int64_t d = -r; d <= r; ++d) {
      consider(d, -r);
      consider(d, r);
    }
    for (std::int64_t d = -r + 1; d <= r - 1; ++d) {
      consider(-r, d);
      consider(r, d);
    }
  }
  return nearest.entity;
}

std::optional<Entity> hostileByScan(const World& world, const Looker& looker) {
  Nearest nearest;
  world.each<Health, Position>([&](Entity entity, const Health&, const Position& at) {
    if (entity == looker.entity || !withinSight(looker.tile, at.tile)) return;
    const MapID* map = world.findComponent<MapID>(entity);
    if ((map != nullptr ? map->map : MapID::Map::overworld) != looker.map) return;
    const std::int64_t n = steps(looker.tile, at.tile);
    if (!nearest.beats(entity, n) || !isHostile(world, entity)) return;
    nearest = {entity, n};
  });
  return nearest.entity;
}

template <auto Query>
void lookAround(benchmark::State& state) {
  const CrowdedWorld& crowded = crowdedWorld();
  const World& world = crowded.bridge->world;
  std::uint64_t found = 0;
  std::uint64_t idSum = 0;
  for (auto _ : state) {
    found = 0;
    idSum = 0;
    for (const Looker& looker : crowded.creatures) {
      if (const auto hostile = Query(world, looker)) {
        ++found;
        idSum += hostile->id;
      }
    }
    benchmark::DoNotOptimize(idSum);
  }
  state.counters["creatures"] = static_cast<double>(crowded.creatures.size());
  state.counters["found"] = static_cast<double>(found);
  state.counters["idSum"] = static_cast<double>(idSum);
  state.counters["world"] = static_cast<double>(world.entityCount());
}

void BM_HostileWithin8TilesWholeSquare(benchmark::State& state) { lookAround<hostileInSquare>(state); }
BENCHMARK(BM_HostileWithin8TilesWholeSquare)->Unit(benchmark::kMillisecond);

void BM_HostileWithin8TilesNearestFirst(benchmark::State& state) { lookAround<hostileNearestFirst>(state); }
BENCHMARK(BM_HostileWithin8TilesNearestFirst)->Unit(benchmark::kMillisecond);

void BM_HostileWithin8TilesByScan(benchmark::State& state) { lookAround<hostileByScan>(state); }
BENCHMARK(BM_HostileWithin8TilesByScan)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvex
