// The places, landmarks, casts and summons that a step or a blow reaches.
// Town, cave, gate and training-ground journeys, spell casting and summoned
// creatures are not built yet: those operations leave the world as it is.
// Lookups of what stands on a tile, the vendor's shop, healer and chest
// landmarks, open ground and the dismissal of a summon already work.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/magic/magic_records.h"

namespace tolvex {

namespace {

// Tells whether at least one entity on the tile carries component T, stopping at the first match.
template <Component T>
bool standsOn(const World& world, MapID::Map map, TileCoord tile) {
  for (const Entity entity : world.entitiesAt(map, tile)) {
    if (world.hasComponent<T>(entity)) return true;
  }
  return false;
}

}  // namespace

// With no cast running this does nothing at all, so a message passed in is not shown either. A
// running cast without a message ends silently.
void GameBridge::cancelCast(const std::optional<std::string>& message) {
  if (!hero->casting) return;
  hero->casting.reset();
  if (!message) return;
  log(*message, JournalKind::info);
  floatText(*message, std::nullopt, FloatingTextStyle::info);
}

void GameBridge::disturbCast() {}

bool GameBridge::cityEntranceTile(TileCoord tile) const { return tile == WorldMap::townTile; }

// Hands back a copy of the component, so the caller's answer stays usable if the entity is later
// destroyed.
std::optional<CityBuilding> GameBridge::cityBuildingAt(TileCoord tile) const {
  for (const Entity entity : world.entitiesAt(MapID::Map::city, tile)) {
    if (const CityBuilding* building = world.findComponent<CityBuilding>(entity)) return *building;
  }
  return std::nullopt;
}

bool GameBridge::hasCityExit(TileCoord tile) const { return standsOn<CityExit>(world, MapID::Map::city, tile); }

bool GameBridge::hasCaveExit(TileCoord tile) const { return standsOn<CaveExit>(world, MapID::Map::cave, tile); }

bool GameBridge::hasCaveDescentPassage(TileCoord tile) const {
  return standsOn<CaveDescentPassage>(world, MapID::Map::cave, tile);
}

// Searches the acting hero's current map unless the caller names another one.
std::optional<Entity> GameBridge::findGate(TileCoord tile, std::optional<MapID::Map> on) const {
  for (const Entity entity : world.entitiesAt(on.value_or(hero->currentMap), tile)) {
    if (world.hasComponent<GatePortal>(entity)) return entity;
  }
  return std::nullopt;
}

void GameBridge::stepThroughGate(Entity) {}
void GameBridge::transitionToCity() {}
void GameBridge::transitionToOverworld() {}
void GameBridge::transitionToOverworldFromCave() {}
void GameBridge::transitionCaveDeeper() {}
void GameBridge::transitionCaveShallower() {}
void GameBridge::enterTrainingGrounds() {}
void GameBridge::leaveTrainingGrounds() {}

// The list can still name entities that have died since, so each is checked before it is
// destroyed. Clearing waits until the loop is done, because the loop walks the list itself.
void GameBridge::clearCaveEntities() {
  for (const Entity entity : hero->currentCaveEntities) {
    if (world.isAlive(entity)) world.destroyEntity(entity);
  }
  hero->currentCaveEntities.clear();
}

// The warp effect calls this before openGround, so that the chunks around the destination have
// been generated when its tiles are tested.
void GameBridge::prepareOverworld(TileCoord around) { generateChunksAround(around); }

// Finds a tile to stand on at or next to the given one. With includingCenter set, an open centre
// wins; otherwise the first open tile in the order of neighbors() is taken. It looks no further
// out, so callers must handle an empty answer.
std::optional<TileCoord> GameBridge::openGround(TileCoord at, MapID::Map on, bool includingCenter) const {
  // Open means both that the terrain allows it and that no obstacle stands there on that map.
  const auto open = [&](TileCoord tile) { return isOpenTerrain(tile, on) && !findObstacle(tile, on); };
  if (includingCenter && open(at)) return at;
  for (const TileCoord neighbour : at.neighbors()) {
    if (open(neighbour)) return neighbour;
  }
  return std::nullopt;
}

void GameBridge::interact(Entity landmarkEntity, TileCoord at) {
  const Landmark* landmark = world.findComponent<Landmark>(landmarkEntity);
  if (landmark == nullptr) return;
  const Name* name = world.findComponent<Name>(landmarkEntity);
  const std::string shown = name ? name->value : "The healer";
  if (landmark->kind == "healer") {
    // The healer's tile becomes the respawn point on every visit, set before the visit itself
    // runs.
    hero->respawnPoint = RespawnPoint::shrine(at);
    visitHealer(shown, false);
  } else if (landmark->kind == "chest") {
    openChest(landmarkEntity, at);
  } else if (landmark->kind == "trader" && landmark->vendor) {
    // A trader without a vendor never gets here and does nothing. With no key passed, openVendor
    // uses the vendor's id for both fields.
    openVendor(*landmark->vendor, std::nullopt);
  }
}

void GameBridge::openVendor(const std::string& vendorID, const std::optional<std::string>& key) {
  hero->activeVendorID = vendorID;
  hero->activeVendorKey = key.value_or(vendorID);
  pruneLedger();
  setPendingShopOpen(true);
}

void GameBridge::tickTrainingGrounds() {}

std::optional<Summoned> GameBridge::summoned(Entity entity) const { return world.getComponent<Summoned>(entity); }

bool GameBridge::advanceSummon(Entity, const Summoned&, CreatureAI&, TileCoord, const BlockedTiles&) { return false; }

std::optional<Entity> GameBridge::summonToFight(Entity, TileCoord, std::int64_t, std::int64_t) const {
  return std::nullopt;
}

bool GameBridge::fightSummon(Entity, CreatureAI&, TileCoord, Entity, TileCoord, const BlockedTiles&) { return false; }

// Removes a living creature and tells its owner why. A creature without a Summoned component is
// still removed, only without a journal line.
void GameBridge::dismissSummon(Entity creature, bool slain) {
  if (!world.isAlive(creature)) return;
  const auto summon = world.getComponent<Summoned>(creature);
  const Name* name = world.findComponent<Name>(creature);
  // Built as a string of its own while the creature still exists, since the Name pointer is no use
  // after the destruction below.
  const std::string text =
      (name ? name->value : std::string("Your summon")) + (slain ? " is destroyed." : " fades away.");
  if (summon) {
    for (const auto& owner : heroes) {
      // The summon stores its owner as a bare entity id, so heroes without a body are skipped
      // before the ids are compared. Logging inside acting() puts the line in the owner's journal
      // and not in that of whichever hero is acting now.
      if (owner->entity && owner->entity->id == summon->owner) {
        acting(owner, [&] { log(text, JournalKind::info); });
        break;
      }
    }
  }
  recentPickups.push_back(creature);
  world.destroyEntity(creature);
}

}  // namespace tolvex
