#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "game/combat/combat_records.h"
#include "game/core/character_template.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/core/skill_tuning.h"
#include "game/core/world_options.h"
#include "game/items/inventory_slot.h"
#include "game/items/items_records.h"
#include "game/magic/magic_records.h"
#include "game/quests/loot_records.h"
#include "game/quests/quest_records.h"
#include "game/quests/story_records.h"
#include "json/json.h"

namespace tolvex {
namespace {

constexpr std::string_view invalidKeys = "Invalid number of keys found, expected one.";

// ---- World options ----------------------------------------------------------

TEST(WorldOptions, NamesNumbersAndSubtitles) {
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
  ASSERT_EQ(std::size(cases), json::allCases<WorldPace>().size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::allCases<WorldPace>()[i], c.pace);
    EXPECT_EQ(displayName(c.pace), c.name);
    EXPECT_EQ(hoursToGrandmaster(c.pace), c.hours);
    EXPECT_EQ(gainRate(c.pace), c.gain);
    EXPECT_EQ(monsterStrength(c.pace), c.monsters);
    EXPECT_EQ(craftingCost(c.pace), c.crafting);
    EXPECT_EQ(lootMultiplier(c.pace), c.loot);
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
    EXPECT_EQ(templateOrDefault(c.text), CharacterTemplate::warrior);
    EXPECT_EQ(sortModeOrDefault(c.text), InventorySortMode::category);
  }
  EXPECT_EQ(paceOrDefault("swift"), WorldPace::swift);
  EXPECT_EQ(gameModeOrDefault("hardcore"), GameMode::hardcore);
  EXPECT_EQ(deathRuleOrDefault("corpse"), DeathRule::corpse);
  EXPECT_EQ(clothWearOrDefault("crumble"), ClothWear::crumble);
  EXPECT_EQ(templateOrDefault("artisan"), CharacterTemplate::artisan);
  EXPECT_EQ(sortModeOrDefault("manual"), InventorySortMode::manual);
  EXPECT_THROW(json::decodeText<WorldPace>(R"("Swift")"), json::DecodeError);
}

// ---- Templates and skill tuning ---------------------------------------------

TEST(CharacterTemplates, StartingNumbers) {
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
    EXPECT_EQ(skills(c.t).at(c.best), c.bestValue);
    EXPECT_EQ(spells(c.t).size(), c.spellCount);
    EXPECT_EQ(spells(c.t).front(), "mend");
    const auto& k = kit(c.t);
    ASSERT_EQ(k.size(), c.kitSize);
    EXPECT_EQ(k[0], (KitEntry{"stone_axe", 1, true}));
    EXPECT_EQ(k[2], (KitEntry{"fishing_pole", 1, true}));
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
  EXPECT_EQ(SkillTuning::milestones.back(), SkillTuning::cap);
}

// ---- JSON forms --------------------------------------------------------------

struct RoundTrip {
  std::string name;
  std::function<json::Value()> encode;
  std::function<json::Value(const json::Value&)> reencode;
  std::string expected;
};

template <class T>
RoundTrip roundTrip(std::string name, T value, std::string expected) {
  return {std::move(name), [value] { return json::encode(value); },
          [](const json::Value& v) { return json::encode(json::decode<T>(v)); }, std::move(expected)};
}

TEST(RecordJson, ExactFormsRoundTrip) {
  const ArtRef art{"sword", "#AABBCC"};
  const std::string artJson = R"({"icon":"sword","tint":"#AABBCC"})";
  Quest contract;
  contract.id = "Q1";
  contract.templateID = "contract_wolf";
  contract.title = "Wolf";
  contract.flavorText = "Hunt";
  contract.tier = 3;
  contract.objectives = {{"o1", QuestObjectiveKind::killCreature("wolf", "Wolf", "W", 1), 0, 0}};
  contract.reward = {5, std::nullopt, 0, std::nullopt};
  contract.contract = BountyContract{json::Date::fromReference(0), 40, 2, 3, 0.25};
  QuestBoardState board;
  board.activeQuests = {contract};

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
      roundTrip("respawn town", RespawnPoint::town(), R"({"town":{}})"),
      roundTrip("respawn shrine", RespawnPoint::shrine({3, -4}), R"({"shrine":{"_0":{"x":3,"y":-4}}})"),
      roundTrip("warp source", WarpSource::gate, R"("gate")"),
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
      roundTrip("loot progress", LootProgress{{{"2", 5}}, {"u1"}, 1, 2, 0},
                R"({"pityKills":{"2":5},"uniquesFound":["u1"],"uniquesLooted":1,"reforges":2,"shattered":0})"),
      roundTrip("empty trade state", TradeState{}, R"({"ledger":{},"fishBanks":{}})"),
      roundTrip("trade state",
                TradeState{{{"general|wolf_pelt", {12.5, 30}}},
                           {{"-1,2", {4, 90}}},
                           40,
                           std::nullopt,
                           std::nullopt,
                           std::nullopt,
                           std::nullopt},
                R"({"ledger":{"general|wolf_pelt":{"volume":12.5,"at":30.0}},
                    "fishBanks":{"-1,2":{"left":4,"refillAt":90.0}},"standing":40})"),
      roundTrip("node respawn", NodeRespawn{"oak", {4, 4}, 12}, R"({"cardID":"oak","tile":{"x":4,"y":4},"at":12.0})"),
      roundTrip("merchant", MerchantRecord{},
                R"({"standing":0,"wreckMarks":[],"ordersFilled":0,"wrecksHauled":0,"prizeCatches":0})"),
      roundTrip("lair", LegendLair{std::nullopt, 0}, R"({"respawnAt":0.0})"),
      roundTrip("lair with creature", LegendLair{12, 3.5}, R"({"creatureID":12,"respawnAt":3.5})"),
      roundTrip("sort mode", InventorySortMode::weight, R"("weight")"),
      roundTrip("waystone", TravelTarget::waystone("ws_havenbrook"), R"({"waystone":{"_0":"ws_havenbrook"}})"),
      roundTrip("rune", TravelTarget::rune(4711), R"({"rune":{"_0":4711}})"),
      roundTrip("cast", ActiveCast{"recall", TravelTarget::rune(3), 1, 2.5},
                R"({"spellID":"recall","destination":{"rune":{"_0":3}},"startedAt":1.0,"endsAt":2.5})"),
      roundTrip("cast without destination", ActiveCast{"spark", std::nullopt, 1, 2},
                R"({"spellID":"spark","startedAt":1.0,"endsAt":2.0})"),
      roundTrip("empty board", QuestBoardState::empty(),
                R"({"availableQuests":[],"activeQuests":[],"completedTemplateIDs":[],"lastRefreshTier":0,
                    "cumulativeGoldEarned":0})"),
      roundTrip("board with contract", board,
                R"({"availableQuests":[],"completedTemplateIDs":[],"lastRefreshTier":0,"cumulativeGoldEarned":0,
                    "activeQuests":[{"id":"Q1","templateID":"contract_wolf","title":"Wolf","flavorText":"Hunt",
                    "tier":3,"reward":{"gold":5,"itemCount":0},
                    "objectives":[{"id":"o1","progress":0,"goldBaseline":0,"kind":{"killCreature":
                      {"cardID":"wolf","name":"Wolf","emoji":"W","count":1}}}],
                    "contract":{"expiresAt":0.0,"cost":40,"uniqueTier":2,"pityBonus":3,"cacheChance":0.25}}]})"),
      roundTrip("deliver kind", QuestObjectiveKind::deliverItem("iron_sword", "Iron Sword", 2, true),
                R"({"deliverItem":{"cardID":"iron_sword","name":"Iron Sword","count":2,"exceptional":true}})"),
      roundTrip("collect kind", QuestObjectiveKind::collectItem("oak", "Oak Log", "O", 5),
                R"({"collectItem":{"cardID":"oak","name":"Oak Log","emoji":"O","count":5}})"),
      roundTrip("cave kind", QuestObjectiveKind::reachCaveDepth(4), R"({"reachCaveDepth":{"depth":4}})"),
      roundTrip("gold kind", QuestObjectiveKind::earnGold(100), R"({"earnGold":{"amount":100}})"),
      roundTrip("reward with item", QuestReward{10, "coal", 3, 2},
                R"({"gold":10,"itemID":"coal","itemCount":3,"standing":2})"),
      roundTrip("empty progress", QuestProgress{}, R"({"counts":{},"startedAt":0.0,"announcedReady":false})"),
      roundTrip("world story",
                WorldStoryState{{{"q", QuestProgress{{{"o", 2}}, 5, "Ann", true}}},
                                {{"q", {{"Ann", 3}}}},
                                {WorldQuestRecord{"w", {"Ann"}, "Ann", 9}},
                                {"dragon"}},
                R"({"active":{"q":{"counts":{"o":2},"startedAt":5.0,"startedBy":"Ann","announcedReady":true}},
                    "contributions":{"q":{"Ann":3}},
                    "completed":[{"id":"w","heroes":["Ann"],"finishedBy":"Ann","time":9.0}],"slain":["dragon"]})"),
      roundTrip("hero story", HeroStoryState{{}, {"a"}, {"prologue"}},
                R"({"active":{},"completed":["a"],"heard":["prologue"]})"),
      roundTrip("outcome none", DialogueOutcome::none(), R"({"none":{}})"),
      roundTrip("outcome start", DialogueOutcome::start("q"), R"({"start":{"quest":"q"}})"),
      roundTrip("outcome complete", DialogueOutcome::complete("q"), R"({"complete":{"quest":"q"}})"),
      roundTrip("outcome talked", DialogueOutcome::talked("q", "o"), R"({"talked":{"quest":"q","objective":"o"}})"),
      roundTrip("outcome donate", DialogueOutcome::donate("q", "o", 3),
                R"({"donate":{"quest":"q","objective":"o","count":3}})"),
      roundTrip("dialogue", Dialogue{4, {StoryLine{"l1", "mira", ""}}, std::nullopt, DialogueOutcome::prologue()},
                R"({"id":4,"pages":[{"id":"l1","speaker":"mira","text":""}],"outcome":{"prologue":{}},
                    "acceptLabel":"Continue"})"),
      roundTrip("caption", Caption{1, "Mira", "Hello", art, 5, "v1"},
                R"({"id":1,"speaker":"Mira","text":"Hello","duration":5.0,"voiceID":"v1","art":)" + artJson + "}"),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expected = json::parse(c.expected);
    const auto written = c.encode();
    EXPECT_EQ(written, expected) << json::dump(written);
    EXPECT_EQ(c.reencode(expected), expected);
  }
}

TEST(RecordJson, RefusesWhatDoesNotDecode) {
  struct Case {
    std::string name;
    std::function<void(const json::Value&)> decode;
    std::string input;
    std::string_view message;  // the end of the message; empty: any decode error
  };
  const auto as = [](auto tag) {
    using T = decltype(tag);
    return [](const json::Value& v) { (void)json::decode<T>(v); };
  };
  const std::string tile = R"({"x":0,"y":0})";
  const Case cases[] = {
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
      {"town and shrine", as(RespawnPoint{}), R"({"town":{},"shrine":{"_0":)" + tile + "}}", invalidKeys},
      {"shrine without tile", as(RespawnPoint{}), R"({"shrine":{}})", ""},
      {"capital warp source", as(WarpSource{}), R"("Gate")", ""},
      {"trade without fish banks", as(TradeState{}), R"({"ledger":{}})", ""},
      {"loot without shattered", as(LootProgress{}),
       R"({"pityKills":{},"uniquesFound":[],"uniquesLooted":0,"reforges":0})", ""},
      {"merchant without prize catches", as(MerchantRecord{}),
       R"({"standing":0,"wreckMarks":[],"ordersFilled":0,"wrecksHauled":0})", ""},
      {"lair without respawn", as(LegendLair{}), R"({"creatureID":1})", ""},
      {"move event without to", as(CreatureMoveEvent{}), R"({"entity":{"id":1},"from":{"x":0,"y":0}})", ""},
      {"scene with two cases", [](const json::Value& v) { (void)json::decode<SceneEvent>(v); },
       R"({"heal":{"_0":{"amount":1}},"move":{}})", invalidKeys},
      {"scene without payload", [](const json::Value& v) { (void)json::decode<SceneEvent>(v); }, R"({"heal":{}})", ""},
      {"objective kinds", as(QuestObjectiveKind{}), R"({"earnGold":{"amount":1},"reachCaveDepth":{"depth":1}})",
       invalidKeys},
      {"contract without cache chance", as(BountyContract{}),
       R"({"expiresAt":0,"cost":1,"uniqueTier":1,"pityBonus":1})", ""},
      {"board without tier", as(QuestBoardState{}),
       R"({"availableQuests":[],"activeQuests":[],"completedTemplateIDs":[],"cumulativeGoldEarned":0})", ""},
      {"progress without ready flag", as(QuestProgress{}), R"({"counts":{},"startedAt":0})", ""},
      {"world story without slain", as(WorldStoryState{}), R"({"active":{},"contributions":{},"completed":[]})", ""},
      {"start and complete", as(DialogueOutcome{}), R"({"start":{"quest":"a"},"complete":{"quest":"a"}})",
       invalidKeys},
      {"no outcome", as(DialogueOutcome{}), R"({})", invalidKeys},
      {"dialogue without accept label", as(Dialogue{}), R"({"id":1,"pages":[],"outcome":{"none":{}}})", ""},
      {"cast without end", as(ActiveCast{}), R"({"spellID":"a","startedAt":0})", ""},
      {"waystone and rune", as(TravelTarget{}), R"({"waystone":{"_0":"a"},"rune":{"_0":1}})", invalidKeys},
      {"rune id as text", as(TravelTarget{}), R"({"rune":{"_0":"1"}})", ""},
      {"negative rune id", as(TravelTarget{}), R"({"rune":{"_0":-1}})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.decode(json::parse(c.input));
      ADD_FAILURE() << "decoded";
    } catch (const json::DecodeError& e) {
      if (!c.message.empty()) {
        // Nested failures carry the path to the fault in front of the message.
        EXPECT_TRUE(std::string_view(e.what()).ends_with(c.message)) << e.what();
      }
    }
  }
}

TEST(RecordJson, IgnoresKeysThatNameNoCase) {
  EXPECT_EQ(json::decodeText<JournalKind>(R"({"loot":{},"extra":1})"), JournalKind::loot);
  EXPECT_EQ(json::decodeText<MoveResult>(R"({"moved":{"to":{"x":1,"y":2}},"other":3})"), MoveResult::moved({1, 2}));
  EXPECT_EQ(json::decodeText<DialogueOutcome>(R"({"start":{"quest":"q"},"x":{}})"), DialogueOutcome::start("q"));
  EXPECT_EQ(json::decodeText<TravelTarget>(R"({"waystone":{"_0":"w","z":1},"zz":0})"), TravelTarget::waystone("w"));
}

TEST(RecordJson, BountyDatesFollowTheDocumentsStyle) {
  const BountyContract c{json::Date::fromReference(60.5), 1, 1, 1, 0.5};
  {
    json::DateStyleScope files(json::DateStyle::iso8601);
    EXPECT_EQ(json::encode(c)["expiresAt"], "2001-01-01T00:01:00Z");
    EXPECT_THROW(json::decodeText<BountyContract>(
                     R"({"expiresAt":60.5,"cost":1,"uniqueTier":1,"pityBonus":1,"cacheChance":0.5})"),
                 json::DecodeError);
  }
  json::DateStyleScope messages(json::DateStyle::referenceSeconds);
  EXPECT_EQ(json::decode<BountyContract>(json::encode(c)), c);
}

// ---- Accessors ---------------------------------------------------------------

TEST(RuleState, PityAndLegacyMerchant) {
  LootProgress loot;
  EXPECT_EQ(loot.pity(2), 0);
  loot.pityKills["2"] = 5;
  EXPECT_EQ(loot.pity(2), 5);
  EXPECT_EQ(loot.pity(3), 0);

  auto old = json::decodeText<TradeState>(R"({"ledger":{},"fishBanks":{},"standing":40})");
  EXPECT_EQ(old.legacyMerchant(), (MerchantRecord{40, {}, 0, 0, 0}));
  old.clearLegacyMerchant();
  EXPECT_EQ(old, TradeState{});
  EXPECT_NE((MerchantRecord{0, {{1, 1}, {2, 2}}}), (MerchantRecord{0, {{2, 2}, {1, 1}}}));
}

TEST(QuestRecords, TextsAndRules) {
  struct Case {
    QuestObjectiveKind kind;
    std::int64_t progress;
    std::string display;
    std::string progressText;
    bool complete;
  };
  const Case cases[] = {
      {QuestObjectiveKind::killCreature("wolf", "Wolf", "", 1), 0, "Slay 1\u00d7 Wolf", "0/1", false},
      {QuestObjectiveKind::killCreature("wolf", "Wolf", "", 2), 7, "Slay 2\u00d7 Wolfs", "2/2", true},
      {QuestObjectiveKind::collectItem("oak", "Oak Log", "", 5), 7, "Gather 5\u00d7 Oak Logs", "5/5", true},
      {QuestObjectiveKind::reachCaveDepth(4), 3, "Reach cave floor 4", "Not yet", false},
      {QuestObjectiveKind::reachCaveDepth(4), 4, "Reach cave floor 4", "\u2713 Done", true},
      {QuestObjectiveKind::earnGold(100), 40, "Earn 100 gold", "40/100 gold", false},
      {QuestObjectiveKind::deliverItem("s", "Sword", 2, true), 0, "Deliver 2\u00d7 Exceptional Sword", "0/2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    const QuestObjective o{"o1", c.kind, c.progress, 0};
    EXPECT_EQ(c.kind.displayText(), c.display);
    EXPECT_EQ(o.progressText(), c.progressText);
    EXPECT_EQ(o.isComplete(), c.complete);
  }

  Quest empty;
  EXPECT_TRUE(empty.isCompletable());
  EXPECT_FALSE(empty.isWorkOrder());
  EXPECT_FALSE(empty.subjectCardID());
  Quest order;
  order.tier = 7;
  order.objectives = {{"a", QuestObjectiveKind::earnGold(5), 9, 0},
                      {"b", QuestObjectiveKind::deliverItem("s", "Sword", 1, false), 0, 0}};
  EXPECT_FALSE(order.isCompletable());
  EXPECT_TRUE(order.isWorkOrder());
  EXPECT_EQ(order.subjectCardID(), "s");
  EXPECT_EQ(order.tierName(), "Lv 7");
  EXPECT_EQ(order.objectives[1].kind.matchKillID(), std::nullopt);
}

TEST(QuestRecords, ContractTimeLeft) {
  const json::Date now{1000};
  struct Case {
    double expiresAt;
    std::string text;
  };
  const Case cases[] = {{1059.9, "59s left"},
                        {1060, "1m left"},
                        {1119, "1m left"},
                        {900, "0s left"},
                        {1e300, std::to_string(std::numeric_limits<std::int64_t>::max() / 60) + "m left"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    BountyContract contract;
    contract.expiresAt = json::Date{c.expiresAt};
    EXPECT_EQ(contract.remainingText(now), c.text);
    EXPECT_GE(contract.remaining(now), 0);
  }
}

TEST(StoryRecords, CompletionAndCaptionLength) {
  WorldStoryState world;
  EXPECT_FALSE(world.isComplete("q"));
  world.active["q"] = QuestProgress{};
  world.completed.push_back({"q", {}, "Ann", 1});
  EXPECT_TRUE(world.isComplete("q"));
  EXPECT_NE((HeroStoryState{{}, {}, {"a", "b"}}), (HeroStoryState{{}, {}, {"b", "a"}}));

  struct Case {
    std::string text;
    std::size_t characters;
    double seconds;
  };
  const Case cases[] = {
      {std::string(30, 'a'), 30, 5},
      {std::string(66, 'a'), 66, 5.5},
      {std::string(120, 'a'), 120, 10},
      {std::string(61, 'a'), 61, 61.0 / 12},
      {"e\u0301t\u00e9", 3, 5},                              // a combining accent joins its letter
      {"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 2, 5},    // two flags
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1, 5},  // a joined family
      {"\U0001F44D\U0001F3FD!", 2, 5},                       // a toned thumb and a mark
      {"\xff\xfe", 2, 5},                                    // stray bytes count each
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(perceivedCharacterCount(c.text), c.characters);
    EXPECT_DOUBLE_EQ(captionDuration(c.text), c.seconds);
  }
}

TEST(TravelRecords, CastProgressAndTargetIdentity) {
  const ActiveCast cast{"spark", std::nullopt, 10, 12};
  EXPECT_EQ(cast.progress(9), 0);
  EXPECT_EQ(cast.progress(11), 0.5);
  EXPECT_EQ(cast.progress(13), 1);
  EXPECT_EQ((ActiveCast{"spark", std::nullopt, 5, 5}).progress(0), 1);

  const std::set<std::size_t> hashes{std::hash<TravelTarget>{}(TravelTarget::rune(1)),
                                     std::hash<TravelTarget>{}(TravelTarget::rune(1))};
  EXPECT_EQ(hashes.size(), 1u);
  EXPECT_NE(TravelTarget::rune(1), TravelTarget::rune(2));
  EXPECT_EQ(TravelTarget::waystone("w").waystoneID(), "w");
  EXPECT_EQ(TravelTarget::waystone("w").runeID(), std::nullopt);
}

TEST(ViewRecords, DefaultsOfSlotsSnapshotsAndCards) {
  const HUDSnapshot hud;
  EXPECT_EQ(hud, (HUDSnapshot{0, 0, 0, 0, 0, 1, {}}));
  const CardInfo info{"Wolf",       ArtRef{},     "",           CardType::creature, {},
                      std::nullopt, std::nullopt, std::nullopt, std::nullopt,       std::nullopt};
  EXPECT_EQ(info.count, 1);
  EXPECT_FALSE(info.creatureInfo);
  const InventorySlot slot{5, Entity{5}, "oak", "Oak", ArtRef{}, CardType::resource, 3, 0, 0};
  EXPECT_EQ(slot.id, slot.entity.id);
}

}  // namespace
}  // namespace tolvex
