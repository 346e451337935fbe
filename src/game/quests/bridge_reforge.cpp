// Reforging a unique item: its bonuses rolled anew for gold, at the risk of
// losing it.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/actions/player_action.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/rounding.h"
#include "game/core/scene_events.h"
#include "game/items/inventory_slot.h"
#include "game/quests/loot_records.h"

namespace tolvex {

namespace {

// A row qualifies by what its entity carries now, not by what the row last
// said: a unique without rolls has nothing to reforge.
bool isReforgeable(const World& world, const InventorySlot& row) {
  if (row.uniqueTier <= 0) return false;
  const UniqueItem* unique = world.findComponent<UniqueItem>(row.entity);
  return unique && !unique->rolls.empty();
}

}  // namespace

std::vector<InventorySlot> GameBridge::reforgeableItems() const {
  std::vector<InventorySlot> rows;
  // The map is ordered by EquipSlot, which is the order of the slots.
  for (const auto& [slot, row] : hero->equipped) {
    if (isReforgeable(world, row)) rows.push_back(row);
  }
  for (const InventorySlot& row : hero->inventory) {
    if (isReforgeable(world, row)) rows.push_back(row);
  }
  return rows;
}

std::int64_t GameBridge::reforgeCost(const InventorySlot& slot) const { return loot().reforgeCost(slot.uniqueTier); }

GameBridge::ReforgeOutcome GameBridge::reforgeUnique(const InventorySlot& slot) {
  // The host answers through the journal and the changed item; the device
  // has no outcome to show.
  if (forwardedToHost([&] { return std::optional<PlayerAction>(PlayerAction::reforge(slot.entity.id)); })) {
    return ReforgeOutcome::invalid();
  }

  const Entity item = slot.entity;
  std::optional<EquipSlot> wornIn;
  for (const auto& [equipSlot, row] : hero->equipped) {
    if (row.entity == item) {
      wornIn = equipSlot;
      break;
    }
  }
  const auto& pack = hero->inventory;
  const bool inPack =
      std::any_of(pack.begin(), pack.end(), [&](const InventorySlot& row) { return row.entity == item; });
  if ((!wornIn && !inPack) || !world.isAlive(item) || !world.hasComponent<UniqueItem>(item)) {
    return ReforgeOutcome::invalid();
  }

  if (!spendGold(reforgeCost(slot))) return ReforgeOutcome::cannotAfford();
  LootProgress& progress = hero->lootProgress;
  progress.reforges = saturating::add(progress.reforges, 1);

  if (world.rng.nextBool(loot().reforge.shatterChance)) {
    progress.shattered = saturating::add(progress.shattered, 1);
    // Every row that names the entity goes with it, also those a damaged save
    // put in a second place, so that none is left pointing at nothing.
    std::erase_if(hero->inventory, [&](const InventorySlot& row) { return row.entity == item; });
    hero->equipped.eraseIf([&](const auto& entry) { return entry.second.entity == item; });
    world.destroyEntity(item);
    if (wornIn) recomputeDerivedStats();
    log("The reforging goes wrong — " + slot.name + " shatters into dust.", JournalKind::warning);
    return ReforgeOutcome::shattered(slot.name);
  }

  UniqueItem unique = *world.findComponent<UniqueItem>(item);
  unique.reforges = saturating::add(unique.reforges, 1);
  world.setComponent(unique, item);
  rollUniqueBonuses(item);

  const double quality = uniqueRollQuality(item).value_or(0);
  log("The arcane fire settles. " + slot.name + " is reforged (" + std::to_string(truncatedInt(quality * 100)) +
          "% of perfect).",
      JournalKind::quest);
  return ReforgeOutcome::rerolled(quality);
}

}  // namespace tolvex
