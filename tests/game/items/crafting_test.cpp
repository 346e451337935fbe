/*
 * Tests crafting through a GameBridge built on a fresh test world: recipe listing, stations,
 * costs, odds, quality rolls, failures and batches. The fixture swaps in default tuning, puts the
 * hero at the forge and empties the pack, so expected numbers can be written out by hand. A
 * typical case sets a skill, adds a recipe, gives materials, steers the world's random generator
 * to a wanted run of draws, then crafts a freshly listed row. It then checks the pack, journal,
 * chronicle and sometimes the generator state. Because the draws are steered, the order and number
 * of rolls made by the crafting code are part of what is tested.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"
#include "game/items/crafting_records.h"
#include "game/items/inventory_slot.h"

namespace tolvex {
namespace {

using testing::advanceUntil;
using testing::heroEntity;
using testing::newWorld;
using testing::packCount;

// An empty id builds an input that names no card; such a test fills in a tag afterwards. With
// consumed set to false the item must be held but is not used up, as with a tool.
InteractionRule::InteractionInput input(std::optional<std::string> id, std::int64_t count, bool consumed = true) {
  InteractionRule::InteractionInput in;
  in.id = std::move(id);
  in.count = count;
  in.consumed = consumed;
  return in;
}

// Leaving chance empty makes the output certain and costs no random draw; a value makes crafting
// roll for it. Steered tests depend on this difference.
InteractionRule::InteractionOutput output(std::string cardID, std::int64_t count = 1,
                                          std::optional<double> chance = std::nullopt) {
  InteractionRule::InteractionOutput out;
  out.cardId = std::move(cardID);
  out.count = count;
  out.chance = chance;
  return out;
}

// Fields not listed here keep their defaults. In particular no station is required, so these
// recipes work at the forge and out in the field alike; a test that needs a station sets
// requiredStation on the result.
InteractionRule recipe(std::string id, std::vector<InteractionRule::InteractionInput> inputs,
                       std::vector<InteractionRule::InteractionOutput> outputs, double minSkill, double maxSkill,
                       std::optional<std::string> skill = "cooking") {
  InteractionRule rule;
  rule.id = std::move(id);
  rule.inputs = std::move(inputs);
  rule.outputs = std::move(outputs);
  rule.minSkill = minSkill;
  rule.maxSkill = maxSkill;
  rule.skill = std::move(skill);
  return rule;
}

class Crafting : public ::testing::Test {
 protected:
  // The worked values below are those of the built-in tuning; the shipped
  // trade content tunes crafting a little differently.
  void SetUp() override {
    // The world must exist before the other steps, since they all work through bridge. Tuning is
    // replaced before a test reads a row, so chances in rows and rolls come from the same
    // defaults.
    bridge = newWorld();
    bridge->content.trades.crafting = TradesDefinition::Crafting{};
    atForge();
    clearPack();
  }

  void atForge() { stand(MapID::Map::city, GameBridge::blacksmithTile); }

  // Sets both the map and the tile, because station checks depend on the two together. The map is
  // kept on the hero object and the tile in the Position component, so changing one alone would
  // leave the hero half moved.
  void stand(MapID::Map map, TileCoord tile) {
    bridge->hero->currentMap = map;
    bridge->world.setComponent(Position{tile}, heroEntity(*bridge));
  }

  // Destroys the item entities while the slots still name them, then drops the slots. In the
  // reverse order the handles would be lost and the entities would stay in the world.
  void clearPack() {
    for (const auto& slot : bridge->inventory()) bridge->world.destroyEntity(slot.entity);
    bridge->inventory().clear();
  }

  // A trained value of 100 or more makes no skill-gain draw, so the rules'
  // own draws can be arranged in advance.
  void setSkill(SkillID skill, double value) {
    // Works on a copy of the component, or on a fresh one if the hero has none, so the change has
    // no effect until it is written back.
    auto skills = bridge->world.getComponent<Skills>(heroEntity(*bridge)).value_or(Skills{});
    skills.set(skill, value);
    bridge->world.setComponent(skills, heroEntity(*bridge));
  }

  // Fails the test if the pack takes less than the full count, for example because of weight.
  // ASSERT leaves only this helper, so the calling test still runs on after such a failure.
  void give(const std::string& cardID, std::int64_t count) {
    ASSERT_EQ(bridge->addToInventory(cardID, count, 0, false), count) << cardID;
  }

  void addRecipe(InteractionRule rule) { bridge->content.interactions.push_back(std::move(rule)); }

  // Lists the recipes anew on each call, so the row reflects the skill, pack, station and pace of
  // that moment. The result is a copy: after changing any of these, fetch it again. It is empty
  // when the recipe is not listed, so dereference it only where the listing is certain.
  std::optional<CraftableRecipe> row(const std::string& id) const {
    for (auto& r : bridge->allRecipes(std::nullopt)) {
      if (r.id == id) return r;
    }
    return std::nullopt;
  }

  // Returns a reference into the content, so use it before the next addRecipe, which may move the
  // stored rules. An unknown id throws, which fails the test with the id in the message.
  const InteractionRule& shipped(const std::string& id) const {
    for (const auto& rule : bridge->content.interactions) {
      if (rule.id == id) return rule;
    }
    throw std::runtime_error("No recipe " + id);
  }

  // The predicate spells out the coming draws in the order crafting makes them, with the same
  // chances. If the crafting code gains, loses or reorders a roll, the predicates must change with
  // it. Call this last before crafting, so that nothing else uses up the arranged draws.
  void arrange(const std::function<bool(SeededRNG&)>& draws) { advanceUntil(bridge->world.rng, draws); }

  // Needs a journal with at least one line.
  const JournalEntry& lastLine() const { return bridge->journal().back(); }

  // Sums over slots, since one card may be spread across several, and ignores pieces of other
  // tiers.
  std::int64_t qualityCount(const std::string& cardID, std::int64_t tier) const {
    std::int64_t total = 0;
    for (const auto& slot : bridge->inventory()) {
      if (slot.cardID == cardID && slot.qualityTier == tier) total += slot.count;
    }
    return total;
  }

  std::unique_ptr<GameBridge> bridge;
};

// Uses a plain TEST, because the fixture would overwrite the very tuning that is checked here.
TEST(CraftingRules, TuningComesFromTheTradeContent) {
  const auto bridge = newWorld();
  EXPECT_EQ(bridge->craftTuning(), bridge->content.trades.crafting);
  // The shipped values must differ from the defaults; otherwise the check above could not tell
  // content tuning from built-in tuning.
  EXPECT_NE(bridge->craftTuning(), TradesDefinition::Crafting{});
  bridge->hero->currentMap = MapID::Map::city;
  auto skills = *bridge->world.getComponent<Skills>(heroEntity(*bridge));
  skills.set(SkillID::cooking, 40);
  bridge->world.setComponent(skills, heroEntity(*bridge));
  for (const auto& row : bridge->allRecipes(SkillID::cooking)) {
    if (row.id == "cook_meat") {
      EXPECT_DOUBLE_EQ(row.bonusChance, bridge->craftTuning().bonusChance(40));
    }
  }
}

// Cost is the input count scaled by pace, and loss is half of that scaled cost, not of the count.
// At swift, 3 swords' worth of input costs 6 and loses 3, while 4 costs 7 and loses 4, so the pace
// is not a plain doubling. Practice recipes keep their count at swift and brisk: 3 stays 3 and
// loses 2.
TEST_F(Crafting, CostsFollowThePaceExceptForPractice) {
  struct Case {
    WorldPace pace;
    const char* recipe;
    std::int64_t count;
    std::int64_t cost;
    std::int64_t loss;
  };
  const Case cases[] = {
      {WorldPace::swift, "smith_iron_sword", 1, 2, 1},     {WorldPace::swift, "smith_iron_sword", 2, 4, 2},
      {WorldPace::swift, "smith_iron_sword", 3, 6, 3},     {WorldPace::swift, "smith_iron_sword", 4, 7, 4},
      {WorldPace::brisk, "smith_iron_sword", 1, 2, 1},     {WorldPace::brisk, "smith_iron_sword", 2, 3, 2},
      {WorldPace::brisk, "smith_iron_sword", 3, 5, 3},     {WorldPace::standard, "smith_iron_sword", 3, 3, 2},
      {WorldPace::legendary, "smith_iron_sword", 5, 5, 3}, {WorldPace::swift, "practice_smelt", 3, 3, 2},
      {WorldPace::swift, "practice_smelt", 2, 2, 1},       {WorldPace::brisk, "practice_smelt", 3, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.recipe) + " x" + std::to_string(c.count));
    bridge->pace = c.pace;
    const std::int64_t cost = bridge->cost(c.count, shipped(c.recipe));
    EXPECT_EQ(cost, c.cost);
    EXPECT_EQ(GameBridge::halfCost(cost), c.loss);
  }
  EXPECT_TRUE(bridge->isPracticeRecipe(shipped("practice_smelt")));
  EXPECT_FALSE(bridge->isPracticeRecipe(shipped("smith_iron_sword")));
}

TEST(CraftingRules, HalfCostIsRoundedUpAndAtLeastOne) {
  // Zero and negative costs still give 1. The largest value is 2^63 - 1, whose half rounded up is
  // 2^62; adding 1 before halving would overflow, so the last case guards the way the rounding is
  // done.
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {0, 1}, {-7, 1}, {std::numeric_limits<std::int64_t>::max(), 1LL << 62},
  };
  for (const auto& [cost, half] : cases) {
    SCOPED_TRACE(cost);
    EXPECT_EQ(GameBridge::halfCost(cost), half);
  }
}

TEST(CraftingRules, QualityOddsFollowTheMargin) {
  const TradesDefinition::Crafting tuning;
  struct Case {
    double margin;
    std::vector<double> chances;  // normal, exceptional, masterwork
  };
  // These are overall odds, not roll chances. At margin 50 masterwork is rolled first at 0.04,
  // then exceptional at 0.5 on what is left: 0.96 * 0.5 = 0.48, leaving 0.48 for normal. At 90 it
  // is 0.12, then 0.88 * 0.6 = 0.528; margin 500 gives the same, so the chances are capped. A
  // negative or NaN margin yields a single certain normal entry.
  const Case cases[] = {
      {0, {1.0, 0, 0}},
      {50, {0.48, 0.48, 0.04}},
      {90, {1 - 0.528 - 0.12, 0.528, 0.12}},
      {500, {1 - 0.528 - 0.12, 0.528, 0.12}},
      {-0.5, {1.0}},
      {std::nan(""), {1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.margin);
    const auto odds = qualityOdds(tuning, c.margin);
    // Must stop here on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(odds.size(), c.chances.size());
    for (std::size_t i = 0; i < odds.size(); ++i) {
      EXPECT_EQ(odds[i].tier, GameBridge::craftTiers[i]);
      EXPECT_NEAR(odds[i].chance, c.chances[i], 1e-12);
    }
  }
}

TEST_F(Crafting, QualityRollsDrawOnlyForAMarginAndTryMasterworkFirst) {
  const std::uint64_t before = bridge->world.rng.state();
  EXPECT_EQ(bridge->rollCraftQuality(-0.5), 0);
  EXPECT_EQ(bridge->rollCraftQuality(std::nan("")), 0);
  EXPECT_EQ(bridge->world.rng.state(), before);

  // At margin 0 both chances are zero, yet both rolls are still made. The copy is moved on by two
  // draws to show exactly that; skipping hopeless rolls would shift every later draw.
  SeededRNG twice = bridge->world.rng;
  twice.next();
  twice.next();
  EXPECT_EQ(bridge->rollCraftQuality(0), 0);
  EXPECT_EQ(bridge->world.rng.state(), twice.state());

  // Margin 50: masterwork 0.04, exceptional 0.5.
  arrange([](SeededRNG& r) { return r.nextBool(0.04); });
  EXPECT_EQ(bridge->rollCraftQuality(50), 4);
  // The second draw happens only after the masterwork roll has missed, so a masterwork uses one
  // draw and the other two results use two.
  arrange([](SeededRNG& r) { return !r.nextBool(0.04) && r.nextBool(0.5); });
  EXPECT_EQ(bridge->rollCraftQuality(50), 1);
  arrange([](SeededRNG& r) { return !r.nextBool(0.04) && !r.nextBool(0.5); });
  EXPECT_EQ(bridge->rollCraftQuality(50), 0);
}

TEST_F(Crafting, GearAndDeclaredConsumablesTakeQuality) {
  // An ingot is a plain material and takes no quality, and an unknown card answers false instead
  // of failing.
  const std::pair<const char*, bool> cases[] = {
      {"iron_sword", true}, {"cooked_meat", true}, {"fire_flask", true}, {"iron_ingot", false}, {"no_such_card", false},
  };
  for (const auto& [card, takes] : cases) {
    SCOPED_TRACE(card);
    EXPECT_EQ(bridge->takesQuality(card), takes);
  }
}

TEST_F(Crafting, SuccessChanceFollowsTheSkillBand) {
  addRecipe(recipe("band", {input("raw_meat", 1)}, {output("cooked_meat")}, 30, 70));
  // Inside the band the chance climbs in a straight line from 0.2 to 1.0: at 50 it is 0.2 + 0.8 *
  // 20 / 40 = 0.6. Just under the minimum it drops to about 0.1 and shrinks with the gap: at 29.5
  // it is 0.1 - 0.09 * 0.5 / 20 = 0.09775, and at 10, 20 short, 0.01.
  const std::pair<double, double> cases[] = {{30, 0.2}, {50, 0.6}, {70, 1.0}, {95, 1.0}, {10, 0.01}, {29.5, 0.09775}};
  for (const auto& [skill, chance] : cases) {
    SCOPED_TRACE(skill);
    setSkill(SkillID::cooking, skill);
    EXPECT_NEAR(row("band")->successChance, chance, 1e-9);
    // Being below the minimum clears meetsSkill but keeps the row listed with a small chance; 10
    // and 29.5 are such cases.
    EXPECT_EQ(row("band")->meetsSkill, skill >= 30);
  }
  setSkill(SkillID::cooking, 20);
  EXPECT_EQ(row("band")->skillWarning(), "Below Cooking 30 · long odds");
}

TEST_F(Crafting, ListNamesShareProductsRevealsAndSorts) {
  // When several recipes make the same card, the first input's name is added to tell them apart.
  // Iron Ingot has a single maker in the list, so it stays bare.
  EXPECT_EQ(row("cook_meat")->displayName, "Cooked Meat · Raw Meat");
  EXPECT_EQ(row("grill_snapper")->displayName, "Cooked Meat · Reef Snapper");
  EXPECT_EQ(row("smelt_iron")->displayName, "Iron Ingot");
  // A third maker of the same card whose first input has no id keeps the
  // bare name, and never has its materials.
  InteractionRule tagged = recipe("tagged_meat", {input(std::nullopt, 1)}, {output("cooked_meat")}, 0, 10);
  tagged.inputs[0].tag = "meat";
  addRecipe(tagged);
  // Raw meat is in the pack so that the missing materials below cannot be put down to an empty
  // pack.
  give("raw_meat", 3);
  EXPECT_EQ(row("tagged_meat")->displayName, "Cooked Meat");
  EXPECT_FALSE(row("tagged_meat")->hasMaterials);

  // A recipe too far beyond the hero's skill is left out of the list, not merely marked. The
  // threshold is inclusive: 24.9 hides the row and 25 reveals it.
  setSkill(SkillID::mining, 24.9);
  EXPECT_FALSE(row("smelt_silver"));
  setSkill(SkillID::mining, 25);
  EXPECT_TRUE(row("smelt_silver"));

  // Equal minimum and name keep file order; the rest is by minimum, then name.
  addRecipe(recipe("twin_b", {input("hide", 1)}, {output("arrow")}, 3, 10));
  addRecipe(recipe("twin_a", {input("hide", 1)}, {output("arrow")}, 3, 10));
  const auto rows = bridge->allRecipes(std::nullopt);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& a = rows[i - 1];
    const auto& b = rows[i];
    EXPECT_TRUE(a.minSkill < b.minSkill || (a.minSkill == b.minSkill && a.displayName <= b.displayName))
        << a.id << " before " << b.id;
  }
  std::vector<std::string> twins;
  for (const auto& r : rows) {
    if (r.id.starts_with("twin_")) twins.push_back(r.id);
  }
  EXPECT_EQ(twins, (std::vector<std::string>{"twin_b", "twin_a"}));

  for (const auto& r : bridge->allRecipes(SkillID::cooking)) EXPECT_EQ(r.skill, SkillID::cooking) << r.id;
}

TEST_F(Crafting, StationsInTownAndInTheField) {
  addRecipe([] {
    auto rule = recipe("bright", {input("iron_ingot", 1)}, {output("dagger")}, 0, 30, "blacksmithing");
    rule.requiredStation = "forge_bright";
    return rule;
  }());
  // At the smithy both the anvil and the forge_bright recipes find their station. A campfire
  // counts as near across town, but the alchemy station has a place of its own, checked further
  // down.
  EXPECT_TRUE(row("smith_iron_sword")->nearStation);
  EXPECT_TRUE(row("bright")->nearStation);
  EXPECT_TRUE(bridge->isNearStation("campfire"));
  EXPECT_FALSE(bridge->isNearStation("alchemy"));

  stand(MapID::Map::city, {10, 10});
  EXPECT_FALSE(row("smith_iron_sword")->nearStation);
  EXPECT_EQ(row("smith_iron_sword")->blocker(), "Needs an anvil (Havenbrook smithy)");
  // A station with no display text of its own is named by its raw id, unlike the anvil above.
  EXPECT_EQ(row("bright")->blocker(), "Needs forge_bright");
  EXPECT_TRUE(row("cook_meat")->nearStation);
  stand(MapID::Map::city, {-3, -1});
  EXPECT_TRUE(bridge->isNearStation("alchemy"));

  // Outside town a station is an entity with the tag within 3 tiles, on the
  // hero's own map.
  const TileCoord at{500, 500};
  stand(MapID::Map::overworld, at);
  EXPECT_FALSE(bridge->isNearStation("campfire"));
  struct Case {
    TileCoord table;
    std::optional<MapID::Map> map;
    bool near;
  };
  // The hero stands at {500, 500}. {503, 500} is exactly 3 away and counts; {503, 501} does not,
  // so distance is not simply the larger of the two offsets. A table without a MapID is accepted
  // here, while one in the cave is refused although its tile is adjacent.
  const Case cases[] = {
      {{503, 500}, std::nullopt, true},
      {{502, 499}, MapID::Map::overworld, true},
      {{503, 501}, std::nullopt, false},
      {{501, 500}, MapID::Map::cave, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table.description());
    const Entity table = bridge->world.createEntity();
    bridge->world.addComponent(Position{c.table}, table);
    bridge->world.addComponent(Tags{{"alchemy"}}, table);
    if (c.map) bridge->world.addComponent(MapID{*c.map}, table);
    EXPECT_EQ(bridge->isNearStation("alchemy"), c.near);
    EXPECT_EQ(row("brew_lesser_heal")->nearStation, c.near);
    // Removed before the next case, or a near table would make the following far ones look near.
    bridge->world.destroyEntity(table);
  }

  // A hero without a Position must give a plain false, not a failure.
  bridge->world.removeComponent<Position>(heroEntity(*bridge));
  EXPECT_FALSE(bridge->isNearStation("campfire"));
}

TEST_F(Crafting, RowsCountBatchesAndNameWhatIsMissing) {
  give("iron_ingot", 7);
  give("pine_log", 5);
  auto sword = *row("smith_iron_sword");
  // Whole batches only: 7 ingots at 3 each allow 2, with one left over.
  EXPECT_EQ(sword.maxBatches, 2);
  EXPECT_TRUE(sword.hasMaterials);
  EXPECT_TRUE(sword.canCraft());
  EXPECT_EQ(sword.blocker(), std::nullopt);
  const auto lines = bridge->recipeIngredients(sword);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].name, "Iron Ingot");
  EXPECT_EQ(lines[0].needed, 3);
  EXPECT_EQ(lines[0].have, 7);
  EXPECT_TRUE(lines[0].isSatisfied());
  EXPECT_EQ(bridge->outputCardType(sword), CardType::equipment);
  EXPECT_FALSE(bridge->outputCardDescription(sword).empty());

  EXPECT_EQ(row("smith_iron_armor")->blocker(), "Missing materials");
  EXPECT_EQ(row("smith_iron_armor")->maxBatches, 0);

  // With no inputs nothing is missing, so hasMaterials is true, yet there is no stock to count
  // batches from and maxBatches is 0. The two fields must not be derived from each other.
  addRecipe(recipe("from_nothing", {}, {output("arrow")}, 0, 10));
  EXPECT_EQ(row("from_nothing")->maxBatches, 0);
  EXPECT_TRUE(row("from_nothing")->hasMaterials);

  auto picky = recipe("picky", {input("iron_ingot", 1)}, {output("arrow")}, 0, 10);
  // The map orders its keys, so alchemy is checked before tailoring although it is written second
  // and asks for less. The first unmet skill names the blocker. Iron ingots are in the pack, so
  // materials are not the reason.
  picky.alsoRequires = std::map<std::string, double>{{"tailoring", 30}, {"alchemy", 20}, {"not_a_skill", 500}};
  addRecipe(picky);
  EXPECT_EQ(row("picky")->missingSkill, "Needs Alchemy 20");
  EXPECT_EQ(row("picky")->blocker(), "Needs Alchemy 20");
  EXPECT_FALSE(row("picky")->canCraft());
  const auto available = bridge->availableRecipes();
  EXPECT_TRUE(
      std::any_of(available.begin(), available.end(), [](const auto& r) { return r.id == "smith_iron_sword"; }));
  EXPECT_TRUE(std::none_of(available.begin(), available.end(), [](const auto& r) { return !r.canCraft(); }));

  // Quality odds for gear, bonus odds for goods, both only at the minimum.
  setSkill(SkillID::blacksmithing, 60);  // margin 50 at the iron sword
  sword = *row("smith_iron_sword");
  // The row carries the chance of the roll itself, 0.5, not the overall 0.48 that qualityOdds
  // reports for the same margin.
  EXPECT_NEAR(sword.exceptionalChance, 0.5, 1e-12);
  EXPECT_NEAR(sword.masterworkChance, 0.04, 1e-12);
  EXPECT_EQ(sword.bonusChance, 0);
  setSkill(SkillID::cooking, 40);
  // The bonus grows with the margin: cooked meat at margin 40 gets 0.5, and the snapper, whose
  // minimum is 20, gets half of that at margin 20.
  EXPECT_NEAR(row("cook_meat")->bonusChance, 0.5, 1e-12);
  EXPECT_EQ(row("grill_snapper")->bonusChance, 0.25);
  // The sword's minimum is 10, so at 5 the margin is negative and both quality chances drop to
  // zero.
  setSkill(SkillID::blacksmithing, 5);
  sword = *row("smith_iron_sword");
  EXPECT_EQ(sword.exceptionalChance, 0);
  EXPECT_EQ(sword.masterworkChance, 0);
}

TEST_F(Crafting, GoodsGainBonusOutputAndQualityNotes) {
  setSkill(SkillID::cooking, 100);
  struct Case {
    std::int64_t count;
    bool bonus;
    std::int64_t tier;
    std::int64_t total;
    std::string line;
  };
  // Margin 50: masterwork 0.04, exceptional 0.5, bonus 0.5.
  const Case cases[] = {
      {1, true, 0, 2, "You create 2 Cooked Meat. Your skill stretched the materials further."},
      {4, true, 0, 5, "You create 5 Cooked Meat. Your skill stretched the materials further."},
      {8, true, 0, 10, "You create 10 Cooked Meat. Your skill stretched the materials further."},
      {8, false, 0, 8, "You create 8 Cooked Meat."},
      {3, false, 1, 3, "You create 3 Exceptional Cooked Meat. Each heals 12 + 2."},
      {4, true, 4, 5,
       "You create 5 Masterwork Cooked Meat. Your skill stretched the materials further. Each heals 12 + 6."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Recipes added by earlier cases stay in the content, and row returns the first match, so each
    // case needs an id of its own.
    const std::string id = "goods" + std::to_string(n++);
    addRecipe(recipe(id, {input("raw_meat", 2)}, {output("cooked_meat", c.count)}, 50, 60));
    clearPack();
    give("raw_meat", 3);
    const auto chronicled = bridge->chronicle().size();
    // Draw order for goods: success, bonus, masterwork, then exceptional only if masterwork
    // missed. The success roll uses up a draw even at certainty.
    arrange([&](SeededRNG& r) {
      return r.nextBool(1.0) && r.nextBool(0.5) == c.bonus && r.nextBool(0.04) == (c.tier == 4) &&
             (c.tier == 4 || r.nextBool(0.5) == (c.tier == 1));
    });
    EXPECT_TRUE(bridge->craft(*row(id)));
    EXPECT_EQ(packCount(*bridge, "raw_meat"), 1);
    EXPECT_EQ(qualityCount("cooked_meat", c.tier), c.total);
    EXPECT_EQ(lastLine().text, c.line);
    EXPECT_EQ(lastLine().kind, c.tier >= 1 ? JournalKind::quest : JournalKind::loot);
    // Only a masterwork reaches the chronicle; an exceptional stack changes the journal kind but
    // adds no entry there.
    ASSERT_EQ(bridge->chronicle().size(), chronicled + (c.tier >= 4 ? 1 : 0));
    if (c.tier >= 4) {
      EXPECT_EQ(bridge->chronicle().back().text, "Testland crafted 5 Masterwork Cooked Meat.");
    }
  }
}

TEST_F(Crafting, GoodsBelowTheMinimumDrawTheBonusButNoQuality) {
  setSkill(SkillID::cooking, 100);
  addRecipe(recipe("reach", {input("raw_meat", 1)}, {output("cooked_meat", 1)}, 105, 145));
  give("raw_meat", 1);
  // The hero is 5 short of 105, so the chance is 0.1 - 0.09 * 5 / 20 = 0.0775.
  arrange([](SeededRNG& r) { return r.nextBool(0.1 - 0.09 * 5 / 20.0); });
  SeededRNG expected = bridge->world.rng;
  expected.next();  // success
  expected.next();  // bonus, always a miss
  EXPECT_TRUE(bridge->craft(*row("reach")));
  // Equal states prove that exactly two draws were made: the bonus is rolled even at zero chance,
  // while the quality rolls are skipped below the minimum.
  EXPECT_EQ(bridge->world.rng.state(), expected.state());
  EXPECT_EQ(qualityCount("cooked_meat", 0), 1);
  EXPECT_EQ(lastLine().text, "You create 1 Cooked Meat.");
}

TEST_F(Crafting, OutputsBelowCertaintyAreRolled) {
  setSkill(SkillID::cooking, 100);
  give("reef_snapper", 2);
  // Margin 80: bonus 0.5, masterwork 0.1, exceptional 0.6.
  arrange([](SeededRNG& r) {
    return r.nextBool(1.0) && !r.nextBool(0.5) && !r.nextBool(0.1) && !r.nextBool(0.6) && r.nextBool(0.1) &&
           !r.nextBool(0.5);
  });
  EXPECT_TRUE(bridge->craft(*row("grill_snapper")));
  EXPECT_EQ(packCount(*bridge, "cooked_meat"), 2);
  EXPECT_EQ(packCount(*bridge, "glimmer_pearl"), 1);

  arrange([](SeededRNG& r) {
    return r.nextBool(1.0) && !r.nextBool(0.5) && !r.nextBool(0.1) && !r.nextBool(0.6) && !r.nextBool(0.1);
  });
  EXPECT_TRUE(bridge->craft(*row("grill_snapper")));
  EXPECT_EQ(packCount(*bridge, "cooked_meat"), 4);
  EXPECT_EQ(packCount(*bridge, "glimmer_pearl"), 1);
}

TEST_F(Crafting, GearIsSignedAndAMasterworkIsCelebrated) {
  setSkill(SkillID::blacksmithing, 100);
  // At skill 100 in a band of 50 to 150 the success chance is 0.2 + 0.8 * 50 / 100 = 0.6, the
  // first draw arranged below. Gear makes no bonus roll, so masterwork comes second.
  addRecipe([] {
    auto rule = recipe("fine_sword", {input("iron_ingot", 2)}, {output("iron_sword")}, 50, 150, "blacksmithing");
    rule.requiredStation = "anvil";
    return rule;
  }());
  // Held, not used up: the pack stays as full as it was.
  addRecipe(
      recipe("heavy_sword", {input("carving_knife", 1, false)}, {output("iron_sword")}, 50, 150, "blacksmithing"));
  give("iron_ingot", 4);
  give("carving_knife", 1);

  arrange([](SeededRNG& r) { return r.nextBool(0.6) && r.nextBool(0.04); });
  EXPECT_TRUE(bridge->craft(*row("fine_sword")));
  EXPECT_EQ(packCount(*bridge, "iron_ingot"), 2);
  EXPECT_EQ(qualityCount("iron_sword", 4), 1);
  EXPECT_EQ(lastLine().text,
            "Everything you know goes into the work. You create a masterwork, and sign it: Masterwork Iron Sword!");
  EXPECT_EQ(lastLine().kind, JournalKind::quest);
  EXPECT_EQ(bridge->chronicle().back().text, "Testland crafted a Masterwork Iron Sword!");
  EXPECT_EQ(bridge->chronicle().back().kind, ChronicleEntry::Kind::craft);
  ASSERT_TRUE(bridge->hero->zoneBanner);
  EXPECT_EQ(bridge->hero->zoneBanner->title, "Masterwork!");
  EXPECT_EQ(bridge->hero->zoneBanner->subtitle, "Masterwork Iron Sword");
  for (const auto& made : bridge->inventory()) {
    // The crafter's name is stored on the item's own ItemQuality component, not just written in
    // the journal. The sword is the only one in the pack at this point.
    if (made.cardID == "iron_sword") {
      EXPECT_EQ(bridge->world.getComponent<ItemQuality>(made.entity)->crafter, "Testland");
    }
  }

  // A plain piece that is too heavy to carry lies at the crafter's feet.
  while (bridge->fitCount("coal", 1) > 0) give("coal", 1);
  const auto chronicled = bridge->chronicle().size();
  const auto packed = bridge->inventory().size();
  arrange([](SeededRNG& r) { return r.nextBool(0.6) && !r.nextBool(0.04) && !r.nextBool(0.5); });
  EXPECT_TRUE(bridge->craft(*row("heavy_sword")));
  EXPECT_EQ(lastLine().text, "You create an Iron Sword.");
  EXPECT_EQ(lastLine().kind, JournalKind::loot);
  EXPECT_EQ(bridge->chronicle().size(), chronicled);
  // The earlier masterwork is still in the pack, so only tier 0 is counted to show that the new
  // sword did not get in.
  EXPECT_EQ(qualityCount("iron_sword", 0), 0);
  EXPECT_LE(bridge->inventory().size(), packed);
  bool onGround = false;
  // Walks the entities that have both a tile and a card, as the dropped sword is no longer
  // reachable through the inventory.
  bridge->world.each<Position, CardIdentity>([&](Entity, const Position& at, const CardIdentity& card) {
    onGround = onGround || (card.definitionID == "iron_sword" && at.tile == GameBridge::blacksmithTile);
  });
  EXPECT_TRUE(onGround);
}

TEST_F(Crafting, FailureLosesHalfOfEachConsumedCost) {
  setSkill(SkillID::cooking, 100);
  addRecipe(recipe("risky",
                   {input("raw_meat", 1), input("hide", 2), input("flax", 3), input("linen", 4), input("leather", 5),
                    input("carving_knife", 1, false)},
                   {output("cooked_meat")}, 90, 130));
  for (const char* card : {"raw_meat", "hide", "flax", "linen", "leather", "carving_knife"}) give(card, 5);
  // Skill 100 in a band of 90 to 130 gives 0.2 + 0.8 * 10 / 40 = 0.4, so this arranges a failure.
  arrange([](SeededRNG& r) { return !r.nextBool(0.4); });
  EXPECT_FALSE(bridge->craft(*row("risky")));
  // Five of each were given. Costs 1 to 5 lose 1, 1, 2, 2 and 3, each rounded up by itself; the
  // knife is held, not consumed, and loses nothing.
  const std::pair<const char*, std::int64_t> left[] = {{"raw_meat", 4}, {"hide", 4},    {"flax", 3},
                                                       {"linen", 3},    {"leather", 2}, {"carving_knife", 5}};
  for (const auto& [card, count] : left) EXPECT_EQ(packCount(*bridge, card), count) << card;
  EXPECT_EQ(lastLine().text, "You failed to create the Cooked Meat · Raw Meat, and some materials were lost.");
  EXPECT_EQ(lastLine().kind, JournalKind::warning);

  // At pace swift an input of 2 costs 4 and a failure loses 2.
  bridge->pace = WorldPace::swift;
  addRecipe(recipe("swift", {input("hide", 2)}, {output("leather")}, 90, 130));
  // Four hides were left over, so this makes 8; losing 2 leaves 6.
  give("hide", 4);
  arrange([](SeededRNG& r) { return !r.nextBool(0.4); });
  EXPECT_FALSE(bridge->craft(*row("swift")));
  EXPECT_EQ(packCount(*bridge, "hide"), 6);
}

TEST_F(Crafting, RefusalsChangeNothing) {
  setSkill(SkillID::cooking, 100);
  auto picky = recipe("picky", {input("raw_meat", 1)}, {output("cooked_meat")}, 0, 10);
  // The message below says 20, not 21: the fraction is cut off, not rounded.
  picky.alsoRequires = std::map<std::string, double>{{"alchemy", 20.7}};
  addRecipe(picky);
  give("raw_meat", 1);
  const auto row0 = *row("picky");
  const std::uint64_t state = bridge->world.rng.state();
  EXPECT_FALSE(bridge->craft(row0));
  EXPECT_EQ(lastLine().text, "You need Alchemy 20 to make the Cooked Meat · Raw Meat.");
  EXPECT_EQ(lastLine().kind, JournalKind::warning);
  EXPECT_EQ(packCount(*bridge, "raw_meat"), 1);
  EXPECT_EQ(bridge->world.rng.state(), state);

  // Counted after the first refusal, which did write a line. The next two, no fire nearby and no
  // iron for the sword, must stay silent.
  const auto lines = bridge->journal().size();
  stand(MapID::Map::overworld, {500, 500});
  EXPECT_FALSE(bridge->craft(*row("cook_meat")));
  atForge();
  EXPECT_FALSE(bridge->craft(*row("smith_iron_sword")));
  EXPECT_EQ(bridge->journal().size(), lines);
  EXPECT_EQ(bridge->world.rng.state(), state);

  // As a client the bridge reports success and the full batch size at once, without checking
  // stock: 7 is returned with a single piece of meat in the pack, and the pack is left alone.
  bridge->role = NetRole::client;
  EXPECT_TRUE(bridge->craft(*row("cook_meat")));
  EXPECT_EQ(bridge->craftBatch(*row("cook_meat"), 7), 7);
  EXPECT_EQ(packCount(*bridge, "raw_meat"), 1);
}

// A batch that uses materials up runs while they last, however long; only a
// recipe whose inputs never run out stops at the cap. (Every batch used to
// stop at the cap, silently cutting a batch of 150 to 100.)
TEST_F(Crafting, BatchesRunWhileMaterialsLastAndStopAtTheCap) {
  setSkill(SkillID::cooking, 100);
  addRecipe(recipe("sure", {input("raw_meat", 1)}, {output("cooked_meat")}, 50, 60));
  // Weightless cards keep the pack's carrying limit from cutting the large batches short.
  bridge->content.cards.at("raw_meat").weight = 0.0;
  bridge->content.cards.at("cooked_meat").weight = 0.0;
  struct Case {
    std::int64_t times;
    std::int64_t held;
    std::int64_t made;
  };
  // Zero or negative counts still make one attempt. Otherwise the result is the smaller of the
  // count and the stock, so the largest count with 250 held gives 250.
  for (const Case& c : {Case{0, 5, 1}, Case{-3, 5, 1}, Case{5, 3, 3}, Case{2, 5, 2}, Case{1, 0, 0}, Case{150, 150, 150},
                        Case{150, 400, 150}, Case{std::numeric_limits<std::int64_t>::max(), 250, 250}}) {
    SCOPED_TRACE(c.times);
    clearPack();
    if (c.held > 0) give("raw_meat", c.held);
    EXPECT_EQ(bridge->craftBatch(*row("sure"), c.times), c.made);
    EXPECT_EQ(packCount(*bridge, "raw_meat"), c.held - c.made);
  }

  // Away from any campfire every attempt is refused; the batch goes on while
  // materials last but changes nothing.
  clearPack();
  give("reef_snapper", 2);
  stand(MapID::Map::overworld, {500, 500});
  // The return value counts successful crafts, not attempts, so refused attempts give 0.
  EXPECT_EQ(bridge->craftBatch(*row("grill_snapper"), 5), 0);
  EXPECT_EQ(packCount(*bridge, "reef_snapper"), 2);

  // A recipe that only holds a tool never runs out: a player's huge count
  // stops at the cap.
  clearPack();
  give("carving_knife", 1);
  // The hero still stands out in the field here; the recipe works because it asks for no station.
  addRecipe(recipe("whittle", {input("carving_knife", 1, false)}, {output("arrow")}, 50, 60));
  EXPECT_EQ(bridge->craftBatch(*row("whittle"), std::numeric_limits<std::int64_t>::max()), GameBridge::maxCraftBatch);
  EXPECT_EQ(packCount(*bridge, "carving_knife"), 1);
  // One arrow an attempt, two on a bonus.
  EXPECT_GE(packCount(*bridge, "arrow"), GameBridge::maxCraftBatch);
  EXPECT_LE(packCount(*bridge, "arrow"), 2 * GameBridge::maxCraftBatch);

  // A recipe that hands back what it takes never runs out either: it stops
  // at the cap, or sooner at the stock held when the batch began.
  addRecipe(recipe("turn", {input("raw_meat", 1)}, {output("raw_meat")}, 50, 60));
  for (const Case& c : {Case{std::numeric_limits<std::int64_t>::max(), 500, GameBridge::maxCraftBatch},
                        Case{std::numeric_limits<std::int64_t>::max(), 5, 5}}) {
    SCOPED_TRACE(c.held);
    clearPack();
    give("raw_meat", c.held);
    EXPECT_EQ(bridge->craftBatch(*row("turn"), c.times), c.made);
    // An attempt takes 1 and gives back 1, or 2 on a bonus, so the stock holds steady or grows.
    EXPECT_GE(packCount(*bridge, "raw_meat"), c.held);
  }
}

// The shipped cooking recipe in town (where a fire is always at hand): a
// batch of 150 with meat for 150 makes all 150 and uses all the meat.
TEST_F(Crafting, AShippedBatchOfOneHundredAndFiftyRunsToTheEnd) {
  setSkill(SkillID::cooking, 100);
  bridge->content.cards.at("raw_meat").weight = 0.0;
  bridge->content.cards.at("cooked_meat").weight = 0.0;
  give("raw_meat", 150);
  const auto cook = row("cook_meat");
  ASSERT_TRUE(cook);
  ASSERT_TRUE(cook->nearStation);
  // One row, taken before the batch began, serves the whole run, even though its material count
  // goes out of date after the first craft.
  EXPECT_EQ(bridge->craftBatch(*cook, 150), 150);
  EXPECT_EQ(packCount(*bridge, "raw_meat"), 0);
  EXPECT_GE(packCount(*bridge, "cooked_meat"), 150);
}

}  // namespace
}  // namespace tolvex
