// The town of Havenbrook: built once per world, its fixtures placed once, and
// a hero walking in and back out through the town's own tiles.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "game/combat/combat_fixture.h"

namespace tolvex::testing {
namespace {

using Map = MapID::Map;

// Counts by the MapID component, so an entity without one is left out. The totals below stay the
// same with a hero standing in the town, which means a hero's body is not part of them.
std::int64_t entitiesOn(const GameBridge& bridge, Map map) {
  std::int64_t count = 0;
  bridge.world.each<MapID>([&](Entity, const MapID& on) { count += on.map == map ? 1 : 0; });
  return count;
}

// The entity of a card standing on a town tile.
std::optional<Entity> cardOnTownTile(const GameBridge& bridge, const std::string& cardID, TileCoord tile) {
  // The lookup is fixed to the city map, so a card at the same coordinates of the overworld is
  // never returned. Tiles may hold several entities, such as floor under a station, hence the
  // search by card.
  for (const Entity entity : bridge.world.entitiesAt(Map::city, tile)) {
    const CardIdentity* card = bridge.world.findComponent<CardIdentity>(entity);
    if (card && card->definitionID == cardID) return entity;
  }
  return std::nullopt;
}

// Builds the town, sorts its tiles into floor and exits, looks up each building by tile, then
// builds again to prove that the second call adds nothing.
TEST(Town, IsBuiltOnceWithItsFloorExitsAndSevenBuildings) {
  auto bridge = newWorld();
  ASSERT_FALSE(bridge->magic.cityGenerated);
  // An empty town at the start makes the later totals the work of the generator alone.
  ASSERT_EQ(entitiesOn(*bridge, Map::city), 0);

  bridge->generateCityIfNeeded();
  EXPECT_TRUE(bridge->magic.cityGenerated);
  // The total is 15 x 15 = 225 floor tiles, 3 exits and 7 buildings.
  EXPECT_EQ(entitiesOn(*bridge, Map::city), 235);

  std::int64_t floor = 0;
  bridge->world.each<TileInfo, MapID, Position>(
      [&](Entity entity, const TileInfo& info, const MapID& on, const Position& at) {
        if (on.map != Map::city) return;
        EXPECT_EQ(info.biomeID, "city_floor");
        EXPECT_TRUE(info.explored);
        const bool exit = bridge->world.hasComponent<CityExit>(entity);
        const bool inSquare = at.tile.x >= -7 && at.tile.x <= 7 && at.tile.y >= -7 && at.tile.y <= 7;
        // Exactly one of the two must hold: a tile inside the 15 by 15 square is no exit, and a
        // tile outside it has to be one.
        EXPECT_NE(exit, inSquare) << at.tile.description();
        floor += inSquare ? 1 : 0;
      });
  EXPECT_EQ(floor, 225);
  // Runs one tile past the gap on either side, so an exit that is too wide fails as well as one
  // that is too narrow.
  for (std::int64_t x = -2; x <= 2; ++x) {
    EXPECT_EQ(bridge->hasCityExit({x, -8}), x >= -1 && x <= 1) << x;
    EXPECT_EQ(bridge->cityExitAt({x, -8}), x >= -1 && x <= 1) << x;
  }
  // The last floor row, right before the exits, must not lead out yet.
  EXPECT_FALSE(bridge->hasCityExit({0, -7}));

  struct Case {
    TileCoord tile;
    const char* type;
    const char* emoji;
    const char* name;
  };
  for (const Case c :
       {Case{{-3, 3}, "shop", "\U0001F3EA", "Shop"}, Case{{3, 3}, "bank", "\U0001F3E6", "Bank"},
        Case{{-4, 0}, "blacksmith", "\u2692\uFE0F", "Blacksmith"}, Case{{4, 0}, "temple", "\u26EA", "Temple"},
        Case{{-3, -3}, "wizard", "\U0001F9D9", "Wizard"}, Case{{0, 2}, "quest_board", "\U0001F4CB", "Quest Board"},
        Case{{3, -3}, "inn", "\U0001F372", "Inn"}}) {
    SCOPED_TRACE(c.type);
    const auto building = bridge->cityBuildingAt(c.tile);
    // Stops here when no building is found, because the lines after it dereference the result.
    ASSERT_TRUE(building.has_value());
    EXPECT_EQ(building->buildingType, c.type);
    EXPECT_EQ(building->emoji, c.emoji);
    EXPECT_EQ(building->buildingName, c.name);
  }
  EXPECT_EQ(bridge->cityBuildingAt({0, 0}), std::nullopt);
  // The training grounds' door is a fixture, not part of the built town.
  EXPECT_EQ(bridge->cityBuildingAt({-5, -6}), std::nullopt);

  bridge->generateCityIfNeeded();
  EXPECT_EQ(entitiesOn(*bridge, Map::city), 235);
}

// Fixtures are added on top of the built town by a separate call, which looks at what is already
// there and fills only the gaps.
TEST(Town, FixturesArePlacedOnlyWhenMissing) {
  auto bridge = newWorld();
  bridge->generateCityIfNeeded();
  bridge->ensureCityFixtures();
  // The 235 of the built town plus the door, the forge and the anvil.
  EXPECT_EQ(entitiesOn(*bridge, Map::city), 238);

  const auto door = bridge->cityBuildingAt(GameBridge::trainingDoorTile);
  ASSERT_TRUE(door.has_value());
  EXPECT_EQ(door->buildingType, "training");
  EXPECT_EQ(door->emoji, "\u2694\uFE0F");
  EXPECT_EQ(door->buildingName, "Training Grounds");
  for (const auto& [card, tile] : {std::pair{"forge", TileCoord{-5, 1}}, std::pair{"anvil", TileCoord{-5, -1}}}) {
    SCOPED_TRACE(card);
    const auto station = cardOnTownTile(*bridge, card, tile);
    ASSERT_TRUE(station.has_value());
    const Durability* solid = bridge->world.findComponent<Durability>(*station);
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->current, 1);
    EXPECT_EQ(solid->max, 1);
    EXPECT_EQ(solid->armor, 0);
    // The obstacle search has to return the station itself, so the card is what blocks the tile
    // and not something else standing there.
    EXPECT_EQ(bridge->findObstacle(tile, Map::city), station);
  }

  // Every entry runs it again; nothing more is made.
  bridge->ensureCityFixtures();
  bridge->transitionToCity();
  EXPECT_EQ(entitiesOn(*bridge, Map::city), 238);

  // A missing anvil alone comes back; an anvil of the overworld does not
  // count for the town.
  const Entity anvil = *cardOnTownTile(*bridge, "anvil", {-5, -1});
  // Drops the town to 237; the anvil spawned next, without naming a map, sits on the same
  // coordinates but is not counted for the city.
  bridge->world.destroyEntity(anvil);
  bridge->content.spawnCard("anvil", {-5, -1}, bridge->world, bridge->registry);
  bridge->ensureCityFixtures();
  // Back from 237 to 238: if the other anvil had satisfied the check, the count would have stayed
  // one short.
  EXPECT_EQ(entitiesOn(*bridge, Map::city), 238);
  EXPECT_TRUE(cardOnTownTile(*bridge, "anvil", {-5, -1}).has_value());
}

TEST(Town, WalkingInAndOutReturnsToTheTileTheHeroCameFrom) {
  auto bridge = newWorld();
  auto bryn = bridge->addHero("Bryn", CharacterTemplate::mage);
  placeHero(*bridge, {1, 0});
  // With no zone remembered, coming back out counts as entering one, which is what produces the
  // journal line checked at the end.
  bridge->hero->currentZoneID.reset();
  const auto lines = bridge->journal().size();

  // Stepping on the town tile changes the map instead of moving the hero there, so the result is
  // none and not a move.
  EXPECT_EQ(bridge->movePlayerToward({0, 0}), MoveResult::none());
  EXPECT_EQ(bridge->currentMap(), Map::city);
  EXPECT_EQ(heroTile(*bridge), (TileCoord{0, -6}));
  // The tile before the step is kept, not the town tile itself; it is where the way out will lead.
  EXPECT_EQ(bridge->overworldPlayerPosition(), (TileCoord{1, 0}));
  EXPECT_TRUE(bridge->pendingMapTransition());
  EXPECT_EQ(bridge->journal().size(), lines);
  EXPECT_EQ(entitiesOn(*bridge, Map::city), 238);

  // Another hero entering finds the town built.
  bridge->acting(bryn, [&] {
    placeHero(*bridge, {0, 1});
    bridge->transitionToCity();
    EXPECT_EQ(bridge->overworldPlayerPosition(), (TileCoord{0, 1}));
    // Both heroes now stand on the same arrival tile, so an occupied tile does not keep the second
    // one out.
    EXPECT_EQ(heroTile(*bridge), (TileCoord{0, -6}));
  });
  EXPECT_EQ(entitiesOn(*bridge, Map::city), 238);

  // Lowered by hand so that finding it raised again below can only come from leaving the town.
  bridge->hero->pendingMapTransition = false;
  EXPECT_EQ(bridge->movePlayerToward({0, -7}), MoveResult::moved({0, -7}));
  EXPECT_EQ(bridge->movePlayerToward({0, -8}), MoveResult::none());
  EXPECT_EQ(bridge->currentMap(), Map::overworld);
  // The first hero's own tile, not the {0, 1} that Bryn left from: each hero keeps a separate way
  // back.
  EXPECT_EQ(heroTile(*bridge), (TileCoord{1, 0}));
  EXPECT_TRUE(bridge->pendingMapTransition());
  const ZoneDefinition* zone = bridge->overworld.map.zone(TileCoord{1, 0});
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(bridge->hero->currentZoneID, zone->id);
  // Going in wrote nothing and coming out wrote one line, the greeting of the zone.
  ASSERT_EQ(bridge->journal().size(), lines + 1);
  EXPECT_EQ(bridge->journal().back().text, "You have entered " + zone->name + " (" + zone->levelText() + ").");
}

TEST(Town, AHeroWithoutABodyGoesNowhere) {
  auto bridge = newWorld();
  placeHero(*bridge, {1, 0});
  // Kept aside because the hero forgets it on the next line, while the entity lives on and its
  // position is read at the end.
  const auto body = bridge->hero->entity;
  bridge->hero->entity.reset();
  bridge->transitionToCity();
  // The missing body is noticed before any building starts, so not even the town is generated.
  EXPECT_FALSE(bridge->magic.cityGenerated);
  EXPECT_EQ(bridge->currentMap(), Map::overworld);

  bridge->hero->currentMap = Map::city;
  // A return tile unlike the body's own {1, 0}, so a move made in spite of the missing entity
  // would show.
  bridge->overworldPlayerPosition() = {5, 5};
  bridge->transitionToOverworld();
  EXPECT_EQ(bridge->currentMap(), Map::city);
  EXPECT_EQ(bridge->world.getComponent<Position>(*body)->tile, (TileCoord{1, 0}));
}

}  // namespace
}  // namespace tolvex::testing
