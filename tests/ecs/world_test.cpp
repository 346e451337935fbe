/*
 * Exercises the World through its public calls: entity ids, component stores, sorted queries, the
 * change log, and the marks and place index that follow store contents. Many tests run a table of
 * changes in order against one world, so a row often depends on what the rows before it left
 * behind. The log is optional and is attached through the world's changes pointer; draining it
 * returns what was recorded and empties it. Stamps and places are checked after each change,
 * either against their earlier values or against an answer worked out afresh from the stores.
 */
#include "ecs/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "ecs/small_components.h"

namespace tolvex {
namespace {

using testing::Hp;
using testing::Label;

// A marker without fields, used where only the presence of a component matters.
struct Frozen {
  static constexpr bool jsonMarker = true;
};

class WorldTest : public ::testing::Test {
 protected:
  World world{7};

  // Shares the log with the world, so a test can drain the same object the world writes to.
  // Whatever happened before the call is not in it.
  std::shared_ptr<WorldChanges> installLog() {
    world.changes = std::make_shared<WorldChanges>();
    return world.changes;
  }
};

// Destroying entity 5 does not free its id: the next one is 6. The living count is 6 again, while
// the counter stands at 7.
TEST_F(WorldTest, IdsCountUpAndAreNeverReused) {
  std::vector<Entity> made;
  for (int i = 0; i < 6; ++i) made.push_back(world.createEntity());
  for (std::uint64_t i = 0; i < made.size(); ++i) EXPECT_EQ(made[i].id, i);
  world.destroyEntity(made[5]);
  EXPECT_FALSE(world.isAlive(made[5]));
  EXPECT_EQ(world.createEntity().id, 6u);
  EXPECT_EQ(world.entityCount(), 6u);
  EXPECT_EQ(world.nextEntityID(), 7u);
}

TEST_F(WorldTest, ComponentsLiveAndDieWithTheirEntity) {
  const auto e = world.createEntity();
  world.addComponent(Hp{10}, e);
  world.setComponent(Hp{12}, e);
  world.addComponent(Label{"crab"}, e);
  world.addComponent(Frozen{}, e);
  EXPECT_EQ(world.getComponent<Hp>(e), Hp{12});
  EXPECT_TRUE(world.hasComponent<Frozen>(e));

  world.destroyEntity(e);
  EXPECT_FALSE(world.getComponent<Hp>(e));
  EXPECT_FALSE(world.getComponent<Label>(e));
  EXPECT_FALSE(world.hasComponent<Frozen>(e));
  // The store itself outlives its last member: it is still found, but counts 0.
  EXPECT_EQ(world.store(componentTypeID<Hp>())->count(), 0u);
}

TEST_F(WorldTest, WritesForEntitiesThatAreNotAliveAreDropped) {
  auto log = installLog();
  const auto e = world.createEntity();
  world.destroyEntity(e);
  // Clears out what the setup recorded, so the check on touched concerns only the two dropped
  // writes.
  log->drain();
  world.addComponent(Hp{1}, e);
  world.setComponent(Hp{1}, Entity{99});
  EXPECT_FALSE(world.hasComponent<Hp>(e));
  EXPECT_FALSE(world.hasComponent<Hp>(Entity{99}));
  EXPECT_TRUE(log->touched.empty());
  EXPECT_FALSE(world.removeComponent<Hp>(Entity{99}));
}

TEST_F(WorldTest, ChangeLogRecordsCreatedTouchedAndGone) {
  // Made before the log exists, so this entity can appear as touched or gone but not as created.
  const auto before = world.createEntity();
  world.addComponent(Hp{3}, before);
  auto log = installLog();

  const auto fresh = world.createEntity();
  world.addComponent(Hp{5}, fresh);
  // The second write of the same value adds nothing, as a touch is one pair of entity and type.
  world.addComponent(Hp{5}, fresh);
  world.addComponent(Label{"x"}, before);
  // Removing what is not there returns nothing and leaves no touch, unlike the removal of a held
  // Hp on the next line.
  EXPECT_EQ(world.removeComponent<Label>(fresh), std::nullopt);
  EXPECT_EQ(world.removeComponent<Hp>(before), Hp{3});

  auto first = log->drain();
  EXPECT_EQ(first.created, (std::unordered_set<Entity>{fresh}));
  EXPECT_EQ(first.touched,
            (WorldChanges::TouchSet{
                {fresh, componentTypeID<Hp>()}, {before, componentTypeID<Label>()}, {before, componentTypeID<Hp>()}}));
  EXPECT_TRUE(first.gone.empty());
  EXPECT_TRUE(log->created.empty() && log->touched.empty() && log->gone.empty());

  // Made and unmade between two drains: the players never hear of it.
  const auto brief = world.createEntity();
  world.addComponent(Hp{1}, brief);
  world.destroyEntity(brief);
  // Existing before the drain: announced gone, with no touches for what it carried.
  world.destroyEntity(before);
  // This one was reported as created in the first drain, so its end has to be announced, unlike
  // that of the brief entity.
  world.destroyEntity(fresh);
  auto second = log->drain();
  EXPECT_TRUE(second.created.empty());
  EXPECT_EQ(second.gone, (std::unordered_set<Entity>{before, fresh}));
  // Destroying the brief entity cancels its creation but not the touch already recorded. A touch
  // can therefore name an entity that appears in neither created nor gone.
  EXPECT_EQ(second.touched, (WorldChanges::TouchSet{{brief, componentTypeID<Hp>()}}));

  // Destroying again reports gone once more: the log does not know who lived.
  world.destroyEntity(before);
  EXPECT_EQ(log->drain().gone, (std::unordered_set<Entity>{before}));
}

// Inserts 1000 ids with 3 types each, 3000 touches, enough to make the set grow. The first pass
// must report each as new and the second must report none, so growth may neither lose nor double
// an entry.
TEST(WorldChangesTouchSet, HoldsEachTouchOnceThroughGrowth) {
  const ComponentTypeID types[] = {componentTypeID<Hp>(), componentTypeID<Label>(), componentTypeID<Frozen>()};
  WorldChanges::TouchSet forward;
  WorldChanges::TouchSet backward;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::uint64_t id = 0; id < 1000; ++id) {
      for (const auto type : types) EXPECT_EQ(forward.insert({Entity{id}, type}), pass == 0);
    }
  }
  // Counts down from 999 to 0. The test comes before the decrement takes effect in the body, so
  // the unsigned id is not used after it wraps.
  for (std::uint64_t id = 1000; id-- > 0;) {
    for (const auto type : types) backward.insert({Entity{id}, type});
  }
  EXPECT_EQ(forward.size(), 3000u);
  // Equality depends on the contents, not on the order of insertion.
  EXPECT_EQ(forward, backward);
  // Walks the set through its iterators; 3000 distinct touches show that none is skipped after
  // growth.
  std::unordered_set<WorldChanges::Touch> seen(forward.begin(), forward.end());
  EXPECT_EQ(seen.size(), 3000u);
  EXPECT_FALSE(forward.contains({Entity{1000}, types[0]}));
  // A touch without a type is turned away and reported as not inserted.
  EXPECT_FALSE(forward.insert({Entity{5}, nullptr}));

  backward.insert({Entity{2000}, types[0]});
  EXPECT_NE(forward, backward);
  const auto moved = std::move(backward);
  // A set that was moved from must be empty and give an empty range, not iterate over storage it
  // handed on.
  EXPECT_TRUE(backward.empty());
  EXPECT_EQ(backward.begin(), backward.end());
  EXPECT_EQ(moved.size(), 3001u);
}

// Runs the same steps on two worlds with the same seed, one with a log and one without. Recording
// must not influence stores, ids or the random state.
TEST_F(WorldTest, AWorldWithoutALogBehavesTheSame) {
  World logged(7);
  logged.changes = std::make_shared<WorldChanges>();
  for (World* w : {&world, &logged}) {
    const auto a = w->createEntity();
    const auto b = w->createEntity();
    w->addComponent(Hp{1}, a);
    w->addComponent(Hp{2}, b);
    w->destroyEntity(a);
    w->removeComponent<Hp>(b);
    w->addComponent(Label{"z"}, b);
  }
  EXPECT_EQ(world.entities<Label>(), logged.entities<Label>());
  EXPECT_EQ(world.entities<Hp>(), logged.entities<Hp>());
  EXPECT_EQ(world.nextEntityID(), logged.nextEntityID());
  EXPECT_EQ(world.rng.state(), logged.rng.state());
}

// The order of types in a query may change the layout of the tuples but neither which entities are
// found nor their order by id.
TEST_F(WorldTest, QueriesAreSortedByIdWhicheverStoreIsSmaller) {
  struct Case {
    const char* name;
    int labelled;  // how many of the 20 entities get a Label (all get Hp)
  };
  for (const Case c : {Case{"labels rarer", 5}, Case{"equal sizes", 20}}) {
    SCOPED_TRACE(c.name);
    World w(1);
    std::vector<Entity> made;
    for (int i = 0; i < 20; ++i) made.push_back(w.createEntity());
    // Filled in descending order so hash order cannot hand back sorted ids.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      // The Hp value repeats the id, so the checks below can tell whether a tuple paired an entity
      // with another one's component.
      w.addComponent(Hp{static_cast<std::int64_t>(it->id)}, *it);
      // With 5 labels the step is 20 / 5 = 4, which labels ids 0, 4, 8, 12 and 16; with 20 the
      // step is 1 and all get one. The count must divide 20 for the size check below to hold.
      if (static_cast<int>(it->id) % (20 / c.labelled) == 0) w.addComponent(Label{it->description()}, *it);
    }
    const auto both = w.entities<Hp, Label>();
    const auto flipped = w.entities<Label, Hp>();
    ASSERT_EQ(both.size(), static_cast<std::size_t>(c.labelled));
    ASSERT_EQ(flipped.size(), both.size());
    for (std::size_t i = 0; i < both.size(); ++i) {
      const auto& [e, hp, label] = both[i];
      EXPECT_EQ(hp.current, static_cast<std::int64_t>(e.id));
      EXPECT_EQ(label.text, e.description());
      EXPECT_EQ(std::get<0>(flipped[i]), e);
      // Strictly less, so an entity listed twice would fail as well.
      if (i > 0) {
        EXPECT_LT(std::get<0>(both[i - 1]), e);
      }
    }
    const auto all = w.entities<Hp>();
    ASSERT_EQ(all.size(), 20u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](auto& l, auto& r) { return l.first < r.first; }));
  }
  // The fixture's world never held either type, so this asks about stores that do not exist yet.
  EXPECT_TRUE((world.entities<Hp, Label>().empty()));
}

TEST_F(WorldTest, StoreLookupByTypeIdentity) {
  // A store comes into being with the first component of its type; until then the lookup gives
  // null.
  EXPECT_EQ(world.store(componentTypeID<Hp>()), nullptr);
  const auto e = world.createEntity();
  world.addComponent(Hp{4}, e);
  auto* store = world.store(componentTypeID<Hp>());
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->has(e));
  EXPECT_EQ(store->encodeOne(e), json::toBytes(R"({"current":4})"));
  EXPECT_EQ(store->encodeOne(Entity{42}), std::nullopt);
  EXPECT_NE(componentTypeID<Hp>(), componentTypeID<Label>());
  // Const and reference are stripped, so each spelling of a type leads to the same store.
  EXPECT_EQ(componentTypeID<const Hp&>(), componentTypeID<Hp>());
}

// Rules keep values derived from a store for as long as its stamp stands, so
// every way a store's contents can change must move the stamp, and a stamp
// must never come back, not even from another world.
TEST_F(WorldTest, StampsMoveWithEveryChangeOfAStore) {
  // Zero stands for a store that has never been written.
  EXPECT_EQ(world.stampOf<Hp>(), 0u);
  const Entity a = world.createEntity();
  const Entity b = world.createEntity();
  world.addComponent(Hp{1}, a);
  world.addComponent(Position{{1, 1}}, a);
  world.addComponent(MapID{MapID::Map::overworld}, a);

  struct Case {
    const char* name;
    std::function<void()> change;
    bool movesHp;
  };
  // The rows build on each other: the removal takes b's Hp, so the next row has nothing to remove.
  // Asking for the store by type counts as a change because it hands out a pointer through which
  // the contents can be altered unseen by the world.
  const Case cases[] = {
      {"a new holder", [&] { world.addComponent(Hp{2}, b); }, true},
      {"a new value", [&] { world.setComponent(Hp{3}, b); }, true},
      {"the same value again", [&] { world.setComponent(Hp{3}, b); }, true},
      {"a removal", [&] { world.removeComponent<Hp>(b); }, true},
      {"a removal of nothing", [&] { world.removeComponent<Hp>(b); }, false},
      {"a write for an entity that is gone", [&] { world.addComponent(Hp{9}, Entity{99}); }, false},
      {"a write to another store", [&] { world.setComponent(Label{"x"}, a); }, false},
      {"a step", [&] { world.setComponent(Position{{2, 1}}, a); }, false},
      {"a destroyed entity that held none", [&] { world.destroyEntity(world.createEntity()); }, false},
      {"a hand on the store by type", [&] { world.store(componentTypeID<Hp>()); }, true},
      {"a destroyed holder", [&] { world.destroyEntity(a); }, true},
  };
  // Collects the stamps met so far. An insert that fails means an old stamp came back, which would
  // make outdated derived values look current.
  std::set<std::uint64_t> seen{world.stampOf<Hp>()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t hp = world.stampOf<Hp>();
    c.change();
    EXPECT_EQ(world.stampOf<Hp>() != hp, c.movesHp);
    if (c.movesHp) {
      EXPECT_TRUE(seen.insert(world.stampOf<Hp>()).second);
    }
  }

  // The rows above watch only Hp, so a new holder is checked for these two stores separately.
  const std::uint64_t position = world.stampOf<Position>();
  const std::uint64_t map = world.stampOf<MapID>();
  const Entity c = world.createEntity();
  world.addComponent(Position{{5, 5}}, c);
  EXPECT_NE(world.stampOf<Position>(), position);
  world.addComponent(MapID{MapID::Map::cave}, c);
  EXPECT_NE(world.stampOf<MapID>(), map);

  // A world made afresh gives marks that no earlier world gave.
  World other{7};
  const Entity d = other.createEntity();
  other.addComponent(Hp{3}, d);
  EXPECT_TRUE(seen.insert(other.stampOf<Hp>()).second);
}

// Compares the kept place index with a list worked out from the stores after each change. At the
// start a has both Hp and a place, b only a place and c only Hp, so the rows can complete or break
// the pair from either side.
TEST_F(WorldTest, HolderPlacesFollowEveryChangeOfPlaceAndHolding) {
  const Entity a = world.createEntity();
  const Entity b = world.createEntity();
  const Entity c = world.createEntity();
  world.addComponent(Hp{1}, a);
  world.addComponent(Position{{1, 1}}, a);
  world.addComponent(Position{{2, 2}}, b);
  world.addComponent(Hp{1}, c);
  // There is no index until one is asked for. It is built after the components exist, so the "as
  // made" row checks that it picks up holders already there.
  EXPECT_EQ(world.placesOf<Hp>(), nullptr);
  world.indexPlacesOf<Hp>();

  using Places = std::vector<std::tuple<MapID::Map, Entity, TileCoord>>;
  const MapID::Map maps[] = {MapID::Map::overworld, MapID::Map::cave, MapID::Map::city};
  // Asks the index map by map and sorts, as the order of its answers is not under test. A row that
  // used a tile beyond 100 or a map not listed above would be missed here and fail the comparison.
  const auto indexed = [&] {
    Places out;
    for (const auto map : maps) {
      world.placesOf<Hp>()->forEachInRect(map, {-100, -100}, {100, 100},
                                          [&](Entity e, TileCoord tile) { out.emplace_back(map, e, tile); });
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  // The reference answer, taken from the stores alone. An entity without a MapID counts as being
  // on the overworld, so when a loses its map it must move there in the index, at its latest tile
  // (7, 7).
  const auto fromStores = [&] {
    Places out;
    world.eachSorted<Hp, Position>([&](Entity e, const Hp&, const Position& at) {
      const MapID* map = world.findComponent<MapID>(e);
      out.emplace_back(map ? map->map : MapID::Map::overworld, e, at.tile);
    });
    std::sort(out.begin(), out.end());
    return out;
  };

  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"as made", [] {}},
      {"a holder steps", [&] { world.setComponent(Position{{1, 2}}, a); }},
      {"a placed entity becomes a holder", [&] { world.addComponent(Hp{2}, b); }},
      {"a holder without a place gets one", [&] { world.addComponent(Position{{5, -3}}, c); }},
      {"a holder goes underground", [&] { world.setComponent(MapID{MapID::Map::cave}, a); }},
      {"a holder steps underground", [&] { world.setComponent(Position{{7, 7}}, a); }},
      {"a holder stops holding", [&] { world.removeComponent<Hp>(b); }},
      {"a holder loses its place", [&] { world.removeComponent<Position>(c); }},
      {"a holder loses its map", [&] { world.removeComponent<MapID>(a); }},
      {"an entity that holds none moves", [&] { world.setComponent(Position{{9, 9}}, b); }},
      {"a hand on the Position store", [&] { world.store(componentTypeID<Position>()); }},
      {"a holder is destroyed", [&] { world.destroyEntity(a); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    k.change();
    EXPECT_EQ(indexed(), fromStores());
  }
  // By now b has lost its Hp, c its place, and a is destroyed, so no entry may linger.
  EXPECT_TRUE(indexed().empty());
}

// Watches two entities: a, which holds Hp from the start, and c, which gains it only midway.
// Changes to b must leave both marks alone.
TEST_F(WorldTest, HolderStampsMoveWithEveryChangeOfThatHolder) {
  const Entity a = world.createEntity();
  const Entity b = world.createEntity();
  const Entity c = world.createEntity();
  world.addComponent(Hp{1}, a);
  world.addComponent(Hp{1}, b);
  // Before keeping them, a holder's mark is the store's.
  world.setComponent(Hp{2}, b);
  // The write to b has just moved the store's stamp, and a's mark went with it. Only after the
  // next call do holders get marks of their own.
  EXPECT_EQ(world.stampOf<Hp>(a), world.stampOf<Hp>());
  world.keepHolderStamps<Hp>();

  struct Case {
    const char* name;
    std::function<void()> change;
    bool movesA, movesC;
  };
  // The rows depend on their order. A removal moves a's mark although it then holds nothing, and
  // removing again does not. A hand on the store moves both marks, even that of c, destroyed two
  // rows earlier in effect, since any entry may have been changed through the pointer.
  const Case cases[] = {
      {"another holder's write", [&] { world.setComponent(Hp{3}, b); }, false, false},
      {"another holder's removal", [&] { world.removeComponent<Hp>(b); }, false, false},
      {"a write to another store", [&] { world.setComponent(Label{"x"}, a); }, false, false},
      {"its own write of the same value", [&] { world.setComponent(Hp{1}, a); }, true, false},
      {"a new holder", [&] { world.addComponent(Hp{4}, c); }, false, true},
      {"its own removal", [&] { world.removeComponent<Hp>(a); }, true, false},
      {"its own removal of nothing", [&] { world.removeComponent<Hp>(a); }, false, false},
      {"it gains one again", [&] { world.addComponent(Hp{5}, a); }, true, false},
      {"another holder destroyed", [&] { world.destroyEntity(c); }, false, true},
      {"a hand on the store by type", [&] { world.store(componentTypeID<Hp>()); }, true, true},
      {"an entity destroyed that held none", [&] { world.destroyEntity(world.createEntity()); }, false, false},
  };
  // Holds the marks seen so far, so that a mark of a that returned after losing and regaining its
  // Hp would be caught.
  std::set<std::uint64_t> seen{world.stampOf<Hp>(a), world.stampOf<Hp>(c)};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::uint64_t before[] = {world.stampOf<Hp>(a), world.stampOf<Hp>(c)};
    k.change();
    const std::uint64_t after[] = {world.stampOf<Hp>(a), world.stampOf<Hp>(c)};
    EXPECT_EQ(after[0] != before[0], k.movesA);
    EXPECT_EQ(after[1] != before[1], k.movesC);
    if (k.movesA) {
      EXPECT_TRUE(seen.insert(after[0]).second);
    }
    // A holder's mark never runs ahead of the store's.
    EXPECT_LE(after[0], world.stampOf<Hp>());
  }

  // A destroyed holder's mark moves too, although it is no longer listed.
  const std::uint64_t aBefore = world.stampOf<Hp>(a);
  // Values derived from a's Hp must go stale when a is destroyed, so its mark may not stay at the
  // old value.
  world.destroyEntity(a);
  EXPECT_NE(world.stampOf<Hp>(a), aBefore);
}

}  // namespace
}  // namespace tolvex
