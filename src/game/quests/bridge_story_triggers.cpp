// Story deeds in the world: kills, attunements, boss lines, zone narration
// and the music choice.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/music_track.h"
#include "game/core/scene_events.h"
#include "game/quests/story_records.h"

namespace tolvex {

void GameBridge::recordStoryKill(const std::string&, const std::vector<std::shared_ptr<Hero>>&, bool) {}

void GameBridge::recordStoryAttune(const std::string&) {}

void GameBridge::bossEngaged(const std::string&) {}

void GameBridge::bossFell(const std::string&, const std::vector<std::shared_ptr<Hero>>& to) {
  for (const auto& member : to) member->bossFightUntil = 0;
}

void GameBridge::narrateZoneIfNew(const std::string&) {}

void GameBridge::refreshMusic() {}

MusicTrack GameBridge::musicForHero() const { return MusicTrack::meadows; }

}  // namespace tolvex
