// The town of Havenbrook: built once per world, entered and left.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/magic/tile_queries.h"

namespace tolvex {

void GameBridge::generateCityIfNeeded() {}

void GameBridge::ensureCityFixtures() {}

void GameBridge::transitionToCity() {}

void GameBridge::transitionToOverworld() {}

bool GameBridge::cityEntranceTile(TileCoord tile) const { return tile == WorldMap::townTile; }

std::optional<CityBuilding> GameBridge::cityBuildingAt(TileCoord tile) const {
  for (const Entity entity : world.entitiesAt(MapID::Map::city, tile)) {
    if (const CityBuilding* building = world.findComponent<CityBuilding>(entity)) return *building;
  }
  return std::nullopt;
}

bool GameBridge::hasCityExit(TileCoord tile) const { return standsOn<CityExit>(world, MapID::Map::city, tile); }

}  // namespace tolvex
