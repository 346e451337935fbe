// Stand-ins for the quest rules that the inventory calls, until those rules
// are built: quest progress is not kept.
#include "game/core/game_bridge.h"

namespace tolvex {

void GameBridge::recordQuestCollect(const std::string&, std::int64_t) {}

}  // namespace tolvex
