// The load tool's output for the scenarios and the probes: what each kind
// counted, and whether the host held up against them.
#pragma once

#include <cstdio>
#include <vector>

#include "host_run.h"
#include "load_table.h"
#include "run_figures.h"

namespace tolvex::bench::load {

// What a player who comes back, or a household that arrives, may wait.
inline constexpr double knownJoinSeconds = 5;
inline constexpr double householdWelcomeSeconds = 60;
inline constexpr double reconnectSeconds = 5;
// A host at its descriptor cap cannot accept, and its count then stays a few
// short of the cap rather than reaching it: the count must leave this much.
inline constexpr int descriptorRoom = 32;

// The middle and the largest of a tally's samples; 0 without any.
struct Middle {
  double median = 0;
  double worst = 0;
};
Middle middleOf(const Tally& tally);

// The claims on the probes, the scenarios and the descriptors that the
// loaded run must keep; nothing for a scenario not selected.
std::vector<Verdict> scenarioVerdicts(const RunPlan& plan, const RunFigures& quiet, const RunFigures& loaded);

void printScenarios(std::FILE* out, const RunPlan& plan, const RunFigures& quiet, const RunFigures& loaded);

}  // namespace tolvex::bench::load
