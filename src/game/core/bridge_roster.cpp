// The heroes of a world: a new player's hero joining, its character's body
// from the "villager" card with its template's start, where heroes stand, and
// the inventory slot of an item entity.
#include <utility>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {

std::shared_ptr<Hero> GameBridge::addHero(std::string name, CharacterTemplate characterTemplate) {
  auto added = std::make_shared<Hero>(std::move(name), characterTemplate);
  auto list = heroes;
  list.push_back(added);
  setHeroes(std::move(list));

  acting(added, [&] {
    const auto index = static_cast<std::int64_t>(heroes.size()) - 1;
    spawnHeroCharacter(TileCoord{index, -1});
    // Without the "villager" card the hero gets no body; the world must not
    // announce the arrival of someone who is not there.
    if (!added->entity) return;
    chronicle(added->name + " the " + std::string(displayName(added->characterTemplate)) + " has joined the world.",
              ChronicleEntry::Kind::arrival);
  });

  syncStats();
  return added;
}

void GameBridge::spawnHeroCharacter(TileCoord at) {
  const auto entity = content.spawnCard("villager", at, world, registry);
  if (!entity) return;
  world.addComponent(PlayerControlled{true}, *entity);
  world.addComponent(Experience{}, *entity);
  hero->entity = *entity;
  applyTemplate(hero->characterTemplate, *entity);
  hero->attunedWaystones.insert("ws_havenbrook");
  const ZoneDefinition* zone = overworld.map.zone(at);
  hero->currentZoneID = zone ? std::optional<std::string>(zone->id) : std::nullopt;
}

void GameBridge::applyTemplate(CharacterTemplate characterTemplate, Entity entity) {
  Skills skills;
  const auto& start = tolvex::skills(characterTemplate);
  for (const SkillID skill : json::allCases<SkillID>()) {
    const auto it = start.find(skill);
    skills.set(skill, it == start.end() ? 0 : it->second);
  }
  world.addComponent(skills, entity);

  const Stats base = stats(characterTemplate);
  world.addComponent(base, entity);
  const std::int64_t health = maxHP(base);
  world.addComponent(Health{health, health}, entity);
  const std::int64_t mana = maxMana(base);
  world.addComponent(Mana(mana, mana), entity);
  world.addComponent(Spellbook{spells(characterTemplate)}, entity);
  world.addComponent(Gold{gold(characterTemplate)}, entity);

  for (const KitEntry& entry : kit(characterTemplate)) {
    addToInventory(entry.cardID, entry.count, 0, true);
    if (!entry.equip) continue;
    // The slot last in the pack: an earlier entry of the same card may
    // already lie there.
    const auto& pack = hero->inventory;
    for (std::size_t i = pack.size(); i-- > 0;) {
      if (pack[i].cardID == entry.cardID) {
        equip(static_cast<std::int64_t>(i));
        break;
      }
    }
  }
}

std::optional<TileCoord> GameBridge::position(const Hero& of) const {
  if (!of.entity) return std::nullopt;
  const Position* at = world.findComponent<Position>(*of.entity);
  return at ? std::optional<TileCoord>(at->tile) : std::nullopt;
}

// Underground every hero is alone on a level of its own: the cave map shows
// the current hero only, never another hero at the same coordinates.
std::vector<std::pair<std::shared_ptr<Hero>, TileCoord>> GameBridge::heroTiles(MapID::Map map) const {
  std::vector<std::pair<std::shared_ptr<Hero>, TileCoord>> out;
  for (const auto& h : heroes) {
    if (h->currentMap != map || (map == MapID::Map::cave && h != hero)) continue;
    if (const auto tile = position(*h)) out.emplace_back(h, *tile);
  }
  return out;
}

bool GameBridge::isHero(Entity entity) const {
  for (const auto& h : heroes) {
    if (h->entity && *h->entity == entity) return true;
  }
  return false;
}

std::optional<InventorySlot> GameBridge::makeSlot(EntityID id) const {
  const Entity entity{id};
  if (!world.isAlive(entity)) return std::nullopt;
  const CardIdentity* identity = world.findComponent<CardIdentity>(entity);
  if (!identity) return std::nullopt;

  InventorySlot slot;
  slot.id = id;
  slot.entity = entity;
  slot.cardID = identity->definitionID;
  const Name* name = world.findComponent<Name>(entity);
  slot.name = name ? name->value : "???";
  slot.art = content.cardArt(identity->definitionID);
  slot.cardType = identity->cardType;
  const StackCount* stack = world.findComponent<StackCount>(entity);
  slot.count = stack ? stack->count : 1;
  const ItemQuality* quality = world.findComponent<ItemQuality>(entity);
  slot.qualityTier = quality ? quality->tier : 0;
  const UniqueItem* unique = world.findComponent<UniqueItem>(entity);
  slot.uniqueTier = unique ? unique->tier : 0;
  return slot;
}

}  // namespace tolvex
