/*
 * Checks how the hero's pack takes in, splits, weighs, sorts and gives up items, by calling the
 * bridge and reading the pack's slots back. An item lives in two places: as an entity whose
 * components hold its count, quality and name, and as a pack slot that copies them. A test that
 * writes a component directly must call refreshSlot before it reads the slot. Tests start with an
 * empty pack and strength 0, so a capacity of 40; stow fills the pack whatever the weight, while
 * addToInventory takes no more than fits. Table tests share one world and clear the pack between
 * cases.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "game/actions/player_action.h"
#include "game/items/item_category.h"
#include "game/items/pack_fixture.h"
#include "json/json.h"

namespace tolvex::testing {
namespace {

class Inventory : public PackTest {
 protected:
  void clearPack() {
    // The entities go first, while the slots still name them; clearing the slots alone would leave
    // live items that no pack holds.
    for (const auto& slot : b().hero->inventory) b().world.destroyEntity(slot.entity);
    b().hero->inventory.clear();
  }

  // A stack of its own even where one of the same card and quality exists.
  Entity appendStack(const std::string& cardID, std::int64_t count, std::int64_t quality) {
    const Entity item = *b().spawnItemEntity(cardID);
    // Count and quality are set before appendSlot, because the slot copies them from the entity.
    // Going through stow or addToInventory instead would join the items to a matching stack.
    b().world.addComponent(StackCount{count}, item);
    b().applyQuality(quality, item, std::nullopt);
    EXPECT_TRUE(b().appendSlot(item));
    return item;
  }
};

TEST_F(Inventory, StacksJoinByCardAndQuality) {
  stow("heal_potion", 3, 0);
  const Entity fine = stow("heal_potion", 2, 1);
  ASSERT_EQ(b().hero->inventory.size(), 2u);

  // Tier 1 already has a stack of 2, so the ten join it: 2 + 10 = 12, in the same slot and on the
  // same entity. Handles to a stack therefore stay valid while it grows, and the plain stack of 3
  // is left alone.
  EXPECT_EQ(b().addToInventory("heal_potion", 10, 1, false), 10);
  ASSERT_EQ(b().hero->inventory.size(), 2u);
  EXPECT_EQ(b().hero->inventory[1].entity, fine);
  EXPECT_EQ(packCounts(), (std::vector<std::int64_t>{3, 12}));
  EXPECT_EQ(b().world.getComponent<StackCount>(fine)->count, 12);

  // No stack of tier 2 exists yet, so the same card opens a third slot at the end.
  EXPECT_EQ(b().addToInventory("heal_potion", 10, 2, false), 10);
  ASSERT_EQ(b().hero->inventory.size(), 3u);
  EXPECT_EQ(b().hero->inventory[2].qualityTier, 2);
  EXPECT_EQ(b().hero->inventory[2].count, 10);

  // Gear never stacks: one entity per item, without StackCount.
  EXPECT_EQ(b().addToInventory("dagger", 3, 0, false), 3);
  // Three stacks and three daggers make six slots, the daggers at indexes 3 to 5.
  ASSERT_EQ(b().hero->inventory.size(), 6u);
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_EQ(b().hero->inventory[i].cardID, "dagger");
    EXPECT_FALSE(b().world.findComponent<StackCount>(b().hero->inventory[i].entity));
    // An item in the pack is not on the map, so it must have no Position.
    EXPECT_FALSE(b().world.findComponent<Position>(b().hero->inventory[i].entity));
  }

  // An unknown card, a zero count and a negative count each report 0 taken and leave the six slots
  // as they were.
  EXPECT_EQ(b().addToInventory("no_such_card", 3, 0, false), 0);
  EXPECT_EQ(b().addToInventory("iron_ore", 0, 0, false), 0);
  EXPECT_EQ(b().addToInventory("iron_ore", -4, 0, false), 0);
  EXPECT_EQ(b().hero->inventory.size(), 6u);
}

// The cap on one stack never destroys items: what a stack has no room for
// starts new stacks, and everything counted as taken is in the pack.
TEST_F(Inventory, StackCapStartsNewStacks) {
  // Weight 0 keeps the carry limit out of the way, so that the stack cap alone decides the result.
  addCard("feather", "Feather", 0);
  struct Case {
    const char* name;
    std::int64_t start;  // 0: no stack yet
    std::int64_t add;
    std::vector<std::int64_t> counts;
  };
  // The cap is 60,000. From 59,995, ten more fill the last 5 places and start a stack with the
  // other 5; from nothing, 130,000 splits into two full stacks and one of 10,000.
  for (const Case& c : {Case{"just under the cap", 59'995, 10, {60'000, 5}},
                        Case{"exactly to the cap", 59'990, 10, {60'000}}, Case{"a full stack", 60'000, 1, {60'000, 1}},
                        Case{"several stacks at once", 0, 130'000, {60'000, 60'000, 10'000}}}) {
    SCOPED_TRACE(c.name);
    clearPack();
    // A start of 0 must skip stow, which reports a failure when it finds no slot for the card
    // afterwards.
    if (c.start > 0) stow("feather", c.start);
    EXPECT_EQ(b().addToInventory("feather", c.add, 0, false), c.add);
    EXPECT_EQ(packCounts(), c.counts);
    for (const auto& slot : b().hero->inventory) {
      // The slot's count is a copy, so each new or grown stack has to agree with its entity.
      EXPECT_EQ(b().world.getComponent<StackCount>(slot.entity)->count, slot.count);
    }
    EXPECT_EQ(b().count("feather"), c.start + c.add);
  }

  // A stack restored above the cap keeps what it has.
  clearPack();
  const Entity big = stow("feather", 10);
  // This writes the entity alone; refreshSlot then carries the 70,000 into the slot.
  b().world.setComponent(StackCount{70'000}, big);
  b().refreshSlot(big);
  // The room left here is 60,000 - 70,000, below zero. It has to count as none: the stack is not
  // cut back, and the ten start a stack of their own.
  EXPECT_EQ(b().addToInventory("feather", 10, 0, false), 10);
  EXPECT_EQ(packCounts(), (std::vector<std::int64_t>{70'000, 10}));

  // setStack still caps growth.
  b().setStack(1, 99'999);
  // The stack of 10 stops at 60,000 instead of 99,999, and its neighbour above the cap is not
  // touched.
  EXPECT_EQ(packCounts(), (std::vector<std::int64_t>{70'000, 60'000}));
}

// A stack held above the cap (restored so from a save; withdrawals once made
// them) loses only what a rule takes from it; it used to be cut down to the
// cap on its first use.
TEST_F(Inventory, TakingFromAStackAboveTheCapKeepsTheRest) {
  // Without this, 120,000 pieces would put the hero far beyond the capacity of 40.
  b().content.cards.at("cooked_meat").weight = 0.0;
  // Opened once for the whole table, for the case that sells.
  b().openVendor("general", std::nullopt);
  struct Case {
    const char* name;
    std::function<void()> use;
    std::int64_t left;
  };
  // Each use acts on slot 0 and names what is left of 120,000: one less when a single piece goes,
  // 117,997 + 2,000 = 119,997 when a craft takes three. For setStack the limit is the larger of
  // the cap and the present count, so 100,000 is accepted as it is and 150,000 stays at 120,000.
  const Case cases[] = {
      {"eaten", [&] { b().eat(0); }, 119'999},
      {"sold", [&] { EXPECT_GT(b().sellInventoryItem(0, false), 0); }, 119'999},
      {"dropped", [&] { b().dropPartial(0, 1); }, 119'999},
      {"used up by a craft or a spell", [&] { EXPECT_TRUE(b().removeFromInventory("cooked_meat", 3)); }, 119'997},
      {"set lower", [&] { b().setStack(0, 100'000); }, 100'000},
      {"set higher grows no further", [&] { b().setStack(0, 150'000); }, 120'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearPack();
    // Eating may change the hero's health, so every case starts from the same 50 of 200.
    b().world.setComponent(Health{50, 200}, heroEntity(b()));
    const Entity meat = stow("cooked_meat", 10);
    b().world.setComponent(StackCount{120'000}, meat);
    b().refreshSlot(meat);
    c.use();
    // Comparing the whole list also shows that the rest stayed in one stack and was not split at
    // the cap.
    EXPECT_EQ(packCounts(), std::vector<std::int64_t>{c.left});
    EXPECT_EQ(b().stackCount(meat), c.left);
  }
}

// A single call may create at most maxNewItemEntities entities, however many items are asked for.
// The return value tells the caller how many were taken, so the remainder is not lost unnoticed.
TEST_F(Inventory, OneCallMakesBoundedEntities) {
  // Not stackable, so each pebble costs one entity and the limit is reached after that many items.
  addCard("pebble", "Pebble", 0, 1, false);
  EXPECT_EQ(b().addToInventory("pebble", 5'000, 0, false), GameBridge::maxNewItemEntities);
  EXPECT_EQ(static_cast<std::int64_t>(b().hero->inventory.size()), GameBridge::maxNewItemEntities);
  clearPack();
  addCard("sand", "Sand", 0);
  // Sand stacks, so the same limit counts stacks: the most one call can take is that many full
  // ones, and the 7 beyond it are left out.
  const std::int64_t most = GameBridge::maxNewItemEntities * GameBridge::maxStack;
  EXPECT_EQ(b().addToInventory("sand", most + 7, 0, false), most);
}

TEST_F(Inventory, FitCountByFreeWeight) {
  addCard("half", "Half", 0.5);
  addCard("speck", "Speck", 0.00005);
  addCard("bit", "Bit", 0.0002);
  struct Case {
    const char* name;
    std::int64_t ore;  // 1.0 each; capacity is 40
    const char* extra;
    const char* card;
    std::int64_t fit;
  };
  // The fit is the free weight divided by the card's weight, rounded down but with a little slack.
  // A free 0.99995 still holds two halves, though the plain quotient is 1.9999; a free 0.9998
  // holds one. Overloading gives 0, not a negative count, a weightless card fits even then, and
  // the answer never exceeds the 5 asked for, although an empty pack has room for 80.
  for (const Case& c :
       {Case{"free 1.0", 39, nullptr, "half", 2}, Case{"free 0.99995", 39, "speck", "half", 2},
        Case{"free 0.9998", 39, "bit", "half", 1}, Case{"no free weight", 40, nullptr, "half", 0},
        Case{"overloaded", 45, nullptr, "half", 0}, Case{"a missing card weighs 0.5", 39, nullptr, "no_such_card", 2},
        Case{"weightless while overloaded", 45, nullptr, "coin_pouch", 5}, Case{"all fit", 0, nullptr, "half", 5}}) {
    SCOPED_TRACE(c.name);
    clearPack();
    if (c.ore > 0) stow("iron_ore", c.ore);
    if (c.extra) stow(c.extra, 1);
    EXPECT_EQ(b().fitCount(c.card, 5), c.fit);
    // canFit is all or nothing: two of five fitting is still a no.
    EXPECT_EQ(b().canFit(c.card, 5), c.fit == 5);
    // A missing card is given a weight for the estimate, but addToInventory takes none of it, so
    // the two answers cannot be compared there.
    if (std::string(c.card) != "no_such_card") {
      const auto before = b().count(c.card);
      EXPECT_EQ(b().addToInventory(c.card, 5, 0, false), c.fit);
      EXPECT_EQ(b().count(c.card), before + c.fit);
    }
  }

  // Tiny weights saturate rather than overflow.
  addCard("mote", "Mote", 1e-300);
  clearPack();
  // 40 / 1e-300 is about 4e301, far beyond the largest 64-bit integer. Converting such a double is
  // undefined in C++, so the limit has to be applied before the conversion.
  EXPECT_EQ(b().fitCount("mote", std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max());
}

TEST_F(Inventory, CarryWeightAndOverload) {
  addCard("grain", "Grain", 0.0005);
  addCard("crumb", "Crumb", 0.002);
  setStrength(10);
  // 40 + 1.5 × 10 = 55, and no bag is worn yet.
  EXPECT_DOUBLE_EQ(b().maxCarryWeight(), 55.0);
  EXPECT_DOUBLE_EQ(b().bagCapacityBonus(), 0.0);

  stow("iron_ore", 55);
  EXPECT_FALSE(b().isOverloaded());
  stow("grain", 1);
  EXPECT_NEAR(b().carriedWeight(), 55.0005, 1e-9);
  // Overload has a small tolerance: 0.0005 above the capacity passes, and the crumb that brings
  // the excess to 0.0025 does not.
  EXPECT_FALSE(b().isOverloaded());
  stow("crumb", 1);
  EXPECT_TRUE(b().isOverloaded());
  // The weight of a slot is that of the whole stack, 55 pieces of 1.0.
  EXPECT_DOUBLE_EQ(b().weight(b().hero->inventory[0]), 55.0);

  // Worn items weigh nothing; a bag adds its capacity bonus.
  const Entity bag = *b().spawnItemEntity("backpack");
  // The bag is put straight into the worn slots and never enters the pack, so the carried weight
  // below is still 55.0025 while the capacity rises from 55 to 80.
  b().hero->equipped[EquipSlot::bag] = *b().makeSlot(bag.id);
  EXPECT_DOUBLE_EQ(b().bagCapacityBonus(), 25.0);
  EXPECT_DOUBLE_EQ(b().maxCarryWeight(), 80.0);
  EXPECT_NEAR(b().carriedWeight(), 55.0025, 1e-9);
  EXPECT_FALSE(b().isOverloaded());

  // Something in the bag slot that is not a bag adds nothing.
  b().world.removeComponent<Equippable>(bag);
  // The slot is still in place; the bonus is read from the entity's Equippable, not from the
  // slot's presence.
  EXPECT_DOUBLE_EQ(b().bagCapacityBonus(), 0.0);
}

TEST_F(Inventory, RemovingUsesThePlainestAndLastStacksFirst) {
  // appendStack is needed here because stow would merge the two plain stacks into one of 7.
  const Entity fine = appendStack("heal_potion", 5, 1);
  const Entity first = appendStack("heal_potion", 4, 0);
  const Entity last = appendStack("heal_potion", 3, 0);
  stow("iron_ore", 2);

  // There are 12 potions in all, so asking for 13 fails before anything is taken: removal is all
  // or nothing.
  EXPECT_FALSE(b().removeFromInventory("heal_potion", 13));
  EXPECT_EQ(packCounts(), (std::vector<std::int64_t>{5, 4, 3, 2}));
  // Asking for zero or fewer succeeds and takes nothing, unlike adding, which reports 0.
  EXPECT_TRUE(b().removeFromInventory("heal_potion", 0));
  EXPECT_TRUE(b().removeFromInventory("heal_potion", -3));
  EXPECT_FALSE(b().removeFromInventory("no_such_card", 1));

  // Seven is the last plain stack's 3 and then the first one's 4. Both entities are destroyed with
  // their slots, and the better potions stay at 5.
  EXPECT_TRUE(b().removeFromInventory("heal_potion", 7));
  ASSERT_EQ(b().hero->inventory.size(), 2u);
  EXPECT_EQ(b().hero->inventory[0].entity, fine);
  EXPECT_EQ(b().hero->inventory[0].count, 5);
  EXPECT_FALSE(b().world.isAlive(first));
  EXPECT_FALSE(b().world.isAlive(last));

  // Part of a stack: the count and the entity's StackCount move together.
  EXPECT_TRUE(b().removeFromInventory("heal_potion", 2));
  EXPECT_EQ(b().hero->inventory[0].count, 3);
  EXPECT_EQ(b().world.getComponent<StackCount>(fine)->count, 3);

  // A stack saved with no items in it gives none and goes.
  const Entity empty = appendStack("heal_potion", 0, 0);
  // The empty plain stack comes first in the order, gives 0 and is removed; the two potions then
  // come from the finer stack, 3 - 2 = 1. The 2 after it is the iron ore.
  EXPECT_TRUE(b().removeFromInventory("heal_potion", 2));
  EXPECT_FALSE(b().world.isAlive(empty));
  EXPECT_EQ(packCounts(), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(Inventory, SetStackIgnoresBadIndexesAndEmptiesSlots) {
  const Entity ore = stow("iron_ore", 5);
  // Before the start, one past the end and far outside: each must leave the stack of 5 unchanged.
  for (const std::int64_t index : {-1, 1, 99}) {
    SCOPED_TRACE(index);
    b().setStack(index, 2);
    EXPECT_EQ(packCounts(), (std::vector<std::int64_t>{5}));
  }
  // Setting a stack to zero removes the slot and destroys the entity as well.
  b().setStack(0, 0);
  EXPECT_TRUE(b().hero->inventory.empty());
  EXPECT_FALSE(b().world.isAlive(ore));
}

TEST_F(Inventory, PackQueries) {
  const Entity ore = stow("iron_ore", 4);
  stow("heal_potion", 2, 0);
  stow("heal_potion", 3, 1);
  const Entity dagger = *b().spawnItemEntity("dagger");
  b().appendSlot(dagger);

  // Counting by card adds up all qualities, 2 + 3, and an item without StackCount counts as one.
  EXPECT_EQ(b().count("heal_potion"), 5);
  EXPECT_EQ(b().count("dagger"), 1);
  EXPECT_EQ(b().count("no_such_card"), 0);
  EXPECT_EQ(b().inventoryCardCounts(),
            (std::map<std::string, std::int64_t>{{"dagger", 1}, {"heal_potion", 5}, {"iron_ore", 4}}));
  // The index follows the order of adding: ore, two potion stacks, dagger. An entity that is not
  // in the pack gives no index.
  EXPECT_EQ(b().inventoryIndex(dagger.id), 3);
  EXPECT_EQ(b().inventoryIndex(ore.id), 0);
  EXPECT_EQ(b().inventoryIndex(999'999), std::nullopt);
  EXPECT_EQ(b().stackCount(ore), 4);
  EXPECT_EQ(b().stackCount(dagger), 1);
  EXPECT_TRUE(b().isStackable("iron_ore"));
  EXPECT_FALSE(b().isStackable("dagger"));
  EXPECT_FALSE(b().isStackable("rune_marked"));
  EXPECT_FALSE(b().isStackable("no_such_card"));

  // Without a card identity there is nothing to weigh.
  EXPECT_TRUE(b().canFit(b().world.createEntity()));
  // 37 ore, 1.5 of potions and 0.8 of the dagger leave 0.7 of 40 free.
  b().setStack(0, 37);
  const Entity coal = *b().spawnItemEntity("coal");
  EXPECT_TRUE(b().canFit(coal));
  b().world.addComponent(StackCount{2}, coal);
  // The whole stack is weighed: one coal goes into the free 0.7, two do not. Neither the coal nor
  // the dagger of 0.8 is ever added, so the free weight stays the same for all three checks.
  EXPECT_FALSE(b().canFit(coal));
  EXPECT_FALSE(b().canFit(*b().spawnItemEntity("dagger")));
}

TEST_F(Inventory, Categories) {
  addCard("loose_thread", "Loose Thread", 0.1);
  struct Case {
    const char* card;
    ItemCategory category;
  };
  // misc is the fallback: a card that does not exist and the made-up resource both end up there.
  for (const Case& c : {Case{"no_such_card", ItemCategory::misc},
                        Case{"dagger", ItemCategory::gear},
                        Case{"dusted_warden_shirt", ItemCategory::gear},
                        Case{"scroll_spark", ItemCategory::scrolls},
                        Case{"rune_blank", ItemCategory::scrolls},
                        Case{"ashroot", ItemCategory::reagents},
                        Case{"heal_potion", ItemCategory::supplies},
                        Case{"cooked_meat", ItemCategory::supplies},
                        Case{"bandage", ItemCategory::supplies},
                        Case{"arrow", ItemCategory::supplies},
                        Case{"ruby", ItemCategory::valuables},
                        Case{"coin_pouch", ItemCategory::valuables},
                        Case{"heartwood", ItemCategory::valuables},
                        Case{"kingfin", ItemCategory::valuables},
                        Case{"iron_ore", ItemCategory::materials},
                        Case{"flax", ItemCategory::materials},
                        Case{"linen", ItemCategory::materials},
                        Case{"coal", ItemCategory::materials},
                        Case{"raw_meat", ItemCategory::misc},
                        Case{"soggy_boot", ItemCategory::misc},
                        Case{"loose_thread", ItemCategory::misc}}) {
    SCOPED_TRACE(c.card);
    EXPECT_EQ(b().itemCategory(c.card), c.category);
  }

  struct Named {
    ItemCategory category;
    const char* raw;
    const char* shown;
    const char* art;
  };
  // The order matters, as the loop compares this list with allCases by index. The raw text and the
  // shown name differ beyond the capital for misc, which is shown as Other.
  const std::vector<Named> all = {{ItemCategory::gear, "gear", "Gear", "ui.gear"},
                                  {ItemCategory::supplies, "supplies", "Supplies", "ui.health"},
                                  {ItemCategory::reagents, "reagents", "Reagents", "ui.magic"},
                                  {ItemCategory::scrolls, "scrolls", "Scrolls", "ui.quest"},
                                  {ItemCategory::materials, "materials", "Materials", "ui.craft"},
                                  {ItemCategory::valuables, "valuables", "Valuables", "ui.treasure"},
                                  {ItemCategory::misc, "misc", "Other", "ui.bag"}};
  const auto cases = json::allCases<ItemCategory>();
  // An assertion, so that the loop cannot read past the end of a shorter list.
  ASSERT_EQ(cases.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].raw);
    EXPECT_EQ(cases[i], all[i].category);
    EXPECT_EQ(json::toText(all[i].category), all[i].raw);
    EXPECT_EQ(json::enumFromText<ItemCategory>(all[i].raw), all[i].category);
    EXPECT_EQ(displayName(all[i].category), all[i].shown);
    EXPECT_EQ(artKey(all[i].category), all[i].art);
  }
  // Decoding takes the exact raw text; neither the shown form Gear nor the word other from misc's
  // shown name is accepted.
  EXPECT_EQ(json::enumFromText<ItemCategory>("Gear"), std::nullopt);
  EXPECT_EQ(json::enumFromText<ItemCategory>("other"), std::nullopt);
}

TEST_F(Inventory, SortOrders) {
  // The small first letter checks that names compare without regard to case: by character code,
  // apple would come after Twin.
  addCard("apple", "apple", 1.0, 1, false);
  addCard("banana", "Banana", 1.0, 1, false);
  addCard("twin", "Twin", 1.0, 1, false);
  struct Case {
    InventorySortMode mode;
    std::vector<std::string> names;
  };
  // Weight and value count the whole stack and put the largest first, so ten ores of 1.0 lead the
  // sword of 2.0. Category follows the order of the enum. Ties go by name in each mode: Bandage
  // before Ruby at 0.1, and apple, Banana, Twin at 1.0.
  for (const Case& c : {Case{InventorySortMode::weight,
                             {"Iron Ore", "Training Sword", "apple", "Banana", "Twin", "Twin", "Bandage", "Ruby"}},
                        Case{InventorySortMode::name,
                             {"apple", "Banana", "Bandage", "Iron Ore", "Ruby", "Training Sword", "Twin", "Twin"}},
                        Case{InventorySortMode::value,
                             {"Ruby", "Iron Ore", "Training Sword", "Bandage", "apple", "Banana", "Twin", "Twin"}},
                        Case{InventorySortMode::category,
                             {"Training Sword", "Bandage", "Iron Ore", "Ruby", "apple", "Banana", "Twin", "Twin"}}}) {
    SCOPED_TRACE(json::toText(c.mode));
    clearPack();
    // The previous case left its own sort mode behind; manual keeps the pack in the order of the
    // calls below until the sort under test is applied.
    b().hero->inventorySortMode = InventorySortMode::manual;
    // Ore 10 × 1.0 (value 20), sword 2.0 (12), ruby 0.1 (40), bandage 0.1
    // (2), three made-up cards of 1.0 and value 1.
    const Entity twinA = *b().spawnItemEntity("twin");
    const Entity twinB = *b().spawnItemEntity("twin");
    // The twin spawned second goes in first, so a tie broken by spawn order instead of pack order
    // would show.
    b().appendSlot(twinB);
    b().appendSlot(twinA);
    stow("bandage", 1);
    stow("ruby", 1);
    b().appendSlot(*b().spawnItemEntity("banana"));
    b().appendSlot(*b().spawnItemEntity("apple"));
    b().appendSlot(*b().spawnItemEntity("training_sword"));
    stow("iron_ore", 10);

    b().setInventorySort(c.mode);
    EXPECT_EQ(b().hero->inventorySortMode, c.mode);
    EXPECT_EQ(packNames(), c.names);
    // Equal names keep the order they had.
    const auto& pack = b().hero->inventory;
    EXPECT_EQ(pack[static_cast<std::size_t>(*b().inventoryIndex(twinB.id)) + 1].entity, twinA);
  }
}

TEST_F(Inventory, ManualKeepsTheOrderAndAppends) {
  stow("ruby", 1);
  stow("iron_ore", 10);
  b().setInventorySort(InventorySortMode::weight);
  EXPECT_EQ(packNames(), (std::vector<std::string>{"Iron Ore", "Ruby"}));

  b().setInventorySort(InventorySortMode::manual);
  // Manual freezes the order the last sort left; it does not bring back the order in which the
  // items were added.
  EXPECT_EQ(packNames(), (std::vector<std::string>{"Iron Ore", "Ruby"}));
  EXPECT_EQ(b().addToInventory("training_sword", 1, 0, false), 1);
  EXPECT_EQ(b().addToInventory("amber", 1, 0, false), 1);
  // New items go to the end. By weight, the sword of 2.0 would have stood before the ruby of 0.1.
  EXPECT_EQ(packNames(), (std::vector<std::string>{"Iron Ore", "Ruby", "Training Sword", "Amber"}));

  // On a player's device the host sorts: the choice goes to it as it is.
  b().role = NetRole::client;
  std::vector<PlayerAction> sent;
  // The callback holds a reference to a local, so nothing may be sent through the bridge once this
  // test's body has ended.
  b().sendAction = [&](const PlayerAction& action) { sent.push_back(action); };
  b().setInventorySort(InventorySortMode::name);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::dump(json::encode(sent.front())), R"({"sortPack":{"_0":"name"}})");
  // The client's own mode and pack do not change when it sends the request.
  EXPECT_EQ(b().hero->inventorySortMode, InventorySortMode::manual);
  EXPECT_EQ(packNames(), (std::vector<std::string>{"Iron Ore", "Ruby", "Training Sword", "Amber"}));
  b().role = NetRole::solo;
}

TEST_F(Inventory, RefreshSlotRebuildsPackAndWornSlotsNotTheBank) {
  const Entity ring = *b().spawnItemEntity("iron_ring");
  b().appendSlot(ring);
  b().hero->equipped[EquipSlot::ring] = *b().makeSlot(ring.id);
  // One ring sits in the pack, in a worn slot and in the bank at once, so that a single refresh
  // shows which of the three copies are rebuilt.
  b().hero->bankItems.push_back(*b().makeSlot(ring.id));

  b().world.setComponent(Name{"Polished Ring"}, ring);
  b().world.setComponent(ItemQuality{2, std::nullopt, std::nullopt}, ring);
  b().refreshSlot(ring);
  EXPECT_EQ(b().hero->inventory[0].name, "Polished Ring");
  EXPECT_EQ(b().hero->inventory[0].qualityTier, 2);
  EXPECT_EQ(b().hero->equipped[EquipSlot::ring].name, "Polished Ring");
  // The bank keeps its old copy, name included.
  EXPECT_EQ(b().hero->bankItems[0].name, "Iron Ring");

  // An entity that can no longer make a slot leaves the slots as they are.
  b().world.removeComponent<CardIdentity>(ring);
  // Without a card identity no slot can be made, and the old one stays instead of being dropped or
  // blanked.
  b().refreshSlot(ring);
  EXPECT_EQ(b().hero->inventory[0].cardID, "iron_ring");
}

}  // namespace
}  // namespace tolvex::testing
