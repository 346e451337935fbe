// Telling the current hero where it is: greeting each zone it walks into on
// the overworld, and the title, art and level text of its location.
#include <limits>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {
namespace {

// A zone whose lowest level is more than this above the hero's is far.
constexpr std::int64_t farLevelMargin = 6;
// Compared with the hero's active dungeon id before the map's dungeon table is searched, so this
// place gets its own fixed title, art and level text whatever the table holds.
constexpr std::string_view trainingGroundsID = "training_grounds";

}  // namespace

// The hero keeps the zone as an id, looked up afresh on each call. The result is null both when no
// id is set and when the map has no zone with that id.
const ZoneDefinition* GameBridge::currentZone() const {
  if (!hero->currentZoneID) return nullptr;
  return overworld.map.zoneWithID(*hero->currentZoneID);
}

void GameBridge::updateZone(TileCoord tile) {
  const ZoneDefinition* zone = overworld.map.zone(tile);
  if (zone == nullptr) return;
  // Runs ahead of the same-zone return below, so it is reached on every tile that has a zone, not
  // just at a border.
  narrateZoneIfNew(zone->id);
  // An unset id is unequal to any zone id, so the first zone is greeted too. Walking back into an
  // earlier zone greets it again, since just the latest id is kept.
  if (hero->currentZoneID == zone->id) return;
  hero->currentZoneID = zone->id;

  const std::int64_t level = characterLevel();
  // The first test keeps the addition from overflowing at a huge level. At level 4 a zone starting
  // at level 11 is far, since 10 < 11, while one starting at 10 is not.
  const bool far =
      level < std::numeric_limits<std::int64_t>::max() - farLevelMargin && level + farLevelMargin < zone->levelMin;
  const std::string levelText = zone->levelText();
  log("You have entered " + zone->name + " (" + levelText + ")." + (far ? " This land is far beyond you." : ""),
      far ? JournalKind::warning : JournalKind::system);
  showBanner(zone->name, levelText + (far ? " · Dangerous!" : ""), content.zoneArt(*zone), far);
  refreshMusic();
}

std::string GameBridge::locationTitle() const {
  switch (hero->currentMap) {
    case MapID::Map::city:
      return "Havenbrook";
    case MapID::Map::cave:
      if (hero->activeDungeonID == trainingGroundsID) return "Training Grounds";
      if (hero->activeDungeonID) {
        // An active id that the map does not know falls through to the plain cave title.
        if (const DungeonDefinition* dungeon = overworld.map.dungeonWithID(*hero->activeDungeonID)) {
          return dungeon->name + " · F" + std::to_string(hero->caveCurrentDepth);
        }
      }
      return "Cave · F" + std::to_string(hero->caveCurrentDepth);
    case MapID::Map::overworld:
      break;
  }
  const ZoneDefinition* zone = currentZone();
  return zone != nullptr ? zone->name : "The Wilds";
}

ArtRef GameBridge::locationArt() const {
  switch (hero->currentMap) {
    case MapID::Map::city:
      return content.art("place.city");
    case MapID::Map::cave:
      if (hero->activeDungeonID == trainingGroundsID) return content.art("building.training");
      if (hero->activeDungeonID) {
        if (const DungeonDefinition* dungeon = overworld.map.dungeonWithID(*hero->activeDungeonID)) {
          return content.dungeonArt(*dungeon);
        }
      }
      return content.art("place.cave");
    case MapID::Map::overworld:
      break;
  }
  const ZoneDefinition* zone = currentZone();
  return zone != nullptr ? content.zoneArt(*zone) : content.art("ui.map");
}

std::string GameBridge::locationLevelText() const {
  switch (hero->currentMap) {
    case MapID::Map::city:
      return "Safe";
    case MapID::Map::cave:
      if (hero->activeDungeonID == trainingGroundsID) return "Practice";
      if (hero->activeDungeonID) {
        if (const DungeonDefinition* dungeon = overworld.map.dungeonWithID(*hero->activeDungeonID)) {
          return dungeon->levelText();
        }
      }
      return "";
    case MapID::Map::overworld:
      break;
  }
  const ZoneDefinition* zone = currentZone();
  return zone != nullptr ? zone->levelText() : "";
}

}  // namespace tolvex
