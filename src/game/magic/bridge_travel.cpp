// Travel: destinations, runes, moving a hero between maps, open ground and
// gates.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/magic/travel_records.h"
#include "game/world/world_map.h"

namespace tolvex {
namespace {

// Turns travel targets (waystones and marked runes) into places on a map, and moves a hero there
// directly or through a pair of timed gates. A target is resolved by travelSpot, gatePlan turns
// the result into two open tiles or a reason for refusal, and openGate sets the portals on them.
// Later stepThroughGate reads the destination stored in a portal and hands a free tile beside it
// to teleport, which changes the hero's map. The RuneMark written by markRune is what travelSpot
// and runeDestinations read back. The methods work for whichever hero `hero` points at.
constexpr std::string_view townName = "Havenbrook";
constexpr std::string_view wildsName = "The Wilds";
// A named landmark this close (Manhattan) names the place around it.
constexpr std::int64_t landmarkNamingReach = 3;
// A gate to somewhere this close on the same map would lead nowhere.
constexpr std::int64_t gateMinimumReach = 3;
// The town's ground is the square of this half-width around its centre.
constexpr std::int64_t townHalfWidth = 7;
// Two chunks each way: the 5 × 5 chunks around a tile's chunk, so that
// everything within 16 tiles of an arrival exists.
constexpr std::int64_t preparedChunkRadius = 2;
constexpr std::string_view gateEmoji = "\U0001F300";

// The whole seconds a gate holds, as messages show them.
std::string gateSecondsText() { return std::to_string(static_cast<std::int64_t>(GameBridge::gateSeconds)); }

// Beside a tile in the order a portal, a corpse or an arrival is set down:
// north, east, west, south.
std::array<TileCoord, 4> besideTiles(TileCoord at) {
  // At the end of the coordinate range the saturating step stays where it is instead of
  // overflowing, so an entry can then equal `at` itself.
  return {TileCoord{at.x, saturating::subtract(at.y, 1)}, TileCoord{saturating::add(at.x, 1), at.y},
          TileCoord{saturating::subtract(at.x, 1), at.y}, TileCoord{at.x, saturating::add(at.y, 1)}};
}

}  // namespace

// Resolves the target afresh against what the hero has now: a rune must still be in the pack, a
// waystone must be attuned and on the map. In every other case there is no destination.
std::optional<TravelSpot> GameBridge::travelSpot(const TravelTarget& target) const {
  if (const auto runeID = target.runeID()) {
    const auto& pack = hero->inventory;
    const auto slot =
        std::find_if(pack.begin(), pack.end(), [&](const InventorySlot& s) { return s.entity.id == *runeID; });
    if (slot == pack.end()) return std::nullopt;
    // The id may belong to any item in the pack, so the mark decides, not the item's kind; a blank
    // rune leads nowhere.
    const RuneMark* mark = world.findComponent<RuneMark>(slot->entity);
    if (mark == nullptr) return std::nullopt;
    return TravelSpot{mark->map, mark->tile, mark->place};
  }
  const auto waystoneID = target.waystoneID();
  if (!waystoneID || !hero->attunedWaystones.contains(*waystoneID)) return std::nullopt;
  const LandmarkDefinition* landmark = overworld.map.landmarkWithID(*waystoneID);
  if (landmark == nullptr) return std::nullopt;
  // Travellers arrive beside the stone, not on it.
  const TileCoord arrival{landmark->x, saturating::subtract(landmark->y, 1)};
  // A stone at (10, 5) gives the spot (10, 4). Whether that tile is free is not tested here.
  return TravelSpot{MapID::Map::overworld, arrival, landmark->name.value_or("the waystone")};
}

// Gives the reason a hero can't mark a rune, or nothing if marking is allowed. A mark underground
// would be of no use, since teleport refuses the cave map; that reason comes first even when the
// blank rune is missing too.
std::optional<std::string> GameBridge::markBlocker() const {
  if (hero->currentMap == MapID::Map::cave) return "Can't mark underground";
  if (count(std::string(blankRuneID)) == 0) return "No blank rune";
  return std::nullopt;
}

// Off the overworld the tile is not looked at and the town's name is given. On it, the nearest
// named landmark within reach wins over the zone, and the zone over the wilds.
std::string GameBridge::markPlaceName(TileCoord tile) const {
  if (hero->currentMap != MapID::Map::overworld) return std::string(townName);
  const LandmarkDefinition* nearest = nullptr;
  std::int64_t nearestDistance = 0;
  for (const LandmarkDefinition& landmark : overworld.map.definition().landmarks) {
    if (!landmark.name) continue;
    const std::int64_t distance = landmark.tile().distance(tile);
    if (distance > landmarkNamingReach) continue;
    // The strict comparison keeps the landmark listed first on a tie: with distances 3, 2 and 2
    // the second one is chosen.
    if (nearest == nullptr || distance < nearestDistance) {
      nearest = &landmark;
      nearestDistance = distance;
    }
  }
  if (nearest != nullptr) return *nearest->name;
  const ZoneDefinition* zone = overworld.map.zone(tile);
  return zone != nullptr ? zone->name : std::string(wildsName);
}

void GameBridge::markRune() {
  const auto here = playerPosition();
  if (!here) return;
  const auto& pack = hero->inventory;
  const auto blank =
      std::find_if(pack.begin(), pack.end(), [](const InventorySlot& s) { return s.cardID == blankRuneID; });
  if (blank == pack.end()) return;
  // Index and count are kept as plain values because the iterator may not survive the changes made
  // to the pack below.
  const auto blankIndex = static_cast<std::int64_t>(blank - pack.begin());
  const std::int64_t blankCount = blank->count;
  // The marked rune is made before the blank is spent, so a failed spawn costs the hero nothing.
  const auto rune = spawnItemEntity(std::string(markedRuneID));
  if (!rune) return;

  const std::string place = markPlaceName(*here);
  setStack(blankIndex, blankCount - 1);
  world.setComponent(Name{"Rune: " + place}, *rune);
  world.setComponent(Description{"Marked at " + place + " (" + std::to_string(here->x) + ", " +
                                 std::to_string(here->y) + "). Cast Recall or Gate Travel and choose it to go there."},
                     *rune);
  // This component is what travel follows; the name and description are only text. The place name
  // is stored with it, so the rune keeps the name it had when marked.
  world.setComponent(RuneMark{hero->currentMap, *here, place}, *rune);
  appendSlot(*rune);
  log("The rune grows warm. It is marked with " + place + ".", JournalKind::quest);
  showBanner("Rune Marked", place, content.cardArt(markedRuneID), false);
}

// Puts the hero on exactly the given tile without testing that it is open, so callers choose a
// free one first. A refusal returns false before anything has changed.
bool GameBridge::teleport(MapID::Map to, TileCoord tile, const std::string& arrival) {
  if (!hero->entity) return false;
  // Caves are entered only through their own entrances, which build the
  // hero's level first.
  if (to == MapID::Map::cave) return false;
  const Entity body = *hero->entity;

  // The old level is cleared while the hero still counts as being in the cave, before the map and
  // position change.
  if (hero->currentMap == MapID::Map::cave) {
    clearCaveEntities();
    hero->activeDungeonID.reset();
  }
  if (to == MapID::Map::city) {
    // The overworld position kept for a hero in town becomes the doorstep, not the tile the hero
    // travelled from.
    hero->overworldPlayerPosition = townDoorstep();
    generateCityIfNeeded();
    ensureCityFixtures();
    world.setComponent(Position{tile}, body);
    hero->currentMap = MapID::Map::city;
    refreshMusic();
  } else {
    // A gate has already prepared this ground, but callers that come here directly need not do so
    // themselves.
    prepareOverworld(tile);
    world.setComponent(Position{tile}, body);
    hero->overworldPlayerPosition = tile;
    hero->currentMap = MapID::Map::overworld;
    // Forgetting the zone makes every arrival greet the zone it lands in.
    hero->currentZoneID.reset();
    updateZone(tile);
  }
  hero->currentTarget.reset();
  hero->pendingMapTransition = true;
  log(arrival, JournalKind::system);
  return true;
}

void GameBridge::prepareOverworld(TileCoord around) { generateChunksAround(around, preparedChunkRadius); }

// Prefers the tile north of the town, then the first passable neighbour. If none is passable it
// still gives the north tile, so callers always get an answer.
TileCoord GameBridge::townDoorstep() const {
  const TileCoord town = WorldMap::townTile;
  const TileCoord north{town.x, town.y - 1};
  if (overworld.map.isPassable(north)) return north;
  for (const TileCoord neighbour : town.neighbors()) {
    if (overworld.map.isPassable(neighbour)) return neighbour;
  }
  return north;
}

// A tile must pass three tests: the map's own ground rules, no other hero on it, and nothing
// standing there that blocks. The hero's own body does not count, so the tile under the hero can
// be open.
bool GameBridge::isOpenGround(TileCoord tile, MapID::Map on) const {
  switch (on) {
    case MapID::Map::overworld:
      if (!overworld.map.isPassable(tile) || cityEntranceTile(tile)) return false;
      break;
    case MapID::Map::city:
      // Both ends belong to the town: x and y from -7 to 7 pass, 15 tiles each way, and 8 fails.
      if (tile.x < -townHalfWidth || tile.x > townHalfWidth || tile.y < -townHalfWidth || tile.y > townHalfWidth) {
        return false;
      }
      if (cityBuildingAt(tile) || cityExitAt(tile)) return false;
      break;
    case MapID::Map::cave:
      if (!hero->caveFloorTiles.contains(tile) || hasCaveExit(tile) || hasCaveDescentPassage(tile)) return false;
      break;
  }
  // Heroes underground each walk a level of their own, so another hero is
  // never in the way there.
  if (on != MapID::Map::cave) {
    for (const auto& [other, at] : heroTiles(on)) {
      if (other != hero && at == tile) return false;
    }
  }
  for (const Entity entity : world.entitiesAt(on, tile)) {
    // Levels of different heroes share the cave map and its coordinates, so something on another
    // hero's level must not block this one.
    if (!onHeroLevel(entity)) continue;
    // Finding an entity is not enough to block: a cave's floor tiles are entities too, and without
    // this list no cave tile would ever be open.
    if (world.hasComponent<Durability>(entity) || world.hasComponent<Landmark>(entity) ||
        world.hasComponent<GatePortal>(entity) || world.hasComponent<Corpse>(entity) ||
        world.hasComponent<CreatureAI>(entity)) {
      return false;
    }
  }
  return true;
}

// Looks no farther than one step. Around (0, 0) with the north tile blocked, the answer is (1, 0)
// if that is open.
std::optional<TileCoord> GameBridge::openGround(TileCoord at, MapID::Map on, bool includingCenter) const {
  if (includingCenter && isOpenGround(at, on)) return at;
  for (const TileCoord beside : besideTiles(at)) {
    if (isOpenGround(beside, on)) return beside;
  }
  return std::nullopt;
}

// Only checks and chooses tiles; no portal is made here. The order of the tests decides which
// problem is reported when several apply.
std::variant<GatePlan, GateProblem> GameBridge::gatePlan(const TravelTarget& target) {
  if (hero->currentMap == MapID::Map::cave) return GateProblem::underground;
  const auto here = playerPosition();
  if (!here) return GateProblem::noDestination;
  const auto spot = travelSpot(target);
  if (!spot) return GateProblem::noDestination;
  // From (10, 10), a spot at (12, 11) is 3 away and refused, while (12, 12) is 4 away and passes.
  // Each portal may stand one step nearer the other, so at 4 they are still at least 2 apart and
  // never share a tile.
  if (spot->map == hero->currentMap && here->distance(spot->tile) <= gateMinimumReach) {
    return GateProblem::alreadyThere;
  }
  // Has to come before the far tile is chosen, because things in chunks not yet generated could
  // not block it.
  if (spot->map == MapID::Map::overworld) prepareOverworld(spot->tile);
  // The centre is left out because the hero stands on it, and isOpenGround would not count that
  // hero as in the way.
  const auto near = openGround(*here, hero->currentMap, false);
  if (!near) return GateProblem::noRoomHere;
  const auto farTile = openGround(spot->tile, spot->map, true);
  if (!farTile) return GateProblem::noRoomThere;
  return GatePlan{*near, *spot, *farTile};
}

// Relies on the plan as given and does not test the tiles again, so it should be called while the
// plan still holds.
void GameBridge::openGate(const GatePlan& plan) {
  const TileCoord here = playerPosition().value_or(plan.near);
  const std::string hereName = markPlaceName(here);
  // One closing time serves both portals and their despawn timers, so the two ends close together.
  const double closesAt = gameTime + gateSeconds;
  const MapID::Map hereMap = hero->currentMap;

  const auto openPortal = [&](TileCoord at, MapID::Map map, const std::string& name, GatePortal leadsTo) {
    const Entity portal = world.createEntity();
    world.addComponent(Position{at}, portal);
    world.addComponent(MapID{map}, portal);
    world.addComponent(SpriteInfo{std::string(gateEmoji), std::nullopt, CardType::structure}, portal);
    world.addComponent(Name{"Gate to " + name}, portal);
    world.addComponent(std::move(leadsTo), portal);
    world.addComponent(DespawnTimer{closesAt}, portal);
    // Whatever stands on the cave map belongs to the level of the hero who
    // put it there.
    if (map == MapID::Map::cave) hero->currentCaveEntities.push_back(portal);
  };
  openPortal(plan.near, hereMap, plan.far.name, GatePortal{plan.far.map, plan.farTile, plan.far.name, closesAt});
  // The way back leads onto the near portal, and a traveller is set down
  // beside it.
  openPortal(plan.farTile, plan.far.map, hereName, GatePortal{hereMap, plan.near, hereName, closesAt});

  log("A shimmering gate to " + plan.far.name + " tears open beside you. It will hold for " + gateSecondsText() +
          " seconds.",
      JournalKind::quest);
  floatText("Gate \u00B7 " + gateSecondsText() + "s", plan.near, FloatingTextStyle::info);
}

// Without a map given, the hero's current one is searched. A portal on another hero's cave level
// is passed over.
std::optional<Entity> GameBridge::findGate(TileCoord tile, std::optional<MapID::Map> on) const {
  // The tile index lists a tile's entities in ascending id, so the first
  // portal found is the lowest.
  for (const Entity entity : world.entitiesAt(on.value_or(hero->currentMap), tile)) {
    if (world.hasComponent<GatePortal>(entity) && onHeroLevel(entity)) return entity;
  }
  return std::nullopt;
}

void GameBridge::stepThroughGate(Entity gate) {
  const auto portal = world.getComponent<GatePortal>(gate);
  if (!portal) return;
  // A closed portal may linger until its timer removes it; it leads nowhere.
  if (gameTime >= portal->closesAt) return;
  if (portal->destMap == MapID::Map::overworld) prepareOverworld(portal->destTile);
  // The destination tile holds the other portal.
  const auto landing = openGround(portal->destTile, portal->destMap, false);
  // A blocked far side leaves the hero and the gate as they were, so the hero can try again until
  // the gate closes.
  if (!landing) {
    floatText("The way is blocked", std::nullopt, FloatingTextStyle::warning);
    return;
  }
  teleport(portal->destMap, *landing, "You step through the gate and out at " + portal->destName + ".");
}

// Each slot holding a marked rune gives one entry, listed as attuned because carrying the rune is
// all that travelSpot asks for.
std::vector<WarpDestination> GameBridge::runeDestinations() const {
  std::vector<WarpDestination> out;
  for (const InventorySlot& slot : hero->inventory) {
    const RuneMark* mark = world.findComponent<RuneMark>(slot.entity);
    if (mark == nullptr) continue;
    WarpDestination entry;
    // A rune with entity id 4711 becomes "rune-4711"; the target beside it carries the bare id
    // that travelSpot looks up.
    entry.id = "rune-" + std::to_string(slot.entity.id);
    entry.target = TravelTarget::rune(slot.entity.id);
    entry.name = mark->place;
    entry.zoneArt = content.cardArt(markedRuneID);
    entry.attuned = true;
    entry.detail = std::to_string(mark->tile.x) + ", " + std::to_string(mark->tile.y);
    switch (mark->map) {
      case MapID::Map::city:
        entry.zoneName = townName;
        entry.levelText = "Safe";
        break;
      case MapID::Map::overworld:
        // Where no zone covers the tile, the wilds' name is shown and the level text keeps its
        // default.
        if (const ZoneDefinition* zone = overworld.map.zone(mark->tile)) {
          entry.zoneName = zone->name;
          entry.levelText = zone->levelText();
        } else {
          entry.zoneName = wildsName;
        }
        break;
      case MapID::Map::cave:
        entry.zoneName = wildsName;
        break;
    }
    out.push_back(std::move(entry));
  }
  // The sort is stable, so runes marked at places of the same name stay in pack order.
  std::stable_sort(out.begin(), out.end(),
                   [](const WarpDestination& a, const WarpDestination& b) { return a.name < b.name; });
  return out;
}

}  // namespace tolvex
