/*
 * Checks that the registered component types survive a trip through a saved world. The bootstrap
 * fills a registry that links each type to a text key; a world encodes its stores under those
 * keys, and a new world is built from the save before the registry puts the stores back. That
 * order matters, since a component is accepted only for an entity that is already alive. Other
 * tests feed damaged stores and odd member names to the same restore step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ecs/component_bootstrap.h"
#include "ecs/component_registry.h"
#include "ecs/component_samples.h"
#include "ecs/components/all.h"
#include "ecs/world.h"
#include "ecs/world_save.h"
#include "json/json.h"

namespace tolvex {
namespace {

// Returns what the bootstrap prints, which also keeps its message out of the test output. The
// capture must be ended before another one starts.
std::string registerAllPrinting(ComponentRegistry& registry) {
  ::testing::internal::CaptureStdout();
  ComponentBootstrap::registerAll(registry);
  return ::testing::internal::GetCapturedStdout();
}

TEST(ComponentBootstrap, RegistersEveryKeyOnceAndSaysSo) {
  ComponentRegistry registry;
  EXPECT_EQ(registerAllPrinting(registry), "[Bootstrap] Registered 53 component types\n");

  std::set<std::string> expected;
  // The sample list is the reference: the registry must hold exactly its keys, so a type added to
  // one and not the other fails here.
  for (const auto& t : samples::registeredTypes()) {
    expected.insert(std::string(t.key));
    EXPECT_EQ(registry.key(t.type), std::string(t.key));
  }
  const auto keys = registry.allKeys();
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), expected);
  EXPECT_EQ(keys.size(), 53u);
  EXPECT_EQ(registry.keyFor<CreatureAI>(), "ai");
  // Kill credit has no key, so it is never saved or sent.
  EXPECT_EQ(registry.keyFor<Contributors>(), std::nullopt);

  // Registering again into the same registry must neither fail nor add keys.
  EXPECT_EQ(registerAllPrinting(registry), "[Bootstrap] Registered 53 component types\n");
  EXPECT_EQ(registry.allKeys().size(), 53u);

  ::testing::internal::CaptureStdout();
  // Without an argument the types go into the shared registry, which outlives this test.
  ComponentBootstrap::registerAll();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Bootstrap] Registered 53 component types\n");
  EXPECT_EQ(ComponentRegistry::shared().allKeys().size(), 53u);
}

// Each test gets its own filled registry, so none depends on the shared one or on the order of the
// tests.
class BootstrapRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { registerAllPrinting(registry); }
  ComponentRegistry registry;
};

// A world holding every registered component type (each with a full record
// and a minimal one) reads back from its save with every one-component
// encoding byte-identical, and saves again to the same WorldSave.
TEST_F(BootstrapRoundTrip, EveryComponentSurvivesSaveAndReopen) {
  World world(42);
  std::vector<std::pair<ComponentTypeID, Entity>> placed;
  for (const auto& type : samples::registeredTypes()) {
    const auto* sample = samples::sampleFor(type.key);
    // Fatal, because the sample is dereferenced next; a registered type without a sample stops the
    // test here.
    ASSERT_NE(sample, nullptr) << type.key;
    for (const auto text : {sample->full, sample->minimal}) {
      const Entity e = world.createEntity();
      registry.addComponent(std::string(type.key), json::parse(text), e, world);
      placed.emplace_back(type.type, e);
    }
    // Uses up an id and frees it, so a restore that simply renumbered entities from zero would not
    // match.
    world.destroyEntity(world.createEntity());  // gaps in the ids
  }
  const Entity creature = placed.front().second;
  world.addComponent(Contributors{{{3, 12}}, 4.5}, creature);
  // Moves the generator and the tick off their starting values, so that a save that left them out
  // would be noticed.
  world.rng.next();
  world.tick = 99;

  const WorldSave save = world.encodeForSave(registry);
  EXPECT_EQ(save.components.size(), 53u);
  EXPECT_FALSE(save.components.contains("contributors"));

  // Through the text of a saved file, Base64 and all.
  const WorldSave reread = json::decodeText<WorldSave>(json::encodeText(save));
  // Brings back the living entities first; the stores in the next line need them.
  World restored(reread);
  for (const auto& [key, bytes] : reread.components) registry.restoreComponents(key, bytes, restored);

  for (const auto& [type, entity] : placed) {
    SCOPED_TRACE(*registry.key(type) + " of " + entity.description());
    const auto* before = world.store(type);
    const auto* after = restored.store(type);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    // Compares the encoded bytes, so component types need no equality operator for this check.
    const auto bytes = before->encodeOne(entity);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(after->encodeOne(entity), bytes);
  }
  // The creature itself is restored, but its kill credit is gone because that type has no key.
  EXPECT_FALSE(restored.hasComponent<Contributors>(creature));
  EXPECT_EQ(restored.encodeForSave(registry), save);
  // Both worlds must hand out the same next id. This comes after the save comparison because
  // creating an entity changes the world.
  EXPECT_EQ(restored.createEntity(), world.createEntity());
  EXPECT_EQ(restored.rng, world.rng);
}

// Each store fails with a message that points to the cause, and nothing of it is kept: in "entity
// not alive" the record for entity 0 is good, yet the unknown entity 5 stops it from being added
// as well.
TEST_F(BootstrapRoundTrip, DamagedStoresFailClearlyAndAddNothing) {
  struct Case {
    const char* name;
    const char* key;
    const char* store;
    const char* message;  // a part of the error's text
  };
  const Case cases[] = {
      {"key not registered", "helth", R"({"0":{"current":1,"max":2}})", "No component registered for key: helth"},
      {"entity not alive", "name", R"({"0":{"value":"a"},"5":{"value":"x"}})", "Entity(5)"},
      {"bad record", "name", R"({"0":{"val":"a"}})", "value"},
      {"not an object", "name", R"([{"value":"a"}])", "object"},
      {"not JSON", "name", R"({"0":)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorldSave save;
    save.nextEntityID = 1;
    // Entity 0 is the only one alive, so a record for entity 5 has no owner.
    save.livingEntities = {0};
    save.components[c.key] = json::toBytes(c.store);
    World world(save);
    try {
      registry.restoreComponents(c.key, save.components.at(c.key), world);
      ADD_FAILURE() << "restored without an error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(world.hasComponent<Name>(Entity{0}));
  }

  try {
    WorldSave save;
    World world(save);
    // An unregistered key is an error even for a store with no records, and it has its own
    // exception type.
    registry.restoreComponents("helth", json::toBytes("{}"), world);
    ADD_FAILURE();
  } catch (const RegistryError& e) {
    EXPECT_STREQ(e.what(), "No component registered for key: helth");
  }
}

// A member name that is not a number is passed over without an error, unlike a number whose entity
// is not alive. "+7" does parse, as entity 7, so its amount of 2 is kept while "abc" is skipped.
TEST_F(BootstrapRoundTrip, MemberNamesThatAreNoIdsAreSkipped) {
  WorldSave save;
  save.nextEntityID = 13;
  save.livingEntities = {7, 12};
  World world(save);
  registry.restoreComponents("gold", json::toBytes(R"({"12":{"amount":1},"+7":{"amount":2},"abc":{"amount":3}})"),
                             world);
  EXPECT_EQ(world.getComponent<Gold>(Entity{12})->amount, 1);
  EXPECT_EQ(world.getComponent<Gold>(Entity{7})->amount, 2);
}

}  // namespace
}  // namespace tolvex
