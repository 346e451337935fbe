/*
 * Pins the fixed numbers, texts and JSON forms of the core records, so that a change to a tuning
 * table or to the saved format shows up as a failing row. Most tests walk a table of cases, with
 * SCOPED_TRACE naming the row that failed. The JSON tests work as a pair: one takes values to
 * their text and back through roundTrip, the other lists texts that decoding has to refuse. The
 * helpers for both come from the shared record cases. No state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/core/character_template.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/core/skill_tuning.h"
#include "game/core/world_options.h"
#include "game/items/items_records.h"
#include "game/record_cases.h"
#include "json/json.h"

namespace tolvex {
namespace {

using namespace testing;  // the shared record cases (game/record_cases.h)

// ---- World options ----------------------------------------------------------

TEST(WorldOptions, NamesNumbersAndSubtitles) {
  // One row for each pace. The multipliers are compared with exact equality, so a literal here has
  // to be the same decimal as the one in the game's table.
  struct Case {
    WorldPace pace;
    std::string_view name;
    int hours;
    double gain, monsters, crafting, loot;
    std::string_view subtitle;
  };
  const Case cases[] = {
      {WorldPace::swift, "Swift", 1, 3.55, 1.6, 1.75, 1.5,
       "About 1 hour to Grand Master \u00b7 monsters \u00d71.6, crafting \u00d71.75 materials, loot \u00d71.5"},
      {WorldPace::brisk, "Brisk", 5, 0.7, 1.3, 1.35, 1.25,
       "About 5 hours to Grand Master \u00b7 monsters \u00d71.3, crafting \u00d71.35 materials, loot \u00d71.25"},
      {WorldPace::standard, "Standard", 10, 0.35, 1, 1, 1, "About 10 hours to Grand Master"},
      {WorldPace::patient, "Patient", 30, 0.117, 1, 1, 1, "About 30 hours to Grand Master"},
      {WorldPace::legendary, "Legendary", 50, 0.07, 1, 1, 1, "About 50 hours to Grand Master"},
  };
  // A pace added to the enum fails here until it gets a row. It is an assertion because the loop
  // below indexes both lists with one counter.
  ASSERT_EQ(std::size(cases), json::allCases<WorldPace>().size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // Fixes the order of the enum's cases as well as their number.
    EXPECT_EQ(json::allCases<WorldPace>()[i], c.pace);
    EXPECT_EQ(displayName(c.pace), c.name);
    EXPECT_EQ(hoursToGrandmaster(c.pace), c.hours);
    EXPECT_EQ(gainRate(c.pace), c.gain);
    EXPECT_EQ(monsterStrength(c.pace), c.monsters);
    EXPECT_EQ(craftingCost(c.pace), c.crafting);
    EXPECT_EQ(lootMultiplier(c.pace), c.loot);
    // The subtitle names the multipliers just for the paces where they differ from 1: swift and
    // brisk list theirs, while standard stops after the hours. One hour is written in the
    // singular. The escapes in the table are a middle dot and a multiplication sign.
    EXPECT_EQ(subtitle(c.pace), c.subtitle);
  }
  EXPECT_EQ(displayName(GameMode::carefree), "Carefree");
  EXPECT_EQ(subtitle(GameMode::hardcore), "Lose everything on death");
  EXPECT_EQ(displayName(DeathRule::corpse), "Your corpse holds your things");
  EXPECT_EQ(displayName(DeathRule::keep), "You keep your things");
  EXPECT_EQ(displayName(ClothWear::crumble), "Dusted cloth wears out for good");
}

TEST(WorldOptions, SavedTextsFallBackToDefaults) {
  using Text = std::optional<std::string>;
  struct Case {
    Text text;
    GameMode mode;
    WorldPace pace;
    DeathRule death;
    ClothWear cloth;
  };
  // An absent text, an unknown one and an empty one all give the same defaults. "Swift" counts as
  // unknown because saved texts use the lower-case case name, not the display name.
  const Case cases[] = {
      {std::nullopt, GameMode::standard, WorldPace::standard, DeathRule::keep, ClothWear::repair},
      {"Swift", GameMode::standard, WorldPace::standard, DeathRule::keep, ClothWear::repair},
      {"", GameMode::standard, WorldPace::standard, DeathRule::keep, ClothWear::repair},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(absent)"));
    EXPECT_EQ(gameModeOrDefault(c.text), c.mode);
    EXPECT_EQ(paceOrDefault(c.text), c.pace);
    EXPECT_EQ(deathRuleOrDefault(c.text), c.death);
    EXPECT_EQ(clothWearOrDefault(c.text), c.cloth);
    // The template and the sort mode have one default for all three rows, so they need no column
    // in the table.
    EXPECT_EQ(templateOrDefault(c.text), CharacterTemplate::warrior);
    EXPECT_EQ(sortModeOrDefault(c.text), InventorySortMode::category);
  }
  // The other side of the rule: a known text has to win over the default. Each value here differs
  // from its default, so a function that ignored its argument would fail.
  EXPECT_EQ(paceOrDefault("swift"), WorldPace::swift);
  EXPECT_EQ(gameModeOrDefault("hardcore"), GameMode::hardcore);
  EXPECT_EQ(deathRuleOrDefault("corpse"), DeathRule::corpse);
  EXPECT_EQ(clothWearOrDefault("crumble"), ClothWear::crumble);
  EXPECT_EQ(templateOrDefault("artisan"), CharacterTemplate::artisan);
  EXPECT_EQ(sortModeOrDefault("manual"), InventorySortMode::manual);
  // Plain decoding stays strict. The text that paceOrDefault turns into the standard pace is an
  // error here, so the leniency belongs to the OrDefault functions and not to the JSON layer.
  EXPECT_THROW(json::decodeText<WorldPace>(R"("Swift")"), json::DecodeError);
}

// ---- Templates and skill tuning ---------------------------------------------

TEST(CharacterTemplates, StartingNumbers) {
  // The skill columns name one skill of the template with its starting value, and the last two
  // columns are the lengths of the spell and kit lists.
  struct Case {
    CharacterTemplate t;
    std::string_view name;
    std::int64_t str, dex, intelligence, gold;
    SkillID best;
    double bestValue;
    std::size_t spellCount;
    std::size_t kitSize;
  };
  const Case cases[] = {
      {CharacterTemplate::warrior, "Warrior", 50, 35, 15, 60, SkillID::swordsmanship, 35, 1, 11},
      {CharacterTemplate::mage, "Mage", 25, 25, 50, 60, SkillID::magery, 40, 4, 10},
      {CharacterTemplate::ranger, "Ranger", 35, 50, 15, 60, SkillID::archery, 40, 1, 10},
      {CharacterTemplate::artisan, "Artisan", 50, 25, 25, 150, SkillID::mining, 35, 1, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(displayName(c.t), c.name);
    EXPECT_EQ(stats(c.t).str, c.str);
    EXPECT_EQ(stats(c.t).dex, c.dex);
    EXPECT_EQ(stats(c.t).int_, c.intelligence);
    EXPECT_EQ(gold(c.t), c.gold);
    EXPECT_EQ(skills(c.t).size(), 5u);
    // A skill missing from the template makes at() throw, which fails the test rather than
    // comparing against a made-up zero.
    EXPECT_EQ(skills(c.t).at(c.best), c.bestValue);
    EXPECT_EQ(spells(c.t).size(), c.spellCount);
    EXPECT_EQ(spells(c.t).front(), "mend");
    const auto& k = kit(c.t);
    // Asserted before indexing: the lines below read entries 0 and 2 and the last one, which a
    // shorter kit might not have.
    ASSERT_EQ(k.size(), c.kitSize);
    EXPECT_EQ(k[0], (KitEntry{"stone_axe", 1, true}));
    EXPECT_EQ(k[2], (KitEntry{"fishing_pole", 1, true}));
    // The last kit entry is the one place where the mage's row differs in kind: it ends with
    // potions, the other three with moonpetal.
    if (c.t == CharacterTemplate::mage) {
      EXPECT_EQ(k.back(), (KitEntry{"lesser_heal_potion", 3, false}));
    } else {
      EXPECT_EQ(k.back(), (KitEntry{"moonpetal", 4, false}));
    }
  }
  EXPECT_EQ(spells(CharacterTemplate::mage), (std::vector<std::string>{"mend", "spark", "weaken", "frost_bolt"}));
  EXPECT_EQ(id(CharacterTemplate::ranger), "ranger");
  EXPECT_EQ(json::encodeText(CharacterTemplate::mage), R"("mage")");
}

TEST(SkillTuning, TitlesAndGains) {
  struct Case {
    double value;
    std::string_view title;
    double gain;
  };
  // The values sit on both sides of the steps. Titles and gains do not change at the same points:
  // from 19.9 to 20 the gain drops from 0.5 to 0.3 while the title stays Novice, and from 49.99 to
  // 50 the title becomes Journeyman while the gain stays 0.2. A value exactly on a step belongs to
  // the upper side, as 80 does with its gain of 0.05.
  const Case cases[] = {
      {0, "Untrained", 0.5},      {9.9, "Untrained", 0.5},  {19.9, "Novice", 0.5},    {20, "Novice", 0.3},
      {49.99, "Apprentice", 0.2}, {50, "Journeyman", 0.2},  {79.9, "Expert", 0.1},    {80, "Adept", 0.05},
      {100, "Grandmaster", 0.05}, {174.9, "Exalted", 0.05}, {200, "Ascendant", 0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(SkillTuning::title(c.value), c.title);
    EXPECT_EQ(SkillTuning::gainAmount(c.value), c.gain);
  }
  // Ties the two constants together: raising the cap without a milestone to match, or the reverse,
  // fails here.
  EXPECT_EQ(SkillTuning::milestones.back(), SkillTuning::cap);
}

// ---- JSON forms --------------------------------------------------------------

TEST(CoreRecords, ExactFormsRoundTrip) {
  // One picture shared by the banner, spell and projectile rows; its JSON is spliced into their
  // texts, so the two lines have to agree.
  const ArtRef art{"sword", "#AABBCC"};
  const std::string artJson = R"({"icon":"sword","tint":"#AABBCC"})";
  // The forms to keep: a case without data is its name over an empty object, as {"crit":{}}, and a
  // scene event puts its record under "_0". An empty optional is left out and not written as null,
  // as with the missing note and hero. Fields left at their defaults are still written, as the
  // spell's areaRadius and fizzled are. The largest entity id, 18446744073709551615, has to
  // survive whole; a double would round it.
  const std::vector<RoundTrip> cases = {
      roundTrip("damage kind", DamageKind::crit, R"({"crit":{}})"),
      roundTrip("text style", FloatingTextStyle::gold, R"({"gold":{}})"),
      roundTrip("journal kind", JournalKind::loot, R"({"loot":{}})"),
      roundTrip("move none", MoveResult::none(), R"({"none":{}})"),
      roundTrip("move moved", MoveResult::moved({3, -2}), R"({"moved":{"to":{"x":3,"y":-2}}})"),
      roundTrip("move bumped", MoveResult::bumped({1, 2}, Entity{9}, 4, true, DamageKind::gather),
                R"({"bumped":{"target":{"x":1,"y":2},"hitEntity":{"id":9},"damage":4,"destroyed":true,
                    "kind":{"gather":{}}}})"),
      roundTrip("move cast", MoveResult::cast({0, 5}, false), R"({"cast":{"target":{"x":0,"y":5},"caught":false}})"),
      roundTrip("journal entry", JournalEntry{61, "Hi", JournalKind::quest, 2.5},
                R"({"id":61,"text":"Hi","kind":{"quest":{}},"time":2.5})"),
      roundTrip("banner", ZoneBanner{2, "T", "S", art, false},
                R"({"id":2,"title":"T","subtitle":"S","danger":false,"art":)" + artJson + "}"),
      roundTrip("attack without note", SceneEvent(CreatureAttackEvent{Entity{7}, 3, {1, 1}, std::nullopt}),
                R"({"attack":{"_0":{"creature":{"id":7},"damage":3,"tile":{"x":1,"y":1}}}})"),
      roundTrip("attack with note", CreatureAttackEvent{Entity{7}, 0, {1, 1}, "Dodge"},
                R"({"creature":{"id":7},"damage":0,"tile":{"x":1,"y":1},"note":"Dodge"})"),
      roundTrip("move event", SceneEvent(CreatureMoveEvent{Entity{2}, {0, 0}, {0, 1}}),
                R"({"move":{"_0":{"entity":{"id":2},"from":{"x":0,"y":0},"to":{"x":0,"y":1}}}})"),
      roundTrip("heal event", SceneEvent(HealEvent{5, std::nullopt}), R"({"heal":{"_0":{"amount":5}}})"),
      roundTrip("heal for hero", HealEvent{5, std::numeric_limits<EntityID>::max()},
                R"({"amount":5,"hero":18446744073709551615})"),
      roundTrip(
          "spell event", SceneEvent(SpellCastEvent{art, "Spark", std::nullopt, {2, 2}, 3}),
          R"({"spell":{"_0":{"spellArt":)" + artJson +
              R"(,"spellName":"Spark","sourceTile":{"x":2,"y":2},"manaCost":3,"areaRadius":0,"fizzled":false}}})"),
      roundTrip("projectile", SceneEvent(ProjectileEvent{{0, 0}, {3, 0}, art, Entity{4}, 6, DamageKind::miss}),
                R"({"projectile":{"_0":{"from":{"x":0,"y":0},"to":{"x":3,"y":0},"art":)" + artJson +
                    R"(,"target":{"id":4},"damage":6,"kind":{"miss":{}}}}})"),
      roundTrip("floating text", SceneEvent(FloatingTextEvent{"+5", {1, 0}, FloatingTextStyle::skill}),
                R"({"floatingText":{"_0":{"text":"+5","tile":{"x":1,"y":0},"style":{"skill":{}}}}})"),
      roundTrip("hero action", SceneEvent(HeroActionEvent{8, MoveResult::moved({1, 0})}),
                R"({"heroAction":{"_0":{"hero":8,"result":{"moved":{"to":{"x":1,"y":0}}}}}})"),
  };
  expectRoundTrips(cases);
}

TEST(CoreRecords, RefusesWhatDoesNotDecode) {
  const std::string tile = R"({"x":0,"y":0})";
  // The rows expecting invalidKeys are those where the number of known case names in the object is
  // not exactly one: none for {} and {"lore":{}}, two for "miss" beside "crit". The others fail
  // for another reason, such as a missing field, a missing payload or a value that is not an
  // object. The scene event rows spell out their decoder in place of as().
  const Refusal cases[] = {
      {"two damage kinds", as(DamageKind{}), R"({"miss":{},"crit":{}})", invalidKeys},
      {"bare damage text", as(DamageKind{}), R"("miss")", ""},
      {"no journal kind", as(JournalKind{}), R"({})", invalidKeys},
      {"unknown journal kind only", as(JournalKind{}), R"({"lore":{}})", invalidKeys},
      {"journal kind payload not object", as(JournalKind{}), R"({"loot":1})", ""},
      {"two journal kinds in entry", as(JournalEntry{}), R"({"id":1,"text":"","time":0,"kind":{"info":{},"loot":{}}})",
       invalidKeys},
      {"banner without danger", as(ZoneBanner{}), R"({"id":1,"title":"","subtitle":"","art":{"icon":"","tint":""}})",
       ""},
      {"spell without radius", as(SpellCastEvent{}),
       R"({"spellArt":{"icon":"","tint":""},"spellName":"","sourceTile":)" + tile + R"(,"manaCost":1,"fizzled":false})",
       ""},
      {"moved and none", as(MoveResult{}), R"({"moved":{"to":)" + tile + R"(},"none":{}})", invalidKeys},
      {"bumped without kind", as(MoveResult{}),
       R"({"bumped":{"target":)" + tile + R"(,"hitEntity":{"id":1},"damage":1,"destroyed":false}})", ""},
      {"move event without to", as(CreatureMoveEvent{}), R"({"entity":{"id":1},"from":{"x":0,"y":0}})", ""},
      {"scene with two cases", [](const json::Value& v) { (void)json::decode<SceneEvent>(v); },
       R"({"heal":{"_0":{"amount":1}},"move":{}})", invalidKeys},
      {"scene without payload", [](const json::Value& v) { (void)json::decode<SceneEvent>(v); }, R"({"heal":{}})", ""},
  };
  expectRefusals(cases);
}

TEST(CoreRecords, IgnoresKeysThatNameNoCase) {
  // An unknown key is harmless beside one known case, because just the known names are counted.
  // Alone, as in the "lore" row above, it leaves none and is refused.
  EXPECT_EQ(json::decodeText<JournalKind>(R"({"loot":{},"extra":1})"), JournalKind::loot);
  EXPECT_EQ(json::decodeText<MoveResult>(R"({"moved":{"to":{"x":1,"y":2}},"other":3})"), MoveResult::moved({1, 2}));
}

// ---- Views -------------------------------------------------------------------

TEST(CoreRecords, DefaultsOfSnapshots) {
  const HUDSnapshot hud;
  // A fresh snapshot is zero throughout except for its sixth field, which starts at 1. Positional
  // initialisation means that reordering the fields could also break this line.
  EXPECT_EQ(hud, (HUDSnapshot{0, 0, 0, 0, 0, 1, {}}));
}

}  // namespace
}  // namespace tolvex
