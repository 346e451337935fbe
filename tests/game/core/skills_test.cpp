/*
 * Checks how a hero's skills and stats grow: which attempts give a gain, how a gain is announced,
 * what level and title follow, and how chances and health are worked out. The fixture builds a
 * world for each test; the tests write skills, stats or health straight into the body's components
 * and then ask the bridge. Gains are random, so a test that needs one repeats the attempt until it
 * succeeds, then reads the skill, journal, banner or chronicle.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "game/core/bridge_fixture.h"
#include "game/core/game_bridge.h"

namespace tolvex {
namespace {

using testing::newWorld;

class SkillRules : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge = newWorld(CharacterTemplate::warrior, 11, "Testland", WorldPace::swift);
    // The gain test takes floats[0] as its own text, which holds only while nothing from the
    // world's start is still queued.
    bridge->discardSceneEvents();
  }

  // Needs a hero with a body; after entity.reset() this would read an empty optional.
  Entity body() const { return *bridge->hero->entity; }

  // Every skill 0 except the ones given.
  void setSkills(const std::map<SkillID, double>& values) {
    // Starts from a new Skills and replaces the whole component, so nothing from an earlier case
    // in a loop carries over.
    Skills skills;
    for (const SkillID s : json::allCases<SkillID>()) {
      const auto it = values.find(s);
      skills.set(s, it == values.end() ? 0 : it->second);
    }
    bridge->world.setComponent(skills, body());
  }

  // Rolls until the skill rises; the test fails when it never does.
  bool gainOnce(SkillID skill, bool practice = false) {
    // A chance of 1.0 is not taken as a certain gain, so the attempt repeats; the limit ends the
    // loop for a skill that cannot rise.
    for (int i = 0; i < 10000; ++i) {
      if (bridge->attemptSkillGain(skill, 1.0, practice)) return true;
    }
    return false;
  }

  bool journalHas(const std::string& line) const {
    const auto& journal = bridge->hero->journal;
    return std::any_of(journal.begin(), journal.end(), [&](const JournalEntry& e) { return e.text == line; });
  }

  std::unique_ptr<GameBridge> bridge;
};

TEST_F(SkillRules, LevelsAndTitles) {
  struct Case {
    std::map<SkillID, double> skills;
    std::int64_t level;
    std::string title;
  };
  // The title follows the best skill: 30 to 40 is Apprentice, 95 Master, 100 Grandmaster, and 9.9
  // earns none. The level weighs the fighting skills together and not in proportion: a sum of 90
  // gives 4, 80 gives 2 and 300 gives 60.
  const Case cases[] = {
      {{{SkillID::swordsmanship, 35}, {SkillID::tactics, 30}, {SkillID::parrying, 25}}, 4, "Apprentice Swordsman"},
      {{{SkillID::swordsmanship, 30}, {SkillID::tactics, 30}, {SkillID::parrying, 18.8}}, 2, "Apprentice Swordsman"},
      {{{SkillID::magery, 100}, {SkillID::meditation, 100}, {SkillID::healing, 100}}, 60, "Grandmaster Healer"},
      {{{SkillID::magery, 40}, {SkillID::meditation, 40}}, 2, "Apprentice Mage"},
      // Gathering and crafting skills count for the title, not the level.
      {{{SkillID::mining, 95}, {SkillID::swordsmanship, 9.9}}, 1, "Master Miner"},
      {{{SkillID::swordsmanship, 9.9}}, 1, "Wanderer"},
  };
  for (const auto& c : cases) {
    setSkills(c.skills);
    EXPECT_EQ(bridge->characterLevel(), c.level);
    EXPECT_EQ(bridge->playerTitle(), c.title);
  }
  // Without a body the getters fall back to level 1, "Wanderer" and 0. This comes last because
  // setSkills needs the body.
  bridge->hero->entity.reset();
  EXPECT_EQ(bridge->characterLevel(), 1);
  EXPECT_EQ(bridge->playerTitle(), "Wanderer");
  EXPECT_EQ(bridge->baseSkill(SkillID::mining), 0);
}

TEST_F(SkillRules, AGainIsReportedInTheJournalAndOverTheHero) {
  setSkills({{SkillID::mining, 35}});
  ASSERT_TRUE(gainOnce(SkillID::mining));
  // One gain at 35 is worth 0.3. It passes no milestone, so the first floating text is the gain
  // itself.
  EXPECT_DOUBLE_EQ(bridge->baseSkill(SkillID::mining), 35.3);
  EXPECT_TRUE(journalHas("Your Mining skill has increased by 0.3. It is now 35.3."));
  const auto& floats = bridge->pendingFloatingTexts;
  ASSERT_FALSE(floats.empty());
  EXPECT_EQ(floats[0].text, "+0.3 Mining");
  EXPECT_EQ(floats[0].style, FloatingTextStyle::skill);
}

TEST_F(SkillRules, MilestonesAreAnnouncedAndFromFiftyChronicled) {
  struct Case {
    double from;
    std::string line;
    std::string banner;
    std::string subtitle;
    bool chronicled;
  };
  // Both start 0.2 short of the milestone, so a single gain has to cross it. The subtitle names
  // the milestone, 30 or 50.
  const Case cases[] = {
      {29.8, "You are now an Apprentice Miner!", "Apprentice Miner", "Mining 30", false},
      {49.8, "You are now a Journeyman Miner!", "Journeyman Miner", "Mining 50", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Clears older entries, so a mastery found below can only come from this case's gain.
    bridge->forgetChronicle();
    setSkills({{SkillID::mining, c.from}});
    ASSERT_TRUE(gainOnce(SkillID::mining));
    EXPECT_TRUE(journalHas(c.line));
    ASSERT_TRUE(bridge->hero->zoneBanner);
    EXPECT_EQ(bridge->hero->zoneBanner->title, c.banner);
    EXPECT_EQ(bridge->hero->zoneBanner->subtitle, c.subtitle);
    const auto& lines = bridge->chronicle();
    const bool mastery = std::any_of(lines.begin(), lines.end(),
                                     [](const ChronicleEntry& e) { return e.kind == ChronicleEntry::Kind::mastery; });
    EXPECT_EQ(mastery, c.chronicled);
    if (c.chronicled) {
      EXPECT_EQ(lines.back().text, "Testland became a Journeyman Miner.");
    }
  }
}

TEST_F(SkillRules, ASkillPastEightyKeepsRisingToItsCapAtOneDecimal) {
  setSkills({{SkillID::mining, 80.1}});
  double last = 80.1;
  int gains = 0;
  // The bound of 1000 ends the loop if gains stop adding up, for example if half a tenth were
  // rounded away each time.
  while (bridge->baseSkill(SkillID::mining) < 100 && gains < 1000) {
    ASSERT_TRUE(gainOnce(SkillID::mining));
    ++gains;
    const double now = bridge->baseSkill(SkillID::mining);
    // Not strictly greater: a gain of 0.05 counts as a rise although the value read back, kept to
    // one decimal, may stay the same for one gain.
    EXPECT_GE(now, last);
    EXPECT_DOUBLE_EQ(now * 10, std::round(now * 10));
    last = now;
  }
  EXPECT_DOUBLE_EQ(bridge->baseSkill(SkillID::mining), 100);
  // Two gains of 0.05 make each tenth.
  EXPECT_EQ(gains, 398);
  EXPECT_TRUE(journalHas("You are now a Grandmaster Miner!"));
  const auto& lines = bridge->chronicle();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const ChronicleEntry& e) { return e.text == "Testland became a Master Miner."; }));
  // At 100 even a full chance gives nothing.
  EXPECT_FALSE(bridge->attemptSkillGain(SkillID::mining, 1.0, false));
}

TEST_F(SkillRules, NoChanceOrNoRoomMeansNoRoll) {
  setSkills({{SkillID::healing, 100}, {SkillID::mining, 40}});
  // Attempts that cannot succeed must leave the generator where it was, or they would shift each
  // later random result in the world.
  const auto state = bridge->world.rng.state();
  EXPECT_FALSE(bridge->attemptSkillGain(SkillID::mining, 0, false));
  EXPECT_FALSE(bridge->attemptSkillGain(SkillID::healing, 1, false));
  EXPECT_EQ(bridge->world.rng.state(), state);
}

TEST_F(SkillRules, TrainingStopsAtTheTrainingCap) {
  const double cap = bridge->skillRules().trainingCap;
  setSkills({{SkillID::mining, cap - 0.1}});
  ASSERT_TRUE(gainOnce(SkillID::mining, true));
  // Starting 0.1 below, the gain ends on the cap exactly, not past it.
  EXPECT_DOUBLE_EQ(bridge->baseSkill(SkillID::mining), cap);

  // The refused attempt is what marks the skill as outgrown and writes the journal line; reaching
  // the cap did not have to.
  EXPECT_FALSE(bridge->attemptSkillGain(SkillID::mining, 1.0, true));
  EXPECT_TRUE(bridge->hero->trainingOutgrown.contains(SkillID::mining));
  EXPECT_TRUE(
      journalHas("You have learned all the training grounds can teach you about Mining. Go out into the "
                 "world to improve it further."));
  // Out in the world the same skill still learns.
  EXPECT_TRUE(gainOnce(SkillID::mining, false));
}

TEST_F(SkillRules, StatsRaiseHealthAndClipItWhenTheyFall) {
  auto health = *bridge->world.getComponent<Health>(body());
  health.current = 80;
  bridge->world.setComponent(health, body());

  bridge->raiseStat(StatID::str);
  auto now = *bridge->world.getComponent<Health>(body());
  // Current health grows by as much as the maximum. The maximum is 115 at strength 50, 116 at 51
  // and 118 at 52, which fits 1.5 a point with the fraction dropped: 116.5 counts as 116.
  EXPECT_EQ(now.current, 81);
  EXPECT_EQ(now.max, 116);
  EXPECT_TRUE(journalHas("Your strength has increased by 1."));
  EXPECT_EQ(bridge->pendingFloatingTexts.events().back().text, "+1 STR");
  bridge->raiseStat(StatID::str);
  now = *bridge->world.getComponent<Health>(body());
  EXPECT_EQ(now.current, 83);
  EXPECT_EQ(now.max, 118);

  auto stats = *bridge->world.getComponent<Stats>(body());
  stats.str = 50;
  bridge->world.setComponent(stats, body());
  bridge->recomputeDerivedStats();
  now = *bridge->world.getComponent<Health>(body());
  // The maximum falls from 118 to 115, but 83 is still below it and stays.
  EXPECT_EQ(now.current, 83);
  EXPECT_EQ(now.max, 115);

  stats.str = Stats::individualCap;
  bridge->world.setComponent(stats, body());
  const auto lines = bridge->hero->journalCounter;
  bridge->raiseStat(StatID::str);
  // At the cap the raise is silent: the counter shows that no journal line was written.
  EXPECT_EQ(bridge->hero->journalCounter, lines);
}

TEST_F(SkillRules, ChanceFormulas) {
  // With a requirement of 10 the chance is 0.3 at 20 and falls in a straight line to 0 at 45; 32.5
  // lies halfway, hence 0.15. Beyond 45 it stays 0 and does not turn negative.
  EXPECT_DOUBLE_EQ(GameBridge::combatGainChance(20, 10), 0.3);
  EXPECT_DOUBLE_EQ(GameBridge::combatGainChance(45, 10), 0);
  EXPECT_DOUBLE_EQ(GameBridge::combatGainChance(60, 10), 0);
  EXPECT_NEAR(GameBridge::combatGainChance(32.5, 10), 0.15, 1e-12);
  EXPECT_DOUBLE_EQ(GameBridge::practiceGainChance(10, 20, 0.5), 0.33);
  EXPECT_DOUBLE_EQ(GameBridge::practiceGainChance(20, 20, 0.5), 0);

  // A target without creature info needs 5, raised to the real floor unless
  // it is training content.
  const Entity dummy = bridge->world.createEntity();
  EXPECT_DOUBLE_EQ(bridge->combatRequirement(dummy), std::max(5.0, bridge->skillRules().realFloor));
  // The tag is the only change to the same target, so it alone lifts the floor.
  bridge->world.addComponent(Tags{{"training"}}, dummy);
  EXPECT_DOUBLE_EQ(bridge->combatRequirement(dummy), 5.0);
  EXPECT_DOUBLE_EQ(bridge->hitChance(35, dummy), bridge->skillRules().chance(35, 5, 35, 0.95));

  EXPECT_NEAR(bridge->swingCooldown(), 0.78 - 0.0032 * 35, 1e-12);
}

TEST_F(SkillRules, HealthComesBackThriceAsFastOutOfCombat) {
  auto health = *bridge->world.getComponent<Health>(body());
  // Below the maximum of 115 for this strength, so there is room to recover.
  health.current = 100;
  bridge->world.setComponent(health, body());
  // Strength 50: one point per 5.5 s, or per 5.5 / 3 s after 8 s unhurt.
  for (int i = 0; i < 7; ++i) bridge->tickRegeneration(0.25);
  EXPECT_EQ(bridge->world.getComponent<Health>(body())->current, 100);
  // Seven ticks make 1.75 s, short of 5.5 / 3 = 1.83 s; the eighth makes 2 s and brings the point.
  bridge->tickRegeneration(0.25);
  EXPECT_EQ(bridge->world.getComponent<Health>(body())->current, 101);

  // Fresh damage brings back the slow rate: 21 ticks are 5.25 s, and the 22nd reaches 5.5 s
  // exactly, since quarters add up without rounding.
  bridge->hero->lastDamageTakenTime = bridge->gameTime;
  for (int i = 0; i < 21; ++i) bridge->tickRegeneration(0.25);
  EXPECT_EQ(bridge->world.getComponent<Health>(body())->current, 101);
  bridge->tickRegeneration(0.25);
  EXPECT_EQ(bridge->world.getComponent<Health>(body())->current, 102);
}

}  // namespace
}  // namespace tolvex
