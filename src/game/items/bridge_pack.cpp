// The pack, gold and ground operations that the combat rules lean on: taking
// items out of the pack, granting gold, putting loot in the pack or on the
// ground, picking up what lies on a tile, and whether a tile is free ground.
// Gathering and fishing at a step answer as if nothing happened until those
// rules are built.
#include <algorithm>

#include "content/content_manager.h"
#include "ecs/component_registry.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/items/inventory_slot.h"

namespace tolvex {

bool GameBridge::removeFromInventory(const std::string& cardID, std::int64_t count) {
  if (count <= 0) return true;
  std::int64_t held = 0;
  for (const auto& slot : hero->inventory) {
    if (slot.cardID == cardID) held = saturating::add(held, slot.count);
  }
  if (held < count) return false;
  std::int64_t left = count;
  while (left > 0) {
    auto& pack = hero->inventory;
    const auto it =
        std::find_if(pack.begin(), pack.end(), [&](const InventorySlot& slot) { return slot.cardID == cardID; });
    if (it == pack.end()) break;
    const std::int64_t take = std::min(left, it->count);
    setStack(it - pack.begin(), it->count - take);
    left -= take;
  }
  return true;
}

void GameBridge::giveOrDrop(const std::string& cardID, std::int64_t count, std::int64_t quality) {
  if (count <= 0 || !content.card(cardID)) return;
  const std::int64_t taken = addToInventory(cardID, count, quality, true);
  const std::int64_t rest = count - taken;
  if (rest <= 0) return;
  const auto tile = playerPosition();
  if (!tile) return;
  const auto dropped = content.spawnCard(cardID, *tile, world, registry);
  if (!dropped) return;
  world.addComponent(MapID{hero->currentMap}, *dropped);
  if (rest > 1) world.addComponent(StackCount{std::min(rest, maxStack)}, *dropped);
  applyQuality(quality, *dropped, std::nullopt);
  log("Too heavy to carry — it falls at your feet.", JournalKind::warning);
}

std::optional<Entity> GameBridge::spawnItemEntity(const std::string& cardID) {
  const auto entity = content.spawnCard(cardID, TileCoord::origin(), world, registry);
  if (entity) world.removeComponent<Position>(*entity);
  return entity;
}

bool GameBridge::canFit(Entity item) const {
  const CardIdentity* identity = world.findComponent<CardIdentity>(item);
  if (identity == nullptr) return false;
  const StackCount* stack = world.findComponent<StackCount>(item);
  const std::int64_t count = stack ? stack->count : 1;
  return fitCount(identity->definitionID, count) >= count;
}

void GameBridge::refreshSlot(Entity item) {
  const auto fresh = makeSlot(item.id);
  if (!fresh) return;
  for (auto* list : {&hero->inventory, &hero->bankItems}) {
    for (auto& slot : *list) {
      if (slot.entity == item) slot = *fresh;
    }
  }
  for (auto& [slotName, slot] : hero->equipped) {
    if (slot.entity == item) slot = *fresh;
  }
}

bool GameBridge::isOpenTerrain(TileCoord tile, MapID::Map map) const {
  switch (map) {
    case MapID::Map::overworld:
      return overworld.map.isPassable(tile);
    case MapID::Map::cave:
      return hero->caveFloorTiles.contains(tile);
    case MapID::Map::city:
      return false;
  }
  return false;
}

bool GameBridge::isTileFree(TileCoord tile) const {
  const MapID::Map map = hero->currentMap;
  if (!isOpenTerrain(tile, map) || findObstacle(tile, map) || findHostile(tile)) return false;
  return playerPosition() != tile;
}

}  // namespace tolvex
