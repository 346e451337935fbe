/*
 * Pins the JSON text of the respawn, warp, travel target and cast records, and the arithmetic and
 * identity they offer in memory. Tables of named cases go to the shared helpers, one for values
 * and their exact text, one for text that must be refused. The remaining tests check single values
 * directly.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/magic/magic_records.h"
#include "game/record_cases.h"
#include "json/json.h"

namespace tolvex {
namespace {

using namespace testing;  // the shared record cases (game/record_cases.h)

// A case with a payload nests it under "_0", while a plain one such as town holds an empty object.
// Whole times are written as 1.0, and a cast without a destination leaves the key out instead of
// writing null.
TEST(MagicRecords, ExactFormsRoundTrip) {
  const std::vector<RoundTrip> cases = {
      roundTrip("respawn town", RespawnPoint::town(), R"({"town":{}})"),
      roundTrip("respawn shrine", RespawnPoint::shrine({3, -4}), R"({"shrine":{"_0":{"x":3,"y":-4}}})"),
      roundTrip("warp source", WarpSource::gate, R"("gate")"),
      roundTrip("waystone", TravelTarget::waystone("ws_havenbrook"), R"({"waystone":{"_0":"ws_havenbrook"}})"),
      roundTrip("rune", TravelTarget::rune(4711), R"({"rune":{"_0":4711}})"),
      roundTrip("cast", ActiveCast{"recall", TravelTarget::rune(3), 1, 2.5},
                R"({"spellID":"recall","destination":{"rune":{"_0":3}},"startedAt":1.0,"endsAt":2.5})"),
      roundTrip("cast without destination", ActiveCast{"spark", std::nullopt, 1, 2},
                R"({"spellID":"spark","startedAt":1.0,"endsAt":2.0})"),
  };
  expectRoundTrips(cases);
}

TEST(MagicRecords, RefusesWhatDoesNotDecode) {
  // A well-formed tile, so the first case is refused for naming two cases at once and not for a
  // bad shrine.
  const std::string tile = R"({"x":0,"y":0})";
  const Refusal cases[] = {
      {"town and shrine", as(RespawnPoint{}), R"({"town":{},"shrine":{"_0":)" + tile + "}}", invalidKeys},
      {"shrine without tile", as(RespawnPoint{}), R"({"shrine":{}})", ""},
      {"capital warp source", as(WarpSource{}), R"("Gate")", ""},
      {"cast without end", as(ActiveCast{}), R"({"spellID":"a","startedAt":0})", ""},
      {"waystone and rune", as(TravelTarget{}), R"({"waystone":{"_0":"a"},"rune":{"_0":1}})", invalidKeys},
      {"rune id as text", as(TravelTarget{}), R"({"rune":{"_0":"1"}})", ""},
      {"negative rune id", as(TravelTarget{}), R"({"rune":{"_0":-1}})", ""},
  };
  expectRefusals(cases);
}

// Unknown keys are skipped both beside the case and inside its payload, unlike a second known
// case, which is refused above.
TEST(MagicRecords, IgnoresKeysThatNameNoCase) {
  EXPECT_EQ(json::decodeText<TravelTarget>(R"({"waystone":{"_0":"w","z":1},"zz":0})"), TravelTarget::waystone("w"));
}

TEST(TravelRecords, CastProgressAndTargetIdentity) {
  // Lasts from 10 to 12, so time 11 gives (11 - 10) / 2 = 0.5; times outside that span are held to
  // 0 and 1.
  const ActiveCast cast{"spark", std::nullopt, 10, 12};
  EXPECT_EQ(cast.progress(9), 0);
  EXPECT_EQ(cast.progress(11), 0.5);
  EXPECT_EQ(cast.progress(13), 1);
  // A cast of no length counts as complete, even at a time before its start.
  EXPECT_EQ((ActiveCast{"spark", std::nullopt, 5, 5}).progress(0), 1);

  // The set merges equal values, so a size of one shows that equal targets hash alike.
  const std::set<std::size_t> hashes{std::hash<TravelTarget>{}(TravelTarget::rune(1)),
                                     std::hash<TravelTarget>{}(TravelTarget::rune(1))};
  EXPECT_EQ(hashes.size(), 1u);
  EXPECT_NE(TravelTarget::rune(1), TravelTarget::rune(2));
  EXPECT_EQ(TravelTarget::waystone("w").waystoneID(), "w");
  EXPECT_EQ(TravelTarget::waystone("w").runeID(), std::nullopt);
}

}  // namespace
}  // namespace tolvex
