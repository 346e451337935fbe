// Crafting quality, guild work orders and the two curves behind every skill
// check: the sections "crafting", "work_orders" and "skills" of trades.json
// (read as described in trades.h).
#pragma once

#include <cstdint>
#include <tuple>

#include "json/json.h"

namespace tolvex {

// TradesDefinition::Crafting. The margin of every formula is the crafter's
// skill minus the recipe's minimum skill.
struct TradesCrafting {
  double exceptionalStart = 10.0;
  double exceptionalSpan = 80.0;
  double exceptionalMax = 0.6;
  double masterworkStart = 30.0;
  double masterworkSpan = 500.0;
  double masterworkMax = 0.12;
  double bonusSpan = 80.0;
  double bonusMax = 0.5;
  double salvageBase = 0.25;
  double salvagePerSkill = 0.004;

  // Each lies in 0 ... its cap. A span of 0 makes a step: the quotient that
  // is not a number at the start itself ends as the cap.
  double exceptionalChance(double margin) const;
  double masterworkChance(double margin) const;
  double bonusChance(double margin) const;

  static constexpr auto jsonFields() {
    using T = TradesCrafting;
    return json::fields(json::field("exceptionalStart", &T::exceptionalStart),
                      json::field("exceptionalSpan", &T::exceptionalSpan),
                      json::field("exceptionalMax", &T::exceptionalMax),
                      json::field("masterworkStart", &T::masterworkStart),
                      json::field("masterworkSpan", &T::masterworkSpan),
                      json::field("masterworkMax", &T::masterworkMax),
                      json::field("bonusSpan", &T::bonusSpan),
                      json::field("bonusMax", &T::bonusMax),
                      json::field("salvageBase", &T::salvageBase),
                      json::field("salvagePerSkill", &T::salvagePerSkill));
  }
  static json::Value toJson(const TradesCrafting& value);
  static TradesCrafting fromJson(const json::Value& value);

  friend bool operator==(const TradesCrafting&, const TradesCrafting&) = default;
};

// TradesDefinition::WorkOrders.
struct TradesWorkOrders {
  std::int64_t boardSlots = 2;
  std::int64_t gearMin = 2;
  std::int64_t gearMax = 5;
  std::int64_t goodsMin = 8;
  std::int64_t goodsMax = 20;
  double skillWindow = 45.0;
  double exceptionalShare = 0.35;
  double exceptionalMinChance = 0.15;
  double pay = 1.6;
  double exceptionalPay = 2.4;
  double standingBase = 3.0;
  double standingPerSkill = 0.12;

  static constexpr auto jsonFields() {
    using T = TradesWorkOrders;
    return json::fields(json::field("boardSlots", &T::boardSlots),
                      json::field("gearMin", &T::gearMin),
                      json::field("gearMax", &T::gearMax),
                      json::field("goodsMin", &T::goodsMin),
                      json::field("goodsMax", &T::goodsMax),
                      json::field("skillWindow", &T::skillWindow),
                      json::field("exceptionalShare", &T::exceptionalShare),
                      json::field("exceptionalMinChance", &T::exceptionalMinChance),
                      json::field("pay", &T::pay),
                      json::field("exceptionalPay", &T::exceptionalPay),
                      json::field("standingBase", &T::standingBase),
                      json::field("standingPerSkill", &T::standingPerSkill));
  }
  static json::Value toJson(const TradesWorkOrders& value);
  static TradesWorkOrders fromJson(const json::Value& value);

  friend bool operator==(const TradesWorkOrders&, const TradesWorkOrders&) = default;
};

// TradesDefinition::Skills.
struct TradesSkills {
  double atMinimum = 0.2;
  double belowStart = 0.1;
  double belowFloor = 0.01;
  double belowSpan = 20.0;
  double realFloor = 10.0;
  double trainingCap = 10.0;
  double gainCurve = 0.85;
  double gainPower = 1.5;

  // The success chance of a task needing `min` to `max` skill: `belowStart`
  // just under the minimum falling to `belowFloor` over `belowSpan` points,
  // `atMinimum` at the minimum rising linearly to `top` at the maximum. A
  // band or span narrower than one point is not divided by, so a zero width
  // never divides by zero.
  double chance(double skill, double min, double max, double top = 1.0) const;

  // The factor on a skill-gain chance at this skill value; never below 0.05.
  double gainFactor(double at) const;

  static constexpr auto jsonFields() {
    using T = TradesSkills;
    return json::fields(json::field("atMinimum", &T::atMinimum),   json::field("belowStart", &T::belowStart),
                      json::field("belowFloor", &T::belowFloor), json::field("belowSpan", &T::belowSpan),
                      json::field("realFloor", &T::realFloor),   json::field("trainingCap", &T::trainingCap),
                      json::field("gainCurve", &T::gainCurve),   json::field("gainPower", &T::gainPower));
  }
  static json::Value toJson(const TradesSkills& value);
  static TradesSkills fromJson(const json::Value& value);

  friend bool operator==(const TradesSkills&, const TradesSkills&) = default;
};

}  // namespace tolvex
