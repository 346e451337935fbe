#include "load_options.h"

#include <charconv>
#include <string_view>

namespace tolvex::bench::load {

namespace {

template <class Number>
bool parseIn(std::string_view text, Number low, Number high, Number& number) {
  Number read{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
  if (error != std::errc() || end != text.data() + text.size() || read < low || read > high) return false;
  number = read;
  return true;
}

}  // namespace

ParsedOptions parseOptions(std::span<char* const> arguments) {
  RunPlan options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view name(arguments[i]);
    if (name == "--help" || name == "-h") return {std::nullopt, std::string(usage), true};
    if (name == "--one-address" || name == "--host-log") {
      (name == "--one-address" ? options.oneAddress : options.hostLog) = true;
      continue;
    }
    if (i + 1 >= arguments.size()) return {std::nullopt, "The option " + std::string(name) + " needs a value."};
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
    } else {
      return {std::nullopt, "There is no option " + std::string(name) + ".\n" + std::string(usage)};
    }
    if (!good)
      return {std::nullopt, "The value " + std::string(value) + " of " + std::string(name) + " is out of range.\n" +
                                std::string(usage)};
  }
  if (options.maxPlayers == 0) options.maxPlayers = options.devices + 4;
  if (options.maxPlayers < options.devices) {
    return {std::nullopt, "The world's player limit must leave room for every device."};
  }
  return {options, {}, false};
}

}  // namespace tolvex::bench::load
