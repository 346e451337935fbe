// The trade tuning of trades.json: its key conversion, its strict reading and
// the formulas the rules call.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "content/content_folder.h"
#include "content/trades.h"
#include "test_folders.h"

namespace tolvex {
namespace {

// Parses the fixture anew on each call, so a test can erase or replace keys in its own copy
// without changing what another test reads.
json::Value completeTradesJson() {
  return json::parse(
      readContentFile(contentFilePath(tolvex::test_folders::fixtures() / "content" / "trades_complete", "trades")));
}

// Underscores between words are dropped, the first word becomes lower case and later words get one
// capital, so "bank_MAX" gives "bankMax". Underscores at either end stay, a run between words
// counts as one, and a key with no inner underscore comes back unchanged, capitals included.
TEST(TradesFieldName, ConvertsSnakeCaseRecordKeys) {
  struct Case {
    const char* key;
    const char* field;
  };
  const Case cases[] = {
      {"rare_finds", "rareFinds"},
      {"work_orders", "workOrders"},
      {"rareFinds", "rareFinds"},
      {"RARE_FINDS", "rareFinds"},
      {"bank_MAX", "bankMax"},
      {"Gathering", "Gathering"},
      {"_rare_finds_", "_rareFinds_"},
      {"rare__finds", "rareFinds"},
      {"pay_", "pay_"},
      {"__", "__"},
      {"", ""},
      {"a_b_c", "aBC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(tradesFieldName(c.key), c.field);
  }
}

// The expected values are those written in the fixture, so a change to that file has to be matched
// here.
TEST(TradesReading, ReadsEveryKeyOfACompleteFile) {
  const auto trades = json::decode<TradesDefinition>(completeTradesJson());

  ASSERT_EQ(trades.gathering.richness.size(), 3u);
  EXPECT_EQ(trades.gathering.richness[1].names.at("mining"), "Rich");
  EXPECT_EQ(trades.gathering.rareFinds.at("mining").front().cardId, "star_sapphire");
  EXPECT_DOUBLE_EQ(trades.gathering.rareFinds.at("Foraging").front().minSkill, 40.5);
  EXPECT_EQ(trades.gathering.guardLevelBonus, 3);
  // Fatal, unlike the checks around it, because the next line dereferences the pointer that
  // water() returns.
  ASSERT_NE(trades.fishing.water("lava"), nullptr);
  EXPECT_EQ(trades.fishing.water("lava")->rodTier, 2);
  EXPECT_EQ(trades.fishing.haulPearls, 5);
  EXPECT_EQ(trades.fishing.pearl, "river_pearl");
  EXPECT_DOUBLE_EQ(trades.prices.sellRates.at("raw"), 0.3);
  EXPECT_EQ(trades.standing.ranks.back().name, "Trusted");
  EXPECT_DOUBLE_EQ(trades.crafting.salvagePerSkill, 0.005);
  EXPECT_EQ(trades.workOrders.boardSlots, 3);
  EXPECT_DOUBLE_EQ(trades.skills.gainPower, 2.0);
}

// Map keys are ids: the conversion must never touch them, so a skill spelled
// with a capital never matches the skill id.
TEST(TradesReading, LeavesMapKeysAsWritten) {
  const auto trades = json::decode<TradesDefinition>(completeTradesJson());
  EXPECT_EQ(trades.gathering.rareFinds.count("foraging"), 0u);
  EXPECT_EQ(trades.gathering.rareFinds.count("Foraging"), 1u);
}

TEST(TradesReading, AcceptsFieldNamesAndPrefersSnakeCaseWhenBothAppear) {
  auto document = completeTradesJson();
  // A reference into the document, so the edits below are seen by the decode calls that follow.
  auto& crafting = document["crafting"];
  // The snake_case key has to go first: it wins over the field name, and 0.33 would not be read
  // while it is present.
  crafting.erase("bonus_max");
  crafting["bonusMax"] = 0.33;
  EXPECT_DOUBLE_EQ(json::decode<TradesDefinition>(document).crafting.bonusMax, 0.33);

  crafting["bonus_max"] = 0.44;
  EXPECT_DOUBLE_EQ(json::decode<TradesDefinition>(document).crafting.bonusMax, 0.44);
}

// Each case damages one place in an otherwise complete file, so the error can be put down to that
// damage. A missing key is refused and not filled from the built-in values, even deep inside a
// list element or when a whole section is gone.
TEST(TradesReading, RefusesAFileWithAnyKeyMissingNullOrOfTheWrongType) {
  struct Case {
    const char* what;
    const char* pointer;
    json::Value replacement;  // null pointer value: the key is removed
    // Decides between erasing and replacing. The replacement alone cannot tell them apart, because
    // nullptr also stands for a JSON null that is written into the file, as in "a null number".
    bool remove;
  };
  const Case cases[] = {
      {"one fishing key", "/fishing/haul_pearls", nullptr, true},
      {"names of one grade", "/gathering/richness/1/names", nullptr, true},
      {"fish of one water", "/fishing/waters/1/fish", nullptr, true},
      {"a whole section", "/skills", nullptr, true},
      {"a null number", "/prices/buy_markup", nullptr, false},
      {"a fractional integer", "/fishing/bank_min", 2.5, false},
      {"text for a number", "/work_orders/pay", "1.6", false},
      {"a number for text", "/fishing/pearl", 3, false},
      {"a list for a map", "/prices/sell_rates", json::Value::array(), false},
      {"a bad element of a map", "/prices/sell_rates/raw", "cheap", false},
      {"a bad list element", "/standing/ranks/1/points", true, false},
      {"a section that is a list", "/crafting", json::Value::array(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto document = completeTradesJson();
    const json::Value::json_pointer pointer(c.pointer);
    if (c.remove) {
      // Erasing needs the containing object and the last key: "/gathering/richness/1/names" splits
      // into "/gathering/richness/1" and "names". For "/skills" the parent is the document itself.
      document[pointer.parent_pointer()].erase(pointer.back());
    } else {
      document[pointer] = c.replacement;
    }
    EXPECT_THROW(json::decode<TradesDefinition>(document), json::DecodeError);
  }
}

TEST(TradesReading, NamesTheMissingKeyInTheError) {
  auto document = completeTradesJson();
  document["fishing"].erase("haul_pearls");
  // Caught by hand and not with EXPECT_THROW because the text of the error is checked as well.
  try {
    json::decode<TradesDefinition>(document);
    FAIL() << "a file without haul_pearls must not read";
  } catch (const json::DecodeError& error) {
    // The error carries the converted field name, haulPearls, and not the haul_pearls spelling of
    // the file.
    EXPECT_NE(std::string(error.what()).find("haulPearls"), std::string::npos) << error.what();
  }
}

// A default-constructed definition has to work without a file: lookups on its empty lists give
// null or no value, and an unknown grade gives a default Richness.
TEST(TradesBuiltIn, HasNoWatersFindsGuardiansOrJunk) {
  const TradesDefinition trades;
  EXPECT_TRUE(trades.fishing.waters.empty());
  EXPECT_EQ(trades.fishing.water("ocean"), nullptr);
  EXPECT_TRUE(trades.gathering.rareFinds.empty());
  EXPECT_FALSE(trades.gathering.guardian("iron_vein").has_value());
  EXPECT_TRUE(trades.fishing.junk.empty());
  EXPECT_EQ(trades.gathering.richnessGrade("rich"), TradesDefinition::Richness{});
  EXPECT_EQ(trades.standing.ranks, (std::vector<TradesDefinition::Rank>{{"Stranger", 0}}));
  // Both ends of the range count, hence the + 1: there are 31 whole distances to choose from.
  EXPECT_EQ(trades.fishing.markDistanceMax - trades.fishing.markDistanceMin + 1, 31);
}

// Ids are compared exactly, including case. What a miss gives depends on the lookup: guardian()
// has no value, water() is null, and richnessGrade() falls back to a usable grade.
TEST(TradesLookups, TakeTheFirstExactMatch) {
  const auto trades = json::decode<TradesDefinition>(completeTradesJson());
  EXPECT_DOUBLE_EQ(trades.gathering.richnessGrade("rich").uses, 1.5);
  // "Rich" is the display name of the grade whose id is "rich", so it matches no id and yields the
  // "normal" grade with its factor of 1.0.
  EXPECT_EQ(trades.gathering.richnessGrade("Rich").id, "normal");
  EXPECT_DOUBLE_EQ(trades.gathering.richnessGrade("Rich").uses, 1.0);
  EXPECT_EQ(trades.gathering.guardian("iron_vein"), "rock_golem");
  EXPECT_FALSE(trades.gathering.guardian("Iron_vein").has_value());
  EXPECT_EQ(trades.fishing.water("Ocean"), nullptr);

  TradesDefinition::Gathering empty;
  // With no grades at all, not even "normal" can be found, and the last resort is a default
  // Richness.
  empty.richness.clear();
  EXPECT_EQ(empty.richnessGrade("normal"), TradesDefinition::Richness{});
}

TEST(TradesPrices, SellRateFallsBackTo035NotToTheFilesRaw) {
  TradesDefinition::Prices prices;
  prices.sellRates = {{"raw", 0.3}, {"refined", 0.45}};
  EXPECT_DOUBLE_EQ(prices.sellRate("raw"), 0.3);
  // No category means "raw", so the rate comes from the table while it has that entry.
  EXPECT_DOUBLE_EQ(prices.sellRate(std::nullopt), 0.3);
  // An unknown category gets the fixed 0.35, although this table sets "raw" to 0.3.
  EXPECT_DOUBLE_EQ(prices.sellRate("treasure"), 0.35);
  prices.sellRates.clear();
  EXPECT_DOUBLE_EQ(prices.sellRate(std::nullopt), 0.35);
  EXPECT_DOUBLE_EQ(TradesDefinition::Prices{}.sellRate("crafted"), 0.65);
}

// Tiers below the table count as no bonus and tiers above it as the last one, so 9 pays 3.5 like
// tier 5. The 64-bit extremes check that the clamping does not overflow.
TEST(TradesPrices, QualityMultiplierClampsTheTier) {
  const TradesDefinition::Prices prices;
  struct Case {
    std::int64_t tier;
    double multiplier;
  };
  // The multipliers do not rise steadily: tier 1 gives 1.5 and tier 2 gives 1.4.
  const Case cases[] = {{0, 1.0},
                        {1, 1.5},
                        {2, 1.4},
                        {3, 1.8},
                        {4, 2.5},
                        {5, 3.5},
                        {9, 3.5},
                        {-1, 1.0},
                        {std::numeric_limits<std::int64_t>::min(), 1.0},
                        {std::numeric_limits<std::int64_t>::max(), 3.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tier);
    EXPECT_DOUBLE_EQ(prices.qualityMultiplier(c.tier), c.multiplier);
  }
  TradesDefinition::Prices flat;
  // An empty table leaves no last entry to clamp to, so the multiplier is a neutral 1.0.
  flat.qualityBonus.clear();
  EXPECT_DOUBLE_EQ(flat.qualityMultiplier(3), 1.0);
}

TEST(TradesCrafting, ChancesRiseFromTheStartToTheCap) {
  const TradesDefinition::Crafting crafting;
  struct Case {
    double margin, exceptional, masterwork, bonus;
  };
  const Case cases[] = {
      {50, 0.5, 0.04, 0.5}, {100, 0.6, 0.12, 0.5}, {5, 0.0, 0.0, 0.0625}, {-20, 0.0, 0.0, 0.0}, {1e9, 0.6, 0.12, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.margin);
    EXPECT_DOUBLE_EQ(crafting.exceptionalChance(c.margin), c.exceptional);
    EXPECT_DOUBLE_EQ(crafting.masterworkChance(c.margin), c.masterwork);
    EXPECT_DOUBLE_EQ(crafting.bonusChance(c.margin), c.bonus);
  }
}

TEST(TradesCrafting, ASpanOfZeroMakesAStepThatIncludesTheStart) {
  TradesDefinition::Crafting crafting;
  crafting.exceptionalSpan = 0;
  crafting.bonusSpan = 0;
  EXPECT_DOUBLE_EQ(crafting.exceptionalChance(9.9), 0.0);
  EXPECT_DOUBLE_EQ(crafting.exceptionalChance(10), 0.6);
  EXPECT_DOUBLE_EQ(crafting.exceptionalChance(11), 0.6);
  EXPECT_DOUBLE_EQ(crafting.bonusChance(0), 0.5);
  EXPECT_DOUBLE_EQ(crafting.bonusChance(-1), 0.0);
}

// Within the band the chance climbs from 0.2 at the minimum to the top: skill 50 in 40 to 80 is a
// quarter of the way, 0.2 + 0.8 * 0.25 = 0.4. Just below the minimum it drops to 0.1, then sinks
// to a floor of 0.01.
TEST(TradesSkills, ChanceFollowsTheCurve) {
  const TradesDefinition::Skills skills;
  struct Case {
    const char* what;
    double skill, min, max, top, expected;
  };
  // A band narrower than one point is measured as one point wide, so 40.5 in 40 to 40.5 gives 0.2
  // + 0.8 * 0.5 = 0.6 although the skill is at the maximum. This also keeps a band of zero from
  // dividing by zero.
  const Case cases[] = {
      {"inside the band", 50, 40, 80, 1.0, 0.4},     {"half the span below", 30, 40, 80, 1.0, 0.055},
      {"far below", 10, 40, 80, 1.0, 0.01},          {"at the minimum", 40, 40, 80, 1.0, 0.2},
      {"a hair below", 40 - 1e-9, 40, 80, 1.0, 0.1}, {"band narrower than a point", 40.5, 40, 40.5, 1.0, 0.6},
      {"band of zero", 41, 40, 40, 1.0, 1.0},        {"above the maximum", 95, 40, 80, 0.95, 0.95},
      {"gathering top", 60, 40, 80, 0.95, 0.575},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(skills.chance(c.skill, c.min, c.max, c.top), c.expected, 1e-9);
  }
  // Without a fourth argument the top is 1.0.
  EXPECT_DOUBLE_EQ(skills.chance(50, 40, 80), 0.4);

  TradesDefinition::Skills narrow;
  narrow.belowSpan = 0.5;  // not divided by: one point below already reaches the floor
  EXPECT_NEAR(narrow.chance(39.75, 40, 80), 0.1 - 0.09 * 0.25, 1e-12);
  EXPECT_DOUBLE_EQ(narrow.chance(30, 40, 80), 0.01);
}

// The values fit 1 - 0.85 * (skill / 100)^1.5, held between 0.05 and 1: skill 50 gives about
// 0.6995 and skill 100 gives 0.15. Negative skill counts as zero.
TEST(TradesSkills, GainFactorFallsTowardMasteryAndStopsAtTheFloor) {
  const TradesDefinition::Skills skills;
  EXPECT_DOUBLE_EQ(skills.gainFactor(0), 1.0);
  EXPECT_DOUBLE_EQ(skills.gainFactor(-40), 1.0);
  EXPECT_NEAR(skills.gainFactor(50), 0.6995, 1e-4);
  EXPECT_DOUBLE_EQ(skills.gainFactor(100), 0.15);
  EXPECT_DOUBLE_EQ(skills.gainFactor(108), 0.05);
  EXPECT_DOUBLE_EQ(skills.gainFactor(1e12), 0.05);
  // The floor is reached between 107.5 and 108, so the curve goes on falling past 100.
  EXPECT_GT(skills.gainFactor(107.5), 0.05);
}

}  // namespace
}  // namespace tolvex
