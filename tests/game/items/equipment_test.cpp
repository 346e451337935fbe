/*
 * Checks what becomes of items as the hero wears, uses, drops and picks them up, all through one
 * GameBridge in a newly made world. The fixture puts an item in the pack or on the ground, a test
 * calls an action by pack index or tile, and the outcome is read back from the pack, the worn
 * pieces, the entity's components, the journal and the floating texts. Journal lines are compared
 * from a length noted before the action, whereas floating texts and heal events pile up until they
 * are discarded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;

// A hero on a cleared patch of the overworld with an empty pack and nothing
// worn.
class Equipment : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge = newWorld();
    centre = openPatch(*bridge, {-300, 30}, 3);
    placeHero(*bridge, centre);
    bridge->inventory().clear();
    bridge->equipped().clear();
    // Category sorting is the mode under test, so an action that wrongly re-sorts the pack shows
    // up as a changed order.
    bridge->hero->inventorySortMode = InventorySortMode::category;
    bridge->world.setComponent(Stats{10, 10, 10}, body());
    // A fixed clock makes expiry times exact: a drop that lasts 240 must read 1240.
    bridge->gameTime = 1000;
    bridge->discardSceneEvents();
  }

  Entity body() const { return heroEntity(*bridge); }

  // A new item in the pack, appended without re-sorting.
  Entity carry(const std::string& card, std::int64_t count = 1, std::int64_t quality = 0) {
    const Entity item = *bridge->spawnItemEntity(card);
    // StackCount is written only above one; stackOf reads a missing one as a single item.
    if (count > 1) bridge->world.setComponent(StackCount{count}, item);
    bridge->applyQuality(quality, item, std::nullopt);
    // Manual mode lasts just for the append, so the slot lands at the end. The old mode must come
    // back before the action under test runs.
    const auto mode = bridge->hero->inventorySortMode;
    bridge->hero->inventorySortMode = InventorySortMode::manual;
    bridge->appendSlot(item);
    bridge->hero->inventorySortMode = mode;
    return item;
  }

  // The map is set apart from the tile, so a test can lay an item on the hero's own coordinates
  // but on another map.
  Entity onGround(const std::string& card, TileCoord tile, std::int64_t count = 1,
                  MapID::Map map = MapID::Map::overworld) {
    const Entity item = *bridge->content.spawnCard(card, tile, bridge->world, bridge->registry);
    bridge->world.setComponent(MapID{map}, item);
    if (count > 1) bridge->world.setComponent(StackCount{count}, item);
    return item;
  }

  std::vector<std::string> packCards() const {
    std::vector<std::string> out;
    for (const auto& slot : bridge->inventory()) out.push_back(slot.cardID);
    return out;
  }
  // Matches the entity, not the card, so it tells one stack from another of the same card. It
  // gives -1 when the item is not carried, which is why tests check for 0 or more.
  std::int64_t indexOf(Entity item) const {
    const auto& pack = bridge->inventory();
    const auto it = std::find_if(pack.begin(), pack.end(), [&](const InventorySlot& s) { return s.entity == item; });
    return it == pack.end() ? -1 : it - pack.begin();
  }
  std::vector<std::string> journalSince(std::size_t from) const {
    std::vector<std::string> out;
    const auto& journal = bridge->hero->journal;
    for (std::size_t i = from; i < journal.size(); ++i) out.push_back(journal[i].text);
    return out;
  }
  // Returns everything still pending, not just the latest action's texts. Call discardSceneEvents
  // first when an earlier step may have left some.
  std::vector<std::string> floats() const {
    std::vector<std::string> out;
    for (const auto& event : bridge->pendingFloatingTexts) out.push_back(event.text);
    return out;
  }
  std::int64_t stackOf(Entity item) const {
    const auto stack = bridge->world.getComponent<StackCount>(item);
    return stack ? stack->count : 1;
  }
  // Strength that leaves exactly room for `free` more weight, or a little
  // more (strength moves capacity in steps of 1.5). The pack must already
  // weigh the base capacity or more.
  void leaveRoomFor(double free) {
    // Below the base capacity the sum would come out too small, or negative and clamped to 0, and
    // leave more room than asked. With the pack 10 over the base and 6 wanted, 16 is needed; 16 /
    // 1.5 rounds up to 11 strength, which gives 16.5 and so leaves 6.5.
    ASSERT_GE(bridge->carriedWeight(), GameBridge::baseCarryWeight);
    const double needed = bridge->carriedWeight() + free - GameBridge::baseCarryWeight;
    const auto str = static_cast<std::int64_t>(std::ceil(needed / GameBridge::carryWeightPerStrength));
    bridge->world.setComponent(Stats{std::max<std::int64_t>(0, str), 10, 10}, body());
  }

  std::unique_ptr<GameBridge> bridge;
  TileCoord centre;
};

TEST_F(Equipment, EquippingSwapsInPlaceWithoutSorting) {
  struct Case {
    const char* name;
    std::vector<std::string> pack;  // in order; the first sword is worn first
    std::int64_t index;             // of the sword equipped second
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"middle", {"iron_ore", "copper_sword", "cooked_meat"}, 1, {"iron_ore", "iron_sword", "cooked_meat"}},
      {"last", {"iron_ore", "cooked_meat", "copper_sword"}, 2, {"iron_ore", "cooked_meat", "iron_sword"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge->inventory().clear();
    bridge->equipped().clear();
    // The first sword is worn before the rest is packed, so the pack is empty again and the case's
    // indexes count from 0.
    const Entity first = carry("iron_sword");
    bridge->equip(0);
    ASSERT_EQ(bridge->equipped().at(EquipSlot::weapon).entity, first);
    for (const auto& card : c.pack) carry(card);
    // The category order would put the sword first; a swap must not apply it.
    bridge->equip(c.index);
    EXPECT_EQ(packCards(), c.after);
    EXPECT_EQ(bridge->equipped().at(EquipSlot::weapon).cardID, "copper_sword");
    // The same entity comes back into the slot that the new sword left, not a fresh copy of the
    // card.
    EXPECT_EQ(bridge->inventory()[static_cast<std::size_t>(c.index)].entity, first);
  }

  // Refusals: not equippable, and indexes outside the pack.
  const auto before = packCards();
  // The last case left iron ore at index 0 and three slots in all, so these calls try an item that
  // cannot be worn, then one index below and one above the range.
  bridge->equip(0);
  bridge->equip(-1);
  bridge->equip(99);
  EXPECT_EQ(packCards(), before);
  EXPECT_EQ(bridge->equippableSlot(bridge->inventory()[0]), std::nullopt);
  EXPECT_EQ(bridge->equippableSlot(bridge->equipped().at(EquipSlot::weapon)), EquipSlot::weapon);
}

TEST_F(Equipment, UnequippingTheNeededBagOverloads) {
  carry("backpack");
  bridge->equip(0);
  // Read while the bag is worn, because the ore below is measured against this larger capacity.
  const double withBag = bridge->maxCarryWeight();
  // Ore up to just under the capacity that the bag gives.
  carry("iron_ore", static_cast<std::int64_t>(withBag) - 1);
  // Without this the overload seen later could have come from the ore alone and not from taking
  // off the bag.
  ASSERT_FALSE(bridge->isOverloaded());
  const std::size_t lines = bridge->hero->journal.size();

  bridge->unequip(EquipSlot::bag);
  EXPECT_TRUE(bridge->isOverloaded());
  EXPECT_FALSE(bridge->equipped().contains(EquipSlot::bag));
  EXPECT_EQ(packCount(*bridge, "backpack"), 1);
  EXPECT_EQ(journalSince(lines), std::vector<std::string>{"You are carrying too much and slow down."});

  // An empty slot: nothing happens, not even the warning again.
  bridge->unequip(EquipSlot::bag);
  // The one extra line is the warning from the first call.
  EXPECT_EQ(bridge->hero->journal.size(), lines + 1);
  EXPECT_EQ(packCount(*bridge, "backpack"), 1);
}

TEST_F(Equipment, UseVerbsAndEdibility) {
  struct Case {
    const char* card;
    const char* verb;
    bool edible;
  };
  // The verb alone does not tell whether an item can be used: the flask and the ore both say
  // "Use", but only the flask counts as edible.
  for (const Case& c :
       {Case{"bandage", "Bandage", true}, Case{"message_in_a_bottle", "Read", true}, Case{"cooked_meat", "Eat", true},
        Case{"wild_berries", "Eat", true}, Case{"heal_potion", "Drink", true}, Case{"fire_flask", "Use", true},
        Case{"iron_ore", "Use", false}, Case{"iron_sword", "Use", false}}) {
    SCOPED_TRACE(c.card);
    bridge->inventory().clear();
    carry(c.card);
    EXPECT_EQ(bridge->useVerb(bridge->inventory()[0]), c.verb);
    EXPECT_EQ(bridge->isEdible(bridge->inventory()[0]), c.edible);
  }
}

TEST_F(Equipment, EatingHealsRestoresAndIsUsedUp) {
  struct Case {
    const char* card;
    std::int64_t health;               // before
    std::optional<std::int64_t> heal;  // the HealEvent's gain; none for no event
    std::vector<std::string> journal;
    std::vector<std::string> floats;
  };
  // The antidote must stay last, since the checks after the loop read the state it leaves. The
  // heal potion starts at full health to show that it is still used up, though no heal event is
  // raised.
  const Case cases[] = {
      {"wild_berries", 50, 2, {}, {}},
      {"cooked_meat", 50, 12, {}, {}},
      {"heal_potion", 200, std::nullopt, {}, {}},
      {"mana_potion", 50, std::nullopt, {}, {"+30 mana"}},
      {"might_draught", 50, std::nullopt, {"You feel strengthened."}, {}},
      {"antidote", 50, 5, {"You feel cured."}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    bridge->inventory().clear();
    bridge->discardSceneEvents();
    bridge->world.setComponent(Health{c.health, 200}, body());
    bridge->world.setComponent(Mana(0, 50), body());
    StatusEffects sick;
    // Every case starts out poisoned, so the antidote has something to cure.
    sick.add(StatusEffect{"poisoned", 10, 1});
    bridge->world.setComponent(sick, body());
    // Two are carried so that the one left over proves that a single item was used.
    carry(c.card, 2);
    const std::size_t lines = bridge->hero->journal.size();

    bridge->eat(0);
    EXPECT_EQ(packCount(*bridge, c.card), 1);
    // Cooked meat takes 50 to 62. The heal potion has no expected gain and stays at 200.
    EXPECT_EQ(bridge->world.getComponent<Health>(body())->current,
              std::min<std::int64_t>(200, c.health + c.heal.value_or(0)));
    ASSERT_EQ(bridge->pendingHealEvents.size(), c.heal ? 1u : 0u);
    if (c.heal) {
      EXPECT_EQ(bridge->pendingHealEvents[0].amount, *c.heal);
      EXPECT_EQ(bridge->pendingHealEvents[0].hero, body().id);
    }
    EXPECT_EQ(journalSince(lines), c.journal);
    EXPECT_EQ(floats(), c.floats);
  }
  // These read what the antidote case left behind: the poison is gone, and mana is still the 0 it
  // was set to because the antidote restores none.
  const auto effects = bridge->world.getComponent<StatusEffects>(body());
  EXPECT_FALSE(effects->has("poisoned"));
  EXPECT_EQ(bridge->world.getComponent<Mana>(body())->current, 0);
}

TEST_F(Equipment, EatingAppliesAStatusForItsDuration) {
  // With the component taken away first, the draught has to create it, and the single entry found
  // below can only be its own.
  bridge->world.removeComponent<StatusEffects>(body());
  carry("might_draught");
  bridge->eat(0);
  const auto effects = bridge->world.getComponent<StatusEffects>(body());
  ASSERT_TRUE(effects);
  ASSERT_EQ(effects->active.size(), 1u);
  EXPECT_EQ(effects->active[0], (StatusEffect{"strengthened", 30, 1}));
  EXPECT_TRUE(bridge->inventory().empty());
}

// A missing Health is taken as 100 of 100. The meal therefore gains nothing and raises no heal
// event, but it is used up and leaves the hero with a Health component.
TEST_F(Equipment, HeroWithoutHealthEatsAsIfWhole) {
  bridge->world.removeComponent<Health>(body());
  carry("cooked_meat");
  bridge->eat(0);
  const auto health = bridge->world.getComponent<Health>(body());
  ASSERT_TRUE(health);
  EXPECT_EQ(health->current, 100);
  EXPECT_EQ(health->max, 100);
  EXPECT_TRUE(bridge->pendingHealEvents.empty());
  EXPECT_TRUE(bridge->inventory().empty());
}

TEST_F(Equipment, RefusedUsesKeepTheItem) {
  // Well below the maximum, so a refused item that healed anyway would show in the last check.
  bridge->world.setComponent(Health{50, 200}, body());
  struct Case {
    const char* card;
    std::vector<std::string> journal;
  };
  // No enemy stands within reach of a throw.
  for (const Case& c : {Case{"fire_flask", {"There is nothing to throw it at."}}, Case{"iron_ore", {}}}) {
    SCOPED_TRACE(c.card);
    bridge->inventory().clear();
    carry(c.card);
    const std::size_t lines = bridge->hero->journal.size();
    bridge->eat(0);
    EXPECT_EQ(packCount(*bridge, c.card), 1);
    EXPECT_EQ(journalSince(lines), c.journal);
  }
  EXPECT_EQ(bridge->world.getComponent<Health>(body())->current, 50);
}

TEST_F(Equipment, QualityNoteReportsTheFirstGain) {
  struct Case {
    const char* name;
    Consumable item;
    std::vector<std::string> journal;
    std::vector<std::string> floats;
  };
  // This item beats its card twice, by 24 - 20 = 4 healing and by 10 mana. Only the healing gets
  // the quality note; the mana just shows its usual floating text, which comes first.
  Consumable better;  // the card heals 20 and restores nothing
  better.healAmount = 24;
  better.restoreMana = 10;
  Consumable same;
  same.healAmount = 20;
  Consumable worse;
  worse.healAmount = 18;
  const Case cases[] = {
      {"better", better, {"Exceptional quality: 20 base + 4 = 24 HP."}, {"+10 mana", "Exceptional +4"}},
      {"same", same, {}, {}},
      {"worse", worse, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge->inventory().clear();
    bridge->discardSceneEvents();
    // At 10 of 200 even the largest heal, 24, fits in full, so the maximum does not cut into the
    // gain.
    bridge->world.setComponent(Health{10, 200}, body());
    bridge->world.setComponent(Mana(0, 50), body());
    const Entity potion = carry("lesser_heal_potion", 1, 1);
    // Replaces whatever the quality tier gave the potion, so the expected numbers rest on the case
    // alone. It has to follow carry, which applies the quality.
    bridge->world.setComponent(c.item, potion);
    const std::size_t lines = bridge->hero->journal.size();
    bridge->eat(0);
    EXPECT_EQ(journalSince(lines), c.journal);
    EXPECT_EQ(floats(), c.floats);
    EXPECT_TRUE(bridge->inventory().empty());
  }
}

TEST_F(Equipment, GhostsCannotUseItems) {
  carry("cooked_meat");
  bridge->world.setComponent(Health{50, 200}, body());
  // Set last, after the food and the wound are in place, so that being a ghost is the only reason
  // left for the refusal.
  bridge->world.setComponent(Ghost{}, body());
  ASSERT_TRUE(bridge->isGhost());
  bridge->eat(0);
  EXPECT_EQ(floats(), std::vector<std::string>{"You are a ghost"});
  EXPECT_EQ(packCount(*bridge, "cooked_meat"), 1);
  EXPECT_EQ(bridge->world.getComponent<Health>(body())->current, 50);
}

TEST_F(Equipment, DroppingWholeAndPartialStacks) {
  const Entity ore = carry("heal_potion", 10, 2);
  // Counts of zero or less are refused and leave the stack whole.
  bridge->dropPartial(0, 0);
  bridge->dropPartial(0, -5);
  EXPECT_EQ(packCount(*bridge, "heal_potion"), 10);

  bridge->dropPartial(0, 3);
  EXPECT_EQ(packCount(*bridge, "heal_potion"), 7);
  // The part that stays keeps the original entity; the 3 dropped ones get a new entity with the
  // same quality tier.
  EXPECT_EQ(stackOf(ore), 7);
  std::vector<Entity> ground;
  // The hero stands on this tile too and must be left out of the count.
  for (const Entity e : bridge->world.entitiesAt(MapID::Map::overworld, centre)) {
    if (e != body()) ground.push_back(e);
  }
  ASSERT_EQ(ground.size(), 1u);
  EXPECT_EQ(stackOf(ground[0]), 3);
  EXPECT_EQ(bridge->world.getComponent<ItemQuality>(ground[0])->tier, 2);
  // The split-off part expires 240 after the drop, while the whole stack dropped below gets 600.
  EXPECT_EQ(bridge->world.getComponent<DespawnTimer>(ground[0])->expiresAt, 1000 + 240);

  // All that is left (or more) drops the stack itself.
  bridge->dropPartial(0, 50);
  EXPECT_TRUE(bridge->inventory().empty());
  EXPECT_EQ(bridge->world.getComponent<Position>(ore)->tile, centre);
  EXPECT_EQ(bridge->world.getComponent<MapID>(ore)->map, MapID::Map::overworld);
  EXPECT_EQ(bridge->world.getComponent<DespawnTimer>(ore)->expiresAt, 1000 + 600);
  // Still 7: the stack does not merge with the 3 already lying on the same tile.
  EXPECT_EQ(stackOf(ore), 7);
  EXPECT_EQ(bridge->world.getComponent<ItemQuality>(ore)->tier, 2);

  // A card the content no longer has cannot lie on the ground: the stack
  // keeps what did not reach it.
  const Entity relic = carry("heal_potion", 5);
  bridge->content.cards.erase("heal_potion");
  bridge->dropPartial(0, 2);
  EXPECT_EQ(stackOf(relic), 5);
}

TEST_F(Equipment, DroppedInACaveGoesWithTheLevel) {
  bridge->hero->currentMap = MapID::Map::cave;
  const Entity sword = carry("iron_sword");
  bridge->dropCard(0);
  // The item takes the hero's current map, not the overworld, and must join the level's list,
  // because clearCaveEntities works from that list when the hero leaves.
  EXPECT_EQ(bridge->world.getComponent<MapID>(sword)->map, MapID::Map::cave);
  EXPECT_NE(std::find(bridge->hero->currentCaveEntities.begin(), bridge->hero->currentCaveEntities.end(), sword),
            bridge->hero->currentCaveEntities.end());
}

TEST_F(Equipment, KitsSetUpBesideTheHero) {
  struct Case {
    const char* kit;
    const char* structure;
    const char* message;
    std::optional<double> expires;
  };
  // Kits try the neighbours in this order, so index 0 is the tile to block and index 1 the one
  // where the structure should appear.
  const TileCoord up = centre.neighbours()[0];
  const TileCoord right = centre.neighbours()[1];
  for (const Case& c : {Case{"campfire_kit", "campfire", "You build a campfire.", 1600.0},
                        Case{"alchemy_kit", "alchemy_table", "You set up an alchemy table.", std::nullopt}}) {
    SCOPED_TRACE(c.kit);
    // Both cases use the same two tiles, so what the first one built has to go before the second
    // starts.
    clearAround(*bridge, centre, 2);
    bridge->inventory().clear();
    carry(c.kit, 2);
    // The upper neighbour is taken: the kit goes to the right.
    const Entity rock = onGround("campfire", up);
    // Durability is what makes the campfire count as an obstacle and its tile as taken.
    bridge->world.setComponent(Durability{5, 5, 0}, rock);
    const std::size_t lines = bridge->hero->journal.size();
    bridge->dropCard(0);
    EXPECT_EQ(journalSince(lines), std::vector<std::string>{c.message});
    EXPECT_EQ(packCount(*bridge, c.kit), 1);
    const auto built = bridge->findObstacle(right);
    ASSERT_TRUE(built);
    EXPECT_EQ(bridge->world.getComponent<CardIdentity>(*built)->definitionID, c.structure);
    const auto durability = bridge->world.getComponent<Durability>(*built);
    ASSERT_TRUE(durability);
    EXPECT_EQ(durability->current, 1);
    EXPECT_EQ(durability->max, 1);
    EXPECT_EQ(durability->armor, 0);
    // The campfire expires at 1000 + 600 = 1600, while the alchemy table has no timer and stays.
    const auto timer = bridge->world.getComponent<DespawnTimer>(*built);
    EXPECT_EQ(timer ? std::optional<double>(timer->expiresAt) : std::nullopt, c.expires);
  }
}

TEST_F(Equipment, KitWithNoRoomStaysInThePack) {
  carry("campfire_kit");
  // With every neighbour blocked the kit has nowhere to go, so it is refused before one is used
  // up.
  for (const TileCoord tile : centre.neighbours()) {
    bridge->world.setComponent(Durability{5, 5, 0}, onGround("campfire", tile));
  }
  const std::size_t lines = bridge->hero->journal.size();
  bridge->dropCard(0);
  EXPECT_EQ(journalSince(lines), std::vector<std::string>{"There is no room to set that up here."});
  EXPECT_EQ(packCount(*bridge, "campfire_kit"), 1);
}

TEST_F(Equipment, PickingUpPartOfAHeavyStack) {
  // The kits are ballast: they bring the pack up to the base capacity that leaveRoomFor requires.
  carry("campfire_kit", 40);
  const Entity ore = onGround("iron_ore", centre, 12);
  leaveRoomFor(5);
  const std::int64_t fit = bridge->fitCount("iron_ore", 12);
  // The test means something only if part of the stack fits and part does not.
  ASSERT_GE(fit, 5);
  ASSERT_LT(fit, 12);
  const std::size_t lines = bridge->hero->journal.size();

  bridge->pickUpCardsAt(centre);
  EXPECT_EQ(packCount(*bridge, "iron_ore"), fit);
  EXPECT_EQ(stackOf(ore), 12 - fit);
  // The remainder keeps the ground entity and its position. If 5 fit, 7 stay lying here.
  EXPECT_TRUE(bridge->world.hasComponent<Position>(ore));
  EXPECT_EQ(floats(), std::vector<std::string>{"Took " + std::to_string(fit) + " of 12 · too heavy"});
  EXPECT_TRUE(journalSince(lines).empty());

  // Nothing fits at all.
  bridge->discardSceneEvents();
  // Without strength the pack already weighs more than the hero can carry, so not even one ore
  // fits.
  bridge->world.setComponent(Stats{0, 10, 10}, body());
  bridge->pickUpCardsAt(centre);
  EXPECT_EQ(stackOf(ore), 12 - fit);
  EXPECT_EQ(floats(), std::vector<std::string>{"Too heavy"});
  // Counting from the same mark as before works because the partial pickup wrote no line.
  EXPECT_EQ(journalSince(lines),
            std::vector<std::string>{"You can't carry any more Iron Ore. Bank, drop or sell something."});
}

TEST_F(Equipment, PickingUpJoinsAStackOrTakesTheItem) {
  const Entity held = carry("iron_ore", 4);
  const Entity one = onGround("iron_ore", centre);
  const Entity better = onGround("iron_ore", centre, 2);
  // A differing quality tier keeps this ore from joining the plain stack, so it takes a slot of
  // its own.
  ItemQuality exceptional;
  exceptional.tier = 1;
  bridge->world.setComponent(exceptional, better);
  const Entity sword = onGround("iron_sword", centre);
  const Entity pouch = onGround("coin_pouch", centre, 3);
  // The value is for one pouch and is multiplied by the stack of 3. It must be read now, since the
  // pickup destroys the pouch.
  const std::int64_t perPouch = bridge->world.getComponent<GoldValue>(pouch)->amount;
  const std::int64_t gold = bridge->world.getComponent<Gold>(body())->amount;
  const std::size_t lines = bridge->hero->journal.size();

  bridge->pickUpCardsAt(centre);
  EXPECT_EQ(stackOf(held), 5);
  EXPECT_FALSE(bridge->world.isAlive(one));
  EXPECT_GE(indexOf(better), 0);
  EXPECT_GE(indexOf(sword), 0);
  EXPECT_FALSE(bridge->world.isAlive(pouch));
  EXPECT_FALSE(bridge->world.hasComponent<Position>(sword));
  EXPECT_EQ(bridge->world.getComponent<Gold>(body())->amount, gold + 3 * perPouch);
  // The joined ore says nothing; each item taken whole is named.
  const std::string betterName = bridge->inventory()[static_cast<std::size_t>(indexOf(better))].name;
  EXPECT_EQ(journalSince(lines),
            (std::vector<std::string>{"You pick up 2 " + betterName + ".", "You pick up Iron Sword."}));
  // The list follows the order of placing and includes the joined ore and the pouch, although both
  // entities are gone by now.
  EXPECT_EQ(bridge->recentPickups, (std::vector<Entity>{one, better, sword, pouch}));
}

TEST_F(Equipment, PickingUpLeavesWhatIsNotAnItem) {
  // Each of the five is left for a different reason: a creature, a structure, an item with
  // Durability, one on another map and one tagged hostile. Three of them are iron ore, which can
  // normally be picked up, so only the added trait or map can explain the refusal.
  const Entity hare = creatureAt(*bridge, "meadow_hare", centre);
  const Entity table = onGround("alchemy_table", centre);
  const Entity wall = onGround("iron_ore", centre);
  bridge->world.setComponent(Durability{1, 1, 0}, wall);
  const Entity elsewhere = onGround("iron_ore", centre, 1, MapID::Map::cave);
  const Entity hostile = onGround("iron_ore", centre);
  bridge->world.setComponent(Tags{{"hostile"}}, hostile);
  bridge->pickUpCardsAt(centre);
  EXPECT_TRUE(bridge->inventory().empty());
  for (const Entity e : {hare, table, wall, elsewhere, hostile}) EXPECT_TRUE(bridge->world.hasComponent<Position>(e));
  EXPECT_TRUE(bridge->recentPickups.empty());
}

TEST_F(Equipment, SteppingOnTheDeathTileClearsTheMark) {
  bridge->hero->lastDeathTileCoord = centre;
  // A stale entry, to show that every call starts a new list even when the tile holds nothing.
  bridge->recentPickups.push_back(body());
  bridge->pickUpCardsAt({centre.x + 1, centre.y});
  EXPECT_EQ(bridge->hero->lastDeathTileCoord, centre);
  EXPECT_TRUE(bridge->recentPickups.empty());
  bridge->pickUpCardsAt(centre);
  EXPECT_EQ(bridge->hero->lastDeathTileCoord, std::nullopt);
}

// A full stack never swallows what it cannot hold: the items above the cap
// start a stack of their own, or stay on the ground.
TEST_F(Equipment, PickingUpNeverLosesItemsAboveTheStackCap) {
  // Of the 10 on the ground, 5 fill the held stack to the cap. The other 5 keep the ground entity,
  // which moves into the pack as a second slot.
  const Entity held = carry("iron_ore", GameBridge::maxStack - 5);
  const Entity ground = onGround("iron_ore", centre, 10);
  leaveRoomFor(100);
  bridge->pickUpCardsAt(centre);
  EXPECT_EQ(stackOf(held), GameBridge::maxStack);
  EXPECT_EQ(packCount(*bridge, "iron_ore"), GameBridge::maxStack + 5);
  EXPECT_GE(indexOf(ground), 0);
  EXPECT_EQ(stackOf(ground), 5);

  // Weight-limited: of 12 only what fits is taken, split over the full
  // stack's last room and a new stack; the rest stays.
  bridge->inventory().clear();
  bridge->discardSceneEvents();
  carry("iron_ore", GameBridge::maxStack - 5);
  const Entity heap = onGround("iron_ore", centre, 12);
  leaveRoomFor(9);
  const std::int64_t fit = bridge->fitCount("iron_ore", 12);
  // More than 5 must fit, or the full stack's last room would be enough and no new stack needed.
  // If 9 fit, 5 top up the old stack, 4 start a new one and 3 stay on the ground.
  ASSERT_GT(fit, 5);
  ASSERT_LT(fit, 12);
  bridge->pickUpCardsAt(centre);
  EXPECT_EQ(packCount(*bridge, "iron_ore"), GameBridge::maxStack - 5 + fit);
  EXPECT_EQ(stackOf(heap), 12 - fit);
  EXPECT_EQ(floats(), std::vector<std::string>{"Took " + std::to_string(fit) + " of 12 · too heavy"});

  // A damaged save's ground stack above the cap: one full stack comes up.
  bridge->inventory().clear();
  // The centre tile still holds the rest of the heap, which would mix into the count.
  const TileCoord beside{centre.x + 1, centre.y};
  const Entity huge = onGround("iron_ore", beside, GameBridge::maxStack + 7);
  // Strength this high takes weight out of the question, so the stack cap is the only limit.
  bridge->world.setComponent(Stats{GameBridge::maxStack, 10, 10}, body());
  bridge->pickUpCardsAt(beside);
  EXPECT_EQ(packCount(*bridge, "iron_ore"), GameBridge::maxStack);
  EXPECT_EQ(stackOf(huge), 7);
}

TEST_F(Equipment, PickedUpInACaveLeavesTheLevelsList) {
  auto& cave = bridge->hero->currentCaveEntities;
  bridge->hero->currentMap = MapID::Map::cave;
  const Entity held = carry("iron_ore", 3);
  const Entity joins = onGround("iron_ore", centre, 2, MapID::Map::cave);
  const Entity sword = onGround("iron_sword", centre, 1, MapID::Map::cave);
  cave = LevelEntities{joins, sword};
  bridge->pickUpCardsAt(centre);
  // Both ways of taking an item must strike it from the list: the ore that joined a stack and the
  // sword that moved over whole. A carried sword still listed would be destroyed along with the
  // level.
  EXPECT_TRUE(cave.empty());
  EXPECT_EQ(stackOf(held), 5);

  // Leaving the level destroys what is left of it, not the pack.
  bridge->clearCaveEntities();
  EXPECT_TRUE(bridge->world.isAlive(sword));
  EXPECT_GE(indexOf(sword), 0);
}

TEST_F(Equipment, CardAtATilePrefersACreature) {
  const TileCoord tile{centre.x + 1, centre.y};
  EXPECT_EQ(bridge->cardEntityAt(tile), std::nullopt);
  // The hero stands here but is not reported as a card.
  EXPECT_EQ(bridge->cardEntityAt(centre), std::nullopt);
  const Entity ore = onGround("iron_ore", tile);
  onGround("iron_sword", tile);
  // Among plain items the one placed first is returned.
  EXPECT_EQ(bridge->cardEntityAt(tile), ore);
  const Entity hare = creatureAt(*bridge, "meadow_hare", tile);
  EXPECT_EQ(bridge->cardEntityAt(tile), hare);
  onGround("iron_ore", tile, 1, MapID::Map::cave);
  EXPECT_EQ(bridge->cardEntityAt(tile), hare);
}

TEST_F(Equipment, PlayersDevicesForwardTheActions) {
  const Entity sword = carry("iron_sword");
  carry("cooked_meat");
  // The role changes only after the items are packed. From here on none of the four actions may
  // touch the local pack or the worn pieces.
  bridge->role = NetRole::client;
  bridge->equip(indexOf(sword));
  bridge->dropCard(0);
  bridge->dropPartial(0, 1);
  bridge->eat(1);
  EXPECT_EQ(bridge->inventory().size(), 2u);
  EXPECT_TRUE(bridge->equipped().empty());
}

}  // namespace
}  // namespace tolvex
