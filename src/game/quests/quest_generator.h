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

  // The level over 4, toward zero: levels 0 to 3 give 0, 4 to 7 give 1.
  static std::int64_t tierForLevel(std::int64_t level);
  // A board is stale with no offers, after the hero changed tier, or once
  // `refreshSeconds` have passed since the last refresh (game time 0 when it
  // was never refreshed).
  static bool shouldRefreshBoard(const QuestBoardState& state, std::int64_t playerLevel, double gameTime);
  // The new offers: up to `boardSize` hunts, gathering contracts, boss
  // bounties and delves (at most 2 of a kind, never a template the hero
  // holds, completed ones only when fewer than 4 fresh remain), then the
  // work orders. Draws one number per hunt, one per contract, the shuffle of
  // the pool, then the work orders' draws; the world's generator moves on,
  // so the same inputs and state give the same offers apart from their ids.
  static std::vector<Quest> generateBoard(std::int64_t level, const std::map<SkillID, double>& skills,
                                          const WorldMap& world, const ContentManager& content,
                                          const std::set<std::string>& completedIDs,
                                          const std::set<std::string>& activeIDs, SeededRNG& rng);
  // The guilds' orders for products the hero can make without being far
  // above them, in recipe file order, then shuffled and cut to the tuning's
  // `boardSlots`. Draws per order in recipe order (the exceptional share only
  // when the hero's exceptional chance is high enough, then the count), then
  // the shuffle.
  static std::vector<Quest> workOrders(const std::map<SkillID, double>& skills, const ContentManager& content,
                                       const std::set<std::string>& activeIDs, SeededRNG& rng);
  // The guild that asks for a recipe's product, by the recipe's skill.
  static std::string guildName(SkillID skill);
};

}  // namespace tolvex
