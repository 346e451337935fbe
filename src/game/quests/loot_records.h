// A hero's progress towards unique loot, saved with the hero.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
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

// What one reforging attempt came to.
struct ReforgeOutcome {
  enum class Kind { rerolled, shattered, cannotAfford, invalid };
  Kind kind = Kind::invalid;
  // The new roll quality, for `rerolled`.
  double quality = 0;
  // The lost item's row name, for `shattered`.
  std::string name{};

  static ReforgeOutcome rerolled(double quality) { return {Kind::rerolled, quality, {}}; }
  static ReforgeOutcome shattered(std::string name) { return {Kind::shattered, 0, std::move(name)}; }
  static ReforgeOutcome cannotAfford() { return {Kind::cannotAfford, 0, {}}; }
  static ReforgeOutcome invalid() { return {Kind::invalid, 0, {}}; }

  friend bool operator==(const ReforgeOutcome&, const ReforgeOutcome&) = default;
};

}  // namespace tolvex
