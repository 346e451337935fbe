// One run of the load tool on the host's side: a fresh world hosted over TCP
// on 127.0.0.1, the client process started against it, and the host's and
// the devices' figures over the measured window.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "run_figures.h"
#include "scenario.h"

namespace tolvex::bench::load {

// The defaults are the tool's (load_options.h).
struct RunPlan {
  int devices = 16;
  int hostile = 48;
  double seconds = 600;
  // After every device has joined and before measuring; the hostile peers
  // start with it.
  double warmUpSeconds = 5;
  std::uint32_t seed = 1;
  // Room for the devices and a few more (0 makes it devices + 4, and room
  // for the probes and the selected kinds' players), so that joining peers
  // get in while slots are free; the devices join first.
  std::int64_t maxPlayers = 0;
  bool oneAddress = false;
  // The host's activity log on standard error.
  bool hostLog = false;
  // What loads the host beside the devices; the quiet run selects none.
  Selection selection;
  // The world is hosted online too, through the tool's own relay: set in
  // both runs when a relay kind is selected, so that they compare.
  bool relay = false;
  // The devices play through the relay rather than over TCP, and a probe
  // joins through it: in both runs when relay-oversized or relay-silent is
  // selected.
  bool relayDevices = false;
  // The receive listener is open, and an honest device offers it a small
  // world every 30 s: in both runs when an offer kind is selected.
  bool receiving = false;
  // In the tool's own network namespace: devices come from IPv6 addresses.
  bool ipv6 = false;
};

// The run could not be made; the message is a complete sentence.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

RunFigures hostRun(const RunPlan& plan);

}  // namespace tolvex::bench::load
