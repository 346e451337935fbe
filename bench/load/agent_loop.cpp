/*
 * Drives a set of agents from one thread around a single poll. Each pass collects the agents'
 * descriptors, waits once, then hands every agent its own slice of the results. Agents are made,
 * run and closed on that thread.
 */
#include "agent_loop.h"

#include <cerrno>
#include <cstddef>

#include "bench_clock.h"

namespace tolvex::bench::load {

namespace {

// How long one poll waits at most: the trickles and budgets are paced in
// tenths of a second, and stop() is seen within this.
constexpr int pollMs = 10;

}  // namespace

AgentLoop::AgentLoop(std::function<Agents()> make, double untilSeconds)
    : thread_([this, make = std::move(make), untilSeconds] { run(make, untilSeconds); }) {}

AgentLoop::~AgentLoop() { stop(); }

void AgentLoop::stop() {
  stopping_ = true;
  // After a join this is false, so the destructor may follow an explicit stop().
  if (thread_.joinable()) thread_.join();
}

void AgentLoop::run(const std::function<Agents()>& make, double untilSeconds) {
  agents_ = make();
  bool begun = false;
  std::vector<pollfd> fds;
  std::vector<std::size_t> firsts(agents_.size() + 1);
  while (!stopping_ && steadySeconds() < untilSeconds) {
    double now = steadySeconds();
    if (!ready_) {
      bool all = true;
      // Agents behind the first unready one aren't asked in this pass.
      for (const auto& agent : agents_) all = all && agent->ready();
      ready_ = all;
    }
    if (started_ && !begun) {
      begun = true;
      for (const auto& agent : agents_) agent->begin(now);
    }
    fds.clear();
    for (std::size_t i = 0; i < agents_.size(); ++i) {
      // Agents adding 2, 0 and 3 descriptors give offsets 0, 2, 2, 5; the second gets an empty
      // span.
      firsts[i] = fds.size();
      agents_[i]->prepare(now, fds);
    }
    firsts[agents_.size()] = fds.size();
    if (::poll(fds.data(), fds.size(), pollMs) < 0 && errno != EINTR) break;
    now = steadySeconds();
    for (std::size_t i = 0; i < agents_.size(); ++i) {
      agents_[i]->handle(std::span<const pollfd>(fds.data() + firsts[i], firsts[i + 1] - firsts[i]), now);
    }
  }
  for (const auto& agent : agents_) agent->closeAll();
}

}  // namespace tolvex::bench::load
