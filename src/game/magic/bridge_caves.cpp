// Dungeons: going down, between floors and back up, and a hero's level.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/magic/tile_queries.h"

namespace tolvex {

void GameBridge::enterDungeon(const std::string&, Entity, TileCoord) {}

void GameBridge::transitionToOverworldFromCave() {}

void GameBridge::transitionCaveDeeper() {}

void GameBridge::transitionCaveShallower() {}

void GameBridge::clearCaveEntities() {
  for (const Entity entity : hero->currentCaveEntities) {
    if (world.isAlive(entity)) world.destroyEntity(entity);
  }
  hero->currentCaveEntities.clear();
}

std::optional<TileCoord> GameBridge::caveDescentArrival() const { return std::nullopt; }

bool GameBridge::hasCaveExit(TileCoord tile) const { return standsOn<CaveExit>(world, MapID::Map::cave, tile); }

bool GameBridge::hasCaveDescentPassage(TileCoord tile) const {
  return standsOn<CaveDescentPassage>(world, MapID::Map::cave, tile);
}

std::optional<Entity> GameBridge::caveEntranceEntity(TileCoord) const { return std::nullopt; }

}  // namespace tolvex
