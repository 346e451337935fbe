// The tool's own relay (relay_server.h) and the players it plays through it
// (relay_players.h), on a thread of their own, so that forwarding whole
// worlds and the players' floods never hold up the honest devices, which
// link to it from the client's main thread when they play through it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "run_figures.h"

class QThread;

namespace tolvex::bench::load {

// Who plays through the relay besides the devices.
struct RelayCast {
  // relay-rejoin's device.
  bool rejoining = false;
  bool oversized = false;
  bool silent = false;
  // Every 10 s a known hero joins through it as a new relay peer.
  bool probe = false;
};

class RelayRig {
 public:
  // The relay probe's pace.
  static constexpr double probeEverySeconds = 10;

  // Serves on the listening socket `listener` (a descriptor the host process
  // made and handed down, so that its relay URL is right from the start),
  // and plays `cast` from start() on; each of them that has a hero to make
  // makes it first.
  RelayRig(int listener, RelayCast cast, double untilSeconds);
  ~RelayRig();
  RelayRig(const RelayRig&) = delete;
  RelayRig& operator=(const RelayRig&) = delete;

  // The host's link is up, and every hero of the cast has joined once.
  bool ready() const { return ready_; }
  void start() { started_ = true; }
  // Ends the thread; the figures are final after.
  void stop();
  // Peer ids the host has forgotten; from any thread.
  void forgotten(std::vector<std::string> peers);

  // By scenario name (and the probe's by probeRelayTally), from start()
  // on: relay-rejoin's seconds from opening the link to the welcome, the
  // others as their classes say.
  const std::map<std::string, Tally>& tallies() const { return tallies_; }
  // Links the host made to the relay after start(), and whether it was
  // linked at the end.
  std::int64_t relinks() const { return relinks_; }
  bool hostLinked() const { return hostLinked_; }
  // Set when the listener could not be taken over; the sentence says why.
  std::string failure() const;

 private:
  void run(int listener, RelayCast cast, double untilSeconds);

  std::atomic<bool> ready_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> stopping_{false};
  std::map<std::string, Tally> tallies_;
  std::atomic<std::int64_t> relinks_{0};
  std::atomic<bool> hostLinked_{false};
  mutable std::mutex mutex_;
  std::string failure_;
  std::vector<std::string> forgotten_;
  std::unique_ptr<QThread> thread_;
};

}  // namespace tolvex::bench::load
