// The once-a-second housekeeping of the world: bounty expiry, spawners near
// the heroes, legends, the training grounds, things whose time is up and
// targets that no longer exist.
//
// The tick walks every spawner and every timed entity of the world once, so
// the walks only read: they collect the few entities that need something done
// and the changes follow in ascending id, which keeps every random draw in the
// same order whatever the stores' hash order.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {
namespace {

// Spawners work only while some overworld hero is this far away: near enough
// that the creature matters, not so near that it appears under the hero's
// eyes.
constexpr std::int64_t spawnerBandNear = 7;
constexpr std::int64_t spawnerBandFar = 30;
// Whole seconds before an idle spawner near a hero brings out its creature.
constexpr std::int64_t firstCountdownMin = 40;
constexpr std::int64_t firstCountdownMax = 90;
// A timed creature this far from every hero is gone at once: nobody is there
// to miss it.
constexpr std::int64_t despawnDistance = 31;

std::int64_t nearestDistance(TileCoord from, const std::vector<TileCoord>& tiles) {
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (const TileCoord tile : tiles) best = std::min(best, from.distance(tile));
  return best;
}

}  // namespace

void GameBridge::tickWorldSimulation() {
  // A rule below may replace the roster; this second goes on with the heroes
  // it started with.
  const auto roster = heroes;

  std::vector<TileCoord> heroTilesAnywhere;
  heroTilesAnywhere.reserve(roster.size());
  for (const auto& h : roster) {
    if (const auto tile = position(*h)) heroTilesAnywhere.push_back(*tile);
  }
  if (heroTilesAnywhere.empty()) return;

  const HeroTiles outside = heroTiles(MapID::Map::overworld);
  if (!outside.empty()) {
    std::vector<TileCoord> outsideTiles;
    outsideTiles.reserve(outside.size());
    for (const auto& [h, tile] : outside) outsideTiles.push_back(tile);

    std::vector<Entity> dueSpawners;
    world.each<Spawner, Position>([&](Entity entity, const Spawner& spawner, const Position& position) {
      const std::int64_t d = nearestDistance(position.tile, outsideTiles);
      if (d < spawnerBandNear || d > spawnerBandFar) return;
      if (spawner.currentEntityID && world.isAlive(Entity{*spawner.currentEntityID})) return;
      if (spawner.respawnAt == 0 || gameTime >= spawner.respawnAt) dueSpawners.push_back(entity);
    });
    std::sort(dueSpawners.begin(), dueSpawners.end());
    for (const Entity entity : dueSpawners) {
      auto spawner = world.getComponent<Spawner>(entity);
      // An earlier spawner's creature may have taken the id this one waits
      // on (only a damaged save can point ahead of the id counter).
      if (!spawner || (spawner->currentEntityID && world.isAlive(Entity{*spawner->currentEntityID}))) continue;
      if (spawner->respawnAt == 0) {
        spawner->respawnAt = gameTime + static_cast<double>(world.rng.nextInt(firstCountdownMin, firstCountdownMax));
        world.setComponent(*spawner, entity);
      } else {
        spawner->respawnAt = 0;
        spawner->currentEntityID.reset();
        world.setComponent(*spawner, entity);
        spawnFromSpawner(entity);
      }
    }

    regrowNodes(outsideTiles);
    tickLegendLairs(outside);
  }

  // Every hero in the training grounds has grounds of its own, each with its
  // own creatures to bring back.
  for (const auto& h : roster) {
    acting(h, [&] {
      if (inTrainingGrounds()) tickTrainingGrounds();
    });
  }

  std::vector<Entity> expired;
  world.each<DespawnTimer, Position>([&](Entity entity, const DespawnTimer& timer, const Position& position) {
    if (gameTime >= timer.expiresAt || (nearestDistance(position.tile, heroTilesAnywhere) >= despawnDistance &&
                                        world.hasComponent<CreatureAI>(entity))) {
      expired.push_back(entity);
    }
  });
  std::sort(expired.begin(), expired.end());
  for (const Entity entity : expired) {
    if (!world.isAlive(entity)) continue;
    if (world.hasComponent<Summoned>(entity)) {
      dismissSummon(entity, false);
      continue;
    }
    for (const auto& h : heroes) {
      if (h->currentTarget == entity) h->currentTarget.reset();
    }
    recentPickups.push_back(entity);
    world.destroyEntity(entity);
  }

  for (const auto& h : heroes) {
    if (h->currentTarget && !world.isAlive(*h->currentTarget)) h->currentTarget.reset();
  }

  const json::Date now = json::Date::now();
  for (const auto& h : roster) acting(h, [&] { expireBountyContracts(now); });

  if (!heroes.empty()) acting(heroes.front(), [&] { refreshMusic(); });
}

}  // namespace tolvex
