// A thread with one poll loop that drives plain-socket agents (hostile
// peers, the scenario agents, the probes), so that what they send and read
// never holds up the devices' event loop, nor the devices theirs. The agents
// are made on the thread; each may get ready first (seeding a hero), and
// acts from start() until stop(). The thread ends by itself at its deadline.
#pragma once

#include <poll.h>

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace tolvex::bench::load {

class PollAgent {
 public:
  virtual ~PollAgent() = default;
  // Whether what the agent does before the load is done.
  virtual bool ready() const { return true; }
  // The load starts at `now`.
  virtual void begin(double now) { (void)now; }
  // Opens, feeds and closes connections as due at `now`, then adds a poll
  // entry for each connection to `fds`.
  virtual void prepare(double now, std::vector<pollfd>& fds) = 0;
  // Handles what poll() found on the entries prepare() added, in its order.
  virtual void handle(std::span<const pollfd> fds, double now) = 0;
  virtual void closeAll() = 0;
};

class AgentLoop {
 public:
  using Agents = std::vector<std::unique_ptr<PollAgent>>;

  // `make` runs on the thread; `untilSeconds` is on bench_clock.h's clock.
  AgentLoop(std::function<Agents()> make, double untilSeconds);
  ~AgentLoop();
  AgentLoop(const AgentLoop&) = delete;
  AgentLoop& operator=(const AgentLoop&) = delete;

  bool ready() const { return ready_; }
  void start() { started_ = true; }
  // Closes every connection and ends the thread; agents() is final after.
  void stop();
  const Agents& agents() const { return agents_; }

 private:
  void run(const std::function<Agents()>& make, double untilSeconds);

  std::atomic<bool> ready_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> stopping_{false};
  Agents agents_;
  std::thread thread_;
};

}  // namespace tolvex::bench::load
