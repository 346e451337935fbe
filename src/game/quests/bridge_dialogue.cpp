// Closing a story dialogue, and what its outcome does.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/quests/story_records.h"

namespace tolvex {

void GameBridge::finishDialogue(bool) {}

}  // namespace tolvex
