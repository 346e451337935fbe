// What vendors pay and ask, and the ranks of merchant standing: the sections
// "prices" and "standing" of trades.json (read as described in trades.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/json.h"

namespace tolvex {

// TradesDefinition::Prices.
struct TradesPrices {
  std::map<std::string, double> sellRates{{"raw", 0.35}, {"refined", 0.5}, {"crafted", 0.65}, {"treasure", 0.8}};
  double buyMarkup = 1.6;
  double appetiteBase = 200.0;
  double appetitePerValue = 5.0;
  double priceFloor = 0.4;
  double recoverySeconds = 600.0;
  std::int64_t wantedCount = 2;
  double wantedBonus = 0.5;
  double wantedRotationSeconds = 900.0;
  // Indexed by quality tier; Fine (tier 2) sells below Exceptional (tier 1).
  std::vector<double> qualityBonus{0.0, 0.5, 0.4, 0.8, 1.5, 2.5};

  // The share of a card's value a vendor pays for a card of this stage (an
  // absent stage counts as "raw"). A stage the table lacks gets 0.35, which
  // deliberately does not follow the file's own "raw" entry.
  double sellRate(const std::optional<std::string>& stage) const;

  // 1 + the quality bonus of the tier clamped into the list; 1.0 for every
  // tier when the list is empty.
  double qualityMultiplier(std::int64_t tier) const;

  static constexpr auto jsonFields() {
    using T = TradesPrices;
    return json::fields(json::field("sellRates", &T::sellRates),
                      json::field("buyMarkup", &T::buyMarkup),
                      json::field("appetiteBase", &T::appetiteBase),
                      json::field("appetitePerValue", &T::appetitePerValue),
                      json::field("priceFloor", &T::priceFloor),
                      json::field("recoverySeconds", &T::recoverySeconds),
                      json::field("wantedCount", &T::wantedCount),
                      json::field("wantedBonus", &T::wantedBonus),
                      json::field("wantedRotationSeconds", &T::wantedRotationSeconds),
                      json::field("qualityBonus", &T::qualityBonus));
  }
  static json::Value toJson(const TradesPrices& value);
  static TradesPrices fromJson(const json::Value& value);

  friend bool operator==(const TradesPrices&, const TradesPrices&) = default;
};

// TradesDefinition::Rank: one merchant standing rank.
struct TradesRank {
  std::string name;
  std::int64_t points = 0;

  static constexpr auto jsonFields() {
    return json::fields(json::field("name", &TradesRank::name), json::field("points", &TradesRank::points));
  }
  static json::Value toJson(const TradesRank& value);
  static TradesRank fromJson(const json::Value& value);

  friend bool operator==(const TradesRank&, const TradesRank&) = default;
};

// TradesDefinition::Standing.
struct TradesStanding {
  // Lowest points first: the standing rules take the last listed rank whose
  // points are reached.
  std::vector<TradesRank> ranks{TradesRank{"Stranger", 0}};
  double perRank = 0.02;
  std::int64_t goldPerPoint = 25;

  static constexpr auto jsonFields() {
    using T = TradesStanding;
    return json::fields(json::field("ranks", &T::ranks), json::field("perRank", &T::perRank),
                      json::field("goldPerPoint", &T::goldPerPoint));
  }
  static json::Value toJson(const TradesStanding& value);
  static TradesStanding fromJson(const json::Value& value);

  friend bool operator==(const TradesStanding&, const TradesStanding&) = default;
};

}  // namespace tolvex
