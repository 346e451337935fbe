/*
 * Checks how a hero's bandage behaves: its cooldown, its refusals, the health it restores, the
 * poison it cures and what a fumble costs. Tests that need a given outcome first move the world's
 * random generator to a state whose next draws produce it, then call applyBandage and read health,
 * pack, journal, events and the time of the last bandage. The clock stands at 1000 unless a test
 * moves it, so a loop over cases must set lastBandageTime back to -10, or the next bandage is
 * refused as too early.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;


// Gives each test a fresh world with a wounded hero, healing 100, dexterity 0 and three bandages.
// The setters replace the whole component, so a case can call them again without traces of the one
// before.
class Bandages : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge = newWorld();
    // In the training grounds a trained healer's practice roll is only noted
    // (a skill they no longer teach), without a draw, so the success roll is
    // the bandage's first draw.
    bridge->hero->currentMap = MapID::Map::cave;
    bridge->hero->activeDungeonID = "training_grounds";
    bridge->inventory().clear();
    bridge->equipped().clear();
    ASSERT_EQ(bridge->addToInventory("bandage", 3, 0, false), 3);
    setHealing(100);
    setDex(0);
    bridge->world.setComponent(Health{50, 200}, body());
    bridge->gameTime = 1000;
    // Any events left from the setup would otherwise be counted with those the bandage raises.
    bridge->discardSceneEvents();
  }

  Entity body() const { return heroEntity(*bridge); }
  void setHealing(double value) {
    Skills skills;
    skills.set(SkillID::healing, value);
    bridge->world.setComponent(skills, body());
  }
  void setDex(std::int64_t dex) { bridge->world.setComponent(Stats{0, dex, 0}, body()); }
  std::int64_t health() const { return bridge->world.getComponent<Health>(body())->current; }
  // A hero with no StatusEffects component at all counts as not poisoned.
  bool poisoned() const {
    const auto statuses = bridge->world.getComponent<StatusEffects>(body());
    return statuses && statuses->has("poisoned");
  }
  const std::string& lastLine() const { return bridge->hero->journal.back().text; }

  // The bandage works, and its roll of 4 ... 9 comes out as `roll`.
  void nextSucceeds(std::int64_t roll) {
    // The draws must come in the order applyBandage makes them, first the chance and then the
    // amount. A chance draw under 0.5 succeeds at every skill used with it here, the lowest being
    // 20.
    advanceUntil(bridge->world.rng, [&](SeededRNG& r) { return r.nextDouble() < 0.5 && r.nextInt(4, 9) == roll; });
  }
  void nextFails() {
    // A draw of 0.99 or more fails at healing 20, the skill the fumble test sets.
    advanceUntil(bridge->world.rng, [](SeededRNG& r) { return !(r.nextDouble() < 0.99); });
  }

  std::unique_ptr<GameBridge> bridge;
};

TEST_F(Bandages, CooldownShortensWithDexterity) {
  struct Case {
    std::int64_t dex;
    double seconds;
  };
  // Six seconds, less one for each 40 points of dexterity, but not under 2.5: 100 gives 6 - 2.5 =
  // 3.5, 140 just reaches the floor and 400 stays on it.
  const Case cases[] = {{0, 6}, {40, 5}, {100, 3.5}, {140, 2.5}, {400, 2.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dex);
    setDex(c.dex);
    EXPECT_DOUBLE_EQ(bridge->bandageCooldown(), c.seconds);
  }
}

TEST_F(Bandages, RefusalsUseNothingAndRestartNothing) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    // Without a line the refusal must be silent, and the kind is not checked.
    std::optional<std::string> line;
    JournalKind kind;
  };
  // At dexterity 0 the cooldown is 6 seconds, so a bandage put on at 997.7 is 2.3 seconds old at
  // time 1000 and leaves 3.7 to wait.
  const Case cases[] = {
      {"still cooling down", [&] { bridge->hero->lastBandageTime = 997.7; },
       "You must wait 3.7s before applying another bandage.", JournalKind::warning},
      {"just started", [&] { bridge->hero->lastBandageTime = 1000; },
       "You must wait 6.0s before applying another bandage.", JournalKind::warning},
      {"full health",
       [&] {
         bridge->world.setComponent(Health{200, 200}, body());
       },
       "You are already at full health.", JournalKind::info},
      {"no bandage in the pack", [&] { bridge->inventory().clear(); }, std::nullopt, JournalKind::info},
      {"a ghost", [&] { bridge->world.setComponent(Ghost{}, body()); }, std::nullopt, JournalKind::info},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset before the case's own setup runs, since that may set another time.
    bridge->hero->lastBandageTime = -10;
    bridge->hero->journal.clear();
    c.setUp();
    const double lastBefore = bridge->hero->lastBandageTime;
    const std::int64_t bandagesBefore = packCount(*bridge, "bandage");
    const std::int64_t healthBefore = health();
    // A copy of the generator's state, which must still match afterwards: a refusal makes no draw.
    const SeededRNG before = bridge->world.rng;

    bridge->applyBandage();
    if (c.line) {
      ASSERT_EQ(bridge->hero->journal.size(), 1u);
      EXPECT_EQ(lastLine(), *c.line);
      EXPECT_EQ(bridge->hero->journal.back().kind, c.kind);
    } else {
      EXPECT_TRUE(bridge->hero->journal.empty());
    }
    EXPECT_EQ(bridge->hero->lastBandageTime, lastBefore);
    EXPECT_EQ(packCount(*bridge, "bandage"), bandagesBefore);
    EXPECT_EQ(health(), healthBefore);
    EXPECT_EQ(bridge->world.rng, before);
    // Practice on these grounds leaves its mark here, as the fumble test shows, so an empty set
    // means the refusal trained nothing.
    EXPECT_TRUE(bridge->hero->trainingOutgrown.empty());

    bridge->world.removeComponent<Ghost>(body());
    bridge->world.setComponent(Health{50, 200}, body());
    // Refilled after the empty pack case, so that the ghost is refused for being a ghost and not
    // for want of a bandage.
    if (packCount(*bridge, "bandage") == 0) bridge->addToInventory("bandage", 3, 0, false);
  }
}

TEST_F(Bandages, ASuccessHealsBySkillAndDexterity) {
  struct Case {
    double healing;
    std::int64_t dex;
    std::int64_t roll;
    std::int64_t healthBefore;
    std::int64_t rise;
  };
  // The roll, plus 0.4 of the healing skill, plus one for each full 20 points of dexterity, so
  // that 39 adds only 1.
  const Case cases[] = {
      {100, 100, 6, 50, 51},   // 6 + 40 + 5
      {20, 0, 4, 50, 12},      // 4 + 8
      {40, 39, 9, 50, 26},     // 9 + 16 + 1
      {100, 100, 6, 190, 10},  // up to the maximum only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "healing " << c.healing << ", DEX " << c.dex);
    setHealing(c.healing);
    setDex(c.dex);
    bridge->world.setComponent(Health{c.healthBefore, 200}, body());
    bridge->hero->lastBandageTime = -10;
    bridge->discardSceneEvents();
    const std::int64_t bandagesBefore = packCount(*bridge, "bandage");

    nextSucceeds(c.roll);
    bridge->applyBandage();
    EXPECT_EQ(health(), c.healthBefore + c.rise);
    EXPECT_EQ(lastLine(), "You bandage your wounds, healing " + std::to_string(c.rise) + " HP.");
    ASSERT_EQ(bridge->pendingHealEvents.size(), 1u);
    // The event carries the health really gained: 10 in the last case, not the 51 the formula
    // gives.
    EXPECT_EQ(bridge->pendingHealEvents[0], (HealEvent{c.rise, body().id}));
    EXPECT_EQ(packCount(*bridge, "bandage"), bandagesBefore - 1);
    EXPECT_EQ(bridge->hero->lastBandageTime, 1000);
    // Each case uses up one bandage, and three do not last for four cases.
    if (packCount(*bridge, "bandage") == 0) bridge->addToInventory("bandage", 3, 0, false);
  }
}

TEST_F(Bandages, ASkilledHealerAlsoCuresPoison) {
  struct Case {
    double healing;
    std::int64_t healthBefore;
    bool cured;
    std::int64_t rise;
  };
  // A roll of 5 plus the whole part of healing × 0.4.
  const Case cases[] = {
      {50, 200, true, 0},  // at full health only the cure is told
      {50, 150, true, 25},
      {49.9, 150, false, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "healing " << c.healing << " at " << c.healthBefore);
    setHealing(c.healing);
    bridge->world.setComponent(Health{c.healthBefore, 200}, body());
    bridge->applyStatus("poisoned", body(), 2);
    bridge->hero->lastBandageTime = -10;
    // Cleared after the poisoning, so that only lines from the bandage itself are compared.
    bridge->hero->journal.clear();

    nextSucceeds(5);
    bridge->applyBandage();
    EXPECT_EQ(poisoned(), !c.cured);
    std::vector<std::string> expected;
    // The cure is told before the healing, and the comparison below holds the lines to that order.
    if (c.cured) expected.push_back("You cure the poison.");
    if (c.rise > 0) expected.push_back("You bandage your wounds, healing " + std::to_string(c.rise) + " HP.");
    std::vector<std::string> lines;
    for (const auto& entry : bridge->hero->journal) {
      if (entry.kind != JournalKind::skill) lines.push_back(entry.text);  // not the practice note
    }
    EXPECT_EQ(lines, expected);
    // Poison left uncured must not carry over into a following case.
    bridge->world.removeComponent<StatusEffects>(body());
  }
}

TEST_F(Bandages, AFumbleStillUsesTheBandageTrainsAndWaits) {
  setHealing(20);
  nextFails();
  bridge->applyBandage();
  EXPECT_EQ(health(), 50);
  EXPECT_EQ(packCount(*bridge, "bandage"), 2);
  EXPECT_EQ(bridge->hero->lastBandageTime, 1000);
  EXPECT_TRUE(bridge->hero->trainingOutgrown.contains(SkillID::healing));
  EXPECT_EQ(lastLine(), "You fumble with the bandage and fail to heal yourself.");
  EXPECT_EQ(bridge->hero->journal.back().kind, JournalKind::warning);
  ASSERT_FALSE(bridge->pendingFloatingTexts.empty());
  EXPECT_EQ(bridge->pendingFloatingTexts.events().back().text, "Fumbled");
  EXPECT_EQ(bridge->pendingFloatingTexts.events().back().style, FloatingTextStyle::warning);
  EXPECT_TRUE(bridge->pendingHealEvents.empty());

  // A fumble starts the full cooldown too: 5.9 of its 6 seconds have passed, which leaves 0.1.
  bridge->gameTime = 1005.9;
  bridge->applyBandage();
  EXPECT_EQ(lastLine(), "You must wait 0.1s before applying another bandage.");
  EXPECT_EQ(packCount(*bridge, "bandage"), 2);
}

}  // namespace
}  // namespace tolvex
