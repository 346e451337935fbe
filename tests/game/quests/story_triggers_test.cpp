// Deeds that move the shipped story: kills shared by heroes, attunements,
// boss lines, zone narration, and the music a hero's state calls for.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/core/bridge_fixture.h"
#include "game/core/music_track.h"
#include "game/quests/story_records.h"

namespace tolvex {
namespace {

using testing::journalCount;
using testing::journalHas;
using testing::newWorld;

using Heroes = std::vector<std::shared_ptr<Hero>>;

// Runs the story triggers of one bridge against a fresh world. Tests write quest state straight
// into the world or a hero, fire a trigger such as recordStoryKill, recordStoryAttune or bossFell,
// then read back counts, points, journals and captions. World quests keep one count and a points
// table shared by all heroes, while personal quests keep their counts in the hero's own story.
// Tests that loop over cases with world state call SetUp again in each round, so heroes must be
// added after that call.
class StoryTriggersTest : public ::testing::Test {
 protected:
  // Safe to call repeatedly within a test: the old world is replaced and testland is taken again
  // from the new one. Quest references and hero pointers obtained before the call belong to the
  // previous world.
  void SetUp() override {
    bridge = newWorld();
    testland = bridge->hero;
  }

  // Throws on an unknown id, which fails the test. The reference points into the current bridge's
  // content, so it must not be kept across a SetUp.
  const StoryQuest& quest(const std::string& id) const { return bridge->content.storyQuests.at(id); }

  // Puts the quest into the active table directly, without going through the bridge's own way of
  // taking it. An existing entry is overwritten, so a second call also discards the counts
  // gathered so far.
  void startedInWorld(const std::string& id, std::map<std::string, std::int64_t> counts = {}) {
    bridge->quests.storyWorld.active[id] = QuestProgress{std::move(counts), 0, "Testland", false};
  }

  // The personal counterpart of startedInWorld: the entry lives in the given hero's story, so
  // other heroes neither see it nor advance it.
  static void startedBy(const std::shared_ptr<Hero>& of, const std::string& id,
                        std::map<std::string, std::int64_t> counts = {}) {
    of->story.active[id] = QuestProgress{std::move(counts), 0, of->name, false};
  }

  // Gives the points per hero name for one world quest, as a copy. A quest nobody has earned
  // points for yields an empty map instead of throwing, so a test can compare it with {}.
  std::map<std::string, std::int64_t> shares(const std::string& questID) const {
    const auto& all = bridge->quests.storyWorld.contributions;
    const auto found = all.find(questID);
    return found == all.end() ? std::map<std::string, std::int64_t>{} : found->second;
  }

  // Reads the stored count only, and throws if the quest is not active or the objective has no
  // count yet. Objectives met through the slain list or attunements have to be read with
  // progress() instead.
  std::int64_t worldCount(const std::string& questID, const std::string& objectiveID) const {
    return bridge->quests.storyWorld.active.at(questID).counts.at(objectiveID);
  }

  // The line was told to the hero: as its newest caption and as a quest
  // line of its journal.
  void expectSpoken(const std::shared_ptr<Hero>& to, const StoryLine& line, const std::string& speaker) {
    // The helper runs for several heroes and lines, so the trace names which pair failed. The
    // ASSERTs below leave only this helper, not the calling test; they guard the reads of caption
    // and journal.back().
    SCOPED_TRACE(to->name + " hears " + line.id);
    ASSERT_TRUE(to->caption);
    EXPECT_EQ(to->caption->speaker, speaker);
    EXPECT_EQ(to->caption->text, line.text);
    EXPECT_EQ(to->caption->voiceID, std::optional<std::string>(line.id));
    ASSERT_FALSE(to->journal.empty());
    EXPECT_EQ(to->journal.back().text, line.text);
    EXPECT_EQ(to->journal.back().kind, JournalKind::quest);
  }

  std::unique_ptr<GameBridge> bridge;
  // The hero that is current when the world is created. It keeps pointing at that hero while
  // acting() makes another one current.
  std::shared_ptr<Hero> testland;
};

// The warden's death is supplied by the call in every case, so the skeleton count decides the
// status: 12 is enough and makes the quest ready, 11 leaves it active. Without a started quest the
// status stays locked.
TEST_F(StoryTriggersTest, ABossKillMeetsAWorldSlayThroughTheSlainListAndAnnouncesAtOnce) {
  struct Case {
    const char* name;
    bool started;
    std::int64_t skeletons;
    QuestStatus status;
  };
  const Case cases[] = {
      {"other objective met", true, 12, QuestStatus::ready},
      {"other objective short", true, 11, QuestStatus::active},
      {"not started", false, 0, QuestStatus::locked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
    if (c.started) startedInWorld("ward_2_lanterns", {{"barrow_dead", c.skeletons}});

    bridge->recordStoryKill("lantern_warden", {testland}, true);

    const auto& world = bridge->quests.storyWorld;
    // The slain list is filled even in the case where the quest was not started, since the world
    // remembers the boss independently of any quest.
    EXPECT_EQ(world.slain, std::vector<std::string>{"lantern_warden"});
    const bool ready = c.status == QuestStatus::ready;
    EXPECT_EQ(bridge->status(quest("ward_2_lanterns")), c.status);
    const std::string line =
        "World quest ready: The Second Ward: Lanterns Below. Anyone can report to Warden Maera at the Quest Board.";
    for (const auto& h : {testland, bryn}) {
      // journalCount reads the journal of the current hero, hence the switch through acting().
      // Bryn took no part in the kill but must still get the announcement.
      bridge->acting(h, [&] { EXPECT_EQ(journalCount(*bridge, line), ready ? 1 : 0) << h->name; });
    }
    if (c.started) {
      EXPECT_EQ(world.active.at("ward_2_lanterns").announcedReady, ready);
      // A kill flagged as big is worth 5 points, also when the quest is still short of ready.
      EXPECT_EQ(shares("ward_2_lanterns"), (std::map<std::string, std::int64_t>{{"Testland", 5}}));
    } else {
      EXPECT_TRUE(world.contributions.empty());
    }
  }
}

TEST_F(StoryTriggersTest, NotStartedKillsAreLostWhileASlainBossCountsWhenTheQuestIsTakenUpLater) {
  bridge->recordStoryKill("barrow_skeleton", {testland}, false);
  bridge->recordStoryKill("lantern_warden", {testland}, true);
  bridge->recordStoryKill("lantern_warden", {testland}, true);
  EXPECT_EQ(bridge->quests.storyWorld.slain, std::vector<std::string>{"lantern_warden"}) << "each card once";
  EXPECT_TRUE(bridge->quests.storyWorld.contributions.empty());

  // Taken up with empty counts, so whatever progress shows below comes from what the world
  // remembered: the skeleton killed earlier gives 0, the warden on the slain list gives 1.
  startedInWorld("ward_2_lanterns");
  const StoryQuest& lanterns = quest("ward_2_lanterns");
  EXPECT_EQ(bridge->progress(lanterns.objectives[0], lanterns), 0);
  EXPECT_EQ(bridge->progress(lanterns.objectives[1], lanterns), 1);

  bridge->recordStoryKill("barrow_skeleton", {testland}, false);
  EXPECT_EQ(worldCount("ward_2_lanterns", "barrow_dead"), 1);
  EXPECT_EQ(shares("ward_2_lanterns"), (std::map<std::string, std::int64_t>{{"Testland", 1}}));
}

// Starts two wolves short of the 40 needed, so three identical kills show a plain step (39), the
// step that makes the quest ready (40), and one beyond it (still 40).
TEST_F(StoryTriggersTest, AKillSharedByThreeCountsOnceForTheWorldAndGivesEachTheSamePoints) {
  struct Case {
    const char* name;
    std::string card;
    bool big;
    std::int64_t points;
  };
  const Case cases[] = {
      {"an ordinary wolf", "timber_wolf", false, 1},
      {"a wolf counted big", "frost_wolf", true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
    const auto cora = bridge->addHero("Cora", CharacterTemplate::mage);
    startedInWorld("wolf_cull", {{"wolves", 38}});
    // Existing points must be added to, not replaced: Cora ends the first kill with 7 + 1 = 8, or
    // 7 + 5 = 12 when the wolf counts as big.
    bridge->quests.storyWorld.contributions["wolf_cull"]["Cora"] = 7;
    // Bryn comes first although testland is the current hero, so a result that depended on the
    // order or on who is current would show up.
    const Heroes members{bryn, testland, cora};
    const std::string line =
        "World quest ready: Thinning the Packs. Anyone can report to Warden Maera at the Quest Board.";
    const auto announced = [&](const std::shared_ptr<Hero>& h) {
      return bridge->acting(h, [&] { return journalCount(*bridge, line); });
    };

    bridge->recordStoryKill(c.card, members, c.big);
    EXPECT_EQ(worldCount("wolf_cull", "wolves"), 39) << "one creature, one count";
    EXPECT_EQ(shares("wolf_cull"), (std::map<std::string, std::int64_t>{
                                       {"Bryn", c.points}, {"Testland", c.points}, {"Cora", 7 + c.points}}));
    // The flag passed with the kill, not the kind of card, puts it on the slain list: the frost
    // wolf is listed, the timber wolf is not.
    EXPECT_EQ(bridge->quests.storyWorld.slain.size(), c.big ? 1u : 0u);
    EXPECT_EQ(announced(testland), 0);
    EXPECT_EQ(bridge->hero, testland) << "the caller's hero is current again";

    // The last wolf meets the objective: every hero hears so once, whoever
    // struck first.
    bridge->recordStoryKill(c.card, members, c.big);
    EXPECT_EQ(worldCount("wolf_cull", "wolves"), 40);
    for (const auto& h : members) EXPECT_EQ(announced(h), 1) << h->name;

    bridge->recordStoryKill(c.card, members, c.big);
    EXPECT_EQ(worldCount("wolf_cull", "wolves"), 40) << "capped at the objective's count";
    // Three kills give 3 points, or 15 when big, although the world count rose only from 38 to 40.
    EXPECT_EQ(shares("wolf_cull").at("Testland"), 3 * c.points) << "points are not capped";
    for (const auto& h : members) EXPECT_EQ(announced(h), 1) << h->name;
  }
}

TEST_F(StoryTriggersTest, AWorldKillWithoutMembersIsCreditedToTheCurrentHero) {
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  startedInWorld("wolf_cull");
  // Bryn is made current and the member list is left empty, so the point must go to Bryn and not
  // to testland, who is current outside this call.
  bridge->acting(bryn, [&] { bridge->recordStoryKill("brushwolf", {}, false); });
  EXPECT_EQ(worldCount("wolf_cull", "wolves"), 1);
  EXPECT_EQ(shares("wolf_cull"), (std::map<std::string, std::int64_t>{{"Bryn", 1}}));
}

TEST_F(StoryTriggersTest, DirectPointsOfFurtherMembersSaturate) {
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  startedInWorld("wolf_cull");
  // Only 2 below the largest value, while a big kill gives 5. A plain addition would overflow a
  // signed integer, which is undefined behaviour, so the sum has to stop at the maximum.
  bridge->quests.storyWorld.contributions["wolf_cull"]["Bryn"] = std::numeric_limits<std::int64_t>::max() - 2;
  bridge->recordStoryKill("brushwolf", {testland, bryn}, true);
  EXPECT_EQ(shares("wolf_cull").at("Bryn"), std::numeric_limits<std::int64_t>::max());
}

// Three heroes share one rat: testland goes from no count to 1, Cora from 5 to 6, and Bryn, who
// never took the quest, must not have it started by the kill.
TEST_F(StoryTriggersTest, ASharedKillCreditsAPersonalObjectiveForEachHeroWhoTookTheQuest) {
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  const auto cora = bridge->addHero("Cora", CharacterTemplate::mage);
  startedBy(testland, "granary_rats");
  startedBy(cora, "granary_rats", {{"rats", 5}});

  bridge->recordStoryKill("burrow_rat", {testland, bryn, cora}, false);

  EXPECT_EQ(testland->story.active.at("granary_rats").counts.at("rats"), 1);
  EXPECT_FALSE(bryn->story.active.contains("granary_rats"));
  EXPECT_EQ(cora->story.active.at("granary_rats").counts.at("rats"), 6);
  EXPECT_TRUE(bridge->quests.storyWorld.contributions.empty()) << "personal kills earn no points";
  // Cora's count is met with this kill; the line is hers alone.
  const std::string line = "Quest ready: Rats in the Granary. Return to Warden Maera at the Quest Board.";
  bridge->acting(cora, [&] { EXPECT_TRUE(journalHas(*bridge, line)); });
  // Outside acting() testland is current again, so this is the same question asked of a different
  // journal.
  EXPECT_FALSE(journalHas(*bridge, line));
}

TEST_F(StoryTriggersTest, AttuningGivesThreePointsOnlyWhileTheWorldQuestIsStarted) {
  struct Case {
    const char* name;
    bool started;
    bool finished;
    std::map<std::string, std::int64_t> points;
  };
  const Case cases[] = {
      {"started", true, false, {{"Testland", 3}}},
      {"not started", false, false, {}},
      {"finished", true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.started) startedInWorld("ward_1_kindling");
    // The quest is left in the active table as well, so this case shows that being in the
    // completed list is enough to stop the points.
    if (c.finished) bridge->quests.storyWorld.completed.push_back({"ward_1_kindling", {"Testland"}, "Testland", 0});
    testland->attunedWaystones.insert("ws_thornwick");

    bridge->recordStoryAttune("ws_thornwick");

    EXPECT_EQ(shares("ward_1_kindling"), c.points);
    // The objective itself is met by the attunement, started or not.
    startedInWorld("ward_1_kindling");
    const StoryQuest& kindling = quest("ward_1_kindling");
    EXPECT_EQ(bridge->progress(kindling.objectives[0], kindling), 1);
  }
}

TEST_F(StoryTriggersTest, AnAttunementThatMeetsTheLastObjectiveAnnouncesTheQuest) {
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  startedInWorld("ward_1_kindling", {{"ask_ysolde", 1}});
  startedBy(testland, "message_for_odo", {{"talk_odo", 1}});
  bryn->attunedWaystones.insert("ws_greyhollow");
  testland->attunedWaystones.insert("ws_thornwick");

  // A waystone no objective names changes nothing.
  bridge->recordStoryAttune("ws_nowhere");
  EXPECT_TRUE(bridge->quests.storyWorld.contributions.empty());

  bridge->recordStoryAttune("ws_thornwick");
  EXPECT_TRUE(journalHas(*bridge,
                         "World quest ready: The First Ward: Kindling. Anyone can report to Warden Maera "
                         "at the Quest Board."));
  EXPECT_EQ(shares("ward_1_kindling"), (std::map<std::string, std::int64_t>{{"Testland", 3}}));

  testland->attunedWaystones.insert("ws_mirefen");
  bridge->recordStoryAttune("ws_mirefen");
  EXPECT_TRUE(journalHas(*bridge, "Quest ready: A Message for Odo. Return to Ysolde Vane at the wizard's tower."));
  // The attunement met a personal quest, and those earn no points in the world's table.
  EXPECT_FALSE(bridge->quests.storyWorld.contributions.contains("message_for_odo"));
}

TEST_F(StoryTriggersTest, ABossTauntsOnlyWhenTheStoryGivesItLines) {
  bridge->bossEngaged("lantern_warden");
  expectSpoken(testland, bridge->story().bosses.at("lantern_warden").taunt, "The Lantern Warden");

  const auto caption = testland->caption;
  const auto lines = testland->journal.size();
  // Rimefang has no lines in the story, so the warden's taunt must stay as the caption and the
  // journal must not grow.
  bridge->bossEngaged("rimefang");
  EXPECT_EQ(testland->caption, caption);
  EXPECT_EQ(testland->journal.size(), lines);
}

TEST_F(StoryTriggersTest, AFallenBossEndsTheFightForEveryHeroWhoSharedTheKill) {
  struct Case {
    const char* name;
    std::string card;
    bool speaks;
  };
  const Case cases[] = {
      {"with lines", "lantern_warden", true},
      {"without lines", "rimefang", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
    const auto cora = bridge->addHero("Cora", CharacterTemplate::mage);
    bridge->gameTime = 50;
    // With the clock at 50, all three heroes have 10 left on their boss fight, so a value of 0
    // afterwards can only come from bossFell.
    for (const auto& h : {testland, bryn, cora}) h->bossFightUntil = 60;

    bridge->bossFell(c.card, {bryn, testland});

    EXPECT_EQ(bryn->bossFightUntil, 0);
    EXPECT_EQ(testland->bossFightUntil, 0);
    EXPECT_EQ(cora->bossFightUntil, 60) << "not among the killers";
    // Had the fight still run until 60, this would be the battle track.
    EXPECT_EQ(bridge->musicForHero(), MusicTrack::meadows);
    EXPECT_EQ(bridge->hero, testland);
    for (const auto& h : {testland, bryn}) {
      if (c.speaks) {
        expectSpoken(h, bridge->story().bosses.at(c.card).death, "The Lantern Warden");
      } else {
        EXPECT_FALSE(h->caption) << h->name;
      }
    }
    EXPECT_FALSE(cora->caption);
  }
}

TEST_F(StoryTriggersTest, AZoneIsNarratedOnceToEachHeroWhoHeardThePrologue) {
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  const StoryLine& meadows = bridge->story().zones.at("havenbrook_meadows");

  bridge->narrateZoneIfNew("havenbrook_meadows");
  EXPECT_FALSE(testland->caption) << "no prologue heard";
  EXPECT_TRUE(testland->story.heard.empty());

  testland->story.heard = {"prologue"};
  bryn->story.heard = {"prologue"};
  bridge->narrateZoneIfNew("havenbrook_meadows");
  expectSpoken(testland, meadows, "Warden Maera");
  EXPECT_EQ(testland->story.heard, (std::vector<std::string>{"prologue", "zone.havenbrook_meadows"}));

  // The counter is compared because a repeated narration would leave an identical caption, which a
  // check of the text could not tell from silence.
  const auto told = testland->captionCounter;
  bridge->narrateZoneIfNew("havenbrook_meadows");
  EXPECT_EQ(testland->captionCounter, told) << "told once";
  EXPECT_EQ(journalCount(*bridge, meadows.text), 1);

  // What has been heard is kept per hero, so testland having heard the line does not use it up for
  // Bryn.
  bridge->acting(bryn, [&] { bridge->narrateZoneIfNew("havenbrook_meadows"); });
  expectSpoken(bryn, meadows, "Warden Maera");
}

TEST_F(StoryTriggersTest, ANarrationWaitsForTheOpenDialogueAndSkipsZonesWithoutALine) {
  testland->story.heard = {"prologue"};
  bridge->dialogue() = Dialogue{};
  bridge->narrateZoneIfNew("thornwick_wood");
  EXPECT_FALSE(testland->caption);
  // Marking the zone here would lose the line for good, since a heard zone is not told again. Left
  // unmarked, the next call after the dialogue closes tells it.
  EXPECT_EQ(testland->story.heard, std::vector<std::string>{"prologue"}) << "not marked while waiting";

  bridge->dialogue().reset();
  bridge->narrateZoneIfNew("thornwick_wood");
  expectSpoken(testland, bridge->story().zones.at("thornwick_wood"), "Warden Maera");

  const auto heard = testland->story.heard;
  const auto told = testland->captionCounter;
  bridge->narrateZoneIfNew("no_such_zone");
  EXPECT_EQ(testland->story.heard, heard);
  EXPECT_EQ(testland->captionCounter, told);
}

TEST_F(StoryTriggersTest, TheMusicFollowsTheFightThenTheMap) {
  struct Case {
    const char* name;
    double fightUntil;
    MapID::Map map;
    std::optional<std::string> dungeon;
    MusicTrack track;
  };
  const Case cases[] = {
      {"boss fight in town", 100.5, MapID::Map::city, std::nullopt, MusicTrack::battle},
      {"boss music just ended", 100, MapID::Map::overworld, std::nullopt, MusicTrack::meadows},
      {"town", 0, MapID::Map::city, std::nullopt, MusicTrack::town},
      {"cave", 0, MapID::Map::cave, std::nullopt, MusicTrack::dungeon},
      {"dungeon", 0, MapID::Map::cave, "barrow_crypt", MusicTrack::dungeon},
      {"training grounds", 0, MapID::Map::cave, std::string(GameBridge::trainingGroundsID), MusicTrack::town},
      {"overworld", 0, MapID::Map::overworld, std::nullopt, MusicTrack::meadows},
  };
  bridge->gameTime = 100;
  testland->currentZoneID = "thornwick_wood";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The world is not rebuilt between these cases, so each round must set all three fields or it
    // would inherit the previous case's values.
    testland->bossFightUntil = c.fightUntil;
    testland->currentMap = c.map;
    testland->activeDungeonID = c.dungeon;
    EXPECT_EQ(bridge->musicForHero(), c.track);
    bridge->refreshMusic();
  }
}

TEST_F(StoryTriggersTest, ReadyQuestsOfBothScopesAreCountedAPersonalDeliveryWhileCarried) {
  // Ore already in the pack would count towards the delivery and spoil the numbers below.
  bridge->inventory().clear();
  EXPECT_EQ(bridge->questsReadyCount(), 0);

  startedInWorld("wolf_cull", {{"wolves", 40}});
  startedBy(testland, "ore_for_the_forge");
  startedBy(testland, "granary_rats", {{"rats", 2}});
  // Only the wolves at 40 are ready: no ore is carried yet, and 2 rats are short of the 6 needed.
  EXPECT_EQ(bridge->questsReadyCount(), 1);

  bridge->addToInventory("iron_ore", 10, 0, false);
  EXPECT_EQ(bridge->questsReadyCount(), 2);

  // Going from 10 ore to 9 takes the quest back out of the ready ones, because a delivery is
  // measured by what is carried now rather than by a stored count.
  bridge->dropPartial(testing::packIndex(*bridge, "iron_ore"), 1);
  EXPECT_EQ(bridge->questsReadyCount(), 1);
}

}  // namespace
}  // namespace tolvex
