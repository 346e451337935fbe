/*
 * Pins the JSON text of the trade, respawn, merchant and sort-mode records, and the defaults of
 * slots and cards. The shared record cases check each form in both directions and the refusals
 * when decoding; the remaining tests compare values directly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "game/items/inventory_slot.h"
#include "game/items/items_records.h"
#include "game/record_cases.h"
#include "json/json.h"

namespace tolvex {
namespace {

using namespace testing;  // the shared record cases (game/record_cases.h)

TEST(ItemRecords, ExactFormsRoundTrip) {
  // Fields with fractions are written with a decimal point even when whole, as in 30.0, while
  // counts are plain. An unset standing is left out of a trade state, but a merchant writes every
  // field, zeros included.
  const std::vector<RoundTrip> cases = {
      roundTrip("empty trade state", TradeState{}, R"({"ledger":{},"fishBanks":{}})"),
      roundTrip("trade state",
                TradeState{{{"general|wolf_pelt", {12.5, 30}}},
                           {{"-1,2", {4, 90}}},
                           40,
                           std::nullopt,
                           std::nullopt,
                           std::nullopt,
                           std::nullopt},
                R"({"ledger":{"general|wolf_pelt":{"volume":12.5,"at":30.0}},
                    "fishBanks":{"-1,2":{"left":4,"refillAt":90.0}},"standing":40})"),
      roundTrip("node respawn", NodeRespawn{"oak", {4, 4}, 12}, R"({"cardID":"oak","tile":{"x":4,"y":4},"at":12.0})"),
      roundTrip("merchant", MerchantRecord{},
                R"({"standing":0,"wreckMarks":[],"ordersFilled":0,"wrecksHauled":0,"prizeCatches":0})"),
      roundTrip("sort mode", InventorySortMode::weight, R"("weight")"),
  };
  expectRoundTrips(cases);
}

TEST(ItemRecords, RefusesWhatDoesNotDecode) {
  // A missing field refuses the whole record, even where the default would be empty or zero.
  const Refusal cases[] = {
      {"trade without fish banks", as(TradeState{}), R"({"ledger":{}})", ""},
      {"merchant without prize catches", as(MerchantRecord{}),
       R"({"standing":0,"wreckMarks":[],"ordersFilled":0,"wrecksHauled":0})", ""},
  };
  expectRefusals(cases);
}

TEST(ItemRecords, LegacyMerchant) {
  auto old = json::decodeText<TradeState>(R"({"ledger":{},"fishBanks":{},"standing":40})");
  // The old standing of 40 moves into a merchant with nothing else in it; clearing then leaves a
  // state equal to a new one.
  EXPECT_EQ(old.legacyMerchant(), (MerchantRecord{40, {}, 0, 0, 0}));
  old.clearLegacyMerchant();
  EXPECT_EQ(old, TradeState{});
  // Wreck marks compare in order, so the same two tiles swapped are not equal.
  EXPECT_NE((MerchantRecord{0, {{1, 1}, {2, 2}}}), (MerchantRecord{0, {{2, 2}, {1, 1}}}));
}

TEST(ItemRecords, DefaultsOfSlotsAndCards) {
  const CardInfo info{"Wolf",       ArtRef{},     "",           CardType::creature, {},
                      std::nullopt, std::nullopt, std::nullopt, std::nullopt,       std::nullopt};
  // The count was not given above, so this is the default.
  EXPECT_EQ(info.count, 1);
  EXPECT_FALSE(info.creatureInfo);
  const InventorySlot slot{5, Entity{5}, "oak", "Oak", ArtRef{}, CardType::resource, 3, 0, 0};
  EXPECT_EQ(slot.id, slot.entity.id);
}

}  // namespace
}  // namespace tolvex
