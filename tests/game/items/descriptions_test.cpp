/*
 * Checks the text and numbers that players read about items, spells, crafted goods and the hero.
 * Tests put components on entities in a real GameBridge world, or build Equippable and Consumable
 * values by hand, then compare the returned stat lines, card info and previews with expected rows.
 * One shared helper does the strict row-by-row comparison, and two fixtures supply a fresh world
 * per test plus setters for skill and intellect. Expected figures depend on the shipped content
 * and tuning, so a balance change there can alter them. The last test also swaps the process-wide
 * art theme, so it must put the shipped one back when it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"
#include "game/items/crafting_records.h"
#include "game/items/inventory_slot.h"

namespace tolvex {
namespace {

using testing::heroEntity;
using testing::newWorld;

// One expected stat line. Leaving bonus out means the line must have no bonus at all, which
// differs from an empty string, so short rows also check that no comparison is shown.
struct Row {
  std::string iconKey;
  std::string label;
  std::string value;
  std::optional<std::string> bonus = std::nullopt;
};

// Order and count matter: lines[i] is matched to rows[i], so an extra or moved line fails. The
// size check is fatal because the loop indexes both vectors by the same i. A fatal failure leaves
// just this helper, and the calling test goes on to its next case.
void expectLines(const std::vector<StatLine>& lines, const std::vector<Row>& rows) {
  ASSERT_EQ(lines.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].label);
    EXPECT_EQ(lines[i].icon, ArtRef::ui(rows[i].iconKey)) << rows[i].iconKey;
    EXPECT_EQ(lines[i].label, rows[i].label);
    EXPECT_EQ(lines[i].value, rows[i].value);
    EXPECT_EQ(lines[i].bonus, rows[i].bonus);
  }
}

// Builds a weapon with no armor and no carry bonus, so its lines come from attack, skill and wear
// alone. The wear argument fills both current and maximum wear: weapon(3, 5, 40) reads as "40"
// until a test lowers wearCurrent.
Equippable weapon(std::int64_t min, std::int64_t max, std::int64_t wear, std::string skill = "swordsmanship",
                  std::int64_t range = 1) {
  Equippable item(EquipSlot::weapon, min, max, 0, 0, {}, {}, wear);
  item.weaponSkill = std::move(skill);
  item.range = range;
  return item;
}

// GoogleTest builds a new fixture object for each test, so every test gets its own world and may
// change the hero or spawn items without affecting the others.
class Descriptions : public ::testing::Test {
 protected:
  std::unique_ptr<GameBridge> bridge = newWorld();

  Entity item(const std::string& cardID) {
    const auto entity = bridge->spawnItemEntity(cardID);
    EXPECT_TRUE(entity.has_value()) << cardID;
    return *entity;
  }
};

// Covers the equipment lines with and without a base to compare against. A bonus is the item's
// number minus the base's, and it disappears when the two are equal or no base is given.
TEST_F(Descriptions, EquipmentLines) {
  const Equippable sword = weapon(3, 5, 40);
  // Tier 1 turns attack 3–5 into 4–6 (3 × 1.2 = 3.6, rounded to 4) and wear 40 into 46, which
  // gives the "+1–1" and "+6" expected below.
  const Equippable fine = ItemQuality::scaled(sword, 1);
  Equippable worn = sword;
  worn.wearCurrent = 12;
  // A base can be better than the item. Attack 2–4 against 3–5 differs by -1 at both ends, and
  // since attack puts a plus in front of the range, the text reads "+-1–-1". Wear 30 against 40
  // shows a plain "-10".
  Equippable weakened = sword;
  weakened.attackMinBonus = 2;
  weakened.attackMaxBonus = 4;
  // Both wear fields drop together so that the line reads "30". Lowering wearCurrent alone would
  // give the "12/40" form used by the worn case.
  weakened.wearMax = weakened.wearCurrent = 30;

  Equippable everything(EquipSlot::weapon, 0, 2, 6, 10, {}, {}, 0);
  everything.weaponSkill = "archery";
  everything.range = 4;
  everything.toolTier = 2;
  // The halves pin down rounding to even: 3.5 shows as "+4" and 2.5 as "+2". The keys are given
  // out of order because the lines must come out sorted by key: archery, dancing, mining.
  everything.skillBonus = {{"mining", 5.0}, {"dancing", 2.5}, {"archery", 3.5}};
  everything.statBonus = {{"str", 2}, {"luck", 1}, {"dex", 4}};
  Equippable everythingBase = everything;
  everythingBase.defenseBonus = 8;
  everythingBase.inventoryBonus = 10;
  // The difference is taken before rounding: archery 3.5 - 1.0 = 2.5 shows "+2", not the 3 that
  // subtracting from the rounded 4 would give. Mining is equal on both sides and gets no bonus,
  // while dancing is missing here and counts as 0, so its whole value is the bonus.
  everythingBase.skillBonus = {{"archery", 1.0}, {"mining", 5.0}};
  everythingBase.statBonus = {{"dex", 1}};

  // "juggling" matches no skill, so the weapon skill line is dropped. With attack and wear at zero
  // as well, no lines remain. An unknown key in skillBonus is treated differently: "dancing" keeps
  // its line and shows the raw key as its label.
  Equippable unknownSkill = weapon(0, 0, 0, "juggling");
  Equippable bare(EquipSlot::ring);

  struct Case {
    const char* name;
    Equippable item;
    std::optional<Equippable> base;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {"scaled against its card",
       fine,
       sword,
       {{"ui.attack", "Attack", "+4\u20136", "+1\u20131"},
        {"skill.swordsmanship", "Skill", "Swordsmanship"},
        {"ui.wear", "Durability", "46", "+6"}}},
      {"without a base",
       fine,
       std::nullopt,
       {{"ui.attack", "Attack", "+4\u20136"},
        {"skill.swordsmanship", "Skill", "Swordsmanship"},
        {"ui.wear", "Durability", "46"}}},
      {"equal to its base",
       sword,
       sword,
       {{"ui.attack", "Attack", "+3\u20135"},
        {"skill.swordsmanship", "Skill", "Swordsmanship"},
        {"ui.wear", "Durability", "40"}}},
      {"worn",
       worn,
       std::nullopt,
       {{"ui.attack", "Attack", "+3\u20135"},
        {"skill.swordsmanship", "Skill", "Swordsmanship"},
        {"ui.wear", "Durability", "12/40"}}},
      {"below its base",
       weakened,
       sword,
       {{"ui.attack", "Attack", "+2\u20134", "+-1\u2013-1"},
        {"skill.swordsmanship", "Skill", "Swordsmanship"},
        {"ui.wear", "Durability", "30", "-10"}}},
      {"every line in order",
       everything,
       everythingBase,
       {{"ui.attack", "Attack", "+0\u20132"},
        {"ui.armor", "Armor", "+6", "-2"},
        {"skill.archery", "Skill", "Archery \u00b7 range 4"},
        {"ui.tier", "Tool tier", "2"},
        {"ui.bag", "Carry", "+10 stones"},
        {"skill.archery", "Archery", "+4", "+2"},
        {"skill.dancing", "dancing", "+2", "+2"},
        {"skill.mining", "Mining", "+5"},
        {"status.strengthened", "Dexterity", "+4", "+3"},
        {"status.strengthened", "luck", "+1", "+1"},
        {"status.strengthened", "Strength", "+2", "+2"}}},
      {"every line without a base",
       everything,
       std::nullopt,
       {{"ui.attack", "Attack", "+0\u20132"},
        {"ui.armor", "Armor", "+6"},
        {"skill.archery", "Skill", "Archery \u00b7 range 4"},
        {"ui.tier", "Tool tier", "2"},
        {"ui.bag", "Carry", "+10 stones"},
        {"skill.archery", "Archery", "+4"},
        {"skill.dancing", "dancing", "+2"},
        {"skill.mining", "Mining", "+5"},
        {"status.strengthened", "Dexterity", "+4"},
        {"status.strengthened", "luck", "+1"},
        {"status.strengthened", "Strength", "+2"}}},
      {"a weapon skill that is no skill", unknownSkill, std::nullopt, {}},
      {"nothing to show", bare, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The base is passed as a pointer into the case's own optional, which lives in the array for
    // the whole loop. A null pointer means there is no base, so no line may carry a bonus.
    expectLines(bridge->equipStatLines(c.item, c.base ? &*c.base : nullptr), c.rows);
  }
}

// Fixes where the cloth block sits: directly after Carry and before the skill bonuses. The block's
// own labels are taken from clothStatLines, so its wording can change without touching this test.
TEST_F(Descriptions, ClothLinesFollowTheCarryLine) {
  Equippable piece(EquipSlot::shirt, 0, 0, 0, 5, {}, {}, 0);
  piece.clothSet = "warden";
  piece.clothPower = 12;
  piece.skillBonus = {{"parrying", 5.0}};
  const auto cloth = bridge->clothStatLines(piece);
  const auto lines = bridge->equipStatLines(piece, nullptr);
  // The two extra lines are Carry in front and Parrying at the end. This check is fatal because
  // the loop below reads lines[i + 1] for each cloth line.
  ASSERT_EQ(lines.size(), cloth.size() + 2);
  EXPECT_EQ(lines.front().label, "Carry");
  for (std::size_t i = 0; i < cloth.size(); ++i) EXPECT_EQ(lines[i + 1].label, cloth[i].label);
  EXPECT_EQ(lines.back().label, "Parrying");
}

// Covers what a consumable does when used. Amounts are compared with the base as for equipment,
// while status lines show a name and no bonus.
TEST_F(Descriptions, ConsumableLines) {
  Consumable flask;
  flask.healAmount = 0;
  flask.damageNearest = 14;
  flask.applyStatusTarget = "burning";
  Consumable stew;
  stew.healAmount = 30;
  stew.restoreMana = 5;
  Consumable tonic;
  tonic.healAmount = 0;
  tonic.applyStatus = "strengthened";
  // An unknown status still gets its line, with the raw id serving as both its label text and its
  // icon key, so a gap in the content stays visible to the player.
  tonic.removeStatus = "no_such_status";
  // Tier 4 multiplies by 1.5: healing 30 becomes 45 (+15), and mana 5 becomes 7.5, which rounds to
  // 8 (+3).
  const Consumable fineStew = ItemQuality::scaled(stew, 4);

  struct Case {
    const char* name;
    Consumable item;
    std::optional<Consumable> base;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {"a thrown flask",
       flask,
       std::nullopt,
       {{"ui.bomb", "Thrown damage", "14"}, {"status.burning", "Inflicts", "Burning"}}},
      {"scaled against its card",
       fineStew,
       stew,
       {{"ui.health", "Heals", "45 HP", "+15"}, {"ui.mana", "Restores", "8 mana", "+3"}}},
      {"scaled without a base",
       fineStew,
       std::nullopt,
       {{"ui.health", "Heals", "45 HP"}, {"ui.mana", "Restores", "8 mana"}}},
      {"statuses, one unknown",
       tonic,
       tonic,
       {{"status.strengthened", "Grants", "Strengthened"}, {"status.no_such_status", "Cures", "no_such_status"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectLines(bridge->consumableStatLines(c.item, c.base ? &*c.base : nullptr), c.rows);
  }
}

// Splits spell power into its parts. Margin is magery minus the spell's minimum, the skill part is
// margin / 150 but not below 0, and intellect adds to the effect without lengthening the duration.
TEST_F(Descriptions, SpellPowerFromMageryAndIntellect) {
  const Entity body = heroEntity(*bridge);
  Skills skills;
  skills.set(SkillID::magery, 80);
  bridge->world.setComponent(skills, body);
  // Worn items may add intellect; set the base so that the total is 25.
  auto stats = *bridge->world.getComponent<Stats>(body);
  // Adding the gap to the base leaves any worn bonus in place. With a base of 10 and 2 from gear,
  // the total is 12, so 13 is added and the base becomes 23.
  stats.int_ += 25 - bridge->playerStats().int_;
  bridge->world.setComponent(stats, body);
  ASSERT_EQ(bridge->playerStats().int_, 25);
  ASSERT_DOUBLE_EQ(bridge->skillValue(SkillID::magery), 80);

  struct Case {
    double minSkill;
    double margin;
    double skill;
    double effect0;
    double duration0;
    double effect4;
    double duration4;
  };
  // At minimum 50 the margin is 30 and the skill part 0.2, so the effect is 1 + 0.2 + 0.1 = 1.3
  // and the duration 1.2. Tier 4 multiplies both by 1.5, giving 1.95 and 1.8. Minimum 95 leaves a
  // margin of -15, which adds nothing and takes nothing away.
  for (const Case& c : {Case{50, 30, 0.2, 1.3, 1.2, 1.95, 1.8}, Case{95, -15, 0, 1.1, 1.0, 1.65, 1.5},
                        Case{80, 0, 0, 1.1, 1.0, 1.65, 1.5}}) {
    SCOPED_TRACE(c.minSkill);
    SpellDefinition spell;
    spell.minSkill = c.minSkill;
    const auto power = bridge->spellPower(spell);
    EXPECT_DOUBLE_EQ(power.margin, c.margin);
    EXPECT_DOUBLE_EQ(power.skill, c.skill);
    EXPECT_DOUBLE_EQ(power.intellect, 0.1);
    EXPECT_DOUBLE_EQ(power.multiplier(0), c.effect0);
    EXPECT_DOUBLE_EQ(power.durationMultiplier(0), c.duration0);
    EXPECT_DOUBLE_EQ(power.multiplier(4), c.effect4);
    EXPECT_DOUBLE_EQ(power.durationMultiplier(4), c.duration4);
    // Tiers past the table count as its last.
    EXPECT_DOUBLE_EQ(power.multiplier(99), power.multiplier(5));
  }

  SpellDefinition spell;
  // Magery 80 over a minimum of 30 is a margin of 50, so spells must share the odds that crafting
  // gives for 50.
  spell.minSkill = 30;
  EXPECT_EQ(bridge->spellQualityOdds(spell), qualityOdds(bridge->craftTuning(), 50));
  EXPECT_GT(bridge->spellQualityOdds(spell)[2].chance, 0);
  // One point short of the minimum is enough to rule out better results: tier 0 comes with
  // certainty and is the single entry.
  spell.minSkill = 81;
  EXPECT_EQ(bridge->spellQualityOdds(spell), (std::vector<QualityOdds>{{0, 1.0}}));
}

// A hidden resource node must not leak what it holds. Its name, a generic vein picture and the
// "mineable" tag remain, while value, stack, quality, crafter and stat lines read as if they were
// unset.
TEST_F(Descriptions, HiddenVeinGivesNothingAway) {
  const auto vein = bridge->content.spawnCard("silver_vein", {3, 3}, bridge->world, bridge->registry);
  ASSERT_TRUE(vein);
  // The stack and the crafted quality are set on purpose, so that the neutral values checked below
  // prove they were withheld and not merely absent.
  bridge->world.setComponent(StackCount{5}, *vein);
  bridge->world.setComponent(ItemQuality{2, "Ada", std::nullopt}, *vein);
  const CardInfo info = bridge->cardInfo(*vein);
  EXPECT_EQ(info.name, bridge->world.getComponent<Name>(*vein)->value);
  EXPECT_EQ(info.art, bridge->content.art("ui.vein"));
  EXPECT_EQ(info.tags, std::vector<std::string>{"mineable"});
  EXPECT_EQ(info.cardType, CardType::structure);
  ASSERT_TRUE(info.resourceNode);
  EXPECT_TRUE(info.resourceNode->hidden);
  EXPECT_EQ(info.durability.has_value(), bridge->world.findComponent<Durability>(*vein) != nullptr);
  EXPECT_EQ(info.value, 0);
  EXPECT_EQ(info.count, 1);
  EXPECT_EQ(info.qualityTier, 0);
  EXPECT_FALSE(info.crafter);
  EXPECT_TRUE(info.statLines.empty());

  // Revealed, the same vein shows its card.
  auto node = *info.resourceNode;
  // The info holds a copy of the node, so clearing the flag changes nothing in the world until the
  // component is written back.
  node.hidden = false;
  bridge->world.setComponent(node, *vein);
  const CardInfo revealed = bridge->cardInfo(*vein);
  EXPECT_EQ(revealed.art, bridge->content.cardArt("silver_vein"));
  EXPECT_EQ(revealed.count, 5);
  EXPECT_EQ(revealed.qualityTier, 2);
}

TEST_F(Descriptions, AScaledItemShowsItsQualityAndAUniqueOneDoesNot) {
  const Entity sword = item("iron_sword");
  const auto declared = *bridge->definitionComponent<Equippable>("iron_sword");
  // Quality lives in two components and both are needed: the Equippable carries the already scaled
  // numbers, and ItemQuality makes cardInfo compare them with the card and add the Quality line.
  bridge->world.setComponent(ItemQuality::scaled(declared, 1), sword);
  bridge->world.setComponent(ItemQuality{1, std::nullopt, std::nullopt}, sword);
  const CardInfo info = bridge->cardInfo(sword);
  // The card's plain value is expected even at tier 1. The quality multiplier on price is checked
  // in the crafting previews instead.
  EXPECT_EQ(info.value, bridge->content.card("iron_sword")->resolvedValue());
  EXPECT_EQ(info.qualityTier, 1);
  expectLines(info.statLines, {{"ui.attack", "Attack", "+4\u20138", "+1\u20131"},
                               {"skill.swordsmanship", "Skill", "Swordsmanship"},
                               {"ui.wear", "Durability", "69", "+9"},
                               {"ui.sparkle", "Quality", "Exceptional", "+20%"}});

  const Entity blade = item("wayfarers_thornblade");
  // A unique item keeps its stat lines but shows neither bonuses nor a Quality line, even with a
  // quality tier set on it.
  bridge->world.setComponent(ItemQuality{1, std::nullopt, std::nullopt}, blade);
  const CardInfo unique = bridge->cardInfo(blade);
  ASSERT_TRUE(unique.unique);
  EXPECT_EQ(unique.uniqueTierLabel, "Tier I \u00b7 " + bridge->content.loot.tier(1)->name);
  ASSERT_FALSE(unique.statLines.empty());
  for (const auto& line : unique.statLines) {
    SCOPED_TRACE(line.label);
    EXPECT_FALSE(line.bonus);
    EXPECT_NE(line.label, "Quality");
  }

  // A tier the loot tables do not know has no label.
  bridge->world.setComponent(UniqueItem{42, {}, 0}, blade);
  EXPECT_FALSE(bridge->cardInfo(blade).uniqueTierLabel);

  const Entity potion = item("heal_potion");
  bridge->world.setComponent(ItemQuality::scaled(*bridge->definitionComponent<Consumable>("heal_potion"), 4), potion);
  bridge->world.setComponent(ItemQuality{4, std::nullopt, std::nullopt}, potion);
  // Healing 45 × 1.5 = 67.5 rounds to 68, and the bonus is 68 - 45 = 23.
  expectLines(bridge->cardInfo(potion).statLines,
              {{"ui.health", "Heals", "68 HP", "+23"}, {"ui.sparkle", "Quality", "Masterwork", "+50%"}});
}

// Covers what cardInfo falls back to when an entity was not made from a card, and how the
// crafter's name and title are joined.
TEST_F(Descriptions, BareEntitiesAndCrafters) {
  const Entity thing = bridge->world.createEntity();
  Equippable ring(EquipSlot::ring, 0, 0, 3);
  bridge->world.setComponent(ring, thing);
  // "hostile", "equipment" and "nature" are left out of the tags shown, and the rest come back
  // sorted, so "zeta" before "alpha" turns into alpha, zeta.
  bridge->world.setComponent(Tags{{"hostile", "zeta", "equipment", "alpha", "nature"}}, thing);
  const CardInfo info = bridge->cardInfo(thing);
  EXPECT_EQ(info.name, "???");
  EXPECT_EQ(info.description, "");
  EXPECT_EQ(info.art, ArtRef::unknown());
  EXPECT_EQ(info.cardType, CardType::resource);
  EXPECT_EQ(info.tags, (std::vector<std::string>{"alpha", "zeta"}));
  EXPECT_EQ(info.value, 0);
  EXPECT_TRUE(info.equippable);
  // The ring has 3 armor and is reported as equippable, yet an entity with no card behind it gets
  // no stat lines.
  EXPECT_TRUE(info.statLines.empty());

  struct Case {
    std::optional<std::string> crafter;
    std::optional<std::string> title;
    std::optional<std::string> shown;
  };
  const Entity sword = item("iron_sword");
  // A title is shown just as an addition to a name. Without a crafter it is dropped, so the third
  // case expects nothing.
  for (const Case& c : {Case{"Ada", std::nullopt, "Ada"}, Case{"Ada", "Master Tailor", "Ada, Master Tailor"},
                        Case{std::nullopt, "Master Tailor", std::nullopt}}) {
    SCOPED_TRACE(c.shown.value_or("none"));
    bridge->world.setComponent(ItemQuality{0, c.crafter, c.title}, sword);
    const CardInfo crafted = bridge->cardInfo(sword);
    EXPECT_EQ(crafted.crafter, c.shown);
    // Tier 0 is not scaled: no base, no quality line.
    ASSERT_FALSE(crafted.statLines.empty());
    EXPECT_NE(crafted.statLines.back().label, "Quality");
    for (const auto& line : crafted.statLines) EXPECT_FALSE(line.bonus);
  }

  // A pack slot describes its entity.
  bridge->world.setComponent(StackCount{3}, sword);
  InventorySlot slot;
  slot.id = sword.id;
  slot.entity = sword;
  EXPECT_EQ(bridge->cardInfo(slot).count, 3);
  EXPECT_EQ(bridge->cardInfo(slot).name, bridge->content.name("iron_sword"));
}

// The shipped theme has no template art; a theme that has it shows whose body
// the hero inspects.
// ---- Previews ----

class Previews : public Descriptions {
 protected:
  // The intellect argument is the wanted total including worn items, so the base is shifted by the
  // difference. Other skills are kept, because the existing component is read, changed and written
  // back.
  void setMagery(double magery, std::int64_t intellect) {
    const Entity body = heroEntity(*bridge);
    auto skills = bridge->world.getComponent<Skills>(body).value_or(Skills{});
    skills.set(SkillID::magery, magery);
    bridge->world.setComponent(skills, body);
    auto stats = *bridge->world.getComponent<Stats>(body);
    stats.int_ += intellect - bridge->playerStats().int_;
    bridge->world.setComponent(stats, body);
  }

  void setSkill(SkillID skill, double value) {
    auto skills = bridge->world.getComponent<Skills>(heroEntity(*bridge)).value_or(Skills{});
    skills.set(skill, value);
    bridge->world.setComponent(skills, heroEntity(*bridge));
  }

  // Returns a copy, which lets a test damage a recipe without touching the bridge. Recipes reflect
  // the hero's skills when asked for, so set the skill first. An unknown id fails the test and
  // yields an empty recipe.
  CraftableRecipe row(const std::string& id) const {
    for (auto& r : bridge->allRecipes(std::nullopt)) {
      if (r.id == id) return r;
    }
    ADD_FAILURE() << "No recipe " << id;
    return {};
  }

  const SpellDefinition& spell(const std::string& id) const {
    const SpellDefinition* found = bridge->content.spell(id);
    EXPECT_NE(found, nullptr) << id;
    return *found;
  }

  // Finds the first line with this label, or null when there is none. The pointer leads into the
  // given vector, so that vector must stay alive while the result is used; callers keep it in a
  // local variable.
  static const StatLine* labelled(const std::vector<StatLine>& lines, const std::string& label) {
    for (const auto& l : lines) {
      if (l.label == label) return &l;
    }
    return nullptr;
  }
};

TEST_F(Previews, GearPreviewsEachCraftableTier) {
  setSkill(SkillID::blacksmithing, 60);
  const auto previews = bridge->craftPreviews(row("smith_iron_sword"));
  ASSERT_EQ(previews.size(), 3u);
  // The previews must follow the same order as the odds and craftTiers, since all three are read
  // with the same index.
  const auto odds = qualityOdds(bridge->craftTuning(), 50);
  const std::int64_t value = bridge->content.card("iron_sword")->resolvedValue();
  const char* names[] = {"Iron Sword", "Exceptional Iron Sword", "Masterwork Iron Sword"};
  for (std::size_t i = 0; i < 3; ++i) {
    const CraftPreview& preview = previews[i];
    SCOPED_TRACE(preview.name);
    EXPECT_EQ(preview.tier, GameBridge::craftTiers[i]);
    EXPECT_EQ(preview.name, names[i]);
    EXPECT_DOUBLE_EQ(preview.chance, odds[i].chance);
    // Fatal because the checks below read the first line and the second to last. The order is
    // fixed at both ends: "Equips to" opens the list, and Worth and Weight close it.
    ASSERT_GE(preview.lines.size(), 4u);
    EXPECT_EQ(preview.lines.front().label, "Equips to");
    EXPECT_EQ(preview.lines.front().value, "Weapon");
    // Equipment is worn one at a time: no "Makes" line.
    EXPECT_EQ(labelled(preview.lines, "Makes"), nullptr);

    const double multiplier = bridge->priceTuning().qualityMultiplier(preview.tier);
    // Worth is rounded first and the card's value subtracted afterwards. A value of 25 at a
    // multiplier of 1.5 would be 37.5, shown as 38 with a bonus of "+13".
    const auto worth = static_cast<std::int64_t>(std::lround(static_cast<double>(value) * multiplier));
    const StatLine& worthLine = preview.lines[preview.lines.size() - 2];
    EXPECT_EQ(worthLine.label, "Worth");
    EXPECT_EQ(worthLine.value, std::to_string(worth) + " each");
    EXPECT_EQ(worthLine.bonus,
              preview.tier > 0 ? std::optional<std::string>("+" + std::to_string(worth - value)) : std::nullopt);
    EXPECT_EQ(preview.lines.back().label, "Weight");
    EXPECT_EQ(preview.lines.back().value, "2 stones");

    // Only a masterwork draws a skill of its own, and only then are the
    // attack lines measured against the card.
    const StatLine* randomSkill = labelled(preview.lines, "Random skill");
    EXPECT_EQ(randomSkill != nullptr, preview.tier == 4);
    if (randomSkill) {
      EXPECT_EQ(randomSkill->bonus, "+5");
    }
    const StatLine* attack = labelled(preview.lines, "Attack");
    ASSERT_NE(attack, nullptr);
    // The attack line carries a bonus on both the Exceptional and the Masterwork preview; tier 0
    // equals the card and has none.
    EXPECT_EQ(attack->bonus.has_value(), preview.tier > 0);
  }
}

TEST_F(Previews, GoodsWithoutQualityPreviewOneSureTier) {
  // Well above the minimum, where gear could come out better.
  setSkill(SkillID::mining, 30);
  const CraftableRecipe ingot = row("smelt_iron");
  const auto previews = bridge->craftPreviews(ingot);
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_EQ(previews[0].tier, 0);
  EXPECT_EQ(previews[0].name, "Iron Ingot");
  EXPECT_DOUBLE_EQ(previews[0].chance, 1.0);
  std::optional<std::string> extra;
  // The chance of an extra item is mentioned from 1% upwards and cut to a whole percent, so 0.125
  // would read "+1 at 12%". Below that the Makes line has no bonus.
  if (ingot.bonusChance >= 0.01) {
    extra = "+1 at " + std::to_string(static_cast<int>(ingot.bonusChance * 100)) + "%";
  }
  expectLines(
      previews[0].lines,
      {{"ui.craft", "Makes", "\u00d71", extra}, {"ui.gold", "Worth", "6 each"}, {"ui.scale", "Weight", "1 stones"}});

  // Below the skill the row cannot be made well: one tier, drawn for sure.
  setSkill(SkillID::blacksmithing, 0);
  const auto unskilled = bridge->craftPreviews(row("smith_iron_sword"));
  ASSERT_FALSE(row("smith_iron_sword").meetsSkill);
  // All three previews stay in the list when the skill is too low. The certainty lies in the
  // chances: 1.0 for the plain sword and 0.0 for the masterwork.
  ASSERT_EQ(unskilled.size(), 3u);
  EXPECT_DOUBLE_EQ(unskilled[0].chance, 1.0);
  EXPECT_DOUBLE_EQ(unskilled[2].chance, 0.0);

  // A row without a known product previews nothing.
  CraftableRecipe broken = ingot;
  // Two ways to have no product: an output naming an unknown card, then no outputs at all. The id
  // has to be changed first, since front() needs an element.
  broken.rule.outputs.front().cardId = "no_such_card";
  EXPECT_TRUE(bridge->craftPreviews(broken).empty());
  broken.rule.outputs.clear();
  EXPECT_TRUE(bridge->craftPreviews(broken).empty());
}

// Same set-up as the sword, but this cloth must lack the Random skill line even at Masterwork,
// where the sword has it.
TEST_F(Previews, DustedClothDrawsNoRandomSkill) {
  setSkill(SkillID::tailoring, 100);
  const auto previews = bridge->craftPreviews(row("sew_dusted_artisan_shirt"));
  ASSERT_EQ(previews.size(), 3u);
  EXPECT_EQ(previews[2].name, "Masterwork " + bridge->content.card("dusted_artisan_shirt")->name);
  EXPECT_EQ(labelled(previews[2].lines, "Random skill"), nullptr);
}

TEST_F(Previews, SpellLines) {
  setMagery(80, 25);
  // Spark, 80 over its minimum: ×(1 + 0.533 + 0.1) on 4–8.
  expectLines(bridge->spellPreviewLines(spell("spark"), 0), {{"ui.attack", "Damage", "7\u201313", "+3\u20135"},
                                                             {"ui.level", "Base", "4\u20138"},
                                                             {"ui.mana", "Cast time", "0.4s"},
                                                             {"skill.magery", "Skill", "80 over", "+53%"},
                                                             {"status.strengthened", "Intelligence", "25", "+10%"}});
  // Cinder Burst, 30 over, as a masterwork: ×1.3×1.5 on 10–18, burning 4
  // turns ×1.2×1.5.
  expectLines(bridge->spellPreviewLines(spell("cinder_burst"), 4),
              {{"ui.attack", "Damage each", "20\u201335", "+10\u201317"},
               {"ui.level", "Base", "10\u201318"},
               {"status.burning", "Burning", "7s", "+3s"},
               {"ui.encounter", "Radius", "3 tiles \u00b7 hits friends too"},
               {"ui.mana", "Cast time", "1.6s"},
               {"skill.magery", "Skill", "30 over", "+20%"},
               {"status.strengthened", "Intelligence", "25", "+10%"},
               {"ui.sparkle", "Quality", "Masterwork", ItemQuality::bonusLabel(4)}});

  const auto gate = bridge->spellPreviewLines(spell("gate_travel"), 0);
  ASSERT_NE(labelled(gate, "Gate"), nullptr);
  EXPECT_EQ(labelled(gate, "Gate")->value, "30s, both ways");
  EXPECT_EQ(labelled(gate, "Cast time")->value, "2.7s");
  const auto wolf = bridge->spellPreviewLines(spell("call_wolf"), 0);
  ASSERT_NE(labelled(wolf, "Summon"), nullptr);
  EXPECT_EQ(labelled(wolf, "Summon")->value, "108s");

  // Below the minimum and without intellect: the bare spell, full cast time.
  setMagery(0, 0);
  // With no bonus from skill or intellect, both of their lines vanish and Damage repeats the Base
  // range without a bonus.
  expectLines(bridge->spellPreviewLines(spell("frost_bolt"), 0), {{"ui.attack", "Damage", "6\u201311"},
                                                                  {"ui.level", "Base", "6\u201311"},
                                                                  {"status.frozen", "Frozen", "2s"},
                                                                  {"ui.mana", "Cast time", "1.5s"}});
}

// Uses no fixture because the theme must be in place before the bridge is built. A copy of the
// shipped theme gains one picture per character template, and the hero's card must then show the
// picture for the template the game was started with.
TEST(DescriptionsHero, TheHerosOwnCardShowsItsTemplateArt) {
  const auto folder = std::filesystem::temp_directory_path() / "tolvex_descriptions_theme";
  std::filesystem::create_directories(folder);
  {
    std::ifstream in(testing::shippedContent() / "theme.json");
    std::string theme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = theme.find("\"ui\": {");
    ASSERT_NE(at, std::string::npos);
    // The searched text is 7 characters long, so the new entries land right after the opening
    // brace. Each ends in a comma because the existing entries follow.
    theme.insert(at + 7,
                 "\n\"template.warrior\": {\"icon\": \"warrior-art\", \"tint\": \"#111111\"},"
                 "\n\"template.mage\": {\"icon\": \"mage-art\", \"tint\": \"#222222\"},");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // theme is loaded from the folder.
    std::ofstream(folder / "theme.json") << theme;
  }
  // The theme is shared by the whole process, so the loaded one is dropped before the folder
  // changes. The same pair of calls after the loop brings back the shipped theme for later tests.
  ArtThemeDefinition::resetForTesting();
  ArtThemeDefinition::useContentFolder(folder);
  struct Case {
    CharacterTemplate characterTemplate;
    ArtRef art;
  };
  for (const Case& c : {Case{CharacterTemplate::warrior, ArtRef("warrior-art", "#111111")},
                        Case{CharacterTemplate::mage, ArtRef("mage-art", "#222222")}}) {
    SCOPED_TRACE(json::toText(c.characterTemplate));
    auto bridge = std::make_unique<GameBridge>(7, "Testland", GameMode::standard, c.characterTemplate,
                                               WorldPace::standard, DeathRule::corpse);
    // The folder must be set before bootstrap. Game content still comes from the shipped files;
    // the temporary folder supplies nothing but the theme.
    bridge->contentFolder = testing::shippedContent();
    bridge->bootstrap();
    const Entity body = heroEntity(*bridge);
    const CardInfo info = bridge->cardInfo(body);
    EXPECT_EQ(info.art, c.art);
    EXPECT_EQ(info.name, bridge->world.getComponent<Name>(body)->value);
  }
  ArtThemeDefinition::resetForTesting();
  ArtThemeDefinition::useContentFolder(testing::shippedContent());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tolvex
