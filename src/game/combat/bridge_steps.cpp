// The step hub: every step a hero asks for comes through here, and what the
// hero walks into decides what the step does (a change of map, a building, a
// gate, a corpse, a landmark, a resource node, a creature, water or plain
// ground).
//
// A step target comes from a player's device and may be any tile at all, so
// the distances to it are measured in unsigned 64-bit magnitudes: the
// difference of two 64-bit coordinates always fits there, and the one tile
// the hero moves lies between its own tile and the target, so it never
// leaves the 64-bit range either.
#include <algorithm>
#include <cstdint>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {
namespace {

// The town square is 15 × 15 tiles around the origin.
constexpr std::int64_t townHalfWidth = 7;

// |to − from| without overflow.
std::uint64_t gap(std::int64_t from, std::int64_t to) {
  // The casts wrap negative coordinates modulo 2^64 and the subtraction wraps back, so the
  // magnitude comes out right: from -3 to 5, b - a is 5 - (2^64 - 3), which is 8. The order of
  // subtraction is chosen on the signed values.
  const auto a = static_cast<std::uint64_t>(from);
  const auto b = static_cast<std::uint64_t>(to);
  return to >= from ? b - a : a - b;
}

// One tile from `from` toward `to` (which differs from it).
std::int64_t stepToward(std::int64_t from, std::int64_t to) { return to > from ? from + 1 : from - 1; }

// A bump that dealt nothing and killed nothing, for things the hero meets but does not fight.
MoveResult touched(TileCoord tile, Entity entity) {
  return MoveResult::bumped(tile, entity, 0, false, DamageKind::gather);
}

}  // namespace

// The landmark kinds a ghost can still use. It walks straight through any other kind.
const std::set<std::string>& GameBridge::ghostLandmarks() {
  static const std::set<std::string> kinds{"waystone", "healer", "healer_npc"};
  return kinds;
}

// Picks one neighbouring tile, then tries what may stand there in a fixed order; the first match
// ends the step. Only when nothing matches is the hero's position written here and a move
// reported. Changes of map, buildings and gates report none.
MoveResult GameBridge::movePlayerToward(TileCoord target) {
  if (!hero->entity) return MoveResult::none();
  const Entity body = *hero->entity;
  const Position* position = world.findComponent<Position>(body);
  if (position == nullptr) return MoveResult::none();
  // A frozen hero keeps its cast: the refusal comes before the cast is
  // dropped.
  if (const StatusEffects* statuses = world.findComponent<StatusEffects>(body);
      statuses != nullptr && statuses->has("frozen")) {
    return MoveResult::none();
  }
  const TileCoord pos = position->tile;
  if (target == pos) return MoveResult::none();

  // Dropped only once the target is known to be another tile, so asking for the hero's own tile
  // keeps the cast.
  cancelCast("You stop casting.");

  const std::uint64_t spanX = gap(pos.x, target.x);
  const std::uint64_t spanY = gap(pos.y, target.y);
  TileCoord primary = pos;
  std::optional<TileCoord> alternate;
  // The longer axis goes first and a tie goes to x. From (0,0) toward (3,-5) the spans are 3 and
  // 5, so primary is (0,-1) and alternate is (1,0). On a straight line the other span is 0 and
  // there is no alternate.
  if (spanX < spanY) {
    primary.y = stepToward(pos.y, target.y);
    if (spanX != 0) alternate = TileCoord{stepToward(pos.x, target.x), pos.y};
  } else {
    primary.x = stepToward(pos.x, target.x);
    if (spanY != 0) alternate = TileCoord{pos.x, stepToward(pos.y, target.y)};
  }

  const bool ghost = isGhost();
  // A used-up node in the way is walked around, but one that is itself the target is still bumped.
  // Ghosts pass through obstacles and need no detour.
  const auto blockedByDepletedNode = [&] {
    if (ghost || primary == target) return false;
    const auto obstacle = findObstacle(primary);
    return obstacle && isDepleted(*obstacle);
  };
  TileCoord step = primary;
  // Only the alternate's terrain is tested, so the hero may still bump into something there. When
  // neither tile is walkable the primary stays, which lets the water case below see it.
  if (alternate && (!isWalkableTerrain(primary) || blockedByDepletedNode()) && isWalkableTerrain(*alternate)) {
    step = *alternate;
  }

  const MapID::Map map = hero->currentMap;
  // This comes before the terrain test, so exits, entrances and buildings work even on tiles that
  // are not walkable. Each case that changes the map returns at once, because step belongs to the
  // map being left.
  switch (map) {
    case MapID::Map::city:
      if (hasCityExit(step)) {
        transitionToOverworld();
        return MoveResult::none();
      }
      if (const auto building = cityBuildingAt(step)) {
        if (ghost && building->buildingType != "temple") {
          floatText("No one can see you", step, FloatingTextStyle::info);
        } else {
          enterBuilding(*building);
        }
        return MoveResult::none();
      }
      break;
    case MapID::Map::cave:
      if (hasCaveExit(step)) {
        // The training grounds count as a cave map, so they are ruled out before the depth is
        // read.
        if (inTrainingGrounds()) {
          leaveTrainingGrounds();
        } else if (hero->caveCurrentDepth < 2) {
          transitionToOverworldFromCave();
        } else {
          transitionCaveShallower();
        }
        return MoveResult::none();
      }
      if (hasCaveDescentPassage(step)) {
        transitionCaveDeeper();
        return MoveResult::none();
      }
      break;
    case MapID::Map::overworld:
      if (cityEntranceTile(step)) {
        transitionToCity();
        return MoveResult::none();
      }
      break;
  }

  // Gates and corpses are looked up for ghosts too, and before the terrain test.
  if (const auto gate = findGate(step)) {
    stepThroughGate(*gate);
    return MoveResult::none();
  }
  if (const auto corpse = findCorpse(step)) {
    touchCorpse(*corpse);
    return touched(step, *corpse);
  }

  if (!isWalkableTerrain(step)) {
    // Both tiles must be fishable: a hero heading for ground beyond the water does not cast a line
    // at its edge.
    if (map == MapID::Map::overworld && !ghost && isFishable(step) && isFishable(target)) return castLine(step);
    return MoveResult::none();
  }

  if (const auto landmark = findLandmark(step)) {
    const Landmark* mark = world.findComponent<Landmark>(*landmark);
    if (!ghost || (mark != nullptr && ghostLandmarks().contains(mark->kind))) {
      interact(*landmark, step);
      return touched(step, *landmark);
    }
  }
  if (!ghost) {
    if (const auto obstacle = findObstacle(step)) return bumpObstacle(*obstacle, step);
    if (const auto creature = findHostile(step)) return bumpCreature(*creature, step);
  }

  // Written before the calls below, so they run with the hero already on the new tile.
  world.setComponent(Position{step}, body);
  if (!ghost) pickUpCardsAt(step);
  if (map == MapID::Map::overworld) {
    updateZone(step);
    if (!ghost) maybeTriggerEncounter(step);
  }
  return MoveResult::moved(step);
}

// Judges the ground alone; obstacles, landmarks and creatures are looked up separately. Cave floor
// is the current hero's own set of tiles.
bool GameBridge::isWalkableTerrain(TileCoord tile) const {
  switch (hero->currentMap) {
    case MapID::Map::overworld:
      return overworld.map.isPassable(tile);
    case MapID::Map::city: {
      const bool inSquare =
          tile.x >= -townHalfWidth && tile.x <= townHalfWidth && tile.y >= -townHalfWidth && tile.y <= townHalfWidth;
      return inSquare || hasCityExit(tile);
    }
    case MapID::Map::cave:
      return hero->caveFloorTiles.contains(tile) || hasCaveExit(tile);
  }
  return false;
}

std::optional<Entity> GameBridge::findLandmark(TileCoord tile) const {
  for (const Entity entity : world.entitiesAt(hero->currentMap, tile)) {
    if (world.hasComponent<Landmark>(entity) && onHeroLevel(entity)) return entity;
  }
  return std::nullopt;
}

std::optional<Entity> GameBridge::findHostile(TileCoord tile) const { return findHostile(tile, hero->currentMap); }

// A match needs health, the hostile tag and the hero's level, and is never the current hero. The
// first match in the tile's order wins.
std::optional<Entity> GameBridge::findHostile(TileCoord tile, MapID::Map map) const {
  for (const Entity entity : world.entitiesAt(map, tile)) {
    if (hero->entity == entity || !world.hasComponent<Health>(entity)) continue;
    const Tags* tags = world.findComponent<Tags>(entity);
    if (tags != nullptr && tags->has("hostile") && onHeroLevel(entity)) return entity;
  }
  return std::nullopt;
}

MoveResult GameBridge::bumpObstacle(Entity obstacle, TileCoord tile) {
  if (world.hasComponent<ResourceNode>(obstacle)) return gather(obstacle, tile);
  if (const Name* name = world.findComponent<Name>(obstacle)) floatText(name->value, tile, FloatingTextStyle::info);
  return touched(tile, obstacle);
}

MoveResult GameBridge::bumpCreature(Entity creature, TileCoord tile) {
  // Set before the attack, so the creature stays targeted even when the attack gives no outcome.
  hero->currentTarget = creature;
  const auto outcome = attack(creature, false);
  if (!outcome) return MoveResult::none();
  return MoveResult::bumped(tile, creature, outcome->damage, outcome->killed, outcome->kind);
}

void GameBridge::enterBuilding(const CityBuilding& building) {
  const std::string& type = building.buildingType;
  if (type == "temple" && isGhost()) {
    // Only a ghost's visit reaches the healer, and a ghost is raised without
    // hearing the healer's name.
    visitHealer("The Temple", true);
    hero->respawnPoint = RespawnPoint::town();
    return;
  }
  // When meet returns true the visit ends here, and the building's service waits for another step
  // into it.
  if (const auto speaker = npc(type); speaker && meet(*speaker)) return;

  if (type == "shop") {
    openVendor("general", "general");
  } else if (type == "bank") {
    setPendingBankOpen(true);
  } else if (type == "blacksmith") {
    log("The forge and anvil beside the smithy are free to use. Stand by them and craft from the CRAFT tab.",
        JournalKind::info);
    openVendor("smith", "smith");
  } else if (type == "training") {
    enterTrainingGrounds();
  } else if (type == "wizard") {
    openVendor("mage", "mage");
  } else if (type == "temple") {
    healPlayerFully();
    hero->respawnPoint = RespawnPoint::town();
    log("The priests tend your wounds. You will return here if you fall.", JournalKind::info);
  } else if (type == "quest_board") {
    refreshQuestBoardIfNeeded();
    setPendingQuestBoardOpen(true);
  } else if (type == "inn") {
    log("The innkeeper's hearth is free to use. Cook from the CRAFT tab while you're in town.", JournalKind::info);
    openVendor("inn", "inn");
  }
}

void GameBridge::healPlayerFully() {
  if (!hero->entity) return;
  const Entity body = *hero->entity;
  auto health = world.getComponent<Health>(body);
  if (!health) return;
  // Kept from before the refill, because the heal event reports the gain: from 35 to a maximum of
  // 50 it carries 15, and at full health none is sent.
  const std::int64_t before = health->current;
  if (health->current != health->max) {
    health->current = health->max;
    world.setComponent(*health, body);
  }
  // Only these two statuses are cured; others stay, and the component is rewritten only if one of
  // the two was present.
  if (auto statuses = world.getComponent<StatusEffects>(body);
      statuses && (statuses->has("poisoned") || statuses->has("burning"))) {
    statuses->remove("poisoned");
    statuses->remove("burning");
    world.setComponent(*statuses, body);
  }
  if (health->max > before) {
    pendingHealEvents.push_back(HealEvent{saturating::subtract(health->max, before), body.id});
  }
}

}  // namespace tolvex
