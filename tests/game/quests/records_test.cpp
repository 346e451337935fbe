/*
 * Pins down the JSON in which loot, quest, story and dialogue records are written and read, then
 * the small rules those records answer by themselves. The first half feeds tables of values and
 * texts through shared helpers: exact forms that must survive both ways, and texts that must be
 * refused. Dates are the exception to a single form, as their text depends on a style set for the
 * enclosing scope. The second half builds records by hand, without a world, and checks their
 * counts, display texts, time left and caption lengths at the edges of their ranges.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "game/quests/loot_records.h"
#include "game/quests/progress_records.h"
#include "game/quests/quest_records.h"
#include "game/quests/story_records.h"
#include "game/record_cases.h"
#include "json/json.h"

namespace tolvex {
namespace {

using namespace testing;  // the shared record cases (game/record_cases.h)

// ---- JSON forms --------------------------------------------------------------

TEST(QuestRecords, ExactFormsRoundTrip) {
  const ArtRef art{"sword", "#AABBCC"};
  // Kept apart so that the caption case can splice it into its own text; the value and the text of
  // the picture have to be changed together.
  const std::string artJson = R"({"icon":"sword","tint":"#AABBCC"})";
  Quest contract;
  contract.id = "Q1";
  contract.templateID = "contract_wolf";
  contract.title = "Wolf";
  contract.flavorText = "Hunt";
  contract.tier = 3;
  contract.objectives = {{"o1", QuestObjectiveKind::killCreature("wolf", "Wolf", "W", 1), 0, 0}};
  // The two empty optionals leave no key behind: the expected reward has gold and itemCount only,
  // while the "reward with item" case shows itemID and standing once they are set. A plain zero,
  // such as itemCount here, is still written.
  contract.reward = {5, std::nullopt, 0, std::nullopt};
  contract.contract = BountyContract{json::Date::fromReference(0), 40, 2, 3, 0.25};
  QuestBoardState board;
  board.activeQuests = {contract};

  // A kind or an outcome is written as an object with a single key that names the case, even when
  // it has nothing to carry, as in {"none":{}}. Renaming such a key, or any field in these texts,
  // breaks the reading of data already stored. The dialogue case passes no accept label, yet its
  // default "Continue" is written out.
  const std::vector<RoundTrip> cases = {
      roundTrip("loot progress", LootProgress{{{"2", 5}}, {"u1"}, 1, 2, 0},
                R"({"pityKills":{"2":5},"uniquesFound":["u1"],"uniquesLooted":1,"reforges":2,"shattered":0})"),
      roundTrip("empty board", QuestBoardState::empty(),
                R"({"availableQuests":[],"activeQuests":[],"completedTemplateIDs":[],"lastRefreshTier":0,
                    "cumulativeGoldEarned":0})"),
      roundTrip("board with contract", board,
                R"({"availableQuests":[],"completedTemplateIDs":[],"lastRefreshTier":0,"cumulativeGoldEarned":0,
                    "activeQuests":[{"id":"Q1","templateID":"contract_wolf","title":"Wolf","flavorText":"Hunt",
                    "tier":3,"reward":{"gold":5,"itemCount":0},
                    "objectives":[{"id":"o1","progress":0,"goldBaseline":0,"kind":{"killCreature":
                      {"cardID":"wolf","name":"Wolf","emoji":"W","count":1}}}],
                    "contract":{"expiresAt":0.0,"cost":40,"uniqueTier":2,"pityBonus":3,"cacheChance":0.25}}]})"),
      roundTrip("deliver kind", QuestObjectiveKind::deliverItem("iron_sword", "Iron Sword", 2, true),
                R"({"deliverItem":{"cardID":"iron_sword","name":"Iron Sword","count":2,"exceptional":true}})"),
      roundTrip("collect kind", QuestObjectiveKind::collectItem("oak", "Oak Log", "O", 5),
                R"({"collectItem":{"cardID":"oak","name":"Oak Log","emoji":"O","count":5}})"),
      roundTrip("cave kind", QuestObjectiveKind::reachCaveDepth(4), R"({"reachCaveDepth":{"depth":4}})"),
      roundTrip("gold kind", QuestObjectiveKind::earnGold(100), R"({"earnGold":{"amount":100}})"),
      roundTrip("reward with item", QuestReward{10, "coal", 3, 2},
                R"({"gold":10,"itemID":"coal","itemCount":3,"standing":2})"),
      roundTrip("empty progress", QuestProgress{}, R"({"counts":{},"startedAt":0.0,"announcedReady":false})"),
      roundTrip("world story",
                WorldStoryState{{{"q", QuestProgress{{{"o", 2}}, 5, "Ann", true}}},
                                {{"q", {{"Ann", 3}}}},
                                {WorldQuestRecord{"w", {"Ann"}, "Ann", 9}},
                                {"dragon"}},
                R"({"active":{"q":{"counts":{"o":2},"startedAt":5.0,"startedBy":"Ann","announcedReady":true}},
                    "contributions":{"q":{"Ann":3}},
                    "completed":[{"id":"w","heroes":["Ann"],"finishedBy":"Ann","time":9.0}],"slain":["dragon"]})"),
      roundTrip("hero story", HeroStoryState{{}, {"a"}, {"prologue"}},
                R"({"active":{},"completed":["a"],"heard":["prologue"]})"),
      roundTrip("outcome none", DialogueOutcome::none(), R"({"none":{}})"),
      roundTrip("outcome start", DialogueOutcome::start("q"), R"({"start":{"quest":"q"}})"),
      roundTrip("outcome complete", DialogueOutcome::complete("q"), R"({"complete":{"quest":"q"}})"),
      roundTrip("outcome talked", DialogueOutcome::talked("q", "o"), R"({"talked":{"quest":"q","objective":"o"}})"),
      roundTrip("outcome donate", DialogueOutcome::donate("q", "o", 3),
                R"({"donate":{"quest":"q","objective":"o","count":3}})"),
      roundTrip("dialogue", Dialogue{4, {StoryLine{"l1", "mira", ""}}, std::nullopt, DialogueOutcome::prologue()},
                R"({"id":4,"pages":[{"id":"l1","speaker":"mira","text":""}],"outcome":{"prologue":{}},
                    "acceptLabel":"Continue"})"),
      roundTrip("caption", Caption{1, "Mira", "Hello", art, 5, "v1"},
                R"({"id":1,"speaker":"Mira","text":"Hello","duration":5.0,"voiceID":"v1","art":)" + artJson + "}"),
  };
  expectRoundTrips(cases);
}

TEST(QuestRecords, RefusesWhatDoesNotDecode) {
  // Two sorts of refusal are covered. A required key that is absent is an error even where the
  // record has a default for it, so a loot text without "shattered" is not read as 0. An object
  // that stands for one case out of several must name exactly one: two known cases, or none, are
  // refused for their keys.
  const Refusal cases[] = {
      {"loot without shattered", as(LootProgress{}),
       R"({"pityKills":{},"uniquesFound":[],"uniquesLooted":0,"reforges":0})", ""},
      {"objective kinds", as(QuestObjectiveKind{}), R"({"earnGold":{"amount":1},"reachCaveDepth":{"depth":1}})",
       invalidKeys},
      {"contract without cache chance", as(BountyContract{}),
       R"({"expiresAt":0,"cost":1,"uniqueTier":1,"pityBonus":1})", ""},
      {"board without tier", as(QuestBoardState{}),
       R"({"availableQuests":[],"activeQuests":[],"completedTemplateIDs":[],"cumulativeGoldEarned":0})", ""},
      {"progress without ready flag", as(QuestProgress{}), R"({"counts":{},"startedAt":0})", ""},
      {"world story without slain", as(WorldStoryState{}), R"({"active":{},"contributions":{},"completed":[]})", ""},
      {"start and complete", as(DialogueOutcome{}), R"({"start":{"quest":"a"},"complete":{"quest":"a"}})", invalidKeys},
      {"no outcome", as(DialogueOutcome{}), R"({})", invalidKeys},
      {"dialogue without accept label", as(Dialogue{}), R"({"id":1,"pages":[],"outcome":{"none":{}}})", ""},
  };
  expectRefusals(cases);
}

TEST(QuestRecords, IgnoresKeysThatNameNoCase) {
  // An unknown key beside one known case is passed over, so "x" does no harm here. It does not
  // count as a case either, which keeps this apart from the refused text with both "start" and
  // "complete".
  EXPECT_EQ(json::decodeText<DialogueOutcome>(R"({"start":{"quest":"q"},"x":{}})"), DialogueOutcome::start("q"));
}

TEST(QuestRecords, BountyDatesFollowTheDocumentsStyle) {
  // The half second is there to tell the two styles apart: one form drops it and the other must
  // keep it.
  const BountyContract c{json::Date::fromReference(60.5), 1, 1, 1, 0.5};
  {
    // The style holds while this object lives, hence the inner block: it ends the first style
    // before the second is set.
    json::DateStyleScope files(json::DateStyle::iso8601);
    // Reference time starts at 2001-01-01 00:00:00 UTC, so 60.5 seconds later is 00:01:00 with the
    // fraction cut off.
    EXPECT_EQ(json::encode(c)["expiresAt"], "2001-01-01T00:01:00Z");
    // Styles are not guessed from the value: a number is an error while dates are expected as
    // text.
    EXPECT_THROW(json::decodeText<BountyContract>(
                     R"({"expiresAt":60.5,"cost":1,"uniqueTier":1,"pityBonus":1,"cacheChance":0.5})"),
                 json::DecodeError);
  }
  json::DateStyleScope messages(json::DateStyle::referenceSeconds);
  // As plain seconds the value 60.5 comes back whole, so the contract equals itself after the
  // trip.
  EXPECT_EQ(json::decode<BountyContract>(json::encode(c)), c);
}

// ---- Accessors ---------------------------------------------------------------

TEST(QuestRecords, LootPity) {
  LootProgress loot;
  // A tier without an entry reads as 0 and needs no setup. The map is keyed by the tier written as
  // text, so tier 2 looks up "2", and 5 kills there say nothing about tier 3.
  EXPECT_EQ(loot.pity(2), 0);
  loot.pityKills["2"] = 5;
  EXPECT_EQ(loot.pity(2), 5);
  EXPECT_EQ(loot.pity(3), 0);
}

TEST(QuestRecords, TextsAndRules) {
  struct Case {
    QuestObjectiveKind kind;
    std::int64_t progress;
    std::string display;
    std::string progressText;
    bool complete;
  };
  // Progress beyond the goal is shown capped: 7 kills of 2 read "2/2". Kills and gathering add a
  // plain "s" above one, giving "Wolfs", while a delivery leaves the name as it is. Cave depth has
  // no fraction, only "Not yet" or done, and floor 4 itself is enough for a goal of 4.
  const Case cases[] = {
      {QuestObjectiveKind::killCreature("wolf", "Wolf", "", 1), 0, "Slay 1\u00d7 Wolf", "0/1", false},
      {QuestObjectiveKind::killCreature("wolf", "Wolf", "", 2), 7, "Slay 2\u00d7 Wolfs", "2/2", true},
      {QuestObjectiveKind::collectItem("oak", "Oak Log", "", 5), 7, "Gather 5\u00d7 Oak Logs", "5/5", true},
      {QuestObjectiveKind::reachCaveDepth(4), 3, "Reach cave floor 4", "Not yet", false},
      {QuestObjectiveKind::reachCaveDepth(4), 4, "Reach cave floor 4", "\u2713 Done", true},
      {QuestObjectiveKind::earnGold(100), 40, "Earn 100 gold", "40/100 gold", false},
      {QuestObjectiveKind::deliverItem("s", "Sword", 2, true), 0, "Deliver 2\u00d7 Exceptional Sword", "0/2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    const QuestObjective o{"o1", c.kind, c.progress, 0};
    EXPECT_EQ(c.kind.displayText(), c.display);
    EXPECT_EQ(o.progressText(), c.progressText);
    EXPECT_EQ(o.isComplete(), c.complete);
  }

  Quest empty;
  // With no objectives there is none left unmet, so an empty quest can be completed at once. It
  // has no card to be about, which is why the subject is an optional.
  EXPECT_TRUE(empty.isCompletable());
  EXPECT_FALSE(empty.isWorkOrder());
  EXPECT_FALSE(empty.subjectCardID());
  Quest order;
  order.tier = 7;
  // The gold goal is met with 9 of 5 but the delivery stands at 0 of 1, and a single unmet
  // objective holds the quest back. One delivery among other objectives is enough to make it a
  // work order.
  order.objectives = {{"a", QuestObjectiveKind::earnGold(5), 9, 0},
                      {"b", QuestObjectiveKind::deliverItem("s", "Sword", 1, false), 0, 0}};
  EXPECT_FALSE(order.isCompletable());
  EXPECT_TRUE(order.isWorkOrder());
  // The first objective has no card, so the subject has to come from the delivery behind it.
  EXPECT_EQ(order.subjectCardID(), "s");
  EXPECT_EQ(order.tierName(), "Lv 7");
  EXPECT_EQ(order.objectives[1].kind.matchKillID(), std::nullopt);
}

TEST(QuestRecords, ContractTimeLeft) {
  const json::Date now{1000};
  struct Case {
    double expiresAt;
    std::string text;
  };
  // With the clock at 1000, 59.9 seconds are cut to 59, exactly 60 turn into a minute, and 119 are
  // still one minute because the division rounds down. A contract past its end by 100 seconds
  // shows 0, not a negative number. The huge date must be held at the largest 64-bit integer
  // before the conversion, since C++ leaves converting a double outside the integer's range
  // undefined.
  const Case cases[] = {{1059.9, "59s left"},
                        {1060, "1m left"},
                        {1119, "1m left"},
                        {900, "0s left"},
                        {1e300, std::to_string(std::numeric_limits<std::int64_t>::max() / 60) + "m left"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    BountyContract contract;
    contract.expiresAt = json::Date{c.expiresAt};
    EXPECT_EQ(contract.remainingText(now), c.text);
    // Checked for each case so that callers can rely on the time left not dropping below zero,
    // even for an expired contract.
    EXPECT_GE(contract.remaining(now), 0);
  }
}

TEST(StoryRecords, CompletionAndCaptionLength) {
  WorldStoryState world;
  EXPECT_FALSE(world.isComplete("q"));
  // The quest is put in both the active and the completed lists on purpose: a completed record
  // decides, whatever is still active.
  world.active["q"] = QuestProgress{};
  world.completed.push_back({"q", {}, "Ann", 1});
  EXPECT_TRUE(world.isComplete("q"));
  // What a hero has heard is compared in order, so the same two ids swapped make a different
  // state.
  EXPECT_NE((HeroStoryState{{}, {}, {"a", "b"}}), (HeroStoryState{{}, {}, {"b", "a"}}));

  struct Case {
    std::string text;
    std::size_t characters;
    double seconds;
  };
  // A caption stays up one second for every 12 perceived characters, but at least 5 seconds. So 30
  // characters would give 2.5 and are raised to 5, while 61 are just past the limit of 60 and give
  // 61/12. Characters are counted as a reader sees them, not as bytes or code points: four flag
  // letters pair up into two flags, and three people joined by zero-width joiners count as one.
  const Case cases[] = {
      {std::string(30, 'a'), 30, 5},
      {std::string(66, 'a'), 66, 5.5},
      {std::string(120, 'a'), 120, 10},
      {std::string(61, 'a'), 61, 61.0 / 12},
      {"e\u0301t\u00e9", 3, 5},                              // a combining accent joins its letter
      {"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 2, 5},    // two flags
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1, 5},  // a joined family
      {"\U0001F44D\U0001F3FD!", 2, 5},                       // a toned thumb and a mark
      {"\xff\xfe", 2, 5},                                    // stray bytes count each
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(perceivedCharacterCount(c.text), c.characters);
    EXPECT_DOUBLE_EQ(captionDuration(c.text), c.seconds);
  }
}

}  // namespace
}  // namespace tolvex
