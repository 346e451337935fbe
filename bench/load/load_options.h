// The load tool's command line.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "host_run.h"

namespace tolvex::bench::load {

inline constexpr std::string_view usage =
    "Usage: tolvex-load [--devices N] [--hostile M] [--seconds S] [--warm-up S] [--seed N] [--max-players N]\n"
    "                   [--one-address] [--host-log]\n"
    "Hosts a world and measures it while N devices play over TCP on 127.0.0.1, first alone (the quiet\n"
    "run), then beside M hostile peers on 127.0.1.x (the loaded run), S seconds each.\n"
    "  --devices N      playing devices, 1 to 200 (16)\n"
    "  --hostile M      hostile peers, 0 to 1000, spread over eight attacks (48)\n"
    "  --seconds S      measured seconds of each run, 1 to 86400 (600)\n"
    "  --warm-up S      unmeasured seconds after the devices joined, 0 to 600 (5)\n"
    "  --seed N         seed of the devices' paces and the peers' random bytes (1)\n"
    "  --max-players N  the hosted world's player limit, at least N devices (devices + 4)\n"
    "  --one-address    every device from 127.0.0.1, as a household behind one router; else device K\n"
    "                   comes from 127.0.0.K, as devices on a local network each have their own address\n"
    "  --host-log       the host's activity log (joins, refusals, leaves) on standard error\n";

// The options, or a sentence saying what is wrong with the arguments (the
// ones after the program's name), or only the usage when asked for help.
struct ParsedOptions {
  std::optional<RunPlan> plan;
  std::string error;
  bool help = false;
};
ParsedOptions parseOptions(std::span<char* const> arguments);

}  // namespace tolvex::bench::load
