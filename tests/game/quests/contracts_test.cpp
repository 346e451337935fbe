// Bounty contracts on a shipped world whose bounty tuning, creatures and zone
// lists each test sets for itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/combat/combat_fixture.h"
#include "game/quests/loot_records.h"
#include "game/quests/quest_records.h"
#include "int64_limits.h"
#include "json/json.h"

namespace tolvex {
namespace {

using namespace testing;

using testing::int64Max;
using testing::int64Min;

// The latest and earliest moments a saved date can hold.
constexpr double latestSavable = 253402300799.0;
constexpr double earliestSavable = -62135596800.0;

class ContractsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge = newWorld();
    bridge->content.loot.bounty = tuning();
    setGold(1000);
    setLevel(7);
    addCreature("troll", "Cave Troll", 8);
    setZones({{"Darkwood", {"troll"}}});
  }

  // The tuning of the worked example: a level-7 hero pays 50 + 10 × 7 = 120.
  static LootTablesDefinition::Bounty tuning() {
    LootTablesDefinition::Bounty bounty;
    bounty.costBase = 50;
    bounty.costPerLevel = 10;
    bounty.killsMin = 6;
    bounty.killsMax = 6;
    bounty.levelBelow = 1;
    bounty.levelAbove = 1;
    bounty.rewardMult = 1.5;
    bounty.rewardPerKillLevel = 2;
    bounty.durationMinutes = 45;
    bounty.pityBonus = 25;
    bounty.cacheChance = 0.1;
    bounty.maxActive = 2;
    return bounty;
  }

  LootTablesDefinition::Bounty& bounty() { return bridge->content.loot.bounty; }
  Entity body() const { return heroEntity(*bridge); }

  void setGold(std::int64_t amount) { bridge->world.setComponent(Gold{amount}, body()); }
  std::int64_t gold() const { return bridge->playerGold(); }

  // Combat skills whose three best sum to exactly the least total of the level.
  void setLevel(std::int64_t level) {
    std::int64_t tenths = 750 + 38 * (level - 1);
    Skills skills;
    for (const SkillID skill : {SkillID::swordsmanship, SkillID::tactics, SkillID::archery}) {
      const std::int64_t part = std::min<std::int64_t>(tenths, 1000);
      skills.set(skill, static_cast<double>(part) / 10);
      tenths -= part;
    }
    bridge->world.setComponent(skills, body());
    ASSERT_EQ(bridge->playerLevel(), level);
  }

  void addCreature(const std::string& id, const std::string& name, std::int64_t level,
                   const std::string& tags = "\"hostile\"") {
    bridge->content.cards[id] = json::decodeText<CardDefinition>(
        R"({"id":")" + id + R"(","name":")" + name + R"(","description":"","type":"creature","tags":[)" + tags +
        R"(],"emoji":"E)" + id + R"(","components":{"creature_info":{"level":)" + std::to_string(level) +
        R"(},"health":{"current":25,"max":25}}})");
  }

  // The shipped zones in file order, renamed and holding only the given
  // creatures; zones beyond the list hold none.
  void setZones(const std::vector<std::pair<std::string, std::vector<std::string>>>& lists) {
    WorldDefinition layout = bridge->overworld.map.definition();
    ASSERT_GE(layout.zones.size(), lists.size());
    for (std::size_t i = 0; i < layout.zones.size(); ++i) {
      ZoneDefinition& zone = layout.zones[i];
      zone.creatures.clear();
      if (i >= lists.size()) continue;
      zone.name = lists[i].first;
      for (const std::string& id : lists[i].second) zone.creatures.push_back({id, 1});
    }
    bridge->overworld.map = WorldMap(std::move(layout));
  }

  std::vector<std::pair<std::string, std::int64_t>> candidates() const {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& [card, level] : bridge->bountyCandidates()) out.emplace_back(card->id, level);
    return out;
  }

  std::vector<Quest>& active() { return bridge->hero->questBoard.activeQuests; }

  static Quest contractQuest(const std::string& id, double expiresAt, std::int64_t progress = 0) {
    Quest quest;
    quest.id = id;
    quest.templateID = "contract_troll";
    quest.title = "Contract: " + id;
    quest.objectives = {{"o1", QuestObjectiveKind::killCreature("troll", "Cave Troll", "", 3), progress, 0}};
    quest.contract = BountyContract{json::Date{expiresAt}, 120, 1, 25, 0.1};
    return quest;
  }

  static Quest plainQuest(const std::string& id) {
    Quest quest;
    quest.id = id;
    quest.title = "Errand " + id;
    quest.objectives = {{"o1", QuestObjectiveKind::earnGold(50), 0, 0}};
    return quest;
  }

  // Everything a refused purchase must leave as it was.
  struct Snapshot {
    std::int64_t gold;
    std::size_t active;
    std::size_t journal;
    SeededRNG rng;
  };
  Snapshot snapshot() const {
    return {gold(), bridge->hero->questBoard.activeQuests.size(), bridge->journal().size(), bridge->world.rng};
  }
  void expectUnchanged(const Snapshot& before) const {
    EXPECT_EQ(gold(), before.gold);
    EXPECT_EQ(bridge->hero->questBoard.activeQuests.size(), before.active);
    EXPECT_EQ(bridge->journal().size(), before.journal);
    EXPECT_EQ(bridge->world.rng, before.rng);
  }

  std::unique_ptr<GameBridge> bridge;
};

// ---- Counting and pricing -----------------------------------------------------

TEST_F(ContractsTest, ActiveContractsAreTheContractQuestsInBoardOrder) {
  active() = {plainQuest("A"), contractQuest("B", 0), plainQuest("C"), contractQuest("D", 0)};
  const auto contracts = bridge->activeContracts();
  ASSERT_EQ(contracts.size(), 2u);
  EXPECT_EQ(contracts[0].id, "B");
  EXPECT_EQ(contracts[1].id, "D");

  struct Case {
    std::int64_t maxActive;
    bool canBuy;
  };
  for (const Case c : {Case{2, false}, Case{3, true}, Case{0, false}, Case{-5, false}, Case{int64Max, true}}) {
    SCOPED_TRACE(c.maxActive);
    bounty().maxActive = c.maxActive;
    EXPECT_EQ(bridge->canBuyContract(), c.canBuy);
  }
}

TEST_F(ContractsTest, PriceFollowsTheHeroLevelAndStopsAtTheLimits) {
  struct Case {
    const char* name;
    std::int64_t costBase;
    std::int64_t costPerLevel;
    std::int64_t level;
    std::int64_t price;
  };
  const Case cases[] = {
      {"worked example", 50, 10, 7, 120},
      {"level one", 50, 10, 1, 60},
      {"base beyond the limit", int64Max, 10, 7, int64Max},
      {"per level beyond the limit", 0, int64Max, 7, int64Max},
      {"both far below zero", int64Min, int64Min, 7, int64Min},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bounty().costBase = c.costBase;
    bounty().costPerLevel = c.costPerLevel;
    setLevel(c.level);
    EXPECT_EQ(bridge->contractCost(), c.price);
  }
}

// ---- Targets ------------------------------------------------------------------

TEST_F(ContractsTest, TargetsComeFromTheNarrowestWindowThatHasAny) {
  // Level 20 with 2 below and above: the windows are 18..22, 14..26, 8..32
  // and -42..82.
  struct Case {
    const char* name;
    std::vector<std::int64_t> levels;
    std::vector<std::int64_t> offered;
  };
  const Case cases[] = {
      {"only level 27: third window", {27}, {27}},
      {"third window's upper edge", {32, 90}, {32}},
      {"first window wins over a later one", {27, 22, 18}, {22, 18}},
      {"second window", {27, 26, 14}, {26, 14}},
      {"fourth window", {90, 33, 1}, {33, 1}},
      {"beyond every window", {83, 90}, {}},
  };
  bounty().levelBelow = 2;
  bounty().levelAbove = 2;
  setLevel(20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < c.levels.size(); ++i) {
      const std::string id = "beast" + std::to_string(i);
      addCreature(id, "Beast", c.levels[i]);
      ids.push_back(id);
    }
    setZones({{"Wilds", ids}});
    std::vector<std::int64_t> offered;
    for (const auto& [id, level] : candidates()) offered.push_back(level);
    EXPECT_EQ(offered, c.offered);
  }
}

TEST_F(ContractsTest, TargetsSkipBossesUnknownCardsAndRepeats) {
  addCreature("wolf", "Wolf", 7);
  addCreature("ogre", "Ogre", 7, R"("hostile","boss")");
  addCreature("bat", "Bat", 6);
  addCreature("hermit", "Hermit", 7);  // a card, but listed in no zone
  setZones({{"Darkwood", {"wolf", "ogre", "ghost_of_nothing", "troll"}}, {"Fen", {"troll", "bat", "wolf"}}});
  const std::vector<std::pair<std::string, std::int64_t>> expected{{"wolf", 7}, {"troll", 8}, {"bat", 6}};
  EXPECT_EQ(candidates(), expected);
}

TEST_F(ContractsTest, OnlyBossesMeansNoTargets) {
  addCreature("ogre", "Ogre", 7, R"("boss")");
  setZones({{"Darkwood", {"ogre"}}});
  const auto before = snapshot();
  EXPECT_EQ(bridge->buyBountyContract().kind, ContractResult::Kind::noTargets);
  expectUnchanged(before);
}

// ---- Buying -------------------------------------------------------------------

TEST_F(ContractsTest, PurchaseBuildsTheWholeContract) {
  const double before = json::Date::now().secondsSince1970;
  const auto result = bridge->buyBountyContract();
  const double after = json::Date::now().secondsSince1970;
  ASSERT_EQ(result.kind, ContractResult::Kind::bought);
  ASSERT_TRUE(result.quest);
  const Quest& quest = *result.quest;

  EXPECT_EQ(quest.id.size(), 36u);
  EXPECT_TRUE(std::none_of(quest.id.begin(), quest.id.end(), [](char c) { return std::islower(c); }));
  EXPECT_EQ(quest.templateID, "contract_troll");
  EXPECT_EQ(quest.title, "Contract: Cave Troll");
  EXPECT_EQ(quest.flavorText, "The guild has marked the cave trolls of Darkwood. Slay them before the seal fades.");
  EXPECT_EQ(quest.tier, 8);
  const std::vector<QuestObjective> objectives{
      {"o1", QuestObjectiveKind::killCreature("troll", "Cave Troll", "Etroll", 6), 0, 0}};
  EXPECT_EQ(quest.objectives, objectives);
  // 1.5 × 120 + 8 × 6 × 2 = 180 + 96.
  EXPECT_EQ(quest.reward, (QuestReward{276, std::nullopt, 0, std::nullopt}));
  ASSERT_TRUE(quest.contract);
  EXPECT_EQ(quest.contract->cost, 120);
  EXPECT_EQ(quest.contract->uniqueTier, 1);  // the shipped tier for levels 1 to 9
  EXPECT_EQ(quest.contract->pityBonus, 25);
  EXPECT_EQ(quest.contract->cacheChance, 0.1);
  EXPECT_GE(quest.contract->expiresAt.secondsSince1970, before + 45 * 60);
  EXPECT_LE(quest.contract->expiresAt.secondsSince1970, after + 45 * 60);

  EXPECT_EQ(gold(), 880);
  ASSERT_EQ(active().size(), 1u);
  EXPECT_EQ(active().front(), quest);
  EXPECT_EQ(bridge->activeContracts().size(), 1u);
  EXPECT_EQ(bridge->journal().back().text, "Bounty contract sealed: slay 6 Cave Trolls within 45 minutes.");
  EXPECT_EQ(bridge->journal().back().kind, JournalKind::quest);
}

TEST_F(ContractsTest, PurchaseDrawsTheTargetThenTheKillCount) {
  for (const char* id : {"a", "b", "c", "d", "e"}) addCreature(id, std::string("Beast ") + id, 7);
  setZones({{"Wilds", {"a", "b", "c", "d", "e"}}});
  bounty().killsMin = 8;
  bounty().killsMax = 14;
  bounty().maxActive = 100;
  const std::vector<std::string> ids{"a", "b", "c", "d", "e"};
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    setGold(1000);
    SeededRNG probe = bridge->world.rng;
    const std::string target = ids[static_cast<std::size_t>(probe.nextInt(0, 4))];
    const std::int64_t kills = probe.nextInt(8, 14);
    const auto result = bridge->buyBountyContract();
    ASSERT_EQ(result.kind, ContractResult::Kind::bought);
    EXPECT_EQ(result.quest->templateID, "contract_" + target);
    EXPECT_EQ(result.quest->objectives.front().required(), kills);
    EXPECT_EQ(bridge->world.rng, probe);
  }
}

TEST_F(ContractsTest, KillCountAndLootTier) {
  struct Case {
    const char* name;
    std::int64_t killsMin;
    std::int64_t killsMax;
    std::int64_t creatureLevel;
    bool withTiers;
    std::int64_t kills;
    std::int64_t uniqueTier;
  };
  const Case cases[] = {
      {"maximum below minimum gives the minimum", 5, 3, 8, true, 5, 1},
      {"one-value range", 4, 4, 15, true, 4, 2},
      {"level past every band takes the last tier", 6, 6, 140, true, 6, 3},
      {"no tiers at all: tier 1", 6, 6, 15, false, 6, 1},
  };
  const auto shippedTiers = bridge->content.loot.tiers;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    active().clear();
    bounty().killsMin = c.killsMin;
    bounty().killsMax = c.killsMax;
    bounty().levelAbove = 200;
    bridge->content.loot.tiers = c.withTiers ? shippedTiers : std::vector<LootTablesDefinition::Tier>{};
    addCreature("troll", "Cave Troll", c.creatureLevel);
    SeededRNG probe = bridge->world.rng;
    const auto result = bridge->buyBountyContract();
    ASSERT_EQ(result.kind, ContractResult::Kind::bought);
    EXPECT_EQ(result.quest->objectives.front().required(), c.kills);
    EXPECT_EQ(result.quest->contract->uniqueTier, c.uniqueTier);
    EXPECT_EQ(result.quest->tier, c.creatureLevel);
    probe.next();
    probe.next();
    EXPECT_EQ(bridge->world.rng, probe);  // both draws are made even for a one-value range
  }
}

TEST_F(ContractsTest, KindInSeveralZonesIsOfferedOnceUnderTheFirstZone) {
  setZones({{"Fen", {}}, {"Greyhollow", {"troll"}}, {"Darkwood", {"troll"}}});
  EXPECT_EQ(candidates().size(), 1u);
  const auto result = bridge->buyBountyContract();
  ASSERT_EQ(result.kind, ContractResult::Kind::bought);
  EXPECT_EQ(result.quest->flavorText,
            "The guild has marked the cave trolls of Greyhollow. Slay them before the seal fades.");
}

TEST_F(ContractsTest, RefusalsComeInOrderAndChangeNothing) {
  addCreature("ogre", "Ogre", 7, R"("boss")");
  struct Case {
    const char* name;
    bool client;
    std::int64_t maxActive;
    bool targets;
    std::int64_t gold;
    ContractResult::Kind kind;
  };
  const Case cases[] = {
      {"a player's device forwards first", true, 0, false, 0, ContractResult::Kind::requested},
      {"full before no targets", false, 1, false, 0, ContractResult::Kind::full},
      {"no targets before the price", false, 2, false, 0, ContractResult::Kind::noTargets},
      {"too little gold", false, 2, true, 119, ContractResult::Kind::cannotAfford},
  };
  active() = {contractQuest("held", 0)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge->role = c.client ? NetRole::client : NetRole::solo;
    bounty().maxActive = c.maxActive;
    setZones({{"Darkwood", {c.targets ? "troll" : "ogre"}}});
    setGold(c.gold);
    const auto before = snapshot();
    const auto result = bridge->buyBountyContract();
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_FALSE(result.quest);
    expectUnchanged(before);
  }
}

TEST_F(ContractsTest, ShippedContentSellsAContractForANewHero) {
  auto shipped = newWorld();
  shipped->world.setComponent(Gold{1000}, heroEntity(*shipped));
  const std::int64_t price = shipped->contractCost();
  const auto result = shipped->buyBountyContract();
  ASSERT_EQ(result.kind, ContractResult::Kind::bought);
  EXPECT_EQ(shipped->playerGold(), 1000 - price);
  const std::string target = *result.quest->subjectCardID();
  const CardDefinition* card = shipped->content.card(target);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(std::count(card->tags.begin(), card->tags.end(), "boss"), 0);
  EXPECT_EQ(result.quest->title, "Contract: " + card->name);
  const auto& zones = shipped->overworld.map.definition().zones;
  EXPECT_TRUE(std::any_of(zones.begin(), zones.end(), [&](const ZoneDefinition& zone) {
    return std::any_of(zone.creatures.begin(), zone.creatures.end(),
                       [&](const WeightedCard& c) { return c.cardId == target; });
  }));
}

// Content numbers are not checked for sense; whatever they hold, a purchase
// neither wraps nor leaves a date that a save cannot hold.
TEST_F(ContractsTest, OutlandishTuningSaturates) {
  struct Case {
    const char* name;
    double rewardMult;
    std::int64_t rewardPerKillLevel;
    std::int64_t durationMinutes;
    std::int64_t reward;
    std::optional<double> expiresAt;  // absent: about now plus the duration
  };
  const Case cases[] = {
      {"reward factor past the limit", 1e300, 2, 45, int64Max, std::nullopt},
      {"per kill past the limit", 1.5, int64Max, 45, int64Max, std::nullopt},
      {"both parts near the limit", 7.0e16, int64Max / 96 + 1, 45, int64Max, std::nullopt},
      {"negative per kill", 1.5, int64Min, 45, int64Min + 180, std::nullopt},
      {"endless duration", 1.5, 2, int64Max, 276, latestSavable},
      {"duration far in the past", 1.5, 2, int64Min, 276, earliestSavable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    active().clear();
    setGold(1000);
    bounty().rewardMult = c.rewardMult;
    bounty().rewardPerKillLevel = c.rewardPerKillLevel;
    bounty().durationMinutes = c.durationMinutes;
    const double now = json::Date::now().secondsSince1970;
    const auto result = bridge->buyBountyContract();
    ASSERT_EQ(result.kind, ContractResult::Kind::bought);
    EXPECT_EQ(result.quest->reward.gold, c.reward);
    const double expiresAt = result.quest->contract->expiresAt.secondsSince1970;
    if (c.expiresAt) {
      EXPECT_EQ(expiresAt, *c.expiresAt);
    } else {
      EXPECT_NEAR(expiresAt, now + 45 * 60, 5);
    }
    // Saved dates keep whole seconds only.
    json::DateStyleScope files(json::DateStyle::iso8601);
    const Quest saved = json::decodeText<Quest>(json::encodeText(*result.quest));
    EXPECT_EQ(saved.contract->expiresAt.secondsSince1970, std::floor(expiresAt));
    EXPECT_EQ(saved.reward, result.quest->reward);
  }
}

TEST_F(ContractsTest, OutlandishPricesAndRangesNeverCrash) {
  struct Case {
    const char* name;
    std::int64_t costBase;
    std::int64_t killsMin;
    std::int64_t killsMax;
    std::int64_t levelBelow;
    std::int64_t levelAbove;
    ContractResult::Kind kind;
  };
  const Case cases[] = {
      {"price past the limit", int64Max, 6, 6, 1, 1, ContractResult::Kind::cannotAfford},
      {"negative price", int64Min, 6, 6, 1, 1, ContractResult::Kind::cannotAfford},
      {"kill range over all numbers", 0, int64Min, int64Max, 1, 1, ContractResult::Kind::bought},
      {"windows as wide as numbers go", 0, 6, 6, int64Max, int64Max, ContractResult::Kind::bought},
      {"windows turned inside out", 0, 6, 6, int64Min, int64Min, ContractResult::Kind::noTargets},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    active().clear();
    setGold(1000);
    bounty().costBase = c.costBase;
    bounty().costPerLevel = 0;
    bounty().killsMin = c.killsMin;
    bounty().killsMax = c.killsMax;
    bounty().levelBelow = c.levelBelow;
    bounty().levelAbove = c.levelAbove;
    const auto result = bridge->buyBountyContract();
    EXPECT_EQ(result.kind, c.kind);
    if (c.kind != ContractResult::Kind::bought) {
      EXPECT_EQ(gold(), 1000);
    }
  }
}

// ---- Hand-in ------------------------------------------------------------------

TEST_F(ContractsTest, HandInAdvancesTheHuntOfTheContractTier) {
  struct Case {
    const char* name;
    std::int64_t tier;
    std::optional<std::int64_t> pityBefore;
    std::int64_t bonus;
    std::int64_t pityAfter;
    const char* line;
  };
  const Case cases[] = {
      {"tier one with a count", 1, 10, 25, 35, "Your Tier I unique hunt advances by 25."},
      {"tier three never counted", 3, std::nullopt, 40, 40, "Your Tier III unique hunt advances by 40."},
      {"negative bonus", 2, 5, -30, -25, "Your Tier II unique hunt advances by -30."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LootProgress& progress = bridge->hero->lootProgress;
    progress.pityKills = {{"ascendant", 7}};
    if (c.pityBefore) progress.pityKills[std::to_string(c.tier)] = *c.pityBefore;
    SeededRNG probe = bridge->world.rng;
    const auto uniques = progress.uniquesLooted;
    bridge->grantContractRewards(BountyContract{json::Date{0}, 120, c.tier, c.bonus, 0});
    EXPECT_EQ(progress.pity(c.tier), c.pityAfter);
    EXPECT_EQ(progress.pityKills.at("ascendant"), 7);
    EXPECT_EQ(bridge->journal().back().text, c.line);
    EXPECT_EQ(bridge->journal().back().kind, JournalKind::quest);
    EXPECT_EQ(progress.uniquesLooted, uniques);
    probe.next();  // the cache draw, missed at chance 0
    EXPECT_EQ(bridge->world.rng, probe);
  }
}

TEST_F(ContractsTest, HandInOfAnUnknownTierDoesNothing) {
  bridge->hero->lootProgress.pityKills = {{"9", 3}};
  const auto before = snapshot();
  bridge->grantContractRewards(BountyContract{json::Date{0}, 120, 9, 25, 1});
  EXPECT_EQ(bridge->hero->lootProgress.pityKills, (std::map<std::string, std::int64_t>{{"9", 3}}));
  expectUnchanged(before);
}

TEST_F(ContractsTest, HandInReachingTheThresholdAwardsWithoutADraw) {
  const auto tier = *bridge->content.loot.tier(1);
  struct Case {
    const char* name;
    std::int64_t pityBefore;
    std::int64_t bonus;
  };
  const Case cases[] = {
      {"lifted exactly to the threshold", tier.pity - 25, 25},
      {"counter at the limit", int64Max, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LootProgress& progress = bridge->hero->lootProgress;
    progress.pityKills["1"] = c.pityBefore;
    const auto looted = progress.uniquesLooted;
    // A chance of 0 never hits: an award can only come from the threshold.
    bridge->grantContractRewards(BountyContract{json::Date{0}, 120, 1, c.bonus, 0});
    EXPECT_EQ(progress.uniquesLooted, looted + 1);
    EXPECT_EQ(progress.pity(1), 0);
    EXPECT_TRUE(journalStartsWith(*bridge, "A unique item drops: "));
    EXPECT_TRUE(bridge->journal().back().text.ends_with(" It was in the bounty cache."));
  }
}

TEST_F(ContractsTest, HandInBelowTheThresholdMayHitTheCache) {
  bridge->hero->lootProgress.pityKills["1"] = 0;
  advanceUntil(bridge->world.rng, [](SeededRNG& rng) { return rng.nextBool(0.1); });
  bridge->grantContractRewards(BountyContract{json::Date{0}, 120, 1, 25, 0.1});
  EXPECT_EQ(bridge->hero->lootProgress.uniquesLooted, 1);
  EXPECT_TRUE(bridge->journal().back().text.ends_with(" It was in the bounty cache."));

  advanceUntil(bridge->world.rng, [](SeededRNG& rng) { return !rng.nextBool(0.1); });
  bridge->grantContractRewards(BountyContract{json::Date{0}, 120, 1, 25, 0.1});
  EXPECT_EQ(bridge->hero->lootProgress.uniquesLooted, 1);
  EXPECT_EQ(bridge->hero->lootProgress.pity(1), 25);
}

// ---- Expiry -------------------------------------------------------------------

TEST_F(ContractsTest, SweepDropsOnlyUnfinishedContractsWhoseTimeRanOut) {
  const double now = 1'000'000;
  active() = {
      plainQuest("errand"),
      contractQuest("late", now - 60),
      contractQuest("future", now + 1),
      contractQuest("done", now - 3600, 3),  // all kills made: waits for the hand-in
      contractQuest("exact", now),
  };
  const std::int64_t bannersBefore = bridge->hero->bannerCounter;
  const auto journalBefore = bridge->journal().size();
  setGold(40);
  bridge->expireBountyContracts(json::Date{now});

  std::vector<std::string> left;
  for (const Quest& quest : active()) left.push_back(quest.id);
  EXPECT_EQ(left, (std::vector<std::string>{"errand", "future", "done"}));

  const auto& journal = bridge->journal();
  ASSERT_EQ(journal.size(), journalBefore + 2);
  EXPECT_EQ(journal[journal.size() - 2].text, "Your bounty contract has expired: Contract: late.");
  EXPECT_EQ(journal.back().text, "Your bounty contract has expired: Contract: exact.");
  EXPECT_EQ(journal.back().kind, JournalKind::warning);

  EXPECT_EQ(bridge->hero->bannerCounter, bannersBefore + 1);
  ASSERT_TRUE(bridge->hero->zoneBanner);
  EXPECT_EQ(bridge->hero->zoneBanner->title, "Contract Expired");
  EXPECT_EQ(bridge->hero->zoneBanner->subtitle, "Contract: late");
  EXPECT_EQ(bridge->hero->zoneBanner->art, bridge->content.art("ui.bounty"));
  EXPECT_TRUE(bridge->hero->zoneBanner->danger);
  EXPECT_EQ(gold(), 40);  // no refund
}

TEST_F(ContractsTest, SweepWithNothingExpiredIsSilent) {
  const double now = 1'000'000;
  active() = {plainQuest("errand"), contractQuest("future", now + 1), contractQuest("done", now - 1, 5)};
  const std::int64_t bannersBefore = bridge->hero->bannerCounter;
  const auto journalBefore = bridge->journal().size();
  bridge->expireBountyContracts(json::Date{now});
  EXPECT_EQ(active().size(), 3u);
  EXPECT_EQ(bridge->journal().size(), journalBefore);
  EXPECT_EQ(bridge->hero->bannerCounter, bannersBefore);
}

TEST_F(ContractsTest, BoughtContractLapsesOnTheWallClock) {
  const auto bought = bridge->buyBountyContract();
  ASSERT_EQ(bought.kind, ContractResult::Kind::bought);
  const json::Date expiresAt = bought.quest->contract->expiresAt;

  bridge->expireBountyContracts(json::Date{expiresAt.secondsSince1970 - 1});
  EXPECT_EQ(active().size(), 1u);
  bridge->expireBountyContracts(expiresAt);
  EXPECT_TRUE(active().empty());
  EXPECT_EQ(gold(), 880);
  EXPECT_TRUE(journalHas(*bridge, "Your bounty contract has expired: Contract: Cave Troll."));
}

}  // namespace
}  // namespace tolvex
