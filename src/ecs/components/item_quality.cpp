#include "ecs/components/item_quality.h"

#include <cmath>
#include <limits>

#include "ecs/components/card.h"
#include "ecs/components/equipment.h"
#include "ecs/components/saturating.h"
#include "ecs/components/skills.h"

namespace tolvex {
namespace {

// Item numbers come from content and saved games, so a scaled value may lie
// outside the 64-bit range: it stops at the range's ends (a NaN reads 0).
std::int64_t truncated(double value) {
  if (std::isnan(value)) return 0;
  constexpr double limit = 9.2233720368547748e18;  // the last double below 2^63
  if (value >= limit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Halves away from zero.
std::int64_t nearest(double value) { return truncated(std::round(value)); }

}  // namespace

std::optional<std::string> ItemQuality::bonusLabel(std::int64_t tier) {
  if (tier < 1) return std::nullopt;
  // Appended piece by piece: GCC 12 warns falsely about "+" + a temporary.
  std::string label = "+";
  label += std::to_string(nearest((multiplier(tier) - 1.0) * 100.0));
  label += "%";
  return label;
}

std::int64_t ItemQuality::boosted(std::int64_t value, std::int64_t tier) {
  if (tier < 1 || value == 0) return value;
  return std::max(saturating::add(value, 1), nearest(static_cast<double>(value) * multiplier(tier)));
}

Equippable ItemQuality::scaled(const Equippable& item, std::int64_t tier) {
  Equippable out = item;
  if (tier < 1) return out;
  out.attackMinBonus = boosted(item.attackMinBonus, tier);
  out.attackMaxBonus = boosted(item.attackMaxBonus, tier);
  out.defenseBonus = boosted(item.defenseBonus, tier);
  out.inventoryBonus =
      item.inventoryBonus > 0 ? saturating::add(item.inventoryBonus, saturating::multiply(5, tier)) : 0;
  if (item.wearMax > 0) {
    // In this order: 100 at tier 1 is 114.99999999999999, so 114.
    const double factor = static_cast<double>(tier) * 0.15 + 1.0;
    out.wearMax = truncated(factor * static_cast<double>(item.wearMax));
    out.wearCurrent = out.wearMax;
  }
  return out;
}

Consumable ItemQuality::scaled(const Consumable& item, std::int64_t tier) {
  Consumable out = item;
  if (tier < 1) return out;
  out.healAmount = boosted(item.healAmount, tier);
  out.restoreMana = boosted(item.restoreMana, tier);
  out.damageNearest = boosted(item.damageNearest, tier);
  return out;
}

std::vector<SkillID> ItemQuality::skillPool(const Equippable& item) {
  switch (item.slot) {
    case EquipSlot::weapon: {
      const auto skill = item.weaponSkill ? json::enumFromText<SkillID>(*item.weaponSkill) : std::nullopt;
      return {skill.value_or(SkillID::swordsmanship), SkillID::tactics};
    }
    case EquipSlot::axe:
      return {SkillID::lumberjacking};
    case EquipSlot::pickaxe:
      return {SkillID::mining};
    case EquipSlot::shield:
      return {SkillID::parrying};
    default:
      return {SkillID::tactics, SkillID::magery, SkillID::healing, SkillID::parrying, SkillID::meditation};
  }
}

}  // namespace tolvex
