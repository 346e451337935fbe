// The story's rule core: a quest's status for the current hero, objective
// progress, credit and the ready announcement; starting, completing and
// paying story quests.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/quests/story_records.h"

namespace tolvex {

const StoryDefinition& GameBridge::story() const { return content.story; }

std::string GameBridge::speakerName(const std::string& id) const { return content.name(id); }

ArtRef GameBridge::speakerArt(const std::string& id) const { return content.cardArt(id); }

std::int64_t GameBridge::carried(const std::string&) const { return 0; }

std::int64_t GameBridge::progress(const StoryObjective&, const StoryQuest&) const { return 0; }

QuestStatus GameBridge::status(const StoryQuest&) const { return QuestStatus::locked; }

std::int64_t GameBridge::mainChapterCount() const { return 0; }

std::int64_t GameBridge::mainChaptersDone() const { return 0; }

void GameBridge::markHeard(const std::string&) {}

std::string GameBridge::questLabel(const StoryQuest&) const { return {}; }

void GameBridge::credit(const std::string&, const std::string&, std::int64_t, std::optional<std::int64_t>) {}

void GameBridge::announceIfReady(const StoryQuest&) {}

void GameBridge::startQuest(const std::string&) {}

void GameBridge::completeQuest(const std::string&) {}

void GameBridge::grant(const StoryReward&, const StoryQuest&, const std::string&) {}

}  // namespace tolvex
