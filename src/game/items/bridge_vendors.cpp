// Vendors: what a shop asks and pays, the world's sales ledger behind the
// falling demand, merchant standing and the rotating wanted lists.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "ecs/seeded_rng.h"
#include "game/actions/player_action.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/rounding.h"
#include "game/core/scene_events.h"
#include "game/items/inventory_slot.h"
#include "game/items/vendor_records.h"

namespace tolvex {

namespace {

// The multiplier that turns a rotation epoch into a seed offset: 2^32 over
// the golden ratio, so that neighbouring epochs seed far-apart generators.
constexpr std::uint64_t epochSeedStep = 2654435769ULL;

// A sale past this many items prices the rest in one step: the item-by-item
// walk only matters while demand still falls, and a hostile stack count or
// appetite must not keep the frame busy.
constexpr std::int64_t maxPricedOneByOne = 1'000'000;

// Volume a vendor absorbs per recovery period for a card of this value.
double appetite(const TradesDefinition::Prices& prices, double value) {
  // Volume is measured in card value, not in items. With a base of 100 and 2 per value, a card
  // worth 30 has an appetite of 160.
  return prices.appetiteBase + value * prices.appetitePerValue;
}

// The sold volume of a ledger entry, worn down since it was written.
double wornVolume(const TradesDefinition::Prices& prices, const TradeState::Ledger& entry, double value, double now) {
  // With an appetite of 160 and a recovery period of 600 seconds, 300 seconds wear off 80, so a
  // volume of 100 reads as 20. The lower bound of one second prevents a division by zero. The
  // stored entry is not changed.
  const double recovered = appetite(prices, value) * (now - entry.at) / std::max(prices.recoverySeconds, 1.0);
  return std::max(0.0, entry.volume - recovered);
}

double demandFactor(const TradesDefinition::Prices& prices, double volume, double value) {
  const double floor = prices.priceFloor;
  // Falls in a straight line from 1 at no volume to the floor at one full appetite, and stays
  // there. With a floor of 0.5 and an appetite of 160, a volume of 80 gives 0.75.
  return std::max(floor, 1.0 - (1.0 - floor) * volume / std::max(appetite(prices, value), 1.0));
}

// The card id of a ledger key: its last non-empty piece between "|".
std::string ledgerCardID(const std::string& key) {
  // Searches from the right, so bars inside the vendor's part of the key do no harm. A trailing
  // bar is skipped ("a|b|" gives "b"), a key without bars comes back whole, and one with nothing
  // but bars gives an empty id.
  std::size_t end = key.size();
  while (end > 0) {
    const std::size_t bar = key.rfind('|', end - 1);
    const std::size_t start = bar == std::string::npos ? 0 : bar + 1;
    if (start < end) return key.substr(start, end - start);
    if (bar == std::string::npos) break;
    end = bar;
  }
  return {};
}

std::string articleFor(const std::string& name) {
  if (name.empty()) return "a";
  const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(name.front())));
  return std::string("aeiou").find(first) != std::string::npos ? "an" : "a";
}

}  // namespace

const TradesDefinition::Prices& GameBridge::priceTuning() const { return content.trades.prices; }

// Walks down from the top, which relies on ranks being sorted by rising points. With ranks at 0,
// 100 and 500, a standing of 250 gives index 1. Zero is also the answer when there are no ranks or
// none is reached yet.
std::int64_t GameBridge::standingRankIndex() const {
  const auto& ranks = content.trades.standing.ranks;
  for (std::size_t i = ranks.size(); i > 0; --i) {
    if (ranks[i - 1].points <= hero->merchant.standing) return static_cast<std::int64_t>(i - 1);
  }
  return 0;
}

std::optional<TradesDefinition::Rank> GameBridge::standingRank() const {
  const auto& ranks = content.trades.standing.ranks;
  // Must come before the lookup, because the index is 0 even for an empty list.
  if (ranks.empty()) return std::nullopt;
  return ranks[static_cast<std::size_t>(standingRankIndex())];
}

std::optional<TradesDefinition::Rank> GameBridge::nextStandingRank() const {
  const auto& ranks = content.trades.standing.ranks;
  const auto next = static_cast<std::size_t>(standingRankIndex()) + 1;
  // Covers both the top rank and an empty list, where next is already 1.
  if (next >= ranks.size()) return std::nullopt;
  return ranks[next];
}

// The first rank gives no bonus. At index 3 with 0.02 per rank it is 0.06, which lowers buying
// prices and raises selling rates.
double GameBridge::standingBonus() const {
  return static_cast<double>(standingRankIndex()) * content.trades.standing.perRank;
}

// Compares the rank index before and after, so a gain within one rank stays silent and a jump over
// several announces only the last one.
void GameBridge::addStanding(std::int64_t points) {
  if (points <= 0) return;
  const std::int64_t before = standingRankIndex();
  // Saturating, so a huge standing stays at the limit instead of wrapping to a negative one and
  // losing its rank.
  hero->merchant.standing = saturating::add(hero->merchant.standing, points);
  const std::int64_t after = standingRankIndex();
  const auto rank = standingRank();
  if (after <= before || !rank || rank->points > hero->merchant.standing) return;
  const std::string percent = std::to_string(roundedInt(standingBonus() * 100));
  log("Word of your trade spreads. Merchants now know you as " + articleFor(rank->name) + " " + rank->name +
          ": prices are " + percent + "% better.",
      JournalKind::quest);
  showBanner("Merchant Standing", rank->name + " · " + percent + "% better prices", content.art("ui.standing"), false);
}

std::int64_t GameBridge::buyPrice(const CardDefinition& card) const {
  const double price = (1.0 - standingBonus()) * static_cast<double>(card.resolvedValue()) * priceTuning().buyMarkup;
  return std::max<std::int64_t>(1, truncatedInt(std::ceil(price)));
}

// May be null when the content has no vendor for the hero's active id, so callers check it.
const VendorDefinition* GameBridge::activeVendor() const { return content.vendor(hero->activeVendorID); }

std::vector<ShopItem> GameBridge::activeVendorItems() const {
  const VendorDefinition* vendor = activeVendor();
  if (!vendor) return {};
  std::vector<ShopItem> offers;
  for (const auto& cardID : vendor->items) {
    const CardDefinition* card = content.card(cardID);
    // Ids without a card are left out, so the offers can be fewer than the vendor's items.
    if (!card) continue;
    // The price is fixed at this moment; buyShopItem charges the one stored in the offer and does
    // not work it out again.
    offers.push_back(ShopItem{cardID, cardID, card->name, content.cardArt(cardID), card->type, buyPrice(*card)});
  }
  return offers;
}

// The first matching rule wins, so the order of the content matters. It must consume at least one
// input named by card id, and only its first output is compared. The pointer leads into the
// content.
const InteractionRule* GameBridge::recipe(const std::string& making) const {
  for (const auto& rule : content.interactions) {
    const bool consumesACard = std::any_of(rule.inputs.begin(), rule.inputs.end(), [](const auto& input) {
      return input.id.has_value() && input.isConsumed();
    });
    if (consumesACard && !rule.outputs.empty() && rule.outputs.front().cardId == making) return &rule;
  }
  return nullptr;
}

// The list follows from the vendor key, the rotation epoch and the hero's skills. The cache keeps
// it steady while skills rise within an epoch, but holds a single vendor: after a visit elsewhere
// it is worked out anew.
std::vector<std::string> GameBridge::wantedCardIDs() {
  const VendorDefinition* vendor = activeVendor();
  if (!vendor || !vendor->wants || vendor->wants->empty()) return {};
  const auto& prices = priceTuning();
  const std::string& key = hero->activeVendorKey;
  // With a period of 600 seconds, a gameTime of 1500 falls in epoch 2. Periods under 60 seconds
  // count as 60, and wantedTimeLeft must use the same bound or its countdown would miss the
  // change.
  const std::int64_t epoch = truncatedInt(std::floor(gameTime / std::max(prices.wantedRotationSeconds, 60.0)));
  if (items.wantedCache && items.wantedCache->vendorKey == key && items.wantedCache->epoch == epoch) {
    return items.wantedCache->cardIDs;
  }

  std::vector<std::string> candidates;
  for (const auto& cardID : *vendor->wants) {
    const InteractionRule* rule = recipe(cardID);
    if (!rule) continue;
    const auto skill = rule->skillID();
    // Cards up to 20 points beyond the hero's skill still qualify: a minimum of 50 needs a skill
    // of 30. A recipe without a skill does not qualify.
    if (skill && rule->resolvedMinSkill() <= skillValue(*skill) + 20) candidates.push_back(cardID);
  }
  const std::int64_t count = prices.wantedCount;
  // With too few candidates the vendor's full list is used, including cards the hero cannot make
  // yet. That list is copied, so the shuffle leaves the content alone.
  std::vector<std::string> pool =
      static_cast<std::int64_t>(candidates.size()) >= count ? std::move(candidates) : *vendor->wants;

  // Seeded from key and epoch alone, without drawing on world.rng, so the same pool is shuffled
  // the same way each time it is rebuilt within an epoch.
  SeededRNG rotation(stableHash(key) + static_cast<std::uint64_t>(epoch) * epochSeedStep);
  rotation.shuffle(pool);
  // The clamp handles a negative count as well as one larger than the pool.
  pool.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(pool.size()))));
  items.wantedCache = WantedCache{key, epoch, pool};
  return pool;
}

double GameBridge::wantedTimeLeft() const {
  const double period = std::max(priceTuning().wantedRotationSeconds, 60.0);
  // At gameTime 1500 with a period of 600, 300 seconds have passed since 1200, so 300 are left.
  // Exactly at a change the full period is returned.
  return period - (gameTime - std::floor(gameTime / period) * period);
}

bool GameBridge::isSpecialty(const CardDefinition& card, const VendorDefinition& vendor) const {
  return vendor.isSpecialty(card.tags);
}

// Prices a sale without recording it; sellInventoryItem writes the ledger. An unknown card or
// vendor gives a flat raw-stage quote instead of a failure.
SaleQuote GameBridge::saleQuote(const InventorySlot& slot, std::int64_t quantity) {
  const CardDefinition* card = content.card(slot.cardID);
  const VendorDefinition* vendor = activeVendor();
  if (!card || !vendor) return SaleQuote{1, std::max<std::int64_t>(1, quantity), 0, false, false, 1, "raw"};
  const auto& prices = priceTuning();

  SaleQuote quote;
  quote.specialty = isSpecialty(*card, *vendor);
  // Items with a unique tier are never treated as wanted, even if their card is on the list.
  if (slot.uniqueTier == 0) {
    const auto wanted = wantedCardIDs();
    quote.wanted = std::find(wanted.begin(), wanted.end(), slot.cardID) != wanted.end();
  }
  const double vendorRate = quote.specialty ? vendor->resolvedSpecialtyRate() : vendor->resolvedBaseRate();
  // The factors multiply: a bonus of 0.06, a stage rate of 0.5, a vendor rate of 0.8 and a wanted
  // bonus of 0.25 give 1.06 * 0.5 * 0.8 * 1.25 = 0.53.
  const double rate = (1.0 + standingBonus()) * prices.sellRate(card->stage) * vendorRate *
                      (quote.wanted ? 1.0 + prices.wantedBonus : 1.0);
  const ItemQuality* quality = world.findComponent<ItemQuality>(slot.entity);
  const double value = static_cast<double>(card->resolvedValue());
  const double each = rate * value * prices.qualityMultiplier(quality ? quality->tier : 0);

  // The key must be built exactly as in sellInventoryItem, or earlier sales would not lower the
  // price. No entry means full demand.
  const auto entry = items.trade.ledger.find(hero->activeVendorKey + "|" + slot.cardID);
  const double volume = entry == items.trade.ledger.end() ? 0.0 : wornVolume(prices, entry->second, value, gameTime);
  quote.demand = demandFactor(prices, volume, value);
  // Price of the first item only, rounded on its own. Later items may fetch less, so the total is
  // not simply unit times quantity.
  quote.unit = std::max<std::int64_t>(1, roundedInt(each * quote.demand));
  quote.rate = rate * quote.demand;

  double sum = 0;
  std::int64_t k = 0;
  // Each item sold lowers demand for the next. With value 40, appetite 160, floor 0.5 and 16 gold
  // at full demand, six items fetch 16 + 14 + 12 + 10 in the walk, then two at the floor for 8
  // each: 68.
  for (; k < quantity && k < maxPricedOneByOne; ++k) {
    const double demand = demandFactor(prices, volume + static_cast<double>(k) * value, value);
    if (demand <= prices.priceFloor) break;
    sum += each * demand;
  }
  if (k < quantity) {
    // Past the walk demand either sits at the floor or, for a card of no
    // value, never moves from the first item's.
    const double rest = k < maxPricedOneByOne ? prices.priceFloor
                                              : demandFactor(prices, volume + static_cast<double>(k) * value, value);
    sum += each * rest * static_cast<double>(quantity - k);
  }
  quote.total = std::max<std::int64_t>(1, roundedInt(sum));
  quote.stage = card->stage.value_or("raw");
  return quote;
}

std::int64_t GameBridge::sellPrice(const InventorySlot& slot) { return saleQuote(slot, 1).unit; }

// All checks come before the payment: the whole quantity must fit, the cost must not overflow, and
// the gold must be there. The forwarded path returns true without making them here.
bool GameBridge::buyShopItem(const ShopItem& item, std::int64_t quantity) {
  if (forwardedToHost([&] { return std::optional<PlayerAction>(PlayerAction::buy(item.id, quantity)); })) return true;
  if (quantity <= 0 || fitCount(item.cardID, quantity) < quantity) return false;
  std::int64_t cost = 0;
  // Once the full cost is known to fit, the smaller product of the refund below fits as well.
  if (__builtin_mul_overflow(quantity, item.buyPrice, &cost)) return false;
  if (!spendGold(cost)) return false;

  // Sums over all stacks of the card, because a purchase may spread across several.
  const auto held = [&] {
    std::int64_t total = 0;
    for (const auto& slot : hero->inventory) {
      if (slot.cardID == item.cardID) total = saturating::add(total, slot.count);
    }
    return total;
  };
  // What a full stack could not hold is counted as taken by the pack; the
  // buyer pays only for what it really holds afterwards.
  const std::int64_t before = held();
  const std::int64_t taken = addToInventory(item.cardID, quantity, 0, false);
  // If 10 are bought and reported as taken but the pack only goes from 95 to 99, reached is 4 and
  // the price of 6 is paid back.
  const std::int64_t reached = std::clamp<std::int64_t>(held() - before, 0, taken);
  if (reached < quantity) grantGold((quantity - reached) * item.buyPrice);
  return reached > 0;
}

// Returns the gold paid; 0 means nothing was sold here, which includes the forwarded case.
std::int64_t GameBridge::sellInventoryItem(std::int64_t inventoryIndex, bool all) {
  if (forwardedToHost([&]() -> std::optional<PlayerAction> {
        if (const auto id = packItemID(inventoryIndex)) return PlayerAction::sell(*id, all);
        return std::nullopt;
      })) {
    return 0;
  }
  auto& pack = hero->inventory;
  if (inventoryIndex < 0 || static_cast<std::uint64_t>(inventoryIndex) >= pack.size()) return 0;
  const InventorySlot slot = pack[static_cast<std::size_t>(inventoryIndex)];
  if (slot.count < 1) return 0;
  const std::int64_t count = all ? slot.count : 1;
  // Must be taken before the ledger is written, or the sale would be priced at the demand it has
  // itself just lowered.
  const SaleQuote quote = saleQuote(slot, count);

  if (const CardDefinition* card = content.card(slot.cardID)) {
    const auto& prices = priceTuning();
    const double value = static_cast<double>(card->resolvedValue());
    const std::string key = hero->activeVendorKey + "|" + slot.cardID;
    const auto entry = items.trade.ledger.find(key);
    const double volume = entry == items.trade.ledger.end() ? 0.0 : wornVolume(prices, entry->second, value, gameTime);
    // Stores the worn volume plus this sale and restarts the clock, so past recovery is not
    // counted twice. The cap of two appetites keeps a huge sale from depressing the price for more
    // than about two recovery periods.
    items.trade.ledger[key] = TradeState::Ledger{
        std::min(2 * appetite(prices, value), volume + value * static_cast<double>(count)), gameTime};
  }

  setStack(inventoryIndex, slot.count - count);
  grantGold(quote.total);

  if (quote.stage == "crafted") {
    // At 10 gold per point, a sale of 25 is worth 2.5: two points for sure and a third with a
    // chance of one half, so small sales still count on average.
    const double points = static_cast<double>(quote.total) /
                          static_cast<double>(std::max<std::int64_t>(content.trades.standing.goldPerPoint, 1));
    const double whole = std::floor(points);
    const bool extra = world.rng.nextBool(points - whole);
    addStanding(saturating::add(truncatedInt(whole), extra ? 1 : 0));
  }
  return quote.total;
}

// Removes entries that have fully recovered or whose card is unknown. For a known card this
// changes no price, since wornVolume would give 0, the same as a missing entry.
void GameBridge::pruneLedger() {
  const auto& prices = priceTuning();
  auto& ledger = items.trade.ledger;
  for (auto it = ledger.begin(); it != ledger.end();) {
    const CardDefinition* card = content.card(ledgerCardID(it->first));
    bool keep = false;
    if (card) {
      const double value = static_cast<double>(card->resolvedValue());
      // The same recovery formula as in wornVolume; the two must change together, or entries that
      // still lower a price could be dropped.
      keep = it->second.volume >
             appetite(prices, value) * (gameTime - it->second.at) / std::max(prices.recoverySeconds, 1.0);
    }
    // An erased iterator must not be advanced, so the loop continues from the one that erase
    // returns.
    it = keep ? std::next(it) : ledger.erase(it);
  }
}

}  // namespace tolvex
