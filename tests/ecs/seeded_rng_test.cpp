/*
 * Fixes the exact output of the seeded generator, since a given seed must lead to the same draws
 * every time. The tests check values and also how many steps each draw takes, because one step
 * more or less would shift everything drawn later. Rare draws are reached by running the
 * generator's step backwards to find the state that comes just before a chosen output.
 */
#include "ecs/seeded_rng.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tolvex {
namespace {

constexpr std::uint64_t u64Max = std::numeric_limits<std::uint64_t>::max();

// The state whose next step outputs `output`: each xorshift stage is
// invertible, so undo them in reverse order.
std::uint64_t stateBefore(std::uint64_t output) {
  auto undoLeft = [](std::uint64_t y, int k) {
    std::uint64_t x = y;
    // The lowest k bits of y are already those of x, and each pass makes k more bits right. For k
    // = 17 that is 17 bits at the start and 85 after four passes, enough for all 64.
    for (int i = 0; i < 64 / k + 1; ++i) x = y ^ (x << k);
    return x;
  };
  auto undoRight = [](std::uint64_t y, int k) {
    std::uint64_t x = y;
    for (int i = 0; i < 64 / k + 1; ++i) x = y ^ (x >> k);
    return x;
  };
  return undoLeft(undoRight(undoLeft(output, 17), 7), 13);
}

TEST(SeededRNG, ReproducesTheReferenceSequence) {
  const std::vector<std::uint64_t> expected{1082269761ULL, 1152992998833853505ULL, 11177516664432764457ULL,
                                            17678023832001937445ULL};
  // Seed 0 is replaced by 1, because xorshift never leaves the state 0. From 1 the three stages
  // give 8193, then 8257, then 1082269761, the first value expected.
  for (const std::uint64_t seed : {0ULL, 1ULL}) {
    SCOPED_TRACE(seed);
    SeededRNG rng(seed);
    EXPECT_EQ(rng.state(), 1u);
    for (const auto value : expected) EXPECT_EQ(rng.next(), value);
  }
  EXPECT_EQ(SeededRNG(42).next(), 45454805674ULL);
}

TEST(SeededRNG, DrawsConsumeTheDocumentedSteps) {
  struct Case {
    const char* name;
    std::uint64_t seed;
    std::int64_t (*draw)(SeededRNG&);
    std::int64_t result;
    int steps;
  };
  // Draws whose answer is already certain, such as 3...3 or a chance of 0, still take one step,
  // while a pick with nothing to choose from takes none. For 1...6 the first output, 1082269761,
  // leaves 3 when divided by 6, and 1 + 3 is 4.
  const Case cases[] = {
      {"nextInt 1...6", 1, [](SeededRNG& r) { return r.nextInt(1, 6); }, 4, 1},
      {"nextInt 3...3", 9, [](SeededRNG& r) { return r.nextInt(3, 3); }, 3, 1},
      {"reversed nextInt draws in the ordered range", 1, [](SeededRNG& r) { return r.nextInt(6, 1); }, 4, 1},
      {"nextBool chance 0", 5, [](SeededRNG& r) -> std::int64_t { return r.nextBool(0); }, 0, 1},
      {"nextBool chance above 1", 5, [](SeededRNG& r) -> std::int64_t { return r.nextBool(1.5); }, 1, 1},
      {"weightedPick [1, 3]", 1,
       [](SeededRNG& r) -> std::int64_t {
         return r.weightedPick({1, 3});
       },
       1, 1},
      {"weightedPick []", 1, [](SeededRNG& r) -> std::int64_t { return r.weightedPick({}); }, 0, 0},
      {"weightedPick [0, 0]", 1,
       [](SeededRNG& r) -> std::int64_t {
         return r.weightedPick({0, 0});
       },
       0, 0},
      {"weightedPick [5]", 1, [](SeededRNG& r) -> std::int64_t { return r.weightedPick({5}); }, 0, 1},
      {"weightedPick [0, 4] never picks weight 0", 3,
       [](SeededRNG& r) -> std::int64_t {
         return r.weightedPick({0, 4});
       },
       1, 1},
      {"weightedPick negative total", 1,
       [](SeededRNG& r) -> std::int64_t {
         return r.weightedPick({-3, 2});
       },
       0, 0},
      {"nextBelow 0", 1, [](SeededRNG& r) -> std::int64_t { return static_cast<std::int64_t>(r.nextBelow(0)); }, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeededRNG rng(c.seed);
    SeededRNG reference(c.seed);
    EXPECT_EQ(c.draw(rng), c.result);
    for (int i = 0; i < c.steps; ++i) reference.next();
    EXPECT_EQ(rng.state(), reference.state());
  }
}

TEST(SeededRNG, HostileRangesAndWeightsStayDefined) {
  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  SeededRNG rng(77);
  for (int i = 0; i < 1000; ++i) {
    // This range has 2^64 values, a count that does not fit in 64 bits. Any result is in range, so
    // only the call itself is exercised.
    const auto full = rng.nextInt(lo, hi);
    (void)full;
    const auto wide = rng.nextInt(-10, hi);
    EXPECT_GE(wide, -10);
    const auto pick = rng.weightedPick({hi, hi, hi});
    EXPECT_LT(pick, 3u);
  }
  // Summing these in 64 bits would overflow to a negative total; picked
  // proportionally instead, the tiny weight is practically never chosen.
  SeededRNG heavy(5);
  int tiny = 0;
  for (int i = 0; i < 1000; ++i) tiny += heavy.weightedPick({hi, 1, hi}) == 1;
  EXPECT_EQ(tiny, 0);
}

TEST(SeededRNG, NextDoubleSpansAboveZeroUpToOne) {
  // Doubles just below 2^64 lie 2048 apart. The output 2^64 - 1024 is halfway and rounds up to
  // 2^64, giving 1.0, while one less rounds down and stays below 1.
  EXPECT_EQ(SeededRNG(stateBefore(u64Max - 1023)).nextDouble(), 1.0);
  EXPECT_EQ(SeededRNG(stateBefore(u64Max)).nextDouble(), 1.0);
  EXPECT_LT(SeededRNG(stateBefore(u64Max - 1024)).nextDouble(), 1.0);
  EXPECT_EQ(SeededRNG(stateBefore(1)).nextDouble(), 0x1p-64);
  // A chance of exactly 1 fails only on such a draw.
  EXPECT_FALSE(SeededRNG(stateBefore(u64Max)).nextBool(1.0));
}

TEST(SeededRNG, ShuffleAndChoiceFollowTheBoundedDraw) {
  // Expected orders from an independent implementation of the method.
  std::vector<int> numbers{0, 1, 2, 3, 4, 5};
  SeededRNG a(7);
  a.shuffle(numbers);
  EXPECT_EQ(numbers, (std::vector<int>{0, 3, 5, 4, 1, 2}));
  EXPECT_EQ(a.state(), 8474076621961470850ULL);

  std::string letters = "abcdefgh";
  SeededRNG b(123456789);
  b.shuffle(letters);
  EXPECT_EQ(letters, "agdchbfe");
  EXPECT_EQ(b.state(), 6920732351917961679ULL);

  SeededRNG c(1);
  // One element or none leaves nothing to decide, so the state must not move.
  std::vector<int> one{9};
  c.shuffle(one);
  EXPECT_EQ(c.state(), 1u);
  EXPECT_EQ(c.randomElement(std::vector<int>{}), std::nullopt);
  EXPECT_EQ(c.state(), 1u);
  c.next();
  c.next();
  // (11177516664432764457 * 4) >> 64 is 2.
  EXPECT_EQ(c.randomElement(std::vector<int>{10, 20, 30, 40}), 30);
}

TEST(SeededRNG, JsonFormKeepsTheSeedRule) {
  SeededRNG rng(99);
  rng.next();
  EXPECT_EQ(json::decode<SeededRNG>(json::encode(rng)), rng);
  // Loading applies the same rule as the constructor: a saved state of 0 becomes 1.
  EXPECT_EQ(json::decodeText<SeededRNG>(R"({"state":0})").state(), 1u);
  EXPECT_THROW(json::decodeText<SeededRNG>("{}"), json::DecodeError);
}

}  // namespace
}  // namespace tolvex
