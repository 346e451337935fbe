/*
 * Follows a status from its application to its end. applyStatus adds an entry to the bearer's
 * StatusEffects or renews the one there, and notes the hero as a contributor when the bearer is a
 * creature. tickStatuses then runs the tick effects, counts the turns down and drops what has run
 * out. A creature killed this way is credited through its Contributors, falling back to the
 * current hero. The tests read the outcome from health, the held statuses, the pending events and
 * the heroes' journals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;

class Statuses : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge = newWorld();
    // Making the world may raise events of its own. They are dropped so that the tests can count
    // exactly what their calls raise.
    bridge->discardSceneEvents();
  }

  Entity body() const { return heroEntity(*bridge); }

  // By default three tiles to the right of the hero, well within the distance at which creatures'
  // statuses tick.
  Entity creature(const std::string& card, std::int64_t dx = 3, std::int64_t dy = 0) {
    return creatureAt(*bridge, card, offset(heroTile(*bridge), dx, dy));
  }

  // A bearer without the component and one with an empty list both give an empty vector, so the
  // tests do not depend on which of the two is left when the last status goes.
  std::vector<StatusEffect> statuses(Entity entity) const {
    const auto held = bridge->world.getComponent<StatusEffects>(entity);
    return held ? held->active : std::vector<StatusEffect>{};
  }

  std::int64_t health(Entity entity) const { return bridge->world.getComponent<Health>(entity)->current; }

  std::unique_ptr<GameBridge> bridge;
};

TEST_F(Statuses, ApplyingSetsTurnsAndCapsStacks) {
  // Here stacks come before turns, while the expected StatusEffect has turns before stacks:
  // applying {"poisoned", 1, 2} gives {"poisoned", 2, 1}.
  struct Application {
    std::string id;
    std::int64_t stacks;
    std::optional<std::int64_t> turns;
  };
  struct Case {
    const char* name;
    const char* card;
    std::vector<Application> applications;
    std::vector<StatusEffect> after;
  };
  // Stacks add up and stop at the cap: 2 and 2 make 4, but 3 and 4 make 5. Turns do not add up;
  // the longer count stays, so 10 and then 3 remains 10. A boss's frozen turns are halved downward
  // with a floor of one: 5 becomes 2, and 1 stays 1.
  const Case cases[] = {
      {"given turns win over the duration", "brushwolf", {{"poisoned", 1, 2}}, {{"poisoned", 2, 1}}},
      {"no turns: the status's duration", "brushwolf", {{"poisoned", 1, std::nullopt}}, {{"poisoned", 10, 1}}},
      {"a stackable status starts at its cap", "brushwolf", {{"poisoned", 7, std::nullopt}}, {{"poisoned", 10, 5}}},
      {"a stackable status grows and keeps the longer turns",
       "brushwolf",
       {{"poisoned", 2, 10}, {"poisoned", 2, 3}},
       {{"poisoned", 10, 4}}},
      {"regrowth stops at the cap", "brushwolf", {{"poisoned", 3, 1}, {"poisoned", 4, 10}}, {{"poisoned", 10, 5}}},
      {"a plain status always has one stack",
       "brushwolf",
       {{"burning", 4, std::nullopt}, {"burning", 4, 8}},
       {{"burning", 8, 1}}},
      {"statuses stay in the order applied",
       "brushwolf",
       {{"weakened", 1, std::nullopt}, {"burning", 1, std::nullopt}, {"weakened", 1, 1}},
       {{"weakened", 20, 1}, {"burning", 5, 1}}},
      {"an unknown status is not applied", "brushwolf", {{"petrified", 1, 5}}, {}},
      {"frozen on a boss: half the turns", "lantern_warden", {{"frozen", 1, 5}}, {{"frozen", 2, 1}}},
      {"frozen on a boss: at least a second", "lantern_warden", {{"frozen", 1, 1}}, {{"frozen", 1, 1}}},
      {"frozen on a boss: its own duration halved",
       "lantern_warden",
       {{"frozen", 1, std::nullopt}},
       {{"frozen", 1, 1}}},
      {"frozen on a plain creature: the full turns", "brushwolf", {{"frozen", 1, 5}}, {{"frozen", 5, 1}}},
      {"other statuses on a boss: the full turns", "lantern_warden", {{"burning", 1, 5}}, {{"burning", 5, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a new creature, destroyed afterwards, so that no stacks carry over and the
    // tile is free again.
    const Entity target = creature(c.card);
    for (const Application& a : c.applications) bridge->applyStatus(a.id, target, a.stacks, a.turns);
    EXPECT_EQ(statuses(target), c.after);
    bridge->world.destroyEntity(target);
  }
}

TEST_F(Statuses, AfflictingACreatureMakesTheHeroAContributor) {
  const Entity wolf = creature("brushwolf");
  bridge->applyStatus("poisoned", wolf, 1);
  const auto contributors = bridge->world.getComponent<Contributors>(wolf);
  ASSERT_TRUE(contributors);
  // A share of 1 is noted although no damage has been done yet, so a creature that later dies of
  // the poison has a hero to credit.
  EXPECT_EQ(contributors->damage.at(body().id), 1);
}

TEST_F(Statuses, TickEffectsScaleWithStacks) {
  struct Case {
    const char* type;
    std::int64_t stacks;
    std::int64_t healthBefore;
    std::int64_t healthAfter;
  };
  // With the amount of 3 used below, damage is 3 for each stack: 2 stacks take 50 to 44, and 0
  // stacks count as one, giving 47. Health stops at 0 and at the maximum, so 99 healed by 3 ends
  // at 100.
  const Case cases[] = {
      {"deal_damage", 2, 50, 44}, {"deal_damage", 0, 50, 47}, {"deal_damage", 1, 2, 0},
      {"heal", 3, 50, 59},        {"heal", 1, 99, 100},       {"play_sound", 4, 50, 50},
  };
  const Entity wolf = creature("brushwolf");
  const TileCoord wolfTile = bridge->world.getComponent<Position>(wolf)->tile;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " × " << c.stacks);
    for (const Entity bearer : {wolf, body()}) {
      bridge->world.setComponent(Health{c.healthBefore, 100}, bearer);
    }
    bridge->discardSceneEvents();
    const EffectDefinition effect{c.type, {{"amount", AnyCodableValue(3)}}};

    bridge->executeStatusTickEffect(effect, body(), c.stacks);
    EXPECT_EQ(health(body()), c.healthAfter);
    const std::int64_t change = c.healthAfter - c.healthBefore;
    if (std::string(c.type) == "deal_damage") {
      ASSERT_EQ(bridge->pendingCreatureAttacks.size(), 1u);
      // The event carries the full damage even when less health was left: the bearer with 2 health
      // loses 2, but the event says 3.
      EXPECT_EQ(bridge->pendingCreatureAttacks[0],
                (CreatureAttackEvent{body(), 3 * std::max<std::int64_t>(1, c.stacks), heroTile(*bridge), "status"}));
    } else if (change > 0) {
      ASSERT_EQ(bridge->pendingHealEvents.size(), 1u);
      // Healing is the other way round: the event carries what was really gained, 1 for the hero
      // healed from 99 to 100.
      EXPECT_EQ(bridge->pendingHealEvents[0], (HealEvent{change, body().id}));
    } else {
      EXPECT_TRUE(bridge->pendingCreatureAttacks.empty());
      EXPECT_TRUE(bridge->pendingHealEvents.empty());
    }

    // A creature's healing raises no heal event: only heroes show them. (A
    // creature brought to 0 would be killed; that has a test of its own.)
    bridge->discardSceneEvents();
    if (c.healthAfter == 0) continue;
    bridge->executeStatusTickEffect(effect, wolf, c.stacks);
    EXPECT_EQ(health(wolf), c.healthAfter);
    EXPECT_TRUE(bridge->pendingHealEvents.empty());
    if (std::string(c.type) == "deal_damage") {
      ASSERT_EQ(bridge->pendingCreatureAttacks.size(), 1u);
      EXPECT_EQ(bridge->pendingCreatureAttacks[0].tile, wolfTile);
    }
  }
}

TEST_F(Statuses, CreaturesFarFromEveryHeroStandStill) {
  struct Case {
    std::int64_t dx;
    std::int64_t dy;
    bool ticks;
  };
  // The limit is 20 tiles, measured as the sum of both axes. 12 and 8 make 20 and tick; 11 and 10
  // make 21 and do not, although neither axis alone is far.
  const Case cases[] = {{20, 0, true}, {12, 8, true}, {21, 0, false}, {-11, -10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dx << ", " << c.dy);
    const Entity wolf = creature("brushwolf", c.dx, c.dy);
    bridge->applyStatus("poisoned", wolf, 2, 5);
    const std::int64_t before = health(wolf);
    bridge->tickStatuses();
    EXPECT_EQ(health(wolf), c.ticks ? before - 4 : before);
    // Out of range the status is paused, not lost: it keeps its 5 turns and does no harm. In
    // range, 2 stacks of poison take 4 health.
    EXPECT_EQ(statuses(wolf), (std::vector<StatusEffect>{{"poisoned", c.ticks ? 4 : 5, 2}}));
    bridge->world.destroyEntity(wolf);
  }

  // A hero's own statuses tick wherever it stands.
  bridge->applyStatus("burning", body(), 1, 2);
  bridge->tickStatuses();
  EXPECT_EQ(statuses(body()), (std::vector<StatusEffect>{{"burning", 1, 1}}));
}

TEST_F(Statuses, AStatusActsOnItsLastSecondAndThenGoes) {
  const Entity wolf = creature("brushwolf");
  bridge->applyStatus("poisoned", wolf, 2, 1);
  bridge->applyStatus("weakened", wolf, 1, 3);
  // An entry the content no longer knows counts down without acting.
  auto held = *bridge->world.getComponent<StatusEffects>(wolf);
  // Written straight into the component, since applyStatus refuses an id the content does not
  // know. held is a copy and has to be set back to take effect.
  held.active.push_back({"forgotten", 1, 1});
  bridge->world.setComponent(held, wolf);
  const std::int64_t before = health(wolf);

  bridge->tickStatuses();
  EXPECT_EQ(health(wolf), before - 4);
  // The poison had one turn left, so it did its damage in this tick and was then removed, along
  // with the forgotten entry. The next tick must leave health as it is.
  EXPECT_EQ(statuses(wolf), (std::vector<StatusEffect>{{"weakened", 2, 1}}));
  bridge->tickStatuses();
  EXPECT_EQ(health(wolf), before - 4);
}

TEST_F(Statuses, FrozenIsTheCurrentHerosOwn) {
  EXPECT_FALSE(bridge->isFrozen());
  bridge->applyStatus("frozen", creature("brushwolf"), 1);
  EXPECT_FALSE(bridge->isFrozen());
  bridge->applyStatus("frozen", body(), 1);
  EXPECT_TRUE(bridge->isFrozen());
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  // acting makes Bryn the current hero for the length of the call. The first hero is still frozen,
  // so the answer must follow whoever is current.
  bridge->acting(bryn, [&] { EXPECT_FALSE(bridge->isFrozen()); });
}

// A creature its poison finishes is killed at its tile, for the hero who did
// the most to it: the training dummy's "knocked down" line goes to that
// hero's journal, whoever the tick runs for.
TEST_F(Statuses, APoisonKillBelongsToTheLargestContributor) {
  // Bryn joins before Cara, and the tie below is decided by that order.
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  const auto cara = bridge->addHero("Cara", CharacterTemplate::warrior);
  const auto ayla = bridge->hero;
  // An id that belongs to no hero, for a share whose owner has left.
  const EntityID gone = 1'000'000;
  const std::string line = "You knock the Training Dummy down. It will be back on its feet shortly.";

  struct Case {
    const char* name;
    std::optional<std::map<EntityID, std::int64_t>> damage;
    std::shared_ptr<Hero> current;
    std::shared_ptr<Hero> killer;
  };
  // In the tie Cara is the current hero, so falling back to the current hero would give the wrong
  // name. In the last two cases no contributor is a hero, and the current one gets the kill.
  const Case cases[] = {
      {"the largest share", std::map<EntityID, std::int64_t>{{body().id, 5}, {bryn->entity->id, 9}}, ayla, bryn},
      {"a tie goes to the first in the roster",
       std::map<EntityID, std::int64_t>{{cara->entity->id, 7}, {bryn->entity->id, 7}}, cara, bryn},
      {"contributors that are heroes no more", std::map<EntityID, std::int64_t>{{gone, 50}}, cara, cara},
      {"no contributors", std::nullopt, bryn, bryn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Entity dummy = creature("training_dummy", 2, 2);
    const TileCoord tile = bridge->world.getComponent<Position>(dummy)->tile;
    // One stack of poison does 2 damage, so with 1 health left the first tick kills.
    bridge->world.setComponent(Health{1, 40}, dummy);
    bridge->applyStatus("poisoned", dummy, 1);
    // applyStatus has just noted the current hero as a contributor. That share is removed so that
    // the case's own shares, or none at all, decide.
    bridge->world.removeComponent<Contributors>(dummy);
    if (c.damage) bridge->world.setComponent(Contributors{*c.damage, 0.0}, dummy);
    // With the journals emptied, a last line can only come from this tick, and not from the case
    // before.
    for (const auto& each : bridge->heroes) each->journal.clear();
    bridge->discardSceneEvents();

    bridge->acting(c.current, [&] { bridge->tickStatuses(); });
    // acting has put the first hero back, whoever the tick ran for.
    EXPECT_EQ(bridge->hero, ayla);
    EXPECT_FALSE(bridge->world.isAlive(dummy));
    ASSERT_EQ(bridge->pendingCreatureAttacks.size(), 1u);
    // The dummy is gone by now, which is why its tile was read before the tick. The damage is
    // again the full 2 and not the 1 health it had.
    EXPECT_EQ(bridge->pendingCreatureAttacks[0], (CreatureAttackEvent{dummy, 2, tile, "status"}));
    for (const auto& each : bridge->heroes) {
      SCOPED_TRACE(each->name);
      // The empty check must come first, since back() on an empty journal is undefined.
      const bool told = !each->journal.empty() && each->journal.back().text == line;
      // Checked for every hero, so the line must reach the killer and be absent from the other
      // journals.
      EXPECT_EQ(told, each == c.killer);
    }
  }
}

}  // namespace
}  // namespace tolvex
