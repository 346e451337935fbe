// The story quest log rows a player's front end shows.
#include <algorithm>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/quests/quest_log.h"

namespace tolvex {

namespace {

// Lower comes first: what can be handed in now heads the log, finished
// quests close it.
int listingRank(QuestStatus status) {
  switch (status) {
    case QuestStatus::ready:
      return 0;
    case QuestStatus::active:
      return 1;
    case QuestStatus::available:
      return 2;
    // Both share the last rank, 3. In practice only finished quests get it, since questLog drops
    // locked ones before it sorts.
    case QuestStatus::done:
    case QuestStatus::locked:
      break;
  }
  return 3;
}

}  // namespace

// Builds one row per unlocked quest of the given scope, in story order, and ranks the rows by
// status only at the end. Nothing is stored: status and progress are worked out afresh on each
// call.
std::vector<QuestLogEntry> GameBridge::questLog(StoryQuestScope scope) const {
  std::vector<QuestLogEntry> entries;
  for (const StoryQuest& quest : story().quests) {
    if (quest.scope != scope) continue;
    const QuestStatus questStatus = status(quest);
    if (questStatus == QuestStatus::locked) continue;

    QuestLogEntry entry{.quest = quest, .status = questStatus};
    for (const StoryObjective& objective : quest.objectives) {
      // A finished quest shows its full count without asking progress(), so a step that needs 5
      // reads 5 of 5 whatever the counters now say.
      const std::int64_t done = questStatus == QuestStatus::done ? objective.count : progress(objective, quest);
      entry.steps.push_back(
          {.id = objective.id, .text = objective.text, .progress = done, .required = objective.count});
    }

    const auto speaker = content.speakers.find(quest.giver);
    // A giver with no speaker entry still gets a usable hint, placed in "town".
    const std::string place = speaker != content.speakers.end() ? speaker->second.place : "town";
    switch (questStatus) {
      case QuestStatus::available:
        entry.hint = "Speak to " + speakerName(quest.giver) + " at " + place + ".";
        break;
      case QuestStatus::active: {
        // The hint is the first unfinished step in the quest's own order; with steps done, open,
        // open it is the second one's text.
        const auto next =
            std::find_if(entry.steps.begin(), entry.steps.end(), [](const auto& s) { return !s.isDone(); });
        if (next != entry.steps.end()) entry.hint = next->text;
        break;
      }
      case QuestStatus::ready:
        entry.hint = "Report to " + speakerName(quest.giver) + " at " + place + ".";
        break;
      case QuestStatus::done:
      case QuestStatus::locked:
        break;
    }

    if (scope == StoryQuestScope::world) {
      const auto& shared = quests.storyWorld;
      const auto points = shared.contributions.find(quest.id);
      if (points != shared.contributions.end()) {
        for (const auto& [name, amount] : points->second) entry.helpers.push_back({.name = name, .points = amount});
        // Most points first, equal points by name, so 7, 3, 7 lists the two sevens alphabetically
        // and then the 3.
        std::stable_sort(entry.helpers.begin(), entry.helpers.end(), [](const auto& a, const auto& b) {
          if (a.points != b.points) return a.points > b.points;
          return a.name < b.name;
        });
      }
      const auto record = std::find_if(shared.completed.begin(), shared.completed.end(),
                                       [&](const WorldQuestRecord& r) { return r.id == quest.id; });
      if (record != shared.completed.end()) entry.record = *record;
    }
    entries.push_back(std::move(entry));
  }
  // The stable sort keeps story order within a rank: available, ready A, active, ready B becomes
  // ready A, ready B, active, available.
  std::stable_sort(entries.begin(), entries.end(), [](const QuestLogEntry& a, const QuestLogEntry& b) {
    return listingRank(a.status) < listingRank(b.status);
  });
  return entries;
}

// Counts across every scope, unlike questLog, which lists one at a time.
std::int64_t GameBridge::questsReadyCount() const {
  const auto& all = story().quests;
  return std::count_if(all.begin(), all.end(),
                       [&](const StoryQuest& quest) { return status(quest) == QuestStatus::ready; });
}

}  // namespace tolvex
