/*
 * Runs the creature pass, processCreatureAI, on a generated world and judges each creature by what
 * the pass left behind: its tile, its last move and attack times, the queued strikes and the state
 * of the world's generator. A scenario builds a Field, puts wolves at offsets from the hero,
 * overwrites the components that matter and runs one pass, or several with the clock moved on in
 * between. The clock starts at 100, so a time of 100 means the creature acted in the first pass
 * and 0 that it has not acted. The last two tests skip the pass and call the entry check and the
 * single step directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "game/combat/combat_fixture.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;

// A world with its hero in the middle of a cleared patch, at a game time
// past every creature's first interval.
struct Field {
  std::unique_ptr<GameBridge> bridge = newWorld();
  TileCoord centre;

  Field() {
    // Radius 10 gives a 21 by 21 square of passable ground without roads, cleared of everything
    // but heroes' bodies out to 22 tiles. Offsets up to 10 on either axis are therefore walkable,
    // and even a wolf 17 tiles away has nothing generated near the hero to meet.
    centre = openPatch(*bridge, {-300, 30}, 10);
    // openPatch hands back its starting tile when it finds nothing, so the patch has to lie at
    // least one tile east of the start.
    EXPECT_NE(centre, (TileCoord{-300, 30})) << "No open patch was found.";
    placeHero(*bridge, centre);
    bridge->gameTime = 100;
  }

  // The aggro range is overwritten so that no test leans on the card's own value; with 0 the wolf
  // is passive and only wanders. The component is edited as a copy and counts only once it is set
  // back.
  Entity wolf(TileCoord tile, std::optional<TileCoord> home = std::nullopt, std::int64_t aggro = 6) {
    const Entity e = creatureAt(*bridge, "brushwolf", tile, home);
    auto ai = *bridge->world.getComponent<CreatureAI>(e);
    ai.aggroRange = aggro;
    bridge->world.setComponent(ai, e);
    return e;
  }
  // These getters return copies, so a test that edits one has to set it on the entity again.
  CreatureAI ai(Entity e) const { return *bridge->world.getComponent<CreatureAI>(e); }
  CreatureInfo info(Entity e) const { return *bridge->world.getComponent<CreatureInfo>(e); }
  TileCoord tileOf(Entity e) const { return bridge->world.getComponent<Position>(e)->tile; }
  // Sets the component alone, without a fall: there is no corpse, and the hero keeps its tile.
  void makeGhost(const Hero& h) { bridge->world.setComponent(Ghost{std::nullopt, 0}, *h.entity); }
  TileCoord at(std::int64_t dx, std::int64_t dy) const { return {centre.x + dx, centre.y + dy}; }
};

TEST(CreatureAI, OnlyCreaturesWithinSixteenTilesOfAHeroAct) {
  struct Case {
    std::int64_t distance;
    bool acts;
  };
  for (const Case c : {Case{16, true}, Case{17, false}}) {
    SCOPED_TRACE(c.distance);
    Field f;
    const Entity wolf = f.wolf(f.at(c.distance, 0));
    // With no home and an aggro range of 6, a wolf 16 tiles off can only wander, and a wander
    // draws from the generator. An unchanged generator therefore shows that the wolf at 17 was
    // passed over before any number was taken.
    const SeededRNG before = f.bridge->world.rng;
    f.bridge->processCreatureAI();
    EXPECT_EQ(f.ai(wolf).lastMoveTime, c.acts ? 100 : 0);
    EXPECT_EQ(f.bridge->world.rng != before, c.acts);
  }
}

TEST(CreatureAI, GhostsAreNeverChasedNorStruck) {
  for (const bool ghost : {false, true}) {
    SCOPED_TRACE(ghost);
    Field f;
    if (ghost) f.makeGhost(*f.bridge->hero);
    const Entity beside = f.wolf(f.at(1, 0));
    const Entity near = f.wolf(f.at(0, 4));
    f.bridge->processCreatureAI();
    // A living hero is struck by the one beside it and chased by the other;
    // a ghost leaves both wandering.
    EXPECT_EQ(f.ai(beside).lastAttackTime, ghost ? 0 : 100);
    EXPECT_EQ(f.bridge->pendingCreatureAttacks.size(), ghost ? 0u : 1u);
    // A wander sets the move time just as a chase does, so this holds in both cases and the tile
    // has to tell them apart.
    EXPECT_EQ(f.ai(near).lastMoveTime, 100);
    if (ghost) {
      // The direction is drawn, so the tile is known only to within one step.
      EXPECT_LE(f.tileOf(near).manhattan(f.at(0, 4)), 1);
    } else {
      EXPECT_EQ(f.tileOf(near), f.at(0, 3));
    }
  }
}

TEST(CreatureAI, DrawnPastTheLeashTurnsHome) {
  struct Case {
    const char* kind;
    std::int64_t fromHome;
    bool turns;
  };
  // Each kind stands once at the farthest distance at which it still chases and once a tile
  // beyond: 6 and 7 for a boss, 8 and 9 for a legend, 9 and 10 for the rest.
  const Case cases[] = {{"boss", 6, false},  {"boss", 7, true},      {"legend", 8, false},
                        {"legend", 9, true}, {"ordinary", 9, false}, {"ordinary", 10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.fromHome));
    Field f;
    // The wolf stands at -2, so a home at -fromHome - 2 is exactly fromHome tiles west of it: for
    // 7, at -9. Home and hero lie on opposite sides, so a single step to -3 or to -1 shows which
    // one it went for.
    const TileCoord home = f.at(-c.fromHome - 2, 0);
    const Entity wolf = f.wolf(f.at(-2, 0), home);
    auto info = f.info(wolf);
    info.boss = std::string(c.kind) == "boss";
    info.legend = std::string(c.kind) == "legend";
    f.bridge->world.setComponent(info, wolf);

    f.bridge->processCreatureAI();
    EXPECT_EQ(f.info(wolf).returningHome, c.turns);
    EXPECT_EQ(f.ai(wolf).lastMoveTime, 100);
    EXPECT_EQ(f.tileOf(wolf), c.turns ? f.at(-3, 0) : f.at(-1, 0));
  }
}

TEST(CreatureAI, AReturningCreatureIgnoresHeroesAndHealsAtHome) {
  Field f;
  const TileCoord home = f.at(3, 0);
  const Entity wolf = f.wolf(f.at(1, 0), home);
  auto info = f.info(wolf);
  info.returningHome = true;
  f.bridge->world.setComponent(info, wolf);
  f.bridge->world.setComponent(Health{5, 50}, wolf);
  f.bridge->world.setComponent(Contributors{{{heroEntity(*f.bridge).id, 45}}, 90}, wolf);

  // Next to the hero it walks on instead of striking.
  f.bridge->processCreatureAI();
  EXPECT_EQ(f.ai(wolf).lastAttackTime, 0);
  EXPECT_EQ(f.tileOf(wolf), f.at(2, 0));
  EXPECT_TRUE(f.info(wolf).returningHome);
  // Turning home does not heal by itself; health comes back on arrival.
  EXPECT_EQ(f.bridge->world.getComponent<Health>(wolf)->current, 5);

  // Within a tile of home: whole again, its attackers forgotten, no move.
  f.bridge->gameTime = 101;
  // The wolf is at (2, 0) and its home at (3, 0): one tile away counts as arrived, so it need not
  // stand on the home tile.
  f.bridge->processCreatureAI();
  EXPECT_FALSE(f.info(wolf).returningHome);
  EXPECT_EQ(f.bridge->world.getComponent<Health>(wolf)->current, 50);
  EXPECT_FALSE(f.bridge->world.hasComponent<Contributors>(wolf));
  EXPECT_TRUE(f.bridge->dirtyEntities.contains(wolf));
  EXPECT_EQ(f.tileOf(wolf), f.at(2, 0));
  // The clock reads 101 now, so 100 is still the move of the first pass.
  EXPECT_EQ(f.ai(wolf).lastMoveTime, 100);
}

TEST(CreatureAI, AggroRangeAndDistanceChooseWanderStrikeOrChase) {
  struct Case {
    const char* name;
    std::int64_t aggro;
    TileCoord offset;
    bool wanders;  // draws a direction
    bool strikes;
    bool moves;  // lastMoveTime set
  };
  // A range of 0 wanders even at distance 1, so the range is asked before the reach. Distance 0 is
  // no strike: that wolf takes the chase, which sets its move time but draws nothing.
  const Case cases[] = {
      {"passive beside the hero wanders", 0, {1, 0}, true, false, true},
      {"on the hero's own tile chases", 6, {0, 0}, false, false, true},
      {"beside the hero strikes", 6, {1, 0}, false, true, false},
      {"beyond its range wanders", 3, {4, 0}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f;
    const Entity wolf = f.wolf(f.at(c.offset.x, c.offset.y), std::nullopt, c.aggro);
    const SeededRNG before = f.bridge->world.rng;
    f.bridge->processCreatureAI();
    // A blow draws its own numbers, so the draw tells a wander only without one.
    if (!c.strikes) {
      EXPECT_EQ(f.bridge->world.rng != before, c.wanders);
    }
    EXPECT_EQ(f.bridge->pendingCreatureAttacks.size(), c.strikes ? 1u : 0u);
    EXPECT_EQ(f.ai(wolf).lastAttackTime, c.strikes ? 100 : 0);
    EXPECT_EQ(f.ai(wolf).lastMoveTime, c.moves ? 100 : 0);
  }
}

TEST(CreatureAI, StrikesArePacedByTheAttackInterval) {
  Field f;
  const Entity wolf = f.wolf(f.at(1, 0));
  auto ai = f.ai(wolf);
  ai.attackInterval = 2;
  // At 100 only 1 s has passed since 99, so the wolf waits; at 101 the full 2 s are up, and
  // exactly the interval is enough. The next blow is due at 101 + 2 = 103, so 102.99 still waits.
  ai.lastAttackTime = 99;
  f.bridge->world.setComponent(ai, wolf);

  struct Step {
    double time;
    double lastStrike;
    std::size_t strikes;  // so far
  };
  // The first strike waits for 2 s after the last one, then one per 2 s.
  for (const Step s :
       {Step{100, 99, 0}, Step{101, 101, 1}, Step{102.5, 101, 1}, Step{102.99, 101, 1}, Step{103, 103, 2}}) {
    SCOPED_TRACE(s.time);
    f.bridge->gameTime = s.time;
    f.bridge->processCreatureAI();
    EXPECT_EQ(f.ai(wolf).lastAttackTime, s.lastStrike);
    // The pass adds to this list without emptying it, so its size is the count of strikes since
    // the start.
    EXPECT_EQ(f.bridge->pendingCreatureAttacks.size(), s.strikes);
  }
  // Between blows it holds its place beside the hero.
  EXPECT_EQ(f.tileOf(wolf), f.at(1, 0));
}

TEST(CreatureAI, WanderersKeepNearHomeWhenTheyHaveOne) {
  for (const bool homed : {true, false}) {
    SCOPED_TRACE(homed);
    Field f;
    // The patch reaches 10 on each axis, so a home at (6, 6) has four open tiles on its nearer
    // sides, and the bound of 4 is not the terrain's doing.
    const TileCoord home = f.at(6, 6);
    const Entity wolf = f.wolf(home, homed ? std::optional(home) : std::nullopt, 0);
    std::int64_t farthest = 0;
    for (int pass = 1; pass <= 300; ++pass) {
      f.bridge->gameTime = 100 + 3.0 * pass;
      f.bridge->processCreatureAI();
      farthest = std::max(farthest, f.tileOf(wolf).manhattan(home));
    }
    if (homed) {
      EXPECT_LE(farthest, 4);
    } else {
      // The homeless wolf is the control: it shows that 300 passes are enough to stray past 4
      // tiles, without which the bound above would prove little.
      EXPECT_GT(farthest, 4);
    }
  }
}

TEST(CreatureAI, WanderersNeverStepOntoWhatStopsThem) {
  Field f;
  const TileCoord spot = f.at(5, 5);
  const Entity penned = f.wolf(spot, std::nullopt, 0);
  // East a rock, west a landmark, south a creature held in place by frost,
  // north the hero.
  const Entity rock = f.bridge->world.createEntity();
  f.bridge->world.addComponent(Position{f.at(6, 5)}, rock);
  f.bridge->world.addComponent(Durability{5, 5, 0}, rock);
  const Entity stone = f.bridge->world.createEntity();
  f.bridge->world.addComponent(Position{f.at(4, 5)}, stone);
  f.bridge->world.addComponent(Landmark{"waystone", "ws_test", std::nullopt}, stone);
  // A creature blocks its tile only while it stands there, so the frost keeps this one from
  // wandering off and opening the south side.
  const Entity frozen = f.wolf(f.at(5, 6), std::nullopt, 0);
  f.bridge->world.setComponent(StatusEffects{{StatusEffect{"frozen", 1000, 1}}}, frozen);
  placeHero(*f.bridge, f.at(5, 4));

  for (int pass = 1; pass <= 40; ++pass) {
    f.bridge->gameTime = 100 + 3.0 * pass;
    f.bridge->processCreatureAI();
    ASSERT_EQ(f.tileOf(penned), spot);
  }
  // It did not act in forty passes, so the south side was shut throughout.
  EXPECT_EQ(f.ai(frozen).lastMoveTime, 0);

  // A ghost on the last open side is no wall.
  f.makeGhost(*f.bridge->hero);
  // The count goes on from 41 so that the clock never runs back, and the loop stops at the first
  // step, leaving that step as the newest movement.
  for (int pass = 41; pass <= 80 && f.tileOf(penned) == spot; ++pass) {
    f.bridge->gameTime = 100 + 3.0 * pass;
    f.bridge->processCreatureAI();
  }
  EXPECT_EQ(f.tileOf(penned), f.at(5, 4));
  const auto& moves = f.bridge->creatureMovements;
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves[moves.size() - 1], (CreatureMoveEvent{penned, spot, f.at(5, 4)}));
}

TEST(CreatureAI, CreaturesNeverShareATile) {
  // Both chasers' first choice is the same tile; the first to move takes it
  // and the second goes round.
  Field f;
  const TileCoord tile = f.at(3, 3);
  // The hero is 4 west and 3 north of this wolf, so x is its longer axis and leads to (3, 3). For
  // the second wolf y is longer and leads to the same tile; finding it taken, it steps along x to
  // (2, 4).
  const Entity first = f.wolf(f.at(4, 3), std::nullopt, 10);
  const Entity second = f.wolf(f.at(3, 4), std::nullopt, 10);
  f.bridge->processCreatureAI();
  EXPECT_EQ(f.tileOf(first), tile);
  EXPECT_EQ(f.tileOf(second), f.at(2, 4));
}

TEST(CreatureAI, EntryTestByMapAndPlace) {
  Field f;
  GameBridge& b = *f.bridge;
  const auto bryn = b.addHero("Bryn", CharacterTemplate::warrior);
  const auto cora = b.addHero("Cora", CharacterTemplate::warrior);
  // placeHero moves whichever hero is current, so each one has to be placed while acting.
  b.acting(bryn, [&] { placeHero(b, f.at(2, 0)); });
  b.acting(cora, [&] { placeHero(b, f.at(3, 0)); });
  f.makeGhost(*cora);
  const Entity gate = b.world.createEntity();
  b.world.addComponent(Position{f.at(4, 0)}, gate);
  b.world.addComponent(GatePortal{}, gate);
  TileCoord water = f.centre;
  // The ground is known to be open 10 tiles out, so the search starts beyond that; the assertion
  // below catches a search that reached its limit.
  for (std::int64_t x = 13; x < 2000 && b.overworld.map.isPassable(water); ++x) water = {f.centre.x + x, f.centre.y};
  ASSERT_FALSE(b.overworld.map.isPassable(water));
  // The town tile would be open ground but for the town.
  ASSERT_TRUE(b.overworld.map.isPassable(TileCoord::origin()));

  const TileSet blocked{f.at(5, 0)};
  struct Case {
    const char* name;
    TileCoord tile;
    bool enters;
  };
  const Case overworld[] = {{"open ground", f.at(1, 1), true},     {"a living hero", f.at(2, 0), false},
                            {"a ghost", f.at(3, 0), true},         {"a gate", f.at(4, 0), false},
                            {"a blocked tile", f.at(5, 0), false}, {"the town tile", TileCoord::origin(), false},
                            {"impassable terrain", water, false}};
  for (const Case& c : overworld) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(b.creatureCanEnter(c.tile, blocked), c.enters);
  }

  b.hero->currentMap = MapID::Map::cave;
  b.hero->caveFloorTiles = {{1, 1}, {1, 2}, {1, 3}};
  // No cave was generated here, so each thing is given its tile and map and listed among the
  // hero's cave entities by hand.
  const auto caveThing = [&](TileCoord tile, auto component) {
    const Entity e = b.world.createEntity();
    b.world.addComponent(Position{tile}, e);
    b.world.addComponent(MapID{MapID::Map::cave}, e);
    b.world.addComponent(component, e);
    b.hero->currentCaveEntities.push_back(e);
  };
  caveThing({1, 2}, CaveExit{});
  caveThing({1, 3}, CaveDescentPassage{});
  const Case cave[] = {{"cave floor", {1, 1}, true},
                       {"a cave exit", {1, 2}, false},
                       {"a descent passage", {1, 3}, false},
                       {"not floor", {2, 1}, false}};
  for (const Case& c : cave) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(b.creatureCanEnter(c.tile, {}), c.enters);
  }
  b.hero->currentMap = MapID::Map::city;
  // (1, 1) is still in the hero's cave floor, so the refusal comes from the map being the city.
  EXPECT_FALSE(b.creatureCanEnter({1, 1}, {}));
}

TEST(CreatureAI, StepsTakeTheLongerAxisFirstAndGoRoundWhatBlocks) {
  struct Case {
    const char* name;
    TileCoord goal;
    TileSet blocked;
    TileCoord expected;
  };
  Field f;
  const TileCoord from = f.at(-6, -6);
  // Going 1 east and 3 north, y is longer and moves first; at 3 and 3 the tie goes to x. The other
  // axis is tried only if it brings the creature nearer, and on a straight line its difference is
  // 0.
  const Case cases[] = {
      {"x first on a tie", {from.x + 3, from.y + 3}, {}, {from.x + 1, from.y}},
      {"y when it is longer", {from.x + 1, from.y - 3}, {}, {from.x, from.y - 1}},
      {"the other axis when blocked", {from.x + 3, from.y + 3}, {{from.x + 1, from.y}}, {from.x, from.y + 1}},
      {"stays when both are blocked", {from.x + 3, from.y + 3}, {{from.x + 1, from.y}, {from.x, from.y + 1}}, from},
      {"no sideways step on a straight line", {from.x + 3, from.y}, {{from.x + 1, from.y}}, from},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Entity wolf = f.wolf(from);
    f.bridge->stepCreature(wolf, from, c.goal, c.blocked);
    EXPECT_EQ(f.tileOf(wolf), c.expected);
    // Every case starts from the same tile, so the wolf must be gone before the next one is
    // placed.
    f.bridge->world.destroyEntity(wolf);
  }
}

}  // namespace
}  // namespace tolvex
