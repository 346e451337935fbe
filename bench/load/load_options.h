// The load tool's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host_run.h"

namespace tolvex::bench::load {

// Printed for --help and appended to several of the error messages, which put a newline before it;
// each of its own lines ends in one. The ranges and the defaults in parentheses are written out by
// hand, so a change to a limit in parseOptions or to a default must be repeated here. The kinds
// are matched against attackNames and scenarioNames, not against this text, so a renamed or added
// kind has to be entered here too, along with the counts of the groups.
inline constexpr std::string_view usage =
    "Usage: tolvex-load [--attack KIND[,KIND...]] [--devices N] [--hostile M] [--seconds S] [--warm-up S]\n"
    "                   [--seed N] [--max-players N] [--fd-cap N] [--one-address] [--ipv6] [--host-log]\n"
    "Hosts a world and measures it while N devices play over TCP on 127.0.0.1, first alone (the quiet\n"
    "run), then beside the selected load (the loaded run), S seconds each. A probe joins beside both:\n"
    "every 5 s a player already in the world, every 30 s a brand-new hero.\n"
    "  --attack KINDS   what loads the host (classic):\n"
    "                   the eight hostile peers, spread over --hostile M from 127.0.1.x: silent,\n"
    "                   huge-length, random-unframed, random-framed, long-name, bomb, churn, joiner;\n"
    "                   household        16 new devices on 127.0.0.200 joining together\n"
    "                   reconnecting     6 devices on 127.0.0.201 dropping every 3-8 s, back as their hero\n"
    "                   slow-rotating    48 silent or trickling connections, each from a new 127.0.2-3.x\n"
    "                   join-rotating    joins as new heroes from ever new 127.0.4-5.x\n"
    "                   rejoin-rotating  joins as one hero in the world from ever new 127.0.6-7.x\n"
    "                   relay-rejoin     a device back through the tool's relay again and again\n"
    "                   refused-open     refused joins from 127.0.8-9.x kept open, 1500 at once\n"
    "                   refused-loop     two refused joiners on 127.0.18.1-2 connecting again without pause,\n"
    "                                    beside a household refused once for its old version that tries as\n"
    "                                    a new hero every 6 s, from a new 127.0.19-20.x every 30 s\n"
    "                   relay-oversized  a relayed player sending a 1.5 MiB relay message, anew every 4 s\n"
    "                   relay-silent     1000 relayed players that never join, renewed as the host forgets\n"
    "                   offer-bomb       world offers inflating to 1 GiB from 127.0.11-12.x, 5 at once\n"
    "                   offer-version    offers near the largest frame, of another protocol version, from\n"
    "                                    127.0.13-14.x, 6 at once\n"
    "                   offer-trickle    24 MiB of an offer, then a byte every 3 s, from 127.0.15-16.x,\n"
    "                                    8 at once\n"
    "                   never-read       64 players on 127.0.17.x that never read their socket, each\n"
    "                                    joining again every 10 s\n"
    "                   and the groups classic (the eight), new (the eight after them), peers (the six\n"
    "                   after those) and all. With relay-oversized or relay-silent the devices play\n"
    "                   through the tool's relay in both runs and a probe joins through it every 10 s;\n"
    "                   with an offer kind the host's receive listener is open in both runs and an\n"
    "                   honest device offers it a small world every 30 s\n"
    "  --devices N      playing devices, 1 to 200 (16)\n"
    "  --hostile M      hostile peers, 0 to 1000, spread over the selected of the eight (48)\n"
    "  --seconds S      measured seconds of each run, 1 to 86400 (600)\n"
    "  --warm-up S      unmeasured seconds after the devices joined, 0 to 600 (5)\n"
    "  --seed N         seed of the devices' paces and the peers' random bytes (1)\n"
    "  --max-players N  the hosted world's player limit, at least N devices (devices + 4, and room\n"
    "                   for every device and joiner of the selected kinds)\n"
    "  --fd-cap N       the host's soft limit of open descriptors, 0 to leave it (1024, the usual)\n"
    "  --one-address    every device from 127.0.0.1, as a household behind one router; else device K\n"
    "                   comes from 127.0.0.K, as devices on a local network each have their own address\n"
    "  --ipv6           in a network namespace of the tool's own (root only): the devices, the household\n"
    "                   and the reconnecting devices come from link-local addresses and from addresses\n"
    "                   of 2001:db8:77::/64, the rest from 127.x as always\n"
    "  --host-log       the host's activity log (joins, refusals, leaves) on standard error\n";

// The options, or a sentence saying what is wrong with the arguments (the
// ones after the program's name), or only the usage when asked for help.
struct ParsedOptions {
  // Empty both after a mistake and after a request for help, so it must be tested before it is
  // read. When present, the values derived from several options are already settled: the player
  // limit is filled in and is at least the number of devices, and the relay and receiving switches
  // follow from the selection.
  std::optional<RunPlan> plan;
  // The host's soft descriptor limit to set; 0 leaves it.
  std::int64_t fdCap = 1024;
  // Empty on success. With `help` set it holds the usage text, so text here does not by itself
  // mean a mistake. Some messages end with the whole usage, while others, such as the one for a
  // missing value, are a single sentence without a closing newline.
  std::string error;
  // Tells the two cases without a plan apart: true for --help or -h, false for a mistake. The
  // error returns don't name it and rely on this default.
  bool help = false;
};
// Expects the arguments without the program's name, which would otherwise be read as an option. It
// only returns the descriptor limit; setting it is left to the caller. A repeated option takes its
// last value: "--devices 4 --devices 8" plays 8. Help counts only when the walk reaches it, so a
// bad argument before --help is reported instead.
ParsedOptions parseOptions(std::span<char* const> arguments);

}  // namespace tolvex::bench::load
