// The part of a hero that is saved as it is: each field, its default and its
// key are declared here once. `Hero` holds these fields as its own, and a
// saved hero (`HeroSave`) holds the same fields beside the few that need
// converting (entity handles, item slots and enumerations kept as raw text).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "ecs/grid.h"
#include "game/items/items_records.h"
#include "game/magic/magic_records.h"
#include "game/quests/loot_records.h"
#include "game/quests/quest_records.h"
#include "game/quests/story_records.h"
#include "json/json.h"

namespace tolvex {

struct HeroSavedFields {
  std::optional<std::string> playerID;
  // While set the hero is off the board, and this is where it comes back.
  std::optional<TileCoord> awayTile;

  std::int64_t bankGold = 0;
  std::int64_t bankExpansionLevel = 0;

  QuestBoardState questBoard = QuestBoardState::empty();
  HeroStoryState story;
  LootProgress lootProgress;
  MerchantRecord merchant;

  TileCoord overworldPlayerPosition = TileCoord::origin();
  // Sets are written sorted (tiles by x, then y), so a saved hero's JSON does
  // not depend on the order in which they were found.
  std::set<std::string> attunedWaystones;
  RespawnPoint respawnPoint = RespawnPoint::town();
  double lastEncounterTime = -120;
  std::set<TileCoord> caveFloorTiles;
  TileCoord caveEntranceOverworldTile = TileCoord::origin();
  std::uint64_t activeCaveSeed = 0;
  std::int64_t caveCurrentDepth = 1;
  std::int64_t caveMaxDepth = 1;
  std::optional<std::string> activeDungeonID;

  friend bool operator==(const HeroSavedFields&, const HeroSavedFields&) = default;

  static constexpr auto jsonFields() {
    using T = HeroSavedFields;
    return json::fields(
        json::optionalField("playerID", &T::playerID), json::optionalField("awayTile", &T::awayTile),
        json::field("bankGold", &T::bankGold), json::field("bankExpansionLevel", &T::bankExpansionLevel),
        json::field("questBoard", &T::questBoard),
        // Worlds from before the story was kept have none.
        json::defaultedField("story", &T::story), json::field("lootProgress", &T::lootProgress),
        json::field("merchant", &T::merchant), json::field("overworldPlayerPosition", &T::overworldPlayerPosition),
        json::field("attunedWaystones", &T::attunedWaystones), json::field("respawnPoint", &T::respawnPoint),
        json::field("lastEncounterTime", &T::lastEncounterTime), json::field("caveFloorTiles", &T::caveFloorTiles),
        json::field("caveEntranceOverworldTile", &T::caveEntranceOverworldTile),
        json::field("activeCaveSeed", &T::activeCaveSeed), json::field("caveCurrentDepth", &T::caveCurrentDepth),
        json::field("caveMaxDepth", &T::caveMaxDepth), json::optionalField("activeDungeonID", &T::activeDungeonID));
  }
};

}  // namespace tolvex
