#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "ecs/components/basic.h"
#include "ecs/components/combat.h"
#include "ecs/seeded_rng.h"
#include "ecs/world.h"

namespace tolvex {
namespace {

// Each view type carries one number, so the model below can say what every
// entity should hold without comparing whole records.
std::int64_t stampOf(const Position& p) { return p.tile.x; }
std::int64_t stampOf(const Health& h) { return h.current; }
std::int64_t stampOf(const Durability& d) { return d.current; }

template <class T>
constexpr std::size_t slot = 0;
template <>
constexpr std::size_t slot<Health> = 1;
template <>
constexpr std::size_t slot<Durability> = 2;

// What the world should hold, kept by hand beside it: ids of living entities
// to the stamp of each component they carry.
using Model = std::map<Entity, std::array<std::optional<std::int64_t>, 3>>;

// A world grown by random creates, writes, removals and destroys, in rounds,
// so that stores of different sizes, holes, and ids out of hash order all occur.
class WorldViewTest : public ::testing::Test {
 protected:
  World world{11};
  Model model;

  void grow(std::uint64_t seed, int rounds) {
    SeededRNG rng(seed);
    std::vector<Entity> made;
    for (int round = 0; round < rounds; ++round) {
      for (int i = 0; i < 40; ++i) {
        const auto e = world.createEntity();
        made.push_back(e);
        model[e];
      }
      for (int step = 0; step < 120; ++step) {
        const Entity e = made[rng.nextBelow(made.size())];
        const auto stamp = rng.nextInt(-1000, 1000);
        const bool alive = model.contains(e);
        switch (rng.nextBelow(8)) {
          case 0:
            write(Position{TileCoord{stamp, 0}}, e, stamp, alive);
            break;
          case 1:
          case 2:
            write(Health{stamp, 50}, e, stamp, alive);
            break;
          case 3:
            write(Durability{stamp, 9, 0}, e, stamp, alive);
            break;
          case 4:
            removeOne<Position>(e);
            break;
          case 5:
            removeOne<Health>(e);
            break;
          case 6:
            removeOne<Durability>(e);
            break;
          default:
            world.destroyEntity(e);
            model.erase(e);
        }
      }
    }
  }

  template <class T>
  void write(T value, Entity e, std::int64_t stamp, bool alive) {
    world.setComponent(std::move(value), e);
    if (alive) model[e][slot<T>] = stamp;
  }

  template <class T>
  void removeOne(Entity e) {
    world.removeComponent<T>(e);
    if (const auto it = model.find(e); it != model.end()) it->second[slot<T>].reset();
  }

  template <class... T>
  std::vector<Entity> expectedFor() const {
    std::vector<Entity> out;
    for (const auto& [e, slots] : model) {
      if ((slots[slot<T>].has_value() && ...)) out.push_back(e);
    }
    return out;
  }

  // Runs each and eachSorted over T and checks them against the model: the
  // exact set, each entity once, the values it holds, and references into
  // the stores rather than copies.
  template <class... T>
  void checkView() {
    const auto expected = expectedFor<T...>();
    auto checkOne = [&](Entity e, const auto& value) {
      using V = std::remove_cvref_t<decltype(value)>;
      EXPECT_EQ(std::optional(stampOf(value)), model.at(e)[slot<V>]) << e.description();
      EXPECT_EQ(&value, world.findComponent<V>(e)) << e.description();
    };
    auto checkRow = [&](Entity e, const T&... values) { (checkOne(e, values), ...); };

    std::vector<Entity> unordered;
    world.each<T...>([&](Entity e, const T&... values) {
      unordered.push_back(e);
      checkRow(e, values...);
    });
    std::sort(unordered.begin(), unordered.end());
    EXPECT_EQ(unordered, expected);

    std::vector<Entity> sorted;
    world.eachSorted<T...>([&](Entity e, const T&... values) {
      sorted.push_back(e);
      checkRow(e, values...);
    });
    EXPECT_EQ(sorted, expected);
  }
};

TEST_F(WorldViewTest, ViewsVisitExactlyTheEntitiesHoldingEveryType) {
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    model.clear();
    world = World(seed);
    grow(seed, 8);
    // A world where some combination is empty would prove little.
    ASSERT_FALSE((expectedFor<Position, Health, Durability>().empty()));
    ASSERT_LT((expectedFor<Position, Health>().size()), expectedFor<Health>().size());
    {
      SCOPED_TRACE("one type");
      checkView<Health>();
      checkView<Durability>();
    }
    {
      SCOPED_TRACE("two types, either order");
      checkView<Position, Health>();
      checkView<Health, Position>();
    }
    {
      SCOPED_TRACE("three types");
      checkView<Position, Health, Durability>();
      checkView<Durability, Health, Position>();
    }
  }
}

TEST_F(WorldViewTest, CopyingQueriesAgreeWithTheModel) {
  grow(5, 8);
  std::vector<std::pair<Entity, std::int64_t>> one;
  for (const auto& [e, health] : world.entities<Health>()) one.emplace_back(e, health.current);
  std::vector<std::pair<Entity, std::int64_t>> expectedOne;
  for (const auto e : expectedFor<Health>()) expectedOne.emplace_back(e, *model.at(e)[slot<Health>]);
  EXPECT_EQ(one, expectedOne);

  std::vector<std::tuple<Entity, std::int64_t, std::int64_t>> two;
  for (const auto& [e, durability, position] : world.entities<Durability, Position>())
    two.emplace_back(e, durability.current, position.tile.x);
  std::vector<std::tuple<Entity, std::int64_t, std::int64_t>> expectedTwo;
  for (const auto e : expectedFor<Durability, Position>())
    expectedTwo.emplace_back(e, *model.at(e)[slot<Durability>], *model.at(e)[slot<Position>]);
  EXPECT_EQ(two, expectedTwo);
}

TEST_F(WorldViewTest, ReturningFalseStopsTheWalk) {
  grow(7, 4);
  const auto all = expectedFor<Health, Position>();
  ASSERT_GT(all.size(), 3u);
  struct Case {
    const char* name;
    std::size_t stopAfter;
  };
  for (const Case c : {Case{"at the first", 1}, Case{"at the third", 3}, Case{"at the last", all.size()}}) {
    SCOPED_TRACE(c.name);
    std::vector<Entity> seen;
    world.each<Health, Position>([&](Entity e, const Health&, const Position&) {
      seen.push_back(e);
      return seen.size() < c.stopAfter;
    });
    EXPECT_EQ(seen.size(), c.stopAfter);

    seen.clear();
    world.eachSorted<Health, Position>([&](Entity e, const Health&, const Position&) {
      seen.push_back(e);
      return seen.size() < c.stopAfter;
    });
    EXPECT_EQ(seen, std::vector<Entity>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.stopAfter)));
  }

  std::size_t calls = 0;
  world.each<Health, Position>([&](Entity, const Health&, const Position&) { return ++calls > 0; });
  EXPECT_EQ(calls, all.size());
}

TEST_F(WorldViewTest, ATypeWithNoStoreOrAnEmptyStoreMatchesNobody) {
  const auto e = world.createEntity();
  world.addComponent(Health{3, 5}, e);
  world.addComponent(Position{}, e);
  world.removeComponent<Position>(e);
  ASSERT_EQ(world.store(componentTypeID<Durability>()), nullptr);

  int calls = 0;
  world.each<Durability>([&](Entity, const Durability&) { ++calls; });
  world.each<Health, Durability>([&](Entity, const Health&, const Durability&) { ++calls; });
  world.eachSorted<Durability, Health>([&](Entity, const Durability&, const Health&) { ++calls; });
  world.each<Position>([&](Entity, const Position&) { ++calls; });
  world.eachSorted<Health, Position>([&](Entity, const Health&, const Position&) { ++calls; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(world.store(componentTypeID<Durability>()), nullptr);
}

// The one change each() allows: rewriting a walked type that the entity
// already holds, as a rule healing every creature does.
TEST_F(WorldViewTest, EachAllowsReplacingWhatTheEntityHolds) {
  grow(9, 4);
  auto log = world.changes = std::make_shared<WorldChanges>();
  const auto healthy = expectedFor<Health, Position>();
  std::vector<Entity> seen;
  world.each<Health, Position>([&](Entity e, const Health& health, const Position&) {
    seen.push_back(e);
    world.setComponent(Health{health.current + 10'000, health.max}, e);
    EXPECT_EQ(health.current, *model.at(e)[slot<Health>] + 10'000);
  });
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, healthy);
  EXPECT_EQ(log->touched.size(), healthy.size());
  for (const auto e : healthy) EXPECT_EQ(world.findComponent<Health>(e)->current, *model.at(e)[slot<Health>] + 10'000);
}

// eachSorted promises that the callback may change the world at will: kills
// and new arrivals during the walk, as combat rules make them.
TEST_F(WorldViewTest, EachSortedSurvivesDestroysRemovalsAndNewcomers) {
  grow(13, 4);
  const auto before = expectedFor<Health, Position>();
  ASSERT_GE(before.size(), 6u);
  // Each visit kills the next entity in line and strips the Health of the
  // one after, so only every third of the original list gets a turn.
  std::vector<Entity> seen;
  world.eachSorted<Health, Position>([&](Entity e, const Health&, const Position&) {
    seen.push_back(e);
    const auto at = std::find(before.begin(), before.end(), e) - before.begin();
    if (at + 1 < static_cast<std::ptrdiff_t>(before.size())) world.destroyEntity(before[at + 1]);
    if (at + 2 < static_cast<std::ptrdiff_t>(before.size())) world.removeComponent<Health>(before[at + 2]);
    const auto fresh = world.createEntity();
    world.addComponent(Health{1, 1}, fresh);
    world.addComponent(Position{}, fresh);
  });
  std::vector<Entity> everyThird;
  for (std::size_t i = 0; i < before.size(); i += 3) everyThird.push_back(before[i]);
  EXPECT_EQ(seen, everyThird);
}

}  // namespace
}  // namespace tolvex
