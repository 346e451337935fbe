// Story speakers in town buildings and at landmarks: what a visit opens or
// what is said in passing.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/quests/story_records.h"

namespace tolvex {

std::optional<std::string> GameBridge::npc(const std::string&) const { return std::nullopt; }

std::optional<std::string> GameBridge::npcAtLandmark(const std::string&) const { return std::nullopt; }

bool GameBridge::meet(const std::string&) { return false; }

void GameBridge::speak(const StoryLine&, bool) {}

void GameBridge::beginStoryIfNeeded() {}

}  // namespace tolvex
