/*
 * Judges the loaded run against the quiet one and prints both side by side. verdicts() works out
 * the claims about devices and host from the two sets of figures alone, without printing.
 * printTable() writes the devices, the host, the hostile peers and the scenarios in that order,
 * and closes with those claims followed by the scenarios' own. Devices are paired by their place
 * in the two lists, so both runs must list them in the same order.
 */
#include "load_table.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string_view>

#include "attack.h"
#include "bomb.h"
#include "scenario_table.h"

namespace tolvex::bench::load {

namespace {

// The result is cut at 255 characters. The values go through C varargs, so each must match its
// pattern exactly, and a std::string has to be passed as c_str().
std::string format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

struct Over {
  double min = 0;
  double mean = 0;
  double max = 0;
};

// Minimum and maximum start from the first device, as a start at 0 would pin the minimum there.
// The mean adds each device's part: 10 and 20 give 5 + 10 = 15. No devices give all zeros.
Over over(const std::vector<DeviceFigures>& devices, const std::function<double(const DeviceFigures&)>& figure) {
  Over result;
  if (devices.empty()) return result;
  result.min = result.max = figure(devices.front());
  for (const auto& device : devices) {
    const double value = figure(device);
    result.min = std::min(result.min, value);
    result.max = std::max(result.max, value);
    result.mean += value / static_cast<double>(devices.size());
  }
  return result;
}

double rateOf(const DeviceFigures& device) { return device.updatesPerSecond; }
double gapOf(const DeviceFigures& device) { return device.longestGapSeconds; }

// Asks attackOf for every peer's index instead of dividing the number up, so the counts follow its
// way of dealing out the kinds even when it doesn't come out even.
int peersOf(Attack attack, int hostile, std::uint32_t selected) {
  int count = 0;
  for (int i = 0; i < hostile; ++i) count += attackOf(i, selected) == attack ? 1 : 0;
  return count;
}

}  // namespace

std::vector<Verdict> verdicts(const RunFigures& quiet, const RunFigures& loaded) {
  std::vector<Verdict> result;

  Verdict kept{format("every device keeps at least %.0f %% of its quiet update rate", keptUpdateShare * 100), true, ""};
  double lowest = 2;
  std::size_t lowestDevice = 0;
  for (std::size_t i = 0; i < loaded.devices.size() && i < quiet.devices.size(); ++i) {
    const double was = quiet.devices[i].updatesPerSecond;
    // A device with no updates in the quiet run has nothing to compare with and gets share 0,
    // which also avoids the division. 8 updates a second against 10 give 0.8.
    const double share = was > 0 ? loaded.devices[i].updatesPerSecond / was : 0;
    if (share < lowest) {
      lowest = share;
      lowestDevice = i;
    }
    // A lost device fails the claim even if its rate stayed high enough.
    if (share < keptUpdateShare || !loaded.devices[i].lost.empty()) kept.holds = false;
  }
  kept.detail = format("lowest: device %zu at %.0f %%", lowestDevice + 1, lowest * 100);
  result.push_back(kept);

  Verdict gap{format("no device goes %.1f s without an update", longestGapSeconds), true, ""};
  double longest = 0;
  std::size_t longestDevice = 0;
  for (std::size_t i = 0; i < loaded.devices.size(); ++i) {
    if (loaded.devices[i].longestGapSeconds > longest) {
      longest = loaded.devices[i].longestGapSeconds;
      longestDevice = i;
    }
  }
  // A gap of exactly the limit still holds. Only the loaded run counts here; the quiet run's gaps
  // appear in the table alone.
  gap.holds = longest <= longestGapSeconds;
  gap.detail = format("longest: %.2f s, device %zu", longest, longestDevice + 1);
  result.push_back(gap);

  result.push_back({format("tick lateness p99 under %.0f ms", tickLatenessP99Ms),
                    loaded.host.tickLateness.p99 < tickLatenessP99Ms, format("%.2f ms", loaded.host.tickLateness.p99)});
  // Used only in the detail text. The claim multiplies the quiet share instead of dividing by it,
  // so a quiet share of 0 needs no special case there: it holds only if the loaded share is 0 too.
  const double factor = quiet.host.cpuShare > 0 ? loaded.host.cpuShare / quiet.host.cpuShare : 0;
  result.push_back({format("host CPU at most %.0f times the quiet run's", cpuFactor),
                    loaded.host.cpuShare <= cpuFactor * quiet.host.cpuShare,
                    format("%.2f times: %.1f %% against %.1f %% of a core", factor, loaded.host.cpuShare * 100,
                           quiet.host.cpuShare * 100)});
  // The allowance is a single frame however many offers were sent at once: a frame of 25165824
  // bytes is 24.0 MiB and raises the limit by 24.
  if (loaded.offerFrameBytes > 0) {
    // One offer the host reads whole is the host's to hold; more at once are
    // not.
    const double frameMiB = static_cast<double>(loaded.offerFrameBytes) / (1024.0 * 1024.0);
    result.push_back({format("host RSS under %.0f MiB plus the largest offer frame a peer sends at once (%.1f MiB)",
                             rssMiB, frameMiB),
                      loaded.host.maxRssMiB < rssMiB + frameMiB,
                      format("%.1f MiB (quiet run: %.1f MiB)", loaded.host.maxRssMiB, quiet.host.maxRssMiB)});
  } else {
    result.push_back({format("host RSS under %.0f MiB", rssMiB), loaded.host.maxRssMiB < rssMiB,
                      format("%.1f MiB", loaded.host.maxRssMiB)});
  }
  return result;
}

void printTable(std::FILE* out, const RunPlan& plan, const RunFigures& quiet, const RunFigures& loaded) {
  // Shown only when the devices connect directly; through the relay the heading names the relay
  // instead.
  const char* from = plan.ipv6 ? (plan.oneAddress ? "2001:db8:77::1:1" : "fe80::1:K and 2001:db8:77::1:K")
                               : (plan.oneAddress ? "127.0.0.1" : "127.0.0.x");
  std::fprintf(out,
               "tolvex-load: %d devices from %s; the quiet run alone, the loaded run beside %s (%d hostile peers "
               "from 127.0.1.x); %.0f s measured each after %.0f s of warm-up; seed %u; player limit %lld%s%s%s\n\n",
               plan.devices, plan.relayDevices ? "the tool's relay" : from, plan.selection.text().c_str(), plan.hostile,
               plan.seconds, plan.warmUpSeconds, plan.seed, static_cast<long long>(plan.maxPlayers),
               plan.relay ? "; online through the tool's relay" : "",
               plan.receiving ? "; the receive listener open in both runs" : "",
               plan.ipv6 ? "; in a network namespace of its own" : "");

  std::fprintf(out, "%-8s %17s   %17s\n", "", "updates/s", "longest gap s");
  std::fprintf(out, "%-8s %8s %8s   %8s %8s\n", "device", "quiet", "loaded", "quiet", "loaded");
  for (std::size_t i = 0; i < loaded.devices.size() && i < quiet.devices.size(); ++i) {
    const DeviceFigures& q = quiet.devices[i];
    const DeviceFigures& l = loaded.devices[i];
    // A device lost in both runs gets both reasons on its line, the quiet run's first, parted by a
    // semicolon.
    std::string notes = q.lost.empty() ? "" : "quiet run: " + q.lost + "; ";
    if (!l.lost.empty()) notes += "loaded run: " + l.lost;
    std::fprintf(out, "%-8zu %8.2f %8.2f   %8.2f %8.2f%s%s\n", i + 1, q.updatesPerSecond, l.updatesPerSecond,
                 q.longestGapSeconds, l.longestGapSeconds, notes.empty() ? "" : "   ", notes.c_str());
  }
  // Lost devices are included with the figures they have, so one of them can pull down the minimum
  // and the mean.
  const Over quietRate = over(quiet.devices, rateOf);
  const Over loadedRate = over(loaded.devices, rateOf);
  const Over quietGap = over(quiet.devices, gapOf);
  const Over loadedGap = over(loaded.devices, gapOf);
  std::fprintf(out, "%-8s %8.2f %8.2f   %8.2f %8.2f\n", "min", quietRate.min, loadedRate.min, quietGap.min,
               loadedGap.min);
  std::fprintf(out, "%-8s %8.2f %8.2f   %8.2f %8.2f\n", "mean", quietRate.mean, loadedRate.mean, quietGap.mean,
               loadedGap.mean);
  std::fprintf(out, "%-8s %8.2f %8.2f   %8.2f %8.2f\n\n", "max", quietRate.max, loadedRate.max, quietGap.max,
               loadedGap.max);

  std::fprintf(out, "%-30s %10s %10s\n", "host", "quiet", "loaded");
  const auto row = [&](const char* name, double q, double l) {
    std::fprintf(out, "%-30s %10.2f %10.2f\n", name, q, l);
  };
  row("tick lateness mean (ms)", quiet.host.tickLateness.mean, loaded.host.tickLateness.mean);
  row("tick lateness p99 (ms)", quiet.host.tickLateness.p99, loaded.host.tickLateness.p99);
  row("tick lateness max (ms)", quiet.host.tickLateness.max, loaded.host.tickLateness.max);
  row("ticks per second", quiet.host.ticksPerSecond, loaded.host.ticksPerSecond);
  row("CPU (% of a core)", quiet.host.cpuShare * 100, loaded.host.cpuShare * 100);
  row("max RSS (MiB)", quiet.host.maxRssMiB, loaded.host.maxRssMiB);
  // Written apart from the rows above because it is a whole number, and `row` prints two decimals.
  std::fprintf(out, "%-30s %10lld %10lld\n\n", "players connected at the end",
               static_cast<long long>(quiet.host.players), static_cast<long long>(loaded.host.players));

  // parseOptions sets `hostile` to 0 when none of these kinds is selected, so the section then
  // drops out.
  if (plan.hostile > 0 && plan.selection.anyAttack()) {
    std::fprintf(out, "%-16s %6s %10s %10s %15s   (loaded run, warm-up included)\n", "hostile peers", "peers",
                 "attempts", "failed", "closed by host");
    // Each kind gets a line, selected or not. Its name is copied into a std::string because %s
    // needs a terminating zero, which a string_view doesn't promise; the copy lives until the call
    // returns.
    for (std::size_t k = 0; k < attackCount; ++k) {
      const AttackCounts& counts = loaded.attacks[k];
      std::fprintf(out, "%-16s %6d %10lld %10lld %15lld\n", std::string(attackNames[k]).c_str(),
                   peersOf(attacks[k], plan.hostile, plan.selection.attacks), static_cast<long long>(counts.attempts),
                   static_cast<long long>(counts.failed), static_cast<long long>(counts.closedByHost));
    }
    if (loaded.bombBytes > 0) {
      // The shift by 20 turns bytes into MiB: 1 GiB, 1 << 30, prints as 1024.
      std::fprintf(out, "(a bomb is a %lld-byte frame that inflates to %zu MiB)\n",
                   static_cast<long long>(loaded.bombBytes), bombInflatedBytes >> 20);
    }
    std::fputc('\n', out);
  }

  printScenarios(out, plan, quiet, loaded);

  std::fprintf(out, "the loaded run against the quiet run:\n");
  std::vector<Verdict> all = verdicts(quiet, loaded);
  // The returned vector lives as long as the loop and belongs to nobody else, so its verdicts can
  // be moved out.
  for (auto& verdict : scenarioVerdicts(plan, quiet, loaded)) all.push_back(std::move(verdict));
  for (const auto& verdict : all) {
    std::fprintf(out, "  %-4s %s (%s)\n", verdict.holds ? "yes" : "NO", verdict.claim.c_str(), verdict.detail.c_str());
  }
}

}  // namespace tolvex::bench::load
