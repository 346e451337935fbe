// The client process of the load tool: the playing devices and the hostile
// peers of one run, away from the host so that none of their work counts as
// the host's. It joins the devices, then follows the host's commands on its
// standard input and reports on its standard output (process_talk.h); it
// ends by itself when its lifetime is over or its host has gone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tolvex::bench::load {

struct ClientPlan {
  std::uint16_t port = 0;
  int devices = 0;
  int hostile = 0;
  std::uint32_t seed = 0;
  double lifetimeSeconds = 0;
  // Every device from 127.0.0.1, rather than each from its own address.
  bool oneAddress = false;
  // Bit k for attacks[k], and for scenarios[k] (scenario.h).
  std::uint32_t attacks = 0;
  std::uint32_t scenarios = 0;
  // In the tool's network namespace, with IPv6 addresses for the devices.
  bool ipv6 = false;
  // The relay's listening socket, handed down by the host; -1 for none.
  int relayListener = -1;
  // The devices play through the relay, and the relay probe joins through
  // it.
  bool relayDevices = false;
  // The host's receive listener when it is open, for the honest offers and
  // the offer kinds; 0 for none. The host says so when it changes.
  std::uint16_t receivePort = 0;
};

// Where device `index` (from 0) connects from: 127.0.0.1 for the first,
// 127.0.0.2 for the second and on; all of them from 127.0.0.1 with
// `oneAddress`. In the IPv6 mode, every other device from a link-local
// address and the rest from addresses of the namespace's /64, each its own;
// with `oneAddress` all from one address of the /64.
std::string deviceAddress(int index, bool oneAddress, bool ipv6 = false);

// The arguments that re-execute this program as the client of `plan`, and
// the plan read back from them (the arguments after the program's name);
// nothing when they are no client's.
std::vector<std::string> clientArguments(const ClientPlan& plan);
std::optional<ClientPlan> clientPlanFrom(std::span<char* const> arguments);

// Runs the event loop of the application that must exist; the exit code.
int runClient(const ClientPlan& plan);

}  // namespace tolvex::bench::load
