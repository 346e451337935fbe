// The once-a-second world tick: spawners in the heroes' band, timed entities,
// summons that fade and targets that vanished, on the shipped world.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/combat/combat_fixture.h"
#include "game/quests/quest_records.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;

// `current` is the id of a creature already out, or empty for none. No MapID is added, as an
// entity without one stands on the overworld.
Entity makeSpawner(GameBridge& bridge, TileCoord tile, double respawnAt,
                   std::optional<std::uint64_t> current = std::nullopt) {
  const Entity entity = bridge.world.createEntity();
  bridge.world.addComponent(Position{tile}, entity);
  bridge.world.addComponent(Spawner{{"brushwolf"}, {1}, respawnAt, current}, entity);
  return entity;
}

// Hands back a copy, so a test can hold it across ticks, but changes to it take effect only when
// written back with setComponent.
Spawner spawnerOf(const GameBridge& bridge, Entity entity) { return *bridge.world.getComponent<Spawner>(entity); }

// A thing of a card on an overworld tile that goes away at `expiresAt`.
Entity timed(GameBridge& bridge, const std::string& card, TileCoord tile, double expiresAt) {
  const Entity entity = *bridge.spawnCreature(card, tile, MapID::Map::overworld, std::nullopt, std::nullopt, false);
  bridge.world.addComponent(DespawnTimer{expiresAt}, entity);
  return entity;
}

// Each thing set up here is something a tick could act on: a spawner past its time, an expired
// chest, a target already destroyed, and a contract. Taking the only hero's Position away must
// leave them all as they were.
TEST(WorldSimulation, DoesNothingWhileNoHeroStandsAnywhere) {
  auto bridge = newWorld();
  const TileCoord home = heroTile(*bridge);
  bridge->gameTime = 1000;
  const Entity spawner = makeSpawner(*bridge, offset(home, 10, 0), 500);
  const Entity chest = timed(*bridge, "treasure_chest", offset(home, 2, 0), 0);
  // Created and destroyed at once to get a handle that points at nothing living.
  const Entity vanished = bridge->world.createEntity();
  bridge->world.destroyEntity(vanished);
  bridge->hero->currentTarget = vanished;
  Quest contract;
  contract.id = "C1";
  contract.contract = BountyContract{json::Date{0}, 10, 1, 0, 0};
  bridge->hero->questBoard.activeQuests.push_back(contract);

  bridge->world.removeComponent<Position>(heroEntity(*bridge));
  // The generator is copied to show that an idle tick draws no random number, which would shift
  // every later roll.
  const SeededRNG before = bridge->world.rng;
  bridge->tickWorldSimulation();

  EXPECT_EQ(spawnerOf(*bridge, spawner).respawnAt, 500);
  EXPECT_FALSE(spawnerOf(*bridge, spawner).currentEntityID);
  EXPECT_TRUE(bridge->world.isAlive(chest));
  EXPECT_EQ(bridge->hero->currentTarget, vanished);
  EXPECT_EQ(bridge->hero->questBoard.activeQuests.size(), 1u);
  EXPECT_EQ(bridge->world.rng, before);
}

// The band runs from 7 to 30 tiles with both ends included; the cases sit directly on and just
// beyond each end. A respawnAt of 0 means that no countdown is running.
TEST(WorldSimulation, SpawnersWorkOnlyInTheHeroesBand) {
  auto bridge = newWorld();
  const TileCoord home = heroTile(*bridge);
  bridge->gameTime = 1000;
  struct Case {
    const char* name;
    std::int64_t dx, dy;
    bool works;
  };
  const Case cases[] = {
      {"6 tiles", 6, 0, false},
      {"7 tiles", 0, 7, true},
      {"30 tiles", -30, 0, true},
      {"31 tiles", 0, -31, false},
  };
  std::vector<Entity> spawners;
  for (const auto& c : cases) spawners.push_back(makeSpawner(*bridge, offset(home, c.dx, c.dy), 0));

  // The first tick near a hero only starts a countdown of whole seconds.
  bridge->tickWorldSimulation();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Spawner spawner = spawnerOf(*bridge, spawners[i]);
    EXPECT_FALSE(spawner.currentEntityID);
    if (cases[i].works) {
      // At time 1000 the wait is a whole number of 40 to 90 seconds, so the due time lies between
      // 1040 and 1090.
      EXPECT_GE(spawner.respawnAt, 1040);
      EXPECT_LE(spawner.respawnAt, 1090);
      EXPECT_EQ(spawner.respawnAt, std::floor(spawner.respawnAt));
    } else {
      EXPECT_EQ(spawner.respawnAt, 0);
    }
  }

  // A countdown that ran out outside the band waits; inside it the creature
  // comes out on the first tick at or after the time.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto spawner = spawnerOf(*bridge, spawners[i]);
    // Fixed times replace the random ones: 1100 is tested from just before at 1099.5 and then
    // exactly, while 900 is long past and must still not spawn outside the band.
    spawner.respawnAt = cases[i].works ? 1100 : 900;
    bridge->world.setComponent(spawner, spawners[i]);
  }
  bridge->gameTime = 1099.5;
  bridge->tickWorldSimulation();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_FALSE(spawnerOf(*bridge, spawners[i]).currentEntityID);
  }
  bridge->gameTime = 1100;
  bridge->tickWorldSimulation();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Spawner spawner = spawnerOf(*bridge, spawners[i]);
    if (!cases[i].works) {
      EXPECT_FALSE(spawner.currentEntityID);
      EXPECT_EQ(spawner.respawnAt, 900);
      continue;
    }
    // Spawning clears the countdown, so the next one starts only after this creature is gone.
    EXPECT_EQ(spawner.respawnAt, 0);
    ASSERT_TRUE(spawner.currentEntityID);
    const Entity creature{*spawner.currentEntityID};
    ASSERT_TRUE(bridge->world.isAlive(creature));
    const auto info = *bridge->world.getComponent<CreatureInfo>(creature);
    // Spawner and creature point at each other by id, and the creature's home is the spawner's
    // tile.
    EXPECT_EQ(info.spawnerID, spawners[i].id);
    EXPECT_EQ(info.homeTile, offset(home, cases[i].dx, cases[i].dy));
  }
}

// Both spawners claim the same wolf, one with no countdown and one whose time of 900 has passed.
// While it lives neither may change, not even to start counting.
TEST(WorldSimulation, ASpawnerWithALivingCreatureNeverSpawns) {
  auto bridge = newWorld();
  const TileCoord home = heroTile(*bridge);
  bridge->gameTime = 1000;
  const Entity wolf = creatureAt(*bridge, "brushwolf", offset(home, 12, 0));
  const Entity idle = makeSpawner(*bridge, offset(home, 10, 0), 0, wolf.id);
  const Entity due = makeSpawner(*bridge, offset(home, 0, 10), 900, wolf.id);

  bridge->tickWorldSimulation();
  EXPECT_EQ(spawnerOf(*bridge, idle).respawnAt, 0);
  EXPECT_EQ(spawnerOf(*bridge, due).respawnAt, 900);
  EXPECT_EQ(spawnerOf(*bridge, due).currentEntityID, wolf.id);

  // Once its creature is gone without a kill, the spawner takes up its cycle.
  bridge->world.destroyEntity(wolf);
  // At time 1000 the idle spawner begins a countdown, so it is due at 1040 at the earliest. The
  // other was due at 900 and brings out a new creature in this same tick.
  bridge->tickWorldSimulation();
  EXPECT_GE(spawnerOf(*bridge, idle).respawnAt, 1040);
  const auto fresh = spawnerOf(*bridge, due).currentEntityID;
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, wolf.id);
  EXPECT_TRUE(bridge->world.isAlive(Entity{*fresh}));
}

// The spawner lies 10 tiles away, inside the band by distance, but a hero in the city does not
// wake it. Expired entities and lost targets are still dealt with, because that does not depend on
// the hero's map.
TEST(WorldSimulation, HeroesOffTheOverworldStillTidyUp) {
  auto bridge = newWorld();
  const TileCoord home = heroTile(*bridge);
  bridge->gameTime = 1000;
  const Entity spawner = makeSpawner(*bridge, offset(home, 10, 0), 0);
  const Entity wolf = timed(*bridge, "brushwolf", offset(home, 3, 0), 1000);
  bridge->hero->currentTarget = wolf;
  bridge->hero->currentMap = MapID::Map::city;

  bridge->tickWorldSimulation();
  EXPECT_EQ(spawnerOf(*bridge, spawner).respawnAt, 0);
  EXPECT_FALSE(bridge->world.isAlive(wolf));
  EXPECT_FALSE(bridge->hero->currentTarget);
}

// Two separate reasons remove a thing: its time has come (1000 counts at time 1000), or it is a
// creature with no hero within 30 tiles. Chests and traders ignore distance and go only by time.
TEST(WorldSimulation, TimedThingsGoWhenTheirTimeIsUpOrNobodyIsNear) {
  auto bridge = newWorld();
  const TileCoord home = heroTile(*bridge);
  bridge->gameTime = 1000;
  struct Case {
    const char* name;
    const char* card;
    std::int64_t dx, dy;
    double expiresAt;
    bool gone;
  };
  const Case cases[] = {
      {"creature 31 tiles away", "brushwolf", 31, 0, 2000, true},
      {"creature 30 tiles away", "brushwolf", 0, 30, 2000, false},
      {"creature near, time up", "brushwolf", -3, 0, 1000, true},
      {"chest far away", "treasure_chest", 0, -40, 2000, false},
      {"trader far away", "trader", 40, 5, 2000, false},
      {"trader, time up", "trader", -40, 5, 999, true},
  };
  std::vector<Entity> things;
  for (const auto& c : cases) things.push_back(timed(*bridge, c.card, offset(home, c.dx, c.dy), c.expiresAt));
  // Aimed at the creature that leaves because of distance, so the last check shows that the target
  // is dropped in the same tick.
  bridge->hero->currentTarget = things[0];

  bridge->tickWorldSimulation();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(bridge->world.isAlive(things[i]), !cases[i].gone);
    const bool pickedUp =
        std::find(bridge->recentPickups.begin(), bridge->recentPickups.end(), things[i]) != bridge->recentPickups.end();
    // Whatever the tick removes is also listed in recentPickups, and what stays must not appear
    // there.
    EXPECT_EQ(pickedUp, cases[i].gone);
  }
  EXPECT_FALSE(bridge->hero->currentTarget);
}

TEST(WorldSimulation, ATimedSummonFadesAwayAndLostTargetsAreDropped) {
  auto bridge = newWorld();
  const TileCoord home = heroTile(*bridge);
  bridge->gameTime = 1000;
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);

  const Entity summon = timed(*bridge, "brushwolf", offset(home, 2, 0), 500);
  // The summon belongs to the first hero, in whose journal the farewell is expected.
  bridge->world.addComponent(Summoned{heroEntity(*bridge).id, bridge->hero->name, false}, summon);
  const Entity slainElsewhere = creatureAt(*bridge, "brushwolf", offset(home, 0, 3));
  const Entity stillHere = creatureAt(*bridge, "brushwolf", offset(home, 0, 4));
  bridge->hero->currentTarget = slainElsewhere;
  bryn->currentTarget = stillHere;
  // Destroyed outside the tick, so the hero's target is stale before the tick runs. The second
  // hero's target lives on and must survive the same pass.
  bridge->world.destroyEntity(slainElsewhere);

  bridge->tickWorldSimulation();
  EXPECT_FALSE(bridge->world.isAlive(summon));
  ASSERT_FALSE(bridge->journal().empty());
  // The creature's name is taken from the content, so the test does not depend on how the card is
  // worded.
  EXPECT_EQ(bridge->journal().back().text, bridge->content.name("brushwolf") + " fades away.");
  EXPECT_FALSE(bridge->hero->currentTarget);
  EXPECT_EQ(bryn->currentTarget, stillHere);
}

}  // namespace
}  // namespace tolvex
