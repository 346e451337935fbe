// Reforging a unique item: its bonuses rolled anew for gold, at the risk of
// losing it.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/items/inventory_slot.h"
#include "game/quests/loot_records.h"

namespace tolvex {

std::vector<InventorySlot> GameBridge::reforgeableItems() const { return {}; }

std::int64_t GameBridge::reforgeCost(const InventorySlot&) const { return 0; }

GameBridge::ReforgeOutcome GameBridge::reforgeUnique(const InventorySlot&) { return ReforgeOutcome::invalid(); }

}  // namespace tolvex
