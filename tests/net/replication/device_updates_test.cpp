/*
 * Exercises applyWorldDelta and applyHeroUpdate, the two calls that write a host's update into a
 * device's GameBridge. Each test takes a fresh world from the fixture, applies one or more updates
 * built by hand and reads the bridge back. Optional parts of an update that are absent leave the
 * device's state alone, while gameTime and cityGenerated are written as they come. Ids in a delta
 * are shared by both sides, so entities, roster heroes and inventory slots are matched by id.
 */
#include "net/replication/device_updates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ecs/components/all.h"
#include "game/core/bridge_fixture.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/items/inventory_slot.h"
#include "json/json.h"
#include "net/protocol/message_samples.h"
#include "net/protocol/net_message.h"
#include "net/protocol/world_delta.h"

namespace tolvex::net {
namespace {

using tolvex::net::testing::deltaWith;
using tolvex::testing::newWorld;

ChronicleEntry heroLine(std::int64_t id) {
  return ChronicleEntry{id, {"Aria"}, "Line " + std::to_string(id) + ".", ChronicleEntry::Kind::arrival, 2.0};
}

class DeviceUpdatesTest : public ::testing::Test {
 protected:
  DeviceUpdatesTest() : bridge(newWorld()) {}

  World& world() { return bridge->world; }
  // Skips 100 ids past the counter, so the entity is one the world has not handed out. The counter
  // itself stays put: two calls with no change in between return the same id.
  Entity fresh() { return Entity{world().nextEntityID() + 100}; }

  std::unique_ptr<GameBridge> bridge;
};

TEST_F(DeviceUpdatesTest, APatchForAnUnknownEntityAdoptsItFirst) {
  const Entity stranger = fresh();
  ASSERT_FALSE(world().isAlive(stranger));
  applyWorldDelta(*bridge, deltaWith([&](WorldDelta& d) {
    // If the counter stands at 40, the stranger is 140 and this value is 141. The device must end
    // above 140, or its next new entity could take the stranger's id.
    d.nextEntityID = stranger.id + 1;
    d.patches = {{stranger.id, "health", json::toBytes(R"({"current":4,"max":9})")}};
  }));
  EXPECT_TRUE(world().isAlive(stranger));
  const Health* health = world().findComponent<Health>(stranger);
  ASSERT_TRUE(health);
  EXPECT_EQ(health->current, 4);
  EXPECT_EQ(health->max, 9);
  EXPECT_TRUE(bridge->dirtyEntities.contains(stranger));
  EXPECT_GT(world().nextEntityID(), stranger.id);
}

// dirtyEntities must gain the entity for each patch that names it, even when the patch cannot be
// applied. Bad data is dropped without throwing and leaves the component already held intact.
TEST_F(DeviceUpdatesTest, PatchesThatChangeNothingStillMarkTheirEntity) {
  struct Case {
    const char* name;
    WorldDelta::Patch patch;
  };
  const Entity e = world().createEntity();
  world().addComponent(Health{6, 6}, e);
  // A patch without data asks for a removal, one with data for a write. The cases pair both kinds
  // with a reason for having no effect: nothing to remove, unreadable bytes, a wrong field type or
  // an unknown key.
  const Case cases[] = {
      {"removing a component the entity lacks", {e.id, "mana", std::nullopt}},
      {"data that is not JSON", {e.id, "health", json::toBytes("{not json")}},
      {"JSON that is not the component", {e.id, "health", json::toBytes(R"({"current":"lots"})")}},
      {"a key nobody registered", {e.id, "helth", json::toBytes(R"({"current":1,"max":1})")}},
      {"removing under a key nobody registered", {e.id, "helth", std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Adding Health above, or an earlier case, may have marked the entity already; without this
    // the last check could pass on an old mark.
    bridge->dirtyEntities.clear();
    applyWorldDelta(*bridge, deltaWith([&](WorldDelta& d) { d.patches = {c.patch}; }));
    const Health* health = world().findComponent<Health>(e);
    ASSERT_TRUE(health);
    EXPECT_EQ(health->current, 6);
    EXPECT_FALSE(world().hasComponent<Mana>(e));
    EXPECT_TRUE(bridge->dirtyEntities.contains(e));
  }

  applyWorldDelta(*bridge, deltaWith([&](WorldDelta& d) { d.patches = {{e.id, "health", std::nullopt}}; }));
  EXPECT_FALSE(world().hasComponent<Health>(e)) << "a real removal";
}

TEST_F(DeviceUpdatesTest, APatchedItemShowsInTheSlotsHoldingIt) {
  // The host sends a hero's save only when its item ids change: a stack used
  // up by one arrives as a patch of the item alone.
  Hero& hero = *bridge->hero;
  ASSERT_FALSE(hero.inventory.empty());
  const auto stack = std::find_if(hero.inventory.begin(), hero.inventory.end(), [&](const InventorySlot& slot) {
    return world().hasComponent<StackCount>(slot.entity);
  });
  ASSERT_NE(stack, hero.inventory.end()) << "a new hero carries some stack";
  // These are copies because applying the patch may rewrite the slot. The slot is then looked up
  // again by id instead of through the old iterator.
  const std::int64_t count = stack->count;
  const EntityID id = stack->id;
  const std::string cardID = stack->cardID;

  applyWorldDelta(*bridge, deltaWith([&](WorldDelta& d) {
    // For a stack of 3 this sends {"count":8}. The patch names the item's entity, yet the slot has
    // to show 8 too, since it keeps its own copy of the number.
    d.patches = {{id, "stack_count", json::toBytes(R"({"count":)" + std::to_string(count + 5) + "}")}};
  }));
  const auto after = std::find_if(hero.inventory.begin(), hero.inventory.end(),
                                  [&](const InventorySlot& slot) { return slot.id == id; });
  ASSERT_NE(after, hero.inventory.end());
  EXPECT_EQ(after->count, count + 5);
  EXPECT_EQ(after->cardID, cardID);
}

TEST_F(DeviceUpdatesTest, DestroyedEntitiesLeaveTheBoardAndTheTarget) {
  const Entity target = world().createEntity();
  const Entity other = world().createEntity();
  bridge->currentTarget() = target;
  bridge->dirtyEntities.insert(target);
  const std::size_t pickupsBefore = bridge->recentPickups.size();

  // One id is alive on the device and the other is unknown to it. The known one must stop being
  // the target, lose its dirty mark and join recentPickups; the unknown one must add nothing, so
  // the list grows by one and not two.
  applyWorldDelta(*bridge, deltaWith([&](WorldDelta& d) { d.destroyed = {target.id, fresh().id}; }));
  EXPECT_FALSE(world().isAlive(target));
  EXPECT_FALSE(bridge->currentTarget());
  EXPECT_FALSE(bridge->dirtyEntities.contains(target));
  ASSERT_EQ(bridge->recentPickups.size(), pickupsBefore + 1) << "an id the device never knew is ignored";
  EXPECT_EQ(bridge->recentPickups.back(), target);

  bridge->currentTarget() = other;
  const Entity third = world().createEntity();
  applyWorldDelta(*bridge, deltaWith([&](WorldDelta& d) { d.destroyed = {third.id}; }));
  EXPECT_EQ(bridge->currentTarget(), other) << "another target stays";
}

TEST_F(DeviceUpdatesTest, CreatedIdsLiveAndTheCounterNeverFalls) {
  const Entity a = fresh();
  applyWorldDelta(*bridge, deltaWith([&](WorldDelta& d) {
    d.created = {a.id};
    // Far below the device's own counter, and so ignored. With the counter at 40, a is 140:
    // adopting it raises the counter to 141, and the 1 does not pull it down. The later 190 is
    // higher and is taken.
    d.nextEntityID = 1;
  }));
  EXPECT_TRUE(world().isAlive(a));
  EXPECT_EQ(world().nextEntityID(), a.id + 1);

  applyWorldDelta(*bridge, deltaWith([&](WorldDelta& d) { d.nextEntityID = a.id + 50; }));
  EXPECT_EQ(world().nextEntityID(), a.id + 50);
}

TEST_F(DeviceUpdatesTest, EachSceneEventJoinsItsOwnQueue) {
  const std::vector<SceneEvent> events{
      SceneEvent(CreatureAttackEvent{Entity{4}, 7, TileCoord{1, 2}}),
      SceneEvent(CreatureMoveEvent{Entity{4}, TileCoord{1, 2}, TileCoord{1, 3}}),
      SceneEvent(HealEvent{5}),
      SceneEvent(SpellCastEvent{}),
      SceneEvent(ProjectileEvent{}),
      SceneEvent(FloatingTextEvent{"+3 gold", TileCoord{0, 0}, FloatingTextStyle::gold}),
      SceneEvent(HeroActionEvent{}),
  };
  // Clears whatever the new world has queued, so the comparisons below see just what the delta
  // brought.
  bridge->discardSceneEvents();
  applyWorldDelta(*bridge, deltaWith([&](WorldDelta& d) { d.events = events; }));
  EXPECT_EQ(bridge->pendingCreatureAttacks.events(), std::vector{std::get<SceneEvent::Attack>(events[0].value).event});
  EXPECT_EQ(bridge->creatureMovements.events(), std::vector{std::get<SceneEvent::Move>(events[1].value).event});
  EXPECT_EQ(bridge->pendingHealEvents.events(), std::vector{HealEvent{5}});
  EXPECT_EQ(bridge->pendingSpellCasts.size(), 1u);
  EXPECT_EQ(bridge->pendingProjectiles.size(), 1u);
  EXPECT_EQ(bridge->pendingFloatingTexts.events(),
            (std::vector{FloatingTextEvent{"+3 gold", TileCoord{0, 0}, FloatingTextStyle::gold}}));
  EXPECT_EQ(bridge->pendingHeroActions.size(), 1u);
}

// Roster entries are matched to heroes by entity id. For a hero other than the device's own, a
// match changes the map but keeps name and template; an id without a hero adds one; a hero without
// an entry stays.
TEST_F(DeviceUpdatesTest, TheRosterMovesOtherHeroesAndAddsNewOnes) {
  const auto own = bridge->hero;
  ASSERT_TRUE(own->entity);
  auto friendHero = std::make_shared<Hero>("Brin", CharacterTemplate::ranger);
  friendHero->entity = world().createEntity();
  auto gone = std::make_shared<Hero>("Cael", CharacterTemplate::mage);
  gone->entity = world().createEntity();
  bridge->setHeroes({own, friendHero, gone});
  const Entity newcomer = fresh();

  applyWorldDelta(*bridge, deltaWith([&](WorldDelta& d) {
    d.roster = std::vector<RosterEntry>{
        {own->entity->id, "Someone Else", CharacterTemplate::mage, MapID::Map::cave},
        {friendHero->entity->id, "Renamed", CharacterTemplate::warrior, MapID::Map::city},
        {newcomer.id, "Dara", CharacterTemplate::artisan, MapID::Map::cave},
    };
  }));
  ASSERT_EQ(bridge->heroes.size(), 4u) << "heroes missing from the roster stay";
  EXPECT_EQ(bridge->hero, own);
  EXPECT_EQ(own->currentMap, MapID::Map::overworld) << "the device's own hero moves by its own update";
  EXPECT_EQ(friendHero->currentMap, MapID::Map::city);
  EXPECT_EQ(friendHero->name, "Brin");
  EXPECT_EQ(friendHero->characterTemplate, CharacterTemplate::ranger);
  EXPECT_EQ(bridge->heroes[2], gone);
  const auto& added = bridge->heroes[3];
  EXPECT_EQ(added->name, "Dara");
  EXPECT_EQ(added->characterTemplate, CharacterTemplate::artisan);
  EXPECT_EQ(added->entity, newcomer);
  EXPECT_EQ(added->currentMap, MapID::Map::cave);
  EXPECT_EQ(bridge->heroOwning(newcomer), added);

  // Sent again, the roster adds nobody twice.
  applyWorldDelta(*bridge, deltaWith([&](WorldDelta& d) {
    // Same id as before, so this finds the added hero and moves it from cave to overworld. The
    // other heroes are left out and still stay.
    d.roster = std::vector<RosterEntry>{{newcomer.id, "Dara", CharacterTemplate::artisan, MapID::Map::overworld}};
  }));
  EXPECT_EQ(bridge->heroes.size(), 4u);
  EXPECT_EQ(added->currentMap, MapID::Map::overworld);
}

TEST_F(DeviceUpdatesTest, EachChronicleLineArrivesOnce) {
  bridge->restoreChronicle({heroLine(3), heroLine(4), heroLine(5)});
  // The welcome's world already holds 5 (the joining hero's own arrival);
  // the first delta after it carries 5 again.
  applyWorldDelta(*bridge, deltaWith([&](WorldDelta& d) {
    d.chronicle = {heroLine(4), heroLine(5), heroLine(6), heroLine(7)};
  }));
  std::vector<std::int64_t> ids;
  for (const auto& e : bridge->chronicle()) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 4, 5, 6, 7}));

  bridge->forgetChronicle();
  // With the chronicle empty there is nothing older to match, so the second 8 must be recognised
  // from the first one in this same delta.
  applyWorldDelta(*bridge, deltaWith([&](WorldDelta& d) { d.chronicle = {heroLine(8), heroLine(8)}; }));
  ASSERT_EQ(bridge->chronicle().size(), 1u) << "a line repeated within one delta is kept once";
  EXPECT_EQ(bridge->chronicle()[0], heroLine(8));
}

TEST_F(DeviceUpdatesTest, WorldStateFollowsTheHost) {
  WorldStoryState story;
  story.slain = {"ancient_wyrm"};
  const ChunkCoord far{-900, 900};
  applyWorldDelta(*bridge, deltaWith([&](WorldDelta& d) {
    d.gameTime = 321.5;
    d.newChunks = {far};
    d.cityGenerated = true;
    d.storyWorld = story;
  }));
  EXPECT_EQ(bridge->gameTime, 321.5);
  EXPECT_TRUE(bridge->overworld.generatedChunks.contains(far));
  EXPECT_TRUE(bridge->magic.cityGenerated);
  EXPECT_EQ(bridge->quests.storyWorld, story);

  // Neither storyWorld nor cityGenerated is set here. The first is optional and its absence means
  // no change; the second is a plain flag, so its false value overwrites the true from the delta
  // before.
  applyWorldDelta(*bridge, deltaWith([&](WorldDelta& d) { d.gameTime = 322; }));
  EXPECT_EQ(bridge->quests.storyWorld, story) << "no story state: it stays";
  EXPECT_FALSE(bridge->magic.cityGenerated);
}

TEST_F(DeviceUpdatesTest, AHeroSaveOnAnotherMapStartsTheTransition) {
  struct Case {
    const char* name;
    const char* map;
    bool transition;
  };
  const Case cases[] = {{"same map", "overworld", false}, {"another map", "cave", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge->hero->currentMap = MapID::Map::overworld;
    bridge->hero->pendingMapTransition = false;
    HeroUpdate update;
    // Starts from the device's own save so that the update is complete, then changes the map and
    // the gold. The gold shows in both cases that the save was applied, so a false flag cannot
    // come from an ignored save.
    update.save = bridge->heroSave();
    update.save->currentMap = c.map;
    update.save->bankGold = 4321;
    applyHeroUpdate(*bridge, update);
    EXPECT_EQ(bridge->hero->bankGold, 4321);
    EXPECT_EQ(bridge->hero->pendingMapTransition, c.transition);
  }
}

// playerJustDied is raised when the popup goes from absent to present, so screens that repeat a
// popup already showing do not count the same fall again.
TEST_F(DeviceUpdatesTest, TheDeathPopupCountsAsAFallOnlyOnce) {
  struct Case {
    const char* name;
    bool alreadyPending;
    bool popup;
    bool justDied;
  };
  const Case cases[] = {
      {"a new popup", false, true, true},
      {"a popup already showing", true, true, false},
      {"no popup", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge->hero->pendingDeathPopup = c.alreadyPending;
    bridge->hero->playerJustDied = false;
    HeroUpdate update;
    update.screens = HeroScreens{};
    update.screens->deathPopup = c.popup;
    update.screens->goldLostOnDeath = 17;
    applyHeroUpdate(*bridge, update);
    EXPECT_EQ(bridge->hero->playerJustDied, c.justDied);
    EXPECT_EQ(bridge->hero->pendingDeathPopup, c.popup) << "the screens are written";
    EXPECT_EQ(bridge->hero->goldLostOnDeath, 17);
  }
}

TEST_F(DeviceUpdatesTest, JournalBannerAndCaptionReachTheHero) {
  Hero& hero = *bridge->hero;
  const std::int64_t counterBefore = hero.journalCounter;
  HeroUpdate update;
  // The ids 900 and 901 are the host's. With a device counter of 6 the entries become 7 and 8,
  // while text, kind and time are kept.
  update.journal = {JournalEntry{900, "You hear wolves.", JournalKind::warning, 12.0},
                    JournalEntry{901, "Found 3 gold.", JournalKind::loot, 13.0}};
  update.banner = ZoneBanner{44, "Greywood", "Wolves roam here", {}, true};
  update.caption = Caption{9, "Elder", "Welcome.", {}, 5.0, std::string("elder_1")};
  applyHeroUpdate(*bridge, update);

  ASSERT_GE(hero.journal.size(), 2u);
  const JournalEntry& last = hero.journal.back();
  const JournalEntry& before = hero.journal[hero.journal.size() - 2];
  EXPECT_EQ(before.text, "You hear wolves.");
  EXPECT_EQ(before.kind, JournalKind::warning);
  EXPECT_EQ(before.time, 12.0);
  EXPECT_EQ(last.text, "Found 3 gold.");
  EXPECT_EQ(before.id, counterBefore + 1) << "the device numbers its own journal";
  EXPECT_EQ(last.id, counterBefore + 2);
  EXPECT_EQ(hero.zoneBanner, update.banner);
  EXPECT_EQ(hero.caption, update.caption);

  // Without banner, caption or screens, those stay.
  applyHeroUpdate(*bridge, HeroUpdate{});
  EXPECT_EQ(hero.zoneBanner, update.banner);
  EXPECT_EQ(hero.caption, update.caption);
}

}  // namespace
}  // namespace tolvex::net
