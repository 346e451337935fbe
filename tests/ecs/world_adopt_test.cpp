// A player's device mirrors the host's entity ids and removes components by
// the key a world update names.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

#include "ecs/component_registry.h"
#include "ecs/small_components.h"
#include "ecs/world.h"

namespace tolvex {
namespace {

// The largest id 64 bits can hold. One past it would wrap to 0, so it is the one adopted id whose
// successor cannot be stored in the counter.
constexpr std::uint64_t lastID = std::numeric_limits<std::uint64_t>::max();

using testing::Hp;
using testing::Label;

// Adopting an id moves the counter to the larger of its present value and the id plus one. With 2
// entities made, adopting 10 gives 11; with 5 made, adopting 1 leaves 5, as ids 0 to 4 are already
// taken.
TEST(WorldAdopt, TheCounterOnlyEverRises) {
  struct Case {
    const char* name;
    std::uint64_t madeBefore;  // entities created first, so the counter starts here
    std::uint64_t adopted;
    std::uint64_t counterAfter;
  } cases[] = {
      {"an id ahead of the counter", 2, 10, 11},
      {"the id the counter would hand out next", 3, 3, 4},
      {"an id already handed out", 5, 1, 5},
      {"the first id of an empty world", 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world{1};
    for (std::uint64_t i = 0; i < c.madeBefore; ++i) world.createEntity();
    world.adoptEntity(Entity{c.adopted});
    EXPECT_TRUE(world.isAlive(Entity{c.adopted}));
    EXPECT_EQ(world.nextEntityID(), c.counterAfter);
    // The next entity made here never takes an adopted or earlier id.
    EXPECT_EQ(world.createEntity().id, c.counterAfter);
  }

  // Adopting a counter takes the value as it stands, without the plus one that an adopted id gets:
  // 40 gives 40. A lower value, 12, changes nothing, and neither call brings an entity to life.
  World world{1};
  world.adoptEntityCounter(40);
  EXPECT_EQ(world.nextEntityID(), 40u);
  world.adoptEntityCounter(12);
  EXPECT_EQ(world.nextEntityID(), 40u);
  EXPECT_EQ(world.entityCount(), 0u);
}

// The counter stops at the last id instead of moving past it, and a counter standing there means
// that the ids are used up, so creating throws.
TEST(WorldAdopt, AdoptingTheLastIdLeavesNoIdToHandOut) {
  World world{1};
  world.adoptEntity(Entity{lastID});
  EXPECT_TRUE(world.isAlive(Entity{lastID}));
  EXPECT_EQ(world.nextEntityID(), lastID);
  // No wrap to 0, which would hand out ids the host has already used.
  EXPECT_THROW(world.createEntity(), std::overflow_error);
  // A lower counter from the host must not reopen the range after it has run out.
  world.adoptEntityCounter(5);
  EXPECT_EQ(world.nextEntityID(), lastID);
}

TEST(WorldAdopt, AdoptingRecordsNoChange) {
  World world{1};
  // The log is installed before the adoptions, so anything they recorded would turn up in the
  // drain.
  world.changes = std::make_shared<WorldChanges>();
  world.adoptEntity(Entity{7});
  world.adoptEntityCounter(30);
  const auto drained = world.changes->drain();
  EXPECT_TRUE(drained.created.empty());
  EXPECT_TRUE(drained.touched.empty());
  EXPECT_TRUE(drained.gone.empty());

  // An adopted entity is a full member of the world afterwards.
  world.addComponent(Hp{4}, Entity{7});
  EXPECT_EQ(world.getComponent<Hp>(Entity{7}), Hp{4});
}

// The rows share one world and run in order: the fifth takes the Hp away, and the sixth relies on
// it being gone already.
TEST(RegistryRemoveByKey, RemovesOnlyWhatIsThereAndTouchesOnlyWhatWentAway) {
  ComponentRegistry registry;
  registry.registerType<Hp>("hp");
  registry.registerType<Label>("label");
  World world{1};
  const Entity holder = world.createEntity();
  const Entity bare = world.createEntity();
  world.addComponent(Hp{9}, holder);
  world.addComponent(Label{"kept"}, holder);
  // Installed only after the setup, so that the creations and writes above do not show up in the
  // first row's drain.
  world.changes = std::make_shared<WorldChanges>();

  struct Case {
    const char* name;
    const char* key;
    Entity entity;
    bool touched;
  } cases[] = {
      {"a key nobody registered", "helth", holder, false},
      {"an empty key", "", holder, false},
      {"a component the entity does not have", "hp", bare, false},
      {"an entity that is not alive", "hp", Entity{99}, false},
      {"a component the entity has", "hp", holder, true},
      {"the same component again", "hp", holder, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NO_THROW(registry.removeComponent(c.key, c.entity, world));
    // Draining empties the log, so each row sees only what its own removal recorded.
    const auto drained = world.changes->drain();
    const WorldChanges::TouchSet expected =
        c.touched ? WorldChanges::TouchSet{{holder, componentTypeID<Hp>()}} : WorldChanges::TouchSet{};
    EXPECT_EQ(drained.touched, expected);
    EXPECT_TRUE(drained.created.empty());
    EXPECT_TRUE(drained.gone.empty());
  }
  // Only the named component went: the holder's other component and the entity itself stay.
  EXPECT_FALSE(world.hasComponent<Hp>(holder));
  EXPECT_EQ(world.getComponent<Label>(holder), Label{"kept"});
  EXPECT_TRUE(world.isAlive(holder));
}

}  // namespace
}  // namespace tolvex
