// Gold and the bank on a started world with the shipped content.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "game/core/bridge_fixture.h"
#include "game/items/inventory_slot.h"

namespace tolvex {
namespace {

using testing::newWorld;
using testing::packCount;
using testing::packIndex;

void setGold(GameBridge& bridge, std::int64_t amount) { bridge.world.setComponent(Gold{amount}, *bridge.hero->entity); }

// A stack of a card put straight into the bank, as a restored save holds it.
Entity bankStack(GameBridge& bridge, const std::string& cardID, std::int64_t count) {
  const Entity item = *bridge.spawnItemEntity(cardID);
  bridge.world.setComponent(StackCount{count}, item);
  bridge.hero->bankItems.push_back(*bridge.makeSlot(item.id));
  return item;
}

std::int64_t bankCount(const GameBridge& bridge, const std::string& cardID) {
  std::int64_t total = 0;
  for (const auto& slot : bridge.hero->bankItems) {
    if (slot.cardID == cardID) total += slot.count;
  }
  return total;
}

TEST(Bank, TenExpansionsCost8250AndTheEleventhIsRefused) {
  auto bridge = newWorld();
  EXPECT_EQ(bridge->bankMaxSlots(), 24);
  setGold(*bridge, 8250 + 7);
  std::int64_t paid = 0;
  for (std::int64_t level = 0; level < 10; ++level) {
    SCOPED_TRACE(level);
    const std::int64_t before = bridge->playerGold();
    EXPECT_EQ(bridge->bankExpansionCost(), 150 * (level + 1));
    ASSERT_TRUE(bridge->buyBankExpansion());
    paid += before - bridge->playerGold();
    EXPECT_EQ(bridge->bankMaxSlots(), 24 + 8 * (level + 1));
  }
  EXPECT_EQ(paid, 8250);
  EXPECT_EQ(bridge->bankMaxSlots(), 104);
  setGold(*bridge, 100000);
  EXPECT_FALSE(bridge->buyBankExpansion());
  EXPECT_EQ(bridge->playerGold(), 100000);
  EXPECT_EQ(bridge->hero->bankExpansionLevel, 10);
}

TEST(Bank, ExpansionWithoutEnoughGoldChangesNothing) {
  auto bridge = newWorld();
  setGold(*bridge, 149);
  EXPECT_FALSE(bridge->buyBankExpansion());
  EXPECT_EQ(bridge->playerGold(), 149);
  EXPECT_EQ(bridge->hero->bankExpansionLevel, 0);
}

TEST(Gold, SpendingAndGranting) {
  struct Case {
    const char* name;
    std::int64_t carried;
    std::int64_t spend;
    bool spent;
    std::int64_t after;
  };
  for (const Case& c :
       {Case{"exact", 50, 50, true, 0}, Case{"part", 50, 20, true, 30}, Case{"too much", 50, 51, false, 50},
        Case{"negative pays nothing", 50, -500, false, 50}, Case{"nothing", 50, 0, true, 50}}) {
    SCOPED_TRACE(c.name);
    auto bridge = newWorld();
    setGold(*bridge, c.carried);
    EXPECT_EQ(bridge->spendGold(c.spend), c.spent);
    EXPECT_EQ(bridge->playerGold(), c.after);
  }

  auto bridge = newWorld();
  bridge->world.removeComponent<Gold>(*bridge->hero->entity);
  EXPECT_FALSE(bridge->spendGold(1));
  bridge->grantGold(0);
  bridge->grantGold(-5);
  EXPECT_FALSE(bridge->world.getComponent<Gold>(*bridge->hero->entity).has_value());
  bridge->grantGold(12);
  EXPECT_EQ(bridge->playerGold(), 12);
  bridge->grantGold(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(bridge->playerGold(), std::numeric_limits<std::int64_t>::max());
}

TEST(Bank, GoldMovesBothWays) {
  auto bridge = newWorld();
  setGold(*bridge, 300);
  EXPECT_FALSE(bridge->depositGoldToBank(0));
  EXPECT_FALSE(bridge->depositGoldToBank(-10));
  EXPECT_FALSE(bridge->depositGoldToBank(301));
  EXPECT_EQ(bridge->playerGold(), 300);
  EXPECT_EQ(bridge->hero->bankGold, 0);

  EXPECT_TRUE(bridge->depositGoldToBank(200));
  EXPECT_EQ(bridge->playerGold(), 100);
  EXPECT_EQ(bridge->hero->bankGold, 200);

  EXPECT_FALSE(bridge->withdrawGoldFromBank(201));
  EXPECT_FALSE(bridge->withdrawGoldFromBank(0));
  EXPECT_TRUE(bridge->withdrawGoldFromBank(100));
  EXPECT_EQ(bridge->playerGold(), 200);
  EXPECT_EQ(bridge->hero->bankGold, 100);
}

// Gold moves whole or not at all: a balance that cannot take the whole
// amount refuses it, and neither side changes.
TEST(Bank, GoldThatCannotLandWholeStaysWhereItIs) {
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    bool deposit;
    std::int64_t purse;
    std::int64_t bank;
    std::int64_t amount;
    bool moved;
  };
  for (const Case& c : {
           Case{"withdraw into a nearly full purse", false, most - 10, 1000, 100, false},
           Case{"withdraw exactly to the limit", false, most - 100, 1000, 100, true},
           Case{"withdraw into a full purse", false, most, 1000, 1, false},
           Case{"deposit into a nearly full bank", true, 1000, most - 10, 100, false},
           Case{"deposit exactly to the limit", true, 1000, most - 100, 100, true},
           Case{"deposit into a full bank", true, 1000, most, 1, false},
       }) {
    SCOPED_TRACE(c.name);
    auto bridge = newWorld();
    setGold(*bridge, c.purse);
    bridge->hero->bankGold = c.bank;
    EXPECT_EQ(c.deposit ? bridge->depositGoldToBank(c.amount) : bridge->withdrawGoldFromBank(c.amount), c.moved);
    const std::int64_t toPurse = c.moved ? (c.deposit ? -c.amount : c.amount) : 0;
    EXPECT_EQ(bridge->playerGold(), c.purse + toPurse);
    EXPECT_EQ(bridge->hero->bankGold, c.bank - toPurse);
  }

  // A hero without a body has no purse: the gold stays banked.
  auto bridge = newWorld();
  bridge->hero->bankGold = 500;
  bridge->hero->entity.reset();
  EXPECT_FALSE(bridge->withdrawGoldFromBank(100));
  EXPECT_EQ(bridge->hero->bankGold, 500);
}

TEST(Bank, DepositMergesIntoAFullBankAndUniquesNeedRoom) {
  auto bridge = newWorld();
  bridge->content.cards.at("iron_ore").weight = 0.0;
  bankStack(*bridge, "iron_ore", 30);
  while (static_cast<std::int64_t>(bridge->hero->bankItems.size()) < bridge->bankMaxSlots()) {
    bankStack(*bridge, "coal", 1);
  }
  ASSERT_EQ(bridge->addToInventory("iron_ore", 20, 0, false), 20);
  const std::size_t packSize = bridge->hero->inventory.size();

  ASSERT_TRUE(bridge->depositItemToBank(packIndex(*bridge, "iron_ore")));
  EXPECT_EQ(packCount(*bridge, "iron_ore"), 0);
  EXPECT_EQ(bridge->hero->inventory.size(), packSize - 1);
  EXPECT_EQ(bridge->hero->bankItems.size(), 24u);
  EXPECT_EQ(bridge->hero->bankItems.front().count, 50);
  EXPECT_EQ(bridge->world.getComponent<StackCount>(bridge->hero->bankItems.front().entity)->count, 50);

  // A unique ore never merges: the full bank refuses it, a free slot takes it.
  ASSERT_EQ(bridge->addToInventory("iron_ore", 5, 0, false), 5);
  const std::int64_t unique = packIndex(*bridge, "iron_ore");
  bridge->hero->inventory[static_cast<std::size_t>(unique)].uniqueTier = 2;
  EXPECT_FALSE(bridge->depositItemToBank(unique));
  EXPECT_EQ(packCount(*bridge, "iron_ore"), 5);
  bridge->hero->bankExpansionLevel = 1;
  EXPECT_TRUE(bridge->depositItemToBank(unique));
  EXPECT_EQ(bridge->hero->bankItems.size(), 25u);
  EXPECT_EQ(bridge->hero->bankItems.back().count, 5);

  const auto packSlots = static_cast<std::int64_t>(bridge->hero->inventory.size());
  const auto bankSlots = static_cast<std::int64_t>(bridge->hero->bankItems.size());
  for (const std::int64_t bad : {std::int64_t{-1}, packSlots}) EXPECT_FALSE(bridge->depositItemToBank(bad));
  for (const std::int64_t bad : {std::int64_t{-1}, bankSlots}) EXPECT_FALSE(bridge->withdrawItemFromBank(bad));
  EXPECT_EQ(static_cast<std::int64_t>(bridge->hero->bankItems.size()), bankSlots);
}

TEST(Bank, WithdrawRespectsWeightAndTheStackCap) {
  auto bridge = newWorld();
  // Too heavy: refused, and the stack stays whole in the bank.
  bridge->content.cards.at("iron_ore").weight = 1.0;
  bankStack(*bridge, "iron_ore", 5000);
  EXPECT_FALSE(bridge->withdrawItemFromBank(0));
  EXPECT_EQ(bankCount(*bridge, "iron_ore"), 5000);

  // Weightless: a new slot is appended whole.
  bridge->content.cards.at("iron_ore").weight = 0.0;
  ASSERT_TRUE(bridge->withdrawItemFromBank(0));
  EXPECT_EQ(packCount(*bridge, "iron_ore"), 5000);
  EXPECT_TRUE(bridge->hero->bankItems.empty());

  // Merging into a stack near the cap takes only what the stack has room
  // for; the rest stays banked instead of vanishing.
  bridge->setStack(packIndex(*bridge, "iron_ore"), GameBridge::maxStack - 100);
  const Entity banked = bankStack(*bridge, "iron_ore", 250);
  ASSERT_TRUE(bridge->withdrawItemFromBank(0));
  EXPECT_EQ(packCount(*bridge, "iron_ore"), GameBridge::maxStack);
  EXPECT_EQ(bankCount(*bridge, "iron_ore"), 150);
  EXPECT_EQ(bridge->world.getComponent<StackCount>(banked)->count, 150);
  // A full pack stack no longer blocks the rest (it used to be refused,
  // which left it banked for good): it comes out as a stack of its own.
  ASSERT_TRUE(bridge->withdrawItemFromBank(0));
  EXPECT_EQ(bankCount(*bridge, "iron_ore"), 0);
  EXPECT_EQ(bridge->hero->inventory.back().entity, banked);
  EXPECT_EQ(packCount(*bridge, "iron_ore"), GameBridge::maxStack + 150);

  // Room for all of it: the bank slot goes and its entity with it.
  bridge->setStack(packIndex(*bridge, "iron_ore"), 10);
  const Entity more = bankStack(*bridge, "iron_ore", 40);
  ASSERT_TRUE(bridge->withdrawItemFromBank(0));
  EXPECT_EQ(packCount(*bridge, "iron_ore"), 10 + 150 + 40);
  EXPECT_TRUE(bridge->hero->bankItems.empty());
  EXPECT_FALSE(bridge->world.isAlive(more));
}

// Bank stacks have no cap and pack stacks do: a bank stack above it comes
// out one full stack at a time, the rest waiting in the bank, and no item is
// lost on the way in or when the pack stack is used afterwards.
TEST(Bank, StacksAboveTheCapComeOutAStackAtATime) {
  const std::int64_t cap = GameBridge::maxStack;
  struct Case {
    const char* name;
    const char* card;
    std::int64_t quality;
    std::int64_t banked;
    std::int64_t held;  // a matching pack stack, 0 for none
    std::vector<std::int64_t> packAfter;
    std::int64_t bankAfter;
  };
  for (const Case& c : {
           Case{"twice the cap", "iron_ore", 0, 2 * cap, 0, {cap}, cap},
           Case{"just above it", "iron_ore", 0, cap + 1, 0, {cap}, 1},
           Case{"into the room of a stack", "iron_ore", 0, 2 * cap, cap - 100, {cap}, 2 * cap - 100},
           Case{"beside a full stack", "iron_ore", 0, 2 * cap, cap, {cap, cap}, cap},
           Case{"keeping its quality", "heal_potion", 2, 3 * cap, 0, {cap}, 2 * cap},
       }) {
    SCOPED_TRACE(c.name);
    auto bridge = newWorld();
    bridge->content.cards.at(c.card).weight = 0.0;
    for (const auto& slot : bridge->hero->inventory) bridge->world.destroyEntity(slot.entity);
    bridge->hero->inventory.clear();
    if (c.held > 0) {
      ASSERT_EQ(bridge->stowInPack(c.card, c.held, c.quality), c.held);
    }
    const Entity banked = bankStack(*bridge, c.card, c.banked);
    bridge->applyQuality(c.quality, banked, std::nullopt);
    bridge->hero->bankItems[0] = *bridge->makeSlot(banked.id);

    ASSERT_TRUE(bridge->withdrawItemFromBank(0));
    std::vector<std::int64_t> counts;
    for (const auto& slot : bridge->hero->inventory) {
      counts.push_back(slot.count);
      EXPECT_EQ(bridge->stackCount(slot.entity), slot.count);
      EXPECT_EQ(slot.qualityTier, c.quality);
    }
    EXPECT_EQ(counts, c.packAfter);
    EXPECT_EQ(bankCount(*bridge, c.card), c.bankAfter);
    EXPECT_EQ(bridge->stackCount(banked), c.bankAfter);
    EXPECT_EQ(bridge->count(c.card) + bankCount(*bridge, c.card), c.banked + c.held);

    // Taking the rest out in turn brings every item into the pack.
    while (!bridge->hero->bankItems.empty()) ASSERT_TRUE(bridge->withdrawItemFromBank(0));
    EXPECT_EQ(bridge->count(c.card), c.banked + c.held);
    for (const auto& slot : bridge->hero->inventory) EXPECT_LE(slot.count, cap);
  }

  // Too heavy to carry a full stack: refused, and the stack stays whole.
  auto bridge = newWorld();
  // A full stack weighs twice what the hero can still carry.
  bridge->content.cards.at("iron_ore").weight =
      2 * (bridge->maxCarryWeight() - bridge->carriedWeight()) / static_cast<double>(cap);
  bankStack(*bridge, "iron_ore", 2 * cap);
  EXPECT_FALSE(bridge->canFit("iron_ore", cap));
  EXPECT_FALSE(bridge->withdrawItemFromBank(0));
  EXPECT_EQ(bankCount(*bridge, "iron_ore"), 2 * cap);
  EXPECT_EQ(packCount(*bridge, "iron_ore"), 0);
}

TEST(Bank, ClientRoleOnlyForwards) {
  auto bridge = newWorld();
  bridge->role = NetRole::client;
  setGold(*bridge, 1000);
  EXPECT_TRUE(bridge->buyBankExpansion());
  EXPECT_TRUE(bridge->depositGoldToBank(500));
  EXPECT_EQ(bridge->playerGold(), 1000);
  EXPECT_EQ(bridge->hero->bankExpansionLevel, 0);
  EXPECT_EQ(bridge->hero->bankGold, 0);
}

}  // namespace
}  // namespace tolvex
