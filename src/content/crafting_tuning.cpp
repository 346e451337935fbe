/*
 * Computes crafting chances, a skill chance and a gain factor from tunable numbers, and converts
 * the records holding them to and from JSON. The crafting chances share one linear ramp held
 * between 0 and a cap, while the skill chance follows one line from the minimum upwards and
 * another below it.
 */
#include "content/crafting_tuning.h"

#include <cmath>

#include "content/trades.h"

namespace tolvex {
namespace {

// The comparisons are written out so that a quotient that is not a number
// (0 / 0 with a span of 0) falls through to the cap and then stays there.
double lowerTo(double value, double cap) { return value < cap ? value : cap; }
double raiseTo0(double value) { return value >= 0 ? value : 0.0; }

// With start 10, span 50 and cap 0.3, a margin of 20 gives 10 / 50 = 0.2, a margin of 40 is held
// at 0.3 and a margin of 5 gives 0.
double rampChance(double margin, double start, double span, double cap) {
  return raiseTo0(lowerTo((margin - start) / span, cap));
}

}  // namespace

double TradesCrafting::exceptionalChance(double margin) const {
  return rampChance(margin, exceptionalStart, exceptionalSpan, exceptionalMax);
}

double TradesCrafting::masterworkChance(double margin) const {
  return rampChance(margin, masterworkStart, masterworkSpan, masterworkMax);
}

double TradesCrafting::bonusChance(double margin) const { return rampChance(margin, 0.0, bonusSpan, bonusMax); }

double TradesSkills::chance(double skill, double min, double max, double top) const {
  if (skill >= min) {
    double t = skill - min;
    // A range narrower than 1 is not divided by, which avoids a division by zero when max equals
    // min; one point above min then already gives top.
    if (max - min >= 1) t /= max - min;
    return (top - atMinimum) * std::min(t, 1.0) + atMinimum;
  }
  double d = min - skill;
  if (belowSpan >= 1) d /= belowSpan;
  return belowStart - (belowStart - belowFloor) * std::min(d, 1.0);
}

double TradesSkills::gainFactor(double at) const {
  const double x = (at < 0 ? 0.0 : at) / 100.0;
  const double factor = 1.0 - gainCurve * std::pow(x, gainPower);
  // Written so that a factor that is not a number also ends at 0.05.
  return factor >= 0.05 ? factor : 0.05;
}

json::Value TradesCrafting::toJson(const TradesCrafting& value) { return json::encodeRecord(value); }
TradesCrafting TradesCrafting::fromJson(const json::Value& value) { return readTradesRecord<TradesCrafting>(value); }

json::Value TradesWorkOrders::toJson(const TradesWorkOrders& value) { return json::encodeRecord(value); }
TradesWorkOrders TradesWorkOrders::fromJson(const json::Value& value) {
  return readTradesRecord<TradesWorkOrders>(value);
}

json::Value TradesSkills::toJson(const TradesSkills& value) { return json::encodeRecord(value); }
TradesSkills TradesSkills::fromJson(const json::Value& value) { return readTradesRecord<TradesSkills>(value); }

}  // namespace tolvex
