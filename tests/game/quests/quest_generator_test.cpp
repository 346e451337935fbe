// The quest board generator and the guild work orders over small layouts and
// catalogues built in code, so that every threshold can be pinned, and once
// over the shipped content.
#include "game/quests/quest_generator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "content/content_manager.h"
#include "game/combat/combat_fixture.h"
#include "game/world/world_map.h"
#include "int64_limits.h"
#include "json/json.h"

namespace tolvex {
namespace {

using tolvex::testing::advanceUntil;

using testing::int64Max;

// ---- Building inputs ----------------------------------------------------------

// "ore5": built by appending, which keeps GCC's string-size warnings quiet.
std::string numbered(std::string prefix, std::int64_t number) {
  prefix += std::to_string(number);
  return prefix;
}

CardDefinition cardFrom(const std::string& text) { return json::decodeText<CardDefinition>(text); }

// Without a level the card gets no components, and the generator then treats the creature as level
// 1. Id and name are pasted into the JSON unescaped, so they must not contain quotes or
// backslashes.
CardDefinition creatureCard(const std::string& id, const std::string& name, std::optional<std::int64_t> level) {
  const std::string components =
      level ? R"(,"components":{"creature_info":{"level":)" + std::to_string(*level) + "}}" : std::string();
  return cardFrom(R"({"id":")" + id + R"(","name":")" + name +
                  R"(","description":"","type":"creature","tags":[],"emoji":"🐾")" + components + "}");
}

// The type decides how a work order treats the product: "equipment" uses the gear counts and may
// be asked for in exceptional quality, while the default "resource" uses the goods counts and may
// not.
CardDefinition itemCard(const std::string& id, const std::string& name, std::int64_t value,
                        const std::string& type = "resource") {
  return cardFrom(R"({"id":")" + id + R"(","name":")" + name + R"(","description":"","type":")" + type +
                  R"(","tags":[],"emoji":"⛏","value":)" + std::to_string(value) + "}");
}

// A gathering node; `node` is the JSON of its "resource_node" component, and
// an empty `item` leaves out "on_harvest".
CardDefinition nodeCard(const std::string& id, const std::string& node, const std::string& item) {
  const std::string harvest =
      item.empty() ? std::string() : R"(,"on_harvest":{"outputs":[{"card_id":")" + item + R"("}]})";
  return cardFrom(R"({"id":")" + id + R"(","name":"Node","description":"","type":"resource","tags":[],"emoji":"",)" +
                  R"("components":{"resource_node":)" + node + "}" + harvest + "}");
}

CardDefinition miningNode(const std::string& id, double minSkill, const std::string& item) {
  // The component is first written as text and then replaced by values built in code. That lets a
  // test use a NaN minimum, which JSON has no way to write. The dereference below is sound because
  // nodeCard has just given the card its components.
  CardDefinition card = nodeCard(id, R"({"skill":"mining"})", item);
  (*card.components)["resource_node"] = AnyCodableValue(
      AnyCodableValue::Object{{"skill", AnyCodableValue("mining")}, {"min_skill", AnyCodableValue(minSkill)}});
  return card;
}

ZoneDefinition zone(const std::string& id, const std::string& name, std::int64_t levelMin, std::int64_t levelMax,
                    std::vector<WeightedCard> creatures, std::vector<WeightedCard> resources = {}) {
  ZoneDefinition z;
  z.id = id;
  z.name = name;
  z.levelMin = levelMin;
  z.levelMax = levelMax;
  z.creatures = std::move(creatures);
  z.resources = std::move(resources);
  return z;
}

DungeonDefinition dungeon(const std::string& id, const std::string& name, std::int64_t levelMin, std::int64_t levelMax,
                          const std::string& boss, std::size_t floors) {
  DungeonDefinition d;
  d.id = id;
  d.name = name;
  d.levelMin = levelMin;
  d.levelMax = levelMax;
  d.boss = boss;
  // The floors are left at their defaults, since the tests depend on how many there are and not on
  // what they hold. That number becomes the depth a delve asks for.
  d.floors.resize(floors);
  return d;
}

InteractionRule recipe(const std::string& product, std::optional<std::string> skill, double minSkill) {
  InteractionRule rule;
  rule.id = "make_" + product;
  rule.skill = std::move(skill);
  rule.minSkill = minSkill;
  // One plain input by card id makes the recipe acceptable for a work order. The catalogues here
  // have no card for iron_ingot and orders are still made, so an ingredient need not be known,
  // unlike the product.
  rule.inputs = {{"iron_ingot", std::nullopt, std::nullopt, 2, std::nullopt}};
  rule.outputs = {{product, std::nullopt, std::nullopt}};
  return rule;
}

// One hero's inputs to the generator.
struct Inputs {
  ContentManager content;
  WorldDefinition layout;
  std::int64_t level = 10;
  std::map<SkillID, double> skills;
  std::set<std::string> completed;
  std::set<std::string> active;

  // std::move is just a cast, so card.id is still intact when it picks the key; the contents move
  // in the assignment itself. Adding a second card under the same id replaces the first, which the
  // overflow test uses to reprice the sword.
  void add(CardDefinition card) { content.cards[card.id] = std::move(card); }

  // The caller's generator is advanced in place, so a test can compare its state afterwards. The
  // map is rebuilt from the layout on each call, so changes to the layout between calls take
  // effect.
  std::vector<Quest> board(SeededRNG& rng) const {
    const WorldMap map(layout);
    return QuestGenerator::generateBoard(level, skills, map, content, completed, active, rng);
  }
  std::vector<Quest> board(std::uint64_t seed) const {
    SeededRNG rng(seed);
    return board(rng);
  }
  // Level, layout and completed templates play no part in work orders: skill, the catalogue and
  // the templates already held decide them.
  std::vector<Quest> orders(SeededRNG& rng) const { return QuestGenerator::workOrders(skills, content, active, rng); }

  // A board takes only a few of its candidates; the boards of many seeds
  // together show the whole pool.
  std::set<std::string> offeredOverSeeds(int seeds = 48) const {
    std::set<std::string> offered;
    for (int seed = 1; seed <= seeds; ++seed) {
      // The seeds are fixed multiples of one number, so the result is the same on every run. A
      // template missing from the union of 48 boards is taken as missing from the pool, which
      // holds for the small pools used here.
      for (const Quest& quest : board(static_cast<std::uint64_t>(seed) * 7919)) offered.insert(quest.templateID);
    }
    return offered;
  }
  std::set<std::string> ordersOverSeeds(int seeds = 48) const {
    std::set<std::string> offered;
    for (int seed = 1; seed <= seeds; ++seed) {
      SeededRNG rng(static_cast<std::uint64_t>(seed) * 7919);
      for (const Quest& quest : orders(rng)) offered.insert(quest.templateID);
    }
    return offered;
  }
};

bool isUpperCaseUUID(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // One comparison rejects both a missing dash at the four fixed places and a stray dash
    // elsewhere.
    if (dash != (id[i] == '-')) return false;
    if (!dash && !std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
    // isxdigit accepts a to f as well as A to F, so lower case needs a test of its own. The casts
    // keep bytes above 127 from reaching these functions as negative values, which would be
    // undefined.
    if (std::islower(static_cast<unsigned char>(id[i]))) return false;
  }
  return true;
}

// The parts every generated offer shares: one fresh objective "o1", a fresh
// upper-case UUID, no contract.
void expectGenerated(const Quest& quest) {
  SCOPED_TRACE(quest.templateID);
  EXPECT_TRUE(isUpperCaseUUID(quest.id)) << quest.id;
  // A failed ASSERT leaves this helper but not the calling test. It guards the element accesses
  // below, and callers that go on to read objectives[0] do so without that protection.
  ASSERT_EQ(quest.objectives.size(), 1u);
  EXPECT_EQ(quest.objectives[0].id, "o1");
  EXPECT_EQ(quest.objectives[0].progress, 0);
  EXPECT_EQ(quest.objectives[0].goldBaseline, 0);
  EXPECT_FALSE(quest.contract.has_value());
}

const Quest* findTemplate(const std::vector<Quest>& quests, const std::string& templateID) {
  // The result points into the caller's vector, so the vector must outlive it. A null result means
  // that the template was not offered.
  for (const Quest& quest : quests) {
    if (quest.templateID == templateID) return &quest;
  }
  return nullptr;
}

// The kind is the part before the first underscore, so "hunt_bog_troll" gives "hunt". The
// generator's limit of two of a kind is checked by this prefix.
std::string kindOf(const Quest& quest) { return quest.templateID.substr(0, quest.templateID.find('_')); }

// ---- Refreshing ---------------------------------------------------------------

TEST(QuestGenerator, TierIsTheLevelOverFour) {
  // Whole-number division gives the steps: level 7 stays in tier 1 and level 8 opens tier 2. The
  // refresh test relies on that same step.
  const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 0}, {3, 0}, {4, 1}, {7, 1}, {8, 2}, {40, 10}};
  for (const auto& [level, tier] : cases) {
    SCOPED_TRACE(level);
    EXPECT_EQ(QuestGenerator::tierForLevel(level), tier);
  }
}

TEST(QuestGenerator, BoardRefreshesWhenEmptyStaleOrOutgrown) {
  QuestBoardState refreshed;
  refreshed.availableQuests = {Quest{}};
  refreshed.lastRefreshTier = 1;
  refreshed.lastRefreshAt = 100.0;
  QuestBoardState never = refreshed;
  // A board that was never renewed has no time to count from, and the last two rows show that its
  // age then runs from game time 0: 599.9 is too early and 600 is due.
  never.lastRefreshAt.reset();
  QuestBoardState empty = refreshed;
  empty.availableQuests.clear();

  struct Case {
    const char* name;
    // The states are held by reference, so the boards above must stay alive and unchanged while
    // the rows are in use.
    const QuestBoardState& state;
    std::int64_t level;
    double gameTime;
    bool refresh;
  };
  const Case cases[] = {
      {"fresh", refreshed, 7, 699.9, false},
      {"ten minutes on", refreshed, 7, 700.0, true},
      {"level 7 to 8 a moment later", refreshed, 8, 100.5, true},
      {"no offers", empty, 7, 100.5, true},
      {"never refreshed, before 600", never, 7, 599.9, false},
      {"never refreshed, at 600", never, 7, 600.0, true},
  };
  // With a renewal at 100, time 699.9 is 599.9 later and keeps the offers, while 700 is exactly
  // 600 later and renews them. The level-8 row is just 0.5 later but belongs to tier 2 against a
  // stored tier of 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuestGenerator::shouldRefreshBoard(c.state, c.level, c.gameTime), c.refresh);
  }
}

// ---- Hunts --------------------------------------------------------------------

TEST(QuestGenerator, HuntOfALevelTwelveCreature) {
  Inputs setup;
  setup.level = 12;
  setup.add(creatureCard("bog_troll", "Bog Troll", 12));
  setup.layout.zones = {zone("mirefen", "Mirefen Marsh", 9, 16, {{"bog_troll", 5}})};
  SeededRNG rng(11);
  // This moves the generator to a point where its next draw from 0 to 2 gives 1. The hunt makes
  // the first draw of a board, so its kill count is pinned without depending on what a particular
  // seed yields.
  advanceUntil(rng, [](SeededRNG& probe) { return probe.nextInt(0, 2) == 1; });

  const auto board = setup.board(rng);
  ASSERT_EQ(board.size(), 1u);
  const Quest& hunt = board[0];
  expectGenerated(hunt);
  EXPECT_EQ(hunt.templateID, "hunt_bog_troll");
  EXPECT_EQ(hunt.title, "Hunt: Bog Troll");
  // The sentence uses the lower-cased name with a plain "s" added, whatever the word; another test
  // accordingly expects "grey wolfs".
  EXPECT_EQ(hunt.flavorText, "Mirefen Marsh folk are tired of the bog trolls. Thin their numbers.");
  EXPECT_EQ(hunt.tier, 12);
  EXPECT_EQ(hunt.objectives[0].kind, QuestObjectiveKind::killCreature("bog_troll", "Bog Troll", "🐾", 9));
  // The pay is 15 plus 3 for each creature level and kill: 15 + 3 * 12 * 9 = 339.
  EXPECT_EQ(hunt.reward, (QuestReward{339, "lesser_heal_potion", 2, std::nullopt}));
}

TEST(QuestGenerator, HuntKillsAndPotionFollowTheCreatureLevel) {
  struct Case {
    std::int64_t creatureLevel;
    std::int64_t r;
    std::int64_t kills;
    const char* potion;
  };
  // The kills fit 9 + r less one for every eight creature levels, with a floor of 3. Level 40 and
  // r 2 give 9 + 2 - 5 = 6; level 64 and r 0 would give 1 and is raised to 3. Levels 14 and 15 sit
  // on either side of the change of potion.
  const Case cases[] = {
      {1, 0, 9, "lesser_heal_potion"}, {1, 2, 11, "lesser_heal_potion"}, {14, 0, 8, "lesser_heal_potion"},
      {15, 0, 8, "heal_potion"},       {40, 0, 4, "heal_potion"},        {40, 2, 6, "heal_potion"},
      {64, 0, 3, "heal_potion"},       {64, 2, 3, "heal_potion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.creatureLevel << ", r " << c.r);
    Inputs setup;
    setup.level = c.creatureLevel;
    setup.add(creatureCard("beast", "Beast", c.creatureLevel));
    // The zone spans levels 1 to 80 and the hero has the creature's level, so neither filter
    // interferes and the row tests the reward rules alone.
    setup.layout.zones = {zone("wilds", "Wilds", 1, 80, {{"beast", 4}})};
    SeededRNG rng(5);
    advanceUntil(rng, [&](SeededRNG& probe) { return probe.nextInt(0, 2) == c.r; });
    const auto board = setup.board(rng);
    ASSERT_EQ(board.size(), 1u);
    EXPECT_EQ(board[0].objectives[0].kind.required(), c.kills);
    EXPECT_EQ(board[0].reward.gold, 15 + 3 * c.creatureLevel * c.kills);
    EXPECT_EQ(board[0].reward.itemID, c.potion);
  }
}

TEST(QuestGenerator, HuntsComeFromCreaturesNearTheHeroLevel) {
  struct Case {
    const char* name;
    std::int64_t level;
    std::vector<ZoneDefinition> zones;
    std::set<std::string> hunts;
  };
  // A level-10 hero is offered creatures from 6 below to 4 above, and zones are held to the same
  // limits. The zone "Edge" has its bounds reversed, 14 down to 4, to touch both limits at once.
  // In the last row weight 4 is enough for a hunt and weight 3 is too rare.
  const std::vector<Case> cases = {
      {"creatures of levels 4 to 14 for a level-10 hero",
       10,
       {zone("wilds", "Wilds", 1, 30, {{"lv3", 5}, {"lv4", 5}, {"lv14", 5}, {"lv15", 5}})},
       {"hunt_lv4", "hunt_lv14"}},
      {"zones from level 14 down to a top of 4",
       10,
       {zone("high", "High", 15, 30, {{"lv10", 5}}), zone("low", "Low", 1, 3, {{"lv9", 5}}),
        zone("edge", "Edge", 14, 4, {{"lv11", 5}})},
       {"hunt_lv11"}},
      {"no rare spawns, no unknown cards, a creature without info is level 1",
       1,
       {zone("meadow", "Meadow", 1, 5, {{"lv1", 3}, {"ghost", 9}, {"plain", 4}})},
       {"hunt_plain"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inputs setup;
    setup.level = c.level;
    // The whole range of creatures is in the catalogue for each row, so a hunt that stays away was
    // turned down by a rule and not for want of a card. "ghost" is left out on purpose as the
    // unknown card.
    for (const std::int64_t level : {1, 3, 4, 9, 10, 11, 14, 15}) {
      setup.add(creatureCard(numbered("lv", level), "Creature", level));
    }
    setup.add(creatureCard("plain", "Plain", std::nullopt));
    setup.layout.zones = c.zones;
    EXPECT_EQ(setup.offeredOverSeeds(), c.hunts);
  }
}

TEST(QuestGenerator, ACreatureInTwoZonesIsHuntedOnceInTheFirstThatQualifies) {
  Inputs setup;
  setup.level = 10;
  setup.add(creatureCard("wolf", "Grey Wolf", 10));
  // Farlands starts at level 30 and is out of reach, so the first zone that qualifies is
  // Thornwick. Greyhollow lists the wolf with a higher weight, which must not win it the quest or
  // add a second one.
  setup.layout.zones = {zone("far", "Farlands", 30, 40, {{"wolf", 5}}), zone("wood", "Thornwick", 5, 12, {{"wolf", 5}}),
                        zone("hills", "Greyhollow", 8, 14, {{"wolf", 9}})};
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    const auto board = setup.board(seed);
    ASSERT_EQ(board.size(), 1u);
    EXPECT_EQ(board[0].flavorText, "Thornwick folk are tired of the grey wolfs. Thin their numbers.");
  }
}

// ---- Gathering contracts ------------------------------------------------------

TEST(QuestGenerator, GatheringContractForFifteenOres) {
  Inputs setup;
  setup.level = 8;
  setup.skills = {{SkillID::mining, 30}};
  setup.add(itemCard("iron_ore", "Iron Ore", 3));
  setup.add(nodeCard("iron_vein", R"({"skill":"mining","min_skill":25})", "iron_ore"));
  setup.layout.zones = {zone("hills", "Greyhollow Hills", 6, 13, {}, {{"iron_vein", 1}})};
  SeededRNG rng(17);
  // The amount is 10 plus a draw from 0 to 10, so waiting for a 5 pins the contract at 15 ores.
  advanceUntil(rng, [](SeededRNG& probe) { return probe.nextInt(0, 10) == 5; });

  const auto board = setup.board(rng);
  ASSERT_EQ(board.size(), 1u);
  const Quest& contract = board[0];
  expectGenerated(contract);
  EXPECT_EQ(contract.templateID, "gather_iron_ore");
  EXPECT_EQ(contract.title, "Contract: Iron Ore");
  EXPECT_EQ(contract.flavorText, "The guild needs iron ore from Greyhollow Hills. Requires Mining 25.");
  // The tier is half the node's minimum skill, cut to a whole number: 25 gives 12. It follows
  // neither the hero's level of 8 nor the zone's levels.
  EXPECT_EQ(contract.tier, 12);
  EXPECT_EQ(contract.objectives[0].kind, QuestObjectiveKind::collectItem("iron_ore", "Iron Ore", "⛏", 15));
  EXPECT_EQ(contract.reward, (QuestReward{110, std::nullopt, 0, std::nullopt}));
}

TEST(QuestGenerator, GatheringContractsFitTheHeroSkill) {
  struct Case {
    const char* name;
    std::int64_t level;
    double mining;
    std::vector<ZoneDefinition> zones;
    std::set<std::string> contracts;
  };
  const std::vector<WeightedCard> everyNode = {{"n0", 1}, {"n4", 1}, {"n5", 1}, {"n6", 1}, {"n55", 1}, {"n56", 1}};
  // Nodes qualify from 45 below the hero's skill to 5 above it, so skill 50 covers 5 to 55 and
  // drops the nodes at 4 and 56. Zones follow a rule of their own: they may start up to 6 levels
  // above the hero.
  const std::vector<Case> cases = {
      {"unskilled: nodes of 0 to 5",
       1,
       0,
       {zone("z", "Z", 1, 5, {}, everyNode)},
       {"gather_ore0", "gather_ore4", "gather_ore5"}},
      {"skill 50: nodes of 5 to 55",
       1,
       50,
       {zone("z", "Z", 1, 5, {}, everyNode)},
       {"gather_ore5", "gather_ore6", "gather_ore55"}},
      {"zones starting up to 6 above the hero, with no upper bound",
       10,
       0,
       {zone("open", "Open", 16, 99, {}, {{"n0", 1}}), zone("shut", "Shut", 17, 99, {}, {{"n4x", 1}})},
       {"gather_ore0"}},
      {"two nodes yielding one ore give one contract",
       1,
       0,
       {zone("a", "A", 1, 5, {}, {{"n4x", 1}, {"n4y", 1}})},
       {"gather_ore4"}},
      {"broken nodes are passed over",
       1,
       0,
       {zone("z", "Z", 1, 5, {},
             {{"missing", 1},
              {"no_node", 1},
              {"node_not_object", 1},
              {"no_skill", 1},
              {"skill_number", 1},
              {"juggling", 1},
              {"no_harvest", 1},
              {"no_outputs", 1},
              {"no_item", 1},
              {"string_min", 1}})},
       {"gather_ore0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inputs setup;
    setup.level = c.level;
    setup.skills = {{SkillID::mining, c.mining}};
    for (const int m : {0, 4, 5, 6, 55, 56}) {
      setup.add(itemCard(numbered("ore", m), "Ore", 2));
      setup.add(miningNode(numbered("n", m), m, numbered("ore", m)));
    }
    // Both nodes yield ore4, with minimum skills inside the unskilled hero's window, so two
    // candidates for one template really do meet. The loop over seeds below then looks for repeats
    // within a single board.
    setup.add(miningNode("n4x", 0, "ore4"));
    setup.add(miningNode("n4y", 5, "ore4"));
    // Stone is a good item with a card, and most of the broken nodes would yield it. If one of
    // those were let through, "gather_stone" would turn up among the offers and fail the row.
    setup.add(itemCard("stone", "Stone", 1));
    setup.add(cardFrom(R"({"id":"no_node","name":"N","description":"","type":"resource","tags":[],"emoji":"",
                           "on_harvest":{"outputs":[{"card_id":"stone"}]}})"));
    setup.add(nodeCard("node_not_object", R"("mining")", "stone"));
    setup.add(nodeCard("no_skill", R"({"min_skill":0})", "stone"));
    setup.add(nodeCard("skill_number", R"({"skill":7})", "stone"));
    setup.add(nodeCard("juggling", R"({"skill":"juggling"})", "stone"));
    setup.add(nodeCard("no_harvest", R"({"skill":"mining"})", ""));
    setup.add(cardFrom(R"({"id":"no_outputs","name":"N","description":"","type":"resource","tags":[],"emoji":"",
                           "components":{"resource_node":{"skill":"mining"}},"on_harvest":{"outputs":[]}})"));
    setup.add(nodeCard("no_item", R"({"skill":"mining"})", "unknown_ore"));
    // A minimum that is no number counts as 0, so this node's item qualifies.
    setup.add(nodeCard("string_min", R"({"skill":"mining","min_skill":"hard"})", "ore0"));
    setup.layout.zones = c.zones;
    EXPECT_EQ(setup.offeredOverSeeds(), c.contracts);
    // The union over seeds is a set and would hide a template offered twice, so single boards are
    // checked for repeats here.
    for (const std::uint64_t seed : {1u, 2u, 3u, 4u}) {
      std::set<std::string> once;
      for (const Quest& quest : setup.board(seed))
        EXPECT_TRUE(once.insert(quest.templateID).second) << quest.templateID;
    }
  }
}

TEST(QuestGenerator, FractionalMinimumSkillIsShownWhole) {
  Inputs setup;
  setup.level = 1;
  // The skill lies just above the node's 12.7. Cutting the fraction gives 12 in the sentence,
  // where rounding would show 13, and half the minimum gives tier 6.
  setup.skills = {{SkillID::mining, 12.9}};
  setup.add(itemCard("ore", "Ore", 2));
  setup.add(miningNode("vein", 12.7, "ore"));
  setup.layout.zones = {zone("z", "Quarry", 1, 5, {}, {{"vein", 1}})};
  const auto board = setup.board(3);
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0].flavorText, "The guild needs ore from Quarry. Requires Mining 12.");
  EXPECT_EQ(board[0].tier, 6);
}

// ---- Boss bounties and delves -------------------------------------------------

TEST(QuestGenerator, BountyAndDelveOfADungeon) {
  Inputs setup;
  setup.level = 10;
  setup.add(creatureCard("fen_matriarch", "Fen Matriarch", 20));
  setup.layout.dungeons = {dungeon("sunken_fane", "The Sunken Fane", 5, 20, "fen_matriarch", 3)};
  const auto board = setup.board(9);
  // The hero has no skills and the layout no zones, so the bounty and the delve are the whole
  // board and nothing else can shift the count.
  ASSERT_EQ(board.size(), 2u);

  const Quest* bounty = findTemplate(board, "boss_sunken_fane");
  ASSERT_NE(bounty, nullptr);
  expectGenerated(*bounty);
  EXPECT_EQ(bounty->title, "Bounty: Fen Matriarch");
  EXPECT_EQ(bounty->flavorText,
            "Descend to the bottom of The Sunken Fane and end Fen Matriarch. The guild pays handsomely.");
  // The two quests of one dungeon take their tiers from opposite ends: the bounty from the top
  // level 20, the delve from the bottom level 5.
  EXPECT_EQ(bounty->tier, 20);
  EXPECT_EQ(bounty->objectives[0].kind, QuestObjectiveKind::killCreature("fen_matriarch", "Fen Matriarch", "🐾", 1));
  // The pay is 30 for each of the 20 levels. At level 20 the gem is a sapphire; the 570 gold of a
  // level-19 bounty comes with amber, as the edge cases show.
  EXPECT_EQ(bounty->reward, (QuestReward{600, "sapphire", 1, std::nullopt}));

  const Quest* delve = findTemplate(board, "delve_sunken_fane");
  ASSERT_NE(delve, nullptr);
  expectGenerated(*delve);
  EXPECT_EQ(delve->title, "Delve: The Sunken Fane");
  EXPECT_EQ(delve->flavorText, "Scout The Sunken Fane (Lv 5\u201320) and report back from its deepest floor.");
  EXPECT_EQ(delve->tier, 5);
  EXPECT_EQ(delve->objectives[0].kind, QuestObjectiveKind::reachCaveDepth(3));
  EXPECT_EQ(delve->reward, (QuestReward{115, std::nullopt, 0, std::nullopt}));
}

TEST(QuestGenerator, DungeonEdgeCases) {
  struct Case {
    const char* name;
    DungeonDefinition dungeon;
    std::set<std::string> offered;
  };
  // For a level-10 hero a dungeon may start at 13 but not 14, and must reach at least level 2. A
  // boss without a card costs the bounty alone, because the delve does not need to name it.
  const Case cases[] = {
      {"below level 20 the bounty pays amber", dungeon("d", "D", 5, 19, "boss", 2), {"boss_d", "delve_d"}},
      {"a missing boss leaves the delve", dungeon("d", "D", 5, 19, "nobody", 2), {"delve_d"}},
      {"starting 3 above the hero", dungeon("d", "D", 13, 30, "boss", 2), {"boss_d", "delve_d"}},
      {"starting 4 above the hero", dungeon("d", "D", 14, 30, "boss", 2), {}},
      {"topping out 8 below the hero", dungeon("d", "D", 1, 2, "boss", 2), {"boss_d", "delve_d"}},
      {"topping out 9 below the hero", dungeon("d", "D", 1, 1, "boss", 2), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inputs setup;
    setup.level = 10;
    setup.add(creatureCard("boss", "Boss", 19));
    setup.layout.dungeons = {c.dungeon};
    const auto board = setup.board(4);
    std::set<std::string> offered;
    for (const Quest& quest : board) offered.insert(quest.templateID);
    EXPECT_EQ(offered, c.offered);
    // The reward is checked where a bounty exists and the dungeon tops out at 19. The other rows
    // are there for their list of offers.
    if (const Quest* bounty = findTemplate(board, "boss_d"); bounty && c.dungeon.levelMax == 19) {
      EXPECT_EQ(bounty->reward, (QuestReward{570, "amber", 1, std::nullopt}));
    }
  }

  Inputs shallow;
  shallow.level = 10;
  // A dungeon without floors asks for depth 0. Progress starts at 0, so such a delve is complete
  // from the moment it is offered, and that must neither crash nor drop the quest.
  shallow.layout.dungeons = {dungeon("pit", "Pit", 5, 9, "nobody", 0)};
  const auto board = shallow.board(4);
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0].objectives[0].kind, QuestObjectiveKind::reachCaveDepth(0));
  EXPECT_TRUE(board[0].isCompletable());
}

// ---- Selection ----------------------------------------------------------------

// One hunt, one gathering contract and two dungeons: six candidates.
Inputs mixedPool() {
  Inputs setup;
  setup.level = 10;
  setup.skills = {{SkillID::mining, 10}};
  setup.add(creatureCard("wolf", "Wolf", 10));
  // The ogre is a boss in both dungeons but lives in no zone, so it brings no hunt of its own and
  // the pool stays at six.
  setup.add(creatureCard("ogre", "Ogre", 12));
  setup.add(itemCard("ore", "Ore", 2));
  setup.add(miningNode("vein", 5, "ore"));
  setup.layout.zones = {zone("z", "Z", 1, 20, {{"wolf", 5}}, {{"vein", 1}})};
  setup.layout.dungeons = {dungeon("a", "A", 5, 15, "ogre", 2), dungeon("b", "B", 5, 15, "ogre", 2)};
  return setup;
}

TEST(QuestGenerator, CompletedTemplatesReturnOnlyToAThinBoard) {
  struct Case {
    const char* name;
    bool withContract;
    bool completedOffered;
  };
  const Case cases[] = {
      {"3 fresh and 2 completed: all 5 in the pool", false, true},
      {"4 fresh: the completed ones are left out", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inputs setup = mixedPool();
    // Without the node the fresh candidates are hunt_wolf, boss_a and delve_a, so the two
    // completed ones are let back in. With gather_ore there are four fresh ones, enough to fill a
    // board, and the completed ones stay out.
    if (!c.withContract) setup.layout.zones[0].resources.clear();
    setup.completed = {"boss_b", "delve_b"};
    const auto offered = setup.offeredOverSeeds();
    EXPECT_EQ(offered.contains("boss_b"), c.completedOffered);
    EXPECT_EQ(offered.contains("delve_b"), c.completedOffered);
    EXPECT_TRUE(offered.contains("hunt_wolf"));
  }
}

TEST(QuestGenerator, ActiveTemplatesAreNeverOffered) {
  Inputs setup = mixedPool();
  setup.active = {"hunt_wolf", "boss_a", "delve_b"};
  // Also on a thin board, where completed templates would come back.
  setup.completed = {"gather_ore", "delve_a"};
  EXPECT_EQ(setup.offeredOverSeeds(), (std::set<std::string>{"gather_ore", "delve_a", "boss_b"}));
}

TEST(QuestGenerator, BoardTakesFourWithAtMostTwoOfAKind) {
  struct Case {
    const char* name;
    std::int64_t hunts;
    std::int64_t contracts;
    std::int64_t delves;
    std::size_t offers;
  };
  // Six hunts fill just two places, since the limit per kind outweighs the wish for four offers.
  // The second row has seven candidates of three kinds, enough for four offers within that limit.
  const Case cases[] = {
      {"six hunts", 6, 0, 0, 2},
      {"2 hunts, 2 contracts, 3 delves", 2, 2, 3, 4},
      {"nothing", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inputs setup;
    setup.level = 10;
    setup.skills = {{SkillID::mining, 10}};
    ZoneDefinition wilds = zone("z", "Z", 1, 20, {});
    for (std::int64_t i = 0; i < c.hunts; ++i) {
      setup.add(creatureCard(numbered("beast", i), "Beast", 10));
      wilds.creatures.push_back({numbered("beast", i), 5});
    }
    for (std::int64_t i = 0; i < c.contracts; ++i) {
      setup.add(itemCard(numbered("ore", i), "Ore", 2));
      setup.add(miningNode(numbered("vein", i), 5, numbered("ore", i)));
      wilds.resources.push_back({numbered("vein", i), 1});
    }
    setup.layout.zones = {wilds};
    for (std::int64_t i = 0; i < c.delves; ++i) {
      // "nobody" has no card, so these dungeons bring delves without bounties and the number of
      // candidates stays as the row says.
      setup.layout.dungeons.push_back(dungeon(numbered("d", i), "D", 5, 15, "nobody", 2));
    }
    std::set<std::string> offered;
    for (const std::uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
      const auto board = setup.board(seed);
      EXPECT_EQ(board.size(), c.offers);
      std::map<std::string, int> perKind;
      for (const Quest& quest : board) {
        // A new kind starts at 0 in the map, so the increment gives 1 for its first offer and the
        // third of a kind fails.
        EXPECT_LE(++perKind[kindOf(quest)], 2) << quest.templateID;
        offered.insert(quest.templateID);
      }
    }
    // Shuffled: over several boards more of the pool shows than one board holds.
    if (c.offers > 0) {
      EXPECT_GT(offered.size(), c.offers);
    }
  }
}

// The random sequence is shared with every other rule of the world, so the
// draws come in a fixed order: one per hunt, one per contract, the shuffle of
// the pool, then the work orders.
TEST(QuestGenerator, DrawsComeInTheDocumentedOrder) {
  Inputs setup;
  setup.level = 12;
  setup.skills = {{SkillID::mining, 30}, {SkillID::cooking, 10}};
  setup.add(creatureCard("bog_troll", "Bog Troll", 12));
  setup.add(creatureCard("fen_matriarch", "Fen Matriarch", 20));
  setup.add(itemCard("iron_ore", "Iron Ore", 3));
  setup.add(miningNode("iron_vein", 25, "iron_ore"));
  setup.add(itemCard("stew", "Fen Stew", 6));
  setup.layout.zones = {zone("mirefen", "Mirefen Marsh", 9, 16, {{"bog_troll", 5}}, {{"iron_vein", 1}})};
  setup.layout.dungeons = {dungeon("sunken_fane", "The Sunken Fane", 5, 20, "fen_matriarch", 3)};
  setup.content.interactions = {recipe("stew", "cooking", 0)};
  const auto& tuning = setup.content.trades.workOrders;

  for (const std::uint64_t seed : {21u, 22u, 23u, 24u}) {
    SCOPED_TRACE(seed);
    SeededRNG rng(seed);
    // The probe starts from the same seed and repeats by hand the draws a board should make.
    // Changing the number or order of draws in the generator changes what every later rule of the
    // world draws, and this test then fails.
    SeededRNG probe(seed);
    const std::int64_t r = probe.nextInt(0, 2);
    const std::int64_t gathered = 10 + probe.nextInt(0, 10);
    // This is the order before shuffling: hunts, contracts, then the bounty and the delve of each
    // dungeon. The four are of different kinds, so the limit of two drops none and the board shows
    // them exactly as shuffled.
    std::vector<std::string> pool = {"hunt_bog_troll", "gather_iron_ore", "boss_sunken_fane", "delve_sunken_fane"};
    probe.shuffle(pool);
    // The stew is a resource, so its count comes from the goods range with a single draw. One
    // order alone needs no shuffle draw, and it follows the shuffled offers on the board.
    const std::int64_t stew = probe.nextInt(tuning.goodsMin, tuning.goodsMax);

    const auto board = setup.board(rng);
    std::vector<std::string> templates;
    for (const Quest& quest : board) templates.push_back(quest.templateID);
    pool.push_back("order_stew");
    EXPECT_EQ(templates, pool);
    // Equal states mean that nothing else was drawn: the bounty, the delve and the fresh ids take
    // nothing from the shared sequence.
    EXPECT_EQ(rng, probe);
    EXPECT_EQ(findTemplate(board, "hunt_bog_troll")->objectives[0].kind.required(), 9 + r - 1);
    EXPECT_EQ(findTemplate(board, "gather_iron_ore")->objectives[0].kind.required(), gathered);
    EXPECT_EQ(findTemplate(board, "order_stew")->objectives[0].kind.required(), stew);
  }
}

TEST(QuestGenerator, AnEmptyPoolYieldsOnlyTheWorkOrders) {
  Inputs setup;
  setup.skills = {{SkillID::cooking, 10}};
  setup.add(itemCard("stew", "Fen Stew", 6));
  setup.content.interactions = {recipe("stew", "cooking", 0)};
  // The layout is empty, so there are no hunts, contracts or dungeons. The work order must come
  // through even when the selection before it has nothing to pick from.
  const auto board = setup.board(8);
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0].templateID, "order_stew");
}

// ---- Work orders --------------------------------------------------------------

// A smith's catalogue: an iron sword of value 40 from a recipe of minimum
// skill `minSkill`, and the default trade tuning.
Inputs smithy(double minSkill, double skill) {
  Inputs setup;
  setup.skills = {{SkillID::blacksmithing, skill}};
  // The sword is equipment, so orders for it use the gear counts. Whether an exceptional one may
  // be asked for depends on how far the hero's skill lies above the recipe's minimum.
  setup.add(itemCard("iron_sword", "Iron Sword", 40, "equipment"));
  setup.content.interactions = {recipe("iron_sword", "blacksmithing", minSkill)};
  return setup;
}

TEST(QuestGenerator, WorkOrderPayStandingAndTier) {
  struct Case {
    const char* name;
    double minSkill;
    double skill;
    bool exceptional;
    std::int64_t count;
    std::int64_t gold;
    std::int64_t standing;
    std::int64_t tier;
    const char* flavor;
  };
  // Both kinds of order come to the same pay: 3 * 40 * 1.6 = 192 and 2 * 40 * 2.4 = 192, each with
  // 10 added. The ordinary standing fits 3 plus one for each ten points of minimum skill, so 30
  // gives 6. Half of a minimum of 1 would be tier 0, which is raised to 1.
  const Case cases[] = {
      {"ordinary, 3 at 1.6", 30, 30, false, 3, 202, 6, 15,
       "The Smiths' Guild needs iron sword, made by your own hand or not. Bring them here. Requires Blacksmithing "
       "30."},
      {"exceptional, 2 at 2.4", 30, 70, true, 2, 202, 9, 15,
       "The Smiths' Guild needs exceptional iron sword, made by your own hand or not. Bring them here. Requires "
       "Blacksmithing 30."},
      {"minimum skill 1", 1, 1, false, 3, 202, 3, 1,
       "The Smiths' Guild needs iron sword, made by your own hand or not. Bring them here. Requires Blacksmithing "
       "1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inputs setup = smithy(c.minSkill, c.skill);
    auto& tuning = setup.content.trades.workOrders;
    // Equal bounds fix the ordinary count at 3 whatever is drawn. Exceptional orders ignore this
    // range and ask for 1 or 2.
    tuning.gearMin = 3;
    tuning.gearMax = 3;
    SeededRNG rng(31);
    if (c.exceptional) {
      advanceUntil(rng, [&](SeededRNG& probe) {
        // This mirrors the order's own draws: first the share, then the count from 1 to 2. The
        // sequence matters, because a count drawn first would consume a different value.
        return probe.nextBool(tuning.exceptionalShare) && probe.nextInt(1, 2) == c.count;
      });
    }
    const auto orders = setup.orders(rng);
    ASSERT_EQ(orders.size(), 1u);
    const Quest& order = orders[0];
    expectGenerated(order);
    EXPECT_EQ(order.templateID, "order_iron_sword");
    EXPECT_EQ(order.title, "Work Order: Iron Sword");
    EXPECT_EQ(order.flavorText, c.flavor);
    EXPECT_EQ(order.tier, c.tier);
    EXPECT_EQ(order.objectives[0].kind,
              QuestObjectiveKind::deliverItem("iron_sword", "Iron Sword", c.count, c.exceptional));
    EXPECT_EQ(order.reward, (QuestReward{c.gold, std::nullopt, 0, c.standing}));
  }
}

TEST(QuestGenerator, ExceptionalOrdersNeedEnoughMarginAndALuckyDraw) {
  struct Case {
    const char* name;
    double skill;              // over a recipe of minimum 10
    std::optional<bool> luck;  // the share draw, when one is made
    bool exceptional;
    int draws;
  };
  // At 20 points above the recipe the quality is too unlikely to ask for, so just the count is
  // drawn. At 40 points the share is drawn first, which makes two draws whether or not it
  // succeeds.
  const Case cases[] = {
      {"20 points above: chance 0.125, no share draw", 30, std::nullopt, false, 1},
      {"40 points above, unlucky", 50, false, false, 2},
      {"40 points above, lucky", 50, true, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inputs setup = smithy(10, c.skill);
    const auto& tuning = setup.content.trades.workOrders;
    SeededRNG rng(41);
    if (c.luck) advanceUntil(rng, [&](SeededRNG& probe) { return probe.nextBool(tuning.exceptionalShare) == *c.luck; });
    // The copy is taken after the generator has been moved to the wanted luck. Stepping it once
    // per expected draw and comparing at the end catches a share draw made when none was due.
    SeededRNG probe = rng;
    for (int i = 0; i < c.draws; ++i) probe.next();

    const auto orders = setup.orders(rng);
    ASSERT_EQ(orders.size(), 1u);
    const auto& delivery = std::get<QuestObjectiveKind::DeliverItem>(orders[0].objectives[0].kind.value);
    EXPECT_EQ(delivery.exceptional, c.exceptional);
    if (c.exceptional) {
      EXPECT_GE(delivery.count, 1);
      EXPECT_LE(delivery.count, 2);
    } else {
      EXPECT_GE(delivery.count, tuning.gearMin);
      EXPECT_LE(delivery.count, tuning.gearMax);
    }
    EXPECT_EQ(rng, probe);
  }
}

TEST(QuestGenerator, OrderCountsStayInTheirRanges) {
  struct Case {
    const char* name;
    const char* type;
    std::int64_t min;
    std::int64_t max;
    std::int64_t lowest;
    std::int64_t highest;
  };
  // With a maximum of 2 below a minimum of 4, the maximum is raised to the minimum and the count
  // is 4 under each seed. Without that the draw would get an empty range.
  const Case cases[] = {
      {"gear max below gear min", "equipment", 4, 2, 4, 4},
      {"goods are never exceptional", "resource", 6, 9, 6, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inputs setup;
    // Far above the recipe, where an equipment order could be exceptional.
    setup.skills = {{SkillID::blacksmithing, 45}};
    setup.add(itemCard("thing", "Thing", 5, c.type));
    setup.content.interactions = {recipe("thing", "blacksmithing", 5)};
    auto& tuning = setup.content.trades.workOrders;
    // A share of 0 makes the draw fail, so the equipment row keeps to the ordinary gear range even
    // though its hero is skilled enough for exceptional work.
    tuning.exceptionalShare = 0;
    if (std::string(c.type) == "equipment") {
      tuning.gearMin = c.min;
      tuning.gearMax = c.max;
    } else {
      tuning.goodsMin = c.min;
      tuning.goodsMax = c.max;
    }
    for (const std::uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
      SeededRNG rng(seed);
      const auto orders = setup.orders(rng);
      ASSERT_EQ(orders.size(), 1u);
      const auto& delivery = std::get<QuestObjectiveKind::DeliverItem>(orders[0].objectives[0].kind.value);
      EXPECT_FALSE(delivery.exceptional);
      EXPECT_GE(delivery.count, c.lowest);
      EXPECT_LE(delivery.count, c.highest);
    }
  }
}

TEST(QuestGenerator, OrdersFitTheSkillWindow) {
  Inputs setup;
  setup.skills = {{SkillID::blacksmithing, 50}};
  // A window of 45 below skill 50 reaches down to 5, so 4 falls out. At the upper end the recipe
  // may equal the skill but not exceed it, unlike gathering, which allows 5 points more.
  setup.content.trades.workOrders.skillWindow = 45;
  // Ten slots leave room for all four recipes, so a missing order was turned down by the window
  // and not by the cap.
  setup.content.trades.workOrders.boardSlots = 10;
  for (const int m : {4, 5, 50, 51}) {
    setup.add(itemCard(numbered("p", m), "P", 5, "equipment"));
    setup.content.interactions.push_back(recipe(numbered("p", m), "blacksmithing", m));
  }
  EXPECT_EQ(setup.ordersOverSeeds(4), (std::set<std::string>{"order_p5", "order_p50"}));
}

TEST(QuestGenerator, RecipesThatMakeNoOrder) {
  auto tagged = recipe("iron_sword", "blacksmithing", 10);
  tagged.inputs = {{std::nullopt, "metal", std::nullopt, 2, std::nullopt}};
  auto kept = recipe("iron_sword", "blacksmithing", 10);
  // The last value marks the hammer as not used up. A recipe that consumes nothing named by card
  // makes no order, and the tag-only recipe fails for the same reason.
  kept.inputs = {{"hammer", std::nullopt, std::nullopt, 1, false}};
  auto also = recipe("iron_sword", "blacksmithing", 10);
  also.alsoRequires = std::map<std::string, double>{{"mining", 10}};
  auto noOutputs = recipe("iron_sword", "blacksmithing", 10);
  noOutputs.outputs.clear();

  struct Case {
    const char* name;
    InteractionRule rule;
    std::set<std::string> active;
  };
  // Each row departs from a recipe that would make an order in exactly one respect, so an empty
  // result points to that one rule.
  const Case cases[] = {
      {"a second skill required", also, {}},
      {"no skill", recipe("iron_sword", std::nullopt, 10), {}},
      {"a word that is no skill", recipe("iron_sword", "whittling", 10), {}},
      {"no outputs", noOutputs, {}},
      {"an unknown product", recipe("mystery", "blacksmithing", 10), {}},
      {"inputs matched by tag only", tagged, {}},
      {"an input that is not used up", kept, {}},
      {"a product of value 1", recipe("nail", "blacksmithing", 10), {}},
      {"the hero holds this order", recipe("iron_sword", "blacksmithing", 10), {"order_iron_sword"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inputs setup = smithy(10, 20);
    setup.add(itemCard("nail", "Nail", 1));
    setup.content.interactions = {c.rule};
    setup.active = c.active;
    SeededRNG rng(3);
    // Rejected recipes must not touch the shared sequence. A draw made before the checks would
    // shift later results even though no order appears.
    const SeededRNG before = rng;
    EXPECT_TRUE(setup.orders(rng).empty());
    EXPECT_EQ(rng, before);
  }
}

TEST(QuestGenerator, OneOrderPerProduct) {
  Inputs setup = smithy(10, 20);
  setup.content.interactions.push_back(recipe("iron_sword", "blacksmithing", 15));
  // With five slots free the cap cannot be what holds the board to one order, so the single result
  // shows that the second recipe for the same sword was merged.
  setup.content.trades.workOrders.boardSlots = 5;
  SeededRNG rng(2);
  EXPECT_EQ(setup.orders(rng).size(), 1u);
}

TEST(QuestGenerator, BoardSlotsCapTheOrders) {
  struct Case {
    std::int64_t slots;
    std::size_t orders;
  };
  // Five recipes qualify, so 9 slots give 5 orders. The negative values must count as none; turned
  // straight into an unsigned size they would become huge and let all five through.
  const Case cases[] = {{2, 2}, {9, 5}, {0, 0}, {-1, 0}, {std::numeric_limits<std::int64_t>::min(), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slots);
    Inputs setup;
    setup.skills = {{SkillID::cooking, 20}};
    setup.content.trades.workOrders.boardSlots = c.slots;
    for (int i = 0; i < 5; ++i) {
      setup.add(itemCard(numbered("dish", i), "Dish", 4));
      setup.content.interactions.push_back(recipe(numbered("dish", i), "cooking", 10));
    }
    SeededRNG rng(6);
    EXPECT_EQ(setup.orders(rng).size(), c.orders);
    if (c.slots == 2) {
      // If the cap took the first two recipes in catalogue order, eight boards would show the same
      // two dishes. More than two means that the choice is shuffled first.
      EXPECT_GT(setup.ordersOverSeeds(8).size(), 2u);
    }
  }

  // This hero has no entry for cooking at all, as opposed to a low value. The missing skill must
  // be taken as too low for a minimum of 10, and not as an error.
  Inputs unskilled;
  unskilled.add(itemCard("dish", "Dish", 4));
  unskilled.content.interactions = {recipe("dish", "cooking", 10)};
  SeededRNG rng(6);
  EXPECT_TRUE(unskilled.orders(rng).empty());
}

TEST(QuestGenerator, GuildNames) {
  // The gathering skill mining shares the smiths' name, while fishing and lumberjacking fall back
  // to the general one together with the weapon skill.
  const std::pair<SkillID, const char*> cases[] = {
      {SkillID::mining, "The Smiths' Guild"},    {SkillID::blacksmithing, "The Smiths' Guild"},
      {SkillID::carpentry, "The Bowyers' Hall"}, {SkillID::tailoring, "The Tailors' Guild"},
      {SkillID::alchemy, "The Apothecaries"},    {SkillID::cooking, "The Gilded Trout"},
      {SkillID::fishing, "The guild"},           {SkillID::lumberjacking, "The guild"},
      {SkillID::swordsmanship, "The guild"},
  };
  for (const auto& [skill, guild] : cases) {
    SCOPED_TRACE(json::toText(skill));
    EXPECT_EQ(QuestGenerator::guildName(skill), guild);
  }

  Inputs setup;
  setup.skills = {{SkillID::carpentry, 20}};
  setup.add(itemCard("bow", "Short Bow", 12, "equipment"));
  setup.content.interactions = {recipe("bow", "carpentry", 20)};
  SeededRNG rng(1);
  const auto orders = setup.orders(rng);
  ASSERT_EQ(orders.size(), 1u);
  // Searching backwards from position 0 can match at the very start alone, so this checks a
  // prefix. A hero whose skill equals the minimum of 20 gets the order.
  EXPECT_EQ(orders[0].flavorText.rfind("The Bowyers' Hall needs short bow,", 0), 0u) << orders[0].flavorText;
}

TEST(QuestGenerator, NamesAreLowerCasedInSentences) {
  const std::pair<const char*, const char*> cases[] = {
      {"Iron Sword", "iron sword"}, {"ÉLAN ÆGIS Ÿew", "élan ægis ÿew"},   {"ĲSSEL ŁUK ŽELEZO Ŋ", "ĳssel łuk železo ŋ"},
      {"İzmir", "i\u0307zmir"},     {"ΩMEGA Дуб ЁЛКА", "ωmega дуб ёлка"}, {"Fire 🔥 Staff ×", "fire 🔥 staff ×"},
  };
  Inputs setup;
  setup.skills = {{SkillID::cooking, 20}};
  setup.content.trades.workOrders.boardSlots = 10;
  std::map<std::string, std::string> lowered;
  int i = 0;
  for (const auto& [name, lower] : cases) {
    const std::string id = numbered("dish", i++);
    setup.add(itemCard(id, name, 4));
    setup.content.interactions.push_back(recipe(id, "cooking", 10));
    // Orders come back shuffled, so the expected sentence is stored under the template made from
    // the dish's number and looked up by it later.
    lowered["order_" + id] = std::string("The Gilded Trout needs ") + lower +
                             ", made by your own hand or not. Bring them here. Requires Cooking 10.";
  }
  SeededRNG rng(1);
  const auto orders = setup.orders(rng);
  ASSERT_EQ(orders.size(), lowered.size());
  for (const Quest& order : orders) {
    SCOPED_TRACE(order.title);
    EXPECT_EQ(order.flavorText, lowered.at(order.templateID));
  }
}

// Content and heroes come from files; numbers past every sensible range give
// saturated values, never overflow, and a NaN minimum never qualifies.
TEST(QuestGenerator, ExtremeNumbersNeitherWrapNorCrash) {
  const double huge = 1e300;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();

  {
    SCOPED_TRACE("minimum skill past the 64-bit range");
    // Skill and minimum are equal, so the order is an ordinary one. Half of 1e300 is still far
    // beyond 64 bits, so the tier is clamped to the largest value; converting such a double
    // directly would be undefined.
    Inputs setup = smithy(huge, huge);
    SeededRNG rng(1);
    const auto orders = setup.orders(rng);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].tier, int64Max);
    EXPECT_EQ(orders[0].reward.standing, int64Max);
    EXPECT_TRUE(orders[0].flavorText.ends_with("Requires Blacksmithing 9223372036854775807.")) << orders[0].flavorText;
  }
  {
    SCOPED_TRACE("infinite minimum and skill");
    // Infinity less infinity is NaN, so a margin worked out by subtraction is no number here. The
    // order must still be made and its tier clamped.
    Inputs setup = smithy(inf, inf);
    SeededRNG rng(1);
    const auto orders = setup.orders(rng);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].tier, int64Max);
  }
  {
    SCOPED_TRACE("NaN minimum or skill");
    // Comparisons with NaN are false, so a check that rejects values outside the window would let
    // NaN through. The order may be made just when the value is shown to lie inside.
    for (const auto& [minSkill, skill] : {std::pair{nan, 10.0}, std::pair{10.0, nan}}) {
      Inputs setup = smithy(minSkill, skill);
      SeededRNG rng(1);
      EXPECT_TRUE(setup.orders(rng).empty());
    }
  }
  {
    SCOPED_TRACE("a product worth the whole 64-bit range");
    Inputs setup = smithy(10, 10);
    // This replaces the sword of value 40 that smithy added. Multiplied by a count and a rate, the
    // new value no longer fits 64 bits and the pay has to stop at the top.
    setup.add(itemCard("iron_sword", "Iron Sword", int64Max, "equipment"));
    SeededRNG rng(1);
    const auto orders = setup.orders(rng);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].reward.gold, int64Max);
  }
  {
    SCOPED_TRACE("gathering with a huge or NaN minimum");
    Inputs setup;
    setup.level = 1;
    setup.skills = {{SkillID::mining, huge}};
    setup.add(itemCard("ore", "Ore", int64Max));
    setup.add(itemCard("dust", "Dust", 2));
    setup.add(miningNode("vein", huge, "ore"));
    // The dust is cheap and has a card, so the NaN minimum is the one thing that can keep it off
    // the board. The other node's huge minimum equals the hero's skill and qualifies.
    setup.add(miningNode("odd", nan, "dust"));
    setup.layout.zones = {zone("z", "Z", 1, 5, {}, {{"vein", 1}, {"odd", 1}})};
    const auto board = setup.board(1);
    ASSERT_EQ(board.size(), 1u);
    EXPECT_EQ(board[0].templateID, "gather_ore");
    EXPECT_EQ(board[0].tier, int64Max);
    EXPECT_EQ(board[0].reward.gold, int64Max);
    EXPECT_TRUE(board[0].flavorText.ends_with("Requires Mining 9223372036854775807.")) << board[0].flavorText;
  }
  {
    SCOPED_TRACE("levels at the ends of the range");
    Inputs setup;
    // Adding the few levels of leeway to this hero's level would overflow, so the limits for
    // creatures, zones and dungeons have to saturate. The hunt, the bounty and the delve must all
    // still be found.
    setup.level = int64Max;
    setup.add(creatureCard("titan", "Titan", int64Max));
    setup.layout.zones = {zone("z", "Z", int64Max, int64Max, {{"titan", 5}})};
    setup.layout.dungeons = {dungeon("d", "D", int64Max, int64Max, "titan", 1)};
    const auto board = setup.board(1);
    ASSERT_EQ(board.size(), 3u);
    for (const Quest& quest : board) EXPECT_EQ(quest.reward.gold, int64Max) << quest.templateID;
    // So high a level would drive the kill count far below zero; the floor of 3 holds it.
    EXPECT_EQ(findTemplate(board, "hunt_titan")->objectives[0].kind.required(), 3);

    Inputs low;
    low.level = std::numeric_limits<std::int64_t>::min();
    low.add(creatureCard("imp", "Imp", std::numeric_limits<std::int64_t>::min()));
    low.layout.zones = {zone("z", "Z", std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::min(), {{"imp", 5}})};
    const auto lowBoard = low.board(1);
    ASSERT_EQ(lowBoard.size(), 1u);
    // At the other end the product of level and kills stops at the lowest value and the fixed 15
    // is added afterwards. At the top the same addition has no effect, because the sum is already
    // at its limit.
    EXPECT_EQ(lowBoard[0].reward.gold, std::numeric_limits<std::int64_t>::min() + 15);
  }
}

TEST(QuestGenerator, ShuffleDrawsOnlyForTwoOrMore) {
  SeededRNG rng(77);
  // The state is copied so that a shuffle of one element can be shown to draw nothing. The
  // draw-order tests rely on this: a board with a single work order must leave the sequence where
  // the count draw put it.
  const SeededRNG start = rng;
  std::vector<int> one = {1};
  rng.shuffle(one);
  EXPECT_EQ(rng, start);
  std::vector<int> two = {1, 2};
  rng.shuffle(two);
  EXPECT_NE(rng, start);
}

// ---- The shipped content ------------------------------------------------------

TEST(QuestGenerator, ShippedContentFillsTheBoard) {
  ContentManager content;
  content.loadAll(testing::shippedContent());
  const WorldMap map(content.world);
  // The skills are spread widely enough that the shipped recipes fill all the work order slots;
  // the exact count below fails if too few of them qualify.
  const std::map<SkillID, double> skills = {
      {SkillID::mining, 40},   {SkillID::blacksmithing, 40}, {SkillID::tailoring, 30},
      {SkillID::alchemy, 30},  {SkillID::cooking, 30},       {SkillID::carpentry, 30},
      {SkillID::foraging, 30}, {SkillID::lumberjacking, 30}, {SkillID::swordsmanship, 60}};
  std::set<std::string> kinds;
  for (std::uint64_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE(seed);
    SeededRNG rng(seed);
    const auto board = QuestGenerator::generateBoard(10, skills, map, content, {}, {}, rng);
    std::set<std::string> ids;
    std::map<std::string, int> perKind;
    for (const Quest& quest : board) {
      expectGenerated(quest);
      EXPECT_TRUE(ids.insert(quest.id).second);
      EXPECT_GT(quest.reward.gold, 0) << quest.templateID;
      EXPECT_FALSE(quest.title.empty());
      ++perKind[kindOf(quest)];
      kinds.insert(kindOf(quest));
    }
    // Work orders come on top of the four ordinary offers, so they are taken off first. Looking up
    // a kind that is absent adds it with 0, which leaves the sum right on a board without orders.
    EXPECT_EQ(board.size() - perKind["order"], 4u);
    EXPECT_EQ(perKind["order"], content.trades.workOrders.boardSlots);
  }
  // No single board can show all five kinds reliably, so they are collected over the sixteen
  // seeds. Those are fixed, but a change to the shipped content can alter which kinds they bring
  // up.
  EXPECT_EQ(kinds, (std::set<std::string>{"hunt", "gather", "boss", "delve", "order"}));
}

}  // namespace
}  // namespace tolvex
