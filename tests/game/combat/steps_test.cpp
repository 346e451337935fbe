/*
 * Asks the hero for one step at a time through movePlayerToward and compares the returned result
 * (moved, bumped or none) with what changed around the hero: tile, map, cast, target, journal and
 * floating texts. A typical test takes a fresh bridge, puts entities on nearby tiles, then calls
 * enterCave, which sets map, floor and position together just before the step. Caves carry the
 * terrain and obstacle rules, while town and overworld cover buildings, exits, pickups and
 * encounters. The other tests call enterBuilding, the tile lookups and healPlayerFully directly.
 * Much of the state is set to a wrong value first, so that a pass proves the call changed it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"
#include "game/magic/magic_records.h"
#include "int64_limits.h"

namespace tolvex {
namespace {

using namespace testing;

using testing::int64Max;
using testing::int64Min;

// The current hero in a cave whose floor is the given tiles, standing on
// `at`. Caves make the walkable tiles exactly what a test says.
void enterCave(GameBridge& bridge, TileCoord at, std::set<TileCoord> floor) {
  // Map, floor and position are all overwritten, so calling this again puts the hero back at the
  // start and one bridge can serve several cases. currentCaveEntities is left alone, which is why
  // things placed earlier are still there afterwards.
  bridge.hero->currentMap = MapID::Map::cave;
  bridge.hero->caveFloorTiles = std::move(floor);
  bridge.world.setComponent(Position{at}, heroEntity(bridge));
}

// Both edges are included, so r = 3 around {0, 0} gives 7 x 7 = 49 tiles, from {-3, -3} to {3, 3}.
// The additions are plain int64, so the centre must lie at least r away from the limits.
std::set<TileCoord> square(TileCoord centre, std::int64_t r) {
  std::set<TileCoord> tiles;
  for (std::int64_t dx = -r; dx <= r; ++dx) {
    for (std::int64_t dy = -r; dy <= r; ++dy) tiles.insert({centre.x + dx, centre.y + dy});
  }
  return tiles;
}

// Underground the entity joins the current hero's level, as everything the
// cave rules put there does.
Entity placed(GameBridge& bridge, TileCoord tile, MapID::Map map) {
  // Position and MapID go on together because the lookups match the map as well as the tile.
  const Entity entity = bridge.world.createEntity();
  bridge.world.addComponent(Position{tile}, entity);
  bridge.world.addComponent(MapID{map}, entity);
  if (map == MapID::Map::cave) bridge.hero->currentCaveEntities.push_back(entity);
  return entity;
}

// The kind fills both leading fields of the Landmark, as these tests need no separate second
// value.
Entity landmarkAt(GameBridge& bridge, TileCoord tile, MapID::Map map, const std::string& kind) {
  const Entity entity = placed(bridge, tile, map);
  bridge.world.addComponent(Landmark{kind, kind, std::nullopt}, entity);
  return entity;
}

// The state is just a component on the hero's entity, so it lasts until a test removes Ghost
// again.
void becomeGhost(GameBridge& bridge) { bridge.world.addComponent(Ghost{}, heroEntity(bridge)); }

// The journal must hold at least one line, since back() on an empty container is undefined.
const std::string& lastLine(const GameBridge& bridge) { return bridge.journal().back().text; }

// Text and tile must both match exactly. Events from earlier steps count too while they are still
// pending, so a test that wants only the latest step clears the list first.
bool floated(const GameBridge& bridge, const std::string& text, TileCoord tile) {
  return std::ranges::any_of(bridge.pendingFloatingTexts,
                             [&](const FloatingTextEvent& e) { return e.text == text && e.tile == tile; });
}

// The step goes along the axis with the greater distance, and x wins a tie. If that tile is
// unwalkable the other axis is tried, but only when the target differs along it; otherwise the
// hero stays. North is negative y.
TEST(StepChoice, TowardTheTargetAroundUnwalkableGround) {
  struct Case {
    const char* name;
    TileCoord target;
    std::vector<TileCoord> holes;
    // Empty means that the step is refused and the hero keeps his tile.
    std::optional<TileCoord> lands;
  };
  // For {2, -2} both distances are 2, so x goes first and the step is {1, 0}. With a hole there
  // the alternate is {0, -1}, and with a hole there too nothing is left. For {3, 0} the y distance
  // is 0, so a hole at {1, 0} already ends the attempt.
  const Case cases[] = {
      {"a tie goes along x", {2, -2}, {}, TileCoord{1, 0}},
      {"straight north has no alternate", {0, -3}, {}, TileCoord{0, -1}},
      {"longer along y", {1, 3}, {}, TileCoord{0, 1}},
      {"longer along x, west", {-3, 1}, {}, TileCoord{-1, 0}},
      {"unwalkable primary: the alternate", {2, -2}, {{1, 0}}, TileCoord{0, -1}},
      {"unwalkable primary without alternate", {3, 0}, {{1, 0}}, std::nullopt},
      {"both unwalkable", {2, -2}, {{1, 0}, {0, -1}}, std::nullopt},
      {"an unwalkable alternate is not taken", {1, -3}, {{0, -1}, {1, 0}}, std::nullopt},
  };
  auto bridge = newWorld();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto floor = square({0, 0}, 3);
    // A hole is only a tile missing from the floor set; no entity stands on it.
    for (const auto& hole : c.holes) floor.erase(hole);
    enterCave(*bridge, {0, 0}, floor);
    const MoveResult result = bridge->movePlayerToward(c.target);
    if (c.lands) {
      EXPECT_EQ(result, MoveResult::moved(*c.lands));
      EXPECT_EQ(heroTile(*bridge), *c.lands);
    } else {
      // Result and position are checked separately, so a refusal that still shifted the hero would
      // be caught.
      EXPECT_EQ(result, MoveResult::none());
      EXPECT_EQ(heroTile(*bridge), (TileCoord{0, 0}));
    }
  }
}

// Distances here do not fit in int64, so a plain signed subtraction would overflow and could pick
// the wrong axis or direction. The step itself is still a single tile.
TEST(StepChoice, TargetsAnywhereOnTheGridStepOneTileWithoutOverflow) {
  struct Case {
    const char* name;
    TileCoord from;
    TileCoord target;
    TileCoord lands;
  };
  // From 0 to int64Min is 2^63, while from 0 to int64Max is 2^63 - 1, so in the first case y is
  // farther by exactly one and the hero goes to {0, -1}. Between opposite corners both distances
  // are 2^64 - 1, a tie, and x wins as it does for small numbers.
  const Case cases[] = {
      {"y farther by one past 2^63", {0, 0}, {int64Max, int64Min}, {0, -1}},
      {"x past 2^63 to the west", {0, 0}, {int64Min, 5}, {-1, 0}},
      {"corner to corner, a tie of 2^64 - 1", {int64Min, int64Max}, {int64Max, int64Min}, {int64Min + 1, int64Max}},
      {"from the far edge back", {int64Max, 0}, {int64Min, 1}, {int64Max - 1, 0}},
  };
  auto bridge = newWorld();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Start and expected tile are the whole floor. A square() would not do here, because adding
    // the radius to a coordinate at the limit overflows.
    enterCave(*bridge, c.from, {c.from, c.lands});
    EXPECT_EQ(bridge->movePlayerToward(c.target), MoveResult::moved(c.lands));
    EXPECT_EQ(heroTile(*bridge), c.lands);
  }
}

// A node counts as depleted when the first Durability number is 0. It then acts like unwalkable
// ground for a hero on the way elsewhere, while a node with strikes left still takes the bump.
TEST(StepChoice, DepletedNodeIsWalkedAroundUnlessItIsTheTarget) {
  auto bridge = newWorld();
  // The node joins currentCaveEntities through placed, so the later enterCave calls keep it.
  const auto nodeAt = [&](TileCoord tile, std::int64_t strikes) {
    const Entity node = placed(*bridge, tile, MapID::Map::cave);
    bridge->world.addComponent(ResourceNode{}, node);
    bridge->world.addComponent(Durability{strikes, 5, 0}, node);
    return node;
  };
  const Entity depleted = nodeAt({1, 0}, 0);

  enterCave(*bridge, {0, 0}, square({0, 0}, 3));
  // The tie would send the hero to {1, 0}, but the spent node stands there, so he takes the
  // alternate {0, -1}.
  EXPECT_EQ(bridge->movePlayerToward({2, -2}), MoveResult::moved({0, -1}));

  // The node itself asked for: the hero walks into it and stays.
  enterCave(*bridge, {0, 0}, square({0, 0}, 3));
  // With the target at {1, 0} there is no y distance and so no alternate. Only the lack of
  // movement is pinned, not the kind of result.
  const MoveResult atNode = bridge->movePlayerToward({1, 0});
  EXPECT_FALSE(atNode.isMoved());
  EXPECT_EQ(heroTile(*bridge), (TileCoord{0, 0}));

  // A node with strikes left is bumped, not walked around.
  bridge->world.destroyEntity(depleted);
  // Same tile and same target as the first step, only with 3 strikes instead of 0. That the hero
  // now stays put shows that the strikes, not the node's presence, decide the detour.
  nodeAt({1, 0}, 3);
  enterCave(*bridge, {0, 0}, square({0, 0}, 3));
  EXPECT_FALSE(bridge->movePlayerToward({2, -2}).isMoved());
  EXPECT_EQ(heroTile(*bridge), (TileCoord{0, 0}));

  // A ghost passes through the node's tile.
  nodeAt({1, 0}, 0);
  // The spent node is added without removing the earlier one. The ghost takes the primary tile {1,
  // 0} where the living hero had turned to {0, -1}.
  becomeGhost(*bridge);
  enterCave(*bridge, {0, 0}, square({0, 0}, 3));
  EXPECT_EQ(bridge->movePlayerToward({2, -2}), MoveResult::moved({1, 0}));
}

// The order of the refusals matters: being frozen or aiming at the own tile is settled before the
// cast is touched, and the check of the ground comes after the cast has been dropped.
TEST(StepRefusals, FrozenOwnTileAndRefusedSteps) {
  auto bridge = newWorld();
  const ActiveCast cast{"spark", std::nullopt, 0, 3};
  auto floor = square({0, 0}, 3);
  // With {1, 0} missing, a step straight east toward {3, 0} has neither a primary tile nor an
  // alternate.
  floor.erase({1, 0});
  enterCave(*bridge, {0, 0}, floor);
  // Counted before both early refusals, so the later comparison shows that neither of them wrote
  // to the journal.
  const std::size_t lines = bridge->journal().size();

  bridge->hero->casting = cast;
  // Two steps north are open floor, so only the frozen effect can be what refuses this one.
  bridge->world.setComponent(StatusEffects{{{"frozen", 3, 1}}}, heroEntity(*bridge));
  EXPECT_EQ(bridge->movePlayerToward({0, -2}), MoveResult::none());
  EXPECT_EQ(bridge->hero->casting, cast);
  EXPECT_EQ(heroTile(*bridge), (TileCoord{0, 0}));
  // The effect has to go before the next checks, or they would be refused for being frozen and
  // prove nothing.
  bridge->world.removeComponent<StatusEffects>(heroEntity(*bridge));

  EXPECT_EQ(bridge->movePlayerToward({0, 0}), MoveResult::none());
  EXPECT_EQ(bridge->hero->casting, cast);
  EXPECT_EQ(bridge->journal().size(), lines);

  // Any other step drops the cast, even one refused afterwards.
  EXPECT_EQ(bridge->movePlayerToward({3, 0}), MoveResult::none());
  EXPECT_FALSE(bridge->hero->casting);
  // Being the last line, it also shows that the refused step wrote nothing after it.
  EXPECT_EQ(lastLine(*bridge), "You stop casting.");

  // {0, -1} is open floor, so the missing Position alone leads to none. A hero who stands nowhere
  // must be refused rather than have his tile read.
  bridge->world.removeComponent<Position>(heroEntity(*bridge));
  EXPECT_EQ(bridge->movePlayerToward({0, -1}), MoveResult::none());
}

// Each case tries the same step twice on one bridge, first living and then as a ghost. This works
// because the living hero must end the first try where he began.
TEST(StepInto, GhostsWalkThroughWhatStopsTheLiving) {
  struct Case {
    const char* name;
    // What stands on the tile east of the hero.
    Entity (*make)(GameBridge&, TileCoord);
    // Living heroes touch it with a 0-damage gather bump; creatures are
    // attacked instead, which the attack rules report.
    bool livingTouches;
    // True where the ghost gets the very same bump as the living hero, false where he moves onto
    // the tile as if it were empty.
    bool ghostUses;
  };
  // The lambdas capture nothing, which is what lets them convert to the plain function pointer in
  // Case. Everything they need comes in through the bridge and the tile.
  const Case cases[] = {
      {"rock",
       [](GameBridge& b, TileCoord t) {
         const Entity rock = placed(b, t, MapID::Map::cave);
         b.world.addComponent(Durability{9, 9, 0}, rock);
         b.world.addComponent(Name{"Boulder"}, rock);
         return rock;
       },
       true, false},
      {"waystone", [](GameBridge& b, TileCoord t) { return landmarkAt(b, t, MapID::Map::cave, "waystone"); }, true,
       true},
      {"healer", [](GameBridge& b, TileCoord t) { return landmarkAt(b, t, MapID::Map::cave, "healer"); }, true, true},
      {"door", [](GameBridge& b, TileCoord t) { return landmarkAt(b, t, MapID::Map::cave, "door"); }, true, false},
      {"creature",
       [](GameBridge& b, TileCoord t) {
         // The result is dereferenced unchecked, so the card must exist in the loaded content.
         return *b.spawnCreature("brushwolf", t, MapID::Map::cave, std::nullopt, std::nullopt, false);
       },
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world per case keeps the ghost state and the obstacle of one case out of the next.
    auto bridge = newWorld();
    const TileCoord east{1, 0};
    const Entity thing = c.make(*bridge, east);

    enterCave(*bridge, {0, 0}, square({0, 0}, 2));
    const MoveResult living = bridge->movePlayerToward(east);
    EXPECT_EQ(heroTile(*bridge), (TileCoord{0, 0}));
    if (c.livingTouches) {
      EXPECT_EQ(living, MoveResult::bumped(east, thing, 0, false, DamageKind::gather));
    } else {
      // An attack's outcome is not fixed here: the test demands that the creature became the
      // target and the hero did not move. If a bump is reported it must name that creature, and
      // isBumped has to be asked first because std::get throws on another alternative.
      EXPECT_EQ(bridge->hero->currentTarget, thing);
      EXPECT_FALSE(living.isMoved());
      if (living.isBumped()) {
        EXPECT_EQ(std::get<MoveResult::Bumped>(living.value).hitEntity, thing);
      }
    }

    becomeGhost(*bridge);
    const MoveResult ghost = bridge->movePlayerToward(east);
    if (c.ghostUses) {
      EXPECT_EQ(ghost, MoveResult::bumped(east, thing, 0, false, DamageKind::gather));
    } else {
      EXPECT_EQ(ghost, MoveResult::moved(east));
    }
  }

  // A named obstacle's name floats over it.
  auto bridge = newWorld();
  const Entity rock = placed(*bridge, {1, 0}, MapID::Map::cave);
  bridge->world.addComponent(Durability{9, 9, 0}, rock);
  bridge->world.addComponent(Name{"Boulder"}, rock);
  enterCave(*bridge, {0, 0}, square({0, 0}, 2));
  bridge->movePlayerToward({1, 0});
  EXPECT_TRUE(floated(*bridge, "Boulder", {1, 0}));
}

// The bump still names the chest although opening it has destroyed the entity. Whoever handles the
// result must therefore expect a hitEntity that is no longer alive.
TEST(StepInto, LivingHeroOpensAChestLandmark) {
  auto bridge = newWorld();
  const Entity chest = landmarkAt(*bridge, {1, 0}, MapID::Map::cave, "chest");
  bridge->world.addComponent(TreasureChest{3}, chest);
  enterCave(*bridge, {0, 0}, square({0, 0}, 2));
  EXPECT_EQ(bridge->movePlayerToward({1, 0}), MoveResult::bumped({1, 0}, chest, 0, false, DamageKind::gather));
  EXPECT_FALSE(bridge->world.isAlive(chest));
}

// Both markers turn the step into a none result, even though the exit changes the hero's map.
// Callers cannot read none as "nothing happened".
TEST(StepInto, CaveExitsAndPassagesEndTheStepOffTheirTile) {
  // The exit of a first floor leads up to the overworld; the passage of a
  // floor that is already the deepest leads nowhere.
  struct Case {
    const char* name;
    TileCoord tile;
    bool exit;
  };
  const Case cases[] = {{"an exit", {1, 0}, true}, {"a descent passage", {0, 1}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bridge = newWorld();
    const Entity marker = placed(*bridge, c.tile, MapID::Map::cave);
    if (c.exit) {
      bridge->world.addComponent(CaveExit{}, marker);
    } else {
      bridge->world.addComponent(CaveDescentPassage{}, marker);
    }
    // The exit tile is walkable though not floor.
    enterCave(*bridge, {0, 0}, {{0, 0}, {0, 1}});
    // The exit at {1, 0} is missing from the floor set and is walkable only through its CaveExit
    // component. The passage at {0, 1} lies on floor anyway.
    EXPECT_TRUE(bridge->isWalkableTerrain(c.tile));
    EXPECT_EQ(bridge->movePlayerToward(c.tile), MoveResult::none());
    // The place where the hero ends up is left open; what counts is that he does not rest on the
    // marker, where he would stand on the way out.
    EXPECT_NE(heroTile(*bridge), c.tile);
    EXPECT_EQ(bridge->hero->currentMap, c.exit ? MapID::Map::overworld : MapID::Map::cave);
  }
}

// The parts share one bridge and build on each other, so inTown must restore map and position
// whenever an earlier step has changed them.
TEST(StepInto, TownSquareExitsAndBuildings) {
  auto bridge = newWorld();
  const auto inTown = [&](TileCoord at) {
    bridge->hero->currentMap = MapID::Map::city;
    bridge->world.setComponent(Position{at}, heroEntity(*bridge));
  };
  const auto building = [&](TileCoord tile, const std::string& type) {
    const Entity entity = placed(*bridge, tile, MapID::Map::city);
    bridge->world.addComponent(CityBuilding{type, "", type}, entity);
  };

  // x = 7 is the last column of the square: {8, 0} is refused, and since the target has no y
  // distance there is no alternate. Moving along the edge to {7, 1} still works.
  inTown({7, 0});
  EXPECT_EQ(bridge->movePlayerToward({9, 0}), MoveResult::none());
  EXPECT_EQ(heroTile(*bridge), (TileCoord{7, 0}));
  EXPECT_EQ(bridge->movePlayerToward({7, 1}), MoveResult::moved({7, 1}));

  // A town exit outside the square is walkable and ends the step.
  const Entity exit = placed(*bridge, {8, 0}, MapID::Map::city);
  // The same tile {8, 0} that was refused above becomes walkable once a CityExit stands on it, and
  // the same target {9, 0} now takes the hero out of town.
  bridge->world.addComponent(CityExit{}, exit);
  inTown({7, 0});
  EXPECT_TRUE(bridge->isWalkableTerrain({8, 0}));
  EXPECT_EQ(bridge->movePlayerToward({9, 0}), MoveResult::none());
  EXPECT_EQ(bridge->hero->currentMap, MapID::Map::overworld);

  // The buildings stand on three sides of {0, 0}. Entering one returns none and leaves the hero
  // outside, so he can try the next without being put back.
  building({1, 0}, "bank");
  building({-1, 0}, "shop");
  building({0, 1}, "temple");
  inTown({0, 0});
  EXPECT_EQ(bridge->movePlayerToward({1, 0}), MoveResult::none());
  EXPECT_TRUE(bridge->pendingBankOpen());
  EXPECT_EQ(heroTile(*bridge), (TileCoord{0, 0}));

  // From here on the hero is a ghost: the shop turns him away with a floating text and opens no
  // screen, while the temple still receives him.
  becomeGhost(*bridge);
  EXPECT_EQ(bridge->movePlayerToward({-1, 0}), MoveResult::none());
  EXPECT_TRUE(floated(*bridge, "No one can see you", {-1, 0}));
  EXPECT_FALSE(bridge->pendingShopOpen());

  // The respawn point is moved away from town first, so isTown can only become true through the
  // temple visit.
  bridge->hero->respawnPoint = RespawnPoint::shrine({4, 4});
  bridge->pendingFloatingTexts.clear();
  EXPECT_EQ(bridge->movePlayerToward({0, 1}), MoveResult::none());
  EXPECT_TRUE(bridge->hero->respawnPoint.isTown());
  EXPECT_FALSE(floated(*bridge, "No one can see you", {0, 1}));
}

// The table gives the whole expected outcome of a visit, including the screens that must stay
// closed. Trailing flags left out of a row are false, so "stable" expects no effect at all.
TEST(EnterBuilding, EachTypeOpensItsOwnScreen) {
  struct Case {
    const char* type;
    // Empty means that the journal must not grow, not merely that its last line is something else.
    std::optional<std::string> line;
    // A value here also means that the shop screen opens, and both the active vendor ID and the
    // vendor key must equal it.
    std::optional<std::string> vendor;
    bool bank = false;
    bool questBoard = false;
    // Covers two effects that go together: full health and a respawn point in town.
    bool healed = false;
  };
  const Case cases[] = {
      {"shop", std::nullopt, "general"},
      {"bank", std::nullopt, std::nullopt, true},
      {"blacksmith",
       "The forge and anvil beside the smithy are free to use. Stand by them and craft from the CRAFT tab.", "smith"},
      {"wizard", std::nullopt, "mage"},
      {"inn", "The innkeeper's hearth is free to use. Cook from the CRAFT tab while you're in town.", "inn"},
      {"temple", "The priests tend your wounds. You will return here if you fall.", std::nullopt, false, false, true},
      {"quest_board", std::nullopt, std::nullopt, false, true},
      {"stable", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto bridge = newWorld();
    // Nobody of the story stands in the buildings: their offers would take the visit.
    bridge->content.story.buildings.clear();
    auto health = *bridge->world.getComponent<Health>(heroEntity(*bridge));
    // One point of health makes healing visible. A hero already at full health would satisfy the
    // check without any visit.
    bridge->world.setComponent(Health{1, health.max}, heroEntity(*bridge));
    // A value that no row expects, so a matching vendor must have been set by this visit.
    bridge->activeVendorID() = "none";
    bridge->hero->respawnPoint = RespawnPoint::shrine({4, 4});
    const std::size_t lines = bridge->journal().size();

    bridge->enterBuilding(CityBuilding{c.type, "", "Somewhere"});

    if (c.line) {
      EXPECT_EQ(lastLine(*bridge), *c.line);
    } else {
      EXPECT_EQ(bridge->journal().size(), lines);
    }
    EXPECT_EQ(bridge->pendingShopOpen(), c.vendor.has_value());
    if (c.vendor) {
      EXPECT_EQ(bridge->activeVendorID(), *c.vendor);
      EXPECT_EQ(bridge->activeVendorKey(), *c.vendor);
    }
    EXPECT_EQ(bridge->pendingBankOpen(), c.bank);
    EXPECT_EQ(bridge->pendingQuestBoardOpen(), c.questBoard);
    EXPECT_EQ(bridge->hero->respawnPoint.isTown(), c.healed);
    // Comparing two truths checks both directions: the temple must heal, and every other building
    // in the table must not.
    EXPECT_EQ(bridge->playerCurrentHP() == health.max, c.healed);
  }

  // A ghost at the temple is sent to the healer and nothing else.
  auto bridge = newWorld();
  becomeGhost(*bridge);
  bridge->hero->respawnPoint = RespawnPoint::shrine({4, 4});
  const std::size_t lines = bridge->journal().size();
  bridge->world.setComponent(Health{0, 50}, heroEntity(*bridge));
  bridge->enterBuilding(CityBuilding{"temple", "", "Temple"});
  EXPECT_TRUE(bridge->hero->respawnPoint.isTown());
  // Only lines written by this visit are searched, and all of them, because the visit may write
  // other text of its own.
  for (std::size_t i = lines; i < bridge->journal().size(); ++i) {
    EXPECT_NE(bridge->journal()[i].text, "The priests tend your wounds. You will return here if you fall.");
  }
}

TEST(StepInto, PlainOverworldStepMovesAndPicksUp) {
  auto bridge = newWorld();
  // The tiles below are counted from the returned centre, which need not be the {20, 0} passed in.
  const TileCoord centre = openPatch(*bridge, {20, 0}, 4);
  placeHero(*bridge, centre);
  // Setting the last encounter to the present keeps a random one from breaking into the plain
  // step.
  bridge->hero->lastEncounterTime = bridge->gameTime;

  const TileCoord east{centre.x + 1, centre.y};
  const auto ingot = bridge->content.spawnCard("iron_ingot", east, bridge->world, bridge->registry);
  ASSERT_TRUE(ingot);
  // The pack may already hold ingots, so the check is for one more than before rather than for a
  // fixed number.
  const auto before = packCount(*bridge, "iron_ingot");
  // The target is three tiles away, yet one call moves the hero only to the first tile and picks
  // up what lies there.
  EXPECT_EQ(bridge->movePlayerToward({centre.x + 3, centre.y}), MoveResult::moved(east));
  EXPECT_EQ(heroTile(*bridge), east);
  EXPECT_EQ(packCount(*bridge, "iron_ingot"), before + 1);

  // A ghost leaves what lies there.
  const TileCoord further{east.x + 1, east.y};
  const auto dropped = bridge->content.spawnCard("iron_ingot", further, bridge->world, bridge->registry);
  becomeGhost(*bridge);
  EXPECT_EQ(bridge->movePlayerToward(further), MoveResult::moved(further));
  EXPECT_EQ(bridge->world.getComponent<Position>(*dropped)->tile, further);
}

// The ghost walks first, while lastEncounterTime is still 0. The other order would leave a stamp
// from the living hero and spoil the check.
TEST(StepInto, OnlyTheLivingMeetEncounters) {
  auto bridge = newWorld();
  const TileCoord centre = openPatch(*bridge, {20, 0}, 4);
  // definition() is edited as a copy, so the changes count only once a new WorldMap is built from
  // it. Without safe radii and with a single entry per zone, no zone can keep encounters away.
  WorldDefinition layout = bridge->overworld.map.definition();
  for (auto& zone : layout.zones) {
    zone.safeRadius.reset();
    zone.encounters = {{"shrine", 1}};
  }
  bridge->overworld.map = WorldMap(layout);
  placeHero(*bridge, centre);
  // The clock stays at 1000 throughout, so a stamp of 1000 can only come from an encounter met in
  // these loops, and 0 means that none happened.
  bridge->gameTime = 1000;
  bridge->hero->lastEncounterTime = 0;
  const TileCoord east{centre.x + 1, centre.y};

  becomeGhost(*bridge);
  for (int i = 0; i < 2000; ++i) bridge->movePlayerToward(i % 2 == 0 ? east : centre);
  EXPECT_EQ(bridge->hero->lastEncounterTime, 0);

  bridge->world.removeComponent<Ghost>(heroEntity(*bridge));
  // Encounters are random, so up to 2000 steps back and forth are allowed and the loop ends at the
  // first one. If none comes, the stamp stays 0 and the final check fails.
  for (int i = 0; i < 2000 && bridge->hero->lastEncounterTime == 0; ++i) {
    bridge->movePlayerToward(i % 2 == 0 ? east : centre);
  }
  EXPECT_EQ(bridge->hero->lastEncounterTime, 1000);
}

TEST(StepLookups, HostilesAndLandmarksOnTheCurrentMap) {
  auto bridge = newWorld();
  const TileCoord tile{3, 3};
  enterCave(*bridge, {0, 0}, square({0, 0}, 4));

  // Another map's creature, or an untagged one, is not there.
  const auto elsewhere = bridge->spawnCreature("brushwolf", tile, MapID::Map::city, std::nullopt, std::nullopt, false);
  // Has health but no hostile tag, so having health alone must not make an entity a hostile.
  const Entity calm = placed(*bridge, tile, MapID::Map::cave);
  bridge->world.addComponent(Health{5, 5}, calm);
  EXPECT_FALSE(bridge->findHostile(tile));
  // Two wolves share the tile, and the lookup must give the one created first.
  const auto first = bridge->spawnCreature("brushwolf", tile, MapID::Map::cave, std::nullopt, std::nullopt, false);
  bridge->spawnCreature("brushwolf", tile, MapID::Map::cave, std::nullopt, std::nullopt, false);
  EXPECT_EQ(bridge->findHostile(tile), first);
  // Without this, a failed spawn in the city would let the earlier "no hostile" check pass for the
  // wrong reason.
  ASSERT_TRUE(elsewhere);

  // The hero's own body never counts, even tagged hostile.
  Tags tags;
  tags.add("hostile");
  bridge->world.setComponent(tags, heroEntity(*bridge));
  bridge->hero->currentMap = MapID::Map::overworld;
  EXPECT_FALSE(bridge->findHostile(heroTile(*bridge)));

  // An entity without MapID stands on the overworld.
  const TileCoord open{9, 9};
  const Entity stone = bridge->world.createEntity();
  bridge->world.addComponent(Position{open}, stone);
  bridge->world.addComponent(Landmark{"waystone", "w", std::nullopt}, stone);
  EXPECT_EQ(bridge->findLandmark(open), stone);
  // Same tile and same stone as before; only the hero's map differs, so the lookup must come back
  // empty.
  bridge->hero->currentMap = MapID::Map::cave;
  EXPECT_FALSE(bridge->findLandmark(open));
}

TEST(HealPlayerFully, RestoresHealthAndCuresPoisonAndBurning) {
  auto bridge = newWorld();
  const Entity body = heroEntity(*bridge);
  bridge->world.setComponent(Health{12, 50}, body);
  // "blessed" stands between the two effects to be cured, so the test also notices a removal that
  // skips neighbours or cuts off the rest of the list.
  bridge->world.setComponent(StatusEffects{{{"poisoned", 3, 1}, {"blessed", 30, 1}, {"burning", 2, 1}}}, body);
  bridge->pendingHealEvents.clear();

  bridge->healPlayerFully();
  EXPECT_EQ(bridge->world.getComponent<Health>(body)->current, 50);
  EXPECT_EQ(bridge->world.getComponent<StatusEffects>(body)->active, (std::vector<StatusEffect>{{"blessed", 30, 1}}));
  ASSERT_EQ(bridge->pendingHealEvents.size(), 1u);
  // The event carries the health actually regained, 50 - 12 = 38, and not the maximum.
  EXPECT_EQ(bridge->pendingHealEvents[0], (HealEvent{38, body.id}));

  // Already whole: no heal to show.
  bridge->healPlayerFully();
  EXPECT_EQ(bridge->pendingHealEvents.size(), 1u);
}

}  // namespace
}  // namespace tolvex
