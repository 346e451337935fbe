// The story quest log rows a player's front end shows.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/quests/quest_log.h"

namespace tolvex {

std::vector<QuestLogEntry> GameBridge::questLog(StoryQuestScope) const { return {}; }

std::int64_t GameBridge::questsReadyCount() const { return 0; }

}  // namespace tolvex
