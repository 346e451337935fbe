/*
 * Tests travel by magic: resolving a waystone or a marked rune to a spot, marking runes,
 * teleporting, finding open ground, and opening and using gates. A TravelTarget becomes a
 * TravelSpot through travelSpot; teleport goes straight to such a spot, while gatePlan checks both
 * ends first and hands openGate a plan for a pair of portals that stepThroughGate then uses. The
 * helpers add landmarks, packed runes and rocks, and set a hero's cave state directly. Calls work
 * on the bridge's current hero, and acting swaps that hero for the length of one call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "game/combat/combat_fixture.h"
#include "game/magic/magic_records.h"
#include "game/magic/travel_records.h"
#include "game/world/world_map.h"

namespace tolvex {
namespace {

using namespace testing;

// Far outside the shipped layout: no zone, no landmark, only water.
constexpr TileCoord wilderness{4000, 4000};

// Needs a journal with at least one line.
const JournalEntry& lastEntry(const GameBridge& bridge) { return bridge.journal().back(); }

// Looks through the whole queue, since other texts may be waiting, and wants both the words and
// the tile to match.
bool floated(const GameBridge& bridge, const std::string& text, std::optional<TileCoord> tile) {
  return std::ranges::any_of(bridge.pendingFloatingTexts,
                             [&](const FloatingTextEvent& e) { return e.text == text && e.tile == tile; });
}

// The shipped layout with more landmarks at its end.
void addLandmarks(GameBridge& bridge, const std::vector<LandmarkDefinition>& extra) {
  // Changes a copy of the definition and builds a new map from it. The additions go after the
  // shipped landmarks and keep their own order, which decides ties between equally near ones.
  WorldDefinition layout = bridge.overworld.map.definition();
  layout.landmarks.insert(layout.landmarks.end(), extra.begin(), extra.end());
  bridge.overworld.map = WorldMap(std::move(layout));
}

// Always a waystone; passing no name makes the kind of landmark that place names have to skip.
LandmarkDefinition landmark(std::string id, std::optional<std::string> name, TileCoord at) {
  return LandmarkDefinition{std::move(id), "waystone", std::move(name), at.x, at.y, std::nullopt};
}

// A marked rune in the current hero's pack; its entity id.
EntityID packRune(GameBridge& bridge, MapID::Map map, TileCoord tile, const std::string& place) {
  // The mark is set before the rune goes into the pack. The returned id is what a TravelTarget for
  // a rune takes.
  const Entity rune = *bridge.spawnItemEntity("rune_marked");
  bridge.world.setComponent(RuneMark{map, tile, place}, rune);
  bridge.appendSlot(rune);
  return rune.id;
}

// Something solid on a tile, as the map's obstacles are.
Entity rockAt(GameBridge& bridge, TileCoord tile, MapID::Map map) {
  // Position and map place it, and the durability is what makes it an obstacle.
  const Entity rock = bridge.world.createEntity();
  bridge.world.addComponent(Position{tile}, rock);
  bridge.world.addComponent(MapID{map}, rock);
  bridge.world.addComponent(Durability{5, 5, 0}, rock);
  // All cave levels share one map value, so only this list says whose level the rock lies on.
  if (map == MapID::Map::cave) bridge.hero->currentCaveEntities.push_back(rock);
  return rock;
}

// Sets only the map, the floor and the position. No level is built, no dungeon becomes active and
// no floor entities exist, so a test adds whatever else it needs.
void enterCave(GameBridge& bridge, TileCoord at, std::set<TileCoord> floor) {
  bridge.hero->currentMap = MapID::Map::cave;
  bridge.hero->caveFloorTiles = std::move(floor);
  bridge.world.setComponent(Position{at}, heroEntity(bridge));
}

// A negative dy is north, as in the cases below.
TileCoord offset(TileCoord tile, std::int64_t dx, std::int64_t dy) { return {tile.x + dx, tile.y + dy}; }

// A waystone works when it is both attuned and on the map, a rune when it is both marked and in
// the pack. Each failing case breaks one of these conditions.
TEST(TravelSpot, WaystonesByAttunementAndRunesWhileInThePack) {
  auto bridge = newWorld();
  addLandmarks(*bridge, {landmark("ws_bare", std::nullopt, {40, 40})});
  // The last of the three is attuned without existing on the map, and the second exists but has no
  // name.
  bridge->hero->attunedWaystones = {"ws_havenbrook", "ws_bare", "ws_nowhere"};
  const EntityID marked = packRune(*bridge, MapID::Map::city, {2, -3}, "Havenbrook");
  // Spawned from the same card as the marked one but left without a mark.
  const Entity unmarked = *bridge->spawnItemEntity("rune_marked");
  bridge->appendSlot(unmarked);
  const Entity banked = *bridge->spawnItemEntity("rune_marked");
  bridge->world.setComponent(RuneMark{MapID::Map::overworld, {9, 9}, "Bank Vault"}, banked);
  // This rune does have a mark, so only its place in the bank can rule it out.
  bridge->hero->bankItems.push_back(*bridge->makeSlot(banked.id));

  struct Case {
    const char* name;
    TravelTarget target;
    std::optional<TravelSpot> spot;
  };
  const Case cases[] = {
      {"a named waystone, one tile north of the stone", TravelTarget::waystone("ws_havenbrook"),
       TravelSpot{MapID::Map::overworld, {0, -5}, "Havenbrook Waystone"}},
      {"a waystone without a name", TravelTarget::waystone("ws_bare"),
       TravelSpot{MapID::Map::overworld, {40, 39}, "the waystone"}},
      {"not attuned", TravelTarget::waystone("ws_thornwick"), std::nullopt},
      {"attuned, but the map does not know it", TravelTarget::waystone("ws_nowhere"), std::nullopt},
      {"a marked rune in the pack", TravelTarget::rune(marked), TravelSpot{MapID::Map::city, {2, -3}, "Havenbrook"}},
      {"a rune in the pack without a mark", TravelTarget::rune(unmarked.id), std::nullopt},
      {"a marked rune in the bank", TravelTarget::rune(banked.id), std::nullopt},
      {"no such item", TravelTarget::rune(987654), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares map, tile and name together. The spot of a waystone lies one tile north of the
    // stone: {40, 40} gives {40, 39}.
    EXPECT_EQ(bridge->travelSpot(c.target), c.spot);
  }
}

// Distance is the sum of both offsets: {1, -1} is 2 away, and {2, 2} is 4 away and so out of
// reach, although neither of its offsets exceeds 2.
TEST(MarkPlaceName, NearestNamedLandmarkWithinThreeThenZoneThenWilds) {
  struct Case {
    const char* name;
    std::vector<LandmarkDefinition> landmarks;
    std::string expected;
  };
  const Case cases[] = {
      {"distance 2 beats distance 3 listed first",
       {landmark("a", "Three Away", offset(wilderness, 3, 0)), landmark("b", "Two Away", offset(wilderness, 1, -1))},
       "Two Away"},
      {"equally near: the earlier in the list",
       {landmark("a", "First", offset(wilderness, 0, 2)), landmark("b", "Second", offset(wilderness, -2, 0))},
       "First"},
      {"an unnamed landmark does not count",
       {landmark("a", std::nullopt, offset(wilderness, 0, 1)), landmark("b", "Named", offset(wilderness, 0, -3))},
       "Named"},
      {"distance 4 is too far, and no zone lies there",
       {landmark("a", "Four Away", offset(wilderness, 2, 2))},
       "The Wilds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world for each case, as the added landmarks would otherwise pile up.
    auto bridge = newWorld();
    // Without a zone under the tile, the last case has only the general name left to fall back on.
    ASSERT_EQ(bridge->overworld.map.zone(wilderness), nullptr);
    addLandmarks(*bridge, c.landmarks);
    EXPECT_EQ(bridge->markPlaceName(wilderness), c.expected);
  }

  auto bridge = newWorld();
  const TileCoord meadow{8, 8};
  const ZoneDefinition* zone = bridge->overworld.map.zone(meadow);
  ASSERT_NE(zone, nullptr);
  // No named landmark lies near enough to this tile, so the zone gives the name.
  EXPECT_EQ(bridge->markPlaceName(meadow), zone->name);
  // The same coordinates now get the town's name: on the city map neither landmarks nor zones of
  // the overworld are asked.
  bridge->hero->currentMap = MapID::Map::city;
  EXPECT_EQ(bridge->markPlaceName(meadow), "Havenbrook");
}

// A result of nullopt means that nothing stands in the way. The checks go from no rune, to a rune
// on the overworld, to town, to a cave.
TEST(MarkRune, RefusedUndergroundOrWithoutABlankRune) {
  auto bridge = newWorld();
  ASSERT_EQ(bridge->count("rune_blank"), 0);
  EXPECT_EQ(bridge->markBlocker(), "No blank rune");
  bridge->addToInventory("rune_blank", 1, 0, false);
  EXPECT_EQ(bridge->markBlocker(), std::nullopt);
  bridge->hero->currentMap = MapID::Map::city;
  EXPECT_EQ(bridge->markBlocker(), std::nullopt);
  // The blank rune is still in the pack, so this refusal is about the place alone.
  bridge->hero->currentMap = MapID::Map::cave;
  EXPECT_EQ(bridge->markBlocker(), "Can't mark underground");
}

// Marks one rune on the overworld and one in town, tries a third time without a blank, then
// travels back to the first mark.
TEST(MarkRune, MarkedThenRecalledTo) {
  auto bridge = newWorld();
  const TileCoord here{1, -5};  // two tiles from the Havenbrook waystone
  placeHero(*bridge, here);
  // Two blanks for three attempts, so that the last one has to fail.
  bridge->addToInventory("rune_blank", 2, 0, false);

  bridge->markRune();

  EXPECT_EQ(packCount(*bridge, "rune_blank"), 1);
  const auto slot = std::ranges::find(bridge->inventory(), std::string("rune_marked"), &InventorySlot::cardID);
  // Guards the dereference of the slot right after it.
  ASSERT_NE(slot, bridge->inventory().end());
  // The entity is kept rather than the slot, since the pack changes again when the second rune is
  // marked.
  const Entity rune = slot->entity;
  EXPECT_EQ(bridge->world.getComponent<Name>(rune)->value, "Rune: Havenbrook Waystone");
  EXPECT_EQ(bridge->world.getComponent<Description>(rune)->value,
            "Marked at Havenbrook Waystone (1, -5). Cast Recall or Gate Travel and choose it to go there.");
  const auto mark = bridge->world.getComponent<RuneMark>(rune);
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->map, MapID::Map::overworld);
  // The mark holds the tile the hero stood on, not the waystone's own, even though the name is
  // taken from the waystone.
  EXPECT_EQ(mark->tile, here);
  EXPECT_EQ(mark->place, "Havenbrook Waystone");
  // The new rune is carried and lies on no tile.
  EXPECT_FALSE(bridge->world.hasComponent<Position>(rune));
  EXPECT_EQ(lastEntry(*bridge).text, "The rune grows warm. It is marked with Havenbrook Waystone.");
  EXPECT_EQ(lastEntry(*bridge).kind, JournalKind::quest);
  ASSERT_TRUE(bridge->hero->zoneBanner);
  EXPECT_EQ(bridge->hero->zoneBanner->title, "Rune Marked");
  EXPECT_EQ(bridge->hero->zoneBanner->subtitle, "Havenbrook Waystone");
  EXPECT_EQ(bridge->hero->zoneBanner->art, bridge->content.cardArt("rune_marked"));
  EXPECT_FALSE(bridge->hero->zoneBanner->danger);

  // The last blank goes, and a second mark is a rune of its own.
  bridge->hero->currentMap = MapID::Map::city;
  // Moves the hero inside the town by setting the position directly, so that the second rune is
  // marked from the city map.
  bridge->world.setComponent(Position{{2, 3}}, heroEntity(*bridge));
  bridge->markRune();
  EXPECT_EQ(packCount(*bridge, "rune_blank"), 0);
  EXPECT_EQ(packCount(*bridge, "rune_marked"), 2);
  const std::size_t lines = bridge->journal().size();
  bridge->markRune();
  // Without a blank the call changes nothing and stays silent: no line in the journal and no third
  // rune.
  EXPECT_EQ(bridge->journal().size(), lines);
  EXPECT_EQ(packCount(*bridge, "rune_marked"), 2);

  // Recall, as the spell does it: away on the overworld, back to the mark.
  const TileCoord away = openPatch(*bridge, {-300, 30}, 2);
  placeHero(*bridge, away);
  // The first rune still leads to its own place after the second was marked.
  const auto spot = bridge->travelSpot(TravelTarget::rune(rune.id));
  ASSERT_TRUE(spot);
  ASSERT_TRUE(bridge->teleport(spot->map, spot->tile, "The world blurs, and you step out at " + spot->name + "."));
  EXPECT_EQ(heroTile(*bridge), here);
  // The remembered overworld tile moves along with the hero.
  EXPECT_EQ(bridge->hero->overworldPlayerPosition, here);
  // Found by its text and not taken as the newest line, so that a zone greeting may follow it.
  const auto arrival = std::ranges::find(
      bridge->journal(), std::string("The world blurs, and you step out at Havenbrook Waystone."), &JournalEntry::text);
  ASSERT_NE(arrival, bridge->journal().end());
  EXPECT_EQ(arrival->kind, JournalKind::system);
}

// One hero goes from a cave to the overworld, on to a meadow and then to town, and finally meets
// the two refusals.
TEST(Teleport, LeavesCavesAndLandsOnTheOverworldOrInTown) {
  // Out of a cave: the level goes, the dungeon and target are forgotten, and
  // the hero lands where it was sent, not at the cave entrance.
  auto bridge = newWorld();
  // The search for open ground is made before the hero's map is switched to the cave.
  const TileCoord destination = openPatch(*bridge, {-300, 30}, 2);
  enterCave(*bridge, {0, 0}, {{0, 0}, {1, 0}});
  const Entity caveThing = rockAt(*bridge, {1, 0}, MapID::Map::cave);
  bridge->hero->activeDungeonID = "hollowmere_barrow";
  bridge->hero->caveEntranceOverworldTile = {-26, 13};
  // The target is an entity of the level about to be removed, so keeping it would leave the hero
  // aiming at something that no longer exists.
  bridge->hero->currentTarget = caveThing;
  // An id that no arrival can leave in place: it must become the zone of the landing tile, or
  // nothing where there is no zone.
  bridge->hero->currentZoneID = "nowhere";

  ASSERT_TRUE(bridge->teleport(MapID::Map::overworld, destination, "You arrive."));
  // The rock goes because it is in the hero's list of cave entities, which is cleared with the
  // level.
  EXPECT_FALSE(bridge->world.isAlive(caveThing));
  EXPECT_EQ(bridge->hero->activeDungeonID, std::nullopt);
  EXPECT_EQ(bridge->hero->currentTarget, std::nullopt);
  EXPECT_EQ(bridge->hero->currentMap, MapID::Map::overworld);
  EXPECT_EQ(heroTile(*bridge), destination);
  EXPECT_EQ(bridge->hero->overworldPlayerPosition, destination);
  EXPECT_TRUE(bridge->hero->pendingMapTransition);
  // On the overworld the hero's entity bears no MapID at all.
  EXPECT_FALSE(bridge->world.hasComponent<MapID>(heroEntity(*bridge)));
  EXPECT_EQ(lastEntry(*bridge).text, "You arrive.");
  EXPECT_EQ(lastEntry(*bridge).kind, JournalKind::system);
  const ZoneDefinition* zone = bridge->overworld.map.zone(destination);
  EXPECT_EQ(bridge->hero->currentZoneID, zone ? std::optional<std::string>(zone->id) : std::nullopt);

  // Within the zone it is already in, an arrival still greets it.
  const TileCoord meadow{8, 8};
  // Makes the hero's zone equal to that of the destination, which would suppress a greeting given
  // only on a change of zone.
  bridge->hero->currentZoneID = bridge->overworld.map.zone(meadow)->id;
  const std::size_t before = bridge->journal().size();
  ASSERT_TRUE(bridge->teleport(MapID::Map::overworld, meadow, "Back again."));
  EXPECT_TRUE(
      std::any_of(bridge->journal().begin() + static_cast<std::ptrdiff_t>(before), bridge->journal().end(),
                  [](const JournalEntry& e) { return e.text.starts_with("You have entered Havenbrook Meadows"); }));

  // Into town: leaving it later puts the hero by its entrance.
  bridge->hero->pendingMapTransition = false;
  ASSERT_TRUE(bridge->teleport(MapID::Map::city, {2, -3}, "Home."));
  EXPECT_EQ(bridge->hero->currentMap, MapID::Map::city);
  EXPECT_EQ(heroTile(*bridge), (TileCoord{2, -3}));
  // The hero did not walk in through the entrance, so there is no tile it came from; the doorstep
  // takes its place and keeps the way out from leading to the meadow.
  EXPECT_EQ(bridge->hero->overworldPlayerPosition, bridge->townDoorstep());
  EXPECT_TRUE(bridge->hero->pendingMapTransition);
  EXPECT_EQ(lastEntry(*bridge).text, "Home.");

  // Nothing goes into a cave this way, and a hero without a body goes nowhere.
  const std::size_t lines = bridge->journal().size();
  // Refused before any change: the map, the tile and the journal all stay as they were.
  EXPECT_FALSE(bridge->teleport(MapID::Map::cave, {0, 0}, "Down."));
  EXPECT_EQ(bridge->hero->currentMap, MapID::Map::city);
  EXPECT_EQ(heroTile(*bridge), (TileCoord{2, -3}));
  bridge->hero->entity.reset();
  // The body is missing this time and the destination is a good one, so the refusal comes from the
  // hero.
  EXPECT_FALSE(bridge->teleport(MapID::Map::overworld, destination, "Nobody."));
  EXPECT_EQ(bridge->hero->currentMap, MapID::Map::city);
  // Covers both refused calls, neither of which wrote its arrival text.
  EXPECT_EQ(bridge->journal().size(), lines);
}

// Preparing the overworld for a tile generates a square of 5 by 5 chunks around the tile's own
// chunk.
TEST(Teleport, ThePlaceItLandsInIsGeneratedAroundIt) {
  auto bridge = newWorld();
  const TileCoord far{-200, 60};
  // The place has to be untouched at first, or the checks below would prove nothing.
  ASSERT_FALSE(bridge->overworld.generatedChunks.contains(far.chunkCoord()));
  bridge->prepareOverworld(far);
  for (std::int64_t dx = -2; dx <= 2; ++dx) {
    for (std::int64_t dy = -2; dy <= 2; ++dy) {
      const ChunkCoord chunk{far.chunkCoord().cx + dx, far.chunkCoord().cy + dy};
      EXPECT_TRUE(bridge->overworld.generatedChunks.contains(chunk)) << dx << ", " << dy;
    }
  }
  // Three chunks to the east is just beyond the square, which shows where generation ends.
  EXPECT_FALSE(bridge->overworld.generatedChunks.contains(ChunkCoord{far.chunkCoord().cx + 3, far.chunkCoord().cy}));
}

// The tile is {0, -1} both when the map lets the hero stand there and when no tile at all is
// passable.
TEST(TownDoorstep, NorthOfTheEntranceWhenPassable) {
  auto bridge = newWorld();
  ASSERT_TRUE(bridge->overworld.map.isPassable({0, -1}));
  EXPECT_EQ(bridge->townDoorstep(), (TileCoord{0, -1}));
  // A world of water has no passable tile: north all the same.
  bridge->overworld.map = WorldMap();
  EXPECT_EQ(bridge->townDoorstep(), (TileCoord{0, -1}));
}

// Puts one kind of thing on each tile around a clear centre, so each case has a single reason to
// be open or closed. A cave level with its own rules follows.
TEST(OpenGround, WhatStandsOnATileOfEachMap) {
  auto bridge = newWorld();
  // The town cases need the buildings and the floor to exist.
  bridge->generateCityIfNeeded();
  // Everything placed below lies within three tiles of the centre, where the patch is clear.
  const TileCoord centre = openPatch(*bridge, {-300, 30}, 3);
  // The hero stands at the edge of the patch, away from the other tiles, and that tile is itself
  // one of the cases.
  placeHero(*bridge, offset(centre, 0, 3));
  // Underground, what the hero's own level holds unless `ownLevel` is false.
  const auto with = [&](TileCoord tile, auto component, MapID::Map map = MapID::Map::overworld, bool ownLevel = true) {
    const Entity entity = bridge->world.createEntity();
    bridge->world.addComponent(Position{tile}, entity);
    bridge->world.addComponent(MapID{map}, entity);
    bridge->world.addComponent(component, entity);
    if (map == MapID::Map::cave && ownLevel) bridge->hero->currentCaveEntities.push_back(entity);
  };
  const TileCoord rock = offset(centre, 1, 0);
  with(rock, Durability{5, 5, 0});
  const TileCoord stone = offset(centre, 2, 0);
  with(stone, Landmark{"waystone", "ws_test", std::nullopt});
  const TileCoord portal = offset(centre, -1, 0);
  with(portal, GatePortal{});
  const TileCoord body = offset(centre, -2, 0);
  with(body, Corpse{});
  const TileCoord wolf = offset(centre, 0, 1);
  creatureAt(*bridge, "brushwolf", wolf);
  const TileCoord item = offset(centre, 0, -1);
  // A name and nothing solid: things lying on the ground do not close a tile.
  with(item, Name{"Dropped coin"});
  const TileCoord elsewhere = offset(centre, 0, -2);
  // Overworld coordinates with the city as map, so the overworld tile must stay open.
  with(elsewhere, Durability{5, 5, 0}, MapID::Map::city);
  const TileCoord ownTile = offset(centre, 0, 3);
  // A floor tile of the town that holds no building, so the rock alone closes it.
  const TileCoord townRock{-1, -1};
  with(townRock, Durability{5, 5, 0}, MapID::Map::city);

  struct Case {
    const char* name;
    TileCoord tile;
    MapID::Map map;
    bool open;
  };
  // Being solid is not the only reason for a closed tile: a corpse, a portal and a landmark close
  // it too. In town the limit is the square from -7 to 7, whose corner still counts.
  const Case cases[] = {
      {"open grass", centre, MapID::Map::overworld, true},
      {"an obstacle", rock, MapID::Map::overworld, false},
      {"a landmark", stone, MapID::Map::overworld, false},
      {"a portal", portal, MapID::Map::overworld, false},
      {"a corpse", body, MapID::Map::overworld, false},
      {"a creature", wolf, MapID::Map::overworld, false},
      {"an item on the ground", item, MapID::Map::overworld, true},
      {"an obstacle on another map", elsewhere, MapID::Map::overworld, true},
      {"the hero's own tile", ownTile, MapID::Map::overworld, true},
      {"water", wilderness, MapID::Map::overworld, false},
      {"the town entrance", WorldMap::townTile, MapID::Map::overworld, false},
      {"town: an empty square", {1, 1}, MapID::Map::city, true},
      {"town: a building", {3, 3}, MapID::Map::city, false},
      {"town: the edge of the square", {7, -7}, MapID::Map::city, true},
      {"town: past the edge", {8, 0}, MapID::Map::city, false},
      {"town: past the other edge", {0, -9}, MapID::Map::city, false},
      {"town: an obstacle", townRock, MapID::Map::city, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bridge->isOpenGround(c.tile, c.map), c.open);
  }

  // The cave is the hero's own floor, without its ways out and down.
  enterCave(*bridge, {0, 0}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
  with(TileCoord{1, 0}, CaveExit{}, MapID::Map::cave);
  with(TileCoord{2, 0}, CaveDescentPassage{}, MapID::Map::cave);
  // Another hero's level shares the coordinates; its rock is not in the way.
  with(TileCoord{3, 0}, Durability{5, 5, 0}, MapID::Map::cave, false);
  with(TileCoord{4, 0}, Durability{5, 5, 0}, MapID::Map::cave);
  const Case cave[] = {
      {"floor", {0, 0}, MapID::Map::cave, true},
      {"off the floor", {0, 1}, MapID::Map::cave, false},
      {"the exit", {1, 0}, MapID::Map::cave, false},
      {"the way down", {2, 0}, MapID::Map::cave, false},
      {"another level's rock", {3, 0}, MapID::Map::cave, true},
      {"a rock of this level", {4, 0}, MapID::Map::cave, false},
  };
  // Floor is tested against the hero's set of tiles, so {0, 1} is closed without anything standing
  // on it.
  for (const auto& c : cave) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bridge->isOpenGround(c.tile, c.map), c.open);
  }
}

// Asks about both heroes' tiles from both sides, first on the overworld and then in caves, where
// the answer changes.
TEST(OpenGround, OtherHeroesStandInTheWayAboveGroundOnly) {
  auto bridge = newWorld();
  const TileCoord centre = openPatch(*bridge, {-300, 30}, 3);
  const auto aria = bridge->hero;
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  const TileCoord ariaTile = centre;
  const TileCoord brynTile = offset(centre, 1, 0);
  bridge->world.setComponent(Position{ariaTile}, *aria->entity);
  bridge->world.setComponent(Position{brynTile}, *bryn->entity);
  // Both must be on the same map, or neither would be in the other's way whatever the tiles.
  aria->currentMap = bryn->currentMap = MapID::Map::overworld;

  EXPECT_TRUE(bridge->acting(aria, [&] { return bridge->isOpenGround(ariaTile, MapID::Map::overworld); }));
  // The same tile gives opposite answers depending on who asks: a hero never blocks itself but
  // does block the other.
  EXPECT_FALSE(bridge->acting(aria, [&] { return bridge->isOpenGround(brynTile, MapID::Map::overworld); }));
  EXPECT_TRUE(bridge->acting(bryn, [&] { return bridge->isOpenGround(brynTile, MapID::Map::overworld); }));
  EXPECT_FALSE(bridge->acting(bryn, [&] { return bridge->isOpenGround(ariaTile, MapID::Map::overworld); }));

  // Underground each walks a level of its own.
  const std::set<TileCoord> floor{{0, 0}, {1, 0}};
  for (const auto& h : {aria, bryn}) {
    h->currentMap = MapID::Map::cave;
    // Equal floors with equal coordinates, yet two separate levels.
    h->caveFloorTiles = floor;
  }
  bridge->world.setComponent(Position{{0, 0}}, *aria->entity);
  bridge->world.setComponent(Position{{1, 0}}, *bryn->entity);
  // Each asks about the very tile the other stands on, and it is open, because the other is not on
  // this level.
  EXPECT_TRUE(bridge->acting(aria, [&] { return bridge->isOpenGround({1, 0}, MapID::Map::cave); }));
  EXPECT_TRUE(bridge->acting(bryn, [&] { return bridge->isOpenGround({0, 0}, MapID::Map::cave); }));
}

// A tile is closed here simply by being left out of the floor, so each case picks what is
// available and shows the next choice in the order.
TEST(OpenGround, TheCentreThenNorthEastWestSouthAndNoFurther) {
  struct Case {
    const char* name;
    std::set<TileCoord> floor;
    bool includingCenter;
    std::optional<TileCoord> found;
  };
  // In the last case the floor has a diagonal neighbour and a tile two steps north, and neither is
  // considered. With the centre not allowed, nothing remains.
  const Case cases[] = {
      {"the centre when allowed", {{0, 0}, {0, -1}}, true, TileCoord{0, 0}},
      {"north first", {{0, 0}, {0, -1}, {1, 0}, {-1, 0}, {0, 1}}, false, TileCoord{0, -1}},
      {"east before west", {{1, 0}, {-1, 0}, {0, 1}}, false, TileCoord{1, 0}},
      {"west before south", {{0, 0}, {-1, 0}, {0, 1}}, false, TileCoord{-1, 0}},
      {"only south", {{0, 0}, {0, 1}}, false, TileCoord{0, 1}},
      {"a closed centre, the neighbours next", {{0, 1}}, true, TileCoord{0, 1}},
      {"all four taken: none, though the centre is open", {{0, 0}, {1, 1}, {0, -2}}, false, std::nullopt},
  };
  auto bridge = newWorld();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the floor for each case, and keeps the hero far from the tiles searched.
    enterCave(*bridge, {50, 50}, c.floor);
    EXPECT_EQ(bridge->openGround({0, 0}, MapID::Map::cave, c.includingCenter), c.found);
  }
}

// Builds up the obstacles step by step. Earlier ones stay in place, so the later checks also show
// which problem is reported when several apply.
TEST(Gates, EveryProblemOfPlanning) {
  auto bridge = newWorld();
  // A clear patch of eight tiles around the hero covers both the near rune and the one six tiles
  // off.
  const TileCoord here = openPatch(*bridge, {-300, 30}, 8);
  placeHero(*bridge, here);
  const TileCoord farAway = offset(here, 6, 0);
  const EntityID near = packRune(*bridge, MapID::Map::overworld, offset(here, 2, -1), "Next Door");
  const EntityID far = packRune(*bridge, MapID::Map::overworld, farAway, "Far Field");

  // Reduces the planned-or-refused result to the problem, with nullopt for a plan that succeeded.
  const auto problem = [&](const TravelTarget& target) -> std::optional<GateProblem> {
    const auto plan = bridge->gatePlan(target);
    if (const auto* p = std::get_if<GateProblem>(&plan)) return *p;
    return std::nullopt;
  };
  // Two tiles east and one north is too close to be worth a gate.
  EXPECT_EQ(problem(TravelTarget::rune(near)), GateProblem::alreadyThere);
  EXPECT_EQ(problem(TravelTarget::rune(987654)), GateProblem::noDestination);
  // A waystone the hero is not attuned to is treated like an item that does not exist: both have
  // no spot to go to.
  EXPECT_EQ(problem(TravelTarget::waystone("ws_thornwick")), GateProblem::noDestination);

  // The marked tile itself is closed along with its four neighbours, since a gate can stand on any
  // of these five.
  for (const TileCoord beside : {offset(farAway, 0, 0), offset(farAway, 0, -1), offset(farAway, 1, 0),
                                 offset(farAway, -1, 0), offset(farAway, 0, 1)}) {
    rockAt(*bridge, beside, MapID::Map::overworld);
  }
  EXPECT_EQ(problem(TravelTarget::rune(far)), GateProblem::noRoomThere);
  for (const TileCoord beside : {offset(here, 0, -1), offset(here, 1, 0), offset(here, -1, 0), offset(here, 0, 1)}) {
    rockAt(*bridge, beside, MapID::Map::overworld);
  }
  // Both ends are now blocked, and the near one is reported first.
  EXPECT_EQ(problem(TravelTarget::rune(far)), GateProblem::noRoomHere);

  bridge->hero->currentMap = MapID::Map::cave;
  // The ends are blocked as before, but being underground outranks them.
  EXPECT_EQ(problem(TravelTarget::rune(far)), GateProblem::underground);

  const struct {
    GateProblem problem;
    const char* text;
  } texts[] = {
      {GateProblem::underground, "No gate can open underground."},
      {GateProblem::noDestination, "That rune is no longer in your pack."},
      {GateProblem::alreadyThere, "You are already there."},
      {GateProblem::noRoomHere, "There is no room beside you for a gate."},
      {GateProblem::noRoomThere, "Something blocks the far end of the gate."},
  };
  for (const auto& t : texts) EXPECT_EQ(gateProblemText(t.problem), t.text);

  // The rune next door seen from the town is somewhere else.
  bridge->hero->currentMap = MapID::Map::city;
  // Standing in town makes the distance to an overworld tile meaningless, so the rune refused
  // above as too close now gets a plan.
  bridge->world.setComponent(Position{{1, 1}}, heroEntity(*bridge));
  const auto fromTown = bridge->gatePlan(TravelTarget::rune(near));
  // Has to hold before the plan is taken out of the variant, which would throw otherwise.
  ASSERT_TRUE(std::holds_alternative<GatePlan>(fromTown));
  EXPECT_EQ(std::get<GatePlan>(fromTown).far, (TravelSpot{MapID::Map::overworld, offset(here, 2, -1), "Next Door"}));
}

// Follows one gate from plan to closing: the plan is compared in full, both portals are inspected,
// and the hero goes through and back before time runs out.
TEST(Gates, OpenedWalkedBothWaysAndClosedAfterThirtySeconds) {
  auto bridge = newWorld();
  const TileCoord centre = openPatch(*bridge, {-300, 30}, 8);
  // The two ends lie eight tiles apart inside the clear patch, far enough for a gate to be
  // allowed.
  const TileCoord here = offset(centre, -4, 0);
  const TileCoord there = offset(centre, 4, 0);
  placeHero(*bridge, here);
  const EntityID rune = packRune(*bridge, MapID::Map::overworld, there, "Old Mill");
  // Taken for the tile the hero stands on, not for the tile of the portal, and expected as the
  // name the far portal leads to.
  const std::string hereName = bridge->markPlaceName(here);
  // A gate opened at 100 closes at 100 + 30 = 130.
  bridge->gameTime = 100;

  const auto planned = bridge->gatePlan(TravelTarget::rune(rune));
  ASSERT_TRUE(std::holds_alternative<GatePlan>(planned));
  const GatePlan plan = std::get<GatePlan>(planned);
  const TileCoord nearTile = offset(here, 0, -1);
  // The near portal goes on the first open neighbour, north of the hero, and the far one right on
  // the marked tile, because that is free.
  EXPECT_EQ(plan, (GatePlan{nearTile, TravelSpot{MapID::Map::overworld, there, "Old Mill"}, there}));

  bridge->openGate(plan);
  const auto nearPortal = bridge->findGate(nearTile);
  // The second argument names the map to search; the first call leaves it out and searches where
  // the hero is.
  const auto farPortal = bridge->findGate(there, MapID::Map::overworld);
  ASSERT_TRUE(nearPortal && farPortal);
  EXPECT_EQ(bridge->findGate(there, MapID::Map::city), std::nullopt);
  struct Expected {
    Entity portal;
    std::string name;
    GatePortal leads;
  };
  // The destinations cross over: the near portal names the far tile and the far portal names the
  // near one, while both close at the same time.
  for (const auto& e :
       {Expected{*nearPortal, "Gate to Old Mill", {MapID::Map::overworld, there, "Old Mill", 130}},
        Expected{*farPortal, "Gate to " + hereName, {MapID::Map::overworld, nearTile, hereName, 130}}}) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(bridge->world.getComponent<MapID>(e.portal)->map, MapID::Map::overworld);
    const auto sprite = bridge->world.getComponent<SpriteInfo>(e.portal);
    EXPECT_EQ(sprite->emoji, "\U0001F300");
    EXPECT_EQ(sprite->artAsset, std::nullopt);
    EXPECT_EQ(sprite->cardType, CardType::structure);
    EXPECT_EQ(bridge->world.getComponent<Name>(e.portal)->value, e.name);
    const auto leads = bridge->world.getComponent<GatePortal>(e.portal);
    EXPECT_EQ(leads->destMap, e.leads.destMap);
    EXPECT_EQ(leads->destTile, e.leads.destTile);
    EXPECT_EQ(leads->destName, e.leads.destName);
    EXPECT_EQ(leads->closesAt, 130);
    // The timer that removes the portal runs to the same moment at which it stops working.
    EXPECT_EQ(bridge->world.getComponent<DespawnTimer>(e.portal)->expiresAt, 130);
  }
  EXPECT_EQ(lastEntry(*bridge).text,
            "A shimmering gate to Old Mill tears open beside you. It will hold for 30 seconds.");
  EXPECT_EQ(lastEntry(*bridge).kind, JournalKind::quest);
  EXPECT_TRUE(floated(*bridge, "Gate \u00B7 30s", nearTile));

  // Out beside the far portal, then back beside the near one.
  bridge->stepThroughGate(*nearPortal);
  // The portal fills the marked tile, so the traveller comes out on the first open tile next to
  // it.
  EXPECT_EQ(heroTile(*bridge), offset(there, 0, -1));
  EXPECT_EQ(lastEntry(*bridge).text, "You step through the gate and out at Old Mill.");
  // A tenth of a second before closing the gate still works.
  bridge->gameTime = 129.9;
  bridge->stepThroughGate(*farPortal);
  // One tile north of the near portal, which is two north of where the hero first stood.
  EXPECT_EQ(heroTile(*bridge), offset(nearTile, 0, -1));
  EXPECT_EQ(lastEntry(*bridge).text, "You step through the gate and out at " + hereName + ".");
  // Going through uses up neither end.
  EXPECT_TRUE(bridge->world.isAlive(*nearPortal));
  EXPECT_TRUE(bridge->world.isAlive(*farPortal));

  // Closed, though still standing: nothing happens and nothing is said.
  bridge->gameTime = 130;
  const std::size_t lines = bridge->journal().size();
  // Empties the queue, so that finding it empty below speaks for the last step alone.
  bridge->discardSceneEvents();
  bridge->stepThroughGate(*nearPortal);
  EXPECT_EQ(heroTile(*bridge), offset(nearTile, 0, -1));
  EXPECT_EQ(bridge->journal().size(), lines);
  EXPECT_TRUE(bridge->pendingFloatingTexts.empty());
}

// The gate opens normally and the far side is blocked afterwards, so the refusal comes while
// stepping through and not from the plan.
TEST(Gates, AFarEndWithoutRoomTurnsTheTravellerBack) {
  auto bridge = newWorld();
  const TileCoord centre = openPatch(*bridge, {-300, 30}, 8);
  const TileCoord here = offset(centre, -4, 0);
  const TileCoord there = offset(centre, 4, 0);
  placeHero(*bridge, here);
  const EntityID rune = packRune(*bridge, MapID::Map::overworld, there, "Old Mill");
  const auto planned = bridge->gatePlan(TravelTarget::rune(rune));
  ASSERT_TRUE(std::holds_alternative<GatePlan>(planned));
  bridge->openGate(std::get<GatePlan>(planned));
  // Four rocks are enough, as the portal itself already takes the middle tile.
  for (const TileCoord beside :
       {offset(there, 0, -1), offset(there, 1, 0), offset(there, -1, 0), offset(there, 0, 1)}) {
    rockAt(*bridge, beside, MapID::Map::overworld);
  }
  // Drops the text shown on opening, leaving only what the step adds.
  bridge->discardSceneEvents();
  bridge->stepThroughGate(*bridge->findGate(offset(here, 0, -1)));
  EXPECT_EQ(heroTile(*bridge), here);
  // The text appears at the hero's own tile, where the traveller remained.
  EXPECT_TRUE(floated(*bridge, "The way is blocked", here));
}

// Lists one destination for each marked rune in the pack. Four runes cover a zone, the town, a
// place without a zone, and two places with the same name.
TEST(RuneDestinations, MarkedRunesOfThePackSortedByName) {
  auto bridge = newWorld();
  const TileCoord meadow{8, 8};
  const ZoneDefinition* zone = bridge->overworld.map.zone(meadow);
  ASSERT_NE(zone, nullptr);
  bridge->hero->inventorySortMode = InventorySortMode::manual;
  // Packed as Open Sea, Havenbrook, Meadow, Havenbrook, so a list in pack order would fail.
  const EntityID wilds = packRune(*bridge, MapID::Map::overworld, wilderness, "Open Sea");
  const EntityID town = packRune(*bridge, MapID::Map::city, {2, -3}, "Havenbrook");
  const EntityID field = packRune(*bridge, MapID::Map::overworld, meadow, "Meadow");
  const EntityID twin = packRune(*bridge, MapID::Map::overworld, meadow, "Havenbrook");
  // A blank rune leads nowhere and must not appear, which the size of four confirms.
  bridge->addToInventory("rune_blank", 1, 0, false);
  const ArtRef art = bridge->content.cardArt("rune_marked");

  const auto list = bridge->runeDestinations();
  ASSERT_EQ(list.size(), 4u);
  // Builds the expected entry from the parts that differ. The id is the word rune, a hyphen and
  // the entity's number, which keeps the two runes of equal name apart.
  const auto entry = [&](EntityID id, std::string name, std::string zoneName, std::string level, std::string detail) {
    return WarpDestination{"rune-" + std::to_string(id),
                           TravelTarget::rune(id),
                           std::move(name),
                           std::move(zoneName),
                           art,
                           std::move(level),
                           true,
                           std::move(detail)};
  };
  // The two called Havenbrook come in the order they were packed. The town rune shows the town as
  // its zone with Safe for a level, and the one without a zone has an empty level.
  const WarpDestination expected[] = {
      entry(town, "Havenbrook", "Havenbrook", "Safe", "2, -3"),
      entry(twin, "Havenbrook", zone->name, zone->levelText(), "8, 8"),
      entry(field, "Meadow", zone->name, zone->levelText(), "8, 8"),
      entry(wilds, "Open Sea", "The Wilds", "", "4000, 4000"),
  };
  // The size was asserted first, so the index stays within the expected entries. Fields are
  // compared one by one, so a failure names the one that differs.
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(list[i].id, expected[i].id);
    EXPECT_EQ(list[i].target, expected[i].target);
    EXPECT_EQ(list[i].name, expected[i].name);
    EXPECT_EQ(list[i].zoneName, expected[i].zoneName);
    EXPECT_EQ(list[i].zoneArt, expected[i].zoneArt);
    EXPECT_EQ(list[i].levelText, expected[i].levelText);
    EXPECT_TRUE(list[i].attuned);
    EXPECT_EQ(list[i].detail, expected[i].detail);
  }
}

}  // namespace
}  // namespace tolvex
