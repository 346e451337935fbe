// Travel: destinations, runes, moving a hero between maps, open ground and
// gates.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/magic/tile_queries.h"
#include "game/magic/travel_records.h"

namespace tolvex {

std::optional<TravelSpot> GameBridge::travelSpot(const TravelTarget&) const { return std::nullopt; }

std::optional<std::string> GameBridge::markBlocker() const { return std::nullopt; }

std::string GameBridge::markPlaceName(TileCoord) const { return ""; }

void GameBridge::markRune() {}

bool GameBridge::teleport(MapID::Map, TileCoord, const std::string&) { return false; }

void GameBridge::prepareOverworld(TileCoord around) { generateChunksAround(around); }

TileCoord GameBridge::townDoorstep() const { return TileCoord::origin(); }

bool GameBridge::isOpenGround(TileCoord tile, MapID::Map on) const {
  return isOpenTerrain(tile, on) && !findObstacle(tile, on);
}

std::optional<TileCoord> GameBridge::openGround(TileCoord at, MapID::Map on, bool includingCenter) const {
  if (includingCenter && isOpenGround(at, on)) return at;
  for (const TileCoord neighbour : at.neighbors()) {
    if (isOpenGround(neighbour, on)) return neighbour;
  }
  return std::nullopt;
}

std::variant<GatePlan, GateProblem> GameBridge::gatePlan(const TravelTarget&) const {
  return GateProblem::noDestination;
}

void GameBridge::openGate(const GatePlan&) {}

std::optional<Entity> GameBridge::findGate(TileCoord tile, std::optional<MapID::Map> on) const {
  for (const Entity entity : world.entitiesAt(on.value_or(hero->currentMap), tile)) {
    if (world.hasComponent<GatePortal>(entity)) return entity;
  }
  return std::nullopt;
}

void GameBridge::stepThroughGate(Entity) {}

std::vector<WarpDestination> GameBridge::runeDestinations() const { return {}; }

}  // namespace tolvex
