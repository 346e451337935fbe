/*
 * Turns the merchant progress stored with a world into a hero's record and then drops it; the
 * record must be taken before the clear, which empties its source.
 */
#include "game/items/items_records.h"

namespace tolvex {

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

}  // namespace tolvex
