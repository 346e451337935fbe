#include "ecs/world_save_io.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ecs/component_bootstrap.h"
#include "ecs/component_registry.h"
#include "ecs/component_samples.h"
#include "ecs/components/all.h"
#include "json/base64.h"

namespace tolvex {
namespace {

class WorldSaveIO : public ::testing::Test {
 protected:
  void SetUp() override {
    ::testing::internal::CaptureStdout();
    ComponentBootstrap::registerAll(registry);
    ::testing::internal::GetCapturedStdout();
  }

  // Every registered component in each of its sample forms, gaps in the ids,
  // and stores of every size: Position on every entity and Name on every
  // other one are written by walking the living ids, the rest by sorting.
  World sampleWorld() {
    World world(7);
    for (const auto& type : samples::registeredTypes()) {
      const auto* sample = samples::sampleFor(type.key);
      EXPECT_NE(sample, nullptr) << type.key;
      if (!sample) continue;
      for (const auto text : {sample->full, sample->minimal, sample->written}) {
        const Entity e = world.createEntity();
        registry.addComponent(std::string(type.key), json::parse(text), e, world);
      }
      world.destroyEntity(world.createEntity());
    }
    std::vector<Entity> living(world.livingEntities().begin(), world.livingEntities().end());
    std::sort(living.begin(), living.end());
    for (std::size_t i = 0; i < living.size(); ++i) {
      world.addComponent(Position{TileCoord{static_cast<std::int64_t>(i), -7}}, living[i]);
      if (i % 2 == 0) world.addComponent(Name{"Name \"" + std::to_string(i) + "\" é"}, living[i]);
    }
    world.addComponent(Contributors{{{3, 12}}, 4.5}, living.front());
    world.tick = 12;
    world.rng.next();
    return world;
  }

  ComponentRegistry registry;
};

// The stores written straight from the components hold the bytes the tree
// gives, for every component type in every sample form.
TEST_F(WorldSaveIO, WritesTheBytesOfTheTree) {
  const World world = sampleWorld();
  const WorldSave expected = world.encodeForSave(registry);
  ASSERT_EQ(expected.components.size(), 53u);

  const WorldSave saved = saveWorld(world, registry);
  for (const auto& [key, bytes] : expected.components) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(saved.components.contains(key));
    EXPECT_EQ(json::asText(saved.components.at(key)), json::asText(bytes));
  }
  EXPECT_EQ(saved, expected);

  // The whole world as a document, each store Base64-encoded as it grows.
  json::Writer out;
  writeWorld(out, world, registry);
  EXPECT_EQ(json::asText(out.take()), json::encodeText(expected));
}

TEST_F(WorldSaveIO, AStoreHoldingAnEntityThatIsNotAliveIsWrittenWhole) {
  World world = sampleWorld();
  // Only by reaching past the World, which never keeps such a member.
  auto* names = static_cast<ComponentStore<Name>*>(world.store(componentTypeID<Name>()));
  names->storage.emplace(Entity{100000}, Name{"Ghost"});
  names->storage.emplace(Entity{1}, Name{"Early ghost"});
  world.destroyEntity(Entity{3});
  names->storage.emplace(Entity{3}, Name{"Gone"});

  const auto expected = names->encodeContents(registry);
  ASSERT_TRUE(expected);
  std::vector<EntityID> living;
  for (const Entity e : world.livingEntities()) living.push_back(e.id);
  std::sort(living.begin(), living.end());
  for (const bool encoded : {false, true}) {
    SCOPED_TRACE(encoded);
    json::Writer out;
    if (encoded) out.beginEncoded();
    registry.writeStore("name", *names, living, out);
    if (encoded) out.endEncoded();
    EXPECT_EQ(json::asText(out.take()), encoded ? "\"" + json::base64Encode(expected->second) + "\""
                                                : std::string(json::asText(expected->second)));
  }
  json::Writer out;
  EXPECT_THROW(registry.writeStore("position", *names, living, out), RegistryError);
  EXPECT_THROW(registry.writeStore("helth", *names, living, out), RegistryError);
}

// A store's text is taken from those kept only while the store is as it was:
// every kind of change between two saves is seen, and stores past the room
// kept are written afresh.
TEST_F(WorldSaveIO, KeptStoreTextsAreTakenOnlyWhileTheirStoreIsUnchanged) {
  World world = sampleWorld();
  std::vector<Entity> living(world.livingEntities().begin(), world.livingEntities().end());
  std::sort(living.begin(), living.end());
  const Entity first = living.front();
  const Entity named = living[2];
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"nothing", [] {}},
      {"a write", [&] { world.addComponent(Position{TileCoord{90, 91}}, first); }},
      {"the same value written again", [&] { world.addComponent(Position{TileCoord{90, 91}}, first); }},
      {"a new holder", [&] { world.addComponent(Name{"Newcomer"}, world.createEntity()); }},
      {"a removal", [&] { world.removeComponent<Name>(named); }},
      {"a destroyed holder", [&] { world.destroyEntity(first); }},
      {"a restore", [&] {
         const WorldSave before = world.encodeForSave(registry);
         World restored(before);
         restored.restoreStores(before.components, registry);
         world = std::move(restored);
       }},
  };
  StoreTexts kept;
  StoreTexts tight(4096);
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change();
    const WorldSave expected = saveWorld(world, registry);
    EXPECT_EQ(saveWorld(world, registry, &kept), expected);
    EXPECT_EQ(saveWorld(world, registry, &tight), expected);
    EXPECT_LE(tight.bytes(), std::size_t{4096});
    EXPECT_GT(kept.bytes(), tight.bytes());
  }
}

}  // namespace
}  // namespace tolvex
