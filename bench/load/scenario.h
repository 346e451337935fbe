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
  // Two addresses refused (another protocol version) that connect again the
  // moment each connection ends, beside a household refused once for its
  // old version that then tries every few seconds as a new hero, on a new
  // address each round.
  refusedLoop,
  // A relayed player that joins and then sends one relay message of 1.5 MiB,
  // again every few seconds as a new relay peer.
  relayOversized,
  // Relayed players that link and never send a join, a thousand at once,
  // each renewed once the host has forgotten it.
  relaySilent,
  // World offers to the receive listener that are DEFLATE bombs, five at a
  // time.
  offerBomb,
  // Offers near the largest frame the receive listener takes, of another
  // protocol version, six at a time.
  offerVersion,
  // Offers that send 24 MiB of a frame at once and then a byte every 3 s,
  // eight at a time.
  offerTrickle,
  // Players who join and never read their socket, each asking for a welcome
  // again every 10 s.
  neverRead,
};

inline constexpr std::array scenarios = {Scenario::household,    Scenario::reconnecting,   Scenario::slowRotating,
                                         Scenario::joinRotating, Scenario::rejoinRotating, Scenario::relayRejoin,
                                         Scenario::refusedOpen,  Scenario::refusedLoop,    Scenario::relayOversized,
                                         Scenario::relaySilent,  Scenario::offerBomb,      Scenario::offerVersion,
                                         Scenario::offerTrickle, Scenario::neverRead};
inline constexpr std::size_t scenarioCount = scenarios.size();
inline constexpr std::array<std::string_view, scenarioCount> scenarioNames = {
    "household",    "reconnecting",  "slow-rotating", "join-rotating",   "rejoin-rotating",
    "relay-rejoin", "refused-open",  "refused-loop",  "relay-oversized", "relay-silent",
    "offer-bomb",   "offer-version", "offer-trickle", "never-read"};

// The groups: "new" is the eight scenes from household to refused-loop,
// "peers" the six kinds after them.
inline constexpr std::uint32_t newScenarios = (1u << (static_cast<unsigned>(Scenario::refusedLoop) + 1)) - 1;
inline constexpr std::uint32_t peerScenarios = ((1u << scenarioCount) - 1) & ~newScenarios;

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
// refused-loop: each round the household comes from a new address, joins
// once with its old version and is refused, then tries as a new hero every
// few seconds until it is welcomed or the round ends. A round is judged by
// how long from its first try to the welcome: a person tapping "try again"
// once more after a refusal expects to be in at once.
inline constexpr double loopRoundSeconds = 30;
inline constexpr double loopTryEverySeconds = 6;
inline constexpr double loopWelcomeSeconds = 5;
// relay-silent's players held at once, and the peers that flood the receive
// listener at once of each offer kind.
inline constexpr int silentRelayPlayers = 1000;
inline constexpr int offerBombsAtOnce = 5;
inline constexpr int offerVersionsAtOnce = 6;
inline constexpr int offerTricklesAtOnce = 8;
// never-read's players, and how often each asks for a welcome again.
inline constexpr int neverReadPlayers = 64;
inline constexpr double neverReadJoinSeconds = 10;
// A host that drops players who never read drops each within this of its
// welcome: time for the updates it holds for it to pass any allowance for a
// reader that falls behind for a while, and some more.
inline constexpr double neverReadDropSeconds = 60;

// What one run sets on the host: bit k of `attacks` selects attacks[k], bit
// k of `scenarios` selects scenarios[k].
struct Selection {
  std::uint32_t attacks = (1u << attackCount) - 1;
  std::uint32_t scenarios = 0;

  bool has(Attack attack) const { return (attacks >> static_cast<unsigned>(attack)) & 1u; }
  bool has(Scenario scenario) const { return (scenarios >> static_cast<unsigned>(scenario)) & 1u; }
  bool anyAttack() const { return attacks != 0; }
  bool anyScenario() const { return scenarios != 0; }
  // The kinds that play through the relay (the devices with them), and
  // those that send offers to the receive listener (open in both runs).
  bool anyRelayPeers() const { return has(Scenario::relayOversized) || has(Scenario::relaySilent); }
  bool anyOffers() const {
    return has(Scenario::offerBomb) || has(Scenario::offerVersion) || has(Scenario::offerTrickle);
  }
  // The selected attacks' names and the scenarios', comma-separated.
  std::string text() const;
};

// Reads "KIND[,KIND...]": any of the names above, or "classic" (the eight
// attacks), "new" (the eight scenes), "peers" (the six kinds after them) or
// "all". Nothing for an unknown name.
std::optional<Selection> parseSelection(std::string_view text);

}  // namespace tolvex::bench::load
