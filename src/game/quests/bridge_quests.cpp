// Stand-ins for the quest rules that the inventory calls, until those rules
// are built: quest progress is not kept.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {

void GameBridge::recordQuestCollect(const std::string&, std::int64_t) {}

}  // namespace tolvex
