// Gold and the bank: the two gold primitives every rule pays and charges
// through, and moving items and gold between a hero's pack and its bank.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/actions/player_action.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/items/inventory_slot.h"

namespace tolvex {

namespace {

bool inRange(std::int64_t index, std::size_t size) { return index >= 0 && static_cast<std::uint64_t>(index) < size; }

// Unique items never merge; an unknown card never stacks.
bool merges(const GameBridge& bridge, const InventorySlot& moving, const InventorySlot& other) {
  return moving.uniqueTier == 0 && other.uniqueTier == 0 && moving.cardID == other.cardID &&
         moving.qualityTier == other.qualityTier && bridge.isStackable(moving.cardID);
}

// Gold moved between purse and bank arrives whole or not at all: a balance
// at the integer limit refuses more rather than swallowing it.
bool landsWhole(std::int64_t balance, std::int64_t amount) {
  return balance <= std::numeric_limits<std::int64_t>::max() - amount;
}

}  // namespace

void GameBridge::grantGold(std::int64_t amount) {
  if (amount <= 0 || !hero->entity) return;
  Gold gold = world.getComponent<Gold>(*hero->entity).value_or(Gold{});
  gold.amount = saturating::add(gold.amount, amount);
  world.setComponent(gold, *hero->entity);
  recordQuestGoldEarned(amount);
}

bool GameBridge::spendGold(std::int64_t amount) {
  if (amount < 0 || !hero->entity) return false;
  const std::int64_t carried = playerGold();
  if (carried < amount) return false;
  world.setComponent(Gold{carried - amount}, *hero->entity);
  return true;
}

bool GameBridge::depositItemToBank(std::int64_t inventoryIndex) {
  auto& pack = hero->inventory;
  if (forwardedToHost([&]() -> std::optional<PlayerAction> {
        if (const auto id = packItemID(inventoryIndex)) return PlayerAction::deposit(*id);
        return std::nullopt;
      })) {
    return inRange(inventoryIndex, pack.size());
  }
  if (!inRange(inventoryIndex, pack.size())) return false;
  auto& bank = hero->bankItems;
  const auto at = pack.begin() + inventoryIndex;

  const auto same =
      std::find_if(bank.begin(), bank.end(), [&](const InventorySlot& slot) { return merges(*this, *at, slot); });
  if (same != bank.end()) {
    same->count = saturating::add(same->count, at->count);
    world.setComponent(StackCount{same->count}, same->entity);
    const Entity gone = at->entity;
    pack.erase(at);
    world.destroyEntity(gone);
    return true;
  }
  if (static_cast<std::int64_t>(bank.size()) >= bankMaxSlots()) return false;
  bank.push_back(*at);
  pack.erase(at);
  return true;
}

bool GameBridge::withdrawItemFromBank(std::int64_t bankIndex) {
  auto& bank = hero->bankItems;
  if (forwardedToHost([&]() -> std::optional<PlayerAction> {
        if (!inRange(bankIndex, bank.size())) return std::nullopt;
        return PlayerAction::withdraw(bank[static_cast<std::size_t>(bankIndex)].entity.id);
      })) {
    return inRange(bankIndex, bank.size());
  }
  if (!inRange(bankIndex, bank.size())) return false;
  const auto at = bank.begin() + bankIndex;

  // Bank stacks are not capped but pack stacks are. One withdrawal fills
  // what the matching pack stack has room for, or else brings out at most
  // one full stack of its own; whatever is left stays banked instead of
  // vanishing above the cap.
  auto& pack = hero->inventory;
  const auto same =
      std::find_if(pack.begin(), pack.end(), [&](const InventorySlot& slot) { return merges(*this, *at, slot); });
  const std::int64_t room = same != pack.end() ? std::max<std::int64_t>(0, maxStack - same->count) : 0;
  const auto leaveInBank = [&](std::int64_t moved) {
    if (moved < at->count) {
      at->count -= moved;
      world.setComponent(StackCount{at->count}, at->entity);
      return;
    }
    const Entity gone = at->entity;
    bank.erase(at);
    world.destroyEntity(gone);
  };

  if (room > 0) {
    const std::int64_t moved = std::min(at->count, room);
    if (!canFit(at->cardID, moved)) return false;
    setStack(same - pack.begin(), same->count + moved);
    leaveInBank(moved);
    return true;
  }
  if (at->count > maxStack && at->uniqueTier == 0 && isStackable(at->cardID)) {
    if (!canFit(at->cardID, maxStack)) return false;
    const auto part = spawnItemEntity(at->cardID);
    if (!part) return false;
    world.addComponent(StackCount{maxStack}, *part);
    applyQuality(at->qualityTier, *part, std::nullopt);
    if (!appendSlot(*part)) {
      world.destroyEntity(*part);
      return false;
    }
    leaveInBank(maxStack);
    return true;
  }
  if (!canFit(at->entity)) return false;
  pack.push_back(*at);
  bank.erase(at);
  sortInventory();
  return true;
}

bool GameBridge::depositGoldToBank(std::int64_t amount) {
  if (forwardedToHost([&] { return std::optional<PlayerAction>(PlayerAction::depositGold(amount)); })) return true;
  if (amount <= 0 || amount > playerGold() || !landsWhole(hero->bankGold, amount)) return false;
  if (!spendGold(amount)) return false;
  hero->bankGold += amount;
  return true;
}

bool GameBridge::withdrawGoldFromBank(std::int64_t amount) {
  if (forwardedToHost([&] { return std::optional<PlayerAction>(PlayerAction::withdrawGold(amount)); })) return true;
  // Without a body there is no purse to put the gold in.
  if (amount <= 0 || amount > hero->bankGold || !hero->entity || !landsWhole(playerGold(), amount)) return false;
  hero->bankGold -= amount;
  grantGold(amount);
  return true;
}

bool GameBridge::buyBankExpansion() {
  if (forwardedToHost([] { return std::optional<PlayerAction>(PlayerAction::expandBank()); })) return true;
  if (!canExpandBank() || !spendGold(bankExpansionCost())) return false;
  hero->bankExpansionLevel = saturating::add(hero->bankExpansionLevel, 1);
  return true;
}

}  // namespace tolvex
