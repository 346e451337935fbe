// Builds a hero's quest board from the world layout and the content: hunts,
// gathering contracts, boss bounties, delves and the guilds' work orders.
// Holds no state; every draw comes from the generator it is handed.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ecs/components/skills.h"
#include "ecs/seeded_rng.h"
#include "game/quests/quest_records.h"

namespace tolvex {

class ContentManager;
class WorldMap;

struct QuestGenerator {
  // Offers taken from the generated pool; work orders come on top.
  static constexpr std::int64_t boardSize = 4;
  // Regular quests a hero may hold at once.
  static constexpr std::int64_t maxActive = 3;
  // Game seconds after which the offers are renewed.
  static constexpr double refreshSeconds = 600.0;

  static std::int64_t tierForLevel(std::int64_t level);
  static bool shouldRefreshBoard(const QuestBoardState& state, std::int64_t playerLevel, double gameTime);
  static std::vector<Quest> generateBoard(std::int64_t level, const std::map<SkillID, double>& skills,
                                          const WorldMap& world, const ContentManager& content,
                                          const std::set<std::string>& completedIDs,
                                          const std::set<std::string>& activeIDs, SeededRNG& rng);
  static std::vector<Quest> workOrders(const std::map<SkillID, double>& skills, const ContentManager& content,
                                       const std::set<std::string>& activeIDs, SeededRNG& rng);
  static std::string guildName(SkillID skill);
};

}  // namespace tolvex
