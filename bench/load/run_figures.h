// What one run measured: on the host's side, how steady its ticks stayed and
// what hosting cost; on the devices' side, how often each heard the host.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "attack.h"
#include "bench_clock.h"

namespace tolvex::bench::load {

struct DeviceFigures {
  double updatesPerSecond = 0;
  // The longest time without an update, the window's edges counting as
  // updates: a device that stopped hearing the host shows it.
  double longestGapSeconds = 0;
  // Why the device stopped playing ("disconnected", "refused", "sent-home");
  // empty while it plays.
  std::string lost;
};

struct HostFigures {
  // Milliseconds.
  Spread tickLateness;
  double ticksPerSecond = 0;
  // CPU seconds of every thread of the host per wall second: 1 is a core.
  double cpuShare = 0;
  double maxRssMiB = 0;
  std::int64_t players = 0;
};

// What one scenario or probe counted, from the start of its run's load (the
// warm-up included) to the end.
struct Tally {
  // Joins or connections tried.
  std::int64_t attempts = 0;
  std::int64_t welcomed = 0;
  std::int64_t refused = 0;
  // Not made, or not within the connect timeout.
  std::int64_t failed = 0;
  // Ended by the host (end of stream or reset) before this side closed it.
  std::int64_t closedByHost = 0;
  // Of those, the ones ended before the host's greeting: closed as they
  // were accepted.
  std::int64_t ungreeted = 0;
  // Joins left without an answer within the answer timeout.
  std::int64_t unanswered = 0;
  // Connections open at once, at most.
  std::int64_t maxHeld = 0;
  // Messages sent whole that the kind exists for (an oversized relay
  // message, a join that will never be read).
  std::int64_t sent = 0;
  // Seconds: from connecting (or the drop) to the welcome for joins; how
  // long the host kept a connection for the slow kinds. At most maxSamples.
  std::vector<double> seconds;
  // Each refusal's sentence and how often it came.
  std::map<std::string, std::int64_t> refusals;

  static constexpr std::size_t maxSamples = 20000;
  static constexpr std::size_t maxSentences = 8;
  void sample(double value) {
    if (seconds.size() < maxSamples) seconds.push_back(value);
  }
  void refuse(const std::string& sentence) {
    ++refused;
    if (refusals.size() < maxSentences || refusals.contains(sentence)) ++refusals[sentence];
  }
};

// One join of a brand-new hero by the probe, or one honest world offer
// (`welcomed`: the world was taken): when (seconds into the load), how long
// until the answer, and the refusal's sentence if it was one.
struct ProbeJoin {
  double at = 0;
  double seconds = 0;
  bool welcomed = false;
  std::string sentence;
};

// A device of the household: how it played once in, after how long it was
// first welcomed (negative: never), and how often it was refused on the way.
struct HouseholdFigures {
  DeviceFigures play;
  double welcomedAfter = -1;
  std::int64_t refusals = 0;
};

// One round of refused-loop's household: when it began (seconds into the
// load), whether its join of the old version was refused, after how long
// from its first try as a new hero it was welcomed (negative: never), and
// how its tries ended.
struct LoopRound {
  double at = 0;
  bool oldRefused = false;
  double welcomedAfter = -1;
  std::int64_t tries = 0;
  std::int64_t ungreeted = 0;
  std::int64_t refused = 0;
  std::int64_t unanswered = 0;
  std::int64_t failed = 0;
};

struct RunFigures {
  HostFigures host;
  std::vector<DeviceFigures> devices;
  std::array<AttackCounts, attackCount> attacks{};
  // Bytes of the inflating stream the bomb peers sent, 0 without them.
  std::int64_t bombBytes = 0;
  // By scenario name, and "probe-known" / "probe-new" for the probes.
  std::map<std::string, Tally> tallies;
  std::vector<HouseholdFigures> household;
  std::vector<ProbeJoin> newHeroProbes;
  std::vector<LoopRound> loopRounds;
  // The honest world offers: when, how long until the answer, whether the
  // world was taken and the refusal's sentence if it was one.
  std::vector<ProbeJoin> offerProbes;
  // Links the host made to the tool's relay after the load started, and
  // whether it was linked at the end.
  std::int64_t relayRelinks = 0;
  bool relayHostLinked = false;
  // The most of one offer frame any peer sent at once, in bytes
  // (compressed): the host may have to hold that much.
  std::int64_t offerFrameBytes = 0;
  // Each offer kind's frame (what it sends at once) and the text it
  // carries, inflated, in bytes.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> offerSizes;
  // Worlds the host stored from its receive listener (counted by the host).
  std::int64_t offersStored = 0;
  // The host's open descriptors at most over the load, and the limit it ran
  // under (its soft RLIMIT_NOFILE).
  std::int64_t maxDescriptors = 0;
  std::int64_t descriptorCap = 0;
};

}  // namespace tolvex::bench::load
