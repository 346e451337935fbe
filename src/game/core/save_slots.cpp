#include "game/core/save_slots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "json/json.h"

namespace tolvex {
namespace {

bool isIDCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

// An id as it may be shown in a sentence: it may have come from anywhere, so
// it is cut short and its unprintable bytes shown as '?'.
std::string shownID(std::string_view id) {
  constexpr std::size_t shownLength = 64;
  std::string out;
  for (const char c : id.substr(0, shownLength)) {
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u > 0x7e) ? '?' : c;
  }
  if (id.size() > shownLength) out += "...";
  return out;
}

std::string systemMessage(int error) { return std::error_code(error, std::generic_category()).message(); }

// The whole of a save file, in the store's own words when it cannot be had.
std::string readSlotFile(const std::filesystem::path& file, std::size_t maxBytes) {
  SaveFileRead read = readSaveFile(file, maxBytes);
  switch (read.outcome) {
    case SaveFileRead::Outcome::read:
      break;
    case SaveFileRead::Outcome::failed:
      throw SaveSlotError(
          "The saved game '" + file.string() + "' could not be read: " + systemMessage(read.error) + ".",
          std::error_code(read.error, std::generic_category()));
    case SaveFileRead::Outcome::notRegular:
      throw SaveSlotError("The saved game '" + file.string() + "' could not be read: it is not a regular file.",
                          std::make_error_code(std::errc::invalid_argument));
    case SaveFileRead::Outcome::tooLarge:
      throw json::DecodeError("The saved game '" + file.string() + "' is " + std::to_string(read.size) +
                              " bytes long, more than the " + std::to_string(maxBytes) +
                              " bytes a saved game may have.");
  }
  return std::move(read.text);
}

// The header of a save file, decoded alone: the rest of the document must be
// well-formed JSON but is never decoded, so a file written by a later build
// with records this one does not know still lists.
std::optional<SaveMetadata> readMetadata(const std::filesystem::path& file) {
  try {
    const std::string text = readSlotFile(file, maxSavedGameBytes);
    // Checked without building a tree: a world file may be hundreds of
    // megabytes.
    if (!json::Value::accept(text)) return std::nullopt;

    json::Value metadata;
    if (auto members = json::splitObjectMembers(text)) {
      std::optional<std::string_view> found;
      // The parser keeps the last of repeated keys; so does the listing.
      for (const auto& [name, value] : *members) {
        if (name == "metadata") found = value;
      }
      if (!found || found->size() > maxListedMetadataBytes) return std::nullopt;
      metadata = json::parse(*found);
    } else {
      if (text.size() > maxWholeParsedListingBytes) return std::nullopt;
      json::Value document = json::parse(text);
      if (!document.is_object()) return std::nullopt;
      const auto it = document.find("metadata");
      if (it == document.end()) return std::nullopt;
      metadata = std::move(*it);
      if (json::dump(metadata).size() > maxListedMetadataBytes) return std::nullopt;
    }
    const json::DateStyleScope scope(json::DateStyle::iso8601);
    return json::decode<SaveMetadata>(metadata);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The first `count` paths by name, kept in bounded memory however many the
// folder holds.
void keepFirstByName(std::vector<std::filesystem::path>& files, std::size_t count) {
  if (files.size() <= count) return;
  std::nth_element(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(count), files.end());
  files.resize(count);
}

}  // namespace

bool isPlainSaveID(std::string_view id) {
  if (id.empty() || id.size() > maxSaveIDLength || id.front() == '.') return false;
  return std::all_of(id.begin(), id.end(), isIDCharacter);
}

std::filesystem::path defaultSavesFolder() {
  // The XDG rule: a relative XDG_DATA_HOME is ignored, as if unset.
  const auto absolute = [](const char* value) { return value && *value && std::filesystem::path(value).is_absolute(); };
  std::filesystem::path base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); absolute(data)) {
    base = data;
  } else if (const char* home = std::getenv("HOME"); absolute(home)) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return {};
  }
  return base / "TolvexHost" / "saves";
}

SaveManager::SaveManager(std::filesystem::path folder) : folder_(std::move(folder)) {}

SaveManager& SaveManager::shared() {
  static SaveManager instance(defaultSavesFolder());
  return instance;
}

std::vector<SaveMetadata> SaveManager::listSaves() const {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);

  std::vector<std::filesystem::path> files;
  std::filesystem::directory_iterator it(folder_, error);
  if (error) return {};
  for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) return {};
    if (it->path().extension() != ".json") continue;
    files.push_back(it->path());
    if (files.size() > 4 * maxListedSaveFiles) keepFirstByName(files, maxListedSaveFiles);
  }
  if (error) return {};
  keepFirstByName(files, maxListedSaveFiles);
  // By name first, so that saves of equal times list in the same order on
  // every file system.
  std::sort(files.begin(), files.end());

  std::vector<SaveMetadata> saves;
  for (const auto& file : files) {
    if (auto metadata = readMetadata(file)) saves.push_back(std::move(*metadata));
  }
  std::stable_sort(saves.begin(), saves.end(),
                   [](const SaveMetadata& a, const SaveMetadata& b) { return a.lastSavedAt > b.lastSavedAt; });
  return saves;
}

void SaveManager::save(const GameSave& save) const {
  const auto file = fileOf(save.metadata.id);
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
  writeSaveFile(file, encodeGameSave(save, json::DateStyle::iso8601));
}

GameSave SaveManager::load(const std::string& id) const {
  return decodeGameSave(readSlotFile(fileOf(id), maxSavedGameBytes), json::DateStyle::iso8601);
}

void SaveManager::deleteSave(const std::string& id) const {
  const auto file = fileOf(id);
  if (::unlink(file.c_str()) != 0) {
    const int error = errno;
    throw SaveSlotError("The saved game '" + file.string() + "' could not be deleted: " + systemMessage(error) + ".",
                        std::error_code(error, std::generic_category()));
  }
}

std::filesystem::path SaveManager::fileOf(const std::string& id) const {
  // The id names the file, and a save may have come from another device: an
  // id such as "../x" or "a/b" would reach outside the folder, and an empty,
  // dotted, over-long or unprintable one would name no file of its own.
  if (!isPlainSaveID(id)) {
    throw SaveSlotError("The world id '" + shownID(id) + "' cannot name a saved game: it must be 1 to " +
                            std::to_string(maxSaveIDLength) +
                            " letters, digits, '-', '_' or '.', not starting with '.'.",
                        std::make_error_code(std::errc::invalid_argument));
  }
  if (folder_.empty()) {
    throw SaveSlotError("There is no folder for saved games: neither XDG_DATA_HOME nor HOME names an absolute folder.",
                        std::make_error_code(std::errc::no_such_file_or_directory));
  }
  return folder_ / (id + ".json");
}

}  // namespace tolvex
