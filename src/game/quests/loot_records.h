// A hero's progress towards unique loot, saved with the hero.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "json/json.h"

namespace tolvex {

// A hero's unique-item progress.
struct LootProgress {
  // Pity count per loot tier, keyed by the tier number in decimal digits (and
  // the ascendant-cloth counter under "ascendant"); a tier never counted has
  // no entry.
  std::map<std::string, std::int64_t> pityKills{};
  // Distinct unique ids, in the order first found.
  std::vector<std::string> uniquesFound{};
  std::int64_t uniquesLooted = 0;
  std::int64_t reforges = 0;
  std::int64_t shattered = 0;

  // The pity count of a tier, 0 when it has none.
  std::int64_t pity(std::int64_t tier) const;

  friend bool operator==(const LootProgress&, const LootProgress&) = default;
  static constexpr auto jsonFields() {
    return json::fields(
        json::field("pityKills", &LootProgress::pityKills), json::field("uniquesFound", &LootProgress::uniquesFound),
        json::field("uniquesLooted", &LootProgress::uniquesLooted), json::field("reforges", &LootProgress::reforges),
        json::field("shattered", &LootProgress::shattered));
  }
};

}  // namespace tolvex
