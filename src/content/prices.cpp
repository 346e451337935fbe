/*
 * Looks up vendor rates and quality factors with fallbacks for gaps in the tables, and converts
 * the price and standing records to and from JSON.
 */
#include "content/prices.h"

#include <algorithm>

#include "content/trades.h"

namespace tolvex {

double TradesPrices::sellRate(const std::optional<std::string>& stage) const {
  const auto it = sellRates.find(stage.value_or("raw"));
  return it != sellRates.end() ? it->second : 0.35;
}

double TradesPrices::qualityMultiplier(std::int64_t tier) const {
  // This must come before the clamp, whose upper bound would be -1 for an empty list.
  if (qualityBonus.empty()) return 1.0;
  const auto last = static_cast<std::int64_t>(qualityBonus.size()) - 1;
  // With the default list, tier 2 gives 1.4 and tier 9 is read as tier 5, giving 3.5.
  return 1.0 + qualityBonus[static_cast<std::size_t>(std::clamp<std::int64_t>(tier, 0, last))];
}

json::Value TradesPrices::toJson(const TradesPrices& value) { return json::encodeRecord(value); }
TradesPrices TradesPrices::fromJson(const json::Value& value) { return readTradesRecord<TradesPrices>(value); }

json::Value TradesRank::toJson(const TradesRank& value) { return json::encodeRecord(value); }
TradesRank TradesRank::fromJson(const json::Value& value) { return readTradesRecord<TradesRank>(value); }

json::Value TradesStanding::toJson(const TradesStanding& value) { return json::encodeRecord(value); }
TradesStanding TradesStanding::fromJson(const json::Value& value) { return readTradesRecord<TradesStanding>(value); }

}  // namespace tolvex
