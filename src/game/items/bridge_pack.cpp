// Taking items out of the pack, handing new items to a hero (what it cannot
// carry falls at its feet), new items on the ground, and whether a tile is
// free to put something on.
#include <algorithm>
#include <optional>
#include <string>

#include "content/content_manager.h"
#include "ecs/component_registry.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/items/inventory_slot.h"

namespace tolvex {

bool GameBridge::removeFromInventory(const std::string& cardID, std::int64_t count) {
  if (count <= 0) return true;
  if (this->count(cardID) < count) return false;
  std::int64_t left = count;
  while (left > 0) {
    // The plainest stack first, the last of equals first: the better items
    // are the ones kept.
    const auto& pack = hero->inventory;
    std::optional<std::size_t> pick;
    for (std::size_t i = 0; i < pack.size(); ++i) {
      if (pack[i].cardID != cardID) continue;
      if (!pick || pack[i].qualityTier <= pack[*pick].qualityTier) pick = i;
    }
    if (!pick) break;
    // A stack restored with no items counts for nothing and only goes.
    const std::int64_t take = std::min(left, std::max<std::int64_t>(0, pack[*pick].count));
    setStack(static_cast<std::int64_t>(*pick), pack[*pick].count - take);
    left -= take;
  }
  return true;
}

void GameBridge::placeOnMap(Entity entity, TileCoord tile, MapID::Map map) {
  world.setComponent(Position{tile}, entity);
  world.setComponent(MapID{map}, entity);
  if (map == MapID::Map::cave) hero->currentCaveEntities.push_back(entity);
}

std::int64_t GameBridge::newItemEntitiesFor(const std::string& cardID, std::int64_t count) const {
  const CardDefinition* card = content.card(cardID);
  if (count <= 0 || !card) return 0;
  if (!card->isStackable()) return count;
  // Full stacks, and one part stack each for what the pack takes and what
  // is left over.
  return count / maxStack + 2;
}

void GameBridge::giveOrDrop(const std::string& cardID, std::int64_t count, std::int64_t quality) {
  // The bound on new entities would otherwise cut the gift short wherever it
  // is reached, and the cut-off items would be gone without a word: a gift
  // that cannot be made whole within it is not made at all.
  if (newItemEntitiesFor(cardID, count) > maxNewItemEntities) return;
  const std::int64_t taken = addToInventory(cardID, count, quality, true);
  const std::int64_t rest = count - taken;
  if (rest < 1) return;
  const auto tile = playerPosition();
  if (!tile) {
    // A hero away from the board has no ground to drop on, and losing a
    // reward for it would be worse than carrying too much until it is back.
    const std::int64_t kept = stowInPack(cardID, rest, quality);
    if (kept > 0) recordQuestCollect(cardID, kept);
    return;
  }
  // The line counts what lies on the ground, not what was meant to.
  const std::int64_t fell = dropOnGround(cardID, rest, quality, *tile);
  if (fell < 1) return;
  log("Too heavy to carry. " + std::to_string(fell) + " " + content.name(cardID) + " fell to the ground.",
      JournalKind::warning);
}

std::int64_t GameBridge::dropOnGround(const std::string& cardID, std::int64_t count, std::int64_t quality,
                                      TileCoord at) {
  const CardDefinition* card = content.card(cardID);
  if (count <= 0 || !card) return 0;
  const MapID::Map map = hero->currentMap;
  const bool stacks = card->isStackable();
  std::int64_t placed = 0;
  for (std::int64_t made = 0; made < maxNewItemEntities && placed < count; ++made) {
    const auto entity = content.spawnCard(cardID, at, world, registry);
    if (!entity) break;
    const std::int64_t size = stacks ? std::min(count - placed, maxStack) : 1;
    if (stacks) world.addComponent(StackCount{size}, *entity);
    applyQuality(quality, *entity, std::nullopt);
    placeOnMap(*entity, at, map);
    world.setComponent(DespawnTimer{gameTime + groundItemLifetime}, *entity);
    placed += size;
  }
  return placed;
}

std::optional<Entity> GameBridge::spawnItemEntity(const std::string& cardID) {
  const auto entity = content.spawnCard(cardID, TileCoord::origin(), world, registry);
  if (entity) world.removeComponent<Position>(*entity);
  return entity;
}

bool GameBridge::canFit(Entity item) const {
  const CardIdentity* identity = world.findComponent<CardIdentity>(item);
  if (identity == nullptr) return true;
  const std::int64_t whole = stackCount(item);
  return canFit(identity->definitionID, whole);
}

void GameBridge::refreshSlot(Entity item) {
  const auto fresh = makeSlot(item.id);
  if (!fresh) return;
  auto& pack = hero->inventory;
  if (const auto it =
          std::find_if(pack.begin(), pack.end(), [&](const InventorySlot& slot) { return slot.entity == item; });
      it != pack.end()) {
    *it = *fresh;
  }
  for (const auto& [worn, slot] : hero->equipped) {
    if (slot.entity == item) hero->equipped[worn] = *fresh;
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
  // The town has no terrain of its own to rule a tile out.
  if (map != MapID::Map::city && !isOpenTerrain(tile, map)) return false;
  if (findObstacle(tile, map) || findHostile(tile)) return false;
  return playerPosition() != tile;
}

}  // namespace tolvex
