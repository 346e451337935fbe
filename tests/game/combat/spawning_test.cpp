/*
 * Checks how creatures come into the world and what stands in the way on a tile. spawnCreature
 * turns a card into an entity, with its numbers set by pace and by a possible champion roll.
 * spawnFromSpawner chooses a candidate and a tile near the spawner, and leaves the new creature's
 * id in the spawner, where the tests read it back. findObstacle is asked directly, with rocks and
 * a sign set by hand on one tile of several maps.
 */
#include <gtest/gtest.h>

#include "game/core/game_bridge.h"
#include "game/world/test_world.h"

namespace tolvex {
namespace {

using testworld::makeBridge;

// A generator whose next draw rolls a champion (a draw below 0.04).
SeededRNG championDraw() {
  // Tries seeds from 1 upward. The probe has already spent its first draw, so a fresh generator
  // with the same seed is returned and repeats that draw for the caller. The loop ends at the
  // first seed that fits, about one in 25.
  for (std::uint64_t seed = 1;; ++seed) {
    SeededRNG probe(seed);
    if (probe.nextBool(0.04)) return SeededRNG(seed);
  }
}

// Position and Durability are what make it an obstacle here. Without a map the entity gets no
// MapID and counts as standing in the overworld.
Entity placeRock(GameBridge& bridge, TileCoord tile, std::optional<MapID::Map> map = std::nullopt) {
  const Entity entity = bridge.world.createEntity();
  bridge.world.addComponent(Position{tile}, entity);
  bridge.world.addComponent(Durability{5, 5, 0}, entity);
  if (map) bridge.world.addComponent(MapID{*map}, entity);
  return entity;
}

TEST(SpawnCreature, PaceStrengthAndChampions) {
  auto bridge = makeBridge();
  bridge->pace = WorldPace::swift;
  const auto plain = bridge->spawnCreature("wolf", {2, 2}, MapID::Map::overworld, TileCoord{1, 1}, std::nullopt, false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(bridge->world.getComponent<Health>(*plain)->max, 40);
  EXPECT_EQ(bridge->world.getComponent<Health>(*plain)->current, 40);
  EXPECT_EQ(bridge->world.getComponent<Attack>(*plain)->min, 6);
  EXPECT_EQ(bridge->world.getComponent<Attack>(*plain)->max, 10);
  EXPECT_EQ(bridge->world.getComponent<CreatureInfo>(*plain)->homeTile, (TileCoord{1, 1}));
  EXPECT_EQ(bridge->world.getComponent<MapID>(*plain)->map, MapID::Map::overworld);

  // The champion roll must be the first draw after this line; any draw made in between would use
  // up the one arranged.
  bridge->world.rng = championDraw();
  const Entity spawner = bridge->world.createEntity();
  const auto champion = bridge->spawnCreature("wolf", {2, 3}, MapID::Map::overworld, std::nullopt, spawner, true);
  ASSERT_TRUE(champion);
  const auto info = *bridge->world.getComponent<CreatureInfo>(*champion);
  EXPECT_TRUE(info.champion);
  EXPECT_EQ(info.spawnerID, spawner.id);
  // Against the plain wolf above, health goes from 40 to 68, which is 1.7 times. Attack goes from
  // 6 to 10 up to 8 to 13, about 1.3 times: 7.8 rounds to 8.
  EXPECT_EQ(bridge->world.getComponent<Health>(*champion)->max, 68);
  EXPECT_EQ(bridge->world.getComponent<Attack>(*champion)->min, 8);
  EXPECT_EQ(bridge->world.getComponent<Attack>(*champion)->max, 13);
  EXPECT_EQ(bridge->world.getComponent<Name>(*champion)->value, "Champion Wolf");

  // Below level 3, or not allowed: no champion draw at all.
  const auto before = bridge->world.rng;
  bridge->spawnCreature("rat", {2, 4}, MapID::Map::overworld, std::nullopt, std::nullopt, true);
  bridge->spawnCreature("troll", {2, 5}, MapID::Map::overworld, std::nullopt, std::nullopt, false);
  EXPECT_EQ(bridge->world.rng, before);

  // Training content keeps its card's numbers at every pace.
  const auto dummy = bridge->spawnCreature("dummy", {3, 3}, MapID::Map::cave, std::nullopt, std::nullopt, false);
  ASSERT_TRUE(dummy);
  EXPECT_EQ(bridge->world.getComponent<Health>(*dummy)->max, 25);
  // A creature spawned on the cave map is also entered in the current cave's list.
  EXPECT_EQ(bridge->currentCaveEntities(), (std::vector<Entity>{*dummy}));

  const auto count = bridge->world.entityCount();
  EXPECT_FALSE(bridge->spawnCreature("nothing", {0, 0}, MapID::Map::overworld, std::nullopt, std::nullopt, true));
  // An unknown card gives no entity, and the count shows that no half-made one is left behind.
  EXPECT_EQ(bridge->world.entityCount(), count);
}

TEST(SpawnFromSpawner, PlacesOnTheTileOrTheFirstFreeNeighbour) {
  auto bridge = makeBridge();
  // Tiles in the town clearing: open ground whatever the noise says.
  const auto makeSpawner = [&](TileCoord tile) {
    const Entity entity = bridge->world.createEntity();
    bridge->world.addComponent(Position{tile}, entity);
    bridge->world.addComponent(Spawner{{"rat"}, {1}, 0.0, std::nullopt}, entity);
    return entity;
  };
  // Gives nothing while the spawner holds no creature, so a failed spawn shows up as a wrong tile
  // and not as a bad read.
  const auto creatureTile = [&](Entity spawner) -> std::optional<TileCoord> {
    const auto id = bridge->world.getComponent<Spawner>(spawner)->currentEntityID;
    if (!id) return std::nullopt;
    return bridge->world.getComponent<Position>(Entity{*id})->tile;
  };

  const Entity open = makeSpawner({-2, -2});
  bridge->spawnFromSpawner(open);
  EXPECT_EQ(creatureTile(open), (TileCoord{-2, -2}));
  EXPECT_EQ(bridge->world.getComponent<Spawner>(open)->respawnAt, 0.0);

  // Its own tile taken by the creature just made (hostile): the next goes up.
  bridge->world.setComponent(Spawner{{"rat"}, {1}, 0.0, std::nullopt}, open);
  bridge->spawnFromSpawner(open);
  EXPECT_EQ(creatureTile(open), (TileCoord{-2, -3}));

  // An obstacle on its tile and above it: the next free neighbour, right.
  const Entity blocked = makeSpawner({2, -1});
  placeRock(*bridge, {2, -1});
  placeRock(*bridge, {2, -2});
  placeRock(*bridge, {2, -1}, MapID::Map::cave);  // another map's rock does not count
  bridge->spawnFromSpawner(blocked);
  EXPECT_EQ(creatureTile(blocked), (TileCoord{3, -1}));

  // Everything blocked: the spawner's own tile all the same.
  const Entity boxed = makeSpawner({0, 2});
  placeRock(*bridge, {0, 2});
  for (const auto& n : TileCoord{0, 2}.neighbors()) placeRock(*bridge, n);
  bridge->spawnFromSpawner(boxed);
  EXPECT_EQ(creatureTile(boxed), (TileCoord{0, 2}));

  // No candidates or no position: nothing.
  const Entity empty = bridge->world.createEntity();
  bridge->world.addComponent(Position{{1, 1}}, empty);
  bridge->world.addComponent(Spawner{}, empty);
  const auto count = bridge->world.entityCount();
  bridge->spawnFromSpawner(empty);
  EXPECT_EQ(bridge->world.entityCount(), count);
}

TEST(FindObstacle, LowestIdThenLandmarkOnTheMap) {
  auto bridge = makeBridge();
  const TileCoord tile{4, 4};
  EXPECT_FALSE(bridge->findObstacle(tile));

  const Entity sign = bridge->world.createEntity();
  bridge->world.addComponent(Position{tile}, sign);
  bridge->world.addComponent(Landmark{"sign", "sign_1", std::nullopt}, sign);
  EXPECT_EQ(bridge->findObstacle(tile), sign);

  // A rock made by hand must be put in the cave's list by hand too; spawnCreature does that for
  // its creatures.
  const Entity caveRock = placeRock(*bridge, tile, MapID::Map::cave);
  bridge->hero->currentCaveEntities.push_back(caveRock);
  // The sign was made earlier and has the lower id, yet this rock is found: durable things come
  // before landmarks, and ids decide only among the former.
  const Entity first = placeRock(*bridge, tile);  // no MapID: the overworld
  placeRock(*bridge, tile, MapID::Map::overworld);
  EXPECT_EQ(bridge->findObstacle(tile), first);
  EXPECT_EQ(bridge->findObstacle(tile, MapID::Map::cave), caveRock);
  // Nothing here belongs to the city, and the sign, having no MapID, does not stand in for it on
  // that map.
  EXPECT_FALSE(bridge->findObstacle(tile, MapID::Map::city));

  // currentMap() returns a reference, so this moves the hero's view to the cave. With no map
  // named, findObstacle then searches that one.
  bridge->currentMap() = MapID::Map::cave;
  EXPECT_EQ(bridge->findObstacle(tile), caveRock);
}

}  // namespace
}  // namespace tolvex
