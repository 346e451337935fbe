// What one run measured: on the host's side, how steady its ticks stayed and
// what hosting cost; on the devices' side, how often each heard the host.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "attack.h"
#include "bench_clock.h"

namespace tolvex::bench::load {

struct DeviceFigures {
  double updatesPerSecond = 0;
  // The longest time without an update, the window's edges counting as
  // updates: a device that stopped hearing the host shows it.
  double longestGapSeconds = 0;
  // Why the device stopped playing ("disconnected", "refused", "sent-home");
  // empty while it plays.
  std::string lost;
};

struct HostFigures {
  // Milliseconds.
  Spread tickLateness;
  double ticksPerSecond = 0;
  // CPU seconds of every thread of the host per wall second: 1 is a core.
  double cpuShare = 0;
  double maxRssMiB = 0;
  std::int64_t players = 0;
};

struct RunFigures {
  HostFigures host;
  std::vector<DeviceFigures> devices;
  std::array<AttackCounts, attackCount> attacks{};
  // Bytes of the inflating stream the bomb peers sent, 0 without them.
  std::int64_t bombBytes = 0;
};

}  // namespace tolvex::bench::load
