// One row of a hero's story quest log, computed for a display and never
// stored or sent as such.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "content/story_definition.h"
#include "game/quests/progress_records.h"
#include "game/quests/story_records.h"

namespace tolvex {

struct QuestLogEntry {
  struct Step {
    std::string id;  // the objective's id
    std::string text;
    std::int64_t progress = 0;
    std::int64_t required = 0;

    bool isDone() const { return progress >= required; }
  };
  struct Helper {
    std::string name;
    std::int64_t points = 0;
  };

  StoryQuest quest;
  QuestStatus status = QuestStatus::available;  // never locked
  std::vector<Step> steps{};
  // What to do next.
  std::string hint{};
  // World quests: the contributors, most points first, ties by name.
  std::vector<Helper> helpers{};
  // World quests: the record of their completion, once finished.
  std::optional<WorldQuestRecord> record = std::nullopt;

  const std::string& id() const { return quest.id; }
};

}  // namespace tolvex
