/*
 * Looks up pity counts, gathers a version-2 world's merchant progress into one hero record, and
 * turns respawn points into tagged JSON and back. Call `legacyMerchant` before
 * `clearLegacyMerchant`, which discards the fields it copies from.
 */
#include "game/core/rules_state.h"

namespace tolvex {

std::int64_t LootProgress::pity(std::int64_t tier) const {
  const auto it = pityKills.find(std::to_string(tier));
  return it == pityKills.end() ? 0 : it->second;
}

MerchantRecord TradeState::legacyMerchant() const {
  MerchantRecord record;
  record.standing = standing.value_or(0);
  if (wreckMarks) record.wreckMarks = *wreckMarks;
  record.ordersFilled = ordersFilled.value_or(0);
  record.wrecksHauled = wrecksHauled.value_or(0);
  record.prizeCatches = prizeCatches.value_or(0);
  return record;
}

void TradeState::clearLegacyMerchant() {
  standing.reset();
  wreckMarks.reset();
  ordersFilled.reset();
  wrecksHauled.reset();
  prizeCatches.reset();
}

json::Value RespawnPoint::toJson(const RespawnPoint& point) {
  if (point.shrineTile) return json::taggedCase("shrine", {{"_0", json::encode(*point.shrineTile)}});
  return json::taggedCase("town");
}

RespawnPoint RespawnPoint::fromJson(const json::Value& value) {
  // The code below takes index 0 as the town, so these names must keep their order.
  const auto index = json::readCase(value, {"town", "shrine"});
  const std::string_view name = index == 0 ? "town" : "shrine";
  const json::Value& payload = json::casePayload(value, name);
  if (index == 0) return town();
  try {
    return shrine(json::required<TileCoord>(payload, "_0"));
  } catch (const json::DecodeError& e) {
    // This call must not return: no value follows the catch for the function to give back.
    json::detail::rethrowWithKey(e, name);
  }
}

}  // namespace tolvex
