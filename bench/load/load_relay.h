// The tool's own relay on 127.0.0.1, speaking the host side's protocol
// (net/transport/relay_transport.h): the host links at "/host" and is told
// "ready" with a join code and its secret; a player links at "/join", is
// announced to the host as "joined" with a peer id of its own, each link a
// new one, and "left" when it goes; binary messages to the host carry a
// length byte and the peer id before the framed message, and the host's to a
// player the same, which the relay takes off. Beside it the relay-rejoin
// device comes back through it again and again as its known hero.
//
// Relay and device run on a thread of their own, so that forwarding whole
// worlds never holds up the honest devices.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "run_figures.h"

class QThread;

namespace tolvex::bench::load {

class RelayRig {
 public:
  // Serves on the listening socket `listener` (a descriptor the host process
  // made and handed down, so that its relay URL is right from the start),
  // and with `rejoining` plays the device from start() on.
  RelayRig(int listener, bool rejoining, double untilSeconds);
  ~RelayRig();
  RelayRig(const RelayRig&) = delete;
  RelayRig& operator=(const RelayRig&) = delete;

  // The host's link is up, and the device's hero has joined once.
  bool ready() const { return ready_; }
  void start() { started_ = true; }
  // Ends the thread; the tally is final after.
  void stop();
  // Every rejoin since start(): seconds from opening the link to the
  // welcome.
  const Tally& tally() const { return tally_; }
  // Set when the listener could not be taken over; the sentence says why.
  std::string failure() const;

 private:
  void run(int listener, bool rejoining, double untilSeconds);

  std::atomic<bool> ready_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> stopping_{false};
  Tally tally_;
  mutable std::mutex failureMutex_;
  std::string failure_;
  std::unique_ptr<QThread> thread_;
};

}  // namespace tolvex::bench::load
