#include "game/quests/quest_generator.h"

#include "content/content_manager.h"
#include "game/world/world_map.h"

namespace tolvex {

std::int64_t QuestGenerator::tierForLevel(std::int64_t level) { return level / 4; }

bool QuestGenerator::shouldRefreshBoard(const QuestBoardState&, std::int64_t, double) { return false; }

std::vector<Quest> QuestGenerator::generateBoard(std::int64_t, const std::map<SkillID, double>&, const WorldMap&,
                                                 const ContentManager&, const std::set<std::string>&,
                                                 const std::set<std::string>&, SeededRNG&) {
  return {};
}

std::vector<Quest> QuestGenerator::workOrders(const std::map<SkillID, double>&, const ContentManager&,
                                              const std::set<std::string>&, SeededRNG&) {
  return {};
}

std::string QuestGenerator::guildName(SkillID) { return "The guild"; }

}  // namespace tolvex
