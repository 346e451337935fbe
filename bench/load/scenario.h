// The kinds of load beside the eight hostile peers: each one a scene that a
// host meets in the wild (a household arriving, a flaky network, a crowd of
// strangers), played by a fixed cast rather than spread over --hostile, and
// what a run selects of both.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "attack.h"

namespace tolvex::bench::load {

enum class Scenario {
  // Sixteen new devices of one household, on one address, joining together.
  household,
  // Six devices on one address whose network drops every few seconds, each
  // coming back as its known hero.
  reconnecting,
  // 48 silent or trickling connections at a time, each from a new address.
  slowRotating,
  // Valid joins from ever new addresses, each a new hero.
  joinRotating,
  // Valid joins from ever new addresses, all as the one hero already in the
  // world.
  rejoinRotating,
  // A device that comes back through the relay again and again as its known
  // hero, each time as a new relay peer.
  relayRejoin,
  // Joins refused (another protocol version) whose connections are never
  // closed by their side.
  refusedOpen,
};

inline constexpr std::array scenarios = {Scenario::household,    Scenario::reconnecting,   Scenario::slowRotating,
                                         Scenario::joinRotating, Scenario::rejoinRotating, Scenario::relayRejoin,
                                         Scenario::refusedOpen};
inline constexpr std::size_t scenarioCount = scenarios.size();
inline constexpr std::array<std::string_view, scenarioCount> scenarioNames = {
    "household", "reconnecting", "slow-rotating", "join-rotating", "rejoin-rotating", "relay-rejoin", "refused-open"};

inline std::string_view nameOf(Scenario scenario) { return scenarioNames[static_cast<std::size_t>(scenario)]; }

// The casts. The household and the reconnecting devices each share one
// address, as a household behind a router does.
inline constexpr int householdDevices = 16;
inline constexpr int reconnectingDevices = 6;
inline constexpr int slowConnections = 48;
// Joins that the rotating kinds keep waiting for an answer at once.
inline constexpr int joinsInFlight = 4;
// Connections the refused-open kind keeps open at once, past any descriptor
// cap a host is likely to run under, so that a host that keeps every one of
// them shows it.
inline constexpr int refusedOpenConnections = 1500;

// What one run sets on the host: bit k of `attacks` selects attacks[k], bit
// k of `scenarios` selects scenarios[k].
struct Selection {
  std::uint32_t attacks = (1u << attackCount) - 1;
  std::uint32_t scenarios = 0;

  bool has(Attack attack) const { return (attacks >> static_cast<unsigned>(attack)) & 1u; }
  bool has(Scenario scenario) const { return (scenarios >> static_cast<unsigned>(scenario)) & 1u; }
  bool anyAttack() const { return attacks != 0; }
  bool anyScenario() const { return scenarios != 0; }
  // The selected attacks' names and the scenarios', comma-separated.
  std::string text() const;
};

// Reads "KIND[,KIND...]": any of the names above, or "classic" (the eight
// attacks), "new" (every scenario) or "all". Nothing for an unknown name.
std::optional<Selection> parseSelection(std::string_view text);

}  // namespace tolvex::bench::load
