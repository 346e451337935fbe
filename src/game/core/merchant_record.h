// A hero's standing with the merchants and its tallies of trade work. Saved
// with the hero; the item and quest rules change its fields directly.
#pragma once

#include <cstdint>
#include <vector>

#include "ecs/grid.h"
#include "json/json.h"

namespace tolvex {

struct MerchantRecord {
  // Standing points, raised only by positive amounts; the trades content
  // turns them into a price bonus.
  std::int64_t standing = 0;
  // Tiles of sunken wrecks the hero has marked, in the order marked.
  std::vector<TileCoord> wreckMarks{};
  std::int64_t ordersFilled = 0;
  std::int64_t wrecksHauled = 0;
  std::int64_t prizeCatches = 0;

  // The marks compare in order: the same marks in another order differ.
  friend bool operator==(const MerchantRecord&, const MerchantRecord&) = default;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("standing", &MerchantRecord::standing),
                      json::field("wreckMarks", &MerchantRecord::wreckMarks),
                      json::field("ordersFilled", &MerchantRecord::ordersFilled),
                      json::field("wrecksHauled", &MerchantRecord::wrecksHauled),
                      json::field("prizeCatches", &MerchantRecord::prizeCatches)};
  }
};

}  // namespace tolvex
