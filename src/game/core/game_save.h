// The saved game: one JSON document holding a whole world. It is the world
// file of a hosted world, the world a joining player receives and a device
// offers, and (one HeroSave of it) a player's own saved state in every update.
//
// Version 3 is written; versions 2 and 3 are read. A version-2 document keeps
// its one hero in single-hero fields of BridgeSave instead of a hero list;
// BridgeSave::heroSaves turns them into one HeroSave.
//
// Decoding is strict (a missing required key or a wrong type fails the whole
// document); no decoder applies defaults, the readers of the rules do that
// afterwards. Files carry dates as ISO-8601 text, messages as seconds since
// 2001: the caller picks the form (encodeGameSave / decodeGameSave).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ecs/grid.h"
#include "ecs/world_save.h"
#include "game/combat/combat_records.h"
#include "game/core/chronicle_records.h"
#include "game/core/hero_saved_fields.h"
#include "game/items/items_records.h"
#include "game/limits.h"
#include "game/magic/magic_records.h"
#include "game/quests/loot_records.h"
#include "game/quests/quest_records.h"
#include "game/quests/story_records.h"
#include "json/json.h"

namespace tolvex {

// The header of a saved game: what lists a world without loading it. The
// summary fields describe the world's first hero.
struct SaveMetadata {
  static constexpr std::int64_t currentVersion = 3;
  static constexpr std::int64_t oldestLoadable = 2;

  std::string id;
  std::string name;
  json::Date createdAt;
  json::Date lastSavedAt;
  std::int64_t playerLevel = 1;
  std::int64_t playerHP = 0;
  std::int64_t playerMaxHP = 0;
  double playTime = 0;
  std::optional<std::string> gameMode;
  std::optional<std::int64_t> version;
  // The first hero's template as its raw text (key "template").
  std::optional<std::string> characterTemplate;
  std::optional<std::string> title;
  std::optional<std::string> location;

  // A version this build reads (2 or 3).
  bool isCompatible() const { return version && *version >= oldestLoadable && *version <= currentVersion; }

  friend bool operator==(const SaveMetadata&, const SaveMetadata&) = default;
  static constexpr auto jsonFields() {
    using T = SaveMetadata;
    return json::fields(json::field("id", &T::id), json::field("name", &T::name),
                        json::field("createdAt", &T::createdAt), json::field("lastSavedAt", &T::lastSavedAt),
                        json::field("playerLevel", &T::playerLevel), json::field("playerHP", &T::playerHP),
                        json::field("playerMaxHP", &T::playerMaxHP), json::field("playTime", &T::playTime),
                        json::optionalField("gameMode", &T::gameMode), json::optionalField("version", &T::version),
                        json::optionalField("template", &T::characterTemplate), json::optionalField("title", &T::title),
                        json::optionalField("location", &T::location));
  }
};

// The part of a hero's save that needs converting: items are kept as their
// entities' ids (the slots are rebuilt from the living entities when the hero
// is restored) and enumerations as their raw texts (an unknown text restores
// as the default).
struct HeroSaveRefs {
  std::optional<EntityID> entityID;
  std::string name;
  // Raw CharacterTemplate text (key "template").
  std::string characterTemplate = "warrior";
  std::vector<EntityID> inventoryEntityIDs;
  // Raw EquipSlot text to the item's entity id.
  std::map<std::string, EntityID> equippedSlots;
  std::vector<EntityID> bankEntityIDs;
  std::string currentMap = "overworld";
  std::vector<EntityID> currentCaveEntityIDs;
  std::string inventorySortMode = "category";

  friend bool operator==(const HeroSaveRefs&, const HeroSaveRefs&) = default;

  static constexpr auto jsonFields() {
    using T = HeroSaveRefs;
    return json::fields(
        json::optionalField("entityID", &T::entityID), json::field("name", &T::name),
        json::field("template", &T::characterTemplate), json::field("inventoryEntityIDs", &T::inventoryEntityIDs),
        json::field("equippedSlots", &T::equippedSlots), json::field("bankEntityIDs", &T::bankEntityIDs),
        json::field("currentMap", &T::currentMap), json::field("currentCaveEntityIDs", &T::currentCaveEntityIDs),
        json::field("inventorySortMode", &T::inventorySortMode));
  }
};

// One hero's saved state; also the `save` of a player's hero update: the
// fields a hero saves as they are, and the converted rest.
struct HeroSave : HeroSavedFields, HeroSaveRefs {
  HeroSave() = default;
  HeroSave(const HeroSavedFields& fields, HeroSaveRefs refs) : HeroSavedFields(fields), HeroSaveRefs(std::move(refs)) {}

  friend bool operator==(const HeroSave&, const HeroSave&) = default;

  static constexpr auto jsonFields() { return json::concat(HeroSavedFields::jsonFields(), HeroSaveRefs::jsonFields()); }
};

// The rules' world-level state and the heroes.
struct BridgeSave {
  std::vector<ChunkCoord> generatedChunks;
  bool cityGenerated = false;
  double gameTime = 0;
  std::optional<std::string> gameMode;
  std::vector<NodeRespawn> nodeRespawns;
  std::map<std::string, double> bossCooldowns;
  std::optional<TradeState> trade;
  std::optional<std::string> pace;
  // Absent only in a version-2 document; a present list is used as it is,
  // even when empty.
  std::optional<std::vector<HeroSave>> heroes;
  std::optional<std::vector<ChronicleEntry>> chronicle;
  std::optional<std::map<std::string, LegendLair>> legendLairs;
  std::optional<WorldStoryState> storyWorld;
  std::optional<std::string> deathRule;
  std::optional<std::string> clothWear;

  // Version 2 kept its one hero in this object's own keys, under the names a
  // saved hero uses (its body under "playerEntityID"), each of them optional.
  // Read only when `heroes` is absent, with the hero's defaults for what is
  // missing; never written.
  std::optional<HeroSave> legacyHero;

  // The heroes to restore: `heroes` when present; otherwise the one hero of a
  // version-2 document, named `name` (the header's name) with `characterTemplate`
  // (the header's, "warrior" when absent) and the merchant record that the
  // old world-level trade state held.
  std::vector<HeroSave> heroSaves(const std::string& name, const std::optional<std::string>& characterTemplate) const;

  static constexpr auto jsonFields() {
    using T = BridgeSave;
    return json::fields(
        json::field("generatedChunks", &T::generatedChunks), json::field("cityGenerated", &T::cityGenerated),
        json::field("gameTime", &T::gameTime), json::optionalField("gameMode", &T::gameMode),
        json::field("nodeRespawns", &T::nodeRespawns), json::field("bossCooldowns", &T::bossCooldowns),
        json::optionalField("trade", &T::trade), json::optionalField("pace", &T::pace),
        json::optionalField("heroes", &T::heroes), json::optionalField("chronicle", &T::chronicle),
        json::optionalField("legendLairs", &T::legendLairs), json::optionalField("storyWorld", &T::storyWorld),
        json::optionalField("deathRule", &T::deathRule), json::optionalField("clothWear", &T::clothWear));
  }
  static json::Value toJson(const BridgeSave& save) { return json::encodeRecord(save); }
  static BridgeSave fromJson(const json::Value& value);
};

struct GameSave {
  SaveMetadata metadata;
  WorldSave world;
  BridgeSave bridge;

  static constexpr auto jsonFields() {
    return json::fields(json::field("metadata", &GameSave::metadata), json::field("world", &GameSave::world),
                        json::field("bridge", &GameSave::bridge));
  }
};

// maxSavedGameBytes, the one limit of a saved game, is in game/limits.h.

// Writes the document with dates in the given form: iso8601 for world files,
// referenceSeconds (seconds since 2001) for network messages. Throws
// json::EncodeError for a value that cannot be written (a non-finite number)
// and for a document longer than `maxBytes`, with a sentence saying so.
json::Bytes encodeGameSave(const GameSave& save, json::DateStyle dates, std::size_t maxBytes = maxSavedGameBytes);
json::Value encodeGameSaveValue(const GameSave& save, json::DateStyle dates);

class ComponentRegistry;
class World;

// The same document with the world written straight from `world` (each store
// from its components, Base64-encoded as it is produced) instead of from
// `save.world`, which is not read: the bytes of encodeGameSave on a save that
// holds the world. The writing stops as soon as the text passes `maxBytes`.
json::Bytes encodeGameSave(const GameSave& save, const World& world, const ComponentRegistry& registry,
                           json::DateStyle dates, std::size_t maxBytes = maxSavedGameBytes);

// Reads a document whose dates are in the given form, in one pass where it
// is the plain text the writer produces. Throws json::DecodeError for a
// document that does not decode or is longer than `maxBytes`.
GameSave decodeGameSave(std::string_view text, json::DateStyle dates, std::size_t maxBytes = maxSavedGameBytes);
GameSave decodeGameSave(const json::Bytes& bytes, json::DateStyle dates, std::size_t maxBytes = maxSavedGameBytes);
GameSave decodeGameSaveValue(const json::Value& value, json::DateStyle dates);

// A world file that could not be written; the file it would have replaced is
// as it was.
class SaveFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes a saved game's bytes as `file` without ever leaving it half
// written: into a new file beside it, flushed to the disk, then renamed over
// it. A document longer than `maxBytes` is refused (json::EncodeError) before
// anything is touched; any failure afterwards throws SaveFileError, removes
// the new file and leaves the old one as it was. The new file keeps the
// permissions of the one it replaces (0644 for a first one) unless `mode`
// names others: a file holding a credential is given 0600, which it has from
// its first byte on.
//
// A write killed half way leaves its hidden new file (the file's name after
// a dot, then ".saving-" and six letters or digits); the next write of the
// same file removes it first, as removeLeftoverSaves does.
void writeSaveFile(const std::filesystem::path& file, const json::Bytes& bytes,
                   std::size_t maxBytes = maxSavedGameBytes, std::optional<unsigned> mode = std::nullopt);

// Removes the new files that writes of `file` killed half way left beside
// it: files of exactly that pattern, regular, this user's, and not held by a
// write still under way (each write locks its new file until it is renamed
// into place). Nothing else in the folder is touched; never throws.
void removeLeftoverSaves(const std::filesystem::path& file);

// What readSaveFile found: the file's whole text, or why there is none.
struct SaveFileRead {
  enum class Outcome { read, failed, notRegular, tooLarge };
  Outcome outcome = Outcome::read;
  std::string text;
  // The system's error number when the file could not be opened or read.
  int error = 0;
  // The file's size when it is too large.
  std::uint64_t size = 0;
};

// The whole of a saved-game file, refused unread when it is longer than
// `maxBytes`. Opened first and examined through the open file, so that what
// is checked is what is read; a FIFO or device named like a save is never
// read from. Never throws: each caller words its own refusals.
SaveFileRead readSaveFile(const std::filesystem::path& file, std::size_t maxBytes);

}  // namespace tolvex
