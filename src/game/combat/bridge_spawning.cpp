// The one way the rules put a creature into the world, a spawner bringing
// out its creature, and the obstacle on a tile.
//
// Spawners stand on the overworld only, so a spawner looks for free ground on
// the overworld whatever map the current hero happens to be on; asking the
// current map would put a creature on a spawner's tile blindly (from a cave
// no overworld tile counts as floor) or keep it off a tile only because the
// hero stands on the same coordinates elsewhere.
#include <cmath>
#include <limits>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/rounding.h"
#include "game/core/scene_events.h"

namespace tolvex {
namespace {

// A creature that rolls a champion is this much tougher.
constexpr double championChance = 0.04;
constexpr std::int64_t championMinLevel = 3;
constexpr double championHealthFactor = 1.7;
constexpr double championAttackFactor = 1.3;

// The lowest-id entity holding T that stands on the tile of the map, on the
// current hero's level, and passes `accept`: the tile index gives the tile's
// entities in id order, so the first that qualifies is the one.
template <Component T, class Accept>
std::optional<Entity> lowestOnTile(const GameBridge& bridge, TileCoord tile, MapID::Map map, Accept&& accept) {
  for (const Entity entity : bridge.world.entitiesAt(map, tile)) {
    const T* component = bridge.world.findComponent<T>(entity);
    if (component != nullptr && bridge.onHeroLevel(entity) && accept(entity, *component)) return entity;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Entity> GameBridge::findObstacle(TileCoord tile) const { return findObstacle(tile, currentMap()); }

std::optional<Entity> GameBridge::findObstacle(TileCoord tile, MapID::Map map) const {
  const auto any = [](Entity, const auto&) { return true; };
  if (auto solid = lowestOnTile<Durability>(*this, tile, map, any)) return solid;
  return lowestOnTile<Landmark>(*this, tile, map, any);
}

std::optional<Entity> GameBridge::spawnCreature(const std::string& cardID, TileCoord at, MapID::Map map,
                                                std::optional<TileCoord> home, std::optional<Entity> spawner,
                                                bool allowChampion) {
  return spawnCreature(cardID, at, map, home, spawner, allowChampion, world.rng);
}

std::optional<Entity> GameBridge::spawnCreature(const std::string& cardID, TileCoord at, MapID::Map map,
                                                std::optional<TileCoord> home, std::optional<Entity> spawner,
                                                bool allowChampion, SeededRNG& rng) {
  const auto made = content.spawnCard(cardID, at, world, registry);
  if (!made) return std::nullopt;
  const Entity entity = *made;
  world.addComponent(MapID{map}, entity);

  const double strength = monsterStrength(pace);
  if (strength != 1.0 && !isTrainingContent(entity)) {
    if (auto health = world.getComponent<Health>(entity)) {
      health->max = roundedInt(static_cast<double>(health->max) * strength);
      health->current = health->max;
      world.setComponent(*health, entity);
    }
    if (auto attack = world.getComponent<Attack>(entity); attack && attack->max > 0) {
      attack->min = roundedInt(static_cast<double>(attack->min) * strength);
      attack->max = roundedInt(static_cast<double>(attack->max) * strength);
      world.setComponent(*attack, entity);
    }
  }

  if (auto info = world.getComponent<CreatureInfo>(entity)) {
    info->homeTile = home;
    info->spawnerID = spawner ? std::optional<std::uint64_t>(spawner->id) : std::nullopt;
    if (allowChampion && !info->boss && info->level >= championMinLevel && rng.nextBool(championChance)) {
      info->champion = true;
      if (auto health = world.getComponent<Health>(entity)) {
        health->max = truncatedInt(static_cast<double>(health->max) * championHealthFactor);
        health->current = health->max;
        world.setComponent(*health, entity);
      }
      if (auto attack = world.getComponent<Attack>(entity)) {
        attack->min = roundedInt(static_cast<double>(attack->min) * championAttackFactor);
        attack->max = roundedInt(static_cast<double>(attack->max) * championAttackFactor);
        world.setComponent(*attack, entity);
      }
      if (auto name = world.getComponent<Name>(entity)) {
        name->value = "Champion " + name->value;
        world.setComponent(*name, entity);
      }
    }
    world.setComponent(*info, entity);
  }

  if (map == MapID::Map::cave) hero->currentCaveEntities.push_back(entity);
  return entity;
}

void GameBridge::spawnFromSpawner(Entity spawnerEntity) { spawnFromSpawner(spawnerEntity, world.rng); }

void GameBridge::spawnFromSpawner(Entity spawnerEntity, SeededRNG& rng) {
  auto spawner = world.getComponent<Spawner>(spawnerEntity);
  const Position* position = world.findComponent<Position>(spawnerEntity);
  if (!spawner || spawner->candidates.empty() || position == nullptr) return;
  const TileCoord home = position->tile;
  const auto index = spawner->pickIndex(rng);
  if (!index) return;

  const auto heroesHere = heroTiles(MapID::Map::overworld);
  const auto isFree = [&](TileCoord tile) {
    if (!overworld.map.isPassable(tile)) return false;
    if (findObstacle(tile, MapID::Map::overworld)) return false;
    for (const auto& [who, at] : heroesHere) {
      if (at == tile) return false;
    }
    return !findHostile(tile, MapID::Map::overworld);
  };

  TileCoord tile = home;
  if (!isFree(home)) {
    for (const TileCoord neighbour : home.neighbors()) {
      if (isFree(neighbour)) {
        tile = neighbour;
        break;
      }
    }
  }

  const auto creature =
      spawnCreature(spawner->candidates[*index], tile, MapID::Map::overworld, home, spawnerEntity, true, rng);
  if (!creature) return;
  spawner->currentEntityID = creature->id;
  world.setComponent(*spawner, spawnerEntity);
}

}  // namespace tolvex
