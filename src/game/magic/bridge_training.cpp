// The training grounds: a practice level behind a door in the town.
//
// Each hero inside has a training level of its own on the cave map, so the
// respawn of its creatures is kept per hero and counts only that hero's
// creatures: another hero's dummy standing on the same coordinates does not
// fill this hero's spot.
#include <set>
#include <string>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/rounding.h"
#include "game/core/scene_events.h"

namespace tolvex {
namespace {

// The practice floor: x from -4 to 4, y from 0 to 9, and the way out north of
// the arrival tile.
constexpr std::int64_t floorMinX = -4;
constexpr std::int64_t floorMaxX = 4;
constexpr std::int64_t floorMinY = 0;
constexpr std::int64_t floorMaxY = 9;
// One row north of the floor's lowest y, so the floor loops do not cover it and it is laid
// separately.
constexpr TileCoord trainingExit{0, -1};
constexpr TileCoord trainingArrival = TileCoord::origin();
constexpr std::string_view trainingFloorBiome = "plains";
// Where a hero leaving the training grounds stands: just right of the door.
constexpr TileCoord besideTrainingDoor{GameBridge::trainingDoorTile.x + 1, GameBridge::trainingDoorTile.y};

}  // namespace

// Both tests are needed: the cave map also holds other levels, and the dungeon id tells this one
// apart.
bool GameBridge::inTrainingGrounds() const {
  return hero->currentMap == MapID::Map::cave && hero->activeDungeonID == trainingGroundsID;
}

bool GameBridge::isTrainingContent(Entity entity) const {
  const Tags* tags = world.findComponent<Tags>(entity);
  return tags && tags->has("training");
}

// The insert succeeds only the first time a skill is added to the hero's set, so each hero gets
// the message once per skill.
void GameBridge::noteTrainingOutgrown(SkillID skill) {
  if (!hero->trainingOutgrown.insert(skill).second) return;
  const std::string name(displayName(skill));
  log("You have learned all the training grounds can teach you about " + name +
          ". Go out into the world to improve it further.",
      JournalKind::skill);
  floatText(name + ": practice done", std::nullopt, FloatingTextStyle::skill);
}

// Builds a fresh level for the current hero at each entry: floor, exit, practice nodes, then
// creatures. The old cave entities are cleared first, because everything laid below is added to
// the same per-hero lists.
void GameBridge::enterTrainingGrounds() {
  if (!hero->entity) return;
  hero->activeDungeonID = std::string(trainingGroundsID);
  hero->caveCurrentDepth = 1;
  hero->caveMaxDepth = 1;
  clearCaveEntities();

  // Each tile is recorded twice: its coordinates in caveFloorTiles, where tickTrainingGrounds
  // looks for a spare place, and its entity in currentCaveEntities with the rest of the level.
  const auto floorTile = [&](TileCoord tile) {
    hero->caveFloorTiles.insert(tile);
    const Entity entity = world.createEntity();
    world.addComponent(Position{tile}, entity);
    world.addComponent(TileInfo{std::string(trainingFloorBiome), true}, entity);
    world.addComponent(MapID{MapID::Map::cave}, entity);
    hero->currentCaveEntities.push_back(entity);
    return entity;
  };
  for (std::int64_t x = floorMinX; x <= floorMaxX; ++x) {
    for (std::int64_t y = floorMinY; y <= floorMaxY; ++y) floorTile(TileCoord{x, y});
  }
  world.addComponent(CaveExit{}, floorTile(trainingExit));

  for (const TrainingPlace& node : practiceNodes) {
    const auto made = content.spawnCard(node.cardID, node.tile, world, registry);
    // A card that cannot be spawned is skipped, and the rest of the level is still built.
    if (!made) continue;
    world.setComponent(MapID{MapID::Map::cave}, *made);
    hero->currentCaveEntities.push_back(*made);
  }
  for (const TrainingPlace& spot : trainingSpots) {
    // The spot's tile is passed both as the place to stand and as the home tile. The respawn check
    // later recognises the creature by its home.
    spawnCreature(std::string(spot.cardID), spot.tile, MapID::Map::cave, spot.tile, std::nullopt, false);
  }

  world.setComponent(Position{trainingArrival}, *hero->entity);
  hero->currentMap = MapID::Map::cave;
  hero->currentTarget.reset();
  hero->pendingMapTransition = true;
  // Every spot has just been filled, so times left from an earlier visit must go: one already past
  // would bring a slain creature back with no delay.
  hero->trainingRespawnAt.clear();
  mirrorTrainingRespawns();

  const std::string cap = std::to_string(truncatedInt(skillRules().trainingCap));
  showBanner("Training Grounds", "Practise any skill up to " + cap, content.art("building.training"), false);
  log("The training master nods you in. \"Practise here until you're fit for the real thing: we can take any "
      "skill to " +
          cap + ", no further.\"",
      JournalKind::system);
  log("Dummies and sparring rats drop nothing and won't finish you off. Posts, rocks, shrubs and the pool never run "
      "dry. The practice circle supplies your reagents, and the CRAFT tab has practice recipes for the junk you "
      "gather.",
      JournalKind::info);
}

// The map and dungeon id change before the respawn times are mirrored, because the mirror uses
// them to decide who is still inside.
void GameBridge::leaveTrainingGrounds() {
  if (!hero->entity) return;
  clearCaveEntities();
  hero->activeDungeonID.reset();
  world.setComponent(Position{besideTrainingDoor}, *hero->entity);
  hero->currentMap = MapID::Map::city;
  hero->currentTarget.reset();
  hero->pendingMapTransition = true;
  mirrorTrainingRespawns();
  refreshMusic();
}

// Works in two passes: first it collects the home tiles that still have a living creature, then it
// starts or checks a timer for each empty spot. The delay therefore counts from the first tick
// that finds the spot empty, not from the moment of death.
void GameBridge::tickTrainingGrounds() {
  if (!inTrainingGrounds()) return;

  std::set<TileCoord> occupied;
  for (const Entity entity : hero->currentCaveEntities) {
    if (!world.isAlive(entity) || !isTrainingContent(entity)) continue;
    const CreatureInfo* info = world.findComponent<CreatureInfo>(entity);
    const Health* health = world.findComponent<Health>(entity);
    // The home tile counts, not the present position, so a creature that has strayed from its spot
    // still fills it.
    if (info && info->homeTile && health && !health->isDead()) occupied.insert(*info->homeTile);
  }

  auto& respawnAt = hero->trainingRespawnAt;
  for (const TrainingPlace& spot : trainingSpots) {
    const TileCoord home = spot.tile;
    if (occupied.contains(home)) continue;
    const auto due = respawnAt.find(home);
    if (due == respawnAt.end()) {
      respawnAt[home] = gameTime + trainingRespawnDelay;
      continue;
    }
    if (!(gameTime >= due->second)) continue;

    TileCoord at = home;
    // When something stands on the home tile, the first free neighbour on this hero's floor is
    // used. If none is free, the home tile is kept. Either way the creature's home stays the spot,
    // so the next tick counts it as filled.
    if (!isTileFree(home)) {
      for (const TileCoord next : home.neighbors()) {
        if (hero->caveFloorTiles.contains(next) && isTileFree(next)) {
          at = next;
          break;
        }
      }
    }
    spawnCreature(std::string(spot.cardID), at, MapID::Map::cave, home, std::nullopt, false);
    // Without this the old time would remain, and the next creature slain here would return at
    // once instead of after a full delay.
    respawnAt.erase(due);
  }
  mirrorTrainingRespawns();
}

// The world's magic state has room for one set of times, so it copies those of the first hero in
// the list who is inside, and is emptied when nobody is. The respawn itself reads each hero's own
// times, not this copy.
void GameBridge::mirrorTrainingRespawns() {
  for (const auto& h : heroes) {
    if (h->currentMap == MapID::Map::cave && h->activeDungeonID == trainingGroundsID) {
      magic.trainingRespawnAt = h->trainingRespawnAt;
      return;
    }
  }
  magic.trainingRespawnAt.clear();
}

}  // namespace tolvex
