// The load tool's output: the quiet and the loaded run side by side, and
// whether the loaded run held up against the quiet one.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host_run.h"
#include "run_figures.h"

namespace tolvex::bench::load {

// What the loaded run must keep of the quiet run. A device that hears the
// host a tenth less often, or not for a second and a half, shows its player
// a world that stutters; 5 ms is a sixth of a tick.
inline constexpr double keptUpdateShare = 0.9;
inline constexpr double longestGapSeconds = 1.5;
inline constexpr double tickLatenessP99Ms = 5;
inline constexpr double cpuFactor = 2;
inline constexpr double rssMiB = 128;

struct Verdict {
  std::string claim;
  bool holds = false;
  // The figure the claim was judged by.
  std::string detail;
};

std::vector<Verdict> verdicts(const RunFigures& quiet, const RunFigures& loaded);

void printTable(std::FILE* out, const RunPlan& plan, const RunFigures& quiet, const RunFigures& loaded);

}  // namespace tolvex::bench::load
