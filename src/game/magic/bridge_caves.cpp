// Dungeons: going down, between floors and back up, and a hero's level.
//
// Every hero underground has a level of its own, but all levels lie on the
// one cave map with overlapping coordinates. The tile queries here therefore
// see only what belongs to the current hero's level: an exit or passage of
// another hero's level on the same coordinates must not move this hero.
#include <string>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {
namespace {

// Where a hero appears on a floor it reaches by going down, and on one it
// climbs to when no way down is found there.
constexpr TileCoord caveArrival = TileCoord::origin();
// A hero this many levels above its own is in danger in a dungeon.
constexpr std::int64_t dangerLevelMargin = 6;

}  // namespace

void GameBridge::enterDungeon(const std::string& dungeonID, Entity, TileCoord from) {
  if (!hero->entity) return;
  const DungeonDefinition* dungeon = overworld.map.dungeonWithID(dungeonID);
  if (dungeon == nullptr) return;

  hero->overworldPlayerPosition = from;
  hero->caveEntranceOverworldTile = from;
  hero->activeDungeonID = dungeonID;
  hero->activeCaveSeed = stableHash(dungeonID) ^ overworld.map.definition().seed;
  hero->caveCurrentDepth = 1;
  hero->caveMaxDepth = static_cast<std::int64_t>(dungeon->floors.size());

  clearCaveEntities();
  buildCaveWorld(hero->activeCaveSeed, 1, hero->caveMaxDepth);

  world.setComponent(Position{caveArrival}, *hero->entity);
  hero->currentMap = MapID::Map::cave;
  hero->currentTarget.reset();
  hero->pendingMapTransition = true;

  const std::string levelText = dungeon->levelText();
  log("You descend into " + dungeon->name + " (" + levelText + ").", JournalKind::system);
  const bool danger = saturating::add(characterLevel(), dangerLevelMargin) < dungeon->levelMin;
  showBanner(dungeon->name, levelText + " \u00B7 Floor 1 of " + std::to_string(hero->caveMaxDepth),
             content.dungeonArt(*dungeon), danger);
  refreshMusic();
}

void GameBridge::clearCaveEntities() {
  // Copied first: the list is emptied only after every entity is gone.
  const std::vector<Entity> level = hero->currentCaveEntities.entities();
  for (const Entity entity : level) {
    if (hero->currentTarget == entity) hero->currentTarget.reset();
    if (!world.isAlive(entity)) continue;
    // A damaged save may list a hero's body or a carried item (no map) among
    // the level's entities; only what stands on the cave map goes with it.
    const MapID* map = world.findComponent<MapID>(entity);
    if (map == nullptr || map->map != MapID::Map::cave || isHero(entity)) continue;
    world.destroyEntity(entity);
  }
  hero->currentCaveEntities.clear();
  hero->caveFloorTiles.clear();
}

void GameBridge::transitionToOverworldFromCave() {
  if (!hero->entity) return;
  clearCaveEntities();
  hero->activeDungeonID.reset();
  const TileCoord back = hero->overworldPlayerPosition;
  world.setComponent(Position{back}, *hero->entity);
  hero->currentMap = MapID::Map::overworld;
  hero->currentTarget.reset();
  hero->pendingMapTransition = true;
  updateZone(back);
  refreshMusic();
}

void GameBridge::transitionCaveDeeper() {
  if (!hero->entity || hero->caveCurrentDepth >= hero->caveMaxDepth) return;
  hero->caveCurrentDepth += 1;
  clearCaveEntities();
  buildCaveWorld(hero->activeCaveSeed, hero->caveCurrentDepth, hero->caveMaxDepth);

  world.setComponent(Position{caveArrival}, *hero->entity);
  hero->currentTarget.reset();
  hero->pendingMapTransition = true;

  const std::int64_t depth = hero->caveCurrentDepth;
  recordQuestDepth(depth);

  const DungeonDefinition* dungeon =
      hero->activeDungeonID ? overworld.map.dungeonWithID(*hero->activeDungeonID) : nullptr;
  const std::string name = dungeon ? dungeon->name : "the cave";
  const bool lair = depth == hero->caveMaxDepth;
  const std::string floor = std::to_string(depth);
  log("You descend to floor " + floor + " of " + name + "." + (lair ? " Something vast stirs ahead..." : ""),
      JournalKind::system);
  showBanner("Floor " + floor, lair ? "The lair" : name, content.art(lair ? "place.lair" : "place.descend"), lair);
}

void GameBridge::transitionCaveShallower() {
  if (!hero->entity) return;
  hero->caveCurrentDepth = saturating::subtract(hero->caveCurrentDepth, 1);
  clearCaveEntities();
  buildCaveWorld(hero->activeCaveSeed, hero->caveCurrentDepth, hero->caveMaxDepth);
  world.setComponent(Position{caveDescentArrival().value_or(caveArrival)}, *hero->entity);
  hero->currentTarget.reset();
  hero->pendingMapTransition = true;
}

std::optional<TileCoord> GameBridge::caveDescentArrival() const {
  std::optional<TileCoord> arrival;
  world.eachSorted<CaveDescentPassage, Position>([&](Entity entity, const CaveDescentPassage&, const Position& at) {
    if (!onHeroLevel(entity)) return true;
    const TileCoord north{at.tile.x, saturating::subtract(at.tile.y, 1)};
    if (!hero->caveFloorTiles.contains(north)) return true;
    arrival = north;
    return false;
  });
  return arrival;
}

bool GameBridge::hasCaveExit(TileCoord tile) const {
  for (const Entity entity : world.entitiesAt(MapID::Map::cave, tile)) {
    if (world.hasComponent<CaveExit>(entity) && onHeroLevel(entity)) return true;
  }
  return false;
}

bool GameBridge::hasCaveDescentPassage(TileCoord tile) const {
  for (const Entity entity : world.entitiesAt(MapID::Map::cave, tile)) {
    if (world.hasComponent<CaveDescentPassage>(entity) && onHeroLevel(entity)) return true;
  }
  return false;
}

std::optional<Entity> GameBridge::caveEntranceEntity(TileCoord tile) const {
  std::optional<Entity> found;
  world.eachSorted<CaveEntrance, Position>([&](Entity entity, const CaveEntrance&, const Position& at) {
    if (at.tile != tile || !onHeroLevel(entity)) return true;
    found = entity;
    return false;
  });
  return found;
}

}  // namespace tolvex
