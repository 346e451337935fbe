/*
 * Turns the command line into a run plan, and lists of load kinds into bit sets and back.
 * parseOptions walks the arguments once and returns at the first one it can't accept;
 * parseSelection handles the value of --attack for it. What depends on several options, such as
 * the default player limit or whether the relay is needed, is settled after the loop, so the order
 * of the options doesn't matter.
 */
#include "load_options.h"

#include <charconv>
#include <string_view>

namespace tolvex::bench::load {

namespace {

// The number must fill the whole text: for "16x" from_chars stops at the x, short of the end, and
// the value is refused. `number` is written only on success, so a refused value leaves the default
// in place.
template <class Number>
bool parseIn(std::string_view text, Number low, Number high, Number& number) {
  Number read{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
  if (error != std::errc() || end != text.data() + text.size() || read < low || read > high) return false;
  number = read;
  return true;
}

// Room for what the selected kinds keep in the world at once besides the
// devices: the household, the reconnecting devices, the probes and the
// joiners in flight.
std::int64_t roomFor(const Selection& selection) {
  std::int64_t room = 2;
  if (selection.has(Scenario::household)) room += householdDevices;
  if (selection.has(Scenario::reconnecting)) room += reconnectingDevices;
  if (selection.has(Scenario::joinRotating)) room += joinsInFlight;
  if (selection.has(Scenario::rejoinRotating)) room += joinsInFlight;
  if (selection.has(Scenario::relayRejoin)) room += 1;
  // refused-loop's household, welcomed once a round.
  if (selection.has(Scenario::refusedLoop)) room += 1;
  // The relay probe's hero, and the oversized player's.
  if (selection.anyRelayPeers()) room += 2;
  // Each never-reading player, and a few for those whose next connection
  // joins before the host has let the last one go.
  if (selection.has(Scenario::neverRead)) room += neverReadPlayers + 8;
  return room;
}

}  // namespace

// Names come out in table order, attacks before scenarios, whatever order they were typed in, and
// a group such as "classic" appears as its members.
std::string Selection::text() const {
  std::string result;
  for (std::size_t k = 0; k < attackCount; ++k) {
    if (!has(load::attacks[k])) continue;
    if (!result.empty()) result += ',';
    result += attackNames[k];
  }
  for (std::size_t k = 0; k < scenarioCount; ++k) {
    if (!has(load::scenarios[k])) continue;
    if (!result.empty()) result += ',';
    result += scenarioNames[k];
  }
  return result.empty() ? "nothing" : result;
}

// The result is the union of the names, so repeats and overlaps are harmless: "classic,churn"
// equals "classic". One unknown name refuses the whole text.
std::optional<Selection> parseSelection(std::string_view text) {
  Selection selection{0, 0};
  if (text.empty()) return std::nullopt;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    bool known = false;
    if (name == "classic" || name == "all") {
      // A plain assignment loses no earlier name, since it sets every attack's bit: with eight
      // attacks, (1 << 8) - 1 = 255.
      selection.attacks = (1u << attackCount) - 1;
      known = true;
    }
    if (name == "new" || name == "all") {
      selection.scenarios |= newScenarios;
      known = true;
    }
    if (name == "peers" || name == "all") {
      selection.scenarios |= peerScenarios;
      known = true;
    }
    for (std::size_t k = 0; k < attackCount; ++k) {
      if (attackNames[k] != name) continue;
      selection.attacks |= 1u << k;
      known = true;
    }
    for (std::size_t k = 0; k < scenarioCount; ++k) {
      if (scenarioNames[k] != name) continue;
      selection.scenarios |= 1u << k;
      known = true;
    }
    if (!known) return std::nullopt;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return selection;
}

ParsedOptions parseOptions(std::span<char* const> arguments) {
  RunPlan options;
  std::int64_t fdCap = 1024;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view name(arguments[i]);
    if (name == "--help" || name == "-h") return {std::nullopt, 0, std::string(usage), true};
    if (name == "--one-address" || name == "--host-log" || name == "--ipv6") {
      (name == "--one-address" ? options.oneAddress : name == "--host-log" ? options.hostLog : options.ipv6) = true;
      continue;
    }
    // The flags without a value were dealt with above, so what follows is taken as the value even
    // when it looks like an option: "--devices --ipv6" fails on the value "--ipv6".
    if (i + 1 >= arguments.size()) return {std::nullopt, 0, "The option " + std::string(name) + " needs a value."};
    const std::string_view value(arguments[++i]);
    bool good = false;
    if (name == "--devices") {
      good = parseIn(value, 1, 200, options.devices);
    } else if (name == "--hostile") {
      good = parseIn(value, 0, 1000, options.hostile);
    } else if (name == "--seconds") {
      good = parseIn(value, 1.0, 86400.0, options.seconds);
    } else if (name == "--warm-up") {
      good = parseIn(value, 0.0, 600.0, options.warmUpSeconds);
    } else if (name == "--seed") {
      good = parseIn<std::uint32_t>(value, 0, UINT32_MAX, options.seed);
    } else if (name == "--max-players") {
      good = parseIn<std::int64_t>(value, 1, 100000, options.maxPlayers);
    } else if (name == "--fd-cap") {
      // 0 passes as "leave the limit alone"; otherwise 63 is refused and 64 accepted.
      good = parseIn<std::int64_t>(value, 0, 1 << 24, fdCap) && (fdCap == 0 || fdCap >= 64);
    } else if (name == "--attack") {
      const auto selection = parseSelection(value);
      if (!selection) {
        return {std::nullopt, 0, "--attack " + std::string(value) + " names no kind of load.\n" + std::string(usage)};
      }
      options.selection = *selection;
      good = true;
    } else {
      return {std::nullopt, 0, "There is no option " + std::string(name) + ".\n" + std::string(usage)};
    }
    if (!good)
      return {
          std::nullopt, 0,
          "The value " + std::string(value) + " of " + std::string(name) + " is out of range.\n" + std::string(usage)};
  }
  // The option itself accepts nothing below 1, so 0 here means it was not given. 16 devices beside
  // churn alone get 16 + 4 + 2 = 22.
  if (options.maxPlayers == 0) options.maxPlayers = options.devices + 4 + roomFor(options.selection);
  if (options.maxPlayers < options.devices) {
    return {std::nullopt, 0, "The world's player limit must leave room for every device."};
  }
  // Has to wait for the loop's end, because --hostile may come before the --attack that makes it
  // pointless.
  if (!options.selection.anyAttack()) options.hostile = 0;
  // Set before `relay`, which reads it: devices that play through the relay need it running even
  // without relay-rejoin.
  options.relayDevices = options.selection.anyRelayPeers();
  options.relay = options.selection.has(Scenario::relayRejoin) || options.relayDevices;
  options.receiving = options.selection.anyOffers();
  return {options, fdCap, {}, false};
}

}  // namespace tolvex::bench::load
