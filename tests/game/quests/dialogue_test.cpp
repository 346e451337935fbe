/*
 * Exercises what closing a story dialogue does to the shared world story, the hero's own story,
 * the pack, the journal and the zone banner. Most tests put a dialogue up, either directly or by
 * meeting maera, call finishDialogue with accept or decline, and compare the state with a snapshot
 * or an expected value. The bridge's role decides part of the result, since a host, a lone player
 * and a client react differently to the same call. Table-driven tests reuse one bridge for all
 * their rows, so each loop puts back the state its checks depend on before the next row runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/actions/player_action.h"
#include "game/quests/story_fixture.h"

namespace tolvex {
namespace {

using namespace testing;

// The journal text that shows the prologue was heard out. Two tests count its occurrences, so a
// change to the story's wording has to be made here too.
const std::string prologueLine =
    "The Sevenfold Ward is failing. Warden Maera, at the Quest Board in town, is asking for help.";

class Dialogues : public StoryWorld {
 protected:
  void SetUp() override {
    StoryWorld::SetUp();
    // Set after the base set-up so that this value stands. Declined offers are stored with the
    // game time, which is why the decline table expects 2000 beside each key.
    bridge->gameTime = 2000;
  }

  // Places a dialogue on the bridge without a meeting, so a test can pose outcomes that no longer
  // fit the world. Leaving out declineLabel matters: such a dialogue is carried out even when
  // finishDialogue gets false.
  void open(DialogueOutcome outcome, std::optional<std::string> declineLabel = std::nullopt) {
    Dialogue dialogue;
    dialogue.id = 41;
    dialogue.outcome = std::move(outcome);
    dialogue.declineLabel = std::move(declineLabel);
    bridge->dialogue() = dialogue;
  }

  // Returns -1 when the quest is not active and 0 when it is active but has no count for the
  // objective. Expecting 0 therefore also proves that the quest is still under way.
  std::int64_t worldCount(const std::string& quest, const std::string& objective) const {
    const auto& active = bridge->quests.storyWorld.active;
    const auto found = active.find(quest);
    if (found == active.end()) return -1;
    const auto count = found->second.counts.find(objective);
    return count == found->second.counts.end() ? 0 : count->second;
  }

  std::vector<FloatingTextEvent> floats() const { return bridge->pendingFloatingTexts.events(); }
};

// ---- Nothing to close -------------------------------------------------------

// A device sends nothing either: a second tap on a dialogue already closed
// would carry out the host's next offer unread (it used to be sent).
TEST_F(Dialogues, WithoutAnOpenDialogueNothingChanges) {
  // An active iron quest and five ingots give a wrongly handled closing something to spend, so
  // unchanged counts mean something.
  startWorld("ward_3_iron");
  setCarried("iron_ingot", 5);
  std::vector<PlayerAction> sent;
  // The list is shared by all rows and not cleared, so a single sent action fails the row that
  // sent it and those after it.
  bridge->sendAction = [&](const PlayerAction& action) { sent.push_back(action); };
  struct Case {
    std::string name;
    NetRole role;
    bool heardPrologue;
    bool storyHasPrologue;
  };
  // The two host rows are the ones where nothing is left to hear: the prologue is already in
  // heard, or the story has none. An unheard prologue on the host does change state and has its
  // own test.
  const std::vector<Case> cases = {
      {"alone", NetRole::solo, false, true},
      {"on a device", NetRole::client, false, true},
      {"on the host, the prologue heard", NetRole::host, true, true},
      {"on the host, a story without a prologue", NetRole::host, false, false},
  };
  // A copy, because the loop empties the prologue in the bridge's content and later rows need the
  // original lines back.
  const StoryDefinition story = bridge->content.story;
  for (const Case& c : cases) {
    bridge->heroStory().heard.clear();
    if (c.heardPrologue) bridge->heroStory().heard.push_back("prologue");
    bridge->content.story.prologue = c.storyHasPrologue ? story.prologue : std::vector<StoryLine>{};
    // The snapshots come after the row's own changes to heard and to the story, so a difference
    // can only come from finishDialogue. They are taken once for both answers, so the accept pass
    // is also measured against the state before the decline.
    const WorldStoryState world = bridge->quests.storyWorld;
    const HeroStoryState heroStory = bridge->heroStory();
    const std::size_t lines = bridge->journal().size();
    // 0 stands for no banner, which lets the comparison work whether or not one is showing.
    const auto bannerID = [&] { return bridge->hero->zoneBanner ? bridge->hero->zoneBanner->id : 0; };
    const std::int64_t banner = bannerID();
    for (const bool accepted : {false, true}) {
      SCOPED_TRACE(c.name + (accepted ? ", accept" : ", decline"));
      bridge->role = c.role;
      bridge->finishDialogue(accepted);
      EXPECT_FALSE(bridge->dialogue());
      EXPECT_EQ(bridge->quests.storyWorld, world);
      EXPECT_EQ(bridge->heroStory(), heroStory);
      EXPECT_TRUE(bridge->hero->declinedOffers.empty());
      EXPECT_EQ(bridge->journal().size(), lines);
      EXPECT_EQ(bannerID(), banner);
      EXPECT_EQ(packCount(*bridge, "iron_ingot"), 5);
      EXPECT_TRUE(sent.empty());
    }
  }
}

// A device opens the prologue itself and the host never holds it; the
// device's closing of it, finding nothing open on the host, is the prologue
// heard out, or the hero would never get zone narration.
TEST_F(Dialogues, OnTheHostClosingNothingIsTheDevicesPrologueHeardOut) {
  bridge->role = NetRole::host;
  ASSERT_FALSE(bridge->story().prologue.empty());
  for (const bool accepted : {false, true}) {
    SCOPED_TRACE(accepted ? "accept" : "decline");
    // Each pass has to start unheard and without a banner, or the accept pass would find what the
    // decline pass left. The journal is not cleared, hence the count relative to lines.
    bridge->heroStory().heard.clear();
    bridge->hero->zoneBanner.reset();
    const std::int64_t lines = journalCount(*bridge, prologueLine);
    bridge->finishDialogue(accepted);
    bridge->finishDialogue(accepted);  // a second closing finds it heard
    const auto& heard = bridge->heroStory().heard;
    // Comparing the whole list also catches a second closing that adds a duplicate entry.
    EXPECT_EQ(heard, std::vector<std::string>{"prologue"});
    EXPECT_EQ(journalCount(*bridge, prologueLine), lines + 1);
    ASSERT_TRUE(bridge->hero->zoneBanner);
    EXPECT_EQ(bridge->hero->zoneBanner->subtitle, "Speak to Warden Maera at the Quest Board");
    EXPECT_FALSE(bridge->dialogue());
    EXPECT_EQ(bridge->quests.dialogueCounter, 0);
  }
}

TEST_F(Dialogues, OnAPlayersDeviceClosingOnlyDropsTheLocalCopy) {
  bridge->role = NetRole::client;
  // Carrying out the prologue would add a heard entry and a journal line, so the absence of both
  // shows that the client did not apply the outcome itself.
  open(DialogueOutcome::prologue());
  const std::size_t lines = bridge->journal().size();
  bridge->finishDialogue(true);
  EXPECT_FALSE(bridge->dialogue());
  EXPECT_TRUE(bridge->heroStory().heard.empty());
  EXPECT_EQ(bridge->journal().size(), lines);
}

// ---- Declining ------------------------------------------------------------------

TEST_F(Dialogues, DecliningRemembersOnlyOffersAndDonations) {
  struct Case {
    std::string name;
    DialogueOutcome outcome;
    // Keys are "offer." plus the quest, or "give." plus quest and objective; the value is the game
    // time. The donation's amount of 3 is not part of its key.
    std::map<std::string, double> remembered;
  };
  const std::vector<Case> cases = {
      {"offer", DialogueOutcome::start("granary_rats"), {{"offer.granary_rats", 2000}}},
      {"donation", DialogueOutcome::donate("ward_3_iron", "ward_iron", 3), {{"give.ward_3_iron.ward_iron", 2000}}},
      {"briefing with a decline button", DialogueOutcome::none(), {}},
      {"completion with a decline button", DialogueOutcome::complete("granary_rats"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge->hero->declinedOffers.clear();
    bridge->heroStory() = {};
    bridge->quests.storyWorld = {};
    startWorld("ward_3_iron");
    setCarried("iron_ingot", 5);
    const WorldStoryState world = bridge->quests.storyWorld;
    // The label is what makes the decline count here. With it, even the completion row is not
    // carried out, although it leaves nothing in declinedOffers.
    open(c.outcome, "Not Now");
    bridge->finishDialogue(false);
    EXPECT_FALSE(bridge->dialogue());
    EXPECT_EQ(bridge->hero->declinedOffers, c.remembered);
    // Declined means not carried out: no quest taken up, nothing handed over.
    EXPECT_TRUE(bridge->heroStory().active.empty());
    EXPECT_EQ(bridge->quests.storyWorld, world);
    EXPECT_EQ(packCount(*bridge, "iron_ingot"), 5);
  }
}

TEST_F(Dialogues, TheSameOfferAcceptedTakesTheQuestUp) {
  ASSERT_TRUE(bridge->meet("maera"));
  ASSERT_TRUE(bridge->dialogue());
  // The outcome comes from a real meeting rather than from open(), so this also checks what maera
  // offers first.
  ASSERT_EQ(bridge->dialogue()->outcome, DialogueOutcome::start("ward_1_kindling"));
  bridge->finishDialogue(true);
  EXPECT_FALSE(bridge->dialogue());
  EXPECT_TRUE(bridge->hero->declinedOffers.empty());
  ASSERT_TRUE(bridge->quests.storyWorld.active.contains("ward_1_kindling"));
  EXPECT_EQ(bridge->quests.storyWorld.active.at("ward_1_kindling").startedBy, bridge->hero->name);
}

// ---- Carried out whatever the button ------------------------------------------

TEST_F(Dialogues, DialoguesWithoutADeclineAreCarriedOutEvenWhenDeclined) {
  struct Case {
    std::string name;
    std::function<void()> setUp;
    DialogueOutcome outcome;
    std::function<void()> check;
  };
  // Declared before the table because the briefing's check captures it by reference and must read
  // the value the loop stores just before closing.
  std::size_t linesBefore = 0;
  const std::vector<Case> cases = {
      {"prologue", [] {}, DialogueOutcome::prologue(),
       [&] {
         const auto& heard = bridge->heroStory().heard;
         EXPECT_EQ(std::count(heard.begin(), heard.end(), "prologue"), 1);
         // A total, not a difference: the loop does not clear the journal, so a second prologue
         // row would count 2 here.
         EXPECT_EQ(journalCount(*bridge, prologueLine), 1);
         EXPECT_EQ(bridge->journal().back().kind, JournalKind::quest);
         ASSERT_TRUE(bridge->hero->zoneBanner);
         EXPECT_EQ(bridge->hero->zoneBanner->title, "The Sevenfold Ward");
         EXPECT_EQ(bridge->hero->zoneBanner->subtitle, "Speak to Warden Maera at the Quest Board");
         EXPECT_EQ(bridge->hero->zoneBanner->art, bridge->content.art("ui.story"));
         EXPECT_FALSE(bridge->hero->zoneBanner->danger);
       }},
      {"errand to talk", [&] { startWorld("ward_1_kindling"); },
       DialogueOutcome::talked("ward_1_kindling", "ask_ysolde"),
       [&] { EXPECT_EQ(worldCount("ward_1_kindling", "ask_ysolde"), 1); }},
      {"completion",
       [&] {
         startPersonal("granary_rats", {{"rats", 6}});
       },
       DialogueOutcome::complete("granary_rats"),
       [&] {
         const auto& completed = bridge->heroStory().completed;
         EXPECT_EQ(std::count(completed.begin(), completed.end(), "granary_rats"), 1);
         EXPECT_FALSE(bridge->heroStory().active.contains("granary_rats"));
       }},
      {"briefing", [&] { startWorld("ward_1_kindling"); }, DialogueOutcome::none(),
       [&] {
         EXPECT_EQ(worldCount("ward_1_kindling", "ask_ysolde"), 0);
         EXPECT_EQ(bridge->journal().size(), linesBefore);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge->heroStory() = {};
    bridge->quests.storyWorld = {};
    bridge->hero->zoneBanner.reset();
    c.setUp();
    open(c.outcome);
    // Read after the row's set-up, so that lines written while starting a quest are not blamed on
    // the closing.
    linesBefore = bridge->journal().size();
    bridge->finishDialogue(false);
    EXPECT_FALSE(bridge->dialogue());
    EXPECT_TRUE(bridge->hero->declinedOffers.empty());
    c.check();
  }
}

// ---- Donations --------------------------------------------------------------------

TEST_F(Dialogues, ADonationTakesWhatIsLeftAfterItemsWereDropped) {
  startWorld("ward_3_iron");
  setCarried("iron_ingot", 5);
  ASSERT_TRUE(bridge->meet("maera"));
  ASSERT_TRUE(bridge->dialogue());
  // The offer fixes its amount at the five ingots carried during the meeting.
  ASSERT_EQ(bridge->dialogue()->outcome, DialogueOutcome::donate("ward_3_iron", "ward_iron", 5));

  // Three ingots leave the pack while the dialogue is open. The closing has to look at the pack
  // again: 5 offered but 2 left gives 2, and the journal reads 2/30.
  bridge->setStack(packIndex(*bridge, "iron_ingot"), 2);
  // Cleared so that the exact comparison below sees only the text from the closing.
  bridge->pendingFloatingTexts.clear();
  bridge->finishDialogue(true);

  EXPECT_FALSE(bridge->dialogue());
  EXPECT_EQ(packCount(*bridge, "iron_ingot"), 0);
  EXPECT_EQ(worldCount("ward_3_iron", "ward_iron"), 2);
  EXPECT_EQ(bridge->quests.storyWorld.contributions["ward_3_iron"][bridge->hero->name], 2);
  EXPECT_TRUE(journalHas(*bridge, "You hand Warden Maera 2 Iron Ingot for The Third Ward: An Iron Heart (2/30)."));
  EXPECT_EQ(bridge->journal().back().kind, JournalKind::quest);
  const FloatingTextEvent expected{"+2 Iron Ingot", *bridge->playerPosition(), FloatingTextStyle::loot};
  EXPECT_EQ(floats(), std::vector<FloatingTextEvent>{expected});
}

TEST_F(Dialogues, ADonationTakesNoMoreThanTheObjectiveStillNeeds) {
  // With 27 of 30 delivered, 5 offered and 10 carried, the smallest limit is the 3 still needed,
  // which leaves 7 in the pack.
  startWorld("ward_3_iron", {{"ward_iron", 27}});
  setCarried("iron_ingot", 10);
  open(DialogueOutcome::donate("ward_3_iron", "ward_iron", 5), "Keep Them");
  bridge->finishDialogue(true);
  EXPECT_EQ(packCount(*bridge, "iron_ingot"), 7);
  EXPECT_EQ(worldCount("ward_3_iron", "ward_iron"), 30);
  EXPECT_TRUE(journalHas(*bridge, "You hand Warden Maera 3 Iron Ingot for The Third Ward: An Iron Heart (30/30)."));
}

TEST_F(Dialogues, AStaleDonationTakesAndWritesNothing) {
  struct Case {
    std::string name;
    std::function<void()> setUp;
    DialogueOutcome outcome;
  };
  const auto ironFor5 = DialogueOutcome::donate("ward_3_iron", "ward_iron", 5);
  // Each row breaks one condition of a donation: room in the objective, an active quest, items in
  // the pack, a positive amount, or a known quest and objective. The negative row uses the lowest
  // 64-bit value, which cannot be negated without overflow and, if subtracted from the pack, would
  // add items instead of taking them.
  const std::vector<Case> cases = {
      {"another hero filled the objective",
       [&] {
         startWorld("ward_3_iron", {{"ward_iron", 30}});
       },
       ironFor5},
      {"the quest was finished meanwhile",
       [&] {
         bridge->quests.storyWorld.completed.push_back({"ward_3_iron", {"Someone"}, "Someone", 1});
       },
       ironFor5},
      {"the quest is not under way", [] {}, ironFor5},
      {"the items are gone",
       [&] {
         startWorld("ward_3_iron");
         setCarried("iron_ingot", 0);
       },
       ironFor5},
      {"the offer was for nothing", [&] { startWorld("ward_3_iron"); },
       DialogueOutcome::donate("ward_3_iron", "ward_iron", 0)},
      {"a negative offer", [&] { startWorld("ward_3_iron"); },
       DialogueOutcome::donate("ward_3_iron", "ward_iron", std::numeric_limits<std::int64_t>::min())},
      {"an objective the quest lacks", [&] { startWorld("ward_3_iron"); },
       DialogueOutcome::donate("ward_3_iron", "ward_gold", 5)},
      {"an objective without a card", [&] { startWorld("ward_1_kindling"); },
       DialogueOutcome::donate("ward_1_kindling", "ask_ysolde", 5)},
      {"a quest the story lacks", [] {}, DialogueOutcome::donate("ward_99", "ward_iron", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge->quests.storyWorld = {};
    // Comes before the row's set-up so that the row with no items left can override the five
    // ingots with 0.
    setCarried("iron_ingot", 5);
    c.setUp();
    // Taken after the set-up, since several rows start or complete a quest there. The dialogue
    // must still close even though the donation does nothing.
    const WorldStoryState world = bridge->quests.storyWorld;
    const std::int64_t carried = packCount(*bridge, "iron_ingot");
    const std::size_t lines = bridge->journal().size();
    bridge->pendingFloatingTexts.clear();
    open(c.outcome, "Keep Them");
    bridge->finishDialogue(true);
    EXPECT_FALSE(bridge->dialogue());
    EXPECT_EQ(packCount(*bridge, "iron_ingot"), carried);
    EXPECT_EQ(bridge->quests.storyWorld, world);
    EXPECT_EQ(bridge->journal().size(), lines);
    EXPECT_TRUE(floats().empty());
  }
}

}  // namespace
}  // namespace tolvex
