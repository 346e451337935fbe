/*
 * Checks the JSON form of LegendLair in both directions: a lair with a creature and one without
 * survive the round trip unchanged, while a text that lacks respawnAt is refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "game/combat/combat_records.h"
#include "game/record_cases.h"

namespace tolvex {
namespace {

using namespace testing;  // the shared record cases (game/record_cases.h)

TEST(CombatRecords, ExactFormsRoundTrip) {
  const std::vector<RoundTrip> cases = {
      roundTrip("lair", LegendLair{std::nullopt, 0}, R"({"respawnAt":0.0})"),
      roundTrip("lair with creature", LegendLair{12, 3.5}, R"({"creatureID":12,"respawnAt":3.5})"),
  };
  expectRoundTrips(cases);
}

// An absent creatureID is fine, as the first round trip shows; respawnAt has no such leave.
TEST(CombatRecords, RefusesWhatDoesNotDecode) {
  const Refusal cases[] = {
      {"lair without respawn", as(LegendLair{}), R"({"creatureID":1})", ""},
  };
  expectRefusals(cases);
}

}  // namespace
}  // namespace tolvex
