// The worlds this computer hosts: one group of files per world in the
// "Tolvex Host" data folder, listed with a summary read from each saved game
// without building the world, each world's host settings in a small file of
// its own, and whole worlds read, written, made, imported, received and moved
// to the trash. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/core/character_template.h"
#include "game/core/game_save.h"
#include "game/core/world_options.h"
#include "json/json.h"

namespace tolvex {
class GameBridge;
}

namespace tolvex::hosting {

// A step of the library that failed; the message is a sentence that the
// caller may put after its own ("That file isn't a Tolvex world: ").
class WorldLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WorldLibrary {
 public:
  struct HeroSummary {
    std::string name;
    CharacterTemplate characterTemplate = CharacterTemplate::warrior;
    bool hasPlayer = false;
    friend bool operator==(const HeroSummary&, const HeroSummary&) = default;
  };

  struct Entry {
    std::filesystem::path url;
    std::string name;
    std::vector<HeroSummary> heroes;
    WorldPace pace = WorldPace::standard;
    GameMode mode = GameMode::standard;
    DeathRule deathRule = DeathRule::keep;
    double playTime = 0;
    json::Date lastSaved;
    json::Date created;
    bool loadable = false;

    // The world file's name; worlds are selected by it.
    std::string id() const { return url.filename().string(); }
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  struct Settings {
    bool localNetwork = true;
    bool online = true;
    bool direct = false;
    double idleMinutes = 10;
    std::int64_t maxPlayers = 8;
    bool keepAwake = true;
    std::optional<ClothWear> clothWear;

    Settings() = default;
    Settings(bool localNetwork, bool online, bool direct, double idleMinutes, std::int64_t maxPlayers, bool keepAwake,
             std::optional<ClothWear> clothWear)
        : localNetwork(localNetwork),
          online(online),
          direct(direct),
          idleMinutes(idleMinutes),
          maxPlayers(maxPlayers),
          keepAwake(keepAwake),
          clothWear(clothWear) {}
    Settings(bool localNetwork, bool online, bool direct, std::int64_t maxPlayers, bool keepAwake,
             std::optional<ClothWear> clothWear)
        : Settings(localNetwork, online, direct, 10, maxPlayers, keepAwake, clothWear) {}

    friend bool operator==(const Settings&, const Settings&) = default;
    static constexpr auto jsonFields() {
      using T = Settings;
      return json::fields(json::field("localNetwork", &T::localNetwork), json::field("online", &T::online),
                          json::field("direct", &T::direct), json::field("idleMinutes", &T::idleMinutes),
                          json::field("maxPlayers", &T::maxPlayers), json::field("keepAwake", &T::keepAwake),
                          json::optionalField("clothWear", &T::clothWear));
    }
  };

  // Fills `entries` at once.
  WorldLibrary();

  // Where the worlds the library opens, makes and receives read their
  // content; the installation's content folder unless set.
  static std::filesystem::path contentFolder;

  // "Tolvex Host" in $XDG_DATA_HOME when that is an absolute path, else in
  // ~/.local/share. Read from the environment on every call, so that a
  // changed data folder is followed.
  static std::filesystem::path folder();

  const std::vector<Entry>& entries() const { return entries_; }
  // Called after `entries` changed to a list that differs from the old one.
  std::function<void()> onEntriesChanged;

  // Rescans the folder. Never reports: an unreadable folder lists nothing.
  // A world file this program wrote (written()) and nobody has changed since
  // keeps its entry unread.
  void reload();
  // Reads the one world file again, as reload() would list it for a file it
  // has not seen.
  void refresh(const std::filesystem::path& url);
  // Lists the world file `url` that this program has just written with the
  // summary of what it wrote (write() gives it), reading nothing; without a
  // summary the file is not listed. reload() keeps the entry while the file
  // stays as written.
  void written(const std::filesystem::path& url, std::optional<Entry> entry);
  // Lists `entry` in place of the entry of its file, reading nothing: for
  // what this program knows of a world it hosts before its file does (a hero
  // that joined since the last write). Nothing when that file is not listed.
  void update(Entry entry);

  // The summary of one world file, or nothing when it does not read.
  static std::optional<Entry> peek(const std::filesystem::path& url);
  // The summary peek() gives of a world file whose text is `text`, read from
  // the text: for one that this program's writer produced, only as far as
  // the summary goes, and never the world.
  static std::optional<Entry> summary(const std::filesystem::path& url, std::string_view text);
  // The heroes of a world as its file lists them once the world is written.
  static std::vector<HeroSummary> heroes(const GameBridge& bridge);
  // B + "." + kind + ".json" beside the world file B + ".json".
  static std::filesystem::path companion(const std::filesystem::path& of, const std::string& kind);
  // B + ".lock" beside the world file B + ".json": a program hosting the
  // world holds it locked (flock, exclusive) for as long as it does.
  static std::filesystem::path lockFile(const std::filesystem::path& world);
  // Why a world whose lock another program holds is left alone, naming the
  // world by its file's base name.
  static std::string hostedElsewhere(const std::filesystem::path& world);
  // Whether another program holds the world's lock, that is hosts it now.
  static bool isHostedElsewhere(const std::filesystem::path& world);
  // Removes what saves of the world, code and host files killed half way
  // left behind (see removeLeftoverSaves); never throws.
  static void removeLeftovers(const std::filesystem::path& world);
  // The host settings of a world: the defaults unless the host file reads whole.
  static Settings settings(const std::filesystem::path& world);
  // Writes the host file atomically; failures are ignored.
  static void save(const Settings& settings, const std::filesystem::path& world);
  // Writes the world as the file atomically and gives the file's summary, as
  // peek() would read it. Throws the failing step's error.
  static std::optional<Entry> write(GameBridge& bridge, const std::filesystem::path& url);
  // A bridge ready to run. Throws the failing step's error.
  static std::unique_ptr<GameBridge> open(const std::filesystem::path& url);

  // A path in the worlds folder at which no world file exists yet.
  static std::filesystem::path freshURL(const std::string& named);

  std::filesystem::path create(const std::string& name, WorldPace pace, GameMode mode, DeathRule deathRule,
                               std::optional<std::uint64_t> seed = std::nullopt);
  std::filesystem::path importWorld(const std::filesystem::path& from);
  std::filesystem::path add(const GameSave& save, const std::string& ownerID);
  // Moves the world file and its code, host and lock files to the user's
  // trash. Throws the first failing move, and before any move when another
  // program holds the world's lock (hostedElsewhere).
  void trash(const Entry& entry);

 private:
  // What tells a file apart from the one this program wrote: another write
  // makes a new file (a new inode), and a change in place moves the
  // modification time or the size.
  struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    static std::optional<FileStamp> of(const std::filesystem::path& file);
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
  };

  // Sorted newest save first; tells onEntriesChanged when the list differs.
  void setEntries(std::vector<Entry> list);
  // The entries with `entry`, or none, for the world file `url`.
  void replace(const std::filesystem::path& url, std::optional<Entry> entry);

  std::vector<Entry> entries_;
  // The world files this program wrote, each as it was right after the
  // write; their entries are in entries_.
  std::vector<std::pair<std::filesystem::path, FileStamp>> written_;
};

}  // namespace tolvex::hosting
