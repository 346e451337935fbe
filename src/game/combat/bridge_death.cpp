// Death and what follows it: the fall (gold lost by the world's mode,
// belongings left in a corpse by its death rule), the ghost beside the
// corpse, taking the belongings back, corpses rotting away, resurrection and
// healers, and the living and ghostly heroes that spells look for.
//
// Corpses and the item ids they list come back from saved games, so every id
// is checked against the living world before it is used, and an item is
// never put in two places at once.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/rounding.h"
#include "game/core/scene_events.h"
#include "game/items/inventory_slot.h"
#include "json/text.h"

namespace tolvex {
namespace {

// Items too heavy to carry back from a corpse lie on the ground this long.
constexpr double droppedItemLifetime = 600;

constexpr std::string_view corpseCard = "hero_corpse";
constexpr std::string_view trainingBuilding = "training";

// Gold a fall takes. Negative gold (only a damaged save has any) loses none.
std::int64_t goldLoss(GameMode mode, std::int64_t amount) {
  switch (mode) {
    case GameMode::carefree:
      return 0;
    case GameMode::standard:
      return std::max<std::int64_t>(amount, 0) / 4;
    case GameMode::hardcore:
      return std::max<std::int64_t>(amount, 0);
  }
  return 0;
}

// The slayer as the chronicle names it: a proper or already articled name
// stands as it is, anything else gets "a" or "an".
std::string killerText(const std::string& name) {
  const bool named = name.starts_with("The ") || name.find(" the ") != std::string::npos ||
                     name.find(',') != std::string::npos || name.find("'s ") != std::string::npos;
  if (named) return name;
  return std::string(text::article(name)) + " " + name;
}

// Where the training grounds' door stands in town: the lowest-id training
// building on the town map, the town's origin when there is none.
TileCoord trainingDoor(const World& world) {
  std::optional<TileCoord> door;
  world.eachSorted<CityBuilding, Position>([&](Entity entity, const CityBuilding& building, const Position& at) {
    const MapID* map = world.findComponent<MapID>(entity);
    if (map == nullptr || map->map != MapID::Map::city || building.buildingType != trainingBuilding) return true;
    door = at.tile;
    return false;
  });
  return door.value_or(TileCoord::origin());
}

}  // namespace

void GameBridge::checkPlayerDeath() {
  if (!hero->entity) return;
  const Health* health = world.findComponent<Health>(*hero->entity);
  if (health == nullptr || !health->isDead() || isGhost()) return;
  fall();
}

void GameBridge::fall() {
  if (!hero->entity) return;
  const Entity body = *hero->entity;
  cancelCast(std::nullopt);

  // An away hero has no tile on the board: it falls on the one it left
  // from, and its ghost stays off the board until its player is back.
  const bool away = hero->isAway();
  TileCoord place = away ? *hero->awayTile : playerPosition().value_or(TileCoord::origin());
  if (hero->currentMap == MapID::Map::cave) {
    // The training grounds hang off the town, not off an overworld cave
    // entrance: a fall there ends by their door.
    const bool training = inTrainingGrounds();
    clearCaveEntities();
    hero->activeDungeonID.reset();
    hero->caveCurrentDepth = 1;
    hero->caveMaxDepth = 1;
    if (training) {
      place = trainingDoor(world);
      hero->currentMap = MapID::Map::city;
    } else {
      place = hero->caveEntranceOverworldTile;
      hero->currentMap = MapID::Map::overworld;
      hero->overworldPlayerPosition = place;
      prepareOverworld(place);
    }
    log("Your spirit is drawn up out of the depths.", JournalKind::system);
  }
  const MapID::Map deathMap = hero->currentMap;
  if (deathMap == MapID::Map::overworld) hero->lastDeathTileCoord = place;

  hero->goldLostOnDeath = 0;
  hero->itemsLostOnDeath = 0;
  if (auto gold = world.getComponent<Gold>(body)) {
    const std::int64_t loss = goldLoss(gameMode, gold->amount);
    hero->goldLostOnDeath = loss;
    gold->amount -= loss;
    world.setComponent(*gold, body);
  }
  const bool belongingsToCorpse = deathRule == DeathRule::corpse || gameMode == GameMode::hardcore;

  const TileCoord corpseTile = openGround(place, deathMap, true).value_or(place);
  std::optional<Entity> corpse = content.spawnCard(corpseCard, corpseTile, world, registry);
  if (corpse) {
    world.addComponent(MapID{deathMap}, *corpse);
    world.setComponent(Name{"Corpse of " + hero->name}, *corpse);
    Corpse record;
    record.owner = body.id;
    record.ownerName = hero->name;
    record.decaysAt = gameTime + corpseLifetime;
    if (belongingsToCorpse) {
      for (const auto& [slot, item] : hero->equipped) record.equipped[std::string(json::toText(slot))] = item.id;
      for (const auto& item : hero->inventory) record.items.push_back(item.id);
      const auto pieces = static_cast<std::int64_t>(hero->inventory.size() + hero->equipped.size());
      hero->equipped.clear();
      hero->inventory.clear();
      if (auto gold = world.getComponent<Gold>(body)) {
        record.gold = gold->amount;
        gold->amount = 0;
        world.setComponent(*gold, body);
      }
      hero->itemsLostOnDeath = pieces;
      recomputeDerivedStats();
      world.setComponent(
          Description{hero->name + "'s body, still holding their belongings. Only they can take them back."}, *corpse);
    }
    world.addComponent(std::move(record), *corpse);
  }

  const TileCoord ghostTile = openGround(corpseTile, deathMap, false).value_or(corpseTile);
  if (away) {
    hero->awayTile = ghostTile;
  } else {
    world.setComponent(Position{ghostTile}, body);
  }
  if (deathMap == MapID::Map::overworld) updateZone(ghostTile);

  if (world.hasComponent<StatusEffects>(body)) world.setComponent(StatusEffects{}, body);
  if (auto health = world.getComponent<Health>(body)) {
    health->current = 0;
    world.setComponent(*health, body);
  }
  world.setComponent(Ghost{corpse ? std::optional<std::uint64_t>(corpse->id) : std::nullopt, gameTime}, body);
  dirtyEntities.insert(body);

  hero->currentTarget.reset();
  hero->pendingMapTransition = true;
  refreshMusic();

  log("You have died. As a ghost, find the temple, a shrine or a healer, or a friend who can resurrect you.",
      JournalKind::warning);
  if (corpse && belongingsToCorpse && hero->itemsLostOnDeath >= 1) {
    log("Your belongings lie with your body. Come back for them once you live again.", JournalKind::warning);
  }
  hero->playerJustDied = true;
  setPendingDeathPopup(true);

  if (hero->lastHurtBy) {
    chronicle(hero->name + " was slain by " + killerText(*hero->lastHurtBy) + ".", ChronicleEntry::Kind::fall);
  } else if (gameMode == GameMode::hardcore) {
    chronicle(hero->name + " has fallen, and everything they carried lies with their body.",
              ChronicleEntry::Kind::fall);
  }
}

bool GameBridge::isGhost() const { return hero->entity && world.hasComponent<Ghost>(*hero->entity); }

bool GameBridge::isGhost(const Hero& of) const { return of.entity && world.hasComponent<Ghost>(*of.entity); }

std::optional<Entity> GameBridge::findCorpse(TileCoord tile) const {
  for (const Entity entity : world.entitiesAt(hero->currentMap, tile)) {
    if (world.hasComponent<Corpse>(entity) && onHeroLevel(entity)) return entity;
  }
  return std::nullopt;
}

void GameBridge::touchCorpse(Entity corpseEntity) {
  const Corpse* found = world.findComponent<Corpse>(corpseEntity);
  if (found == nullptr || !hero->entity) return;
  const Corpse corpse = *found;
  const Position* lying = world.findComponent<Position>(corpseEntity);
  const std::optional<TileCoord> corpseTile = lying ? std::optional(lying->tile) : std::nullopt;

  if (corpse.owner != hero->entity->id) {
    floatText("Corpse of " + corpse.ownerName, corpseTile, FloatingTextStyle::info);
    return;
  }
  if (isGhost()) {
    floatText("Your body", std::nullopt, FloatingTextStyle::info);
    log("You can't take anything from your body until you live again.", JournalKind::info);
    return;
  }
  if (corpse.items.empty() && corpse.equipped.empty() && corpse.gold == 0) {
    floatText("Nothing on it", std::nullopt, FloatingTextStyle::info);
    return;
  }

  // A damaged save may list one item twice, in both lists, or name something
  // that is no item lying in a body (a hero, something standing on a tile,
  // the body itself): each item comes back once, and nothing else does.
  std::set<EntityID> taken;
  const auto claim = [&](EntityID id) {
    const Entity entity{id};
    return entity != corpseEntity && !isHero(entity) && !world.hasComponent<Position>(entity) &&
           taken.insert(id).second;
  };

  for (const auto& [key, id] : corpse.equipped) {
    const auto slot = json::enumFromText<EquipSlot>(key);
    if (!slot || !claim(id)) continue;
    const auto item = makeSlot(id);
    if (!item) continue;
    if (hero->equipped.contains(*slot)) {
      hero->inventory.push_back(*item);
    } else {
      hero->equipped[*slot] = *item;
    }
  }

  std::int64_t tooHeavy = 0;
  for (const EntityID id : corpse.items) {
    const Entity item{id};
    if (!world.isAlive(item) || !claim(id)) continue;
    if (canFit(item) || !corpseTile) {
      // Without a tile to drop it on, an item that does not fit is carried
      // all the same rather than left in no pack and on no tile.
      appendSlot(item);
      continue;
    }
    placeOnMap(item, *corpseTile, hero->currentMap);
    world.setComponent(DespawnTimer{gameTime + droppedItemLifetime}, item);
    ++tooHeavy;
  }

  grantGold(corpse.gold);
  recomputeDerivedStats();
  sortInventory();
  recentPickups.push_back(corpseEntity);
  world.destroyEntity(corpseEntity);

  log("You take back your belongings" + (corpse.gold > 0 ? " and " + std::to_string(corpse.gold) + " gold" : "") +
          " from your body.",
      JournalKind::loot);
  if (tooHeavy > 0) {
    log(std::to_string(tooHeavy) + " items were too heavy to carry and lie on the ground.", JournalKind::warning);
  }
}

void GameBridge::tickCorpses() {
  // Whatever its owner left in a body is not lost while the owner is not
  // there to fetch it; the clock starts again on its return.
  std::set<EntityID> awayOwners;
  for (const auto& h : heroes) {
    if (h->isAway() && h->entity) awayOwners.insert(h->entity->id);
  }
  world.eachSorted<Corpse>([&](Entity corpseEntity, const Corpse& stored) {
    if (!(gameTime >= stored.decaysAt) || awayOwners.contains(stored.owner)) return;
    const Corpse corpse = stored;
    // Only items lying in the corpse rot with it: an id that names a hero or
    // something standing on a tile (a damaged save) is left alone.
    const auto rot = [&](EntityID id) {
      const Entity item{id};
      if (item != corpseEntity && world.isAlive(item) && !isHero(item) && !world.hasComponent<Position>(item)) {
        world.destroyEntity(item);
      }
    };
    for (const auto& [slot, id] : corpse.equipped) rot(id);
    for (const EntityID id : corpse.items) rot(id);

    if (!corpse.items.empty() || !corpse.equipped.empty()) {
      for (const auto& owner : heroes) {
        if (owner->entity && owner->entity->id == corpse.owner) {
          acting(owner,
                 [&] { log("Your old body has rotted away, and everything on it is gone.", JournalKind::warning); });
          break;
        }
      }
    }
    for (const auto& h : heroes) {
      if (!h->entity) continue;
      auto ghost = world.getComponent<Ghost>(*h->entity);
      if (ghost && ghost->corpse == corpseEntity.id) {
        ghost->corpse.reset();
        world.setComponent(*ghost, *h->entity);
      }
    }
    recentPickups.push_back(corpseEntity);
    world.destroyEntity(corpseEntity);
  });
}

void GameBridge::restartCorpseClocks(const Hero& owner) {
  if (!owner.entity) return;
  const double due = gameTime + corpseLifetime;
  std::vector<Entity> owned;
  world.eachSorted<Corpse>([&](Entity corpseEntity, const Corpse& corpse) {
    if (corpse.owner == owner.entity->id && corpse.decaysAt < due) owned.push_back(corpseEntity);
  });
  for (const Entity corpseEntity : owned) {
    auto corpse = *world.getComponent<Corpse>(corpseEntity);
    corpse.decaysAt = due;
    world.setComponent(std::move(corpse), corpseEntity);
  }
}

void GameBridge::resurrect(double healthShare, std::string text) {
  if (!isGhost()) return;
  const Entity body = *hero->entity;
  world.removeComponent<Ghost>(body);
  dirtyEntities.insert(body);
  if (auto health = world.getComponent<Health>(body)) {
    health->current = std::max<std::int64_t>(1, roundedInt(healthShare * static_cast<double>(health->max)));
    world.setComponent(*health, body);
  }
  hero->lastDamageTakenTime = gameTime;
  hero->lastHurtBy.reset();
  log(std::move(text), JournalKind::quest);
  showBanner("Resurrected", "You live again", content.art("ui.resurrect"), false);
  floatText("Resurrected", std::nullopt, FloatingTextStyle::gold);
  refreshMusic();
}

void GameBridge::visitHealer(const std::string& name, bool fully) {
  if (isGhost()) {
    if (fully) {
      resurrect(1.0, "The priests call your spirit back into your body.");
    } else {
      resurrect(0.5, name + " calls your spirit back into your body.");
    }
    return;
  }
  healPlayerFully();
  log(name + " restores you.", JournalKind::info);
  floatText("Restored", std::nullopt, FloatingTextStyle::info);
}

std::vector<std::shared_ptr<Hero>> GameBridge::otherLivingHeroes(TileCoord near, std::int64_t within) const {
  std::vector<std::shared_ptr<Hero>> out;
  for (const auto& other : heroes) {
    if (other == hero || !meets(*other) || !other->entity || isGhost(*other)) continue;
    const auto at = position(*other);
    if (at && at->manhattan(near) <= within) out.push_back(other);
  }
  return out;
}

std::vector<std::shared_ptr<Hero>> GameBridge::ghosts(std::int64_t within) const {
  std::vector<std::shared_ptr<Hero>> out;
  const auto me = playerPosition();
  if (!me) return out;
  for (const auto& other : heroes) {
    if (other == hero || !meets(*other) || !isGhost(*other)) continue;
    const auto at = position(*other);
    if (at && at->manhattan(*me) <= within) out.push_back(other);
  }
  return out;
}

}  // namespace tolvex
