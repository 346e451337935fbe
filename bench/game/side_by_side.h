// Timing two passes in turn in one process: on a shared machine the load
// changes from second to second, so each side runs `rounds` times, the two
// alternating, and the medians are compared.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace tolvex::bench {

inline constexpr int rounds = 7;

inline double millisecondsOf(const auto& pass) {
  const auto start = std::chrono::steady_clock::now();
  pass();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Ours and the other side in turn: the medians as "oursMs" and `otherName`,
// and their ratio.
inline void sideBySide(benchmark::State& state, const auto& ours, const auto& other, const std::string& otherName) {
  std::vector<double> oursMs, otherMs;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      oursMs.push_back(millisecondsOf(ours));
      otherMs.push_back(millisecondsOf(other));
    }
  }
  state.counters["oursMs"] = median(oursMs);
  state.counters[otherName] = median(otherMs);
  state.counters["ratio"] = median(oursMs) / median(otherMs);
}

}  // namespace tolvex::bench
