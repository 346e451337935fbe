/*
 * Holds one lazily read art theme for the whole process behind a mutex, together with the folder
 * it comes from. ArtRef::ui goes through ArtThemeDefinition::current, which reads the file while
 * holding the lock, so that concurrent first callers wait and then share one result. A folder has
 * to be set before that first call.
 */
#include "content/art.h"

#include <iostream>
#include <mutex>
#include <optional>

#include "content/content_folder.h"

namespace tolvex {

namespace {

struct ThemeState {
  std::mutex mutex;
  std::optional<std::filesystem::path> folder;
  // Unset until current() has run. A failed read stores the empty theme here, so the file is not
  // tried again.
  std::optional<ArtThemeDefinition> theme;
};

ThemeState& themeState() {
  static ThemeState state;
  return state;
}

}  // namespace

const ArtRef& ArtRef::unknown() {
  static const ArtRef placeholder{"perspective-dice-six-faces-random", "#9A9AA6"};
  return placeholder;
}

ArtRef ArtRef::ui(std::string_view key) {
  const auto& table = ArtThemeDefinition::current().ui;
  const auto it = table.find(std::string(key));
  return it == table.end() ? unknown() : it->second;
}

const ArtThemeDefinition& ArtThemeDefinition::empty() {
  static const ArtThemeDefinition theme;
  return theme;
}

void ArtThemeDefinition::useContentFolder(std::filesystem::path folder) {
  auto& state = themeState();
  const std::lock_guard lock(state.mutex);
  state.folder = std::move(folder);
}

std::filesystem::path ArtThemeDefinition::contentFolder() {
  auto& state = themeState();
  const std::lock_guard lock(state.mutex);
  return state.folder ? *state.folder : defaultContentFolder();
}

void ArtThemeDefinition::resetForTesting() {
  auto& state = themeState();
  const std::lock_guard lock(state.mutex);
  state.folder.reset();
  state.theme.reset();
}

ArtThemeDefinition ArtThemeDefinition::readFile(const std::filesystem::path& file) {
  return json::decodeText<ArtThemeDefinition>(readContentFile(file));
}

const ArtThemeDefinition& ArtThemeDefinition::current() {
  auto& state = themeState();
  const std::lock_guard lock(state.mutex);
  if (!state.theme) {
    // Repeats the choice made by contentFolder() instead of calling it, which would lock the same
    // non-recursive mutex a second time.
    const auto folder = state.folder ? *state.folder : defaultContentFolder();
    try {
      state.theme = readFile(contentFilePath(folder, "theme"));
    } catch (const std::exception&) {
      std::cout << "[Content] theme.json missing or invalid" << std::endl;
      state.theme = empty();
    }
  }
  return *state.theme;
}

}  // namespace tolvex
