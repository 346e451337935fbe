// What the host and client processes of the load tool say to each other, a
// line of text each: the host writes commands to the client's standard
// input, the client answers on its standard output and reports its figures
// there at the end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run_figures.h"
#include "scenario.h"

namespace tolvex::bench::load {

// The tool re-executes itself with this first argument to become the client.
inline constexpr std::string_view clientArgument = "--tolvex-load-client";

// Host to client: the load starts (the probes in every run, the selected
// kinds in the loaded run), the measured window starts, the run ends.
inline constexpr std::string_view attackCommand = "attack";
inline constexpr std::string_view measureCommand = "measure";
inline constexpr std::string_view stopCommand = "stop";
// Host to client, while the run goes on: the receive listener's port since
// the host reopened it ("offer-port N"), and relay peer ids the host has
// forgotten ("relay-forgot ID ID ...").
inline constexpr std::string_view offerPortCommand = "offer-port";
inline constexpr std::string_view relayForgotCommand = "relay-forgot";
// Client to host: every device has built its world and the hostile peers
// are ready; the report is complete.
inline constexpr std::string_view joinedLine = "joined";
inline constexpr std::string_view endLine = "end";

// The probes' tallies, beside the scenarios' (named as they are).
inline constexpr std::string_view probeKnownTally = "probe-known";
inline constexpr std::string_view probeNewTally = "probe-new";
// The joins through the relay and the honest world offers, beside them, and
// what the host saw of the never-reading players (never reported: the host
// counts it itself).
inline constexpr std::string_view probeRelayTally = "probe-relay";
inline constexpr std::string_view probeOfferTally = "probe-offer";
inline constexpr std::string_view neverReadHostTally = "never-read-host";
// refused-loop's household, its tries as a new hero (its loopers' tally
// goes by the scenario's name).
inline constexpr std::string_view refusedLoopHouseholdTally = "refused-loop-household";

// Whole lines from a descriptor read without blocking.
class LineReader {
 public:
  explicit LineReader(int fd);
  // Appends the lines complete so far; false once the input has ended.
  bool read(std::vector<std::string>& lines);

 private:
  int fd_;
  std::string pending_;
  bool ended_ = false;
};

// Whether the whole line (a newline is added) was written.
bool writeLine(int fd, std::string_view line);

std::vector<std::string> reportLines(const RunFigures& figures);
// Adds what one report line says to `figures`; false for any other line.
bool readReportLine(const std::string& line, RunFigures& figures);

}  // namespace tolvex::bench::load
