// The device's own store of saved games: one file per world in a folder of
// the user's data, listed, written, read and deleted by the game app. The
// host keeps its worlds elsewhere (its library of worlds); nothing on the
// host's path uses this store.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "game/core/game_save.h"

namespace tolvex {

// A listing reads at most this many ".json" files (the first by name): a
// device keeps a handful of worlds, and a folder stuffed with files must not
// make a listing read without end.
inline constexpr std::size_t maxListedSaveFiles = 1024;

// A header is a few hundred bytes; one larger than this is not kept by a
// listing, so that a thousand listed files hold at most a few dozen
// megabytes between them, whatever their headers say.
inline constexpr std::size_t maxListedMetadataBytes = 64 * 1024;

// A file whose top-level member names the quick split cannot read (escaped
// or unusual names, which the writer never produces) is parsed whole for its
// header only up to this size, as a whole parse holds a tree several times
// the file's size; larger ones are left out of the listing.
inline constexpr std::size_t maxWholeParsedListingBytes = 4 * 1024 * 1024;

// The longest world id that names a file: far beyond a UUID's 36 characters,
// and well inside every file system's 255-byte limit for a name with its
// ".json".
inline constexpr std::size_t maxSaveIDLength = 128;

// A save slot that could not be read, written or removed, or a world id that
// names no file of the folder. `code()` holds the file system's error where
// there is one.
class SaveSlotError : public std::runtime_error {
 public:
  SaveSlotError(const std::string& message, std::error_code code = {}) : std::runtime_error(message), code_(code) {}
  std::error_code code() const { return code_; }

 private:
  std::error_code code_;
};

// Whether a world id can name a file of the folder: 1 to maxSaveIDLength
// letters, digits, '-', '_' and '.', not starting with '.'.
bool isPlainSaveID(std::string_view id);

// The folder for saved games: "TolvexHost/saves" inside $XDG_DATA_HOME when it
// is an absolute path, else inside $HOME/.local/share. Empty when neither
// variable names an absolute folder.
std::filesystem::path defaultSavesFolder();

class SaveManager {
 public:
  // A store over the given folder, which is created when first needed.
  explicit SaveManager(std::filesystem::path folder);

  // The store over defaultSavesFolder(), for the game app's one thread.
  static SaveManager& shared();

  const std::filesystem::path& folder() const { return folder_; }

  // The headers of every readable save, latest `lastSavedAt` first (equal
  // times in file-name order). Never fails: an unreadable folder lists
  // nothing and a file that does not read or decode is left out.
  std::vector<SaveMetadata> listSaves() const;

  // Writes the save as its `metadata.id` followed by ".json", replacing an
  // earlier save of the same world; the earlier file is untouched when the
  // write fails. Throws SaveSlotError for an id that is not plain,
  // json::EncodeError for a save that cannot be written and SaveFileError
  // for a failed write.
  void save(const GameSave& save) const;

  // Throws SaveSlotError for an id that is not plain or a file that is
  // missing or unreadable, and json::DecodeError for one that does not
  // decode.
  GameSave load(const std::string& id) const;

  // Removes the save of that id. Throws SaveSlotError for an id that is not
  // plain, for a missing file and for a file that could not be removed.
  void deleteSave(const std::string& id) const;

 private:
  std::filesystem::path fileOf(const std::string& id) const;

  std::filesystem::path folder_;
};

}  // namespace tolvex
