/*
 * Pins down how ItemQuality turns a tier into scaled numbers, a pool of skills and a label. The
 * functions are called on plain values, without a world or registry, so the tests share no state.
 * The rule that boosted applies to one number shows again in the attack, defense and consumable
 * fields that scaled returns, while wear and carry bonus grow linearly with the tier by rules of
 * their own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ecs/components/all.h"
#include "int64_limits.h"

namespace tolvex {
namespace {

using testing::int64Max;

// The value is multiplied, rounded to the nearest whole number, and raised to at least one above
// the input: 7 at tier 5 is 12.6 and gives 13, while 1 at tier 2 is 1.15, rounds to 1 and is
// lifted to 2. Zero and tiers below 1 leave the value alone.
TEST(ItemQuality, BoostedRaisesByTheMultiplierAndAtLeastOne) {
  struct Case {
    std::int64_t value;
    std::int64_t tier;
    std::int64_t expected;
  };
  const Case cases[] = {
      {3, 1, 4},
      {5, 1, 6},
      {3, 4, 5},    // 4.5 rounds up
      {10, 2, 12},  // 11.5 rounds up
      {1, 2, 2},
      {20, 1, 24},
      {7, 5, 13},
      {1, 3, 2},  // at least one more
      {0, 5, 0},
      {9, 0, 9},
      {9, -2, 9},
      {20, 9, 36},  // tiers above 5 use the Legendary multiplier
      {int64Max, 5, int64Max},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " at tier " + std::to_string(c.tier));
    EXPECT_EQ(ItemQuality::boosted(c.value, c.tier), c.expected);
  }
}

TEST(ItemQuality, ScaledEquippable) {
  Equippable sword(EquipSlot::weapon, 3, 7, 2, 10, {"beast"}, {"construct"}, 40);
  sword.wearCurrent = 12;
  sword.weaponSkill = "archery";
  sword.skillBonus = {{"tactics", 2.5}};
  sword.statBonus = {{"str", 1}};
  sword.clothSet = "warden";

  const Equippable masterwork = ItemQuality::scaled(sword, 4);
  EXPECT_EQ(masterwork.attackMinBonus, 5);
  EXPECT_EQ(masterwork.attackMaxBonus, 11);
  EXPECT_EQ(masterwork.defenseBonus, 3);
  // Each tier adds 5 to a positive carry bonus: 10 + 5 × 4 = 30.
  EXPECT_EQ(masterwork.inventoryBonus, 30);
  // A scaled item is whole at its new maximum, whatever it had worn.
  EXPECT_EQ(masterwork.wearMax, 64);
  EXPECT_EQ(masterwork.wearCurrent, 64);
  EXPECT_EQ(masterwork.strongVs, sword.strongVs);
  EXPECT_EQ(masterwork.weakVs, sword.weakVs);
  EXPECT_EQ(masterwork.weaponSkill, sword.weaponSkill);
  EXPECT_EQ(masterwork.skillBonus, sword.skillBonus);
  EXPECT_EQ(masterwork.statBonus, sword.statBonus);
  EXPECT_EQ(masterwork.clothSet, sword.clothSet);

  // Wear is the maximum times 1 + 0.15 × tier with the fraction cut off, not rounded: 10 at tier 9
  // is 23.5 and gives 23.
  struct WearCase {
    std::int64_t wearMax;
    std::int64_t inventoryBonus;
    std::int64_t tier;
    std::int64_t expectedWear;
    std::int64_t expectedInventory;
  };
  const WearCase cases[] = {
      {100, 10, 1, 114, 15},                    // 1.15 × 100 is just below 115
      {40, 0, 4, 64, 0},     {0, -3, 3, 0, 0},  // a piece that never wears stays so; no negative carry bonus
      {60, 4, 0, 60, 4},                        // tier 0 is the item unchanged
      {10, 1, 9, 23, 46},                       // the tier is not limited for wear and carry
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("wear " + std::to_string(c.wearMax) + " at tier " + std::to_string(c.tier));
    Equippable item(EquipSlot::bag, 0, 0, 0, c.inventoryBonus, {}, {}, c.wearMax);
    item.wearCurrent = c.wearMax / 2;
    const Equippable out = ItemQuality::scaled(item, c.tier);
    EXPECT_EQ(out.wearMax, c.expectedWear);
    // Below tier 1 the half-worn item comes back as it was, with 30 of 60.
    EXPECT_EQ(out.wearCurrent, c.tier < 1 ? c.wearMax / 2 : c.expectedWear);
    EXPECT_EQ(out.inventoryBonus, c.expectedInventory);
  }

  // Numbers from a hostile save stop at the range's end.
  Equippable huge(EquipSlot::body, int64Max, 0, 0, int64Max, {}, {}, int64Max);
  const Equippable hugeOut = ItemQuality::scaled(huge, 5);
  EXPECT_EQ(hugeOut.attackMinBonus, int64Max);
  EXPECT_EQ(hugeOut.inventoryBonus, int64Max);
  EXPECT_EQ(hugeOut.wearMax, int64Max);
  // Here the tier itself is huge, so 5 × tier leaves the range before the bonus is even added.
  EXPECT_EQ(ItemQuality::scaled(Equippable(EquipSlot::bag, 0, 0, 0, 1), int64Max).inventoryBonus, int64Max);
}

TEST(ItemQuality, ScaledConsumable) {
  Consumable potion;
  potion.healAmount = 45;
  potion.restoreMana = 0;
  potion.damageNearest = 3;
  potion.applyStatus = "strengthened";
  potion.removeStatus = "poisoned";

  // 45 × 1.15 is 51.75, so 52. 3 × 1.15 is 3.45, which would round back to 3, so the rule of at
  // least one more makes it 4.
  const Consumable fine = ItemQuality::scaled(potion, 2);
  EXPECT_EQ(fine.healAmount, 52);
  EXPECT_EQ(fine.restoreMana, 0);
  EXPECT_EQ(fine.damageNearest, 4);
  EXPECT_EQ(fine.applyStatus, potion.applyStatus);
  EXPECT_EQ(fine.removeStatus, potion.removeStatus);
  EXPECT_EQ(ItemQuality::scaled(potion, 0).healAmount, 45);
}

TEST(ItemQuality, SkillPoolBySlot) {
  const std::vector<SkillID> anyPiece{SkillID::tactics, SkillID::magery, SkillID::healing, SkillID::parrying,
                                      SkillID::meditation};
  // Whole vectors are compared, so order counts. A weapon's own skill is used only if its text
  // matches exactly; Archery with a capital does not and falls back to swordsmanship. A pickaxe
  // ignores the text and gives mining.
  struct Case {
    EquipSlot slot;
    std::optional<std::string> weaponSkill;
    std::vector<SkillID> expected;
  };
  const Case cases[] = {
      {EquipSlot::weapon, "archery", {SkillID::archery, SkillID::tactics}},
      {EquipSlot::weapon, std::nullopt, {SkillID::swordsmanship, SkillID::tactics}},
      {EquipSlot::weapon, "Archery", {SkillID::swordsmanship, SkillID::tactics}},
      {EquipSlot::axe, std::nullopt, {SkillID::lumberjacking}},
      {EquipSlot::pickaxe, "archery", {SkillID::mining}},
      {EquipSlot::shield, std::nullopt, {SkillID::parrying}},
      {EquipSlot::rod, std::nullopt, anyPiece},
      {EquipSlot::ring, std::nullopt, anyPiece},
      {EquipSlot::boots, std::nullopt, anyPiece},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(json::toText(c.slot)) + " " + c.weaponSkill.value_or("-"));
    Equippable item(c.slot);
    item.weaponSkill = c.weaponSkill;
    EXPECT_EQ(ItemQuality::skillPool(item), c.expected);
  }
}

TEST(ItemQuality, SkillBonusAndBonusLabel) {
  // The label is the multiplier's gain in percent, 1.15 giving +15%, and is absent below tier 1.
  // Gains do not follow tier order: tier 1 has more than tier 2. The skill bonus starts at tier 4.
  struct Case {
    std::int64_t tier;
    std::int64_t skillBonus;
    std::optional<std::string> label;
  };
  const Case cases[] = {
      {-1, 0, std::nullopt}, {0, 0, std::nullopt}, {1, 0, "+20%"},  {2, 0, "+15%"},
      {3, 0, "+30%"},        {4, 5, "+50%"},       {5, 10, "+80%"}, {8, 10, "+80%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tier);
    EXPECT_EQ(ItemQuality::skillBonus(c.tier), c.skillBonus);
    EXPECT_EQ(ItemQuality::bonusLabel(c.tier), c.label);
  }
}

}  // namespace
}  // namespace tolvex
