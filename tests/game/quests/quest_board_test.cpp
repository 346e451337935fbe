// A hero's quest board: accepting within the limit, deliveries counted and
// taken from the pack, hand-ins of every kind, the progress hooks, and the
// renewal of the offers on entering the board building.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"
#include "game/quests/quest_generator.h"
#include "game/quests/quest_records.h"

namespace tolvex::testing {
namespace {

// Progress starts at zero unless a test wants a part-done objective, and the gold baseline starts
// at zero too. Since acceptQuest is what sets goldBaseline for an earn objective, a test that
// pushes such a quest straight into activeQuests has to set the baseline itself.
QuestObjective objective(std::string id, QuestObjectiveKind kind, std::int64_t progress = 0) {
  return QuestObjective{std::move(id), std::move(kind), progress, 0};
}

Quest quest(std::string id, std::string templateID, std::vector<QuestObjective> objectives, QuestReward reward = {},
            std::optional<BountyContract> contract = std::nullopt) {
  Quest made;
  // The id is copied here and not moved, because the title two lines below is still built from it.
  // Journal and banner checks rely on that title, and objectiveLine spells out the same form, so
  // the two must change together.
  made.id = id;
  made.templateID = std::move(templateID);
  made.title = "Title of " + id;
  made.objectives = std::move(objectives);
  made.reward = std::move(reward);
  made.contract = contract;
  return made;
}

// A contract whose hand-in cannot award a unique: no pity bonus, no cache.
BountyContract quietContract() {
  BountyContract contract;
  // The expiry is the very moment of creation, yet the hand-in test below still expects such a
  // contract to be paid. Tier 1 matters there as well: the test sets pityBonus to 4 and reads the
  // gain back as pity(1).
  contract.expiresAt = json::Date::now();
  contract.uniqueTier = 1;
  return contract;
}

// The attached contract is what keeps these quests out of regularActiveQuestCount. They share one
// template, so a test that predicts the generator's input names "contract_brushwolf" for them.
// With no objectives given, the quest merely fills a place on the board.
Quest contractQuest(std::string id, std::vector<QuestObjective> objectives = {}) {
  return quest(std::move(id), "contract_brushwolf", std::move(objectives), {}, quietContract());
}

// A stack put at the end of the pack as it is, so that pack order is the
// order of the calls.
InventorySlot addStack(GameBridge& bridge, const std::string& cardID, std::int64_t count, std::int64_t quality = 0,
                       std::int64_t uniqueTier = 0) {
  // The optional is dereferenced unchecked, so cardID must name a card the world can spawn. A
  // quality or tier of zero adds no component, which is how a plain stack is made.
  const Entity item = *bridge.spawnItemEntity(cardID);
  bridge.world.setComponent(StackCount{count}, item);
  if (quality > 0) bridge.world.setComponent(ItemQuality{quality, std::nullopt, std::nullopt}, item);
  if (uniqueTier > 0) bridge.world.setComponent(UniqueItem{uniqueTier, {}, 0}, item);
  // The slot is made after the components are set, so that it is built from the finished item. The
  // caller gets a copy: its id and entity stay useful for lookups, but its count does not follow
  // later changes in the pack, so tests read counts through countOf.
  InventorySlot slot = *bridge.makeSlot(item.id);
  bridge.inventory().push_back(slot);
  return slot;
}

std::int64_t countOf(const GameBridge& bridge, EntityID id) {
  // A stack that has left the pack reads as 0, just as an empty slot would. Where the difference
  // matters a test also asks inventoryIndex, since a used-up stack should be gone and not linger
  // with a count of 0.
  const auto index = bridge.inventoryIndex(id);
  return index ? bridge.inventory()[static_cast<std::size_t>(*index)].count : 0;
}

// The pointer leads into the board's own vector, so accepting or handing in a quest can leave it
// dangling. Look the quest up again after such a call.
const Quest* activeQuest(GameBridge& bridge, const std::string& id) {
  for (const auto& q : bridge.questBoard().activeQuests) {
    if (q.id == id) return &q;
  }
  return nullptr;
}

std::int64_t progressOf(GameBridge& bridge, const std::string& questID, std::size_t objectiveIndex = 0) {
  const Quest* q = activeQuest(bridge, questID);
  // A quest that is no longer active gives -1, so a lost quest cannot pass for one at 0. An
  // objective index past the end throws from at() and fails the test.
  return q ? q->objectives.at(objectiveIndex).progress : -1;
}

std::vector<std::string> journalTexts(const GameBridge& bridge) {
  // The texts are copied, so a list taken before a call can be extended by the expected lines and
  // compared with a later one. That checks the order and number of new lines along with their
  // wording.
  std::vector<std::string> texts;
  for (const auto& entry : bridge.journal()) texts.push_back(entry.text);
  return texts;
}

std::string objectiveLine(const std::string& questID) {
  return "Quest objective complete: Title of " + questID + ". Return to the Quest Board.";
}

// ---- Accepting ----

TEST(QuestBoard, AcceptingCountsOnlyRegularQuestsAgainstTheLimit) {
  struct Case {
    const char* name;
    int regular;
    int contracts;
    std::string asked;
    bool accepted;
  };
  // The first two rows both start with five active quests and get opposite answers, so a limit on
  // the whole list would fail one of them. With 3 regular and 2 contracts the offer is refused;
  // with 2 and 3 it is taken, giving 3 regular quests and 6 active ones.
  const Case cases[] = {
      {"three regular and two contracts are full", 3, 2, "offer", false},
      {"two regular and three contracts leave room", 2, 3, "offer", true},
      {"an empty board takes the offer", 0, 0, "offer", true},
      {"an id that is no offer", 0, 0, "nothing", false},
  };
  // Three names suffice because no row asks for more than three of either sort. A row with four
  // would read past the end of the array.
  const char* const regularIDs[] = {"r0", "r1", "r2"};
  const char* const contractIDs[] = {"c0", "c1", "c2"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bridge = newWorld();
    auto& board = bridge->questBoard();
    for (int i = 0; i < c.regular; ++i) {
      // The quests go straight onto the active list, past acceptQuest, so the board can be filled
      // to the limit without the code under test taking part.
      board.activeQuests.push_back(
          quest(regularIDs[i], "hunt", {objective("o", QuestObjectiveKind::reachCaveDepth(3))}));
    }
    for (int i = 0; i < c.contracts; ++i) {
      board.activeQuests.push_back(contractQuest(contractIDs[i]));
    }
    board.availableQuests.push_back(quest("offer", "gather", {objective("o", QuestObjectiveKind::reachCaveDepth(2))}));
    // The second offer shows that acceptance removes the one asked for: "other" must then be at
    // the front of what is left, while "offer" sits at the back of the active quests.
    board.availableQuests.push_back(quest("other", "delve", {}));
    const auto lines = bridge->journal().size();

    bridge->acceptQuest(c.asked);

    EXPECT_EQ(bridge->regularActiveQuestCount(), c.regular + (c.accepted ? 1 : 0));
    EXPECT_EQ(board.activeQuests.size(), static_cast<std::size_t>(c.regular + c.contracts + (c.accepted ? 1 : 0)));
    EXPECT_EQ(board.availableQuests.size(), c.accepted ? 1u : 2u);
    if (c.accepted) {
      EXPECT_EQ(board.activeQuests.back().id, "offer");
      EXPECT_EQ(board.availableQuests.front().id, "other");
    }
    EXPECT_EQ(bridge->journal().size(), lines);
  }
}

TEST(QuestBoard, PlayerActionsOnADeviceChangeNothingThere) {
  auto bridge = newWorld();
  auto& board = bridge->questBoard();
  board.availableQuests.push_back(quest("offer", "hunt", {}));
  board.activeQuests.push_back(quest("done", "delve", {}, QuestReward{50}));
  const auto gold = bridge->playerGold();
  // The role changes last, after the board is set up. Both calls would succeed in the default
  // role, since there is room for the offer and a quest without objectives can be handed in at
  // once, so the refusal can come from the role alone.
  bridge->role = NetRole::client;

  bridge->acceptQuest("offer");
  bridge->handInQuest("done");

  EXPECT_EQ(board.availableQuests.size(), 1u);
  ASSERT_EQ(board.activeQuests.size(), 1u);
  EXPECT_EQ(board.activeQuests.front().id, "done");
  EXPECT_EQ(bridge->playerGold(), gold);
}

TEST(QuestBoard, EarnGoldCountsOnlyGoldReceivedAfterAccepting) {
  auto bridge = newWorld();
  auto& board = bridge->questBoard();
  // A total of 1000 before accepting shows that the baseline is taken at acceptance. Progress is
  // the total less the baseline, held to the target: 1300 - 1000 gives 300, and later 1700 - 1000
  // = 700 is cut to the 500 asked.
  board.cumulativeGoldEarned = 1000;
  board.availableQuests.push_back(quest("earn", "earn", {objective("o", QuestObjectiveKind::earnGold(500))}));

  bridge->acceptQuest("earn");
  ASSERT_NE(activeQuest(*bridge, "earn"), nullptr);
  EXPECT_EQ(activeQuest(*bridge, "earn")->objectives[0].goldBaseline, 1000);
  EXPECT_EQ(progressOf(*bridge, "earn"), 0);

  bridge->grantGold(300);
  EXPECT_EQ(board.cumulativeGoldEarned, 1300);
  EXPECT_EQ(progressOf(*bridge, "earn"), 300);

  // Spending leaves the earned total alone, so progress does not fall with the purse. The
  // assertion matters because a refused purchase would leave the purse untouched and the checks
  // below would prove nothing.
  ASSERT_TRUE(bridge->spendGold(200));
  bridge->grantGold(0);
  EXPECT_EQ(board.cumulativeGoldEarned, 1300);
  EXPECT_EQ(progressOf(*bridge, "earn"), 300);

  bridge->grantGold(400);
  EXPECT_EQ(board.cumulativeGoldEarned, 1700);
  EXPECT_EQ(progressOf(*bridge, "earn"), 500);
  // The gold line of an earn objective is no kill or pick-up: nothing is said.
  EXPECT_FALSE(journalHas(*bridge, objectiveLine("earn")));
}

TEST(QuestBoard, TheGoldTotalGrowsOnEveryGrantAndStopsAtItsLimit) {
  auto bridge = newWorld();
  auto& board = bridge->questBoard();
  const auto earned = board.cumulativeGoldEarned;
  bridge->grantGold(25);
  EXPECT_EQ(board.cumulativeGoldEarned, earned + 25);
  bridge->recordQuestGoldEarned(-5);
  EXPECT_EQ(board.cumulativeGoldEarned, earned + 25);

  constexpr auto top = std::numeric_limits<std::int64_t>::max();
  // Ten short of the largest value, a gain of 50 does not fit. The total must stop at the top,
  // because wrapping would turn it negative and wipe out progress.
  board.cumulativeGoldEarned = top - 10;
  board.activeQuests.push_back(quest("earn", "earn", {objective("o", QuestObjectiveKind::earnGold(100))}));
  // The lowest possible baseline makes its distance from the total larger than 64 signed bits can
  // hold. The subtraction has to saturate before it is cut to the target of 100; a wrapped
  // difference would come out as -1.
  board.activeQuests.back().objectives[0].goldBaseline = std::numeric_limits<std::int64_t>::min();
  bridge->recordQuestGoldEarned(50);
  EXPECT_EQ(board.cumulativeGoldEarned, top);
  EXPECT_EQ(progressOf(*bridge, "earn"), 100);
}

// ---- Deliveries ----

TEST(QuestBoard, DeliveriesCountPlainAndExceptionalStacksButNeverUniques) {
  struct Case {
    const char* name;
    bool exceptional;
    std::int64_t asked;
    std::int64_t progress;
    std::int64_t normalLeft;
    std::int64_t exceptionalLeft;
  };
  // The pack holds, in this order: 2 exceptional, 3 normal, 1 unique.
  const Case cases[] = {
      {"an ordinary order counts both and takes the normal stack first", false, 4, 4, 0, 1},
      {"an ordinary order that the normal stack fills", false, 3, 3, 0, 2},
      {"an exceptional order takes only the exceptional stack", true, 2, 2, 3, 0},
      {"an exceptional order larger than the exceptional stack", true, 3, 2, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bridge = newWorld();
    // The exceptional stack goes in first, so pack order alone would offer it first. For an
    // ordinary order deliverable must still list the plain stack ahead of it, which spares the
    // better goods while plain ones suffice.
    const auto fine = addStack(*bridge, "iron_ingot", 2, 1);
    const auto plain = addStack(*bridge, "iron_ingot", 3);
    const auto unique = addStack(*bridge, "iron_ingot", 1, 0, 2);

    const auto slots = bridge->deliverable("iron_ingot", c.exceptional);
    std::vector<EntityID> ids;
    for (const auto& slot : slots) ids.push_back(slot.id);
    const std::vector<EntityID> expected =
        c.exceptional ? std::vector<EntityID>{fine.id} : std::vector<EntityID>{plain.id, fine.id};
    EXPECT_EQ(ids, expected);

    auto& board = bridge->questBoard();
    board.activeQuests.push_back(
        quest("order", "order",
              {objective("o", QuestObjectiveKind::deliverItem("iron_ingot", "Iron Ingot", c.asked, c.exceptional))},
              QuestReward{10}));
    bridge->refreshDeliveries();
    EXPECT_EQ(progressOf(*bridge, "order"), c.progress);

    bridge->handInQuest("order");
    // An order of 4 takes the 3 plain ingots and 1 of the 2 exceptional ones, leaving 0 and 1. The
    // last row asks for 3 exceptional ingots and finds 2, so the hand-in is refused and both
    // stacks stay whole.
    const bool done = c.progress == c.asked;
    EXPECT_EQ(activeQuest(*bridge, "order") == nullptr, done);
    EXPECT_EQ(countOf(*bridge, plain.id), c.normalLeft);
    EXPECT_EQ(countOf(*bridge, fine.id), c.exceptionalLeft);
    EXPECT_EQ(countOf(*bridge, unique.id), 1);
    EXPECT_EQ(bridge->inventoryIndex(plain.id).has_value(), c.normalLeft > 0);
  }
}

TEST(QuestBoard, AnOrderTakesWholeStacksInPackOrderAndLeavesTheRest) {
  auto bridge = newWorld();
  const auto first = addStack(*bridge, "iron_ingot", 3);
  const auto second = addStack(*bridge, "iron_ingot", 4);
  // The entity is kept aside because its slot is gone after the hand-in. A used-up stack must
  // vanish from the pack and from the world, or its entity would be left without an owner.
  const Entity firstItem = first.entity;
  bridge->questBoard().activeQuests.push_back(
      quest("order", "order", {objective("o", QuestObjectiveKind::deliverItem("iron_ingot", "Iron Ingot", 5, false))}));

  // Nothing has counted the pack for this quest yet, so its progress is still 0. The hand-in
  // succeeds because it makes the count itself. It then takes all 3 of the first stack and 2 of
  // the second, leaving 2.
  bridge->handInQuest("order");

  EXPECT_EQ(activeQuest(*bridge, "order"), nullptr);
  EXPECT_FALSE(bridge->inventoryIndex(first.id).has_value());
  EXPECT_FALSE(bridge->world.isAlive(firstItem));
  EXPECT_EQ(countOf(*bridge, second.id), 2);
  // The count is held twice, in the slot and in the item's StackCount. Taking part of a stack has
  // to write both, or the pack and the item would disagree.
  EXPECT_EQ(bridge->world.getComponent<StackCount>(second.entity)->count, 2);
  EXPECT_EQ(packCount(*bridge, "iron_ingot"), 2);
}

TEST(QuestBoard, ItemsThatLeftThePackLowerProgressAndRefuseTheHandIn) {
  auto bridge = newWorld();
  const auto stack = addStack(*bridge, "iron_ingot", 5);
  auto& board = bridge->questBoard();
  board.activeQuests.push_back(
      quest("order", "order", {objective("o", QuestObjectiveKind::deliverItem("iron_ingot", "Iron Ingot", 5, false))},
            QuestReward{40, std::nullopt, 0, 3}));
  // A visit to the board that leaves the offers as they are still counts
  // the pack.
  board.availableQuests.push_back(quest("offer", "hunt", {}));
  // A board is renewed when it has no offers, when the hero's tier has moved on, or after ten
  // minutes. These settings rule out all three, so the offer survives and the change to look for
  // is the recount to 5.
  board.lastRefreshTier = QuestGenerator::tierForLevel(bridge->playerLevel());
  board.lastRefreshAt = bridge->gameTime;
  bridge->refreshQuestBoardIfNeeded();
  EXPECT_EQ(progressOf(*bridge, "order"), 5);
  ASSERT_EQ(board.availableQuests.size(), 1u);
  EXPECT_EQ(board.availableQuests.front().id, "offer");

  // The stored progress still says 5 when the stack shrinks to 3. The hand-in has to count again
  // before it decides; relying on the stored figure would pay out 40 gold and 3 standing for goods
  // that are not there.
  bridge->setStack(*bridge->inventoryIndex(stack.id), 3);
  const auto gold = bridge->playerGold();
  const auto lines = bridge->journal().size();
  const auto banner = bridge->hero->zoneBanner;
  const auto standing = bridge->merchant().standing;

  bridge->handInQuest("order");

  EXPECT_EQ(progressOf(*bridge, "order"), 3);
  EXPECT_EQ(countOf(*bridge, stack.id), 3);
  EXPECT_EQ(bridge->playerGold(), gold);
  EXPECT_EQ(bridge->journal().size(), lines);
  EXPECT_EQ(bridge->hero->zoneBanner, banner);
  EXPECT_EQ(bridge->merchant().standing, standing);
  EXPECT_EQ(bridge->merchant().ordersFilled, 0);
}

TEST(QuestBoard, AnUnfinishedQuestIsRefusedWithoutTakingAnything) {
  auto bridge = newWorld();
  const auto stack = addStack(*bridge, "iron_ingot", 4);
  auto& board = bridge->questBoard();
  board.activeQuests.push_back(
      quest("mixed", "mixed",
            {objective("a", QuestObjectiveKind::deliverItem("iron_ingot", "Iron Ingot", 2, false)),
             objective("b", QuestObjectiveKind::killCreature("brushwolf", "Brushwolf", "", 2), 1)},
            QuestReward{40}));
  const auto lines = bridge->journal().size();

  bridge->handInQuest("mixed");
  EXPECT_NE(activeQuest(*bridge, "mixed"), nullptr);
  // The refused hand-in still updates the delivery count, and holds it to the 2 asked although the
  // pack has 4. Taking the goods waits until both objectives are met, which here needs one more
  // kill on top of the 1 given at the start.
  EXPECT_EQ(progressOf(*bridge, "mixed", 0), 2);
  EXPECT_EQ(countOf(*bridge, stack.id), 4);
  EXPECT_EQ(bridge->journal().size(), lines);

  bridge->recordQuestKill("brushwolf");
  bridge->handInQuest("mixed");
  EXPECT_EQ(activeQuest(*bridge, "mixed"), nullptr);
  EXPECT_EQ(countOf(*bridge, stack.id), 2);
}

// ---- Handing in ----

TEST(QuestBoard, EachKindOfQuestIsHandedInWithItsOwnBannerAndBookkeeping) {
  struct Case {
    const char* name;
    Quest handedIn;
    std::string banner;
    std::string artKey;
    std::int64_t ordersFilled;
    std::vector<std::string> completed;
    std::int64_t pity;
  };
  // These quests are built once and copied into a fresh world for each row. The hunt and the
  // bounty already stand at 1 of 1, while the order starts at 0 and is completed by the count made
  // during its hand-in.
  auto order =
      quest("order", "order_smith",
            {objective("o", QuestObjectiveKind::deliverItem("iron_ingot", "Iron Ingot", 2, false))}, QuestReward{60});
  auto regular =
      quest("hunt", "hunt_brushwolf",
            {objective("o", QuestObjectiveKind::killCreature("brushwolf", "Brushwolf", "", 1), 1)}, QuestReward{60});
  auto contract =
      contractQuest("bounty", {objective("o1", QuestObjectiveKind::killCreature("brushwolf", "Brushwolf", "", 1), 1)});
  contract.reward = QuestReward{60};
  contract.contract->pityBonus = 4;
  const Case cases[] = {
      {"a work order", order, "Order Filled", "ui.order", 1, {"old"}, 0},
      {"a regular quest", regular, "Quest Complete", "ui.quest", 0, {"old", "hunt_brushwolf"}, 0},
      {"a bounty contract", contract, "Contract Fulfilled", "ui.bounty", 0, {"old"}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bridge = newWorld();
    addStack(*bridge, "iron_ingot", 2);
    auto& board = bridge->questBoard();
    // An entry that is already there shows that the list is added to and not replaced. The regular
    // quest adds its template, while the work order and the bounty leave the list as it was.
    board.completedTemplateIDs = {"old"};
    board.activeQuests.push_back(c.handedIn);
    board.availableQuests.push_back(quest("offer", "delve", {}));
    // The 7 is a marker and not this hero's tier. It has to survive while an offer remains; a
    // hand-in that finds no offers left sets -1 instead, as the next test shows.
    board.lastRefreshTier = 7;
    const auto gold = bridge->playerGold();

    bridge->handInQuest(c.handedIn.id);

    EXPECT_TRUE(board.activeQuests.empty());
    EXPECT_EQ(bridge->playerGold(), gold + 60);
    EXPECT_TRUE(journalHas(*bridge, "Quest complete: " + c.handedIn.title + ". You receive 60 gold."));
    ASSERT_TRUE(bridge->hero->zoneBanner.has_value());
    EXPECT_EQ(bridge->hero->zoneBanner->title, c.banner);
    EXPECT_EQ(bridge->hero->zoneBanner->subtitle, c.handedIn.title);
    EXPECT_EQ(bridge->hero->zoneBanner->art, bridge->content.art(c.artKey));
    EXPECT_FALSE(bridge->hero->zoneBanner->danger);
    EXPECT_EQ(bridge->merchant().ordersFilled, c.ordersFilled);
    EXPECT_EQ(board.completedTemplateIDs, c.completed);
    EXPECT_EQ(bridge->lootProgress().pity(1), c.pity);
    // Offers remain, so the board is not marked for renewal.
    EXPECT_EQ(board.lastRefreshTier, 7);
  }
}

TEST(QuestBoard, AHandInPaysGoldItemsAndStandingAndFeedsOtherEarnGoldQuests) {
  auto bridge = newWorld();
  auto& board = bridge->questBoard();
  board.activeQuests.push_back(quest("earn", "earn", {objective("o", QuestObjectiveKind::earnGold(1000))}));
  // The quest was not accepted through acceptQuest, so its baseline is set by hand to the present
  // total. Left at zero, gold earned earlier would count as progress.
  board.activeQuests.back().objectives[0].goldBaseline = board.cumulativeGoldEarned;
  board.activeQuests.push_back(quest("delve", "delve_mines", {objective("o", QuestObjectiveKind::reachCaveDepth(3), 3)},
                                     QuestReward{120, std::string("iron_ingot"), 3, 15}));
  const auto gold = bridge->playerGold();
  const auto ingots = packCount(*bridge, "iron_ingot");
  const auto standing = bridge->merchant().standing;

  bridge->handInQuest("delve");

  EXPECT_EQ(activeQuest(*bridge, "delve"), nullptr);
  EXPECT_EQ(bridge->playerGold(), gold + 120);
  EXPECT_EQ(packCount(*bridge, "iron_ingot"), ingots + 3);
  EXPECT_EQ(bridge->merchant().standing, standing + 15);
  // The reward passes through the same earned total as other gold, so the 120 paid for one quest
  // moves the other from 0 to 120.
  EXPECT_EQ(progressOf(*bridge, "earn"), 120);
  EXPECT_TRUE(journalHas(*bridge, "Quest complete: Title of delve. You receive 120 gold."));
  // The board had no offers left: the next visit builds new ones.
  EXPECT_EQ(board.lastRefreshTier, -1);
}

TEST(QuestBoard, AQuestWithoutGoldStillSaysSoAndATemplateIsListedOnce) {
  auto bridge = newWorld();
  auto& board = bridge->questBoard();
  const auto gold = bridge->playerGold();
  for (const char* id : {"first", "second"}) {
    SCOPED_TRACE(id);
    // A quest with no objectives counts as complete, so it can be handed in right away. Both
    // rounds use the same template, and the second must not list it again.
    board.activeQuests.push_back(quest(id, "hunt_brushwolf", {}));
    bridge->handInQuest(id);
    EXPECT_TRUE(board.activeQuests.empty());
    EXPECT_TRUE(journalHas(*bridge, std::string("Quest complete: Title of ") + id + ". You receive 0 gold."));
  }
  EXPECT_EQ(board.completedTemplateIDs, std::vector<std::string>{"hunt_brushwolf"});
  EXPECT_EQ(bridge->playerGold(), gold);
}

TEST(QuestBoard, AnUnknownQuestIdChangesNothing) {
  auto bridge = newWorld();
  addStack(*bridge, "iron_ingot", 1);
  auto& board = bridge->questBoard();
  // The pack already holds the one ingot this order wants, so a recount would lift its progress to
  // 1. Seeing 0 afterwards proves that the id is looked up before the pack is counted.
  board.activeQuests.push_back(
      quest("order", "order", {objective("o", QuestObjectiveKind::deliverItem("iron_ingot", "Iron Ingot", 1, false))}));
  const auto lines = bridge->journal().size();

  bridge->handInQuest("missing");

  // Not even the delivery count moves for a request that matches nothing.
  EXPECT_EQ(progressOf(*bridge, "order"), 0);
  EXPECT_EQ(board.lastRefreshTier, 0);
  EXPECT_EQ(bridge->journal().size(), lines);
}

// ---- Progress hooks ----

TEST(QuestBoard, OneKillCreditsEveryMatchingObjectiveOnce) {
  auto bridge = newWorld();
  auto& board = bridge->questBoard();
  board.activeQuests.push_back(
      quest("hunt", "hunt",
            {objective("a", QuestObjectiveKind::killCreature("brushwolf", "Brushwolf", "", 2), 1),
             objective("b", QuestObjectiveKind::killCreature("hedge_boar", "Hedge Boar", "", 1)),
             objective("c", QuestObjectiveKind::killCreature("brushwolf", "Brushwolf", "", 5))}));
  board.activeQuests.push_back(
      contractQuest("bounty", {objective("o1", QuestObjectiveKind::killCreature("brushwolf", "Brushwolf", "", 1))}));
  // This objective is already complete, so the kill must neither raise it to 2 nor announce it
  // again. The gathering quest after it names the same card under another kind, which guards
  // against matching by id alone.
  board.activeQuests.push_back(
      quest("done", "done", {objective("o", QuestObjectiveKind::killCreature("brushwolf", "Brushwolf", "", 1), 1)}));
  board.activeQuests.push_back(
      quest("gather", "gather", {objective("o", QuestObjectiveKind::collectItem("brushwolf", "Brushwolf", "", 1))}));
  const auto before = journalTexts(*bridge);

  bridge->recordQuestKill("brushwolf");

  EXPECT_EQ(progressOf(*bridge, "hunt", 0), 2);
  EXPECT_EQ(progressOf(*bridge, "hunt", 1), 0);
  EXPECT_EQ(progressOf(*bridge, "hunt", 2), 1);
  EXPECT_EQ(progressOf(*bridge, "bounty"), 1);
  EXPECT_EQ(progressOf(*bridge, "done"), 1);
  EXPECT_EQ(progressOf(*bridge, "gather"), 0);
  auto expected = before;
  // Two lines are expected, in the order of the active list: objective "a" goes from 1 to 2 of 2
  // and the bounty from 0 to 1 of 1. Objective "c" also advances, but 1 of 5 is no completion and
  // stays silent.
  expected.push_back(objectiveLine("hunt"));
  expected.push_back(objectiveLine("bounty"));
  EXPECT_EQ(journalTexts(*bridge), expected);
}

TEST(QuestBoard, APickUpCountsInFullAndAnnouncesTheCompletionOnce) {
  auto bridge = newWorld();
  auto& board = bridge->questBoard();
  board.activeQuests.push_back(
      quest("gather", "gather", {objective("o", QuestObjectiveKind::collectItem("iron_ingot", "Iron Ingot", "", 2))}));
  board.activeQuests.push_back(
      quest("hunt", "hunt", {objective("o", QuestObjectiveKind::killCreature("iron_ingot", "Iron Ingot", "", 1))}));

  // Progress is not held to the target here: picking up 5 for an objective of 2 records 5, whereas
  // gold and deliveries stop at the amount asked.
  ASSERT_EQ(bridge->addToInventory("iron_ingot", 5, 0, true), 5);
  EXPECT_EQ(progressOf(*bridge, "gather"), 5);
  EXPECT_EQ(progressOf(*bridge, "hunt"), 0);
  EXPECT_EQ(journalCount(*bridge, objectiveLine("gather")), 1);

  // Once complete, the objective takes no more: 3 further ingots leave it at 5 and not 8, and the
  // completion line stays single.
  bridge->addToInventory("iron_ingot", 3, 0, true);
  bridge->recordQuestCollect("iron_ingot", 0);
  EXPECT_EQ(progressOf(*bridge, "gather"), 5);
  EXPECT_EQ(journalCount(*bridge, objectiveLine("gather")), 1);
}

TEST(QuestBoard, DepthOnlyEverRisesToItsTargetWithoutAWord) {
  auto bridge = newWorld();
  auto& board = bridge->questBoard();
  board.activeQuests.push_back(quest("delve", "delve", {objective("o", QuestObjectiveKind::reachCaveDepth(3))}));
  board.activeQuests.push_back(contractQuest("bounty", {objective("o1", QuestObjectiveKind::reachCaveDepth(2))}));
  const auto lines = bridge->journal().size();
  struct Step {
    std::int64_t depth;
    std::int64_t delve;
    std::int64_t bounty;
  };
  // The steps run on one board, so each starts from the progress left by the one before. Going
  // back up to depth 1 keeps the 2 already reached, and depth 9 is cut to the targets 3 and 2.
  const Step steps[] = {{2, 2, 2}, {2, 2, 2}, {1, 2, 2}, {3, 3, 2}, {9, 3, 2}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.depth);
    bridge->recordQuestDepth(step.depth);
    EXPECT_EQ(progressOf(*bridge, "delve"), step.delve);
    EXPECT_EQ(progressOf(*bridge, "bounty"), step.bounty);
  }
  EXPECT_EQ(bridge->journal().size(), lines);
}

// ---- Renewing the offers ----

// Goes through the shipped town's own board building and the shipped
// generator, which offers a level-1 hero several quests.
TEST(QuestBoard, EnteringTheBoardBuildingRenewsTheOffersFromTheWorldsGenerator) {
  auto bridge = newWorld();
  placeHero(*bridge, {1, 0});
  bridge->transitionToCity();
  std::optional<CityBuilding> building;
  bridge->world.eachSorted<CityBuilding>([&](Entity, const CityBuilding& b) {
    // The component is copied out, so it can still be used once the walk over the world has ended.
    if (b.buildingType == "quest_board") building = b;
  });
  ASSERT_TRUE(building.has_value());
  // The story's speaker at the board would take the first visit for a
  // dialogue; without it the board opens straight away.
  bridge->content.story.buildings.erase("quest_board");

  auto& board = bridge->questBoard();
  const std::int64_t level = bridge->playerLevel();
  std::map<SkillID, double> skills;
  for (const SkillID skill : json::allCases<SkillID>()) skills[skill] = bridge->skillValue(skill);
  // A first board tells which templates the hero can be offered; one of them
  // is then held and another already done, so that both lists reach the
  // generator.
  SeededRNG probeRNG = bridge->world.rng;
  const auto probe =
      QuestGenerator::generateBoard(level, skills, bridge->overworld.map, bridge->content, {}, {}, probeRNG);
  ASSERT_GE(probe.size(), 2u);
  const std::string held = probe[0].templateID;
  const std::string done = probe[1].templateID;

  board.completedTemplateIDs = {done};
  board.activeQuests.push_back(quest("held", held, {objective("o1", QuestObjectiveKind::reachCaveDepth(9))}));
  board.activeQuests.push_back(contractQuest("bounty"));
  board.availableQuests.push_back(quest("stale", "stale", {}));
  // A stale offer is present and game time 42 is too early for the ten-minute rule, so the tier of
  // -1 is what makes this visit renew the board.
  board.lastRefreshTier = -1;
  bridge->gameTime = 42;

  // This copy is taken right before the visit. The expected board is drawn from it with the inputs
  // the visit should pass, so afterwards the world's generator must be in the same state; one
  // extra or missing draw would show.
  SeededRNG rng = bridge->world.rng;
  const auto expected = QuestGenerator::generateBoard(level, skills, bridge->overworld.map, bridge->content, {done},
                                                      {held, "contract_brushwolf"}, rng);
  ASSERT_FALSE(expected.empty());

  bridge->enterBuilding(*building);

  EXPECT_TRUE(bridge->pendingQuestBoardOpen());
  ASSERT_EQ(board.availableQuests.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    Quest made = board.availableQuests[i];
    // Ids are made afresh for each generated quest and differ between two equal boards, so the
    // expected one is put in before the whole quests are compared.
    made.id = expected[i].id;
    EXPECT_EQ(made, expected[i]);
    EXPECT_NE(made.templateID, held);
  }
  EXPECT_EQ(bridge->world.rng, rng);
  EXPECT_EQ(board.lastRefreshTier, QuestGenerator::tierForLevel(level));
  EXPECT_EQ(board.lastRefreshAt, 42.0);
  ASSERT_EQ(board.activeQuests.size(), 2u);
  EXPECT_EQ(board.activeQuests.front().id, "held");

  // A second visit soon after keeps the offers and draws nothing.
  const auto offers = board.availableQuests;
  bridge->gameTime = 100;
  // The first visit left this flag set. Without clearing it, the check after the second visit
  // would pass even if that visit opened nothing.
  bridge->setPendingQuestBoardOpen(false);
  bridge->enterBuilding(*building);
  EXPECT_TRUE(bridge->pendingQuestBoardOpen());
  ASSERT_EQ(board.availableQuests.size(), offers.size());
  for (std::size_t i = 0; i < offers.size(); ++i) EXPECT_EQ(board.availableQuests[i].id, offers[i].id);
  EXPECT_EQ(bridge->world.rng, rng);
  EXPECT_EQ(board.lastRefreshAt, 42.0);

  // A taken offer is the hero's to keep through the next renewal, which
  // offers nothing of the same template beside it.
  const Quest taken = offers.front();
  bridge->acceptQuest(taken.id);
  // Exactly 600 after the renewal at 42, the first moment at which the age rule applies again.
  bridge->gameTime = 642;
  bridge->enterBuilding(*building);
  EXPECT_EQ(board.lastRefreshAt, 642.0);
  EXPECT_NE(activeQuest(*bridge, taken.id), nullptr);
  EXPECT_FALSE(board.availableQuests.empty());
  for (const auto& offer : board.availableQuests) EXPECT_NE(offer.templateID, taken.templateID);
}

}  // namespace
}  // namespace tolvex::testing
