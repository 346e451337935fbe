// The program's output without a window: the host's activity lines on
// standard output as they are added, problem sentences on standard error, so
// that a host run from a terminal or a service manager can be followed.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "hosting/world_library.h"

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

// The options the program takes, as `--help` prints them, with the worlds
// folder that --host names a world of.
std::string usage(const std::filesystem::path& worldsFolder);

// What a run without a display says when it has no world to host: the worlds
// folder, each world in it with its state, and how to host one. A world's
// lock file is tried to tell one that another program hosts.
std::string headlessGuide(const std::filesystem::path& worldsFolder,
                          const std::vector<hosting::WorldLibrary::Entry>& worlds);

}  // namespace tolvex::ui
