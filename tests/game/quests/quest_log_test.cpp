// The story quest log of the shipped story: which quests are listed, in what
// order, with what steps, hints, helpers and records.
#include "game/quests/quest_log.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "game/core/bridge_fixture.h"
#include "game/quests/story_records.h"

namespace tolvex {
namespace {

using testing::newWorld;

// Holds just the fields that the order and hint checks compare; steps, helpers and records of an
// entry are checked apart. The defaulted comparison lets a whole vector of rows be compared in one
// expectation.
struct Row {
  std::string id;
  QuestStatus status;
  std::string hint;
  friend bool operator==(const Row&, const Row&) = default;
};

// GoogleTest finds this printer through the argument's namespace and uses it when a comparison
// fails. The status is cast because a scoped enum has no stream output of its own, so failures
// show its number.
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "{" << row.id << ", " << static_cast<int>(row.status) << ", \"" << row.hint << "\"}";
}

// Keeps the order of the log, so comparing the result with a list checks the sorting as well as
// the contents.
std::vector<Row> rows(const std::vector<QuestLogEntry>& log) {
  std::vector<Row> made;
  for (const auto& entry : log) made.push_back({entry.id(), entry.status, entry.hint});
  return made;
}

// One step as it is shown to the player: what has been done against what is needed. A step at 6/6
// is done, one at 0/10 has not begun.
struct StepRow {
  std::string id;
  std::int64_t progress;
  std::int64_t required;
  friend bool operator==(const StepRow&, const StepRow&) = default;
};

std::ostream& operator<<(std::ostream& out, const StepRow& step) {
  return out << "{" << step.id << ", " << step.progress << "/" << step.required << "}";
}

// Copies the steps in the entry's own order. The hint tests lean on that order, since an active
// quest hints at the first step that is not yet met.
std::vector<StepRow> steps(const QuestLogEntry& entry) {
  std::vector<StepRow> made;
  for (const auto& step : entry.steps) made.push_back({step.id, step.progress, step.required});
  return made;
}

class QuestLogTest : public ::testing::Test {
 protected:
  // Some tests call this again inside a loop to give each case a fresh world, so it has to replace
  // everything a previous case changed.
  void SetUp() override {
    bridge = newWorld();
    // Taken again after each new bridge; a pointer kept from the previous world would change a
    // hero the new log never reads.
    testland = bridge->hero;
    bridge->inventory().clear();
    // Level 1, whatever the template's skills: the shipped story opens its
    // later quests by level.
    bridge->world.setComponent(Skills{}, *testland->entity);
    // A fatal failure in the call GoogleTest makes itself skips the test body, so a changed
    // starting level is reported here and not as a puzzling list of quests.
    ASSERT_EQ(bridge->characterLevel(), 1);
  }

  // Writes straight into the progress shared by the world, past any check of level or giver. The
  // counts are keyed by step id, and a second call for the same id replaces the earlier progress.
  void startedInWorld(const std::string& id, std::map<std::string, std::int64_t> counts = {}) {
    bridge->quests.storyWorld.active[id] = QuestProgress{std::move(counts), 0, "Testland", false};
  }

  // The same for a personal quest, but kept in the hero's own story, so another hero of the same
  // world does not have it.
  void startedBy(const std::string& id, std::map<std::string, std::int64_t> counts = {}) {
    testland->story.active[id] = QuestProgress{std::move(counts), 0, "Testland", false};
  }

  // A quest of a test's own, known to the rules as if the story had it.
  void addQuest(const std::string& id, StoryQuestScope scope, const std::string& giver) {
    StoryQuest made;
    made.id = id;
    made.scope = scope;
    made.title = id;
    made.giver = giver;
    // The story keeps its quests twice, as an ordered list and as a map by id, and both need the
    // new quest. The ordered list puts it after the shipped ones.
    bridge->content.story.quests.push_back(made);
    bridge->content.storyQuests[id] = made;
  }

  std::unique_ptr<GameBridge> bridge;
  std::shared_ptr<Hero> testland;
};

TEST_F(QuestLogTest, ANewHeroSeesOnlyTheQuestsOpenToItWithWhereToGo) {
  // A hero who has started nothing sees one world quest, as an offer: its hint names the giver and
  // the place, not a step.
  EXPECT_EQ(
      rows(bridge->questLog(StoryQuestScope::world)),
      (std::vector<Row>{{"ward_1_kindling", QuestStatus::available, "Speak to Warden Maera at the Quest Board."}}));
  EXPECT_EQ(rows(bridge->questLog(StoryQuestScope::personal)),
            (std::vector<Row>{
                {"granary_rats", QuestStatus::available, "Speak to Warden Maera at the Quest Board."},
                {"ore_for_the_forge", QuestStatus::available, "Speak to Hollis Tern at the smithy."},
                {"supper_at_the_lamplit", QuestStatus::available, "Speak to Pim Larkwell at the inn."},
            }));
}

TEST_F(QuestLogTest, AScopeWithoutOpenQuestsGivesAnEmptyLog) {
  struct Case {
    const char* name;
    void (*setUp)(GameBridge&);
  };
  // Two ways to have nothing to show: no quests exist, or they exist but are closed to a level 1
  // hero. Each case changes both the list and the map, so that neither copy can still offer a
  // quest.
  const Case cases[] = {
      {"no quests at all",
       [](GameBridge& b) {
         b.content.story.quests.clear();
         b.content.storyQuests.clear();
       }},
      {"every quest beyond the hero's level",
       [](GameBridge& b) {
         for (auto& q : b.content.story.quests) q.minLevel = 1000;
         for (auto& [id, q] : b.content.storyQuests) q.minLevel = 1000;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases strip the story's content, so the second one needs a new world or it would find no
    // quests left to close.
    SetUp();
    c.setUp(*bridge);
    EXPECT_TRUE(bridge->questLog(StoryQuestScope::world).empty());
    EXPECT_TRUE(bridge->questLog(StoryQuestScope::personal).empty());
    EXPECT_EQ(bridge->questsReadyCount(), 0);
  }
}

TEST_F(QuestLogTest, EntriesAreOrderedReadyActiveAvailableDoneWithTheirHints) {
  // The quests are started in a different order from the expected one, so the result cannot simply
  // echo the order of starting. Rats at 6 of 6 are ready and move to the front; ore and perch are
  // still short and stay active.
  startedBy("ore_for_the_forge");
  startedBy("supper_at_the_lamplit", {{"perch", 3}});
  testland->story.completed = {"message_for_odo"};
  startedBy("granary_rats", {{"rats", 6}});
  // Points under a personal quest's id are no business of its entry.
  bridge->quests.storyWorld.contributions["granary_rats"] = {{"Testland", 4}};
  // A world record under the same id does not finish the personal quest either: it is still listed
  // as ready, and its entry carries no record.
  bridge->quests.storyWorld.completed.push_back({"granary_rats", {"Testland"}, "Testland", 0});

  const auto log = bridge->questLog(StoryQuestScope::personal);
  EXPECT_EQ(rows(log), (std::vector<Row>{
                           {"granary_rats", QuestStatus::ready, "Report to Warden Maera at the Quest Board."},
                           {"ore_for_the_forge", QuestStatus::active, "Bring iron ore"},
                           {"supper_at_the_lamplit", QuestStatus::active, "Bring silver perch"},
                           {"message_for_odo", QuestStatus::done, ""},
                       }));
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(steps(log[0]), (std::vector<StepRow>{{"rats", 6, 6}}));
  EXPECT_EQ(steps(log[1]), (std::vector<StepRow>{{"iron_ore", 0, 10}}));
  // No counts were stored for this quest, only its id among the completed ones, yet both steps
  // must read 1/1.
  EXPECT_EQ(steps(log[3]), (std::vector<StepRow>{{"attune_mirefen", 1, 1}, {"talk_odo", 1, 1}}))
      << "a finished quest shows every step done";
  for (const auto& entry : log) {
    SCOPED_TRACE(entry.id());
    EXPECT_TRUE(entry.helpers.empty());
    EXPECT_FALSE(entry.record);
  }
}

TEST_F(QuestLogTest, AnActiveQuestHintsAtItsFirstUnmetStepAsProgressFollowsTheWorld) {
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  startedInWorld("ward_1_kindling");
  // Bryn attunes the first waystone, not the hero who reads the log. For a world quest that
  // already meets the step, though no count was stored for it.
  bryn->attunedWaystones.insert("ws_thornwick");

  auto log = bridge->questLog(StoryQuestScope::world);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].hint, "Attune the Greyhollow Waystone");
  EXPECT_EQ(steps(log[0]),
            (std::vector<StepRow>{{"attune_thornwick", 1, 1}, {"attune_greyhollow", 0, 1}, {"ask_ysolde", 0, 1}}));
  EXPECT_TRUE(log[0].steps[0].isDone());
  EXPECT_FALSE(log[0].steps[1].isDone());

  // The second waystone comes from the other hero, so the steps are met by the two together. The
  // log is then asked for again because the variable holds a copy made before the change.
  testland->attunedWaystones.insert("ws_greyhollow");
  log = bridge->questLog(StoryQuestScope::world);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].hint, "Ask Ysolde Vane how to wake a wardstone");
}

TEST_F(QuestLogTest, AReadyQuestIsListedBeforeAnEarlierActiveOne) {
  startedInWorld("ward_1_kindling");
  // Forty wolves meet the cull's goal, which makes it ready. Status outranks the position in the
  // story, so it passes the first ward quest.
  startedInWorld("wolf_cull", {{"wolves", 40}});
  EXPECT_EQ(rows(bridge->questLog(StoryQuestScope::world)),
            (std::vector<Row>{
                {"wolf_cull", QuestStatus::ready, "Report to Warden Maera at the Quest Board."},
                {"ward_1_kindling", QuestStatus::active, "Attune the Thornwick Waystone"},
            }));
}

TEST_F(QuestLogTest, AGiverWhoIsNoSpeakerIsFoundInTown) {
  struct Case {
    std::string giver;
    std::string hint;
  };
  // Where a name is known for the giver's id it is shown; otherwise the id itself stands in, so
  // the hint still names someone. Both fall back on "town" as the place.
  const Case cases[] = {
      {"brushwolf", "Speak to Brushwolf at town."},
      {"nobody_known", "Speak to nobody_known at town."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.giver);
    SetUp();
    addQuest("errand", StoryQuestScope::personal, c.giver);
    const auto log = bridge->questLog(StoryQuestScope::personal);
    ASSERT_FALSE(log.empty());
    // The added quest is last in the story and nothing is done yet, so an available quest sits at
    // the very end. Once started it is ready and jumps to the front.
    EXPECT_EQ(log.back().id(), "errand");
    EXPECT_EQ(log.back().hint, c.hint);

    startedBy("errand");
    // Cutting the nine characters of "Speak to " leaves the name and place, so "Speak to Brushwolf
    // at town." gives "Report to Brushwolf at town."
    EXPECT_EQ(bridge->questLog(StoryQuestScope::personal).front().hint,
              "Report to " + c.hint.substr(std::string("Speak to ").size()))
        << "a quest without objectives is ready at once";
  }
}

TEST_F(QuestLogTest, AWorldEntryListsItsHelpersByPointsThenNameAndItsRecord) {
  // Cora and Abe tie at 3 points, so their names decide and Abe comes first. Zed helped with 0
  // points and is still listed.
  bridge->quests.storyWorld.contributions["ward_1_kindling"] = {
      {"Testland", 1}, {"Cora", 3}, {"Bryn", 5}, {"Abe", 3}, {"Zed", 0}};
  const WorldQuestRecord record{"ward_1_kindling", {"Bryn", "Abe", "Cora", "Testland"}, "Cora", 812.5};
  const WorldQuestRecord wolves{"wolf_cull", {"Bryn"}, "Bryn", 10};
  // A repeated record, as a hostile save may hold: the first one counts.
  bridge->quests.storyWorld.completed = {wolves, record, {"ward_1_kindling", {}, "Later", 900}};

  const auto log = bridge->questLog(StoryQuestScope::world);
  // The wolf cull was recorded first but is listed second: finished quests do not follow the order
  // of their records.
  EXPECT_EQ(rows(log),
            (std::vector<Row>{{"ward_1_kindling", QuestStatus::done, ""}, {"wolf_cull", QuestStatus::done, ""}}));
  ASSERT_EQ(log.size(), 2u);
  std::vector<std::pair<std::string, std::int64_t>> helpers;
  for (const auto& h : log[0].helpers) helpers.emplace_back(h.name, h.points);
  EXPECT_EQ(helpers, (std::vector<std::pair<std::string, std::int64_t>>{
                         {"Bryn", 5}, {"Abe", 3}, {"Cora", 3}, {"Testland", 1}, {"Zed", 0}}));
  EXPECT_EQ(log[0].record, record);
  // Helpers come from the contributions alone. The wolf record names Bryn as a hero, yet without
  // points stored for that quest the list stays empty.
  EXPECT_TRUE(log[1].helpers.empty());
  EXPECT_EQ(log[1].record, wolves);
}

}  // namespace
}  // namespace tolvex
