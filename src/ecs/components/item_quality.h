// How many items a stack holds, the quality tier an item was made at, and a
// unique item's loot tier, bonus rolls and reforges.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace tolvex {

struct Consumable;
struct Equippable;
enum class SkillID;

struct StackCount {
  static constexpr std::string_view componentKey = "stack_count";
  std::int64_t count = 0;
  static constexpr auto jsonFields() { return json::fields(json::field("count", &StackCount::count)); }
};

// Tiers run 0 to 5. A record may hold any tier; every lookup into the tables
// clamps it to 0 ... 5.
struct ItemQuality {
  static constexpr std::string_view componentKey = "item_quality";
  // "Fine" (tier 2) multiplies by less than "Exceptional" (tier 1).
  static constexpr std::array<std::string_view, 6> names{"",         "Exceptional", "Fine",
                                                         "Superior", "Masterwork",  "Legendary"};
  static constexpr std::array<double, 6> multipliers{1.0, 1.2, 1.15, 1.3, 1.5, 1.8};

  std::int64_t tier = 0;
  std::optional<std::string> crafter;
  std::optional<std::string> crafterTitle;

  static constexpr std::size_t clampedTier(std::int64_t tier) {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(tier, 0, 5));
  }
  // "Normal" for tier 0; a negative tier gives the empty first name.
  static constexpr std::string_view displayName(std::int64_t tier) {
    return tier == 0 ? std::string_view("Normal") : names[clampedTier(tier)];
  }
  static constexpr double multiplier(std::int64_t tier) { return multipliers[clampedTier(tier)]; }
  // The record's own tier's name (tier 0 and below give the empty text).
  std::string_view name() const { return names[clampedTier(tier)]; }

  // "+20%" for tier 1 and so on; none below tier 1.
  static std::optional<std::string> bonusLabel(std::int64_t tier);
  // A number raised by the tier, always by at least 1 so that a small value
  // still shows its quality; 0 stays 0 and tiers below 1 change nothing.
  static std::int64_t boosted(std::int64_t value, std::int64_t tier);
  // A copy with the tier's strength applied; tiers below 1 give the copy
  // unchanged.
  static Equippable scaled(const Equippable& item, std::int64_t tier);
  static Consumable scaled(const Consumable& item, std::int64_t tier);
  // The skills a quality skill bonus on the item may raise; never empty.
  static std::vector<SkillID> skillPool(const Equippable& item);
  // Only masterwork and legendary items carry a skill bonus.
  static constexpr std::int64_t skillBonus(std::int64_t tier) { return tier >= 5 ? 10 : tier == 4 ? 5 : 0; }

  static constexpr auto jsonFields() {
    return json::fields(json::field("tier", &ItemQuality::tier), json::optionalField("crafter", &ItemQuality::crafter),
                        json::optionalField("crafterTitle", &ItemQuality::crafterTitle));
  }
};

// One rolled bonus of a unique item: the range to draw from, not the value.
struct UniqueRoll {
  std::string key;
  std::int64_t min = 0;
  std::int64_t max = 0;

  friend bool operator==(const UniqueRoll&, const UniqueRoll&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("key", &UniqueRoll::key), json::field("min", &UniqueRoll::min),
                        json::field("max", &UniqueRoll::max));
  }
};

struct UniqueItem {
  static constexpr std::string_view componentKey = "unique_item";
  std::int64_t tier = 1;
  std::vector<UniqueRoll> rolls;
  std::int64_t reforges = 0;
  static constexpr auto jsonFields() {
    return json::fields(json::defaultedField("tier", &UniqueItem::tier),
                        json::defaultedField("rolls", &UniqueItem::rolls),
                        json::defaultedField("reforges", &UniqueItem::reforges));
  }
};

}  // namespace tolvex

// Hashed by all three fields together, like its equality.
template <>
struct std::hash<tolvex::UniqueRoll> {
  std::size_t operator()(const tolvex::UniqueRoll& r) const noexcept {
    std::size_t h = std::hash<std::string>{}(r.key);
    h ^= std::hash<std::int64_t>{}(r.min) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<std::int64_t>{}(r.max) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};
