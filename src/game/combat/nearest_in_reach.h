// The nearest of a few places to a tile, when it lies within a fixed reach:
// the creature pass asks it for every creature, once for the heroes that
// wake it and once for the living ones it may target.
//
// The places are sorted by the square of ground they fall in, squares
// reach + 1 tiles wide, so a place within reach of a tile lies in the tile's
// square or one of the eight around it and a question looks at those places
// only. A short list is looked through whole.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ecs/grid.h"

namespace tolvex {

class NearestInReach {
 public:
  // An index into the places and its distance from the tile asked about.
  using Found = std::optional<std::pair<std::size_t, std::int64_t>>;

  // `reach` is at least 0 and far below the coordinates' range.
  NearestInReach(std::vector<TileCoord> places, std::int64_t reach) : places_(std::move(places)), reach_(reach) {
    if (places_.size() <= shortList) return;
    squares_.reserve(places_.size());
    for (std::size_t i = 0; i < places_.size(); ++i) squares_.push_back({squareOf(places_[i]), i});
    std::sort(squares_.begin(), squares_.end());
  }

  // The first place of the list at the smallest (Manhattan) distance from
  // the tile, when that distance is at most the reach; none otherwise.
  Found find(TileCoord from) const {
    Found best;
    const auto consider = [&](std::size_t i) {
      const std::int64_t d = from.manhattan(places_[i]);
      if (d > reach_) return;
      if (!best || d < best->second || (d == best->second && i < best->first)) best = {i, d};
    };
    if (squares_.empty()) {
      for (std::size_t i = 0; i < places_.size(); ++i) consider(i);
      return best;
    }
    const Square centre = squareOf(from);
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      const Square first{centre.x + dx, centre.y - 1};
      const Square last{centre.x + dx, centre.y + 1};
      for (auto it = std::lower_bound(squares_.begin(), squares_.end(), Entry{first, 0});
           it != squares_.end() && !(last < it->square); ++it) {
        consider(it->index);
      }
    }
    return best;
  }

 private:
  static constexpr std::size_t shortList = 8;

  struct Square {
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend auto operator<=>(const Square&, const Square&) = default;
  };
  struct Entry {
    Square square;
    std::size_t index = 0;
    friend auto operator<=>(const Entry&, const Entry&) = default;
  };

  // Rounded down, so that the squares tile the plane evenly across 0.
  std::int64_t floorDiv(std::int64_t v) const {
    const std::int64_t side = reach_ + 1;
    return v / side - (v % side < 0 ? 1 : 0);
  }
  Square squareOf(TileCoord tile) const { return {floorDiv(tile.x), floorDiv(tile.y)}; }

  std::vector<TileCoord> places_;
  std::int64_t reach_;
  std::vector<Entry> squares_;
};

}  // namespace tolvex
