// The clocks and figures both hosting measurements read: wall and CPU time,
// and how late a 30-a-second tick comes.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tolvex::bench {

inline double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Every thread of this process, so Qt's own helpers count as the host's.
inline double cpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Spread {
  double mean = 0;
  double p99 = 0;
  double max = 0;
};

inline Spread spreadOf(std::vector<double> values) {
  Spread spread;
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  double sum = 0;
  for (const double v : values) sum += v;
  spread.mean = sum / static_cast<double>(values.size());
  const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(values.size())));
  spread.p99 = values[std::max<std::size_t>(rank, 1) - 1];
  spread.max = values.back();
  return spread;
}

// How late each tick came, in milliseconds: its distance from the tick
// before, less the `tickSeconds` it should be. Measured tick to tick rather
// than against one schedule from the first tick, so that a timer whose period
// is a whole number of milliseconds (33 ms) does not read as ever earlier.
inline std::vector<double> latenessMs(const std::vector<double>& tickTimes, double tickSeconds) {
  std::vector<double> late;
  for (std::size_t i = 1; i < tickTimes.size(); ++i) {
    late.push_back(std::max(0.0, tickTimes[i] - tickTimes[i - 1] - tickSeconds) * 1000);
  }
  return late;
}

}  // namespace tolvex::bench
