/*
 * Saves worlds and reopens them, checking what survives, what the JSON looks like and which saves
 * are refused. Reopening takes two steps: the World constructor takes the living ids, counter,
 * tick and random state from a WorldSave, then restoreStores fills in the components by their
 * registered keys. The fixture's registry serves both directions, so a component type it does not
 * know is left out of the save. Refusals can come from decoding the text, from the constructor or
 * from restoreStores, and the damaged saves cover all three.
 */
#include "ecs/world_save.h"

#include <gtest/gtest.h>

#include <limits>

#include "ecs/component_registry.h"
#include "ecs/small_components.h"
#include "ecs/world.h"

namespace tolvex {
namespace {

using testing::Hp;

// Has one required and one optional field, so a record may lack "note" but not "x".
struct Spot {
  std::int64_t x = 0;
  std::optional<std::string> note;
  friend bool operator==(const Spot&, const Spot&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("x", &Spot::x), json::optionalField("note", &Spot::note));
  }
};

// A marker without fields: what a save has to carry is only which entities hold it.
struct Sleeping {
  static constexpr bool jsonMarker = true;
  friend bool operator==(const Sleeping&, const Sleeping&) = default;
};

// Never registered, as a type that is kept only while the world runs.
struct Scratch {
  std::int64_t n = 0;
  static constexpr auto jsonFields() { return json::fields(json::field("n", &Scratch::n)); }
};

class WorldSaveTest : public ::testing::Test {
 protected:
  // Scratch is left out on purpose; the reopening test relies on its store being skipped without
  // an error.
  WorldSaveTest() {
    registry.registerType<Hp>("hp");
    registry.registerType<Spot>("spot");
    registry.registerType<Sleeping>("sleeping");
  }

  // Through the JSON text, as a saved game travels.
  World reopen(const World& world) {
    // The stores must come second, since restoreStores checks each member against the living
    // entities that the constructor set up.
    const auto text = json::encodeText(world.encodeForSave(registry));
    const auto save = json::decodeText<WorldSave>(text);
    World restored(save);
    restored.restoreStores(save.components, registry);
    return restored;
  }

  ComponentRegistry registry;
};

TEST_F(WorldSaveTest, ReopeningKeepsEverythingTheJsonCarries) {
  World world(2024);
  std::vector<Entity> made;
  for (int i = 0; i < 8; ++i) made.push_back(world.createEntity());
  // Destroying the newest entity leaves 6 as the highest living id, so the expected counter of 8
  // can only come from the saved counter, not from the ids alive.
  world.destroyEntity(made[7]);
  world.destroyEntity(made[2]);
  world.addComponent(Hp{10}, made[0]);
  world.addComponent(Hp{3}, made[5]);
  world.addComponent(Spot{4, "cave"}, made[1]);
  world.addComponent(Spot{-9, std::nullopt}, made[5]);
  world.addComponent(Sleeping{}, made[6]);
  world.addComponent(Scratch{1}, made[6]);
  world.tick = 77;
  // Moves the generator off its seed, so a restore that merely started again from the seed would
  // give other numbers.
  world.rng.next();

  World restored = reopen(world);
  EXPECT_EQ(restored.livingEntities(), world.livingEntities());
  EXPECT_EQ(restored.nextEntityID(), 8u);
  EXPECT_EQ(restored.tick, 77u);
  EXPECT_EQ(restored.entities<Hp>(), world.entities<Hp>());
  EXPECT_EQ(restored.entities<Spot>(), world.entities<Spot>());
  EXPECT_EQ(restored.entities<Sleeping>(), world.entities<Sleeping>());
  EXPECT_FALSE(restored.hasComponent<Scratch>(made[6]));
  // The same numbers as without the interruption.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(restored.rng.next(), world.rng.next());
  EXPECT_EQ(restored.createEntity().id, 8u);
  EXPECT_EQ(restored.changes, nullptr);
}

TEST_F(WorldSaveTest, SavedShape) {
  World world(1);
  EXPECT_EQ(json::encodeText(world.encodeForSave(registry)),
            R"({"components":{},"livingEntities":[],"nextEntityID":0,"rngState":1,"tick":0})");

  // Makes ids 0 to 12, so that the store below can have a key of two digits.
  for (int i = 0; i < 13; ++i) world.createEntity();
  world.addComponent(Hp{1}, Entity{12});
  world.addComponent(Hp{2}, Entity{3});
  world.addComponent(Sleeping{}, Entity{4});
  // Leaves the Sleeping store without members. Such a store is not written, which is why only "hp"
  // is counted below.
  world.removeComponent<Sleeping>(Entity{4});
  const auto save = world.encodeForSave(registry);
  ASSERT_EQ(save.components.size(), 1u);
  const auto hp = json::parse(save.components.at("hp"));
  std::vector<std::string> names;
  for (const auto& [name, value] : hp.items()) names.push_back(name);
  // Sorted as text, which puts "12" before "3"; the order of members in the JSON is not part of
  // the check.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"12", "3"}));

  // The store travels as Base64 text inside the outer document.
  const auto outer = json::parse(json::encodeText(save));
  ASSERT_TRUE(outer.at("components").at("hp").is_string());
}

// The first new id is the larger of the saved counter and the highest living id plus one. Counter
// 2 with 0, 40 and 7 alive gives 41, while counter 120 with 3 and 4 alive stays 120.
TEST_F(WorldSaveTest, RestoringFollowsTheSavedCounterAndState) {
  struct Case {
    const char* name;
    WorldSave save;
    std::uint64_t firstNewID;
    std::uint64_t rngState;
  };
  const Case cases[] = {
      {"counter kept whatever is alive", {120, {3, 4}, 5, 0, {}}, 120, 5},
      {"saved state 0 becomes 1", {1, {0}, 0, 0, {}}, 1, 1},
      // Mended: a counter at or below a living id would hand that id out again.
      {"counter below a living id is raised", {2, {0, 40, 7}, 9, 0, {}}, 41, 9},
      {"counter equal to a living id is raised", {40, {40}, 9, 0, {}}, 41, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world(c.save);
    world.restoreStores(c.save.components, registry);
    EXPECT_EQ(world.rng.state(), c.rngState);
    EXPECT_EQ(world.createEntity().id, c.firstNewID);
  }
}

TEST_F(WorldSaveTest, DamagedSavesAreRefusedClearly) {
  constexpr auto top = std::numeric_limits<std::uint64_t>::max();
  // A living entity with the top id would need a counter one higher, which 64 bits cannot hold. A
  // counter at the top is refused even with nothing alive; top - 1 is the highest that opens, and
  // it is still handed out.
  EXPECT_THROW(World(WorldSave{0, {top}, 1, 0, {}}), WorldRestoreError);
  EXPECT_THROW(World(WorldSave{top, {}, 1, 0, {}}), WorldRestoreError);
  EXPECT_EQ(World(WorldSave{top - 1, {top - 2}, 1, 0, {}}).createEntity().id, top - 1);

  struct Case {
    const char* name;
    std::map<std::string, json::Bytes> components;
    std::string message;
  };
  const Case cases[] = {
      {"unknown key", {{"helth", json::toBytes("{}")}}, "No component registered for key: helth"},
      {"member for an entity that is not alive",
       {{"hp", json::toBytes(R"({"1":{"current":1},"9":{"current":1}})")}},
       "Saved component 'hp' belongs to Entity(9), which is not among the living entities."},
      {"bad record", {{"spot", json::toBytes(R"({"1":{"note":"x"}})")}}, "1: No value associated with key \"x\"."},
  };
  // The world is built outside the try block, because ids 0 to 2 under counter 5 are sound. The
  // refusal has to come from restoreStores, with exactly this message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WorldSave save{5, {0, 1, 2}, 1, 0, c.components};
    World world(save);
    try {
      world.restoreStores(save.components, registry);
      // Without this, a save that opened quietly would pass the test.
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }

  // A missing "components" member and text that is not Base64 both fail while decoding, before
  // there is a World.
  EXPECT_THROW(json::decodeText<WorldSave>(R"({"livingEntities":[],"nextEntityID":0,"rngState":1,"tick":0})"),
               json::DecodeError);
  EXPECT_THROW(json::decodeText<WorldSave>(
                   R"({"components":{"hp":"@@"},"livingEntities":[],"nextEntityID":0,"rngState":1,"tick":0})"),
               json::DecodeError);
}

}  // namespace
}  // namespace tolvex
