/*
 * Turns the figures of a quiet run and a loaded run into pass-or-fail verdicts and into a printed
 * report. Both paths fetch tallies by scenario or probe name, where a name that was never counted
 * reads as an empty tally, and reduce the samples to a median and a worst value. The plan decides
 * which verdicts and sections appear, so a kind of load that was not selected leaves no row of
 * zeros. The figures are only read and nothing is kept from one call to the next, so verdicts and
 * report can be made in either order.
 */
#include "scenario_table.h"

#include <algorithm>
#include <string>

#include "household.h"
#include "join_agents.h"
#include "load_relay.h"
#include "offer_agents.h"
#include "process_talk.h"
#include "relay_players.h"
#include "scenario.h"

namespace tolvex::bench::load {

namespace {

// The values go through C varargs, so each must match its pattern exactly: 64-bit counts are cast
// to long long for %lld and strings are passed as c_str(). Text past 511 characters is cut off,
// not overrun, because snprintf is given the buffer's size.
std::string format(const char* pattern, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// The map is keyed by std::string and its default ordering does not look up a string_view, hence
// the copy of the name. The pointer leads into `figures` and is good only as long as that map
// entry is.
const Tally* find(const RunFigures& figures, std::string_view name) {
  const auto found = figures.tallies.find(std::string(name));
  return found == figures.tallies.end() ? nullptr : &found->second;
}

// The empty tally is static so that the returned reference outlives the call. A missing name
// therefore reads as zero attempts, which is why verdicts that need proof also ask for attempts >
// 0.
const Tally& tallyOf(const RunFigures& figures, std::string_view name) {
  static const Tally none;
  const Tally* found = find(figures, name);
  return found ? *found : none;
}

// Strictly over: with a limit of 5 s, samples of 4.9, 5.0 and 5.1 count as one. It sees only what
// Tally::sample kept, at most maxSamples values.
std::int64_t countOver(const Tally& tally, double seconds) {
  return std::count_if(tally.seconds.begin(), tally.seconds.end(), [&](double value) { return value > seconds; });
}

// Each device weighs the same, and a device that fell silent pulls the mean down instead of being
// left out. No devices gives 0 rather than a division by zero.
double meanRate(const std::vector<DeviceFigures>& devices) {
  double sum = 0;
  for (const auto& device : devices) sum += device.updatesPerSecond;
  return devices.empty() ? 0 : sum / static_cast<double>(devices.size());
}

// Lines come in the sentences' alphabetical order, not by count. Tally::refuse stops taking new
// sentences after maxSentences, so the counts here can add up to less than `refused`.
void printRefusals(std::FILE* out, const Tally& tally) {
  for (const auto& [sentence, count] : tally.refusals) {
    std::fprintf(out, "    refused %lld x: %s\n", static_cast<long long>(count), sentence.c_str());
  }
}

// `measuredSeconds` must cover the same span as the tally, warm-up included, or the rate comes out
// too high: 600 tries over 60 s print as 10.0 a second. The name is copied into a std::string
// because a string_view need not end in the null that %s looks for.
void printJoins(std::FILE* out, std::string_view name, const Tally& tally, double measuredSeconds) {
  const Middle middle = middleOf(tally);
  std::fprintf(out,
               "%-16s %8lld tried  %8lld welcomed  %8lld refused  %6lld failed  %6lld closed by host  %6lld "
               "unanswered  (%.1f a second)\n",
               std::string(name).c_str(), static_cast<long long>(tally.attempts),
               static_cast<long long>(tally.welcomed), static_cast<long long>(tally.refused),
               static_cast<long long>(tally.failed), static_cast<long long>(tally.closedByHost),
               static_cast<long long>(tally.unanswered),
               measuredSeconds > 0 ? static_cast<double>(tally.attempts) / measuredSeconds : 0.0);
  // A join's samples are its times to the welcome, so without a welcome there is no median to show
  // and the line is left out.
  if (tally.welcomed > 0) {
    std::fprintf(out, "%-16s welcome after median %.3f s, worst %.3f s\n", "", middle.median, middle.worst);
  }
  printRefusals(out, tally);
}

// Binary units: 1572864 bytes give 1.5.
double mebibytes(std::int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The relay probe's joins in one run, on one line.
void printRelayProbe(std::FILE* out, const char* run, const Tally& probe) {
  const Middle middle = middleOf(probe);
  std::fprintf(out,
               "  %-6s relay probe: %lld joins, %lld welcomed, after median %.3f s, worst %.3f s; %lld refused, %lld "
               "failed, %lld closed by host, %lld unanswered\n",
               run, static_cast<long long>(probe.attempts), static_cast<long long>(probe.welcomed), middle.median,
               middle.worst, static_cast<long long>(probe.refused), static_cast<long long>(probe.failed),
               static_cast<long long>(probe.closedByHost), static_cast<long long>(probe.unanswered));
  printRefusals(out, probe);
}

// One offer kind's counts, as the hostile peers' are.
void printOffers(std::FILE* out, std::string_view name, const Tally& tally, double measuredSeconds) {
  const Middle middle = middleOf(tally);
  std::fprintf(out,
               "%-16s %8lld tried  %8lld sent  %6lld taken  %6lld refused  %6lld failed  %6lld closed by host  %6lld "
               "unanswered  (%.1f a second, at most %lld at once)\n",
               std::string(name).c_str(), static_cast<long long>(tally.attempts), static_cast<long long>(tally.sent),
               static_cast<long long>(tally.welcomed), static_cast<long long>(tally.refused),
               static_cast<long long>(tally.failed), static_cast<long long>(tally.closedByHost),
               static_cast<long long>(tally.unanswered),
               measuredSeconds > 0 ? static_cast<double>(tally.attempts) / measuredSeconds : 0.0,
               static_cast<long long>(tally.maxHeld));
  // Asks for samples, not for welcomes as printJoins does: an offer that was refused or cut off
  // has a time worth showing too, and hostile offers may never be taken.
  if (!tally.seconds.empty()) {
    std::fprintf(out, "%-16s answered or ended by the host after median %.2f s, worst %.2f s\n", "", middle.median,
                 middle.worst);
  }
  printRefusals(out, tally);
}

// refused-loop in one sentence: in how many rounds the household was
// welcomed in time after its first try, and the loopers' pace.
struct LoopSummary {
  // A round that was welcomed too late is in neither `inTime` nor `never`, so those two need not
  // add up to `rounds`. `worst` covers welcomed rounds only and stays 0 when there were none.
  std::int64_t rounds = 0;
  std::int64_t inTime = 0;
  std::int64_t never = 0;
  double worst = 0;
  std::string sentence;
};

// Serves both the verdict and the report, so the two give the same sentence for the same run.
// Rounds of 2.0 s, 7.5 s and -1 give three rounds, one in time, one never and a worst of 7.5 s.
LoopSummary loopSummary(const RunFigures& loaded, double loadSeconds) {
  LoopSummary summary;
  for (const LoopRound& round : loaded.loopRounds) {
    ++summary.rounds;
    // The negative mark has to be sorted out first: -1 is below loopWelcomeSeconds and would
    // otherwise count as a welcome in time.
    if (round.welcomedAfter < 0) {
      ++summary.never;
      continue;
    }
    if (round.welcomedAfter <= loopWelcomeSeconds) ++summary.inTime;
    summary.worst = std::max(summary.worst, round.welcomedAfter);
  }
  const Tally& loopers = tallyOf(loaded, nameOf(Scenario::refusedLoop));
  // With no rounds, or none welcomed, `worst` is still 0 and would read as an instant welcome, so
  // words take its place.
  const std::string worst =
      summary.never < summary.rounds ? format("worst %.1f s", summary.worst) : std::string("none welcomed");
  summary.sentence =
      format("household welcomed within %.0f s in %lld of %lld rounds (%s, %lld never); looper attempts %.0f a second",
             loopWelcomeSeconds, static_cast<long long>(summary.inTime), static_cast<long long>(summary.rounds),
             worst.c_str(), static_cast<long long>(summary.never),
             loadSeconds > 0 ? static_cast<double>(loopers.attempts) / loadSeconds : 0.0);
  return summary;
}

// How a kind's joins ended, those the host closed split by whether it had
// greeted them first.
void printEndings(std::FILE* out, const char* what, const Tally& tally) {
  // `ungreeted` is a part of `closedByHost`, so the difference is what the host closed after
  // greeting: 10 closed with 7 ungreeted print as 7 and 3. Both figures must come from the same
  // tally, or the difference means nothing.
  std::fprintf(out,
               "  %s: %lld, %lld welcomed, %lld refused, %lld closed by the host before its greeting (at accept), "
               "%lld closed after it without an answer, %lld failed, %lld unanswered\n",
               what, static_cast<long long>(tally.attempts), static_cast<long long>(tally.welcomed),
               static_cast<long long>(tally.refused), static_cast<long long>(tally.ungreeted),
               static_cast<long long>(tally.closedByHost - tally.ungreeted), static_cast<long long>(tally.failed),
               static_cast<long long>(tally.unanswered));
  printRefusals(out, tally);
}

}  // namespace

// Sorts a copy, since the tally is shared and const. For an even count the median is the upper of
// the two middle values, not their mean: 1, 2, 3 and 9 give a median of 3 and a worst of 9. The
// early return keeps back() from being called on an empty vector.
Middle middleOf(const Tally& tally) {
  if (tally.seconds.empty()) return {};
  std::vector<double> sorted = tally.seconds;
  std::sort(sorted.begin(), sorted.end());
  return {sorted[sorted.size() / 2], sorted.back()};
}

// The first two verdicts are given for every run; the others depend on the selection, the plan or
// a known descriptor cap. Judgement rests on the loaded run alone: the quiet run only lends its
// descriptor count to the last text, for comparison.
std::vector<Verdict> scenarioVerdicts(const RunPlan& plan, const RunFigures& quiet, const RunFigures& loaded) {
  std::vector<Verdict> result;
  const Selection& selection = plan.selection;

  std::int64_t lost = 0;
  std::string why;
  // Counts every lost device but spells out just the first one's reason, numbered from 1: with the
  // second and fifth of eight lost, the text is "2 lost; device 2: ..." followed by its reason.
  for (std::size_t i = 0; i < loaded.devices.size(); ++i) {
    if (loaded.devices[i].lost.empty()) continue;
    ++lost;
    if (why.empty()) why = format("device %zu: %s", i + 1, loaded.devices[i].lost.c_str());
  }
  result.push_back(
      {"no device refused or sent home", lost == 0,
       lost == 0 ? std::string("all played on") : format("%lld lost; %s", static_cast<long long>(lost), why.c_str())});

  // Anything but a welcome counts as missed, whether refused, failed, cut off or unanswered: 20
  // tries with 19 welcomes fail the verdict, however fast the 19 were. A run in which the probe
  // never tried fails as well, since it shows nothing.
  const Tally& known = tallyOf(loaded, probeKnownTally);
  const Middle knownMiddle = middleOf(known);
  const std::int64_t knownMissed = known.attempts - known.welcomed;
  result.push_back(
      {format("a player already in the world is welcomed within %.0f s", knownJoinSeconds),
       known.attempts > 0 && knownMissed == 0 && knownMiddle.worst <= knownJoinSeconds,
       format("%lld joins, median %.2f s, worst %.2f s, %lld not welcomed", static_cast<long long>(known.attempts),
              knownMiddle.median, knownMiddle.worst, static_cast<long long>(knownMissed))});

  if (selection.has(Scenario::household)) {
    std::int64_t inTime = 0;
    std::int64_t never = 0;
    double worst = 0;
    for (const auto& member : loaded.household) {
      // Both bounds are needed: a member never welcomed carries -1, which is under the limit as
      // well.
      if (member.welcomedAfter >= 0 && member.welcomedAfter <= householdWelcomeSeconds) ++inTime;
      if (member.welcomedAfter < 0) ++never;
      worst = std::max(worst, member.welcomedAfter);
    }
    // `worst` starts at 0 and a -1 cannot raise it, so it speaks only for the members who got in.
    // If one is missing, the text gives the number left out instead of a time that would hide
    // them.
    const std::string last = never > 0 ? format("%lld never welcomed", static_cast<long long>(never))
                                       : format("the last after %.1f s", worst);
    // Compared with the fixed cast of 16, not with the number of entries, so a member without
    // figures fails the verdict too.
    result.push_back(
        {format("the whole household is welcomed within %.0f s", householdWelcomeSeconds), inTime == householdDevices,
         format("%lld of %d in time; %s", static_cast<long long>(inTime), householdDevices, last.c_str())});
  }
  if (selection.has(Scenario::reconnecting)) {
    const Tally& tally = tallyOf(loaded, nameOf(Scenario::reconnecting));
    const Middle middle = middleOf(tally);
    const std::int64_t late = countOver(tally, reconnectSeconds);
    result.push_back(
        {format("every reconnect is welcomed within %.0f s", reconnectSeconds), late == 0,
         format("%lld reconnects, median %.2f s, worst %.2f s, %lld late", static_cast<long long>(tally.attempts),
                middle.median, middle.worst, static_cast<long long>(late))});
  }
  if (selection.has(Scenario::refusedLoop)) {
    // Four of five: a try may meet the moment the loopers hold the host, as
    // any join may, but never round after round.
    const LoopSummary loop = loopSummary(loaded, plan.seconds + plan.warmUpSeconds);
    // Multiplied out to stay in whole numbers: 4 of 5 rounds give 20 >= 20 and pass, 7 of 9 give
    // 35 against 36 and fail. Zero rounds would satisfy 0 >= 0, so at least one is required.
    result.push_back({format("refused-loop's household, refused once for its old version, is welcomed within %.0f s "
                             "of its first try as a new hero in at least 4 of 5 rounds",
                             loopWelcomeSeconds),
                      loop.rounds > 0 && loop.inTime * 5 >= loop.rounds * 4, loop.sentence});
  }
  if (plan.relayDevices) {
    // Neither half is enough alone: a link that dropped and came back is linked at the end but has
    // a relink, and one that dropped for good has no relink but is not linked.
    result.push_back({"the host's relay link stays up", loaded.relayRelinks == 0 && loaded.relayHostLinked,
                      format("%lld relinks during the load; %s at the end", static_cast<long long>(loaded.relayRelinks),
                             loaded.relayHostLinked ? "linked" : "NOT linked")});
    const Tally& probe = tallyOf(loaded, probeRelayTally);
    const Middle middle = middleOf(probe);
    // Held to the same rule and the same limit as the player who joins directly, so the relay gets
    // no extra time.
    const std::int64_t missed = probe.attempts - probe.welcomed;
    result.push_back(
        {format("a new relayed player joins within %.0f s", knownJoinSeconds),
         probe.attempts > 0 && missed == 0 && middle.worst <= knownJoinSeconds,
         format("%lld joins, median %.2f s, worst %.2f s, %lld not welcomed", static_cast<long long>(probe.attempts),
                middle.median, middle.worst, static_cast<long long>(missed))});
  }
  // Only being taken is judged here. The times are in the text for information, and a slow offer
  // that was taken still passes.
  if (plan.receiving) {
    const Tally& probe = tallyOf(loaded, probeOfferTally);
    const Middle middle = middleOf(probe);
    const std::int64_t missed = probe.attempts - probe.welcomed;
    result.push_back(
        {"every honest world offer is taken", probe.attempts > 0 && missed == 0,
         format("%lld offers, %lld taken, median %.2f s, worst %.2f s", static_cast<long long>(probe.attempts),
                static_cast<long long>(probe.welcomed), middle.median, middle.worst)});
  }
  if (selection.has(Scenario::neverRead)) {
    // This tally gives the host's view and uses the fields in its own way: `attempts` are
    // connections taken in, `closedByHost` those dropped, and `unanswered` those held past the
    // limit when the run ended. At least one drop is required, so a run in which no such player
    // was ever dropped cannot pass.
    const Tally& host = tallyOf(loaded, neverReadHostTally);
    const Middle middle = middleOf(host);
    result.push_back(
        {format("the never-reading players are dropped by the host, each within %.0f s of its welcome",
                neverReadDropSeconds),
         host.closedByHost > 0 && host.unanswered == 0 && middle.worst <= neverReadDropSeconds,
         format("%lld taken in, %lld dropped, after median %.1f s, worst %.1f s; %lld held past %.0f s at the end",
                static_cast<long long>(host.attempts), static_cast<long long>(host.closedByHost), middle.median,
                middle.worst, static_cast<long long>(host.unanswered), neverReadDropSeconds)});
  }
  // Without a known cap there is nothing to compare with, and the verdict is left out rather than
  // failed. The room is added to the peak, so a host that came within descriptorRoom of its limit
  // fails even though it never reached it.
  if (loaded.descriptorCap > 0) {
    result.push_back(
        {format("the host's open descriptors stay under its cap, %d of it free at least", descriptorRoom),
         loaded.maxDescriptors + descriptorRoom <= loaded.descriptorCap,
         format("at most %lld of %lld (quiet run: %lld)", static_cast<long long>(loaded.maxDescriptors),
                static_cast<long long>(loaded.descriptorCap), static_cast<long long>(quiet.maxDescriptors))});
  }
  return result;
}

// Prints from the general to the particular: the honest devices, the probes, each selected
// scenario in the order of the enum, then the descriptors. Probes are shown for both runs so that
// a slow answer under load can be held against the quiet one; scenarios are shown for the loaded
// run only.
void printScenarios(std::FILE* out, const RunPlan& plan, const RunFigures& quiet, const RunFigures& loaded) {
  const Selection& selection = plan.selection;
  // Tallies count from the start of the load, so the rates below must be taken over the warm-up as
  // well as the measured time.
  const double loadSeconds = plan.seconds + plan.warmUpSeconds;
  const double quietRate = meanRate(quiet.devices);
  const double loadedRate = meanRate(loaded.devices);
  // 9 updates a second loaded against 10 quiet print as 90 %. A quiet rate of 0 prints 0 % instead
  // of dividing by it.
  std::fprintf(out, "honest devices: mean update rate %.2f/s loaded against %.2f/s quiet (%.0f %% of quiet)\n\n",
               loadedRate, quietRate, quietRate > 0 ? 100 * loadedRate / quietRate : 0.0);

  std::fprintf(out, "probes (every %.0f s a player already in the world, every %.0f s a new hero):\n",
               JoinProbe::knownEverySeconds, JoinProbe::newEverySeconds);
  // Loops over addresses so that the label can be told by comparing pointers; a copy of the
  // figures would never equal &quiet.
  for (const auto* run : {&quiet, &loaded}) {
    const Tally& known = tallyOf(*run, probeKnownTally);
    const Middle middle = middleOf(known);
    std::fprintf(out,
                 "  %-6s known player: %lld joins, welcome after median %.3f s, worst %.3f s; %lld refused, %lld "
                 "failed, %lld closed by host, %lld unanswered\n",
                 run == &quiet ? "quiet" : "loaded", static_cast<long long>(known.attempts), middle.median,
                 middle.worst, static_cast<long long>(known.refused), static_cast<long long>(known.failed),
                 static_cast<long long>(known.closedByHost), static_cast<long long>(known.unanswered));
    printRefusals(out, known);
  }
  std::fprintf(out, "  new heroes in the loaded run (seconds into the load: answer):\n");
  // Listed one by one because the moment matters: a refusal can be matched to what the load was
  // doing at that second. The sentence, with its colon, appears only where there was one.
  for (const ProbeJoin& join : loaded.newHeroProbes) {
    std::fprintf(out, "    %6.0f s: %s after %.3f s%s%s\n", join.at, join.welcomed ? "welcomed" : "NOT welcomed",
                 join.seconds, join.sentence.empty() ? "" : ": ", join.sentence.c_str());
  }
  if (plan.relayDevices) {
    std::fprintf(out, "  through the relay (every %.0f s a known hero as a new relay peer):\n",
                 RelayRig::probeEverySeconds);
    printRelayProbe(out, "quiet", tallyOf(quiet, probeRelayTally));
    printRelayProbe(out, "loaded", tallyOf(loaded, probeRelayTally));
    std::fprintf(out, "  the host's relay link: %lld relinks in the quiet run, %lld in the loaded run; %s at the end\n",
                 static_cast<long long>(quiet.relayRelinks), static_cast<long long>(loaded.relayRelinks),
                 loaded.relayHostLinked ? "linked" : "NOT linked");
  }
  if (plan.receiving) {
    std::fprintf(out,
                 "  honest world offers (every %.0f s a small world to the receive listener, which the tool opens "
                 "again after each world the host stores):\n",
                 OfferProbe::everySeconds);
    // The host's own count of stored worlds stands beside the probe's count of taken ones, so a
    // difference between what was answered and what was kept shows up here.
    for (const auto* run : {&quiet, &loaded}) {
      const Tally& probe = tallyOf(*run, probeOfferTally);
      const Middle middle = middleOf(probe);
      std::fprintf(out,
                   "  %-6s %lld offered, %lld taken, after median %.3f s, worst %.3f s; %lld refused, %lld failed, "
                   "%lld closed by host, %lld unanswered; the host stored %lld worlds\n",
                   run == &quiet ? "quiet" : "loaded", static_cast<long long>(probe.attempts),
                   static_cast<long long>(probe.welcomed), middle.median, middle.worst,
                   static_cast<long long>(probe.refused), static_cast<long long>(probe.failed),
                   static_cast<long long>(probe.closedByHost), static_cast<long long>(probe.unanswered),
                   static_cast<long long>(run->offersStored));
    }
    std::fprintf(out, "  offers in the loaded run (seconds into the load: answer):\n");
    for (const ProbeJoin& offer : loaded.offerProbes) {
      std::fprintf(out, "    %6.0f s: %s after %.3f s%s%s\n", offer.at, offer.welcomed ? "taken" : "NOT taken",
                   offer.seconds, offer.sentence.empty() ? "" : ": ", offer.sentence.c_str());
    }
  }
  std::fputc('\n', out);

  // A run of attacks alone gets no heading, as none of the blocks that follow would print under
  // it.
  if (selection.anyScenario()) {
    std::fprintf(out, "scenarios (loaded run, warm-up included: %.0f s):\n", loadSeconds);
  }
  // The summary line comes from the scenario's tally and the rows from the members' own figures.
  // Its times cover welcomed members only, so "the last of them" says nothing about one who never
  // got in.
  if (selection.has(Scenario::household)) {
    const Tally& tally = tallyOf(loaded, nameOf(Scenario::household));
    const Middle middle = middleOf(tally);
    std::fprintf(out,
                 "household: %lld of %d welcomed, after median %.1f s, the last of them after %.1f s; %lld joins "
                 "tried, %lld refused, %lld cut off by the host before a welcome, %lld unanswered (given up after "
                 "%.0f s)\n",
                 static_cast<long long>(tally.welcomed), householdDevices, middle.median, middle.worst,
                 static_cast<long long>(tally.attempts), static_cast<long long>(tally.refused),
                 static_cast<long long>(tally.closedByHost), static_cast<long long>(tally.unanswered),
                 joinGiveUpSeconds);
    printRefusals(out, tally);
    std::fprintf(out, "  %-8s %10s %10s %10s %10s %9s  %s\n", "member", "welcomed s", "refusals", "updates/s",
                 "% quiet", "gap s", "");
    for (std::size_t i = 0; i < loaded.household.size(); ++i) {
      const HouseholdFigures& member = loaded.household[i];
      // Rates are set against the honest devices' quiet mean, as the household has no quiet run of
      // its own. The string that format() returns lives until the fprintf call ends, so c_str() is
      // good here but must not be kept in a pointer beyond it.
      std::fprintf(out, "  %-8zu %10s %10lld %10.2f %10.0f %9.2f  %s\n", i + 1,
                   member.welcomedAfter < 0 ? "never" : format("%.1f", member.welcomedAfter).c_str(),
                   static_cast<long long>(member.refusals), member.play.updatesPerSecond,
                   quietRate > 0 ? 100 * member.play.updatesPerSecond / quietRate : 0.0, member.play.longestGapSeconds,
                   member.play.lost.c_str());
    }
  }
  if (selection.has(Scenario::reconnecting)) {
    const Tally& tally = tallyOf(loaded, nameOf(Scenario::reconnecting));
    const Middle middle = middleOf(tally);
    std::fprintf(out,
                 "reconnecting: %lld drops, %lld welcomed back, after median %.2f s, worst %.2f s; %lld over %.0f s; "
                 "%lld refusals; %lld cut off by the host; %lld joins unanswered (given up after %.0f s, or still "
                 "waiting at the end)\n",
                 static_cast<long long>(tally.attempts), static_cast<long long>(tally.welcomed), middle.median,
                 middle.worst, static_cast<long long>(countOver(tally, reconnectSeconds)), reconnectSeconds,
                 static_cast<long long>(tally.refused), static_cast<long long>(tally.closedByHost),
                 static_cast<long long>(tally.unanswered), joinGiveUpSeconds);
    printRefusals(out, tally);
  }
  // For this kind the samples are how long the host kept a connection, not how long a welcome
  // took: a high median means that idle connections hold their places for long.
  if (selection.has(Scenario::slowRotating)) {
    const Tally& tally = tallyOf(loaded, nameOf(Scenario::slowRotating));
    const Middle middle = middleOf(tally);
    std::fprintf(out,
                 "slow-rotating: %lld connections, at most %lld at once; %lld failed; %lld ended by the host, held "
                 "median %.1f s, longest %.1f s\n",
                 static_cast<long long>(tally.attempts), static_cast<long long>(tally.maxHeld),
                 static_cast<long long>(tally.failed), static_cast<long long>(tally.closedByHost), middle.median,
                 middle.worst);
  }
  // These three are plain joins that differ only in who comes and from where, so one layout serves
  // them and their rates can be compared line by line.
  for (const Scenario scenario : {Scenario::joinRotating, Scenario::rejoinRotating, Scenario::relayRejoin}) {
    if (selection.has(scenario)) printJoins(out, nameOf(scenario), tallyOf(loaded, nameOf(scenario)), loadSeconds);
  }
  // `maxHeld` is the figure to read here: this side never closes, so a host that does not close
  // either lets it climb towards refusedOpenConnections.
  if (selection.has(Scenario::refusedOpen)) {
    const Tally& tally = tallyOf(loaded, nameOf(Scenario::refusedOpen));
    std::fprintf(out,
                 "refused-open: %lld connections, %lld refused, at most %lld open at once; %lld failed; %lld ended "
                 "by the host; %lld unanswered\n",
                 static_cast<long long>(tally.attempts), static_cast<long long>(tally.refused),
                 static_cast<long long>(tally.maxHeld), static_cast<long long>(tally.failed),
                 static_cast<long long>(tally.closedByHost), static_cast<long long>(tally.unanswered));
    printRefusals(out, tally);
  }
  if (selection.has(Scenario::refusedLoop)) {
    std::fprintf(out, "refused-loop: %s\n", loopSummary(loaded, loadSeconds).sentence.c_str());
    // The loopers and the household have separate tallies. Mixing them would bury the household's
    // few tries, one every 6 s, under the loopers' constant reconnecting.
    printEndings(out, "the two loopers' connections", tallyOf(loaded, nameOf(Scenario::refusedLoop)));
    const Tally& tries = tallyOf(loaded, refusedLoopHouseholdTally);
    const Middle middle = middleOf(tries);
    // Becomes an empty string when no try was welcomed, which removes the whole clause from the
    // heading below instead of showing times that nobody had.
    const std::string after =
        tries.welcomed > 0 ? format("; welcomed after median %.2f s, worst %.2f s", middle.median, middle.worst) : "";
    printEndings(out,
                 format("the household's tries as a new hero (every %.0f s, a new address every %.0f s%s)",
                        loopTryEverySeconds, loopRoundSeconds, after.c_str())
                     .c_str(),
                 tries);
    std::fprintf(out, "  %-6s %6s %9s %17s %6s %17s %8s %11s %7s\n", "round", "at s", "old join", "welcomed after s",
                 "tries", "closed at accept", "refused", "unanswered", "failed");
    // The rows let a bad verdict be traced to its rounds. "NOT" under "old join" marks a round
    // whose old version was not refused, so its household did not start from the refusal that the
    // scene is about.
    for (std::size_t i = 0; i < loaded.loopRounds.size(); ++i) {
      const LoopRound& round = loaded.loopRounds[i];
      std::fprintf(out, "  %-6zu %6.0f %9s %17s %6lld %17lld %8lld %11lld %7lld\n", i + 1, round.at,
                   round.oldRefused ? "refused" : "NOT",
                   round.welcomedAfter < 0 ? "never" : format("%.3f", round.welcomedAfter).c_str(),
                   static_cast<long long>(round.tries), static_cast<long long>(round.ungreeted),
                   static_cast<long long>(round.refused), static_cast<long long>(round.unanswered),
                   static_cast<long long>(round.failed));
    }
  }
  if (selection.has(Scenario::relayOversized)) {
    const Tally& tally = tallyOf(loaded, nameOf(Scenario::relayOversized));
    const Middle middle = middleOf(tally);
    std::fprintf(out,
                 "relay-oversized: %lld relay peers, %lld welcomed (after median %.2f s, worst %.2f s), %lld "
                 "messages of %.1f MiB sent; %lld refused, %lld failed, %lld closed by host, %lld unanswered\n",
                 static_cast<long long>(tally.attempts), static_cast<long long>(tally.welcomed), middle.median,
                 middle.worst, static_cast<long long>(tally.sent),
                 mebibytes(static_cast<std::int64_t>(OversizedSender::messageBytes)),
                 static_cast<long long>(tally.refused), static_cast<long long>(tally.failed),
                 static_cast<long long>(tally.closedByHost), static_cast<long long>(tally.unanswered));
    printRefusals(out, tally);
  }
  // Two fields carry other meanings for this kind, as the text shows: `closedByHost` counts
  // players the host forgot, and `unanswered` counts links the relay ended. The times are how long
  // the host took to forget a silent player.
  if (selection.has(Scenario::relaySilent)) {
    const Tally& tally = tallyOf(loaded, nameOf(Scenario::relaySilent));
    const Middle middle = middleOf(tally);
    std::fprintf(out,
                 "relay-silent: %lld links, at most %lld linked at once; %lld forgotten by the host, after median "
                 "%.1f s, worst %.1f s; %lld failed; %lld ended by the relay\n",
                 static_cast<long long>(tally.attempts), static_cast<long long>(tally.maxHeld),
                 static_cast<long long>(tally.closedByHost), middle.median, middle.worst,
                 static_cast<long long>(tally.failed), static_cast<long long>(tally.unanswered));
  }
  for (const Scenario scenario : {Scenario::offerBomb, Scenario::offerVersion, Scenario::offerTrickle}) {
    if (!selection.has(scenario)) continue;
    printOffers(out, nameOf(scenario), tallyOf(loaded, nameOf(scenario)), loadSeconds);
    // Looked up with find because a kind may have no entry, and then the line is left out. The
    // first size is what goes out at once and the second the inflated text, so a bomb shows as a
    // small number beside a large one.
    const auto sizes = loaded.offerSizes.find(std::string(nameOf(scenario)));
    if (sizes != loaded.offerSizes.end()) {
      std::fprintf(out, "%-16s each offer %.1f MiB sent at once, its text %.1f MiB inflated\n", "",
                   mebibytes(sizes->second.first), mebibytes(sizes->second.second));
    }
  }
  if (selection.anyOffers()) {
    std::fprintf(out, "the largest offer frame a peer sends at once: %.1f MiB\n", mebibytes(loaded.offerFrameBytes));
  }
  // Told from both ends, because players who never read notice a drop only when they next try to
  // send a join, up to neverReadJoinSeconds later. Their times therefore run late, and the verdict
  // uses the host's log instead.
  if (selection.has(Scenario::neverRead)) {
    const Tally& peers = tallyOf(loaded, nameOf(Scenario::neverRead));
    const Middle found = middleOf(peers);
    std::fprintf(out,
                 "never-read: %lld connections, %lld joins sent, at most %lld open at once; %lld found ended by the "
                 "host, refused or dropped (at the join after, median %.1f s, worst %.1f s from connecting); %lld "
                 "failed\n",
                 static_cast<long long>(peers.attempts), static_cast<long long>(peers.sent),
                 static_cast<long long>(peers.maxHeld), static_cast<long long>(peers.closedByHost), found.median,
                 found.worst, static_cast<long long>(peers.failed));
    const Tally& host = tallyOf(loaded, neverReadHostTally);
    const Middle middle = middleOf(host);
    std::fprintf(out,
                 "  the host's log: %lld connections taken in (%lld welcomes), at most %lld at once; %lld dropped, "
                 "after median %.1f s, worst %.1f s from the welcome; %lld held past %.0f s at the end\n",
                 static_cast<long long>(host.attempts), static_cast<long long>(host.welcomed),
                 static_cast<long long>(host.maxHeld), static_cast<long long>(host.closedByHost), middle.median,
                 middle.worst, static_cast<long long>(host.unanswered), neverReadDropSeconds);
  }
  // Printed for every run, whatever was selected. A cap of 0 here means that none was recorded,
  // the same case in which scenarioVerdicts gives no descriptor verdict.
  std::fprintf(out, "host descriptors open at most: %lld quiet, %lld loaded; its cap %lld\n\n",
               static_cast<long long>(quiet.maxDescriptors), static_cast<long long>(loaded.maxDescriptors),
               static_cast<long long>(loaded.descriptorCap));
}

}  // namespace tolvex::bench::load
