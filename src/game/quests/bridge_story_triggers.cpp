// Story deeds in the world: kills, attunements, boss lines, zone narration
// and the music choice.
#include <algorithm>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/music_track.h"
#include "game/core/scene_events.h"
#include "game/quests/story_records.h"

namespace tolvex {

namespace {

// What a kill is worth to a world quest's contributors: a boss or legend
// weighs as much as a small hunt.
constexpr std::int64_t bigKillPoints = 5;
constexpr std::int64_t smallKillPoints = 1;
// An attunement is a journey, worth more than a single ordinary kill.
constexpr std::int64_t attunePoints = 3;

bool listed(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

bool countsKill(const StoryObjective& objective, const std::string& cardID) {
  if (objective.kind != StoryObjectiveKind::kill && objective.kind != StoryObjectiveKind::slay) return false;
  return objective.cards && listed(*objective.cards, cardID);
}

}  // namespace

void GameBridge::recordStoryKill(const std::string& cardID, const std::vector<std::shared_ptr<Hero>>& members,
                                 bool big) {
  auto& shared = quests.storyWorld;
  if (big && !listed(shared.slain, cardID)) shared.slain.push_back(cardID);

  const std::int64_t points = big ? bigKillPoints : smallKillPoints;
  const std::shared_ptr<Hero> first = members.empty() ? hero : members.front();
  for (const StoryQuest& quest : story().quests) {
    for (const StoryObjective& objective : quest.objectives) {
      if (!countsKill(objective, cardID)) continue;
      if (quest.scope == StoryQuestScope::world) {
        if (!shared.active.contains(quest.id)) continue;
        acting(first, [&] { credit(quest.id, objective.id, 1, points); });
        // One creature raises the count once, however many fought it; the
        // others still earn their share of the deed.
        for (std::size_t i = 1; i < members.size(); ++i) {
          std::int64_t& entry = shared.contributions[quest.id][members[i]->name];
          entry = saturating::add(entry, points);
        }
      } else {
        for (const auto& member : members) {
          acting(member, [&] {
            if (heroStory().active.contains(quest.id)) credit(quest.id, objective.id, 1, std::nullopt);
          });
        }
      }
    }
  }

  // A world slay objective is met by the slain list rather than by a count,
  // so no credit above may have noticed that its quest is now ready.
  if (!big) return;
  for (const StoryQuest& quest : story().quests) {
    if (quest.scope == StoryQuestScope::world) announceIfReady(quest);
  }
}

void GameBridge::recordStoryAttune(const std::string& landmarkID) {
  for (const StoryQuest& quest : story().quests) {
    if (status(quest) == QuestStatus::done) continue;
    const auto objective = std::find_if(quest.objectives.begin(), quest.objectives.end(), [&](const auto& o) {
      return o.kind == StoryObjectiveKind::attune && o.waystone == landmarkID;
    });
    if (objective == quest.objectives.end()) continue;
    // The objective itself counts the heroes' attunements; only the
    // contribution needs writing down.
    if (quest.scope == StoryQuestScope::world && quests.storyWorld.active.contains(quest.id)) {
      std::int64_t& entry = quests.storyWorld.contributions[quest.id][hero->name];
      entry = saturating::add(entry, attunePoints);
    }
    announceIfReady(quest);
  }
}

void GameBridge::bossEngaged(const std::string& cardID) {
  const auto lines = story().bosses.find(cardID);
  if (lines != story().bosses.end()) speak(lines->second.taunt, true);
}

void GameBridge::bossFell(const std::string& cardID, const std::vector<std::shared_ptr<Hero>>& to) {
  const auto lines = story().bosses.find(cardID);
  for (const auto& member : to) {
    acting(member, [&] {
      hero->bossFightUntil = 0;
      if (lines != story().bosses.end()) speak(lines->second.death, true);
      refreshMusic();
    });
  }
}

void GameBridge::narrateZoneIfNew(const std::string& zoneID) {
  if (!hasHeard("prologue")) return;
  // Left unmarked, so that the zone is told once the dialogue is closed.
  if (dialogue()) return;
  const std::string key = "zone." + zoneID;
  if (hasHeard(key)) return;
  const auto line = story().zones.find(zoneID);
  if (line == story().zones.end()) return;
  markHeard(key);
  speak(line->second, true);
}

void GameBridge::refreshMusic() {
  if (!isLocalHero()) return;
  // The track would go to the audio service, which plays nothing on a host:
  // each player's app makes the same choice for its own hero.
  static_cast<void>(musicForHero());
}

MusicTrack GameBridge::musicForHero() const {
  if (hero->bossFightUntil > gameTime) return MusicTrack::battle;
  switch (hero->currentMap) {
    case MapID::Map::city:
      return MusicTrack::town;
    case MapID::Map::cave:
      return inTrainingGrounds() ? MusicTrack::town : MusicTrack::dungeon;
    case MapID::Map::overworld:
      break;
  }
  return musicForZone(hero->currentZoneID);
}

}  // namespace tolvex
