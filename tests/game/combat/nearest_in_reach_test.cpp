// The creature pass asks every creature for its nearest hero through the
// squares of NearestInReach; it must answer exactly as a walk of the whole
// list does (first of the nearest, none beyond the reach), or creatures would
// wake, target and draw differently.
#include "game/combat/nearest_in_reach.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tolvex {
namespace {

NearestInReach::Found walkedWhole(const std::vector<TileCoord>& places, TileCoord from, std::int64_t reach) {
  NearestInReach::Found best;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::int64_t d = from.manhattan(places[i]);
    if (!best || d < best->second) best = {i, d};
  }
  if (best && best->second > reach) return std::nullopt;
  return best;
}

// A fixed scatter, the same on every platform.
struct Scatter {
  std::uint64_t state;
  std::int64_t next(std::int64_t low, std::int64_t high) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return low + static_cast<std::int64_t>((state >> 33) % static_cast<std::uint64_t>(high - low + 1));
  }
};

TEST(NearestInReach, AnswersAsAWalkOfTheWholeList) {
  struct Case {
    std::string name;
    std::size_t places;
    std::int64_t spread;
    TileCoord middle;
  };
  const Case cases[] = {
      {"none", 0, 10, {0, 0}},
      {"a short list", 5, 40, {0, 0}},
      {"just past a short list", 9, 30, {0, 0}},
      {"a crowd round the origin, ties and all", 64, 20, {0, 0}},
      {"a sparse crowd", 64, 200, {-50, 30}},
      {"far out on the negative side", 40, 60, {-1'000'003, -7'777'777}},
      {"near the end of the range", 30, 50, {std::numeric_limits<std::int64_t>::max() - 100, 0}},
      {"near the start of the range", 30, 50, {0, std::numeric_limits<std::int64_t>::min() + 100}},
  };
  constexpr std::int64_t reach = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scatter scatter{c.places * 7919 + 1};
    std::vector<TileCoord> places;
    for (std::size_t i = 0; i < c.places; ++i) {
      places.push_back({c.middle.x + scatter.next(-c.spread, c.spread), c.middle.y + scatter.next(-c.spread, c.spread)});
    }
    // Two heroes on one tile: the first of them is the one found.
    if (places.size() > 2) places.push_back(places[1]);
    const NearestInReach nearest(places, reach);
    const std::int64_t around = c.spread + reach + 2;
    for (int i = 0; i < 4000; ++i) {
      const TileCoord from{c.middle.x + scatter.next(-around, around), c.middle.y + scatter.next(-around, around)};
      ASSERT_EQ(nearest.find(from), walkedWhole(places, from, reach)) << from.description();
    }
    // Every place is found from its own tile, and from each tile at the edge of reach.
    for (const TileCoord at : places) {
      for (const TileCoord from : {at, TileCoord{at.x + reach, at.y}, TileCoord{at.x, at.y - reach},
                                   TileCoord{at.x - 8, at.y + 8}, TileCoord{at.x + reach + 1, at.y}}) {
        ASSERT_EQ(nearest.find(from), walkedWhole(places, from, reach)) << from.description();
      }
    }
  }
}

}  // namespace
}  // namespace tolvex
