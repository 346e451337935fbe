// The thirteen equipment slots and what wearing an item gives.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/components/component_json.h"
#include "json/json.h"

namespace tolvex {

// The declaration order is the order in which rules walk all slots.
enum class EquipSlot { weapon, axe, pickaxe, rod, shield, head, body, bag, amulet, ring, shirt, hood, boots };

}  // namespace tolvex

namespace tolvex::json {
template <>
struct EnumNames<EquipSlot> {
  // Matched to EquipSlot by position, so entry n must be the word for enumerator n: rod has value
  // 3 and names[3] is "rod". A slot inserted or moved in the enumeration needs the same change
  // here, and a new one also a larger array size.
  static constexpr std::array<std::string_view, 13> names{
      "weapon", "axe", "pickaxe", "rod", "shield", "head", "body", "bag", "amulet", "ring", "shirt", "hood", "boots"};
};
}  // namespace tolvex::json

namespace tolvex {

// Content names only what differs from the defaults. "wear_current" defaults
// to the decoded "wear_max", so a new item from content starts at full
// durability.
struct Equippable {
  static constexpr std::string_view componentKey = "equippable";
  EquipSlot slot = EquipSlot::weapon;
  std::int64_t attackMinBonus = 0;
  std::int64_t attackMaxBonus = 0;
  std::int64_t defenseBonus = 0;
  // ItemQuality::scaled does not multiply this one as it does the attack and defense bonuses: a
  // positive value gains 5 per tier, so 10 at tier 2 becomes 20.
  std::int64_t inventoryBonus = 0;
  std::vector<std::string> strongVs;
  std::vector<std::string> weakVs;
  // 0 means the piece has no durability at all, which isBroken, wearFraction and
  // ItemQuality::scaled each test before using wearCurrent.
  std::int64_t wearMax = 0;
  std::int64_t wearCurrent = 0;
  // Raw text of a SkillID. ItemQuality::skillPool reads it for the weapon slot only and falls back
  // to swordsmanship when it is absent or names no skill.
  std::optional<std::string> weaponSkill;
  std::int64_t range = 1;
  std::int64_t toolTier = 0;
  std::map<std::string, double> skillBonus;
  std::map<std::string, std::int64_t> statBonus;
  std::optional<std::string> clothSet;
  double clothPower = 0.0;

  // Declared because the constructor below would otherwise suppress it, and fromJson starts from a
  // default object.
  Equippable() = default;
  // `wear` sets both the full and the current durability.
  explicit Equippable(EquipSlot slot, std::int64_t attackMinBonus = 0, std::int64_t attackMaxBonus = 0,
                      std::int64_t defenseBonus = 0, std::int64_t inventoryBonus = 0,
                      std::vector<std::string> strongVs = {}, std::vector<std::string> weakVs = {},
                      std::int64_t wear = 0)
      : slot(slot),
        attackMinBonus(attackMinBonus),
        attackMaxBonus(attackMaxBonus),
        defenseBonus(defenseBonus),
        inventoryBonus(inventoryBonus),
        strongVs(std::move(strongVs)),
        weakVs(std::move(weakVs)),
        wearMax(wear),
        wearCurrent(wear) {}

  // A piece that never wears (wearMax 0) is never broken.
  bool isBroken() const { return wearMax > 0 && wearCurrent <= 0; }
  // Both operands are cast before dividing, since integer division would turn 30 of 40 into 0
  // instead of 0.75. The result is not clamped: a wearCurrent above wearMax gives more than 1.
  double wearFraction() const {
    return wearMax > 0 ? static_cast<double>(wearCurrent) / static_cast<double>(wearMax) : 1.0;
  }
  // The default range of 1 is not ranged; 2 is the first that is.
  bool isRanged() const { return range >= 2; }

  static constexpr auto jsonFields() {
    return json::fields(json::field("slot", &Equippable::slot),
                      json::defaultedField("attack_min_bonus", &Equippable::attackMinBonus),
                      json::defaultedField("attack_max_bonus", &Equippable::attackMaxBonus),
                      json::defaultedField("defense_bonus", &Equippable::defenseBonus),
                      json::defaultedField("inventory_bonus", &Equippable::inventoryBonus),
                      json::defaultedField("strong_vs", &Equippable::strongVs),
                      json::defaultedField("weak_vs", &Equippable::weakVs),
                      json::defaultedField("wear_max", &Equippable::wearMax),
                      json::defaultedField("wear_current", &Equippable::wearCurrent),
                      json::optionalField("weapon_skill", &Equippable::weaponSkill),
                      json::defaultedField("range", &Equippable::range),
                      json::defaultedField("tool_tier", &Equippable::toolTier),
                      json::defaultedField("skill_bonus", &Equippable::skillBonus),
                      json::defaultedField("stat_bonus", &Equippable::statBonus),
                      json::optionalField("cloth_set", &Equippable::clothSet),
                      json::defaultedField("cloth_power", &Equippable::clothPower));
  }
  static json::Value toJson(const Equippable& e) { return json::encodeRecord(e); }
  static Equippable fromJson(const json::Value& value) {
    Equippable e;
    json::decodeRecordInto(value, e);
    // Runs after the decode because it copies the decoded wearMax. It asks the JSON rather than
    // testing wearCurrent for 0, since a stored 0 is a worn-out piece and must stay so: wear_max
    // 40 alone gives 40 of 40, but with wear_current 0 the piece stays broken.
    if (componentjson::isAbsent(value, "wear_current")) e.wearCurrent = e.wearMax;
    return e;
  }
};

}  // namespace tolvex
