/*
 * Tests reforging, in which a hero pays gold to roll a unique item's bonuses anew at the risk of
 * shattering it. The fixture sets prices, purse and shatter chance, and its helpers put uniques in
 * the pack or on the hero and hand back their rows, which the tests pass to the reforge call. Each
 * attempt is then judged by its outcome and by the traces it leaves: gold, journal, derived stats,
 * the random generator, and separate counters on the item and on the hero. Shattering is off by
 * default and switched on by the tests that need it, so other attempts end in a reroll.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "game/items/pack_fixture.h"
#include "game/quests/loot_records.h"

namespace tolvex::testing {
namespace {

// A hero with an empty pack and nothing worn; reforging costs 10, 20 and 30
// gold by unique tier.
class ReforgeTest : public PackTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, as the lines after it write into the world it prepares.
    PackTest::SetUp();
    // The second value is the shatter chance. At 0 a paid attempt does not shatter, which keeps
    // the reroll tests free of luck.
    b().content.loot.reforge = {{10, 20, 30}, 0};
    setGold(1000);
  }

  void setGold(std::int64_t amount) { b().world.setComponent(Gold{amount}, heroEntity(b())); }
  void shatterChance(double chance) { b().content.loot.reforge.shatterChance = chance; }
  // A reference into the hero's own record, so each call sees the counters as they stand after the
  // latest attempt.
  LootProgress& progress() { return b().hero->lootProgress; }

  // Copies the component, changes the rolls and stores the whole back, leaving its other fields
  // alone. The entity must already be a unique, because the component is read without a check.
  void setRolls(Entity item, std::vector<UniqueRoll> rolls) {
    UniqueItem u = *b().world.getComponent<UniqueItem>(item);
    u.rolls = std::move(rolls);
    b().world.setComponent(u, item);
  }

  // A new unique of a card in the pack; its row.
  InventorySlot packed(const std::string& card) {
    const auto item = b().spawnItemEntity(card);
    EXPECT_TRUE(item) << card;
    return *b().appendSlot(*item);
  }

  // A new unique of a card worn in its slot; its row.
  InventorySlot worn(const std::string& card) {
    // The row is taken while the item is still in the pack. Wearing it keeps the same entity, so
    // the row still leads to the item afterwards.
    const InventorySlot row = packed(card);
    b().equip(packIndex(b(), card));
    return row;
  }

  // Counts the attempts on this one item, apart from the hero's total, which also covers items
  // since lost.
  std::int64_t itemReforges(Entity item) const { return bridge->world.getComponent<UniqueItem>(item)->reforges; }

  std::vector<std::string> cards(const std::vector<InventorySlot>& rows) const {
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.cardID);
    return ids;
  }

  const JournalEntry& lastLine() const { return bridge->journal().back(); }
};

TEST_F(ReforgeTest, WornUniquesComeFirstInSlotOrderThenThePack) {
  // The amulet is put on before the weapon, yet the weapon is expected first: the slot decides,
  // not the order of wearing.
  worn("hearthglow_pendant");    // amulet
  worn("wayfarers_thornblade");  // weapon
  packed("brambleward_buckler");
  b().stowInPack("iron_ore", 3, 0);
  const InventorySlot bare = packed("stormglass_band");
  // A unique without rolls has nothing to roll anew, so it is left out along with the ore and the
  // plain cap.
  setRolls(bare.entity, {});
  // A worn piece that is no unique.
  worn("leather_cap");

  EXPECT_EQ(cards(b().reforgeableItems()),
            (std::vector<std::string>{"wayfarers_thornblade", "hearthglow_pendant", "brambleward_buckler"}));
}

TEST_F(ReforgeTest, ThePriceFollowsTheRowsUniqueTier) {
  InventorySlot row = packed("wayfarers_thornblade");
  struct Case {
    const char* name;
    std::int64_t uniqueTier;
    std::vector<std::int64_t> costs;
    std::int64_t price;
  };
  // The tier is used directly as an index, so tier 1 pays the second entry, 20. A tier past the
  // end pays the last entry: 5 falls back to index 2, which is 30. With an empty list the price is
  // 0 and there is no entry to read.
  const Case cases[] = {
      {"tier 1", 1, {10, 20, 30}, 20},
      {"tier 5 of three entries pays the third", 5, {10, 20, 30}, 30},
      {"no costs at all", 2, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b().content.loot.reforge.cost = c.costs;
    // Only the copied row changes, not the item itself, which shows that the price is read from
    // the row.
    row.uniqueTier = c.uniqueTier;
    EXPECT_EQ(b().reforgeCost(row), c.price);
  }
  // Tier 5 is also what an attempt pays.
  b().content.loot.reforge.cost = {10, 20, 30};
  row.uniqueTier = 5;
  setGold(100);
  EXPECT_EQ(b().reforgeUnique(row).kind, ReforgeOutcome::Kind::rerolled);
  // The fallback price of 30 is really taken, leaving 70 of 100, so the quoted and the paid price
  // agree.
  EXPECT_EQ(b().playerGold(), 70);
}

TEST_F(ReforgeTest, RefusalsChangeNothingAndCostNothing) {
  const InventorySlot blade = packed("wayfarers_thornblade");
  b().stowInPack("iron_ore", 2, 0);
  const InventorySlot ore = b().inventory()[static_cast<std::size_t>(packIndex(b(), "iron_ore"))];
  struct Case {
    const char* name;
    // A function and not a ready row, because some cases change the world as they make it. They
    // run one at a time inside the loop and not while the table is built.
    std::function<InventorySlot()> row;
    std::int64_t gold;
    ReforgeOutcome outcome;
  };
  const Case cases[] = {
      {"an ordinary item", [&] { return ore; }, 1000, ReforgeOutcome::invalid()},
      {"a unique the hero does not own",
       [&] {
         // Spawned but not added to the pack, so the item is real and unique while no row of the
         // hero holds it.
         const Entity stray = *b().spawnItemEntity("stormglass_band");
         return *b().makeSlot(stray.id);
       },
       1000, ReforgeOutcome::invalid()},
      {"an item that is gone",
       [&] {
         InventorySlot gone = blade;
         // Created and destroyed at once to get an entity that is certainly no longer alive, while
         // the rest of the row still looks like a proper unique.
         gone.entity = b().world.createEntity();
         b().world.destroyEntity(gone.entity);
         return gone;
       },
       1000, ReforgeOutcome::invalid()},
      {"one gold short", [&] { return blade; }, 19, ReforgeOutcome::cannotAfford()},
      {"on a player's device",
       [&] {
         // Takes effect just before the attempt, and the end of the loop sets the role back so
         // that a case added later would not inherit it.
         b().role = NetRole::client;
         return blade;
       },
       1000, ReforgeOutcome::invalid()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setGold(c.gold);
    const InventorySlot row = c.row();
    // Saved after the row is made, so whatever making it does to the generator is not blamed on
    // the attempt. An equal generator afterwards proves that a refusal comes before any draw.
    const SeededRNG rng = b().world.rng;
    const auto lines = b().journal().size();
    EXPECT_EQ(b().reforgeUnique(row), c.outcome);
    EXPECT_EQ(b().playerGold(), c.gold);
    EXPECT_EQ(progress().reforges, 0);
    EXPECT_EQ(b().world.rng, rng);
    EXPECT_EQ(b().journal().size(), lines);
    EXPECT_EQ(itemReforges(blade.entity), 0);
    b().role = NetRole::solo;
  }
}

// The shatter draw comes first, then one draw per roll: the generator is set
// so that those draws give the wanted values.
TEST_F(ReforgeTest, TheReportedShareOfPerfectDropsItsFraction) {
  struct Case {
    const char* name;
    std::vector<UniqueRoll> rolls;
    std::vector<std::int64_t> values;
    double quality;
    const char* percent;
  };
  // A roll's share is its distance from the bottom of its range over the width: 999 of 0 to 1000
  // is 0.999, shown as 99 and not rounded up to 100. In the second case 3 of 0 to 3 and 5 of 2 to
  // 5 are both at the top and give 1. The third sits at its minimum, so its share is 0 although
  // its value is 1.
  const Case cases[] = {
      {"0.999 is 99", {{"defense", 0, 1000}}, {999}, 0.999, "99"},
      {"the top of every range is 100", {{"attack_min", 0, 3}, {"skill.mining", 2, 5}}, {3, 5}, 1.0, "100"},
      {"the bottom is 0", {{"stat.str", 1, 4}}, {1}, 0.0, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InventorySlot row = packed("wayfarers_thornblade");
    setRolls(row.entity, c.rolls);
    advanceUntil(b().world.rng, [&](SeededRNG& rng) {
      // Stands in for the shatter draw, which is used up even at a chance of 0. Without it each
      // wanted value would be looked for one draw too early.
      rng.next();
      for (std::size_t i = 0; i < c.rolls.size(); ++i) {
        // The ranges are drawn in the order in which the rolls are stored, as the attempt does.
        // Nothing else may draw between this search and the attempt, or the values would shift.
        if (rng.nextInt(c.rolls[i].min, c.rolls[i].max) != c.values[i]) return false;
      }
      return true;
    });
    const auto outcome = b().reforgeUnique(row);
    ASSERT_EQ(outcome.kind, ReforgeOutcome::Kind::rerolled);
    EXPECT_NEAR(outcome.quality, c.quality, 1e-12);
    EXPECT_EQ(lastLine().text, "The arcane fire settles. Wayfarer's Thornblade is reforged (" + std::string(c.percent) +
                                   "% of perfect).");
    EXPECT_EQ(lastLine().kind, JournalKind::quest);
  }
}

TEST_F(ReforgeTest, AHeroWithExactlyThePriceIsLeftWithNothing) {
  const InventorySlot row = packed("hearthglow_pendant");
  // Exactly the price is enough, so the check must allow equality. The second try finds 0 gold and
  // is refused, and neither counter moves for it.
  setGold(20);
  EXPECT_EQ(b().reforgeUnique(row).kind, ReforgeOutcome::Kind::rerolled);
  EXPECT_EQ(b().playerGold(), 0);
  EXPECT_EQ(b().reforgeUnique(row), ReforgeOutcome::cannotAfford());
  EXPECT_EQ(progress().reforges, 1);
  EXPECT_EQ(itemReforges(row.entity), 1);
}

TEST_F(ReforgeTest, AShatteredPackItemLeavesNoRow) {
  const InventorySlot row = packed("brambleward_buckler");
  // A second unique in the pack shows that removing the shattered one leaves its neighbour alone.
  packed("stormglass_band");
  shatterChance(1);
  const auto outcome = b().reforgeUnique(row);
  EXPECT_EQ(outcome, ReforgeOutcome::shattered("Brambleward Buckler"));
  EXPECT_EQ(packIndex(b(), "brambleward_buckler"), -1);
  EXPECT_EQ(packCount(b(), "stormglass_band"), 1);
  EXPECT_FALSE(b().world.isAlive(row.entity));
  // The price of 20 is taken although the item is lost, leaving 980 of 1000.
  EXPECT_EQ(b().playerGold(), 980);
  EXPECT_EQ(lastLine().text, "The reforging goes wrong — Brambleward Buckler shatters into dust.");
  EXPECT_EQ(lastLine().kind, JournalKind::warning);
  EXPECT_EQ(progress().shattered, 1);
  // A shattered attempt counts as a reforge as well; the two counters overlap.
  EXPECT_EQ(progress().reforges, 1);
}

TEST_F(ReforgeTest, AShatteredWornItemEmptiesItsSlotAndLowersTheStats) {
  const InventorySlot row = worn("hearthglow_pendant");
  Equippable bonuses = *b().world.getComponent<Equippable>(row.entity);
  // A bonus of 30 is large enough for its loss to show in the mana limit as well as in the stat.
  bonuses.statBonus = {{"int", 30}};
  b().world.setComponent(bonuses, row.entity);
  // Needed before the two readings below, so that they include the new bonus and the later drop
  // can be measured against them.
  b().recomputeDerivedStats();
  const std::int64_t raisedInt = b().playerStats().int_;
  const std::int64_t raisedMana = b().world.getComponent<Mana>(heroEntity(b()))->max;

  shatterChance(1);
  EXPECT_EQ(b().reforgeUnique(row), ReforgeOutcome::shattered("Hearthglow Pendant"));
  EXPECT_FALSE(b().hero->equipped.contains(EquipSlot::amulet));
  EXPECT_EQ(b().playerStats().int_, raisedInt - 30);
  EXPECT_LT(b().world.getComponent<Mana>(heroEntity(b()))->max, raisedMana);
  EXPECT_FALSE(b().world.isAlive(row.entity));
  EXPECT_TRUE(b().reforgeableItems().empty());
}

TEST_F(ReforgeTest, AWornItemIsRerolledInPlace) {
  const InventorySlot row = worn("hearthglow_pendant");
  // A range with equal ends can only roll 25, so the result is known without steering the
  // generator.
  setRolls(row.entity, {{"stat.int", 25, 25}});
  // Read after the range is set but before the attempt: the gain of 25 must come from the reroll
  // refreshing the hero's stats.
  const std::int64_t before = b().playerStats().int_;
  EXPECT_EQ(b().reforgeUnique(row).kind, ReforgeOutcome::Kind::rerolled);
  EXPECT_EQ(b().playerStats().int_, before + 25);
  EXPECT_EQ(b().world.getComponent<Mana>(heroEntity(b()))->max, GameBridge::maxMana(b().playerStats()));
  ASSERT_TRUE(b().hero->equipped.contains(EquipSlot::amulet));
  // The same entity is still worn, so a reroll changes the item where it is and does not swap in a
  // new one.
  EXPECT_EQ(b().hero->equipped.at(EquipSlot::amulet).entity, row.entity);
}

TEST_F(ReforgeTest, CountersKeepEachOutcomeApart) {
  const InventorySlot kept = packed("wayfarers_thornblade");
  const InventorySlot lost = packed("stormglass_band");
  b().reforgeUnique(kept);
  b().reforgeUnique(kept);
  shatterChance(1);
  b().reforgeUnique(lost);
  // Three attempts on two items: two rerolls and one shatter make 3 for the hero, 1 of them
  // shattered, while the surviving blade carries only its own 2.
  EXPECT_EQ(progress().reforges, 3);
  EXPECT_EQ(progress().shattered, 1);
  EXPECT_EQ(itemReforges(kept.entity), 2);
  // Two tier I attempts and one tier II: the gold of the lost one is spent
  // all the same.
  EXPECT_EQ(b().playerGold(), 1000 - 20 - 20 - 30);
}

}  // namespace
}  // namespace tolvex::testing
