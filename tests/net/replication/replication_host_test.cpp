/*
 * Checks what ReplicationHost::takeDelta reports and what it holds back. Building a
 * ReplicationHost puts a change log and an event tap on a GameBridge; a test then alters the
 * bridge directly and takes a delta, which ends one period and starts the next, so what was sent
 * must not come again without a new change. The first delta also carries the story and a roster
 * that is not empty, so the fixture takes and discards one. What counts for a component is what
 * the players already hold, not how often it was written.
 */
#include "net/replication/replication_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ecs/component_registry.h"
#include "ecs/components/all.h"
#include "ecs/world_changes.h"
#include "game/core/bridge_fixture.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"

namespace tolvex::net {
namespace {

using tolvex::testing::newWorld;

// Keeps the order of the delta, so a result can check the order of patches as well as their
// presence.
std::vector<std::string> patchKeys(const WorldDelta& delta, EntityID entity) {
  std::vector<std::string> keys;
  for (const auto& p : delta.patches) {
    if (p.entity == entity) keys.push_back(p.key);
  }
  return keys;
}

// Returns a pointer into the delta, valid while that delta lives and its patches stay as they are,
// or null when the entity has no patch under the key.
const WorldDelta::Patch* findPatch(const WorldDelta& delta, EntityID entity, const std::string& key) {
  for (const auto& p : delta.patches) {
    if (p.entity == entity && p.key == key) return &p;
  }
  return nullptr;
}

std::vector<std::int64_t> chronicleIDs(const WorldDelta& delta) {
  std::vector<std::int64_t> ids;
  for (const auto& e : delta.chronicle) ids.push_back(e.id);
  return ids;
}

ChronicleEntry worldLine(std::int64_t id) {
  return ChronicleEntry{id, {}, "Line " + std::to_string(id) + ".", ChronicleEntry::Kind::world, 1.0};
}

class ReplicationHostTest : public ::testing::Test {
 protected:
  ReplicationHostTest() : bridge(newWorld()), replication(std::make_unique<ReplicationHost>(*bridge)) {
    // The first delta carries the roster and the story once; the cases below
    // start from a quiet host.
    replication->takeDelta();
  }

  World& world() { return bridge->world; }

  // An entity that the players already know, with its health sent.
  Entity knownEntity(Health health = {10, 10}) {
    const Entity e = world().createEntity();
    world().addComponent(health, e);
    // Ends the period in which the entity was made, so the caller's next delta starts from players
    // who hold it with this health.
    const WorldDelta first = replication->takeDelta();
    EXPECT_NE(findPatch(first, e.id, "health"), nullptr);
    return e;
  }

  std::unique_ptr<GameBridge> bridge;
  // Declared after the bridge it was built on, so it is destroyed first and takes its log and tap
  // off a bridge that still exists.
  std::unique_ptr<ReplicationHost> replication;
};

TEST_F(ReplicationHostTest, WhatExistedBeforeStartingIsNotSent) {
  const WorldDelta delta = replication->takeDelta();
  EXPECT_TRUE(delta.created.empty());
  EXPECT_TRUE(delta.patches.empty());
  EXPECT_TRUE(delta.chronicle.empty()) << "the hero's arrival line predates replication";
  EXPECT_TRUE(delta.newChunks.empty()) << "the chunks of the new world predate replication";
  // The time and the id counter are filled in even here, so isEmpty does not count them.
  EXPECT_TRUE(delta.isEmpty());
  EXPECT_EQ(delta.gameTime, bridge->gameTime);
  EXPECT_EQ(delta.nextEntityID, world().nextEntityID());
}

TEST_F(ReplicationHostTest, AnEntityBornAndGoneWithinOnePeriodIsNeverSeen) {
  const Entity e = world().createEntity();
  world().addComponent(Health{5, 9}, e);
  world().addComponent(Health{4, 9}, e);
  world().destroyEntity(e);

  const WorldDelta delta = replication->takeDelta();
  EXPECT_TRUE(delta.created.empty());
  EXPECT_TRUE(delta.destroyed.empty());
  EXPECT_TRUE(delta.patches.empty());
  // With an id of 50 the counter moves to 51, although the players hear nothing else of 50. This
  // value is how a device learns that the id is taken.
  EXPECT_EQ(delta.nextEntityID, e.id + 1) << "the id is still spent";
}

TEST_F(ReplicationHostTest, ANewEntityGetsOnePatchPerSentComponentInTypeOrder) {
  const Entity low = world().createEntity();
  const Entity high = world().createEntity();
  // The higher id is written first, so the order of writing is not the order
  // of the patches.
  world().addComponent(Mana{3, 7}, high);
  // Spawner and DespawnTimer are held back by hostOnly, so neither they nor Contributors may show
  // up in the expected lists below.
  for (const Entity e : {high, low}) {
    world().addComponent(Position{TileCoord{4, -2}}, e);
    world().addComponent(Health{8, 12}, e);
    world().addComponent(Spawner{}, e);
    world().addComponent(DespawnTimer{30.0}, e);
    world().addComponent(Contributors{}, e);  // no key: never sent
  }

  const WorldDelta delta = replication->takeDelta();
  EXPECT_EQ(delta.created, (std::vector<EntityID>{low.id, high.id}));

  // Takes a type's rank from std::hash of its id. That agrees with the order of the patches as
  // long as the hash rises with the type order the host sorts by.
  const auto order = [&](const std::string& key) {
    for (const auto& [k, type] : bridge->registry.savedTypes()) {
      if (k == key) return static_cast<std::int64_t>(std::hash<ComponentTypeID>{}(type));
    }
    ADD_FAILURE() << key;
    return std::int64_t{0};
  };
  for (const Entity e : {low, high}) {
    SCOPED_TRACE(e.id);
    std::vector<std::string> expected{"health", "position"};
    if (e == high) expected.push_back("mana");
    std::sort(expected.begin(), expected.end(), [&](auto& a, auto& b) { return order(a) < order(b); });
    EXPECT_EQ(patchKeys(delta, e.id), expected);
    for (const auto& key : expected) {
      const auto* p = findPatch(delta, e.id, key);
      ASSERT_TRUE(p && p->data);
      const auto type = bridge->registry.savedTypes();
      const auto it = std::find_if(type.begin(), type.end(), [&](auto& kt) { return kt.first == key; });
      // The patch must hold the same bytes as encodeOne, the form in which mirrorMismatches also
      // compares the two sides.
      EXPECT_EQ(*p->data, *world().store(it->second)->encodeOne(e));
    }
  }
  // Patches run by entity id first.
  ASSERT_FALSE(delta.patches.empty());
  EXPECT_TRUE(
      std::is_sorted(delta.patches.begin(), delta.patches.end(), [](auto& a, auto& b) { return a.entity < b.entity; }));

  EXPECT_TRUE(replication->takeDelta().patches.empty()) << "sent once";
}

TEST_F(ReplicationHostTest, OnlyComponentsWhoseJSONChangedAreSent) {
  const Entity e = knownEntity(Health{10, 10});

  struct Case {
    const char* name;
    std::function<void()> change;
    std::optional<std::string> expectedData;
  };
  // The cases share one entity and run in this order, each starting from the health sent last:
  // 10/10 stays through the first two, then 7/10 goes out, then 10/10 again. The last is sent
  // because the comparison is with the latest value sent, not with every value ever sent.
  const Case cases[] = {
      {"written with the same value",
       [&] {
         world().addComponent(Health{10, 10}, e);
       },
       std::nullopt},
      {"set and set back",
       [&] {
         world().addComponent(Health{3, 10}, e);
         world().addComponent(Health{10, 10}, e);
       },
       std::nullopt},
      {"changed",
       [&] {
         world().addComponent(Health{7, 10}, e);
       },
       R"({"current":7,"max":10})"},
      {"changed back to a value sent earlier",
       [&] {
         world().addComponent(Health{10, 10}, e);
       },
       R"({"current":10,"max":10})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const WorldDelta delta = replication->takeDelta();
    if (!c.expectedData) {
      EXPECT_TRUE(delta.patches.empty());
      continue;
    }
    ASSERT_EQ(delta.patches.size(), 1u);
    EXPECT_EQ(delta.patches[0].entity, e.id);
    EXPECT_EQ(delta.patches[0].key, "health");
    ASSERT_TRUE(delta.patches[0].data);
    EXPECT_EQ(json::asText(*delta.patches[0].data), *c.expectedData);
  }
}

// A patch without data marks the removal. Once it is sent, players hold no health, so a later
// value is compared with nothing and not with the old 10/10.
TEST_F(ReplicationHostTest, ARemovalIsSentOnceWithoutData) {
  const Entity e = knownEntity();
  world().removeComponent<Health>(e);
  const WorldDelta removed = replication->takeDelta();
  ASSERT_EQ(removed.patches.size(), 1u);
  EXPECT_EQ(removed.patches[0].key, "health");
  EXPECT_FALSE(removed.patches[0].data);

  // Put back and taken away again between two deltas: the players already
  // know it is gone.
  world().addComponent(Health{1, 1}, e);
  world().removeComponent<Health>(e);
  EXPECT_TRUE(replication->takeDelta().patches.empty());

  // Back for real: sent whole, though its bytes were sent before the removal.
  world().addComponent(Health{10, 10}, e);
  const WorldDelta back = replication->takeDelta();
  ASSERT_EQ(back.patches.size(), 1u);
  EXPECT_TRUE(back.patches[0].data);
}

TEST_F(ReplicationHostTest, RemovingWhatTheWelcomeCarriedIsSent) {
  // The hero's entity and its components predate replication: the players
  // have them from their saved world, though no patch ever carried them.
  const Entity old = *bridge->hero->entity;
  ASSERT_TRUE(world().hasComponent<Position>(old));
  world().removeComponent<Position>(old);
  const WorldDelta removed = replication->takeDelta();
  ASSERT_EQ(removed.patches.size(), 1u);
  EXPECT_EQ(removed.patches[0].entity, old.id);
  EXPECT_EQ(removed.patches[0].key, "position");
  EXPECT_FALSE(removed.patches[0].data);

  world().addComponent(Position{TileCoord{1, 1}}, old);
  world().removeComponent<Position>(old);
  EXPECT_TRUE(replication->takeDelta().patches.empty()) << "already sent as removed";

  // An entity made while replicating started out with nothing on the
  // devices: a component added and dropped between two deltas never existed
  // for them.
  const Entity young = knownEntity();
  world().addComponent(Mana{1, 1}, young);
  world().removeComponent<Mana>(young);
  EXPECT_TRUE(replication->takeDelta().patches.empty());
}

TEST_F(ReplicationHostTest, ADestroyedEntityIsListedAndGetsNoPatch) {
  const Entity gone = knownEntity();
  const Entity old = world().createEntity();  // sent in no patch yet
  // Announces old as created. Without this take it would be born and gone in one period and would
  // be missing from destroyed.
  replication->takeDelta();
  // Leaves a change waiting for an entity that then dies. It must be dropped, since a patch for an
  // unknown id makes a device adopt the entity.
  world().addComponent(Health{2, 10}, gone);
  world().destroyEntity(gone);
  world().destroyEntity(old);

  const WorldDelta delta = replication->takeDelta();
  EXPECT_EQ(delta.destroyed, (std::vector<EntityID>{gone.id, old.id}));
  EXPECT_TRUE(delta.patches.empty());
  EXPECT_TRUE(replication->takeDelta().destroyed.empty());
}

TEST_F(ReplicationHostTest, HostOnlyComponentsNeverLeave) {
  const Entity e = knownEntity();
  world().addComponent(Spawner{{"wolf"}, {1}, 12.0, std::nullopt}, e);
  world().addComponent(DespawnTimer{9.0}, e);
  EXPECT_TRUE(replication->takeDelta().patches.empty());
  world().removeComponent<Spawner>(e);
  world().removeComponent<DespawnTimer>(e);
  EXPECT_TRUE(replication->takeDelta().patches.empty());
  // mirrorMismatches skips this same set, so a key added to it also leaves the comparison of host
  // and device.
  EXPECT_EQ(ReplicationHost::hostOnly(), (std::set<std::string>{"spawner", "despawn_timer"}));
}

TEST(ReplicationHostChronicle, SendsTheLinesPastTheNewestCovered) {
  auto bridge = newWorld();
  std::vector<ChronicleEntry> lines;
  for (std::int64_t id = 1; id <= 15; ++id) lines.push_back(worldLine(id));
  bridge->restoreChronicle(lines);
  ReplicationHost replication(*bridge);

  bridge->chronicle("Aria slew a wolf.", ChronicleEntry::Kind::slay);
  bridge->chronicle("The sky darkens.", ChronicleEntry::Kind::world);
  const WorldDelta delta = replication.takeDelta();
  EXPECT_EQ(chronicleIDs(delta), (std::vector<std::int64_t>{16, 17}));
  ASSERT_EQ(delta.chronicle.size(), 2u);
  EXPECT_EQ(delta.chronicle[1].text, "The sky darkens.");
  EXPECT_TRUE(replication.takeDelta().chronicle.empty());

  // An emptied chronicle sends nothing and forgets nothing.
  bridge->forgetChronicle();
  EXPECT_TRUE(replication.takeDelta().chronicle.empty());
}

TEST(ReplicationHostRoster, RosterWhenNotEmptyAndStoryAlwaysComeFirstThenOnlyOnChange) {
  auto bridge = newWorld();
  ReplicationHost replication(*bridge);
  const WorldDelta first = replication.takeDelta();
  ASSERT_TRUE(first.roster);
  EXPECT_EQ(*first.roster, bridge->roster());
  ASSERT_FALSE(first.roster->empty()) << "the world's hero has an entity";
  ASSERT_TRUE(first.storyWorld);
  EXPECT_EQ(*first.storyWorld, bridge->quests.storyWorld);

  const WorldDelta quiet = replication.takeDelta();
  EXPECT_FALSE(quiet.roster);
  EXPECT_FALSE(quiet.storyWorld);

  // A hero's map is part of the roster, so a move alone is enough to send the roster again; the
  // same goes for the story and one more name in slain.
  bridge->hero->currentMap = MapID::Map::cave;
  bridge->quests.storyWorld.slain.push_back("ancient_wyrm");
  const WorldDelta changed = replication.takeDelta();
  ASSERT_TRUE(changed.roster);
  EXPECT_EQ(changed.roster->front().map, MapID::Map::cave);
  ASSERT_TRUE(changed.storyWorld);
  EXPECT_EQ(changed.storyWorld->slain, (std::vector<std::string>{"ancient_wyrm"}));
}

TEST(ReplicationHostRoster, AnEmptyRosterIsNotSent) {
  auto bridge = newWorld();
  // Done before replication starts, so the first delta, which would otherwise carry the roster,
  // has no hero with an entity to list. The story goes out regardless.
  bridge->hero->entity.reset();
  ReplicationHost replication(*bridge);
  const WorldDelta first = replication.takeDelta();
  EXPECT_FALSE(first.roster);
  EXPECT_TRUE(first.storyWorld);
}

TEST(ReplicationHostWorldState, NewChunksAndTheTownFlag) {
  auto bridge = newWorld();
  ReplicationHost replication(*bridge);
  replication.takeDelta();

  const ChunkCoord fresh{1000, -1000};
  ASSERT_FALSE(bridge->overworld.generatedChunks.contains(fresh));
  bridge->overworld.generatedChunks.insert(fresh);
  bridge->magic.cityGenerated = true;
  const WorldDelta delta = replication.takeDelta();
  EXPECT_EQ(delta.newChunks, (std::vector<ChunkCoord>{fresh}));
  EXPECT_TRUE(delta.cityGenerated);

  // The flag is reported as it stands at the take, so turning it off shows as false in the next
  // delta; the chunk, by contrast, is sent once.
  bridge->magic.cityGenerated = false;
  const WorldDelta next = replication.takeDelta();
  EXPECT_TRUE(next.newChunks.empty());
  EXPECT_FALSE(next.cityGenerated);
}

TEST(ReplicationHostEvents, EventsArriveInOrderOnceAndWaitWhileThereIsNoLog) {
  auto bridge = newWorld();
  ReplicationHost replication(*bridge);
  replication.takeDelta();

  bridge->pendingHealEvents.push_back(HealEvent{3});
  bridge->pendingFloatingTexts.push_back(FloatingTextEvent{"+1", TileCoord{1, 1}});
  // Takes away the change log but leaves the tap, so the heal of 4 is still collected while the
  // new entity goes unrecorded.
  bridge->world.changes.reset();
  bridge->pendingHealEvents.push_back(HealEvent{4});
  const Entity unlogged = bridge->world.createEntity();

  // Without a log the delta still carries the id counter read from the world, but no events,
  // roster or story. The events are kept back, not dropped, and come with the first take once a
  // log is there.
  const WorldDelta without = replication.takeDelta();
  EXPECT_TRUE(without.events.empty());
  EXPECT_TRUE(without.created.empty());
  EXPECT_FALSE(without.roster);
  EXPECT_FALSE(without.storyWorld);
  EXPECT_FALSE(without.cityGenerated);
  EXPECT_EQ(without.nextEntityID, unlogged.id + 1);

  bridge->world.changes = std::make_shared<WorldChanges>();
  const WorldDelta with = replication.takeDelta();
  // One sequence across two queues, in the order of the pushes and spanning the gap without a log.
  EXPECT_EQ(with.events,
            (std::vector<SceneEvent>{SceneEvent(HealEvent{3}), SceneEvent(FloatingTextEvent{"+1", TileCoord{1, 1}}),
                                     SceneEvent(HealEvent{4})}));
  EXPECT_TRUE(replication.takeDelta().events.empty());
}

TEST(ReplicationHostLifetime, StoppingOrGoingLeavesTheBridgeSafe) {
  auto bridge = newWorld();
  {
    ReplicationHost replication(*bridge);
    EXPECT_TRUE(bridge->world.changes);
    EXPECT_TRUE(bridge->eventTap);
    replication.stop();
    EXPECT_FALSE(bridge->world.changes);
    EXPECT_FALSE(bridge->eventTap);
    // Stopped, it still answers with the empty delta.
    bridge->pendingHealEvents.push_back(HealEvent{1});
    EXPECT_TRUE(replication.takeDelta().events.empty());
  }

  // A tap copied away before its replication went must do nothing after.
  std::function<void(const SceneEvent&)> kept;
  {
    ReplicationHost replication(*bridge);
    // The copy outlives its host, so the call further down has to find that out by itself and drop
    // the event.
    kept = bridge->eventTap;
  }
  EXPECT_FALSE(bridge->world.changes);
  EXPECT_FALSE(bridge->eventTap);
  kept(SceneEvent(HealEvent{2}));

  // A second replication replaces the first; the first going does not undo
  // the second.
  auto firstOne = std::make_unique<ReplicationHost>(*bridge);
  // Puts its own log and tap on the bridge in place of those of firstOne. When firstOne goes, it
  // has to leave them alone because they are no longer its own.
  ReplicationHost secondOne(*bridge);
  firstOne.reset();
  ASSERT_TRUE(bridge->world.changes);
  bridge->pendingHealEvents.push_back(HealEvent{5});
  EXPECT_EQ(secondOne.takeDelta().events, (std::vector<SceneEvent>{SceneEvent(HealEvent{5})}));
}

}  // namespace
}  // namespace tolvex::net
