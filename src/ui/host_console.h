// The program's output without a window: the host's activity lines on
// standard output as they are added, problem sentences on standard error, so
// that a host run from a terminal or a service manager can be followed.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace tolvex::hosting {
class HostModel;
class WorldHost;
}  // namespace tolvex::hosting

namespace tolvex::ui {

// The text with every control character (C0, DEL and the C1 range written in
// UTF-8) replaced by a space: player and world names come from other
// machines and must not steer the terminal or split a line in two.
std::string printable(std::string_view text);

// Prints the lines already in the host's log, then every line added later,
// one a line. `out` must outlive the host.
void printActivity(hosting::WorldHost& host, std::ostream& out);

// Prints the model's problem now when it has one, then every new one.
// `err` must outlive the model.
void printProblems(hosting::HostModel& model, std::ostream& err);

// Why a run asked to host the world named `hostName` must end at once: no
// world of that name is in the worlds folder, or it is not being hosted
// (then the model's problem). Absent when nothing was asked or the world is
// hosted.
std::optional<std::string> hostingFailure(hosting::HostModel& model, const std::optional<std::string>& hostName);

}  // namespace tolvex::ui
