#include "ui/content_check.h"

#include <system_error>

#include "content/content_manager.h"

namespace tolvex::ui {

std::optional<std::filesystem::path> installedContentFolder() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !executable.is_absolute()) return std::nullopt;
  return executable.parent_path() / "resources";
}

std::optional<std::string> contentProblem(const std::filesystem::path& folder) {
  const std::string problem = "Tolvex Host can't start: no game content in " + folder.string() + ".";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return problem;
  // Read the way a hosted world reads it, so that whatever the world would
  // find missing is found missing here first.
  ContentManager content;
  content.loadAll(folder);
  if (content.cards.empty()) return problem;
  return std::nullopt;
}

std::string unknownProgramFolderProblem() {
  return "Tolvex Host can't start: the folder of its own program (/proc/self/exe) can't be read.";
}

}  // namespace tolvex::ui
