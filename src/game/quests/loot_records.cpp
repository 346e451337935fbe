/*
 * Reads pity counts by decimal tier key without adding missing entries.
 */
#include "game/quests/loot_records.h"

namespace tolvex {

std::int64_t LootProgress::pity(std::int64_t tier) const {
  const auto it = pityKills.find(std::to_string(tier));
  return it == pityKills.end() ? 0 : it->second;
}

}  // namespace tolvex
