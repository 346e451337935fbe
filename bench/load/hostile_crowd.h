// The hostile peers of a run, on a thread of their own with one poll loop,
// so that sending their floods never holds up the devices' event loop. The
// thread makes the payloads while the devices join, attacks from attack()
// until stop(), and ends by itself at `untilSeconds` whatever happens.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "attack.h"

namespace tolvex::bench::load {

class HostileCrowd {
 public:
  // `untilSeconds` is on the steady clock of bench_clock.h.
  HostileCrowd(int peers, std::uint16_t port, std::uint32_t seed, double untilSeconds);
  ~HostileCrowd();
  HostileCrowd(const HostileCrowd&) = delete;
  HostileCrowd& operator=(const HostileCrowd&) = delete;

  // Whether the payloads are made (the bomb takes seconds), so that an
  // attack starts at once.
  bool ready() const { return ready_; }
  void attack() { attacking_ = true; }
  // Closes every connection and ends the thread; the counts are final after.
  void stop();

  // Each kind's counts, all its peers together; read after stop().
  const std::array<AttackCounts, attackCount>& counts() const { return counts_; }
  std::int64_t bombBytes() const { return bombBytes_; }

 private:
  void run(int peers, std::uint16_t port, std::uint32_t seed, double untilSeconds);

  std::atomic<bool> ready_{false};
  std::atomic<bool> attacking_{false};
  std::atomic<bool> stopping_{false};
  std::array<AttackCounts, attackCount> counts_{};
  std::atomic<std::int64_t> bombBytes_{0};
  std::thread thread_;
};

}  // namespace tolvex::bench::load
