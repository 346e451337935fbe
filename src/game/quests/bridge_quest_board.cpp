// A hero's quest board: renewing the offers, deliveries, accepting and
// handing in, and the hooks through which deeds count.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/items/inventory_slot.h"
#include "game/quests/quest_records.h"

namespace tolvex {

void GameBridge::refreshQuestBoardIfNeeded() {}

void GameBridge::refreshDeliveries() {}

std::vector<InventorySlot> GameBridge::deliverable(const std::string&, bool) const { return {}; }

std::int64_t GameBridge::regularActiveQuestCount() const { return 0; }

void GameBridge::acceptQuest(const std::string&) {}

void GameBridge::handInQuest(const std::string&) {}

void GameBridge::recordQuestKill(const std::string&) {}

void GameBridge::recordQuestCollect(const std::string&, std::int64_t) {}

void GameBridge::recordQuestDepth(std::int64_t) {}

void GameBridge::recordQuestGoldEarned(std::int64_t) {}

}  // namespace tolvex
