/*
 * Checks what a hero's visit to a speaker opens: a dialogue for a reward, an errand, a donation,
 * an offer or a briefing, or else a passing caption. Tests put quest progress, the pack or the
 * clock in place, call meet with a speaker's id and then read the hero's dialogue and caption.
 * Meet returns true when the visit is held and false when the speaker at most says something in
 * passing. An open dialogue holds later visits until it is finished or reset, so tests that visit
 * repeatedly must clear it in between. Each dialogue opened takes the next number of a shared
 * counter, which is how tests notice one that should not have opened.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "game/quests/story_fixture.h"

namespace tolvex {
namespace {

using namespace testing;

// Adds shorthands for looking up, editing and finishing story quests to the StoryWorld fixture,
// which supplies the bridge.
class Speakers : public StoryWorld {
 protected:
  // Reads the index, whose at() throws on an unknown id, so a mistyped quest id fails the test.
  // The reference points into the bridge's content and therefore shows later edits.
  const StoryQuest& quest(const std::string& id) const { return bridge->content.storyQuests.at(id); }

  // The same change on the story's list and on its index, which the rules
  // read in different places.
  void editQuest(const std::string& id, const std::function<void(StoryQuest&)>& change) {
    // The change runs once on each copy, so it should set values rather than add to or toggle
    // them. An id missing from this list is passed over silently; the index lookup below throws
    // instead.
    for (StoryQuest& each : bridge->content.story.quests) {
      if (each.id == id) change(each);
    }
    change(bridge->content.storyQuests.at(id));
  }

  // Writes the record straight into the world state, with no heroes credited and a made-up
  // finisher, so no claim dialogue runs.
  void finishWorld(const std::string& id) { bridge->quests.storyWorld.completed.push_back({id, {}, "Someone", 0}); }
};

// ---- Places ------------------------------------------------------------------

TEST_F(Speakers, BuildingsAndLandmarksNameTheirSpeakers) {
  struct Case {
    std::string place;
    bool landmark;
    std::optional<std::string> speaker;
  };
  // Buildings and landmarks are looked up separately: quest_board has a speaker only as a building
  // and trader_mirefen only as a landmark. A place without a speaker, or an empty id, gives
  // nullopt.
  const std::vector<Case> cases = {
      {"quest_board", false, "maera"},         {"blacksmith", false, "hollis"}, {"wizard", false, "ysolde"},
      {"bank", false, std::nullopt},           {"trader_mirefen", true, "odo"}, {"quest_board", true, std::nullopt},
      {"trader_mirefen", false, std::nullopt}, {"", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place + (c.landmark ? " (landmark)" : " (building)"));
    EXPECT_EQ(c.landmark ? bridge->npcAtLandmark(c.place) : bridge->npc(c.place), c.speaker);
  }
}

// ---- What a visit opens -----------------------------------------------------

TEST_F(Speakers, OffersComeMainChapterFirstAndADeclinedOneWaitsItsCooldown) {
  // The clock is set to a known time because declined offers are stored with the game time of the
  // refusal.
  bridge->gameTime = 1000;
  ASSERT_TRUE(bridge->meet("maera"));
  ASSERT_TRUE(bridge->dialogue());
  Dialogue first = *bridge->dialogue();
  EXPECT_EQ(first.id, 1);
  EXPECT_EQ(first.pages, quest("ward_1_kindling").offer);
  EXPECT_EQ(first.questID, "ward_1_kindling");
  EXPECT_EQ(first.outcome, DialogueOutcome::start("ward_1_kindling"));
  EXPECT_EQ(first.acceptLabel, "Take It Up");
  EXPECT_EQ(first.declineLabel, "Not Now");

  bridge->finishDialogue(false);
  // The key is "offer." plus the quest id, and the cooldown is counted from the time stored under
  // it.
  EXPECT_EQ(bridge->hero->declinedOffers.at("offer.ward_1_kindling"), 1000);

  // The declined chapter is passed over and the personal errand comes next.
  ASSERT_TRUE(bridge->meet("maera"));
  ASSERT_TRUE(bridge->dialogue());
  EXPECT_EQ(bridge->dialogue()->id, 2);
  EXPECT_EQ(bridge->dialogue()->outcome, DialogueOutcome::start("granary_rats"));
  EXPECT_EQ(bridge->dialogue()->pages, quest("granary_rats").offer);
  EXPECT_EQ(bridge->dialogue()->acceptLabel, "Accept");
  EXPECT_EQ(bridge->dialogue()->declineLabel, "Not Now");
  bridge->finishDialogue(false);

  // Both offers were declined at 1000, so at 1119.9 only 119.9 seconds have passed and Maera has
  // nothing to open.
  bridge->gameTime = 1119.9;
  EXPECT_FALSE(bridge->meet("maera"));
  EXPECT_FALSE(bridge->dialogue());

  // At 1120 exactly 120 seconds have passed and the bound is inclusive. Both offers are free
  // again, and the main chapter wins as before. The dialogue's id is 3 because the refused visit
  // used no number.
  bridge->gameTime = 1120;
  ASSERT_TRUE(bridge->meet("maera"));
  ASSERT_TRUE(bridge->dialogue());
  EXPECT_EQ(bridge->dialogue()->outcome, DialogueOutcome::start("ward_1_kindling"));
  EXPECT_EQ(bridge->dialogue()->id, 3);
}

TEST_F(Speakers, AReadyQuestIsClaimedBeforeAnythingIsOffered) {
  startPersonal("granary_rats", {{"rats", 6}});
  ASSERT_TRUE(bridge->meet("maera"));
  ASSERT_TRUE(bridge->dialogue());
  EXPECT_EQ(bridge->dialogue()->outcome, DialogueOutcome::complete("granary_rats"));
  EXPECT_EQ(bridge->dialogue()->questID, "granary_rats");
  EXPECT_EQ(bridge->dialogue()->pages, quest("granary_rats").complete);
  EXPECT_EQ(bridge->dialogue()->acceptLabel, "Claim Reward");
  // A reward has no decline button, unlike an offer.
  EXPECT_EQ(bridge->dialogue()->declineLabel, std::nullopt);

  // The offer waits for the next visit, after the reward was claimed.
  bridge->finishDialogue(true);
  ASSERT_TRUE(bridge->meet("maera"));
  ASSERT_TRUE(bridge->dialogue());
  EXPECT_EQ(bridge->dialogue()->outcome, DialogueOutcome::start("ward_1_kindling"));
}

TEST_F(Speakers, AReadyWorldQuestIsClaimedBeforeAReadyPersonalOne) {
  startPersonal("granary_rats", {{"rats", 6}});
  startWorld("ward_1_kindling", {{"ask_ysolde", 1}});
  // Waystone objectives are met by attunement rather than by a count. With both stones and the
  // talk with Ysolde done the chapter is ready, so it competes with the ready personal errand.
  bridge->attunedWaystones().insert({"ws_thornwick", "ws_greyhollow"});
  ASSERT_TRUE(bridge->meet("maera"));
  ASSERT_TRUE(bridge->dialogue());
  EXPECT_EQ(bridge->dialogue()->outcome, DialogueOutcome::complete("ward_1_kindling"));
  EXPECT_EQ(bridge->dialogue()->pages, quest("ward_1_kindling").complete);
}

// Meet returning true does not promise a dialogue: a ready quest holds the visit even when it has
// no pages to show. The counter staying at 0 shows that no number was spent.
TEST_F(Speakers, AReadyQuestWithoutClosingLinesHoldsTheVisitWithoutADialogue) {
  editQuest("granary_rats", [](StoryQuest& q) { q.complete.clear(); });
  startPersonal("granary_rats", {{"rats", 6}});
  EXPECT_TRUE(bridge->meet("maera"));
  EXPECT_FALSE(bridge->dialogue());
  EXPECT_EQ(bridge->quests.dialogueCounter, 0);
}

TEST_F(Speakers, AnOpenDialogueHoldsEveryVisitUnchanged) {
  bridge->beginStoryIfNeeded();
  ASSERT_TRUE(bridge->dialogue());
  // A copy, so that a change made to the open dialogue in place would also be noticed.
  const Dialogue open = *bridge->dialogue();
  // The answer is true even for "nobody", who has nothing to say, so the open dialogue must be
  // considered before the speaker is.
  for (const std::string speaker : {"maera", "coyle", "nobody"}) {
    SCOPED_TRACE(speaker);
    EXPECT_TRUE(bridge->meet(speaker));
    EXPECT_EQ(bridge->dialogue(), open);
  }
  EXPECT_EQ(bridge->quests.dialogueCounter, 1);
  EXPECT_FALSE(bridge->hero->caption);
}

TEST_F(Speakers, AnErrandToTalkOpensTheObjectivesLines) {
  struct Case {
    std::string name;
    std::function<void()> setUp;
    std::string speaker;
    // Empty when the visit should open nothing, in which case meet must return false.
    std::optional<DialogueOutcome> expected;
  };
  const std::vector<Case> cases = {
      {"world errand to Ysolde", [&] { startWorld("ward_1_kindling"); }, "ysolde",
       DialogueOutcome::talked("ward_1_kindling", "ask_ysolde")},
      {"personal errand to Odo at his landmark", [&] { startPersonal("message_for_odo"); }, "odo",
       DialogueOutcome::talked("message_for_odo", "talk_odo")},
      {"errand already done",
       [&] {
         startWorld("ward_1_kindling", {{"ask_ysolde", 1}});
       },
       "ysolde", std::nullopt},
      {"quest not taken up", [] {}, "ysolde", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one bridge. A dialogue left over from the previous case would hold the next
    // visit, and old progress could make a finished errand look open or the reverse.
    bridge->quests.storyWorld = {};
    bridge->heroStory() = {};
    bridge->dialogue().reset();
    c.setUp();
    EXPECT_EQ(bridge->meet(c.speaker), c.expected.has_value());
    if (!c.expected) {
      EXPECT_FALSE(bridge->dialogue());
      continue;
    }
    ASSERT_TRUE(bridge->dialogue());
    EXPECT_EQ(bridge->dialogue()->outcome, *c.expected);
    // std::get throws for any other alternative, so every expected outcome in the table has to be
    // a Talked one.
    const auto& talked = std::get<DialogueOutcome::Talked>(c.expected->value);
    const StoryQuest& q = quest(talked.quest);
    const auto objective = std::find_if(q.objectives.begin(), q.objectives.end(),
                                        [&](const StoryObjective& o) { return o.id == talked.objective; });
    ASSERT_NE(objective, q.objectives.end());
    // Lines are optional; an objective without them is compared as having no pages.
    EXPECT_EQ(bridge->dialogue()->pages, objective->lines.value_or(std::vector<StoryLine>{}));
    EXPECT_EQ(bridge->dialogue()->questID, talked.quest);
    EXPECT_EQ(bridge->dialogue()->acceptLabel, "Continue");
    EXPECT_EQ(bridge->dialogue()->declineLabel, std::nullopt);
  }
}

TEST_F(Speakers, AnErrandWithoutLinesLeavesTheSpeakerOnlyChattering) {
  // Ysolde has an offer ready for this hero once the errand is out of the way.
  editQuest("message_for_odo", [](StoryQuest& q) { q.minLevel = 0; });
  // With the errand already done Ysolde does make her offer. This proves the offer is available,
  // so its absence below can only come from the open errand.
  startWorld("ward_1_kindling", {{"ask_ysolde", 1}});
  ASSERT_TRUE(bridge->meet("ysolde"));
  ASSERT_TRUE(bridge->dialogue());
  ASSERT_EQ(bridge->dialogue()->outcome, DialogueOutcome::start("message_for_odo"));
  // Reset rather than declined: a refusal would start the offer's cooldown, which would hide the
  // offer below for the wrong reason.
  bridge->dialogue().reset();

  const std::vector<std::optional<std::vector<StoryLine>>> silentLines = {std::nullopt, std::vector<StoryLine>{}};
  for (const auto& lines : silentLines) {
    SCOPED_TRACE(lines ? "empty lines" : "no lines");
    editQuest("ward_1_kindling", [&](StoryQuest& q) {
      // Guards the fixed index on the next line. A failure here leaves only the lambda, not the
      // test.
      ASSERT_EQ(q.objectives.at(2).id, "ask_ysolde");
      q.objectives[2].lines = lines;
    });
    // Starting the quest again without counts reopens the errand, now with nothing to say.
    startWorld("ward_1_kindling");
    for (int visit = 0; visit < 5; ++visit) {
      // Cleared before each visit so that a caption from an earlier one cannot satisfy the check.
      bridge->hero->caption.reset();
      EXPECT_FALSE(bridge->meet("ysolde"));
      EXPECT_FALSE(bridge->dialogue());
      ASSERT_TRUE(bridge->hero->caption);
      EXPECT_EQ(bridge->hero->caption->speaker, "Ysolde Vane");
    }
  }
}

TEST_F(Speakers, DonationsAskOnlyForWhatTheHeroCarriesAndTheWorldQuestStillNeeds) {
  struct Case {
    std::string name;
    std::int64_t iron, coal, ironDone;
    std::map<std::string, double> declinedAgo;  // key to seconds before now
    std::optional<DialogueOutcome> expected;
    std::string label;
  };
  // The amount asked for is the smaller of what is carried and what is still missing: with 28 of
  // 30 ingots given and 5 carried, Maera asks for 2. At 30 of 30 she moves on to coal. A refusal
  // covers a single objective, so declined iron also gives way to coal, and it lapses at 120
  // seconds but not at 119.
  const std::vector<Case> cases = {
      {"all five carried", 5, 0, 0, {}, DialogueOutcome::donate("ward_3_iron", "ward_iron", 5), "Give 5 Iron Ingot"},
      {"only what is missing",
       5,
       0,
       28,
       {},
       DialogueOutcome::donate("ward_3_iron", "ward_iron", 2),
       "Give 2 Iron Ingot"},
      {"filled objective gives way to the next",
       5,
       4,
       30,
       {},
       DialogueOutcome::donate("ward_3_iron", "ward_coal", 4),
       "Give 4 Coal"},
      {"declined just now",
       5,
       4,
       0,
       {{"give.ward_3_iron.ward_iron", 119}},
       DialogueOutcome::donate("ward_3_iron", "ward_coal", 4),
       "Give 4 Coal"},
      {"declined a cooldown ago",
       5,
       4,
       0,
       {{"give.ward_3_iron.ward_iron", 120}},
       DialogueOutcome::donate("ward_3_iron", "ward_iron", 5),
       "Give 5 Iron Ingot"},
      {"nothing carried", 0, 0, 0, {}, std::nullopt, ""},
      {"declined both",
       5,
       4,
       0,
       {{"give.ward_3_iron.ward_iron", 10}, {"give.ward_3_iron.ward_coal", 10}},
       std::nullopt,
       ""},
  };
  bridge->gameTime = 5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge->dialogue().reset();
    bridge->hero->declinedOffers.clear();
    // Turns an age into the stored time of refusal: 119 seconds ago at 5000 becomes 4881.
    for (const auto& [key, ago] : c.declinedAgo) bridge->hero->declinedOffers[key] = bridge->gameTime - ago;
    startWorld("ward_3_iron", {{"ward_iron", c.ironDone}});
    setCarried("iron_ingot", c.iron);
    setCarried("coal", c.coal);
    // The result is left unchecked because, without a donation, an offer may still hold the visit.
    bridge->meet("maera");
    if (!c.expected) {
      // Without a donation Maera goes on to her offers.
      if (bridge->dialogue()) {
        EXPECT_FALSE(std::holds_alternative<DialogueOutcome::Donate>(bridge->dialogue()->outcome.value));
      }
      continue;
    }
    ASSERT_TRUE(bridge->dialogue());
    EXPECT_EQ(bridge->dialogue()->outcome, *c.expected);
    EXPECT_EQ(bridge->dialogue()->pages, std::vector<StoryLine>{quest("ward_3_iron").reminder});
    EXPECT_EQ(bridge->dialogue()->questID, "ward_3_iron");
    EXPECT_EQ(bridge->dialogue()->acceptLabel, c.label);
    EXPECT_EQ(bridge->dialogue()->declineLabel, "Keep Them");
  }
}

// Meeting Hollis with ore in the pack opens no donation and takes nothing, which the unchanged
// count of 3 confirms.
TEST_F(Speakers, PersonalDeliveriesAreNeverDonated) {
  startPersonal("ore_for_the_forge");
  setCarried("iron_ore", 3);
  EXPECT_FALSE(bridge->meet("hollis"));
  EXPECT_FALSE(bridge->dialogue());
  EXPECT_EQ(packCount(*bridge, "iron_ore"), 3);
}

TEST_F(Speakers, AWorldQuestIsBriefedOnceToAHeroWhoDidNotTakeItUp) {
  // Nothing is left to offer this hero, so the briefing is reached.
  bridge->heroStory().completed.push_back("granary_rats");
  startWorld("ward_1_kindling");
  ASSERT_TRUE(bridge->meet("maera"));
  ASSERT_TRUE(bridge->dialogue());
  EXPECT_EQ(bridge->dialogue()->pages, quest("ward_1_kindling").offer);
  EXPECT_EQ(bridge->dialogue()->questID, "ward_1_kindling");
  // This outcome starts nothing: the quest is already running for the world, and the dialogue only
  // repeats its offer lines.
  EXPECT_EQ(bridge->dialogue()->outcome, DialogueOutcome::none());
  EXPECT_EQ(bridge->dialogue()->acceptLabel, "Continue");
  EXPECT_EQ(bridge->dialogue()->declineLabel, std::nullopt);
  // The briefing is marked as heard when it opens, before finishDialogue is called. The reference
  // stays on the hero's list, so the count at the end sees whatever the second visit added.
  const auto& heard = bridge->heroStory().heard;
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "brief.ward_1_kindling"), 1);

  bridge->finishDialogue(true);
  EXPECT_FALSE(bridge->meet("maera"));
  EXPECT_FALSE(bridge->dialogue());
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "brief.ward_1_kindling"), 1);
}

// ---- In passing ---------------------------------------------------------------

TEST_F(Speakers, ASpeakerWithNothingToSayReportsFalseAndStaysSilent) {
  EXPECT_FALSE(bridge->meet("nobody"));
  EXPECT_FALSE(bridge->dialogue());
  EXPECT_FALSE(bridge->hero->caption);
}

TEST_F(Speakers, InPassingASpeakerRemindsOrBarksWithoutTouchingTheWorldsDraws) {
  // With the chapter finished and the errand under way but not ready, Maera has nothing to open,
  // and every visit falls through to a caption.
  finishWorld("ward_1_kindling");
  startPersonal("granary_rats");
  const SeededRNG before = bridge->world.rng;
  const std::size_t journalLines = bridge->journal().size();

  std::set<std::string> said;
  // The line is picked anew on each visit, so there must be enough visits to hear them all; the
  // sets below have to match exactly.
  for (int visit = 0; visit < 200; ++visit) {
    EXPECT_FALSE(bridge->meet("maera"));
    ASSERT_TRUE(bridge->hero->caption);
    EXPECT_EQ(bridge->hero->caption->speaker, "Warden Maera");
    // A caption without a voice id is recorded as "?", which then shows up as an unexpected entry.
    said.insert(bridge->hero->caption->voiceID.value_or("?"));
  }
  EXPECT_FALSE(bridge->dialogue());
  std::set<std::string> expected = {quest("granary_rats").reminder.id};
  for (const StoryLine& bark : bridge->story().barks.at("maera")) expected.insert(bark.id);
  EXPECT_EQ(said, expected);

  // Drawing advances a generator, so copies are compared: the next values agree only if the visits
  // left the world's generator where it was. A pick taken from it would shift later world events.
  SeededRNG after = bridge->world.rng;
  SeededRNG untouched = before;
  EXPECT_EQ(after.next(), untouched.next());
  EXPECT_EQ(bridge->journal().size(), journalLines);
}

TEST_F(Speakers, SpeakingShowsACaptionAndWritesTheJournalOnlyWhenAsked) {
  const StoryLine line{"line_7", "maera", "The wards hold another night."};
  for (const bool journal : {false, true}) {
    SCOPED_TRACE(journal ? "with journal" : "caption only");
    // Read afresh in each pass, since the first pass already raised the caption counter.
    const std::int64_t counter = bridge->hero->captionCounter;
    const std::int64_t lines = journalCount(*bridge, line.text);
    bridge->speak(line, journal);
    ASSERT_TRUE(bridge->hero->caption);
    const Caption& caption = *bridge->hero->caption;
    EXPECT_EQ(caption.id, counter + 1);
    EXPECT_EQ(caption.speaker, "Warden Maera");
    EXPECT_EQ(caption.text, line.text);
    EXPECT_EQ(caption.art, bridge->speakerArt("maera"));
    EXPECT_EQ(caption.voiceID, "line_7");
    EXPECT_EQ(journalCount(*bridge, line.text), lines + (journal ? 1 : 0));
  }
  ASSERT_FALSE(bridge->journal().empty());
  // Only the second pass wrote to the journal, so the last entry is the spoken line.
  EXPECT_EQ(bridge->journal().back().kind, JournalKind::quest);
}

// ---- The prologue ---------------------------------------------------------------

TEST_F(Speakers, ThePrologueOpensOnlyForAHeroWhoHasNotHeardIt) {
  bridge->beginStoryIfNeeded();
  ASSERT_TRUE(bridge->dialogue());
  EXPECT_EQ(bridge->dialogue()->id, 1);
  EXPECT_EQ(bridge->dialogue()->pages, bridge->story().prologue);
  EXPECT_EQ(bridge->dialogue()->questID, std::nullopt);
  EXPECT_EQ(bridge->dialogue()->outcome, DialogueOutcome::prologue());
  EXPECT_EQ(bridge->dialogue()->acceptLabel, "Begin");
  EXPECT_EQ(bridge->dialogue()->declineLabel, std::nullopt);

  struct Case {
    std::string name;
    std::function<void()> setUp;
  };
  // The order matters, as each case builds on the one before. The first keeps the prologue opened
  // above, the second closes it and marks it heard, and the third removes that mark so that only
  // the empty prologue can keep the dialogue shut.
  const std::vector<Case> cases = {
      {"a dialogue is open", [] {}},
      {"heard it",
       [&] {
         bridge->dialogue().reset();
         bridge->heroStory().heard.push_back("prologue");
       }},
      {"the story has none",
       [&] {
         bridge->dialogue().reset();
         bridge->heroStory().heard.clear();
         bridge->content.story.prologue.clear();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    // Open in the first case and empty in the other two; either way the call must leave it as it
    // was and the counter at 1.
    const auto before = bridge->dialogue();
    bridge->beginStoryIfNeeded();
    EXPECT_EQ(bridge->dialogue(), before);
    EXPECT_EQ(bridge->quests.dialogueCounter, 1);
  }
}

}  // namespace
}  // namespace tolvex
