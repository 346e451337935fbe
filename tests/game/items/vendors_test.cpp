// Vendors on a started world with the shipped content; tuning that a case
// depends on is set on the world's own catalogue.
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "content/recipe.h"
#include "ecs/seeded_rng.h"
#include "game/combat/combat_fixture.h"
#include "game/core/bridge_fixture.h"
#include "game/items/inventory_slot.h"
#include "game/items/vendor_records.h"
#include "int64_limits.h"

namespace tolvex {
namespace {

using testing::newWorld;
using testing::packCount;
using testing::packIndex;

using testing::int64Max;

void setGold(GameBridge& bridge, std::int64_t amount) { bridge.world.setComponent(Gold{amount}, *bridge.hero->entity); }

// A world with the built-in price and standing tuning, a weightless card and
// the shop open.
std::unique_ptr<GameBridge> builtInShop(const std::string& vendorID, const std::string& cardID) {
  auto bridge = newWorld();
  bridge->content.trades.prices = TradesDefinition::Prices{};
  bridge->content.trades.standing = TradesDefinition::Standing{};
  bridge->content.cards.at(cardID).weight = 0.0;
  bridge->openVendor(vendorID, std::nullopt);
  return bridge;
}

TEST(Vendors, StandingRanksAreAnnounced) {
  struct Case {
    const char* name;
    std::int64_t from;
    std::int64_t add;
    std::int64_t standing;
    std::optional<std::string> line;
    std::optional<std::string> subtitle;
  };
  const Case cases[] = {
      {"second rank", 90, 20, 110,
       "Word of your trade spreads. Merchants now know you as a Regular: prices are 2% better.",
       "Regular · 2% better prices"},
      {"vowel takes an", 240, 20, 260,
       "Word of your trade spreads. Merchants now know you as an Elder: prices are 4% better.",
       "Elder · 4% better prices"},
      {"same rank", 0, 99, 99, std::nullopt, std::nullopt},
      {"no points", 90, 0, 90, std::nullopt, std::nullopt},
      {"negative points", 90, -50, 90, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bridge = newWorld();
    bridge->content.trades.standing.ranks = {{"Stranger", 0}, {"Regular", 100}, {"Elder", 250}};
    bridge->content.trades.standing.perRank = 0.02;
    bridge->hero->merchant.standing = c.from;
    const std::size_t lines = bridge->journal().size();
    bridge->addStanding(c.add);
    EXPECT_EQ(bridge->hero->merchant.standing, c.standing);
    if (c.line) {
      ASSERT_EQ(bridge->journal().size(), lines + 1);
      EXPECT_EQ(bridge->journal().back().text, *c.line);
      EXPECT_EQ(bridge->journal().back().kind, JournalKind::quest);
      ASSERT_TRUE(bridge->hero->zoneBanner.has_value());
      EXPECT_EQ(bridge->hero->zoneBanner->title, "Merchant Standing");
      EXPECT_EQ(bridge->hero->zoneBanner->subtitle, *c.subtitle);
    } else {
      EXPECT_EQ(bridge->journal().size(), lines);
    }
  }

  auto bridge = newWorld();
  bridge->content.trades.standing.ranks = {{"Stranger", 0}, {"Regular", 100}, {"Elder", 250}};
  bridge->content.trades.prices.buyMarkup = 1.6;
  bridge->hero->merchant.standing = 110;
  EXPECT_EQ(bridge->standingRank()->name, "Regular");
  EXPECT_EQ(bridge->nextStandingRank()->name, "Elder");
  // ⌈0.98 × 10 × 1.6⌉ = ⌈15.68⌉
  EXPECT_EQ(bridge->buyPrice(*bridge->content.card("dagger")), 16);
  bridge->hero->merchant.standing = 5000;
  EXPECT_FALSE(bridge->nextStandingRank().has_value());

  // The built-in tuning has one rank: never a bonus, never an announcement.
  bridge->content.trades.standing = TradesDefinition::Standing{};
  const std::size_t lines = bridge->journal().size();
  bridge->addStanding(100000);
  EXPECT_EQ(bridge->standingBonus(), 0.0);
  EXPECT_EQ(bridge->journal().size(), lines);
  bridge->content.trades.standing.ranks.clear();
  EXPECT_FALSE(bridge->standingRank().has_value());
  EXPECT_EQ(bridge->standingBonus(), 0.0);
}

TEST(Vendors, ShopOffersFollowTheVendorsList) {
  auto bridge = newWorld();
  bridge->openVendor("general", std::nullopt);
  const auto offers = bridge->activeVendorItems();
  const auto& items = bridge->content.vendor("general")->items;
  ASSERT_EQ(offers.size(), items.size());
  for (std::size_t i = 0; i < offers.size(); ++i) {
    SCOPED_TRACE(items[i]);
    EXPECT_EQ(offers[i].id, items[i]);
    EXPECT_EQ(offers[i].buyPrice, bridge->buyPrice(*bridge->content.card(items[i])));
  }
  // The shipped bandage (value 2, markup 1.75): ⌈3.5⌉.
  EXPECT_EQ(offers.front().buyPrice, 4);
  bridge->openVendor("nobody", std::nullopt);
  EXPECT_TRUE(bridge->activeVendorItems().empty());
}

TEST(Vendors, BuyingPaysForWhatReachesThePack) {
  const auto offer = [](std::int64_t price) {
    return ShopItem{"arrow", "arrow", "Arrow", {}, CardType::resource, price};
  };
  struct Case {
    const char* name;
    std::int64_t price;
    std::int64_t quantity;
    bool bought;
    std::int64_t goldAfter;
    std::int64_t heldAfter;
  };
  const Case cases[] = {
      {"plain", 3, 5, true, 985, 5},
      {"nothing asked", 3, 0, false, 1000, 0},
      {"more than the purse", 300, 5, false, 1000, 0},
      {"negative price", -10, 1, false, 1000, 0},
      // 4 × (2^62 + 1) wraps to 4 in 64 bits.
      {"price times quantity overflows", int64Max / 2 + 2, 4, false, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bridge = newWorld();
    bridge->content.cards.at("arrow").weight = 0.0;
    setGold(*bridge, 1000);
    EXPECT_EQ(bridge->buyShopItem(offer(c.price), c.quantity), c.bought);
    EXPECT_EQ(bridge->playerGold(), c.goldAfter);
    EXPECT_EQ(packCount(*bridge, "arrow"), c.heldAfter);
  }

  // Against a stack at or near the cap the buyer pays exactly for the
  // arrows the pack holds afterwards, whatever the pack does with the rest.
  for (const std::int64_t held : {GameBridge::maxStack - 2, GameBridge::maxStack}) {
    SCOPED_TRACE(held);
    auto bridge = newWorld();
    bridge->content.cards.at("arrow").weight = 0.0;
    ASSERT_EQ(bridge->addToInventory("arrow", held, 0, false), held);
    setGold(*bridge, 1000);
    const bool bought = bridge->buyShopItem(offer(3), 5);
    const std::int64_t reached = packCount(*bridge, "arrow") - held;
    EXPECT_EQ(bought, reached > 0);
    EXPECT_EQ(bridge->playerGold(), 1000 - 3 * reached);
  }

  // A card that no longer spawns reaches the pack not at all: all is repaid.
  auto bridge = newWorld();
  setGold(*bridge, 1000);
  EXPECT_FALSE(bridge->buyShopItem(ShopItem{"ghost", "ghost", "Ghost", {}, CardType::resource, 3}, 2));
  EXPECT_EQ(bridge->playerGold(), 1000);

  // Only three fit by weight: five are refused before any gold is taken.
  const double free = bridge->maxCarryWeight() - bridge->carriedWeight();
  bridge->content.cards.at("arrow").weight = free / 3.5;
  setGold(*bridge, 1000);
  EXPECT_FALSE(bridge->buyShopItem(offer(3), 5));
  EXPECT_EQ(bridge->playerGold(), 1000);
  EXPECT_TRUE(bridge->buyShopItem(offer(3), 3));
  EXPECT_EQ(packCount(*bridge, "arrow"), 3);
}

TEST(Vendors, OneRawOreToAFreshVendor) {
  // "mage" has no base rate of its own and no taste for ore: 0.35 × 0.8 × 2.
  auto bridge = builtInShop("mage", "iron_ore");
  ASSERT_EQ(bridge->addToInventory("iron_ore", 4, 0, false), 4);
  const auto quote =
      bridge->saleQuote(bridge->hero->inventory[static_cast<std::size_t>(packIndex(*bridge, "iron_ore"))], 1);
  EXPECT_NEAR(quote.rate, 0.28, 1e-12);
  EXPECT_FALSE(quote.specialty);
  EXPECT_FALSE(quote.wanted);
  EXPECT_EQ(quote.stage, "raw");
  setGold(*bridge, 0);
  EXPECT_EQ(bridge->sellInventoryItem(packIndex(*bridge, "iron_ore"), false), 1);
  EXPECT_EQ(bridge->playerGold(), 1);
  EXPECT_EQ(packCount(*bridge, "iron_ore"), 3);
}

TEST(Vendors, ALargeSaleMeetsFallingDemandAndTheLedgerIsCapped) {
  auto bridge = builtInShop("general", "coal");
  ASSERT_EQ(bridge->addToInventory("coal", 200, 0, false), 200);
  setGold(*bridge, 0);
  // 0.28 × Σ(1 − 0.6k/205) for k < 200 = 0.28 × (200 − 0.6 × 19900 / 205)
  // = 39.69: the 200th coal still sells above the floor.
  EXPECT_EQ(bridge->sellInventoryItem(packIndex(*bridge, "coal"), true), 40);
  EXPECT_EQ(bridge->playerGold(), 40);
  EXPECT_EQ(packCount(*bridge, "coal"), 0);
  EXPECT_DOUBLE_EQ(bridge->items.trade.ledger.at("general|coal").volume, 200);

  ASSERT_EQ(bridge->addToInventory("coal", 1000, 0, false), 1000);
  bridge->sellInventoryItem(packIndex(*bridge, "coal"), true);
  EXPECT_DOUBLE_EQ(bridge->items.trade.ledger.at("general|coal").volume, 410);

  // 600 s later one appetite (205) has recovered.
  bridge->gameTime += 600;
  ASSERT_EQ(bridge->addToInventory("coal", 1, 0, false), 1);
  const auto quote =
      bridge->saleQuote(bridge->hero->inventory[static_cast<std::size_t>(packIndex(*bridge, "coal"))], 1);
  EXPECT_NEAR(quote.demand, 0.4, 1e-12);
}

TEST(Vendors, SellingOneByOneIntoFallingDemand) {
  auto bridge = builtInShop("smith", "iron_ingot");
  bridge->content.cards.at("iron_ingot").value = 100;
  ASSERT_EQ(bridge->addToInventory("iron_ingot", 20, 0, false), 20);
  // The smith's specialty: 0.5 × 1.05 × 100 = 52.5 at full demand, and
  // each ingot sold lowers demand by 0.6 × 100 / 700 down to 0.4 (21 gold).
  std::vector<std::int64_t> paid;
  for (int i = 0; i < 16; ++i) paid.push_back(bridge->sellInventoryItem(packIndex(*bridge, "iron_ingot"), false));
  EXPECT_EQ(paid.front(), 53);
  for (std::size_t i = 1; i < paid.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(paid[i], paid[i - 1]);
  }
  EXPECT_LT(paid[3], paid[0]);
  EXPECT_EQ(paid.back(), 21);
  EXPECT_DOUBLE_EQ(bridge->items.trade.ledger.at("smith|iron_ingot").volume, 1400);
}

TEST(Vendors, PruningDropsWornOffEntries) {
  auto bridge = newWorld();
  bridge->content.trades.prices = TradesDefinition::Prices{};
  auto& ledger = bridge->items.trade.ledger;
  ledger["general|coal"] = {205, 0};       // worn off exactly at 600 s
  ledger["smith|coal"] = {206, 0};         // one unit left
  ledger["inn|coal|"] = {1000, 0};         // the last non-empty piece names coal
  ledger["inn|no_such_card"] = {1000, 0};  // card unknown
  ledger["|"] = {1000, 0};                 // no card id at all
  bridge->gameTime = 600;
  bridge->openVendor("general", std::nullopt);
  EXPECT_EQ(ledger.size(), 2u);
  EXPECT_TRUE(ledger.contains("smith|coal"));
  EXPECT_TRUE(ledger.contains("inn|coal|"));
  EXPECT_TRUE(bridge->hero->pendingShopOpen);
  EXPECT_EQ(bridge->hero->activeVendorKey, "general");
}

// The rotation's shuffle written out from its definition: a forward
// Fisher–Yates walk drawing each offset as the high half of next() × r,
// redrawn while the low half is below (2^64 − r) mod r.
std::vector<std::string> rotated(std::vector<std::string> pool, std::uint64_t seed) {
  SeededRNG rng(seed);
  for (std::size_t j = 0; j + 1 < pool.size(); ++j) {
    const std::uint64_t r = pool.size() - j;
    unsigned __int128 product = static_cast<unsigned __int128>(rng.next()) * r;
    while (static_cast<std::uint64_t>(product) < (0 - r) % r) product = static_cast<unsigned __int128>(rng.next()) * r;
    std::swap(pool[j], pool[j + static_cast<std::size_t>(product >> 64)]);
  }
  return pool;
}

TEST(Vendors, WantedListsRotatePerShopAndEpoch) {
  auto bridge = newWorld();
  bridge->content.trades.prices = TradesDefinition::Prices{};
  bridge->openVendor("general", std::string("market"));
  const auto wants = *bridge->content.vendor("general")->wants;
  for (const auto& cardID : wants) {
    SCOPED_TRACE(cardID);
    const InteractionRule* rule = bridge->recipe(cardID);
    ASSERT_NE(rule, nullptr);
    ASSERT_TRUE(rule->skillID().has_value());
    ASSERT_LE(rule->resolvedMinSkill(), bridge->skillValue(*rule->skillID()) + 20);
  }
  std::set<std::vector<std::string>> seen;
  for (std::int64_t epoch = 0; epoch < 6; ++epoch) {
    SCOPED_TRACE(epoch);
    bridge->gameTime = 900.0 * static_cast<double>(epoch) + 450;
    const std::uint64_t worldState = bridge->world.rng.state();
    const auto list = bridge->wantedCardIDs();
    // Every shipped want has an easy recipe, so the pool is the whole list.
    auto expected =
        rotated(wants, GameBridge::stableHash("market") + static_cast<std::uint64_t>(epoch) * 2654435769ULL);
    expected.resize(2);
    EXPECT_EQ(list, expected);
    EXPECT_EQ(bridge->wantedCardIDs(), list);
    EXPECT_EQ(bridge->items.wantedCache->epoch, epoch);
    EXPECT_EQ(bridge->world.rng.state(), worldState);
    EXPECT_DOUBLE_EQ(bridge->wantedTimeLeft(), 450);
    seen.insert(list);
  }
  EXPECT_GT(seen.size(), 1u);

  // A cached list is returned as it stands within its epoch.
  bridge->items.wantedCache->cardIDs = {"linen"};
  EXPECT_EQ(bridge->wantedCardIDs(), std::vector<std::string>{"linen"});

  // A unique item is never paid the wanted bonus.
  bridge->content.cards.at("linen").weight = 0.0;
  ASSERT_EQ(bridge->addToInventory("linen", 1, 0, false), 1);
  InventorySlot slot = bridge->hero->inventory[static_cast<std::size_t>(packIndex(*bridge, "linen"))];
  EXPECT_TRUE(bridge->saleQuote(slot, 1).wanted);
  slot.uniqueTier = 1;
  EXPECT_FALSE(bridge->saleQuote(slot, 1).wanted);

  bridge->openVendor("outpost", std::nullopt);  // wants nothing
  EXPECT_TRUE(bridge->wantedCardIDs().empty());
}

TEST(Vendors, CraftedSalesRaiseStanding) {
  for (const bool extra : {true, false}) {
    SCOPED_TRACE(extra);
    auto bridge = builtInShop("mage", "heal_potion");
    ASSERT_EQ(bridge->addToInventory("heal_potion", 3, 0, false), 3);
    const InventorySlot slot = bridge->hero->inventory[static_cast<std::size_t>(packIndex(*bridge, "heal_potion"))];
    const std::int64_t total = bridge->saleQuote(slot, 3).total;
    const double points = static_cast<double>(total) / 25.0;
    ASSERT_GT(points - std::floor(points), 0.0);
    testing::advanceUntil(bridge->world.rng,
                          [&](SeededRNG& rng) { return rng.nextBool(points - std::floor(points)) == extra; });
    EXPECT_EQ(bridge->sellInventoryItem(packIndex(*bridge, "heal_potion"), true), total);
    EXPECT_EQ(bridge->hero->merchant.standing, static_cast<std::int64_t>(std::floor(points)) + (extra ? 1 : 0));
  }
}

TEST(Vendors, HostileNumbersAndRoles) {
  // A card worth the whole range sells at the range's end, never past it.
  auto bridge = builtInShop("mage", "iron_ore");
  bridge->content.cards.at("iron_ore").value = int64Max;
  ASSERT_EQ(bridge->addToInventory("iron_ore", 60000, 0, false), 60000);
  setGold(*bridge, 5);
  EXPECT_EQ(bridge->sellInventoryItem(packIndex(*bridge, "iron_ore"), true), int64Max);
  EXPECT_EQ(bridge->playerGold(), int64Max);

  // Without an open shop a sale pays 1 gold an item; the known card's sale
  // is still noted under the hero's shop key.
  auto plain = builtInShop("nobody", "coal");
  ASSERT_EQ(plain->addToInventory("coal", 7, 0, false), 7);
  setGold(*plain, 0);
  EXPECT_EQ(plain->sellInventoryItem(packIndex(*plain, "coal"), true), 7);
  EXPECT_EQ(plain->playerGold(), 7);
  EXPECT_TRUE(plain->items.trade.ledger.contains("nobody|coal"));
  EXPECT_EQ(plain->sellInventoryItem(-1, true), 0);
  EXPECT_EQ(plain->sellInventoryItem(static_cast<std::int64_t>(plain->hero->inventory.size()), true), 0);

  plain->role = NetRole::client;
  ASSERT_EQ(plain->addToInventory("coal", 2, 0, false), 2);
  EXPECT_EQ(plain->sellInventoryItem(packIndex(*plain, "coal"), true), 0);
  EXPECT_TRUE(plain->buyShopItem(ShopItem{"coal", "coal", "Coal", {}, CardType::resource, 1}, 1));
  EXPECT_EQ(packCount(*plain, "coal"), 2);
  EXPECT_EQ(plain->playerGold(), 7);
}

}  // namespace
}  // namespace tolvex
