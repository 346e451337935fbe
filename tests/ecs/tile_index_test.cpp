/*
 * Tests the index that tells which entities stand on a tile of a map, by comparing it with a plain
 * scan of the component stores. An entity's place comes from its Position and its MapID together,
 * so a change to either must move its entry, and so must destroying it or loading a save. The
 * first test makes thousands of random changes and compares after each one. The others cover
 * rebuilding after a restore, the log of changed places that callers read from a mark, and
 * rectangles that touch the ends of the 64-bit range.
 */
#include "ecs/tile_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ecs/component_registry.h"
#include "ecs/components/basic.h"
#include "ecs/components/combat.h"
#include "ecs/components/places.h"
#include "ecs/world.h"
#include "int64_limits.h"

namespace tolvex {
namespace {

using testing::int64Max;
using testing::int64Min;
constexpr std::array<MapID::Map, 3> allMaps{MapID::Map::overworld, MapID::Map::city, MapID::Map::cave};

using Place = TileIndex::Place;

std::string describe(const Place& place) {
  return "map " + std::to_string(static_cast<int>(place.map)) + " tile " + place.tile.description();
}

std::string describe(const std::vector<Entity>& entities) {
  std::string out = "[";
  for (const Entity entity : entities) out += entity.description() + " ";
  return out + "]";
}

MapID::Map mapOf(const World& world, Entity entity) {
  const MapID* map = world.findComponent<MapID>(entity);
  // An entity without a MapID counts as standing on the overworld, so removing the component can
  // move it to another map.
  return map != nullptr ? map->map : MapID::Map::overworld;
}

// Who stands where, found the slow way: every Position, ascending id.
std::vector<std::pair<Entity, Place>> bruteForce(const World& world) {
  std::vector<std::pair<Entity, Place>> out;
  world.eachSorted<Position>([&](Entity entity, const Position& at) {
    out.push_back({entity, Place{mapOf(world, entity), at.tile}});
  });
  return out;
}

bool inRect(TileCoord tile, TileCoord min, TileCoord max) {
  return tile.x >= min.x && tile.x <= max.x && tile.y >= min.y && tile.y <= max.y;
}

// The index against the brute-force scan: every occupied tile, the count of
// entries (so nothing stale hides on a tile nobody stands on), the whole
// plane of each map, and the rectangles given.
::testing::AssertionResult indexMatches(const World& world, const std::vector<std::pair<TileCoord, TileCoord>>& rects) {
  const auto truth = bruteForce(world);
  std::map<std::pair<MapID::Map, TileCoord>, std::vector<Entity>> byTile;
  // The scan runs in ascending id order, so each tile's list is ascending too, and the index has
  // to return its entities in that same order.
  for (const auto& [entity, place] : truth) byTile[{place.map, place.tile}].push_back(entity);

  for (const auto& [where, expected] : byTile) {
    const auto found = world.entitiesAt(where.first, where.second);
    const std::vector<Entity> got(found.begin(), found.end());
    if (got != expected) {
      return ::testing::AssertionFailure() << describe(Place{where.first, where.second}) << " holds " << describe(got)
                                           << ", expected " << describe(expected);
    }
  }
  // The loop above visits occupied tiles only and would miss an entry left behind on an empty one.
  // Equal totals rule that out.
  if (world.tileIndex().size() != truth.size()) {
    return ::testing::AssertionFailure() << "the index holds " << world.tileIndex().size() << " entries for "
                                         << truth.size() << " positions";
  }

  auto all = rects;
  all.push_back({{int64Min, int64Min}, {int64Max, int64Max}});
  for (const MapID::Map map : allMaps) {
    for (const auto& [min, max] : all) {
      std::vector<Entity> expected;
      for (const auto& [entity, place] : truth) {
        // Both corners belong to the rectangle, and a minimum above its maximum matches nothing,
        // which is what the index must return for inverted corners.
        if (place.map == map && inRect(place.tile, min, max)) expected.push_back(entity);
      }
      const auto got = world.tileIndex().entitiesInRect(map, min, max);
      if (got != expected) {
        return ::testing::AssertionFailure()
               << "rectangle " << min.description() << " to " << max.description() << " on map "
               << static_cast<int>(map) << " holds " << describe(got) << ", expected " << describe(expected);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

class TileIndexTest : public ::testing::Test {
 protected:
  TileIndexTest() {
    // Saving needs a key for each type, so every component that the random test gives to an entity
    // is registered here.
    registry.registerType<Position>(std::string(Position::componentKey));
    registry.registerType<MapID>(std::string(MapID::componentKey));
    registry.registerType<Health>(std::string(Health::componentKey));
  }

  // Through the JSON text, as a saved game travels.
  World reopen(const World& from) {
    // The World built from the save must exist before its stores are filled, because a record for
    // an entity that is not alive is refused.
    const auto save = json::decodeText<WorldSave>(json::encodeText(from.encodeForSave(registry)));
    World restored(save);
    restored.restoreStores(save.components, registry);
    return restored;
  }

  ComponentRegistry registry;
  World world{11};
};

// Every way Position and MapID change, drawn at random from a seed, on tiles
// crowded into a few cells either side of the origin and now and then at the
// ends of the 64-bit range; after every step the index must agree with a
// scan of the stores, also in rectangles of every size, inverted ones and
// ones reaching the ends of the range included.
TEST_F(TileIndexTest, FollowsEveryChangeOfPlaceAndSurvivesReopening) {
  SeededRNG rng(20240917);
  // These values lie at the ends of the range and next to multiples of 8, where rounding or
  // overflow would put a tile in the wrong cell.
  const std::array<std::int64_t, 10> edges{int64Min, int64Min + 1, int64Min + 8, -9,      -8, 7,
                                           8,        int64Max - 8, int64Max - 1, int64Max};
  const auto coordinate = [&] {
    // About 15 in 100 coordinates come from the edges. The rest fall in 25 values around the
    // origin, so that entities often share a tile.
    return rng.nextBool(0.85) ? rng.nextInt(-12, 12) : edges[rng.nextBelow(edges.size())];
  };
  // Braces evaluate from left to right, so x is drawn before y with every compiler. Function
  // arguments would not promise that, and the seed would no longer fix the run.
  const auto tile = [&] { return TileCoord{coordinate(), coordinate()}; };
  const auto map = [&] { return allMaps[rng.nextBelow(allMaps.size())]; };

  std::vector<Entity> made;
  const auto anyMade = [&] { return made[rng.nextBelow(made.size())]; };
  int reopened = 0;
  for (int step = 0; step < 4000; ++step) {
    std::string what;
    // The first step has to create an entity, since anyMade and made.front() need a list that is
    // not empty.
    const auto choice = made.empty() ? 0 : rng.nextInt(0, 10);
    switch (choice) {
      case 0: {
        const Entity entity = world.createEntity();
        made.push_back(entity);
        world.addComponent(Position{tile()}, entity);
        what = "create " + entity.description();
        break;
      }
      case 1:
      case 2: {
        // Destroyed entities stay in the list, so this and the other cases also write to ids that
        // are no longer alive. The comparison holds either way, as it reads what the stores
        // contain afterwards.
        const Entity entity = anyMade();
        world.setComponent(Position{tile()}, entity);
        what = "move " + entity.description();
        break;
      }
      case 3: {
        const Entity entity = anyMade();
        // Writing an unchanged tile must not add a second entry. An entity without a position gets
        // the default one instead, so this step can also put an entity back on the map.
        world.addComponent(Position{world.getComponent<Position>(entity).value_or(Position{}).tile}, entity);
        what = "same position again for " + entity.description();
        break;
      }
      case 4:
      case 5: {
        const Entity entity = anyMade();
        world.addComponent(MapID{map()}, entity);
        what = "change map of " + entity.description();
        break;
      }
      case 6: {
        const Entity entity = anyMade();
        world.removeComponent<MapID>(entity);
        what = "remove map of " + entity.description();
        break;
      }
      case 7: {
        const Entity entity = anyMade();
        world.removeComponent<Position>(entity);
        what = "remove position of " + entity.description();
        break;
      }
      case 8: {
        const Entity entity = anyMade();
        world.destroyEntity(entity);
        what = "destroy " + entity.description();
        break;
      }
      case 9: {
        const Entity entity = anyMade();
        // Health has no part in an entity's place, so the index must come through this step
        // unchanged.
        world.setComponent(Health{3, 9}, entity);
        what = "health of " + entity.description();
        break;
      }
      default:
        if (rng.nextBool(0.1)) {
          // The reopened world replaces the old one and the run goes on with the same ids, so the
          // index must be right after the load and keep following changes from there.
          world = reopen(world);
          ++reopened;
          what = "save and reopen";
        } else {
          // No entity has this id yet, so the write tests an id the world has not handed out. The
          // two lines after it take a position away and set a new one within a single step.
          const Entity unborn{world.nextEntityID() + 3};
          world.setComponent(Position{tile()}, unborn);
          world.removeComponent<Position>(made.front());
          world.setComponent(Position{tile()}, made.front());
          what = "write for an unborn entity, then take and give back " + made.front().description();
        }
        break;
    }
    // The corners are drawn without sorting, so many rectangles are inverted and must come back
    // empty. They use the same generator as the steps, so adding a rectangle here changes the
    // whole run that follows.
    const std::vector<std::pair<TileCoord, TileCoord>> rects{
        {tile(), tile()}, {{-3, -3}, {3, 3}}, {{coordinate(), int64Min}, {coordinate(), int64Max}}};
    ASSERT_TRUE(indexMatches(world, rects)) << "after step " << step << ": " << what;
  }
  // Guards against a run that proves little: the world must have been reopened several times and
  // still hold a fair number of positions at the end.
  EXPECT_GT(reopened, 5);
  EXPECT_GT(world.tileIndex().size(), 10u);
}

// A restore may fill the stores without going through addComponent; the
// index is rebuilt from them when the restore finishes.
TEST_F(TileIndexTest, FinishingARestoreRebuildsFromStoresFilledDirectly) {
  std::vector<Entity> entities;
  for (int i = 0; i < 6; ++i) entities.push_back(world.createEntity());
  world.addComponent(Position{{50, 50}}, entities[5]);
  // No MapID has been added so far, and the store is dereferenced below, so this call is what
  // brings it into being.
  world.reserveComponents<MapID>(0);

  // The casts rely on each store being the one for the type id asked for; nothing checks that at
  // run time.
  auto& positions = static_cast<ComponentStore<Position>&>(*world.store(componentTypeID<Position>()));
  auto& maps = static_cast<ComponentStore<MapID>&>(*world.store(componentTypeID<MapID>()));
  // Clearing the storage directly bypasses the index, which still lists entity 5 at (50, 50) until
  // finishRestore.
  positions.storage.clear();
  // Entity 4 goes in before entity 1 on the same tile, so the ascending order expected below has
  // to come from the rebuild and not from the order of insertion.
  positions.storage.emplace(entities[4], Position{{-1, -1}});
  positions.storage.emplace(entities[1], Position{{-1, -1}});
  positions.storage.emplace(entities[2], Position{{-1, -1}});
  positions.storage.emplace(entities[3], Position{{int64Max, int64Min}});
  maps.storage.emplace(entities[2], MapID{MapID::Map::cave});
  // This entity has a map but no position, so it must not get an entry.
  maps.storage.emplace(entities[0], MapID{MapID::Map::city});

  world.finishRestore();
  EXPECT_TRUE(indexMatches(world, {{{-1, -1}, {0, 0}}}));
  const auto here = world.entitiesAt(MapID::Map::overworld, {-1, -1});
  // Entity 2 has the same coordinates but stands in the cave, so it is absent here.
  EXPECT_EQ(std::vector<Entity>(here.begin(), here.end()), (std::vector<Entity>{entities[1], entities[4]}));
  EXPECT_TRUE(world.entitiesAt(MapID::Map::overworld, {50, 50}).empty());
}

// A restore refused half way (here by a key nobody registered, read after
// the positions) still leaves the index matching what was filled.
TEST_F(TileIndexTest, ARefusedRestoreLeavesTheIndexMatchingTheStores) {
  for (int i = 0; i < 4; ++i) world.addComponent(Position{{i, -i}}, world.createEntity());
  auto save = world.encodeForSave(registry);
  save.components.emplace("zz_unknown", json::toBytes("{}"));
  World restored(save);
  EXPECT_THROW(restored.restoreStores(save.components, registry), RegistryError);
  // All four positions stay although the call threw. A single store is restored whole or not at
  // all, but stores finished before the refused one are not taken back.
  EXPECT_EQ(restored.tileIndex().size(), 4u);
  EXPECT_TRUE(indexMatches(restored, {}));
}

// The change log names every place whose entities changed, including a
// watched component gained or lost, and nothing else.
TEST_F(TileIndexTest, TheChangeLogNamesEveryPlaceThatChanged) {
  // Health is the one type watched here. That is why gaining an Attack below logs nothing, while
  // gaining Health logs the place of its holder.
  world.logHolderChanges<Health>();
  const Entity walker = world.createEntity();
  world.addComponent(Position{{1, 1}}, walker);
  const Entity bare = world.createEntity();
  const Place overworld11{MapID::Map::overworld, {1, 1}};
  const Place overworld12{MapID::Map::overworld, {1, 2}};
  const Place overworld92{MapID::Map::overworld, {9, 2}};
  const Place cave92{MapID::Map::cave, {9, 2}};

  struct Case {
    std::string what;
    std::function<void()> change;
    std::vector<Place> logged;
  };
  // The cases run in order and each starts from where the one before left the walker, so they
  // cannot be reordered or dropped singly. A move logs the old place first and then the new one.
  // Health is already gone when the walker is destroyed, so that case logs its place once.
  const std::vector<Case> cases{
      {"a step within a cell",
       [&] {
         world.setComponent(Position{{1, 2}}, walker);
       },
       {overworld11, overworld12}},
      {"a step to another cell",
       [&] {
         world.setComponent(Position{{9, 2}}, walker);
       },
       {overworld12, overworld92}},
      {"the same tile again",
       [&] {
         world.setComponent(Position{{9, 2}}, walker);
       },
       {}},
      {"another map", [&] { world.setComponent(MapID{MapID::Map::cave}, walker); }, {overworld92, cave92}},
      {"a watched component gained",
       [&] {
         world.addComponent(Health{5, 5}, walker);
       },
       {cave92}},
      {"a watched value changed",
       [&] {
         world.setComponent(Health{4, 5}, walker);
       },
       {}},
      {"an unwatched component gained",
       [&] {
         world.addComponent(Attack{1, 2}, walker);
       },
       {}},
      {"a watched component of an entity standing nowhere",
       [&] {
         // This entity has no Position, so there is no place to name even though Health is
         // watched.
         world.addComponent(Health{1, 1}, bare);
       },
       {}},
      {"a watched component lost", [&] { world.removeComponent<Health>(walker); }, {cave92}},
      {"destroyed", [&] { world.destroyEntity(walker); }, {cave92}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken just before the change, so that the entries of the setup and of earlier cases are not
    // read again.
    const TileIndex::ChangeMark mark = world.tileIndex().changeMark();
    c.change();
    std::vector<Place> logged;
    ASSERT_TRUE(world.tileIndex().changesSince(mark, [&](const Place& place) { logged.push_back(place); }));
    EXPECT_EQ(logged, c.logged);
  }
}

// A mark the log no longer reaches is refused rather than read short: one
// from another index, from before a rebuild, or from too many changes ago.
TEST_F(TileIndexTest, TheChangeLogRefusesMarksItNoLongerReaches) {
  const Entity walker = world.createEntity();
  world.addComponent(Position{{0, 0}}, walker);
  // Refusal is reported by the return value, so these calls need a callback but have no use for
  // the places.
  const auto none = [](const Place&) {};

  World other(1);
  EXPECT_FALSE(world.tileIndex().changesSince(other.tileIndex().changeMark(), none));

  const TileIndex::ChangeMark beforeRestore = world.tileIndex().changeMark();
  world.finishRestore();
  EXPECT_FALSE(world.tileIndex().changesSince(beforeRestore, none));

  const TileIndex::ChangeMark longAgo = world.tileIndex().changeMark();
  std::size_t seen = 0;
  // Starts at 1 because the walker stands on (0, 0) and writing the same tile logs nothing. Each
  // of the 4096 moves logs two places, so the log must still reach back over 8192 entries.
  for (std::int64_t i = 1; i <= 4096; ++i) world.setComponent(Position{{i, 0}}, walker);
  EXPECT_TRUE(world.tileIndex().changesSince(longAgo, [&](const Place&) { ++seen; }));
  EXPECT_EQ(seen, 2u * 4096);
  // These moves add 16384 entries, which makes 24576 since the mark. The log has dropped the
  // oldest by then and must refuse the mark, because reading only what is left would hide changes.
  for (std::int64_t i = 1; i <= 8192; ++i) world.setComponent(Position{{-i, 0}}, walker);
  EXPECT_FALSE(world.tileIndex().changesSince(longAgo, none));
}

// Rectangles from hostile input: any corners, any size, answered without
// walking the tiles in between.
TEST_F(TileIndexTest, RectanglesAreExactAtTheEndsOfTheRange) {
  // The cases below refer to these tiles by position, as at[0] to at[6]. Entities are created in
  // the same order, so a list of rising positions is also in ascending id order.
  const std::vector<TileCoord> tiles{
      {int64Min, int64Min}, {int64Max, int64Max}, {int64Min, int64Max}, {-1, -1}, {0, 0}, {7, 8}, {-8, -9}};
  std::vector<Entity> at;
  for (const TileCoord tile : tiles) {
    at.push_back(world.createEntity());
    world.addComponent(Position{tile}, at.back());
  }
  const Entity inCave = world.createEntity();
  // Shares its tile with at[4] on another map, so it must be missing from every overworld result.
  world.addComponent(Position{{0, 0}}, inCave);
  world.addComponent(MapID{MapID::Map::cave}, inCave);

  // The world's own index, and one with the widest cells over the same
  // entries.
  TileIndex wide{TileIndex::widestCellShift};
  std::vector<std::pair<Entity, Place>> entries;
  for (std::size_t i = 0; i < tiles.size(); ++i) entries.push_back({at[i], Place{MapID::Map::overworld, tiles[i]}});
  entries.push_back({inCave, Place{MapID::Map::cave, {0, 0}}});
  wide.rebuild(entries);
  // Both indexes must give the same answers, since the width of a cell may affect the work done
  // but not the result. The cast gives both list elements one type, which the braced list needs.
  for (const TileIndex* indexed : {&world.tileIndex(), static_cast<const TileIndex*>(&wide)}) {
    SCOPED_TRACE(indexed == &wide ? "the widest cells" : "the world's index");
    const TileIndex& index = *indexed;
    struct Case {
      const char* name;
      TileCoord min;
      TileCoord max;
      std::vector<Entity> expected;
    };
    // The rectangle from (-8, -9) to (7, 8) has an entity on two of its corners. Drawn in by one
    // on each side it loses both, which shows that the tiles of a cell are checked one by one and
    // a cell is not taken whole.
    const std::vector<Case> cases{
        {"the whole plane", {int64Min, int64Min}, {int64Max, int64Max}, at},
        {"inverted on x", {1, int64Min}, {0, int64Max}, {}},
        {"inverted on y", {int64Min, 1}, {int64Max, 0}, {}},
        {"one row across the whole range", {int64Min, 0}, {int64Max, 0}, {at[4]}},
        {"one column across the whole range", {int64Max, int64Min}, {int64Max, int64Max}, {at[1]}},
        {"the top corner alone", {int64Max, int64Max}, {int64Max, int64Max}, {at[1]}},
        {"the bottom corner and its neighbours", {int64Min, int64Min}, {int64Min + 1, int64Min + 1}, {at[0]}},
        {"four cells meeting at the origin", {-1, -1}, {0, 0}, {at[3], at[4]}},
        {"cell edges on both sides", {-8, -9}, {7, 8}, {at[3], at[4], at[5], at[6]}},
        {"just past the cell edges", {-7, -8}, {6, 7}, {at[3], at[4]}},
        {"the left half", {int64Min, int64Min}, {-1, int64Max}, {at[0], at[2], at[3], at[6]}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(index.entitiesInRect(MapID::Map::overworld, c.min, c.max), c.expected);
    }
    EXPECT_EQ(index.entitiesInRect(MapID::Map::cave, {int64Min, int64Min}, {int64Max, int64Max}),
              (std::vector<Entity>{inCave}));

    // Squares around a tile are cut at the ends of the range.
    struct Square {
      const char* name;
      TileCoord centre;
      std::int64_t radius;
      std::vector<Entity> expected;
    };
    // From the bottom corner the largest radius reaches int64Min + int64Max, which is -1, on each
    // axis. So (-1, -1) is inside and (0, 0) is not, and on the lower side the square is cut at
    // int64Min.
    const std::vector<Square> squares{
        {"beside the top corner", {int64Max, int64Max}, 1, {at[1]}},
        {"as large as can be from the bottom corner", {int64Min, int64Min}, int64Max, {at[0], at[3], at[6]}},
        {"a negative radius", {0, 0}, -1, {}},
        {"radius 0", {7, 8}, 0, {at[5]}},
    };
    for (const Square& square : squares) {
      SCOPED_TRACE(square.name);
      std::vector<Entity> seen;
      index.forEachNear(MapID::Map::overworld, square.centre, square.radius,
                        [&](Entity entity, TileCoord) { seen.push_back(entity); });
      // The order of the walk is not part of what is tested, so the ids are sorted before
      // comparing. entitiesInRect above is compared as it comes.
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, square.expected);
    }
  }

  // A walk stops when asked to.
  int calls = 0;
  // Seven entities stand on this map, so a walk that ignored the false would make seven calls. The
  // callback of forEachNear above returns nothing and its walk runs to the end.
  world.tileIndex().forEachInRect(MapID::Map::overworld, {int64Min, int64Min}, {int64Max, int64Max},
                                  [&](Entity, TileCoord) {
                                    ++calls;
                                    return false;
                                  });
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tolvex
