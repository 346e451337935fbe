/*
 * Checks what breaking down and repairing gear gives, costs and refuses. The fixture puts a hero
 * with an empty pack and nothing worn at the city's anvil; a test then sets skill and recipe,
 * creates worn gear and calls the bridge. Both actions depend on the recipe that makes the item,
 * which is why makeFirst places a known one ahead of the shipped rules. The bridge reads wear from
 * the entity's Equippable, while the slots returned by the helper are copies that later changes do
 * not reach.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"
#include "game/items/crafting_records.h"
#include "game/items/inventory_slot.h"

namespace tolvex {
namespace {

using testing::heroEntity;
using testing::newWorld;
using testing::packCount;

// One recipe input. A tool that the craft does not use up has consumed set to false, and counts
// neither for salvage nor for repair.
struct In {
  std::string id;
  std::int64_t count;
  bool consumed = true;
};

// A recipe for `product` put first in file order, so that it is the one the
// product is salvaged and repaired by.
void makeFirst(GameBridge& bridge, const std::string& product, const std::vector<In>& inputs,
               std::optional<std::string> station = std::nullopt) {
  InteractionRule rule;
  rule.id = "test_" + product;
  for (const In& in : inputs) {
    InteractionRule::InteractionInput input;
    input.id = in.id;
    input.count = in.count;
    input.consumed = in.consumed;
    rule.inputs.push_back(input);
  }
  InteractionRule::InteractionOutput out;
  out.cardId = product;
  rule.outputs.push_back(out);
  rule.skill = "blacksmithing";
  rule.minSkill = 0;
  rule.requiredStation = std::move(station);
  auto& rules = bridge.content.interactions;
  // The id depends on the product alone, so a second call for the same product replaces the first
  // rule. Table tests can thus change the recipe from case to case.
  std::erase_if(rules, [&](const InteractionRule& r) { return r.id == rule.id; });
  rules.insert(rules.begin(), rule);
}

class Salvage : public ::testing::Test {
 protected:
  // The worked shares below are those of the built-in tuning.
  void SetUp() override {
    bridge = newWorld();
    // Replaces whatever tuning the shipped content carries, so that changes to the content do not
    // move the numbers expected here.
    bridge->content.trades.crafting = TradesDefinition::Crafting{};
    stand(MapID::Map::city, GameBridge::blacksmithTile);
    for (const auto& slot : bridge->inventory()) bridge->world.destroyEntity(slot.entity);
    bridge->inventory().clear();
    for (const auto& [slot, item] : bridge->equipped()) bridge->world.destroyEntity(item.entity);
    bridge->equipped().clear();
  }

  void stand(MapID::Map map, TileCoord tile) {
    // The hero's place is kept in two parts, the map on the hero and the tile on its entity; both
    // must be set for the anvil to be in reach.
    bridge->hero->currentMap = map;
    bridge->world.setComponent(Position{tile}, heroEntity(*bridge));
  }

  void setSkill(SkillID skill, double value) {
    auto skills = bridge->world.getComponent<Skills>(heroEntity(*bridge)).value_or(Skills{});
    skills.set(skill, value);
    bridge->world.setComponent(skills, heroEntity(*bridge));
  }

  void give(const std::string& cardID, std::int64_t count) {
    // Goes through addToInventory, so the weight limit applies and the test fails unless
    // everything fits.
    ASSERT_EQ(bridge->addToInventory(cardID, count, 0, false), count) << cardID;
  }

  // A new pack item of the card, worn down to `wear` when given.
  InventorySlot gear(const std::string& cardID, std::optional<std::int64_t> wear = std::nullopt) {
    // Gear does not stack, so the new piece is the one slot whose id was not there before. This
    // finds it even beside another item of the same card.
    std::set<EntityID> before;
    for (const auto& held : bridge->inventory()) before.insert(held.id);
    give(cardID, 1);
    InventorySlot slot;
    for (const auto& held : bridge->inventory()) {
      if (!before.contains(held.id)) slot = held;
    }
    if (wear) {
      // A wear value requires a card whose entity has an Equippable.
      Equippable piece = *bridge->world.getComponent<Equippable>(slot.entity);
      piece.wearCurrent = *wear;
      bridge->world.setComponent(piece, slot.entity);
    }
    return slot;
  }

  // Positions shift as items leave the pack, so tests look the index up at each use. The -1 for an
  // absent item is also an index that salvage refuses.
  std::int64_t indexOf(Entity entity) const {
    const auto& pack = bridge->inventory();
    for (std::size_t i = 0; i < pack.size(); ++i) {
      if (pack[i].entity == entity) return static_cast<std::int64_t>(i);
    }
    return -1;
  }

  std::unique_ptr<GameBridge> bridge;
};

using Yield = std::vector<std::pair<std::string, std::int64_t>>;

Yield yieldOf(const std::optional<std::vector<CardCount>>& entries) {
  // No result and an empty list both come out as an empty yield.
  Yield out;
  if (entries) {
    for (const auto& e : *entries) out.emplace_back(e.cardID, e.count);
  }
  return out;
}

TEST_F(Salvage, YieldGrowsWithSkillUpToThreeQuarters) {
  struct Case {
    double skill;
    WorldPace pace;
    std::vector<In> inputs;
    Yield yield;
  };
  // Each input is rounded down on its own: at skill 0, four logs give 1 and three ingots give
  // none. If that leaves nothing at all, the first consumed input gives one, as in the last case,
  // where leather wins over the more numerous ingots and the knife is passed over. The share stops
  // growing at three quarters: 7 of 10 at skill 125 and at 180.
  const Case cases[] = {
      {0, WorldPace::standard, {{"iron_ingot", 3}, {"pine_log", 4}}, {{"pine_log", 1}}},
      {0, WorldPace::standard, {{"iron_ingot", 3}, {"pine_log", 1}, {"leather", 1}}, {{"iron_ingot", 1}}},
      {100, WorldPace::standard, {{"iron_ingot", 10}}, {{"iron_ingot", 6}}},
      {125, WorldPace::standard, {{"iron_ingot", 10}}, {{"iron_ingot", 7}}},
      {180, WorldPace::standard, {{"iron_ingot", 10}}, {{"iron_ingot", 7}}},
      {0, WorldPace::swift, {{"iron_ingot", 4}}, {{"iron_ingot", 1}}},
      {100,
       WorldPace::standard,
       {{"carving_knife", 8, false}, {"iron_ingot", 4}, {"leather", 2}},
       {{"iron_ingot", 2}, {"leather", 1}}},
      {0, WorldPace::standard, {{"carving_knife", 8, false}, {"leather", 1}, {"iron_ingot", 2}}, {{"leather", 1}}},
  };
  // One helmet serves all cases, because the recipe is looked up when the yield is asked for, not
  // when the item is made.
  const InventorySlot helmet = gear("iron_helmet");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.skill) + " with " + std::to_string(c.inputs.size()) + " inputs");
    setSkill(SkillID::blacksmithing, c.skill);
    bridge->pace = c.pace;
    makeFirst(*bridge, "iron_helmet", c.inputs);
    EXPECT_EQ(yieldOf(bridge->salvageYield(helmet)), c.yield);
  }
}

TEST_F(Salvage, OnlyCraftedGearThatIsNotUniqueYields) {
  give("iron_ingot", 2);
  EXPECT_FALSE(bridge->salvageYield(bridge->inventory().front()));
  EXPECT_FALSE(bridge->salvageYield(gear("stone_axe")));  // no recipe makes it
  InventorySlot unique = gear("iron_sword");
  EXPECT_TRUE(bridge->salvageYield(unique));
  // This changes the local copy alone; salvageYield judges the slot it is handed.
  unique.uniqueTier = 2;
  EXPECT_FALSE(bridge->salvageYield(unique));
}

TEST_F(Salvage, BreakingDownGivesMaterialsAndRefusesQuietly) {
  setSkill(SkillID::blacksmithing, 100);
  const InventorySlot sword = gear("iron_sword");
  // The length is compared after all the refusals, to show that none of them wrote a line.
  const auto lines = bridge->journal().size();

  // Refusals: outside the pack, away from the anvil, a unique piece.
  EXPECT_FALSE(bridge->salvage(-1));
  EXPECT_FALSE(bridge->salvage(static_cast<std::int64_t>(bridge->inventory().size())));
  stand(MapID::Map::city, {10, 10});
  EXPECT_EQ(bridge->salvageBlocker(sword), "Needs an anvil (Havenbrook smithy)");
  EXPECT_FALSE(bridge->salvage(indexOf(sword.entity)));
  stand(MapID::Map::city, GameBridge::blacksmithTile);
  EXPECT_EQ(bridge->salvageBlocker(sword), std::nullopt);
  // salvage takes an index and reads the pack itself, so here the tier has to be changed in the
  // pack's slot, and set back afterwards.
  bridge->inventory()[static_cast<std::size_t>(indexOf(sword.entity))].uniqueTier = 1;
  EXPECT_FALSE(bridge->salvage(indexOf(sword.entity)));
  bridge->inventory()[static_cast<std::size_t>(indexOf(sword.entity))].uniqueTier = 0;
  bridge->role = NetRole::client;
  // On a client, true does not mean that the item is gone: the sword is still alive and the
  // journal has no new line.
  EXPECT_TRUE(bridge->salvage(indexOf(sword.entity)));
  bridge->role = NetRole::solo;
  EXPECT_EQ(bridge->journal().size(), lines);
  ASSERT_TRUE(bridge->world.isAlive(sword.entity));

  EXPECT_TRUE(bridge->salvage(indexOf(sword.entity)));
  EXPECT_FALSE(bridge->world.isAlive(sword.entity));
  EXPECT_EQ(indexOf(sword.entity), -1);
  EXPECT_EQ(packCount(*bridge, "iron_ingot"), 1);
  EXPECT_EQ(bridge->journal().back().text, "You break down the Iron Sword and recover 1 Iron Ingot.");
  EXPECT_EQ(bridge->journal().back().kind, JournalKind::loot);

  // At skill 100 ten ingots give 6 and four leather give 2. With the 1 ingot from the sword the
  // pack then holds 7.
  makeFirst(*bridge, "iron_helmet", {{"iron_ingot", 10}, {"leather", 4}});
  const InventorySlot helmet = gear("iron_helmet");
  EXPECT_TRUE(bridge->salvage(indexOf(helmet.entity)));
  EXPECT_EQ(bridge->journal().back().text, "You break down the Iron Helmet and recover 6 Iron Ingot, 2 Leather.");
  EXPECT_EQ(packCount(*bridge, "iron_ingot"), 7);
  EXPECT_EQ(packCount(*bridge, "leather"), 2);
}

TEST_F(Salvage, RepairCostsHalfTheMaterialsAndRestoresWear) {
  // Half of each consumed input, rounded up: 1 gives 1, 2 gives 1, 5 gives 3. The knife is not
  // used up and does not appear in the list.
  makeFirst(*bridge, "iron_helmet", {{"iron_ingot", 1}, {"leather", 2}, {"linen", 5}, {"carving_knife", 4, false}});
  const InventorySlot helmet = gear("iron_helmet", 10);
  give("iron_ingot", 2);
  give("leather", 2);
  // One short of the 3 linen needed, so the first attempt is refused although ingots and leather
  // suffice.
  give("linen", 2);

  std::vector<RepairableItem> list = bridge->allRepairableItems();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "inv_" + std::to_string(helmet.id));
  EXPECT_FALSE(list[0].canRepair);
  EXPECT_FALSE(list[0].needsStation);
  std::vector<std::int64_t> needed;
  for (const auto& line : bridge->repairIngredients(list[0])) needed.push_back(line.needed);
  EXPECT_EQ(needed, (std::vector<std::int64_t>{1, 1, 3}));
  EXPECT_FALSE(bridge->repairItem(helmet.entity, "iron_helmet"));

  give("linen", 1);
  EXPECT_TRUE(bridge->allRepairableItems()[0].canRepair);
  // The card must match the entity, even when the materials are there.
  EXPECT_FALSE(bridge->repairItem(helmet.entity, "iron_sword"));
  EXPECT_TRUE(bridge->repairItem(helmet.entity, "iron_helmet"));
  const auto piece = bridge->world.getComponent<Equippable>(helmet.entity);
  EXPECT_EQ(piece->wearCurrent, piece->wearMax);
  // The refused attempts took nothing: 2 - 1 ingots, 2 - 1 leather and 2 + 1 - 3 linen remain.
  EXPECT_EQ(packCount(*bridge, "iron_ingot"), 1);
  EXPECT_EQ(packCount(*bridge, "leather"), 1);
  EXPECT_EQ(packCount(*bridge, "linen"), 0);
  EXPECT_EQ(bridge->journal().back().text, "You repair the Iron Helmet.");
  EXPECT_EQ(bridge->journal().back().kind, JournalKind::info);

  // Whole again: neither listed nor repairable.
  EXPECT_TRUE(bridge->allRepairableItems().empty());
  EXPECT_FALSE(bridge->canRepairItem(helmet.entity, "iron_helmet"));
}

TEST_F(Salvage, RepairAddsUpInputsOfOneCard) {
  // Each line is halved and rounded up first, 3 to 2, and then added, so the repair needs 4.
  // Checking the lines one by one would accept 3 ingots, as each line alone needs just 2.
  makeFirst(*bridge, "iron_helmet", {{"iron_ingot", 3}, {"iron_ingot", 3}});
  const InventorySlot helmet = gear("iron_helmet", 1);
  give("iron_ingot", 3);
  EXPECT_FALSE(bridge->canRepairItem(helmet.entity, "iron_helmet"));
  give("iron_ingot", 1);
  EXPECT_TRUE(bridge->canRepairItem(helmet.entity, "iron_helmet"));
  EXPECT_TRUE(bridge->repairItem(helmet.entity, "iron_helmet"));
  EXPECT_EQ(packCount(*bridge, "iron_ingot"), 0);
}

TEST_F(Salvage, RepairListsWornGearAndRefusesWhatIsNotTheHeros) {
  give("iron_ingot", 10);
  give("pine_log", 10);
  const InventorySlot sword = gear("iron_sword", 5);
  // The first sword leaves the pack for the weapon slot, so the list below has one item from each
  // place, the pack's first.
  bridge->equip(indexOf(sword.entity));
  const InventorySlot spare = gear("iron_sword", 7);

  auto list = bridge->allRepairableItems();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "inv_" + std::to_string(spare.id));
  EXPECT_EQ(list[0].equipSlot, std::nullopt);
  EXPECT_EQ(list[1].id, "eq_weapon");
  EXPECT_EQ(list[1].equipSlot, EquipSlot::weapon);
  EXPECT_EQ(list[1].displayName, "Iron Sword");
  EXPECT_TRUE(list[1].canRepair);

  stand(MapID::Map::city, {10, 10});
  list = bridge->allRepairableItems();
  // Away from the anvil the item stays listed, but it is marked and cannot be repaired. The list
  // is a snapshot, so it has to be fetched again after each move.
  EXPECT_TRUE(list[1].needsStation);
  EXPECT_FALSE(list[1].canRepair);
  EXPECT_FALSE(bridge->repairItem(sword.entity, "iron_sword"));
  stand(MapID::Map::city, GameBridge::blacksmithTile);
  EXPECT_TRUE(bridge->repairItem(sword.entity, "iron_sword"));

  // An item on the ground is nobody's to repair here.
  const Entity stray = *bridge->spawnItemEntity("iron_sword");
  Equippable worn = *bridge->world.getComponent<Equippable>(stray);
  worn.wearCurrent = 1;
  bridge->world.setComponent(worn, stray);
  // The hero is at the anvil and the sword is worn, yet it is neither in the pack nor equipped.
  // The refusal leaves its wear at 1.
  EXPECT_FALSE(bridge->repairItem(stray, "iron_sword"));
  EXPECT_EQ(bridge->world.getComponent<Equippable>(stray)->wearCurrent, 1);

  // Dusted cloth that crumbles is never mended.
  const InventorySlot shirt = gear("dusted_warden_shirt", 3);
  give("linen", 5);
  give("hide", 5);
  // Fetches the list anew on each call, so the same check works before and after the rule changes.
  const auto listed = [&] {
    const auto all = bridge->allRepairableItems();
    return std::any_of(all.begin(), all.end(), [&](const auto& line) { return line.entity == shirt.entity; });
  };
  EXPECT_TRUE(listed());
  EXPECT_TRUE(bridge->canRepairItem(shirt.entity, "dusted_warden_shirt"));
  // Nothing but this setting changes between the two sets of checks, so it alone takes the shirt
  // off the list and stops the repair.
  bridge->clothWear = ClothWear::crumble;
  EXPECT_FALSE(listed());
  EXPECT_FALSE(bridge->repairItem(shirt.entity, "dusted_warden_shirt"));
}

}  // namespace
}  // namespace tolvex
