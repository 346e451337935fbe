/*
 * Checks what the registered components accept, write and compute. The tests on the Components
 * fixture go through a filled registry, type-erased: most parse a sample, add it to an entity,
 * encode it and compare the text. The ComponentRules tests need no registry and build single types
 * directly or decode them from short JSON, with extreme integers beside ordinary ones. Where
 * chance is involved, a generator seeded with 1 makes the result fixed, and comparing generators
 * shows whether a step was used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <unordered_set>

#include "ecs/component_bootstrap.h"
#include "ecs/component_registry.h"
#include "ecs/component_samples.h"
#include "ecs/components/all.h"
#include "ecs/seeded_rng.h"
#include "int64_limits.h"
#include "json/json.h"

namespace tolvex {
namespace {

using testing::int64Max;
using testing::int64Min;

// A value of another JSON kind than `value`, which no field may accept.
json::Value wrongKind(const json::Value& value) {
  if (value.is_number()) return "x";
  if (value.is_string()) return 7;
  // A number, since a lenient reader would easily take 1 for true.
  if (value.is_boolean()) return 1;
  if (value.is_array()) return json::Value::object();
  return json::Value::array();
}

class Components : public ::testing::Test {
 protected:
  void SetUp() override {
    ::testing::internal::CaptureStdout();
    // Standard output is captured around this call to keep anything it prints out of the test log.
    // The capture must end within SetUp, as googletest allows one at a time and the next test
    // starts another.
    ComponentBootstrap::registerAll(registry);
    ::testing::internal::GetCapturedStdout();
  }
  ComponentRegistry registry;
};

TEST_F(Components, SamplesCoverEveryRegisteredKeyOnce) {
  std::set<std::string_view> registered;
  for (const auto& t : samples::registeredTypes()) registered.insert(t.key);
  // Comparing the two sets would miss a component dropped from the type list and the samples
  // together, or a key shared by two types; the fixed count catches both. It has to change with
  // the list.
  EXPECT_EQ(registered.size(), 53u);
  std::set<std::string_view> sampled;
  // insert reports false for a key seen before, which the set alone would hide.
  for (const auto& s : samples::componentSamples) EXPECT_TRUE(sampled.insert(s.key).second) << s.key;
  EXPECT_EQ(sampled, registered);
}

// Every registered component at once: defaults of a minimal record, the exact
// keys written back, required keys enforced, wrong kinds refused, unknown keys
// ignored, and a full record (optionals present) kept whole.
TEST_F(Components, DecodeDefaultsAndWrittenKeys) {
  for (const auto& type : samples::registeredTypes()) {
    SCOPED_TRACE(std::string(type.key));
    const auto* sample = samples::sampleFor(type.key);
    ASSERT_NE(sample, nullptr);
    const auto writeBack = [&](const json::Value& v) { return samples::writeBack(registry, type, v); };

    const auto minimal = json::parse(sample->minimal);
    EXPECT_EQ(writeBack(minimal), sample->written);
    EXPECT_EQ(writeBack(json::parse(sample->written)), sample->written);
    EXPECT_EQ(writeBack(json::parse(sample->full)), sample->full);

    auto withExtra = minimal;
    withExtra["zz_unknown"] = json::Value::array({1, 2});
    EXPECT_EQ(writeBack(withExtra), sample->written);

    for (const auto& [key, value] : minimal.items()) {
      SCOPED_TRACE("required " + key);
      // Edits a copy, since erasing from minimal would upset the loop over it.
      auto without = minimal;
      without.erase(key);
      EXPECT_THROW(writeBack(without), json::DecodeError);
      auto nulled = minimal;
      nulled[key] = nullptr;
      EXPECT_THROW(writeBack(nulled), json::DecodeError);
    }

    const auto full = json::parse(sample->full);
    for (const auto& [key, value] : full.items()) {
      SCOPED_TRACE("wrong kind " + key);
      // Starting from full takes in the optional keys, so an optional of the wrong kind must be
      // refused and not treated as absent. Only top-level values are swapped; the next test has
      // rows for deeper ones.
      auto wrong = full;
      wrong[key] = wrongKind(value);
      EXPECT_THROW(writeBack(wrong), json::DecodeError);
    }

    if (type.marker) {
      for (const char* any : {"5", "null", "[1]", R"({"x":1})"}) EXPECT_EQ(writeBack(json::parse(any)), "{}") << any;
    } else {
      // Matters for types without required keys, such as ai: a reader that took an array for an
      // empty object would pass the loops above.
      EXPECT_THROW(writeBack(json::Value::array()), json::DecodeError);
    }
  }
}

TEST_F(Components, EnumerationWordsAreExact) {
  struct Case {
    const char* key;
    const char* text;
    bool ok;
  };
  // More than words is tested here. An integer field refuses 2.5 but takes 2.0, a whole number
  // written with a point; a flag refuses 1; an entity id refuses -1. The position and skills rows
  // show that errors inside a nested object are found as well.
  const Case cases[] = {
      {"card_identity", R"({"cardType":"creature","definitionID":"wolf"})", true},
      {"card_identity", R"({"cardType":"Creature","definitionID":"wolf"})", false},
      {"sprite_info", R"({"cardType":"monster","emoji":"W"})", false},
      {"map_id", R"({"map":"town"})", false},
      {"rune_mark", R"({"map":"town","place":"p","tile":{"x":0,"y":0}})", false},
      {"gate_portal", R"({"closesAt":1,"destMap":"dungeon","destName":"n","destTile":{"x":0,"y":0}})", false},
      {"equippable", R"({"slot":"Weapon"})", false},
      {"equippable", R"({"slot":"boots"})", true},
      {"position", R"({"tile":{"x":1}})", false},
      {"health", R"({"current":2.5,"max":3})", false},
      {"health", R"({"current":2.0,"max":3})", true},
      {"draggable", R"({"enabled":1})", false},
      {"skills", R"({"values":{"mining":"12"}})", false},
      {"spawner", R"({"candidates":["a"],"currentEntityID":-1,"respawnAt":0,"weights":[1]})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.text);
    if (c.ok) {
      EXPECT_NO_THROW(registry.decode(c.key, json::parse(c.text)));
    } else {
      EXPECT_THROW(registry.decode(c.key, json::parse(c.text)), json::DecodeError);
    }
  }
}

TEST(ComponentRules, DefaultsThatFollowAnotherKey) {
  // A missing current takes the value of max, here 20. It does not work the other way round: with
  // only current given, max stays at its default of 10.
  EXPECT_EQ(json::decodeText<Mana>(R"({"max":20})").current, 20);
  const auto partial = json::decodeText<Mana>(R"({"current":3})");
  EXPECT_EQ(partial.current, 3);
  EXPECT_EQ(partial.max, 10);
  // Null counts as absent here, so current follows max again.
  EXPECT_EQ(json::decodeText<Mana>(R"({"current":null,"max":7})").current, 7);
  EXPECT_EQ(Mana(std::nullopt, 20).current, 20);
  EXPECT_EQ(Mana(4).max, 10);

  const auto fresh = json::decodeText<Equippable>(R"({"slot":"body","wear_max":40})");
  EXPECT_EQ(fresh.wearCurrent, 40);
  EXPECT_FALSE(fresh.isBroken());
  EXPECT_TRUE(json::decodeText<Equippable>(R"({"slot":"body","wear_max":40,"wear_current":0})").isBroken());
  // With a wear_max of 0 the item does not wear: it is not broken even at -3, and its fraction is
  // 1.0 instead of a division by zero. With a real maximum the fraction has no lower limit, so -2
  // of 4 gives -0.5.
  const auto neverWears = json::decodeText<Equippable>(R"({"slot":"body","wear_max":0,"wear_current":-3})");
  EXPECT_FALSE(neverWears.isBroken());
  EXPECT_EQ(neverWears.wearFraction(), 1.0);
  EXPECT_EQ(json::decodeText<Equippable>(R"({"slot":"ring","wear_max":4,"wear_current":-2})").wearFraction(), -0.5);

  // A value that is present is never replaced by the default.
  const auto heal0 = json::decodeText<Consumable>(R"({"heal":0,"apply_status":"strength"})");
  EXPECT_EQ(heal0.healAmount, 0);
  EXPECT_EQ(heal0.applyStatus, "strength");
  EXPECT_EQ(json::decodeText<CreatureAI>(R"({"aggro_range":0})").aggroRange, 0);

  const Equippable made(EquipSlot::shield, 0, 0, 2, 0, {}, {}, 30);
  EXPECT_EQ(made.wearMax, 30);
  EXPECT_EQ(made.wearCurrent, 30);
  EXPECT_EQ(made.range, 1);
  struct RangeCase {
    std::int64_t range;
    bool ranged;
  };
  for (const auto& c : {RangeCase{0, false}, RangeCase{1, false}, RangeCase{2, true}, RangeCase{5, true}}) {
    Equippable e;
    e.range = c.range;
    EXPECT_EQ(e.isRanged(), c.ranged) << c.range;
  }
}

TEST(ComponentRules, WorkingStateIsNeverCoded) {
  CreatureAI ai;
  ai.lastMoveTime = 12.5;
  ai.lastAttackTime = 3.0;
  const auto back = json::decodeText<CreatureAI>(json::encodeText(ai));
  EXPECT_EQ(back.lastMoveTime, 0.0);
  EXPECT_EQ(back.lastAttackTime, 0.0);

  CreatureInfo info;
  info.returningHome = true;
  const auto text = json::encodeText(info);
  // Looks at the text itself, since a flag that is written but ignored on reading would pass the
  // next check.
  EXPECT_EQ(text.find("returning"), std::string::npos);
  EXPECT_FALSE(json::decodeText<CreatureInfo>(text).returningHome);
}

TEST(ComponentRules, TagsAreASortedSet) {
  auto tags = json::decodeText<Tags>(R"({"values":["b","a","b"]})");
  EXPECT_EQ(tags.values.size(), 2u);
  tags.add("hostile");
  tags.add("hostile");
  tags.remove("missing");
  tags.remove("a");
  EXPECT_TRUE(tags.has("hostile"));
  EXPECT_FALSE(tags.has("Hostile"));
  EXPECT_FALSE(tags.has("a"));
  EXPECT_EQ(json::encodeText(tags), R"({"values":["b","hostile"]})");
}

TEST(ComponentRules, HealthAndMana) {
  struct Case {
    const char* name;
    std::int64_t current, max, amount;
    bool heal;
    std::int64_t expected;
  };
  // The two methods are limited on opposite sides. damage stops at 0 but not at max, so a damage
  // of int64Min ends at int64Max, far above 20; heal stops at max but not at 0. heal applies its
  // limit even for an amount of 0, which brings 25 down to 20.
  const Case cases[] = {
      {"damage below zero", 5, 20, 8, false, 0},
      {"damage by zero", 5, 20, 0, false, 5},
      {"heal above max by zero", 25, 20, 0, true, 20},
      {"heal to max", 18, 20, 5, true, 20},
      {"heal has no lower bound", -5, 20, 2, true, -3},
      {"damage cannot overflow", 5, 20, int64Min, false, int64Max},
      {"heal cannot overflow", int64Max - 1, int64Max, int64Max, true, int64Max},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Health h{c.current, c.max};
    if (c.heal) {
      h.heal(c.amount);
    } else {
      h.damage(c.amount);
    }
    EXPECT_EQ(h.current, c.expected);
  }
  EXPECT_TRUE((Health{0, 5}.isDead()));
  EXPECT_FALSE((Health{1, 5}.isDead()));

  Mana m(4, 10);
  // Spending is all or nothing: asking for 5 of 4 takes nothing.
  EXPECT_FALSE(m.spend(5));
  EXPECT_EQ(m.current, 4);
  EXPECT_TRUE(m.spend(4));
  EXPECT_EQ(m.current, 0);
  m.restore(int64Max);
  EXPECT_EQ(m.current, 10);
  Mana hostile(int64Max, int64Max);
  // Spending a negative amount would add it, here int64Max on top of int64Max, so the result has
  // to stay at the end of the range.
  EXPECT_TRUE(hostile.spend(int64Min + 1));
  EXPECT_EQ(hostile.current, int64Max);
}

TEST(ComponentRules, AttackRollsOnceAndNeverBelowZero) {
  // Both bounds can be rolled. 1082269761 % 6 is 3, so the first row gives 4. The modifier is
  // added to the roll and the sum kept at 0 or above: 4 - 10 becomes 0.
  struct Case {
    const char* name;
    Attack attack;
    std::int64_t expected;
  };
  // From seed 1 the first step gives 1082269761.
  const Case cases[] = {
      {"1 to 6", {1, 6, 0, 0.0}, 1 + 1082269761 % 6},
      {"modifier sinks to zero", {4, 4, -10, 0.0}, 0},
      {"modifier added", {4, 4, 3, 0.5}, 7},
      // Reversed bounds roll like the ordered ones.
      {"min above max", {6, 1, 0, 0.0}, 1 + 1082269761 % 6},
      {"sum cannot overflow", {int64Max, int64Max, int64Max, 0.0}, int64Max},
      {"widest range", {int64Min, int64Max, 0, 0.0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeededRNG rng(1);
    const auto value = c.attack.roll(rng);
    // The span from int64Min to int64Max holds 2^64 values, one more than an unsigned 64-bit
    // number can state. This row asks only for a result that is not negative, and its expected
    // value is unused.
    if (std::string_view(c.name) == "widest range") {
      EXPECT_GE(value, 0);
    } else {
      EXPECT_EQ(value, c.expected);
    }
    // A roll must use exactly one step, even when equal bounds fix the result; otherwise an
    // attack's numbers would shift later draws from the same generator.
    SeededRNG oneStep(1);
    oneStep.next();
    EXPECT_EQ(rng, oneStep);
  }
}

TEST(ComponentRules, DefenseTotal) {
  EXPECT_EQ(json::decodeText<Defense>(R"({"base":2})").total(), 2);
  EXPECT_EQ((Defense{3, -1, 0.0}.total()), 2);
  EXPECT_EQ((Defense{int64Max, 5, 0.0}.total()), int64Max);
}

TEST(ComponentRules, StatusEffectsStackTickAndRemove) {
  StatusEffects s;
  // The second poisoned merges into the first: stacks add up to 3, and its shorter 3 turns do not
  // cut the 5 short.
  s.add({"poisoned", 5, 2});
  s.add({"poisoned", 3, 1});
  s.add({"blessed", 2});
  ASSERT_EQ(s.active.size(), 2u);
  EXPECT_EQ(s.active[0], (StatusEffect{"poisoned", 5, 3}));
  EXPECT_EQ(s.active[1], (StatusEffect{"blessed", 2, 1}));

  StatusEffects ticking{{{"a", 1}, {"b", 3}, {"c", 0}}};
  // Takes one turn from each effect and drops those at 0 or below: a goes from 1 to 0, c is
  // already at 0, and b stays with 2.
  ticking.tickAll();
  ASSERT_EQ(ticking.active.size(), 1u);
  EXPECT_EQ(ticking.active[0], (StatusEffect{"b", 2, 1}));

  // Reading does not merge as add does, so one id can be listed twice, and remove has to take out
  // both.
  auto twice = json::decodeText<StatusEffects>(
      R"({"active":[{"status_id":"x","remaining_turns":1},{"status_id":"y","remaining_turns":1},)"
      R"({"status_id":"x","remaining_turns":2}]})");
  EXPECT_TRUE(twice.has("x"));
  twice.remove("x");
  twice.remove("absent");
  ASSERT_EQ(twice.active.size(), 1u);
  EXPECT_FALSE(twice.has("x"));

  // Hostile saved numbers saturate rather than overflow.
  StatusEffects hostile{{{"z", int64Min, int64Max}}};
  hostile.add({"z", 1, 5});
  EXPECT_EQ(hostile.active[0].stacks, int64Max);
  StatusEffects bottom{{{"z", int64Min}}};
  bottom.tickAll();
  EXPECT_TRUE(bottom.active.empty());
}

TEST(ComponentRules, SkillsAndStats) {
  Skills skills;
  EXPECT_EQ(skills.value(SkillID::mining), 0.0);
  EXPECT_EQ(skills.total(), 0.0);
  struct Case {
    double in, stored;
  };
  // Values are rounded to one decimal, halves away from zero: 0.25 becomes 0.3 and -0.25 becomes
  // -0.3.
  for (const auto& c :
       {Case{0.25, 0.3}, Case{-0.25, -0.3}, Case{0.05, 0.1}, Case{99.95, 100.0}, Case{12.345, 12.3}, Case{7, 7.0}}) {
    skills.set(SkillID::tailoring, c.in);
    EXPECT_EQ(skills.value(SkillID::tailoring), c.stored) << c.in;
  }
  // Multiplying this by 10 to round it would give infinity, so it must be stored as given.
  skills.set(SkillID::tailoring, 1e308);
  EXPECT_EQ(skills.value(SkillID::tailoring), 1e308);

  auto decoded = json::decodeText<Skills>(R"({"values":{"mining":10.5,"Mining":4,"bogus":2}})");
  // Unknown names, including Mining with a capital, stay separate but count in the total: 10.5 + 4
  // + 2 = 16.5.
  EXPECT_EQ(decoded.value(SkillID::mining), 10.5);
  EXPECT_EQ(decoded.total(), 16.5);
  EXPECT_EQ(json::enumFromText<SkillID>("Mining"), std::nullopt);
  EXPECT_EQ(json::enumFromText<SkillID>("cooking"), SkillID::cooking);

  EXPECT_EQ(json::allCases<SkillID>().size(), 16u);
  EXPECT_EQ(displayName(SkillID::lumberjacking), "Lumberjacking");
  EXPECT_EQ(category(SkillID::healing), SkillCategory::combat);
  EXPECT_EQ(category(SkillID::foraging), SkillCategory::gathering);
  const auto healingStats = stats(SkillID::healing);
  ASSERT_EQ(healingStats.size(), 2u);
  EXPECT_EQ(healingStats[0], StatID::int_);
  EXPECT_EQ(healingStats[1], StatID::dex);
  EXPECT_EQ(stats(SkillID::archery).size(), 1u);
  EXPECT_EQ(displayName(StatID::int_), "Intelligence");
  EXPECT_EQ(json::toText(StatID::int_), "int");

  struct RaiseCase {
    Stats before;
    StatID stat;
    bool rose;
    Stats after;
  };
  // A stat rises by one if it is below 100 and the three together are below 250: 99, 80, 70 sum to
  // 249 and pass, while 90, 90, 70 are at 250 and do not. The rows with extreme values need a sum
  // that does not wrap.
  const RaiseCase raises[] = {
      {{100, 50, 50}, StatID::str, false, {100, 50, 50}},      {{100, 50, 50}, StatID::dex, true, {100, 51, 50}},
      {{90, 90, 70}, StatID::int_, false, {90, 90, 70}},       {{99, 80, 70}, StatID::str, true, {100, 80, 70}},
      {{int64Max, int64Max, 0}, StatID::int_, false, {int64Max, int64Max, 0}}, {{int64Min, int64Min, 5}, StatID::int_, true, {int64Min, int64Min, 6}},
  };
  for (const auto& c : raises) {
    Stats s = c.before;
    EXPECT_EQ(s.raise(c.stat), c.rose);
    EXPECT_EQ(s.str, c.after.str);
    EXPECT_EQ(s.dex, c.after.dex);
    EXPECT_EQ(s.int_, c.after.int_);
  }
}

TEST(ComponentRules, ActionTimer) {
  ActionTimer t{2.0, 0.0, {}, {}};
  EXPECT_EQ(t.progress(), 0.0);
  EXPECT_FALSE(t.isComplete());
  // elapsed runs on past the total, to 2.5 of 2.0, while progress stops at 1.0. Below zero there
  // is no limit: -1.0 of 2.0 is -0.5.
  t.tick(1.5);
  t.tick(1.0);
  EXPECT_EQ(t.elapsed, 2.5);
  EXPECT_EQ(t.progress(), 1.0);
  EXPECT_TRUE(t.isComplete());

  ActionTimer zero{0.0, 0.0, {}, {}};
  EXPECT_TRUE(zero.isComplete());
  EXPECT_EQ(zero.progress(), 1.0);
  ActionTimer negative{2.0, -1.0, {}, {}};
  EXPECT_EQ(negative.progress(), -0.5);
  // Ordered comparisons with NaN are false, so the timer does not count as complete, although
  // progress reports 1.0.
  ActionTimer nan{std::numeric_limits<double>::quiet_NaN(), 1.0, {}, {}};
  EXPECT_FALSE(nan.isComplete());
  EXPECT_EQ(nan.progress(), 1.0);
}

TEST(ComponentRules, ResourceNodeAndCreatureInfo) {
  struct NodeCase {
    const char* skill;
    const char* tool;
    std::optional<SkillID> skillID;
    std::optional<EquipSlot> slot;
  };
  const NodeCase nodes[] = {
      {"mining", "", SkillID::mining, std::nullopt},
      {"mining", "pickaxe", SkillID::mining, EquipSlot::pickaxe},
      {"Mining", "spoon", std::nullopt, std::nullopt},
  };
  for (const auto& c : nodes) {
    ResourceNode n;
    n.skill = c.skill;
    n.tool = c.tool;
    EXPECT_EQ(n.skillID(), c.skillID) << c.skill;
    EXPECT_EQ(n.requiredSlot(), c.slot) << c.tool;
  }

  struct RatingCase {
    std::int64_t level;
    bool champion, boss, legend;
    double rating;
    bool personal;
  };
  // Each level counts 1.2 and a champion adds 8: level 5 goes from 6 to 14, and 36 becomes 44 in
  // the last two rows. Personal loot goes to the rows with at least one flag set.
  const RatingCase ratings[] = {
      {1, false, false, false, 1.2, false}, {5, false, false, false, 6.0, false}, {5, true, false, false, 14.0, true},
      {10, false, true, true, 36.0, true},  {10, true, true, true, 44.0, true},
  };
  for (const auto& c : ratings) {
    CreatureInfo info;
    info.level = c.level;
    info.champion = c.champion;
    info.boss = c.boss;
    info.legend = c.legend;
    EXPECT_DOUBLE_EQ(info.combatRating(), c.rating) << c.level;
    EXPECT_EQ(info.givesPersonalLoot(), c.personal);
  }
}

TEST(ComponentRules, SpawnerPicksOnlyCandidatesThatExist) {
  // With weights 1 and 3, a draw of 0 falls on a and 1 to 3 on b, so a draw of 1 gives index 1.
  // When the lists differ in length, the index must still name a candidate: with a alone, the
  // second weight must not lead to index 1.
  struct Case {
    const char* name;
    std::vector<std::string> candidates;
    std::vector<std::int64_t> weights;
    std::optional<std::size_t> index;
    bool draws;
  };
  // From seed 1 the first step is 1082269761: modulo 4 that is 1.
  const Case cases[] = {
      {"well formed", {"a", "b"}, {1, 3}, 1, true},
      {"all zero picks the first", {"a", "b"}, {0, 0}, 0, false},
      {"no candidates", {}, {1, 3}, std::nullopt, false},
      {"fewer weights", {"a", "b", "c"}, {1, 3}, 1, true},
      {"more weights", {"a"}, {1, 3}, 0, true},
      {"no weights", {"a", "b"}, {}, std::nullopt, false},
      {"negative weights", {"a", "b"}, {5, -2, 9}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Spawner spawner{c.candidates, c.weights, 0.0, std::nullopt};
    SeededRNG rng(1);
    const auto index = spawner.pickIndex(rng);
    EXPECT_EQ(index, c.index);
    if (index) {
      EXPECT_LT(*index, c.candidates.size());
    }
    // The generator still equals a fresh one only if pickIndex took no step. Rows with nothing to
    // choose by, such as weights that are all zero, must leave it untouched.
    EXPECT_EQ(rng == SeededRNG(1), !c.draws);
  }
}

TEST(ComponentRules, ItemQualityTables) {
  struct Case {
    std::int64_t tier;
    std::string_view name;
    double multiplier;
  };
  const Case cases[] = {
      {0, "Normal", 1.0},    {1, "Exceptional", 1.2},  {2, "Fine", 1.15}, {5, "Legendary", 1.8},
      {6, "Legendary", 1.8}, {int64Max, "Legendary", 1.8}, {-1, "", 1.0},     {int64Min, "", 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ItemQuality::displayName(c.tier), c.name) << c.tier;
    EXPECT_EQ(ItemQuality::multiplier(c.tier), c.multiplier) << c.tier;
  }
  // The member name() gives nothing for tier 0, although displayName calls that tier Normal.
  EXPECT_EQ((ItemQuality{0, {}, {}}.name()), "");
  EXPECT_EQ((ItemQuality{3, {}, {}}.name()), "Superior");

  const UniqueRoll a{"stat.str", 1, 5};
  EXPECT_EQ(a, (UniqueRoll{"stat.str", 1, 5}));
  EXPECT_NE(a, (UniqueRoll{"stat.str", 5, 1}));
  // Equal rolls must also hash alike for the repeated one to be dropped. A roll of 1 to 5 and one
  // of 5 to 1 stay separate, which leaves two.
  std::unordered_set<UniqueRoll> set{a, UniqueRoll{"stat.str", 1, 5}, UniqueRoll{"stat.str", 5, 1}};
  EXPECT_EQ(set.size(), 2u);
}

TEST(ComponentRules, GhostAndCorpse) {
  EXPECT_FALSE(json::decodeText<Ghost>(R"({"diedAt":1,"corpse":null})").corpse.has_value());
  const auto corpse = json::decodeText<Corpse>(
      R"({"owner":1,"ownerName":"Ann","items":[9,2,5],"equipped":{"not_a_slot":4},"gold":0,"decaysAt":9})");
  // Items keep their saved order, and equipped takes keys that name no slot.
  EXPECT_EQ(corpse.items, (std::vector<std::uint64_t>{9, 2, 5}));
  EXPECT_EQ(corpse.equipped.at("not_a_slot"), 4u);
}

}  // namespace
}  // namespace tolvex
