/*
 * Checks the path from a kill to a unique item: the kill raises its tier's counter, the counter or
 * a chance draw decides on an award, and the award picks a card, rolls its bonuses, and stows or
 * drops the item. The tests edit the loot tables and the hero's loot progress in place on the
 * fixture's bridge, then call the bridge's methods directly and read back items, counters, journal
 * and banner. Randomness is pinned either by advancing the generator until its next draw falls in
 * a wanted range, or by letting a copy make the expected draws. The number and order of draws are
 * therefore part of what is tested, and the copy has to be taken before the call it predicts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/items/pack_fixture.h"
#include "game/quests/loot_records.h"

namespace tolvex::testing {
namespace {

// A hero with an empty pack, 40 weight of room, on an open patch of the
// overworld; no ascendant cloth, so that the unique roll has the generator
// to itself.
class UniqueLootTest : public PackTest {
 protected:
  void SetUp() override {
    PackTest::SetUp();
    at = openPatch(b(), {-300, 30}, 3);
    placeHero(b(), at);
    tables().ascendantCloth.reset();
    // A normal kill counts 1, a champion 2 and a boss 3; the counter values expected in the tests
    // below are built from these.
    tables().pityWeight = {1, 2, 3};
  }

  LootTablesDefinition& tables() { return b().content.loot; }
  // The shipped tiers in order: I Wayfarer (1-9), II Warden (10-19),
  // III Sevenfold (20+).
  LootTablesDefinition::Tier& tier(std::size_t number) { return tables().tiers.at(number - 1); }
  LootProgress& progress() { return b().hero->lootProgress; }

  // An absent key gives nullopt and not 0, so a test can tell a tier that was never counted from
  // one whose counter an award set back to 0.
  std::optional<std::int64_t> counter(const std::string& key) const {
    const auto& kills = bridge->hero->lootProgress.pityKills;
    const auto it = kills.find(key);
    return it == kills.end() ? std::nullopt : std::optional(it->second);
  }

  // Sets the generator so that its next nextDouble falls in [low, high).
  void nextDrawIn(double low, double high) {
    advanceUntil(b().world.rng, [&](SeededRNG& rng) {
      const double u = rng.nextDouble();
      // The range is half open, so rows on both sides of a chance can share its value as a border:
      // with a chance of 0.1, a draw from [0.05, 0.1) drops and one from [0.1, 0.2) does not.
      return u >= low && u < high;
    });
  }

  // Fills the pack to its last unit of weight.
  void fillPack() { ASSERT_EQ(b().stowInPack("iron_ore", 40, 0), 40); }

  // A new item of a unique card with its rolls and bonuses replaced.
  Entity unique(const std::string& card, std::vector<UniqueRoll> rolls, Equippable bonuses = Equippable{}) {
    const auto item = b().spawnItemEntity(card);
    EXPECT_TRUE(item) << card;
    // This is a copy; the changed rolls reach the item through setComponent.
    UniqueItem u = *b().world.getComponent<UniqueItem>(*item);
    u.rolls = std::move(rolls);
    b().world.setComponent(u, *item);
    // The slot has to be read from the card's own Equippable before the next line overwrites that
    // component. Without it the item would lose the slot it is worn in.
    bonuses.slot = b().world.getComponent<Equippable>(*item)->slot;
    b().world.setComponent(bonuses, *item);
    return *item;
  }

  Equippable bonusesOf(Entity item) const { return *bridge->world.getComponent<Equippable>(item); }

  const JournalEntry& lastLine() const { return bridge->journal().back(); }

  // The tile where the hero is placed, also passed as the place of the kill or award.
  TileCoord at;
};

// Each row is a single kill on cleared counters. The case table shows which flag wins when several
// are set: boss outranks champion, and legend multiplies the boss weight.
TEST_F(UniqueLootTest, EachKindOfKillFeedsItsTiersCounterByItsWeight) {
  // No award may reset a counter here.
  for (auto& t : tables().tiers) {
    t.pity = 1000;
    t.dropChance = 0;
  }
  // A boss draws against this chance and not against its tier's dropChance, so both have to be 0
  // to keep awards out.
  tables().bossChance = 0;
  struct Case {
    const char* name;
    std::int64_t level;
    bool champion, boss, legend;
    const char* key;
    std::int64_t counter;
  };
  const Case cases[] = {
      {"normal", 5, false, false, false, "1", 1},
      {"champion", 12, true, false, false, "2", 2},
      {"boss before champion", 12, true, true, false, "2", 3},
      {"legend: boss weight 3 × 2.5 = 7.5 goes to 8", 25, true, true, true, "3", 8},
      {"a level above every band counts for the last tier", 500, false, false, false, "3", 1},
      {"a level below every band counts for the first tier", -4, false, false, false, "1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    progress().pityKills.clear();
    b().rollUniqueDrop(c.level, c.champion, c.boss, c.legend, at);
    // Comparing the whole map also catches a kill that feeds a second tier's counter besides its
    // own.
    EXPECT_EQ(progress().pityKills, (std::map<std::string, std::int64_t>{{c.key, c.counter}}));
  }

  // The counter adds up kill by kill.
  progress().pityKills = {{"1", 40}};
  b().rollUniqueDrop(3, true, false, false, at);
  EXPECT_EQ(counter("1"), 42);
}

TEST_F(UniqueLootTest, ChanceOfEachKindOfKill) {
  for (auto& t : tables().tiers) t.pity = 1000;
  tier(2).dropChance = 0.1;
  tables().championMult = 3;
  struct Case {
    const char* name;
    bool champion, boss, legend;
    // The scale multiplies the chance after the legend's cap. With a boss chance of 0.6 the legend
    // has 1.2, capped to 1, and a scale of 0.5 leaves 0.5. Scaling before the cap would give 0.6,
    // and the row drawing from [0.5, 0.6) would wrongly drop.
    double bossChance, scale;
    double low, high;  // where the one chance draw falls
    bool drops;
  };
  const Case cases[] = {
      {"normal under its chance", false, false, false, 0.25, 1, 0.05, 0.1, true},
      {"normal over its chance", false, false, false, 0.25, 1, 0.1, 0.2, false},
      {"normal, scaled by 3", false, false, false, 0.25, 3, 0.2, 0.3, true},
      {"champion: chance × 3", true, false, false, 0.25, 1, 0.2, 0.3, true},
      {"boss: its own chance", false, true, false, 0.25, 1, 0.2, 0.25, true},
      {"boss: not the champion's", true, true, false, 0.25, 1, 0.25, 0.3, false},
      {"legend: boss chance × 2", false, true, true, 0.2, 1, 0.3, 0.4, true},
      {"legend: no more than that", false, true, true, 0.2, 1, 0.4, 0.5, false},
      {"legend at 0.6 is certain", false, true, true, 0.6, 1, 0.99, 1.0, true},
      {"legend capped at 1 before the scale", false, true, true, 0.6, 0.5, 0.5, 0.6, false},
      {"legend capped, scaled", false, true, true, 0.6, 0.5, 0.4, 0.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tables().bossChance = c.bossChance;
    // The total runs on from row to row, so a row looks at the difference.
    const auto looted = progress().uniquesLooted;
    // This has to come directly before the kill: any draw in between would use up the prepared
    // value.
    nextDrawIn(c.low, c.high);
    b().rollUniqueDrop(15, c.champion, c.boss, c.legend, at, c.scale);
    EXPECT_EQ(progress().uniquesLooted - looted, c.drops ? 1 : 0);
    if (c.drops) {
      // The line ends with the tier because an award won by chance names no source, unlike one won
      // by the threshold.
      EXPECT_TRUE(lastLine().text.ends_with("(Tier II · Warden)")) << lastLine().text;
      EXPECT_EQ(counter("2"), 0);
    }
  }
}

// The pity award draws no chance, then picks and rolls: the generator ends
// exactly where those draws alone leave it.
TEST_F(UniqueLootTest, AKillReachingTheThresholdAwardsWithoutAChanceDraw) {
  tier(1).pity = 5;
  tier(1).dropChance = 0;
  progress().pityKills = {{"1", 4}};
  // The copy is taken before the kill and then makes by hand the draws that the award should make.
  SeededRNG expected = b().world.rng;

  b().rollUniqueDrop(4, false, false, false, at);

  ASSERT_EQ(progress().uniquesFound.size(), 1u);
  const std::string card = progress().uniquesFound.front();
  // Nothing has been found yet, so the three uniques of the tier weigh 2 each.
  const auto index = expected.weightedPick({2, 2, 2});
  EXPECT_EQ(card, tier(1).uniques[index]);
  const auto slot = packIndex(b(), card);
  // The slot is cast to an unsigned index below, so a negative one has to stop the test here.
  ASSERT_GE(slot, 0);
  const Entity item = b().inventory()[static_cast<std::size_t>(slot)].entity;
  const UniqueItem awarded = *b().world.getComponent<UniqueItem>(item);
  for (const UniqueRoll& roll : awarded.rolls) {
    // The ends are put in order first, as a roll may list its larger end as min. The draws follow
    // the order of the item's rolls; another order would leave other values.
    expected.nextInt(std::min(roll.min, roll.max), std::max(roll.min, roll.max));
  }
  // A chance draw made before the award would shift the real generator against the copy and show
  // up here.
  EXPECT_EQ(b().world.rng, expected);

  EXPECT_EQ(counter("1"), 0);
  EXPECT_EQ(progress().uniquesLooted, 1);
  const std::string name = b().content.name(card);
  EXPECT_EQ(lastLine().text, "A unique item drops: " + name + "! (Tier I · Wayfarer) Your persistence is rewarded.");
  EXPECT_EQ(lastLine().kind, JournalKind::quest);
  ASSERT_FALSE(b().chronicle().empty());
  EXPECT_EQ(b().chronicle().back().text, "Testland found " + name + ", a Tier I Wayfarer unique.");
  EXPECT_EQ(b().chronicle().back().kind, ChronicleEntry::Kind::find);
  EXPECT_EQ(b().chronicle().back().heroes, std::vector<std::string>{"Testland"});
  const auto& floating = b().pendingFloatingTexts.events().back();
  EXPECT_EQ(floating.text, name);
  EXPECT_EQ(floating.tile, at);
  EXPECT_EQ(floating.style, FloatingTextStyle::gold);
  ASSERT_TRUE(b().hero->zoneBanner);
  EXPECT_EQ(b().hero->zoneBanner->title, "Unique Found!");
  EXPECT_EQ(b().hero->zoneBanner->subtitle, name + " · Tier I");
  EXPECT_EQ(b().hero->zoneBanner->art, b().content.cardArt(card));
  EXPECT_FALSE(b().hero->zoneBanner->danger);

  // One kill short of the threshold draws its chance and, at 0, gets nothing.
  tier(1).pity = 2;
  // The award set the counter back to 0, so the next kill brings it to 1, one below the new
  // threshold of 2.
  SeededRNG oneDraw = b().world.rng;
  // One step of the copy stands for the chance draw, which is made even though the chance is 0.
  oneDraw.next();
  b().rollUniqueDrop(4, false, false, false, at);
  EXPECT_EQ(counter("1"), 1);
  EXPECT_EQ(b().world.rng, oneDraw);
  EXPECT_EQ(progress().uniquesLooted, 1);
}

// Predicts the pick with a copy of the generator and the weights a found list should lead to. With
// the second card found the weights are 2, 1, 2, so it comes up once in five picks on average and
// no longer once in three.
TEST_F(UniqueLootTest, UniquesNotYetFoundWeighTwice) {
  const std::vector<std::string> ids = tier(1).uniques;
  struct Case {
    const char* name;
    std::vector<std::string> found;
    std::vector<std::int64_t> weights;
  };
  const Case cases[] = {
      {"none found", {}, {2, 2, 2}},
      {"the second found", {ids[1]}, {2, 1, 2}},
      {"all found", {ids[2], ids[0], ids[1]}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    // The generator runs on between draws, so the eight awards of a row test different picks.
    for (int draw = 0; draw < 8; ++draw) {
      SCOPED_TRACE(std::string(c.name) + ", draw " + std::to_string(draw));
      // An award of a new card extends this list, so it is put back before each draw; otherwise
      // the weights would drift away from the row's.
      progress().uniquesFound = c.found;
      // The pick has to be the award's first draw for this copy to predict it; the bonus rolls
      // come after it.
      SeededRNG probe = b().world.rng;
      const std::string expected = ids[probe.weightedPick(c.weights)];
      const bool repeat = std::find(c.found.begin(), c.found.end(), expected) != c.found.end();

      b().awardUnique(tier(1), at, std::nullopt);

      EXPECT_EQ(b().hero->zoneBanner->subtitle, b().content.name(expected) + " · Tier I");
      EXPECT_EQ(b().hero->zoneBanner->title, repeat ? "Unique Drop!" : "Unique Found!");
      std::vector<std::string> found = c.found;
      // A new card goes to the end of the list, and a repeat is not entered a second time.
      if (!repeat) found.push_back(expected);
      EXPECT_EQ(progress().uniquesFound, found);
    }
  }
  // Repeats count as well: 3 rows of 8 awards make 24.
  EXPECT_EQ(progress().uniquesLooted, 24);
}

TEST_F(UniqueLootTest, TheSourceEndsTheJournalLine) {
  // With a single unique in the tier the pick is certain, so the texts can be written out in full.
  tier(2).uniques = {"stormglass_band"};
  b().awardUnique(tier(2), at, "It lay in the wreck all this time.");
  EXPECT_EQ(lastLine().text,
            "A unique item drops: Stormglass Band! (Tier II · Warden) It lay in the wreck all this time.");
  b().awardUnique(tier(2), at, std::nullopt);
  EXPECT_EQ(lastLine().text, "A unique item drops: Stormglass Band! (Tier II · Warden)");
  // The first award entered the card as found, which makes this one a repeat.
  EXPECT_EQ(b().hero->zoneBanner->title, "Unique Drop!");
  EXPECT_EQ(packCount(b(), "stormglass_band"), 2);
}

// An award resets its own tier's counter only.
TEST_F(UniqueLootTest, AnAwardByAnyRouteResetsOnlyItsTier) {
  progress().pityKills = {{"1", 7}, {"2", 9}, {"ascendant", 11}};
  b().awardUnique(tier(2), at, "It lay in the wreck all this time.");
  // The reset leaves the key in place with the value 0. Counters under other keys keep their
  // values, also under one that is not a tier number.
  EXPECT_EQ(progress().pityKills, (std::map<std::string, std::int64_t>{{"1", 7}, {"2", 0}, {"ascendant", 11}}));
}

TEST_F(UniqueLootTest, NothingIsAwardedOrCountedWithoutATierOrItsUniques) {
  // A threshold of 1 means that a single counted kill already calls for an award, so a missing
  // award below comes from the tables and not from luck.
  tier(1).pity = 1;
  const auto lines = b().journal().size();
  struct Case {
    const char* name;
    std::function<void(LootTablesDefinition&)> change;
    std::optional<std::int64_t> counter;
  };
  const Case cases[] = {
      {"no tiers at all", [](LootTablesDefinition& t) { t.tiers.clear(); }, std::nullopt},
      {"a tier without uniques", [](LootTablesDefinition& t) { t.tiers[0].uniques.clear(); }, std::nullopt},
      // The pity rose but nothing came of it, so it is not reset.
      {"a unique the content lacks", [](LootTablesDefinition& t) { t.tiers[0].uniques = {"no_such_card"}; }, 1},
  };
  // Taken after the threshold was set to 1, so restoring it keeps that value. The restore is
  // needed because the first row clears the tiers, and the later rows reach into tiers[0].
  const LootTablesDefinition shipped = tables();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tables() = shipped;
    c.change(tables());
    progress() = LootProgress{};
    b().rollUniqueDrop(3, false, false, false, at);
    EXPECT_EQ(counter("1"), c.counter);
    // The direct award goes past the kill and its counter, so the award itself has to cope with a
    // tier that has nothing to give. It needs a tier to refer to, hence the check.
    if (!tables().tiers.empty()) b().awardUnique(tables().tiers[0], at, std::nullopt);
    EXPECT_EQ(progress().uniquesLooted, 0);
    EXPECT_TRUE(progress().uniquesFound.empty());
    EXPECT_TRUE(b().inventory().empty());
    // A failed award also stays silent: no line may tell of an item that does not exist.
    EXPECT_EQ(b().journal().size(), lines);
  }
}

// Ranges whose two ends are equal make the rolled values certain. Keys are read as pieces between
// dots with the empty ones dropped: ".skill.mining" works as "skill.mining" and "defense." as
// "defense", while "stat." is left without a stat to name and "defense.x" has a piece too many.
TEST_F(UniqueLootTest, BonusesFollowTheirKeys) {
  struct Case {
    const char* name;
    std::vector<UniqueRoll> rolls;
    std::function<void(const Equippable&)> check;
  };
  const Case cases[] = {
      {"each key its own bonus",
       {{"skill.swordsmanship", 4, 4},
        {"stat.int", 2, 2},
        {"attack_min", 1, 1},
        {"attack_max", 6, 6},
        {"defense", 7, 7}},
       [](const Equippable& e) {
         EXPECT_EQ(e.skillBonus, (std::map<std::string, double>{{"swordsmanship", 4.0}}));
         EXPECT_EQ(e.statBonus, (std::map<std::string, std::int64_t>{{"int", 2}}));
         EXPECT_EQ(e.attackMinBonus, 1);
         EXPECT_EQ(e.attackMaxBonus, 6);
         EXPECT_EQ(e.defenseBonus, 7);
       }},
      {"a maximum below the minimum is raised to it",
       {{"attack_min", 8, 8}, {"attack_max", 3, 3}},
       [](const Equippable& e) {
         EXPECT_EQ(e.attackMinBonus, 8);
         // The maximum rolled 3 and is lifted to the rolled minimum of 8, so the attack range
         // cannot turn upside down.
         EXPECT_EQ(e.attackMaxBonus, 8);
       }},
      {"a later roll of the same bonus wins",
       {{"defense", 1, 1}, {"defense", 9, 9}, {"stat.str", 2, 2}, {"stat.str", 5, 5}},
       [](const Equippable& e) {
         EXPECT_EQ(e.defenseBonus, 9);
         EXPECT_EQ(e.statBonus.at("str"), 5);
       }},
      {"keys that name nothing set nothing",
       {{"luck", 5, 5}, {"skill", 5, 5}, {"stat.", 5, 5}, {"defense.x", 5, 5}, {"", 5, 5}},
       [](const Equippable& e) {
         EXPECT_TRUE(e.skillBonus.empty());
         EXPECT_TRUE(e.statBonus.empty());
         EXPECT_EQ(e.defenseBonus, 0);
       }},
      {"empty pieces of a key do not count",
       {{".skill.mining", 3, 3}, {"defense.", 4, 4}},
       [](const Equippable& e) {
         EXPECT_EQ(e.skillBonus, (std::map<std::string, double>{{"mining", 3.0}}));
         EXPECT_EQ(e.defenseBonus, 4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Entity item = unique("wayfarers_thornblade", c.rolls);
    // One draw per roll, also for the rolls that set nothing.
    SeededRNG expected = b().world.rng;
    for (const UniqueRoll& roll : c.rolls) expected.nextInt(roll.min, roll.max);
    b().rollUniqueBonuses(item);
    // An unknown key still costs its draw, so the values of the rolls after it do not depend on
    // whether the key is understood.
    EXPECT_EQ(b().world.rng, expected);
    c.check(bonusesOf(item));
  }
}

TEST_F(UniqueLootTest, AReversedRangeDrawsBetweenItsEnds) {
  std::set<std::int64_t> seen;
  const Entity item = unique("wayfarers_thornblade", {{"defense", 5, 2}});
  // Re-rolling the same item also shows that a roll replaces the old bonus: if it were added, the
  // values would soon pass 5.
  for (int i = 0; i < 200; ++i) {
    b().rollUniqueBonuses(item);
    seen.insert(bonusesOf(item).defenseBonus);
  }
  // Both ends can come up and nothing outside them does; 200 draws leave ample room for the four
  // values to appear.
  EXPECT_EQ(seen, (std::set<std::int64_t>{2, 3, 4, 5}));
  EXPECT_EQ(b().uniqueRollQuality(item), 1.0);
}

TEST_F(UniqueLootTest, NoBonusesWithoutTheUniqueOrEquippableParts) {
  const Entity plain = *b().spawnItemEntity("iron_ore");
  // This item does have a roll to make, so the unchanged generator below shows that the missing
  // Equippable stops the method before it draws.
  const Entity loose = unique("wayfarers_thornblade", {{"defense", 1, 9}});
  b().world.removeComponent<Equippable>(loose);
  const SeededRNG before = b().world.rng;
  b().rollUniqueBonuses(plain);
  b().rollUniqueBonuses(loose);
  EXPECT_EQ(b().world.rng, before);
  EXPECT_FALSE(b().world.hasComponent<Equippable>(loose));
}

// The pendant is worn first and rolled afterwards, so the stats have to follow a change to an item
// already in its slot, not just the act of putting it on.
TEST_F(UniqueLootTest, ReRollingAWornUniqueUpdatesTheHerosStats) {
  const Entity pendant = unique("hearthglow_pendant", {{"stat.int", 30, 30}});
  b().appendSlot(pendant);
  b().equip(packIndex(b(), "hearthglow_pendant"));
  ASSERT_TRUE(b().hero->equipped.contains(EquipSlot::amulet));
  // Read while the pendant is worn but still without a bonus, since unique() gives it an empty
  // Equippable and nothing has been rolled yet.
  const std::int64_t baseInt = b().world.getComponent<Stats>(heroEntity(b()))->int_;

  b().rollUniqueBonuses(pendant);
  EXPECT_EQ(b().playerStats().int_, baseInt + 30);
  const std::int64_t raisedMana = b().world.getComponent<Mana>(heroEntity(b()))->max;

  auto u = *b().world.getComponent<UniqueItem>(pendant);
  u.rolls = {{"stat.int", 0, 0}};
  b().world.setComponent(u, pendant);
  b().rollUniqueBonuses(pendant);
  EXPECT_EQ(b().playerStats().int_, baseInt);
  EXPECT_EQ(b().world.getComponent<Mana>(heroEntity(b()))->max, GameBridge::maxMana(b().playerStats()));
  // Shows that the first roll had raised the maximum; otherwise the check above could pass on a
  // maximum that never moved.
  EXPECT_LT(b().world.getComponent<Mana>(heroEntity(b()))->max, raisedMana);
}

// The quality of one roll is (bonus - min) / (max - min), and the item's is the mean over its
// rolls. It is not clamped: a strength of 0 in the range 2 to 4 gives (0 - 2) / 2 = -1, and a
// defense of 10 in 0 to 5 gives 2.
TEST_F(UniqueLootTest, QualityIsTheMeanShareOfEachRange) {
  Equippable mid;
  mid.attackMinBonus = 1;
  mid.attackMaxBonus = 4;
  mid.defenseBonus = 10;
  // The fraction is cut off before the share is taken: 3.9 becomes 3, and in a range of 0 to 10
  // that is 0.3 and not 0.39.
  mid.skillBonus = {{"mining", 3.9}};
  mid.statBonus = {{"dex", 7}};
  struct Case {
    const char* name;
    std::vector<UniqueRoll> rolls;
    double quality;
  };
  // The last row adds up as 1/2 for attack_min, 4/4 for attack_max, 0/10 for defense and 3/10 for
  // mining: 1.8 over 4 rolls is 0.45.
  const Case cases[] = {
      {"at the bottom", {{"attack_min", 1, 3}, {"defense", 10, 20}}, 0.0},
      {"at the top", {{"attack_max", 0, 4}, {"stat.dex", 3, 7}}, 1.0},
      {"half way", {{"attack_min", 0, 2}}, 0.5},
      {"a skill bonus loses its fraction", {{"skill.mining", 0, 10}}, 0.3},
      {"a missing bonus counts as 0, below its range", {{"stat.str", 2, 4}}, -1.0},
      {"above its range", {{"defense", 0, 5}}, 2.0},
      {"a range without width and a key that sets nothing count 1", {{"defense", 5, 5}, {"luck", 0, 9}}, 1.0},
      {"a reversed range counts 1", {{"attack_min", 5, 2}}, 1.0},
      {"the mean", {{"attack_min", 0, 2}, {"attack_max", 0, 4}, {"defense", 10, 20}, {"skill.mining", 0, 10}}, 0.45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Entity item = unique("wayfarers_thornblade", c.rolls, mid);
    const auto quality = b().uniqueRollQuality(item);
    ASSERT_TRUE(quality);
    EXPECT_NEAR(*quality, c.quality, 1e-12);
  }

  // Extreme ranges from a damaged item stay finite.
  Equippable top;
  // From the lowest to the highest 64-bit value the width no longer fits a signed 64-bit integer,
  // so a plain integer subtraction would overflow.
  top.defenseBonus = std::numeric_limits<std::int64_t>::max();
  const Entity extreme =
      unique("wayfarers_thornblade",
             {{"defense", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}}, top);
  EXPECT_NEAR(*b().uniqueRollQuality(extreme), 1.0, 1e-9);
  // The draw too has to manage the full range; its result must lie within the ends, which the two
  // bounds below check through the quality.
  b().rollUniqueBonuses(extreme);
  const double rerolled = *b().uniqueRollQuality(extreme);
  EXPECT_GE(rerolled, 0.0);
  EXPECT_LE(rerolled, 1.0);
}

TEST_F(UniqueLootTest, NoQualityForAnItemThatIsNotARolledUnique) {
  // Without rolls there is no mean to take, and the answer is nullopt, not 0 or 1.
  const Entity noRolls = unique("wayfarers_thornblade", {});
  const Entity noBonuses = unique("wayfarers_thornblade", {{"defense", 1, 3}});
  b().world.removeComponent<Equippable>(noBonuses);
  const Entity ordinary = *b().spawnItemEntity("iron_ore");
  for (const Entity item : {noRolls, noBonuses, ordinary}) EXPECT_EQ(b().uniqueRollQuality(item), std::nullopt);
}

TEST_F(UniqueLootTest, AnItemThatFitsGoesIntoThePack) {
  const Entity item = *b().spawnItemEntity("stormglass_band");
  // The tile given lies away from the hero, but an item that fits takes no place on the map and
  // gets no timer.
  b().stowOrDrop(item, {at.x + 5, at.y});
  EXPECT_EQ(packCount(b(), "stormglass_band"), 1);
  EXPECT_FALSE(b().world.hasComponent<Position>(item));
  EXPECT_FALSE(b().world.hasComponent<DespawnTimer>(item));
}

TEST_F(UniqueLootTest, WhatDoesNotFitFallsAtTheHerosFeetAndDespawns) {
  fillPack();
  b().gameTime = 100;
  // A tile other than the hero's, so that the position found below tells which of the two was
  // used.
  const TileCoord elsewhere{at.x + 5, at.y};
  const Entity item = *b().spawnItemEntity("stormglass_band");
  b().stowOrDrop(item, elsewhere);

  EXPECT_EQ(packCount(b(), "stormglass_band"), 0);
  EXPECT_EQ(b().world.getComponent<Position>(item)->tile, at);
  EXPECT_EQ(b().world.getComponent<MapID>(item)->map, MapID::Map::overworld);
  // The item stays for 240 units of game time: 100 + 240 = 340.
  EXPECT_DOUBLE_EQ(b().world.getComponent<DespawnTimer>(item)->expiresAt, 340);
  EXPECT_EQ(lastLine().text, "Too heavy to carry — it falls at your feet.");
  EXPECT_EQ(lastLine().kind, JournalKind::warning);
  EXPECT_FALSE(b().hero->currentCaveEntities.contains(item));

  // A hero away from the board: the given tile.
  b().world.removeComponent<Position>(heroEntity(b()));
  const Entity second = *b().spawnItemEntity("stormglass_band");
  b().stowOrDrop(second, elsewhere);
  EXPECT_EQ(b().world.getComponent<Position>(second)->tile, elsewhere);
}

TEST_F(UniqueLootTest, AUniqueAwardedInACaveWithAFullPackLiesThereUntilItsTimerRunsOut) {
  fillPack();
  const TileCoord spot{at.x + 1, at.y};
  b().hero->currentMap = MapID::Map::cave;
  b().hero->caveFloorTiles = {spot, at};
  // The hero stands beside the tile passed to the award, so the item's position shows that it
  // falls where the hero is.
  b().world.setComponent(Position{spot}, heroEntity(b()));
  tier(1).uniques = {"hearthglow_pendant"};
  b().gameTime = 50;

  b().awardUnique(tier(1), at, std::nullopt);

  // An item dropped in a cave also has to join the set of the cave's entities, which the overworld
  // drop above stays out of.
  ASSERT_EQ(b().hero->currentCaveEntities.size(), 1u);
  const Entity item = b().hero->currentCaveEntities.entities().front();
  EXPECT_EQ(b().world.getComponent<CardIdentity>(item)->definitionID, "hearthglow_pendant");
  EXPECT_EQ(b().world.getComponent<Position>(item)->tile, spot);
  EXPECT_EQ(b().world.getComponent<MapID>(item)->map, MapID::Map::cave);
  // The award counts although the item never reached the pack.
  EXPECT_EQ(progress().uniquesLooted, 1);
  const auto& lines = b().journal();
  ASSERT_GE(lines.size(), 2u);
  // The item is stowed or dropped before the award is announced, which puts the warning ahead of
  // the award line.
  EXPECT_EQ(lines[lines.size() - 2].text, "Too heavy to carry — it falls at your feet.");
  EXPECT_EQ(lines.back().text, "A unique item drops: Hearthglow Pendant! (Tier I · Wayfarer)");

  // The timer ends at 50 + 240 = 290. One unit before that the item is still there, one unit after
  // it is gone.
  b().gameTime = 50 + 239;
  b().tickWorldSimulation();
  EXPECT_TRUE(b().world.isAlive(item));
  b().gameTime = 50 + 241;
  b().tickWorldSimulation();
  EXPECT_FALSE(b().world.isAlive(item));
}

}  // namespace
}  // namespace tolvex::testing
