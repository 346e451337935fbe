// The hostile peers of a run, on a thread of their own with one poll loop
// (agent_loop.h), so that sending their floods never holds up the devices'
// event loop. The thread makes the payloads while the devices join, attacks
// from attack() until stop(), and ends by itself at `untilSeconds` whatever
// happens.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "agent_loop.h"
#include "attack.h"
#include "hostile_peer.h"

namespace tolvex::bench::load {

class HostileCrowd {
 public:
  // `untilSeconds` is on the steady clock of bench_clock.h.
  // The peers are dealt the attacks whose bit is set in `selected` (bit k
  // for attacks[k]).
  HostileCrowd(int peers, std::uint32_t selected, std::uint16_t port, std::uint32_t seed, double untilSeconds);
  ~HostileCrowd();
  HostileCrowd(const HostileCrowd&) = delete;
  HostileCrowd& operator=(const HostileCrowd&) = delete;

  // Whether the payloads are made (the bomb takes seconds), so that an
  // attack starts at once.
  bool ready() const { return loop_->ready(); }
  void attack() { loop_->start(); }
  // Closes every connection and ends the thread; the counts are final after.
  void stop();

  // Each kind's counts, all its peers together; read after stop().
  const std::array<AttackCounts, attackCount>& counts() const { return counts_; }
  std::int64_t bombBytes() const { return bombBytes_; }

 private:
  AgentLoop::Agents make(int peers, std::uint32_t selected, std::uint16_t port, std::uint32_t seed);

  // Made on the loop's thread before any peer, which refers to them.
  AttackPayloads payloads_;
  std::array<AttackCounts, attackCount> counts_{};
  std::atomic<std::int64_t> bombBytes_{0};
  std::unique_ptr<AgentLoop> loop_;
};

}  // namespace tolvex::bench::load
