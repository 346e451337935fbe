// The town of Havenbrook: built once per world, entered and left.
#include <cstdint>
#include <string_view>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/magic/tile_queries.h"

namespace tolvex {
namespace {

// The town square runs from -townHalf to townHalf on both axes.
constexpr std::int64_t townHalf = 7;
// The exits lie in a row just outside the square's northern edge.
constexpr std::int64_t exitRow = -townHalf - 1;
// The exits run from x = -1 to 1 on row -8, so three tiles stick out north of the square.
constexpr std::int64_t exitHalfWidth = 1;
constexpr std::string_view townFloorBiome = "city_floor";
// Where a hero walking in from the overworld appears, just inside the exits.
constexpr TileCoord townArrival{0, -6};

// The text fields are views of string literals, which lets the table be constexpr. They are copied
// into strings when the building entities are made.
struct TownBuilding {
  TileCoord tile;
  std::string_view type;
  std::string_view emoji;
  std::string_view name;
};

constexpr TownBuilding townBuildings[] = {
    {{-3, 3}, "shop", "\U0001F3EA", "Shop"},
    {{3, 3}, "bank", "\U0001F3E6", "Bank"},
    {{-4, 0}, "blacksmith", "\u2692\uFE0F", "Blacksmith"},
    {{4, 0}, "temple", "\u26EA", "Temple"},
    {{-3, -3}, "wizard", "\U0001F9D9", "Wizard"},
    {{0, 2}, "quest_board", "\U0001F4CB", "Quest Board"},
    {{3, -3}, "inn", "\U0001F372", "Inn"},
};

// Kept out of townBuildings because ensureCityFixtures places it on every entry, so a town that
// was already generated still gets its door.
const CityBuilding trainingBuilding{"training", "\u2694\uFE0F", "Training Grounds"};

// The crafting stations beside the smithy, made solid so that nothing walks
// or is put through them.
struct TownStation {
  std::string_view cardID;
  TileCoord tile;
};
constexpr TownStation townStations[] = {{"forge", {-5, 1}}, {"anvil", {-5, -1}}};

// Lays one walkable floor tile as its own entity and returns it, so that the caller can add more
// to it, as the exits do.
Entity townTile(World& world, TileCoord tile) {
  const Entity entity = world.createEntity();
  world.addComponent(Position{tile}, entity);
  world.addComponent(TileInfo{std::string(townFloorBiome), true}, entity);
  world.addComponent(MapID{MapID::Map::city}, entity);
  return entity;
}

// Looks through everything on the tile, since a station shares its place with the floor entity
// beneath it, and matches by card id.
bool stationStands(const World& world, std::string_view cardID, TileCoord tile) {
  for (const Entity entity : world.entitiesAt(MapID::Map::city, tile)) {
    const CardIdentity* card = world.findComponent<CardIdentity>(entity);
    if (card && card->definitionID == cardID) return true;
  }
  return false;
}

}  // namespace

// The flag in magic guards the whole build: a second run would stack another floor and another set
// of buildings on the same tiles. The square is 15 by 15, or 225 floor tiles, before the exits are
// added.
void GameBridge::generateCityIfNeeded() {
  if (magic.cityGenerated) return;
  magic.cityGenerated = true;
  for (std::int64_t x = -townHalf; x <= townHalf; ++x) {
    for (std::int64_t y = -townHalf; y <= townHalf; ++y) townTile(world, TileCoord{x, y});
  }
  for (std::int64_t x = -exitHalfWidth; x <= exitHalfWidth; ++x) {
    world.addComponent(CityExit{}, townTile(world, TileCoord{x, exitRow}));
  }
  for (const TownBuilding& building : townBuildings) {
    const Entity entity = world.createEntity();
    world.addComponent(Position{building.tile}, entity);
    world.addComponent(MapID{MapID::Map::city}, entity);
    world.addComponent(
        CityBuilding{std::string(building.type), std::string(building.emoji), std::string(building.name)}, entity);
  }
}

// Runs at every entry, unlike the generation, so it checks what already stands on each tile
// instead of relying on a flag. Repeated calls add nothing while the door and stations are in
// place.
void GameBridge::ensureCityFixtures() {
  if (!cityBuildingAt(trainingDoorTile)) {
    const Entity door = world.createEntity();
    world.addComponent(Position{trainingDoorTile}, door);
    world.addComponent(MapID{MapID::Map::city}, door);
    world.addComponent(trainingBuilding, door);
  }
  for (const TownStation& station : townStations) {
    if (stationStands(world, station.cardID, station.tile)) continue;
    const auto made = content.spawnCard(station.cardID, station.tile, world, registry);
    if (!made) continue;
    // stationStands searches the city map only. A station left on another map would be missed
    // there and spawned again at the next entry.
    world.setComponent(MapID{MapID::Map::city}, *made);
    world.setComponent(Durability{1, 1, 0}, *made);
  }
}

// A hero without a body is left alone. The town and its fixtures are ready before the hero is
// placed in it.
void GameBridge::transitionToCity() {
  if (!hero->entity) return;
  // The position must be saved before the arrival tile overwrites it below, because
  // transitionToOverworld puts the hero back on this tile.
  hero->overworldPlayerPosition = playerPosition().value_or(TileCoord::origin());
  generateCityIfNeeded();
  ensureCityFixtures();
  world.setComponent(Position{townArrival}, *hero->entity);
  hero->currentMap = MapID::Map::city;
  hero->pendingMapTransition = true;
  refreshMusic();
}

// Returns the hero to the tile saved by transitionToCity, whichever exit was used, and updates the
// zone for that tile.
void GameBridge::transitionToOverworld() {
  if (!hero->entity) return;
  const TileCoord back = hero->overworldPlayerPosition;
  world.setComponent(Position{back}, *hero->entity);
  hero->currentMap = MapID::Map::overworld;
  hero->pendingMapTransition = true;
  updateZone(back);
  refreshMusic();
}

bool GameBridge::cityEntranceTile(TileCoord tile) const { return tile == WorldMap::townTile; }

// Returns a copy of the first building found on the tile, or nothing when only floor or other
// entities are there.
std::optional<CityBuilding> GameBridge::cityBuildingAt(TileCoord tile) const {
  for (const Entity entity : world.entitiesAt(MapID::Map::city, tile)) {
    if (const CityBuilding* building = world.findComponent<CityBuilding>(entity)) return *building;
  }
  return std::nullopt;
}

bool GameBridge::hasCityExit(TileCoord tile) const { return standsOn<CityExit>(world, MapID::Map::city, tile); }

}  // namespace tolvex
