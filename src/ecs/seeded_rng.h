// The rules' source of chance: a 64-bit xorshift generator (shifts 13, 7, 17).
// Every roll, pick and shuffle of the rules draws from one, so that a world's
// course follows from its seed and what the players do. The operations below
// consume the generator in exactly the documented number of steps; a save and
// reopen only continues the same sequence if that never changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json.h"

namespace tolvex {

class SeededRNG {
 public:
  // A seed of 0 gives state 1: from state 0 xorshift only ever yields 0.
  explicit SeededRNG(std::uint64_t seed);

  std::uint64_t state() const { return state_; }

  // One step; its output.
  std::uint64_t next();

  // One step: the output times 2^-64, so never 0 and at most 1.0.
  double nextDouble();

  // One step: lower + (output modulo width) on the closed range lower...upper.
  // Mended for ranges the rules never mean to build: a reversed range draws
  // between the smaller and the larger bound, and a range whose width does not
  // fit 64 bits is computed modulo 2^64, never overflowing.
  std::int64_t nextInt(std::int64_t lower, std::int64_t upper);

  // One step: chance > nextDouble().
  bool nextBool(double chance = 0.5);

  // Index with probability proportional to its weight. An empty list, or a
  // total of 0 or less, gives 0 without a step; otherwise one step. The total
  // is summed in 128 bits, so weights whose sum overflows 64 bits still pick
  // proportionally instead of overflowing. Callers must not index an empty
  // list with the 0 it returns.
  std::size_t weightedPick(const std::vector<std::int64_t>& weights);

  // Uniform value in 0 ..< upperBound by the nearly-divisionless method: one
  // step, more only on the rare rejected draw. An upper bound of 0 gives 0
  // without a step.
  std::uint64_t nextBelow(std::uint64_t upperBound);

  // In-place shuffle: for j from 0 to n - 2, swap j with j + nextBelow(n - j).
  // Lists of 0 or 1 elements draw nothing.
  template <class List>
  void shuffle(List& list) {
    const std::size_t n = list.size();
    if (n < 2) return;
    using std::swap;
    for (std::size_t j = 0; j + 1 < n; ++j) {
      const auto r = static_cast<std::size_t>(nextBelow(n - j));
      if (r != 0) swap(list[j], list[j + r]);
    }
  }

  // An index drawn below count; none (and no step) for an empty list.
  std::optional<std::size_t> randomIndex(std::size_t count);

  template <class List>
  auto randomElement(const List& list) -> std::optional<std::decay_t<decltype(list[0])>> {
    if (auto i = randomIndex(list.size())) return list[*i];
    return std::nullopt;
  }

  friend bool operator==(const SeededRNG&, const SeededRNG&) = default;

  // {"state": n}; reading goes through the seed rule, so a state of 0 reads as 1.
  static json::Value toJson(const SeededRNG& rng);
  static SeededRNG fromJson(const json::Value& value);

 private:
  std::uint64_t state_;
};

}  // namespace tolvex
