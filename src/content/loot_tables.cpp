/*
 * Computes display texts, pity points, prices and tier choices from loaded loot tables. Numbers
 * outside the expected range are clamped or saturated, while a lookup that finds nothing gives an
 * empty optional. The methods only read the tables, so they can be called in any order.
 */
#include "content/loot_tables.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "ecs/components/saturating.h"
#include "json/text.h"

namespace tolvex {

std::string LootTablesDefinition::Tier::numeral() const {
  static constexpr std::array<std::string_view, 9> numerals{"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII"};
  // Clamping keeps the index inside the array: tier 12 becomes 8 and tier -3 becomes 0.
  const auto index = std::clamp<std::int64_t>(tier, 0, static_cast<std::int64_t>(numerals.size()) - 1);
  return std::string(numerals[static_cast<std::size_t>(index)]);
}

std::string LootTablesDefinition::Tier::levelText() const {
  std::string text = "Lv " + std::to_string(levelMin);
  if (levelMax < 99) return text + "\u2013" + std::to_string(levelMax);
  return text + "+";
}

std::int64_t LootTablesDefinition::PityWeight::legend() const {
  // A boss weight of 3 gives 7.5 and so 8 points.
  const double points = text::roundHalfAwayFromZero(static_cast<double>(boss) * 2.5);
  // Doubles at or beyond 2^63 do not convert; content that large stops at the limit.
  constexpr double twoTo63 = 9223372036854775808.0;
  if (points >= twoTo63) return std::numeric_limits<std::int64_t>::max();
  // Unlike the upper bound, -2^63 itself fits the integer type, so only values below it are cut
  // off.
  if (points < -twoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(points);
}

std::int64_t LootTablesDefinition::Bounty::cost(std::int64_t heroLevel) const {
  std::int64_t perLevel = 0;
  if (__builtin_mul_overflow(costPerLevel, heroLevel, &perLevel)) {
    // An overflowing product has no zero factor, so equal signs mean it was too large and
    // different signs too small.
    perLevel = (costPerLevel < 0) == (heroLevel < 0) ? std::numeric_limits<std::int64_t>::max()
                                                     : std::numeric_limits<std::int64_t>::min();
  }
  return saturating::add(costBase, perLevel);
}

const LootTablesDefinition& LootTablesDefinition::empty() {
  static const LootTablesDefinition tables;
  return tables;
}

std::optional<LootTablesDefinition::Tier> LootTablesDefinition::tierForLevel(std::int64_t level) const {
  if (tiers.empty()) return std::nullopt;
  for (const auto& candidate : tiers) {
    if (candidate.levelMin <= level && level <= candidate.levelMax) return candidate;
  }
  // A level in a gap between bands also ends at the last tier: with bands 1 to 9, 20 to 29 and 30
  // to 39, level 15 gets the third.
  return level < tiers.front().levelMin ? tiers.front() : tiers.back();
}

std::optional<LootTablesDefinition::Tier> LootTablesDefinition::tier(std::int64_t number) const {
  for (const auto& candidate : tiers) {
    if (candidate.tier == number) return candidate;
  }
  return std::nullopt;
}

std::int64_t LootTablesDefinition::reforgeCost(std::int64_t tier) const {
  const auto& costs = reforge.cost;
  if (costs.empty()) return 0;
  if (tier < 0) return costs.front();
  // Negative tiers have returned already, so the unsigned cast keeps the value. With three costs,
  // tier 3 and above pay the third.
  if (static_cast<std::uint64_t>(tier) >= costs.size()) return costs.back();
  return costs[static_cast<std::size_t>(tier)];
}

}  // namespace tolvex
