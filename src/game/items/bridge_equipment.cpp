// Equipping pieces, and picking up what lies on a tile.
#include <algorithm>

#include "game/items/inventory_slot.h"
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {

namespace {

// An item card lies on the ground as an entity of its own: a card of a
// carried kind that is not part of the scenery, a creature or a body.
bool isLooseItem(const World& world, Entity entity) {
  const CardIdentity* identity = world.findComponent<CardIdentity>(entity);
  if (identity == nullptr) return false;
  switch (identity->cardType) {
    case CardType::resource:
    case CardType::equipment:
    case CardType::spell:
      break;
    default:
      return false;
  }
  return !world.hasComponent<Durability>(entity) && !world.hasComponent<Landmark>(entity) &&
         !world.hasComponent<CreatureAI>(entity) && !world.hasComponent<Health>(entity) &&
         !world.hasComponent<Corpse>(entity);
}

}  // namespace

void GameBridge::equip(std::int64_t inventoryIndex) {
  auto& pack = hero->inventory;
  if (inventoryIndex < 0 || inventoryIndex >= static_cast<std::int64_t>(pack.size())) return;
  const InventorySlot item = pack[static_cast<std::size_t>(inventoryIndex)];
  const Equippable* piece = world.findComponent<Equippable>(item.entity);
  if (!piece) return;
  const EquipSlot slot = piece->slot;

  pack.erase(pack.begin() + inventoryIndex);
  if (const auto worn = hero->equipped.find(slot); worn != hero->equipped.end()) {
    pack.push_back(worn->second);
    hero->equipped.erase(worn);
    sortInventory();
  }
  hero->equipped.insert_or_assign(slot, item);
  recomputeDerivedStats();
}

void GameBridge::pickUpCardsAt(TileCoord tile) {
  if (hero->lastDeathTileCoord == tile) hero->lastDeathTileCoord.reset();
  std::vector<Entity> lying;
  for (const Entity entity : world.entitiesAt(hero->currentMap, tile)) {
    if (isLooseItem(world, entity)) lying.push_back(entity);
  }
  for (const Entity item : lying) {
    if (!canFit(item)) continue;
    world.removeComponent<Position>(item);
    world.removeComponent<MapID>(item);
    world.removeComponent<DespawnTimer>(item);
    appendSlot(item);
    recentPickups.push_back(item);
  }
}

}  // namespace tolvex
