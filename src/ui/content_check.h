// Where the program finds its game content, and whether that content is
// there at all. A host that started without content would serve empty
// worlds and overwrite real ones with them, so the program refuses to start
// instead.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tolvex::ui {

// The "resources" folder beside the running executable (the folder of
// /proc/self/exe, so a link to the program still finds the real one's).
// Absent when the executable's own path cannot be read.
std::optional<std::filesystem::path> installedContentFolder();

// Absent when the catalogue read from `folder` holds at least one card;
// otherwise the sentence to show, naming the folder.
std::optional<std::string> contentProblem(const std::filesystem::path& folder);

// The sentence shown when the executable's own folder cannot be found.
std::string unknownProgramFolderProblem();

}  // namespace tolvex::ui
