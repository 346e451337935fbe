// Every hero underground has a level of its own on the one cave map: the
// levels share the map id and their coordinates overlap, so a lookup by tile
// on the cave map finds the entities of every level there at once. Each rule
// that looks at the cave map keeps only what belongs to the acting hero's
// level, and heroes underground never meet.
//
// These answers run once per entity per lookup (tile queries, the creature
// pass), so they cost a hash lookup or two: only a body without a MapID that
// is a hero's asks the roster.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {

bool GameBridge::onHeroLevel(Entity entity) const { return onLevelOf(*hero, entity); }

bool GameBridge::onLevelOf(const Hero& of, Entity entity) const {
  if (of.entity == entity) return true;
  if (const MapID* map = world.findComponent<MapID>(entity)) {
    return map->map != MapID::Map::cave || of.currentCaveEntities.contains(entity);
  }
  // Without a MapID an entity stands on the overworld, except a hero's body,
  // which stands wherever its hero is.
  if (!world.hasComponent<PlayerControlled>(entity)) return true;
  for (const auto& other : heroes) {
    if (other->entity == entity) return other->currentMap != MapID::Map::cave;
  }
  return true;
}

std::shared_ptr<Hero> GameBridge::levelHolder(Entity entity) const {
  const MapID* map = world.findComponent<MapID>(entity);
  if (map == nullptr || map->map != MapID::Map::cave) return nullptr;
  for (const auto& underground : heroes) {
    if (underground->currentMap == MapID::Map::cave && underground->currentCaveEntities.contains(entity)) {
      return underground;
    }
  }
  return nullptr;
}

bool GameBridge::meets(const Hero& other) const {
  if (&other == hero.get()) return true;
  return other.currentMap == hero->currentMap && hero->currentMap != MapID::Map::cave;
}

}  // namespace tolvex
