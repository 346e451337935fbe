// The state that the quest, story and loot rules keep on the rules object,
// apart from the heroes' own.
#pragma once

#include <cstdint>

#include "game/quests/progress_records.h"

namespace tolvex {

struct QuestsState {
  WorldStoryState storyWorld;
  // The last dialogue id handed out; the story rules raise it.
  std::int64_t dialogueCounter = 0;
};

}  // namespace tolvex
