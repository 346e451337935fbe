// The story's rule core over the shipped story: status, progress, credit,
// the ready announcements, and starting, completing and paying quests.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/core/bridge_fixture.h"
#include "game/core/chronicle_records.h"
#include "game/quests/story_records.h"

namespace tolvex {
namespace {

using testing::journalCount;
using testing::journalHas;
using testing::newWorld;
using testing::packCount;

// "Testland" is the first hero, named after the world.
StoryObjective storyObjective(std::string id, StoryObjectiveKind kind, std::int64_t count,
                              std::optional<std::string> waystone = std::nullopt, std::string text = {}) {
  // Just five fields are set here, so an objective made this way names no card. The "trial" quest
  // in the progress table relies on that: its slay objective has no card to look up among the
  // fallen.
  StoryObjective made;
  made.id = std::move(id);
  made.kind = kind;
  made.count = count;
  made.waystone = std::move(waystone);
  made.text = std::move(text);
  return made;
}

// Requirements and reward are not parameters and keep the defaults of StoryQuest. A test that
// needs a requirement sets it afterwards on the entry in bridge->content.storyQuests.
StoryQuest storyQuest(std::string id, StoryQuestScope scope, std::string title, std::string giver,
                      std::vector<StoryObjective> objectives = {}) {
  StoryQuest made;
  made.id = std::move(id);
  made.scope = scope;
  made.title = std::move(title);
  made.giver = std::move(giver);
  made.objectives = std::move(objectives);
  return made;
}

// Public, so that the set-up steps of the case tables can reach it.
class StoryTest : public ::testing::Test {
 public:
  // GoogleTest calls this before each test, and the table-driven tests call it again for each case
  // to get a fresh world. The second call destroys the previous bridge, so references into it,
  // heroes held from it and changes to its content must not be carried from one case to the next.
  void SetUp() override { bridge = newWorld(); }

  // Looks the quest up by id at the time of the call, so it sees changes a test has made to
  // bridge->content.storyQuests. An unknown id throws std::out_of_range; the cases that use
  // "no_such_quest" therefore pass the bare id to the bridge or build a quest themselves.
  const StoryQuest& quest(const std::string& id) const { return bridge->content.storyQuests.at(id); }

  // A quest of a test's own, known to the rules as if the story had it.
  StoryQuest& addQuest(StoryQuest made) {
    // The story's list and the map by id both need the quest, so the list gets a copy first and
    // the map takes the original. Reading made.id as the key beside std::move(made) works because
    // std::move is just a cast: the contents move when the assignment runs, after the key has been
    // used. An id that is already known is overwritten in the map but added a second time to the
    // list.
    bridge->content.story.quests.push_back(made);
    return bridge->content.storyQuests[made.id] = std::move(made);
  }

  // The level a hero's skills give: one combat skill carries it alone.
  void setLevel(const std::shared_ptr<Hero>& of, std::int64_t level) {
    // Builds a new Skills set and replaces the hero's old one, so other skills are lost. Level 1
    // leaves the set empty; above that, swordsmanship rises by 3.8 a level from 75, for example
    // 78.8 for level 2 and 86.4 for level 4.
    Skills skills;
    if (level > 1) skills.set(SkillID::swordsmanship, 75 + 3.8 * static_cast<double>(level - 1));
    bridge->world.setComponent(skills, *of->entity);
    // The level is read back through the bridge, so a change to the level formula shows up here
    // and not as a puzzling status later on. An ASSERT in a helper leaves just the helper; the
    // calling test carries on.
    ASSERT_EQ(bridge->acting(of, [&] { return bridge->characterLevel(); }), level);
  }

  // A hero who is in the world but not on the board.
  void sendAway(const std::shared_ptr<Hero>& of) {
    // Being away means having no Position component while the tile is remembered in awayTile. The
    // removed component is kept because it is the source of that tile.
    const auto body = bridge->world.removeComponent<Position>(*of->entity);
    ASSERT_TRUE(body);
    of->awayTile = body->tile;
    ASSERT_TRUE(of->isAway());
  }

  // playerGold answers for the current hero, so the question is put while acting as the given one.
  // The tests check that bridge->hero is the same as before once such calls have returned.
  std::int64_t goldOf(const std::shared_ptr<Hero>& of) {
    return bridge->acting(of, [&] { return bridge->playerGold(); });
  }

  // Counts in the given hero's own journal, which may differ from the current hero's. Tests use a
  // count of 0 to prove that someone was not told and 1 to prove that a line was not repeated.
  std::int64_t journalCountOf(const std::shared_ptr<Hero>& of, const std::string& text) {
    return bridge->acting(of, [&] { return journalCount(*bridge, text); });
  }

  // Compares whole lines, so the expected text has to match down to its punctuation. Use this to
  // prove that a line appears once or not at all, and chronicleLine to look at its other fields.
  std::int64_t chronicleCount(const std::string& text) const {
    const auto& lines = bridge->chronicle();
    return std::count_if(lines.begin(), lines.end(), [&](const ChronicleEntry& e) { return e.text == text; });
  }

  // Gives the first line with exactly this text, or null if there is none, so callers assert on
  // the result before reading its kind and heroes.
  const ChronicleEntry* chronicleLine(const std::string& text) const {
    for (const auto& entry : bridge->chronicle()) {
      if (entry.text == text) return &entry;
    }
    return nullptr;
  }

  // A world quest taken up, with its objectives' counts.
  void startedInWorld(const std::string& id, std::map<std::string, std::int64_t> counts) {
    // Writes the record straight into the world's state and goes round startQuest: no status
    // check, no chronicle or journal line, no banner. The 0 is the starting time and the false is
    // announcedReady, so a later credit can still announce the quest.
    bridge->quests.storyWorld.active[id] = QuestProgress{std::move(counts), 0, "Testland", false};
  }

  // Adds a finished record and nothing else: no payment, no announcement, and an active record of
  // the same id stays where it is. Calling it twice leaves two records, which the chapter count
  // test uses on purpose.
  void finishedInWorld(const std::string& id) {
    bridge->quests.storyWorld.completed.push_back(WorldQuestRecord{id, {"Testland"}, "Testland", 0});
  }

  // Owned by the fixture and replaced by SetUp. Heroes are held by shared_ptr in some tests, but
  // the entity behind such a hero belongs to the world of the bridge it came from.
  std::unique_ptr<GameBridge> bridge;
};

// Everything a refused rule must leave alone.
struct Snapshot {
  // A full copy of the shared story state, among it the active and completed quests, the
  // contributions and the fallen bosses.
  WorldStoryState world;
  std::vector<HeroStoryState> stories;
  // Journals are compared by length, as is the chronicle below, so an added line is noticed but a
  // reworded one is not.
  std::vector<std::size_t> journals;
  std::vector<std::optional<ZoneBanner>> banners;
  std::size_t chronicle = 0;

  // Copies what it needs, so the result stays as it was while the bridge changes. The three
  // vectors follow the order of bridge.heroes; adding a hero between two snapshots makes them
  // differ. Gold and pack contents are not covered, and a test that cares about them compares them
  // itself.
  static Snapshot of(const GameBridge& bridge) {
    Snapshot s{bridge.quests.storyWorld, {}, {}, {}, bridge.chronicle().size()};
    for (const auto& h : bridge.heroes) {
      s.stories.push_back(h->story);
      s.journals.push_back(h->journal.size());
      s.banners.push_back(h->zoneBanner);
    }
    return s;
  }
  // The defaulted comparison goes member by member, so a field added to Snapshot is compared
  // without further work as long as its type has an operator==.
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

TEST_F(StoryTest, SpeakersAreNamedAndDrawnFromTheStoryThenFromTheirCards) {
  // Empties the art of one shipped speaker to force the fallback. The reference taken on the next
  // line refers to the same content, so the expected values see this change too.
  bridge->content.speakers.at("hollis").art.clear();
  const ContentManager& content = bridge->content;
  struct Case {
    std::string id;
    std::string name;
    ArtRef art;
  };
  // The cases go down the order of lookup for names: the story's speaker, then a card of that id,
  // and at last the id itself when neither exists.
  const Case cases[] = {
      {"maera", "Warden Maera", content.art("npc.maera")},
      // A speaker without art of its own falls back to the picture of a card
      // of its id, which a speaker has none of.
      {"hollis", "Hollis Tern", content.cardArt("hollis")},
      {"lantern_warden", content.name("lantern_warden"), content.cardArt("lantern_warden")},
      {"nobody_at_all", "nobody_at_all", content.cardArt("nobody_at_all")},
  };
  // Guards the third case: if the card's name were the same as its id, that case could not tell a
  // found card from the plain echo of an unknown id.
  ASSERT_NE(content.name("lantern_warden"), "lantern_warden");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(bridge->speakerName(c.id), c.name);
    EXPECT_EQ(bridge->speakerArt(c.id), c.art);
  }
}

TEST_F(StoryTest, QuestLabelsNameTheChapterOfTheStory) {
  // A chapter's label has its number and the story's title before the quest's own title in quotes.
  // Side quests, whether of the world or personal, get the quoted title alone.
  EXPECT_EQ(bridge->questLabel(quest("ward_1_kindling")),
            "chapter 1 of The Sevenfold Ward, \"The First Ward: Kindling\"");
  EXPECT_EQ(bridge->questLabel(quest("ward_7_cindermaw")),
            "chapter 7 of The Sevenfold Ward, \"The Seventh Ward: Into the Cindermaw\"");
  EXPECT_EQ(bridge->questLabel(quest("wolf_cull")), "\"Thinning the Packs\"");
  EXPECT_EQ(bridge->questLabel(quest("granary_rats")), "\"Rats in the Granary\"");
}

TEST_F(StoryTest, MainChaptersAreCountedFromTheWorldsFinishedQuests) {
  EXPECT_EQ(bridge->mainChapterCount(), 7);
  EXPECT_EQ(bridge->mainChaptersDone(), 0);

  // Of these four records one counts: wolf_cull is no chapter, no_such_quest is unknown to the
  // story, and the second ward_1_kindling repeats a chapter that was counted already. So the
  // result is 1 and not 4.
  finishedInWorld("ward_1_kindling");
  finishedInWorld("wolf_cull");
  finishedInWorld("no_such_quest");
  finishedInWorld("ward_1_kindling");
  // A hero's own list never counts, and a chapter under way is not done.
  bridge->hero->story.completed.push_back("ward_2_lanterns");
  startedInWorld("ward_3_iron", {});
  EXPECT_EQ(bridge->mainChaptersDone(), 1);

  // By id, whatever the scope the chapter has.
  bridge->content.storyQuests.at("ward_4_ore_king").scope = StoryQuestScope::personal;
  // The record sits in the world's list even though the quest is now personal, and it still
  // counts, which takes the total from 1 to 2.
  finishedInWorld("ward_4_ore_king");
  EXPECT_EQ(bridge->mainChaptersDone(), 2);
}

TEST_F(StoryTest, MarkHeardKeepsEachKeyOnceInOrder) {
  // The second "zone.meadows" is dropped and does not move the key to the end, so the first
  // hearing decides the order.
  bridge->markHeard("zone.meadows");
  bridge->markHeard("prologue");
  bridge->markHeard("zone.meadows");
  EXPECT_EQ(bridge->hero->story.heard, (std::vector<std::string>{"zone.meadows", "prologue"}));
}

TEST_F(StoryTest, StatusFollowsDoneThenStartedThenRequirementsThenLevel) {
  struct Case {
    std::string name;
    std::string quest;
    std::function<void(StoryTest&)> setup;
    QuestStatus expected;
  };
  // The rules apply in the order of the test's name, and the cases that break two rules at once
  // show which one wins. A quest that is both finished and under way is done, and an unknown one
  // is done as well, so it can be neither offered nor started.
  const Case cases[] = {
      {"unknown quest", "no_such_quest", [](StoryTest&) {}, QuestStatus::done},
      {"first chapter", "ward_1_kindling", [](StoryTest&) {}, QuestStatus::available},
      {"required chapter not done", "ward_2_lanterns", [](StoryTest& t) { t.setLevel(t.bridge->hero, 3); },
       QuestStatus::locked},
      {"required chapter done", "ward_2_lanterns",
       [](StoryTest& t) {
         // Level 3 with the first chapter finished is just enough. The next case keeps the
         // finished chapter and drops to level 2, so the level alone locks the quest there.
         t.setLevel(t.bridge->hero, 3);
         t.finishedInWorld("ward_1_kindling");
       },
       QuestStatus::available},
      {"required chapter done, level too low", "ward_2_lanterns",
       [](StoryTest& t) {
         t.setLevel(t.bridge->hero, 2);
         t.finishedInWorld("ward_1_kindling");
       },
       QuestStatus::locked},
      {"required world quest only in the hero's list", "ward_2_lanterns",
       [](StoryTest& t) {
         // The required quest belongs to the world, so it is looked for in the world's completed
         // list. The same id in the hero's own list does not meet the requirement.
         t.setLevel(t.bridge->hero, 3);
         t.bridge->hero->story.completed.push_back("ward_1_kindling");
       },
       QuestStatus::locked},
      {"requirement naming no quest", "granary_rats",
       [](StoryTest& t) { t.bridge->content.storyQuests.at("granary_rats").requiresQuests = {"no_such_quest"}; },
       QuestStatus::available},
      {"personal requirement missing", "ysolde_bloodcaps", [](StoryTest& t) { t.setLevel(t.bridge->hero, 6); },
       QuestStatus::locked},
      {"personal requirement met", "ysolde_bloodcaps",
       [](StoryTest& t) {
         // Here the required quest is a personal one, so the hero's own list is the right place.
         // With the level the same as in the case before, the requirement is the one thing that
         // changes.
         t.setLevel(t.bridge->hero, 6);
         t.bridge->hero->story.completed.push_back("message_for_odo");
       },
       QuestStatus::available},
      {"world quest finished", "ward_1_kindling", [](StoryTest& t) { t.finishedInWorld("ward_1_kindling"); },
       QuestStatus::done},
      {"world quest finished and still under way", "ward_1_kindling",
       [](StoryTest& t) {
         // Leaves both an active and a finished record behind, to show that the finished one is
         // looked at first.
         t.startedInWorld("ward_1_kindling", {});
         t.finishedInWorld("ward_1_kindling");
       },
       QuestStatus::done},
      {"personal quest finished", "granary_rats",
       [](StoryTest& t) { t.bridge->hero->story.completed.push_back("granary_rats"); }, QuestStatus::done},
      {"personal quest under way", "granary_rats",
       [](StoryTest& t) {
         // The objective asks for 6 rats, so 5 leaves the quest active and the 6 of the next case
         // makes it ready.
         t.bridge->hero->story.active["granary_rats"] = QuestProgress{{{"rats", 5}}};
       },
       QuestStatus::active},
      {"personal quest with its objectives met", "granary_rats",
       [](StoryTest& t) {
         t.bridge->hero->story.active["granary_rats"] = QuestProgress{{{"rats", 6}}};
       },
       QuestStatus::ready},
      // Once taken up, neither level nor requirements matter any more.
      {"started while locked", "ward_2_lanterns", [](StoryTest& t) { t.startedInWorld("ward_2_lanterns", {}); },
       QuestStatus::active},
      {"started without objectives", "quiet_word",
       [](StoryTest& t) {
         // With no objectives there is none left unmet, so the quest is ready as soon as it has a
         // progress record.
         t.addQuest(storyQuest("quiet_word", StoryQuestScope::personal, "A Quiet Word", "maera"));
         t.bridge->hero->story.active["quiet_word"] = QuestProgress{};
       },
       QuestStatus::ready},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world for each case, since the setups change levels, finished quests and even the
    // story's content.
    SetUp();
    c.setup(*this);
    // quest() would throw for an id the story lacks. Such a case gets a bare stand-alone quest
    // with the same id, so that status can be asked about something that is not in storyQuests.
    const auto known = bridge->content.storyQuests.find(c.quest);
    const StoryQuest asked = known != bridge->content.storyQuests.end()
                                 ? known->second
                                 : storyQuest(c.quest, StoryQuestScope::personal, "", "");
    EXPECT_EQ(bridge->status(asked), c.expected);
  }
}

TEST_F(StoryTest, AWorldQuestCanBeAvailableToOneHeroAndLockedToAnother) {
  const auto testland = bridge->hero;
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  // The quest opens at level 4: Testland meets that exactly and Bryn misses it by one. Status is
  // worked out for the hero who is acting, even when the quest belongs to the world.
  setLevel(testland, 4);
  setLevel(bryn, 3);
  EXPECT_EQ(bridge->acting(testland, [&] { return bridge->status(quest("wolf_cull")); }), QuestStatus::available);
  EXPECT_EQ(bridge->acting(bryn, [&] { return bridge->status(quest("wolf_cull")); }), QuestStatus::locked);

  // A personal requirement divides them just the same.
  bridge->content.storyQuests.at("wolf_cull").requiresQuests = {"granary_rats"};
  // Lifts Bryn to level 4 as well, so that the level no longer divides the two and the finished
  // granary_rats alone decides.
  setLevel(bryn, 4);
  bryn->story.completed.push_back("granary_rats");
  EXPECT_EQ(bridge->acting(testland, [&] { return bridge->status(quest("wolf_cull")); }), QuestStatus::locked);
  EXPECT_EQ(bridge->acting(bryn, [&] { return bridge->status(quest("wolf_cull")); }), QuestStatus::available);
}

TEST_F(StoryTest, ProgressCountsEachKindOfObjectiveByScope) {
  struct Case {
    std::string name;
    std::string quest;
    std::string objective;
    std::function<void(StoryTest&)> setup;
    std::int64_t expected;
  };
  // These helpers return a setup step that runs later, in the loop. They capture by value because
  // their parameters are gone by then.
  const auto world = [](std::string id, std::map<std::string, std::int64_t> counts) {
    return [id, counts](StoryTest& t) { t.startedInWorld(id, counts); };
  };
  const auto personal = [](std::string id, std::map<std::string, std::int64_t> counts) {
    return [id, counts](StoryTest& t) { t.bridge->hero->story.active[id] = QuestProgress{counts}; };
  };
  // Empties the pack first, so that the starting equipment cannot add to the count the case
  // expects.
  const auto carrying = [](std::string card, std::int64_t count) {
    return [card, count](StoryTest& t) {
      t.bridge->inventory().clear();
      t.bridge->addToInventory(card, count, 0, false);
    };
  };
  const auto bryn = [](StoryTest& t) { return t.bridge->addHero("Bryn", CharacterTemplate::warrior); };
  // Where progress is read from depends on kind and scope. Kills and talks come from the quest's
  // record. A world slay comes from the list of the fallen, a personal slay from the hero's
  // record. A world delivery is read from recorded donations, a personal one from the pack. A
  // world attune accepts any hero's waystone, a personal one just the hero's own. The result is
  // capped at the objective's count: 20 recorded kills out of 12 give 12.
  const Case cases[] = {
      {"world kill, no record", "ward_2_lanterns", "barrow_dead", [](StoryTest&) {}, 0},
      {"world kill, no entry", "ward_2_lanterns", "barrow_dead", world("ward_2_lanterns", {}), 0},
      {"world kill, recorded", "ward_2_lanterns", "barrow_dead", world("ward_2_lanterns", {{"barrow_dead", 5}}), 5},
      {"world kill, over its count", "ward_2_lanterns", "barrow_dead", world("ward_2_lanterns", {{"barrow_dead", 20}}),
       12},
      {"world slay, recorded but not fallen", "ward_2_lanterns", "lantern_warden",
       world("ward_2_lanterns", {{"lantern_warden", 1}}), 0},
      {"world slay, fallen without a record", "ward_2_lanterns", "lantern_warden",
       [](StoryTest& t) {
         // The fallen are listed by card id. The entry stands second in the list on purpose, and
         // no progress record exists, so the 1 can come from the list alone.
         t.bridge->quests.storyWorld.slain = {"barrow_skeleton", "lantern_warden"};
       },
       1},
      {"world slay without a card, recorded", "trial", "beast", world("trial", {{"beast", 5}}), 2},
      {"world deliver counts donations, not the pack", "ward_3_iron", "ward_iron",
       [=](StoryTest& t) {
         // Both sources are filled with different numbers, 7 donated and 30 carried, so the
         // expected 7 shows which one was read.
         world("ward_3_iron", {{"ward_iron", 7}})(t);
         carrying("iron_ingot", 30)(t);
       },
       7},
      {"world attune, nobody", "ward_1_kindling", "attune_thornwick", [](StoryTest&) {}, 0},
      {"world attune, another hero", "ward_1_kindling", "attune_thornwick",
       [=](StoryTest& t) { bryn(t)->attunedWaystones.insert("ws_thornwick"); }, 1},
      {"world attune without a waystone", "trial", "mark",
       [](StoryTest& t) { t.bridge->hero->attunedWaystones.insert("ws_thornwick"); }, 0},
      {"world talk", "ward_1_kindling", "ask_ysolde", world("ward_1_kindling", {{"ask_ysolde", 1}}), 1},
      {"personal kill, recorded", "granary_rats", "rats", personal("granary_rats", {{"rats", 4}}), 4},
      {"personal kill, over its count", "granary_rats", "rats", personal("granary_rats", {{"rats", 9}}), 6},
      {"personal kill of another hero's record", "granary_rats", "rats",
       [=](StoryTest& t) {
         // Bryn has a record of 4 rats but the question is asked as Testland, who has none, so the
         // answer is 0.
         bryn(t)->story.active["granary_rats"] = QuestProgress{{{"rats", 4}}};
       },
       0},
      {"personal slay, recorded", "leech_season", "wyrm",
       [=](StoryTest& t) {
         // The world's list names the same boss here and in the next case. There the record is
         // missing and the result is 0, so the 1 here comes from the record.
         personal("leech_season", {{"wyrm", 1}})(t);
         t.bridge->quests.storyWorld.slain = {"mire_wyrm"};
       },
       1},
      {"personal slay, fallen in the world only", "leech_season", "wyrm",
       [](StoryTest& t) { t.bridge->quests.storyWorld.slain = {"mire_wyrm"}; }, 0},
      {"personal deliver follows the pack, not the record", "ore_for_the_forge", "iron_ore",
       personal("ore_for_the_forge", {{"iron_ore", 10}}), 0},
      {"personal deliver, carrying some", "ore_for_the_forge", "iron_ore", carrying("iron_ore", 4), 4},
      {"personal deliver, carrying more than asked", "ore_for_the_forge", "iron_ore", carrying("iron_ore", 15), 10},
      {"personal attune, another hero", "message_for_odo", "attune_mirefen",
       [=](StoryTest& t) { bryn(t)->attunedWaystones.insert("ws_mirefen"); }, 0},
      {"personal attune, own", "message_for_odo", "attune_mirefen",
       [](StoryTest& t) { t.bridge->hero->attunedWaystones.insert("ws_mirefen"); }, 1},
      {"personal talk", "message_for_odo", "talk_odo", personal("message_for_odo", {{"talk_odo", 1}}), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Added after SetUp, because a new world brings back the shipped story without this quest. Its
    // slay names no card and so falls back to the record, 5 capped at 2; its attune names no
    // waystone and stays at 0 whatever the heroes have attuned.
    addQuest(storyQuest(
        "trial", StoryQuestScope::world, "The Trial", "maera",
        {storyObjective("beast", StoryObjectiveKind::slay, 2), storyObjective("mark", StoryObjectiveKind::attune, 1)}));
    c.setup(*this);
    const StoryQuest& q = quest(c.quest);
    const auto objective = std::find_if(q.objectives.begin(), q.objectives.end(),
                                        [&](const StoryObjective& o) { return o.id == c.objective; });
    // Stops on a misspelt objective id before the iterator is dereferenced.
    ASSERT_NE(objective, q.objectives.end());
    EXPECT_EQ(bridge->progress(*objective, q), c.expected);
  }
}

TEST_F(StoryTest, AWorldSlayIsMetByTheFallWhateverItsCount) {
  // The record says 0 and stays that way. The waystone is attuned first so that the slay is the
  // one objective still open, and its boss joining the list of the fallen is then enough to turn
  // the quest from active to ready.
  startedInWorld("ward_6_rimefang", {{"rimefang", 0}});
  bridge->hero->attunedWaystones.insert("ws_frostmantle");
  EXPECT_EQ(bridge->status(quest("ward_6_rimefang")), QuestStatus::active);
  bridge->quests.storyWorld.slain.push_back("rimefang");
  EXPECT_EQ(bridge->status(quest("ward_6_rimefang")), QuestStatus::ready);
}

TEST_F(StoryTest, AnAttuneObjectiveAskingForMoreThanOneIsNeverMet) {
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  const StoryQuest& twice =
      addQuest(storyQuest("two_stones", StoryQuestScope::world, "Two Stones", "maera",
                          {storyObjective("stone", StoryObjectiveKind::attune, 2, "ws_thornwick")}));
  // The recorded 5 must be ignored, since attuning is read from the heroes. Two heroes share the
  // waystone, yet progress is 1: it says whether anyone has attuned it, not how many have. With 2
  // asked for, the quest stays active.
  startedInWorld("two_stones", {{"stone", 5}});
  bridge->hero->attunedWaystones.insert("ws_thornwick");
  bryn->attunedWaystones.insert("ws_thornwick");
  EXPECT_EQ(bridge->progress(twice.objectives.front(), twice), 1);
  EXPECT_EQ(bridge->status(twice), QuestStatus::active);
}

TEST_F(StoryTest, APersonalDeliveryFollowsThePackAndIsNeverAnnounced) {
  // Removes what the hero starts with, so the quest begins with no ore and its status is active.
  bridge->inventory().clear();
  bridge->startQuest("ore_for_the_forge");
  const StoryQuest& ore = quest("ore_for_the_forge");
  ASSERT_EQ(bridge->status(ore), QuestStatus::active);

  // Ten ore is exactly what is asked for. Being ready follows the pack at this moment, so it can
  // be lost again, unlike a recorded count.
  bridge->addToInventory("iron_ore", 10, 0, false);
  EXPECT_EQ(bridge->status(ore), QuestStatus::ready);
  bridge->announceIfReady(ore);

  // Dropping one of the ten leaves 9 and takes the quest back to active.
  bridge->dropPartial(testing::packIndex(*bridge, "iron_ore"), 1);
  EXPECT_EQ(packCount(*bridge, "iron_ore"), 9);
  EXPECT_EQ(bridge->status(ore), QuestStatus::active);

  // The explicit call to announceIfReady came while the quest was ready, and still there is no
  // journal line and the flag is unset. The flag matters too: it would mark an announcement that
  // nobody received.
  EXPECT_FALSE(testing::journalStartsWith(*bridge, "Quest ready:"));
  EXPECT_FALSE(bridge->hero->story.active.at("ore_for_the_forge").announcedReady);
}

TEST_F(StoryTest, CreditWithoutAProgressRecordChangesNothing) {
  bridge->addHero("Bryn", CharacterTemplate::warrior);
  struct Case {
    std::string name;
    std::string quest;
    std::string objective;
    std::function<void(StoryTest&)> setup;
  };
  // Credit needs both a progress record in the right place, the world's or the current hero's, and
  // an objective the quest knows. Each case lacks one of these.
  const Case cases[] = {
      {"world quest not taken up", "ward_2_lanterns", "barrow_dead", [](StoryTest&) {}},
      // Another hero's personal record is not the current hero's.
      {"personal quest not taken up", "granary_rats", "rats",
       [](StoryTest& t) { t.bridge->heroes.back()->story.active["granary_rats"] = QuestProgress{}; }},
      {"unknown quest", "no_such_quest", "rats", [](StoryTest&) {}},
      {"unknown objective of a world quest", "ward_2_lanterns", "no_such_objective",
       [](StoryTest& t) { t.startedInWorld("ward_2_lanterns", {}); }},
      {"unknown objective of a personal quest", "granary_rats", "no_such_objective",
       [](StoryTest& t) { t.bridge->hero->story.active["granary_rats"] = QuestProgress{}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the story state but keeps the world and its two heroes, because one setup reaches
    // Bryn through heroes.back().
    bridge->quests.storyWorld = {};
    for (const auto& h : bridge->heroes) h->story = {};
    c.setup(*this);
    // Taken after the setup, so that the records the setup writes are not mistaken for a change
    // made by credit.
    const Snapshot before = Snapshot::of(*bridge);
    // Credits an amount of 3 with 7 points. As both are above zero, a count or a contribution
    // written by mistake would show in the comparison.
    bridge->credit(c.quest, c.objective, 3, 7);
    EXPECT_EQ(Snapshot::of(*bridge), before);
  }
}

TEST_F(StoryTest, AWorldObjectiveIsCappedWhileContributionsKeepGrowing) {
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  startedInWorld("ward_2_lanterns", {});
  // Refers to the live record, so each expectation below sees what the last credit did to it.
  const auto& record = bridge->quests.storyWorld.active.at("ward_2_lanterns");
  const auto& shares = bridge->quests.storyWorld.contributions;

  // Without explicit points the amount itself is earned as points. The sum for Testland runs 10,
  // then 20, then 24 after the 4 explicit points, while the count stops at 12.
  bridge->credit("ward_2_lanterns", "barrow_dead", 10, std::nullopt);
  EXPECT_EQ(record.counts.at("barrow_dead"), 10);
  bridge->credit("ward_2_lanterns", "barrow_dead", 10, std::nullopt);
  EXPECT_EQ(record.counts.at("barrow_dead"), 12);
  bridge->credit("ward_2_lanterns", "barrow_dead", 1, 4);
  EXPECT_EQ(record.counts.at("barrow_dead"), 12);
  EXPECT_EQ(shares.at("ward_2_lanterns").at("Testland"), 24);

  // Points go to the hero who is acting. Bryn's 5 are kept under her own name and leave Testland's
  // 24 as they were.
  bridge->acting(bryn, [&] { bridge->credit("ward_2_lanterns", "lantern_warden", 1, 5); });
  EXPECT_EQ(record.counts.at("lantern_warden"), 1);
  EXPECT_EQ(shares.at("ward_2_lanterns").at("Bryn"), 5);
  EXPECT_EQ(shares.at("ward_2_lanterns").at("Testland"), 24);

  // Points and counts from a hostile save stop at the limit.
  auto& huge = bridge->quests.storyWorld.contributions["ward_2_lanterns"]["Testland"];
  // One below the largest value: adding 5 would overflow a signed integer, which is undefined
  // behaviour in C++, so the sum has to be limited before it is formed.
  huge = std::numeric_limits<std::int64_t>::max() - 1;
  bridge->quests.storyWorld.active.at("ward_2_lanterns").counts["barrow_dead"] =
      std::numeric_limits<std::int64_t>::max();
  // A single credit tests both limits. The points stop at the largest std::int64_t, and the count
  // comes down from that value to the objective's own 12.
  bridge->credit("ward_2_lanterns", "barrow_dead", 5, std::nullopt);
  EXPECT_EQ(huge, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(record.counts.at("barrow_dead"), 12);
}

TEST_F(StoryTest, APersonalObjectiveIsCappedAndEarnsNoContribution) {
  bridge->startQuest("granary_rats");
  // 4 and 4 would make 8, but the objective stops at 6. The second credit brings explicit points,
  // and still no contribution appears, since those belong to world quests.
  bridge->credit("granary_rats", "rats", 4, std::nullopt);
  bridge->credit("granary_rats", "rats", 4, 9);
  EXPECT_EQ(bridge->hero->story.active.at("granary_rats").counts.at("rats"), 6);
  EXPECT_TRUE(bridge->quests.storyWorld.contributions.empty());
}

TEST_F(StoryTest, AReadyWorldQuestIsAnnouncedOnceToEveryHero) {
  const auto testland = bridge->hero;
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  const auto cora = bridge->addHero("Cora", CharacterTemplate::mage);
  // Bryn is off the board for the whole test but must still get the journal line and the banner.
  sendAway(bryn);
  startedInWorld("wolf_cull", {});

  // 39 of 40 wolves: one short, so nobody may be told yet.
  bridge->acting(cora, [&] { bridge->credit("wolf_cull", "wolves", 39, std::nullopt); });
  const std::string line =
      "World quest ready: Thinning the Packs. Anyone can report to Warden Maera at the Quest Board.";
  EXPECT_EQ(journalCountOf(testland, line), 0);

  // This credit crosses the line to 40. The further credit and the direct announceIfReady after it
  // meet a quest whose announcedReady is set, so the count of 1 below proves they stay silent.
  bridge->acting(cora, [&] { bridge->credit("wolf_cull", "wolves", 1, std::nullopt); });
  bridge->credit("wolf_cull", "wolves", 1, std::nullopt);
  bridge->announceIfReady(quest("wolf_cull"));
  EXPECT_TRUE(bridge->quests.storyWorld.active.at("wolf_cull").announcedReady);
  for (const auto& h : {testland, bryn, cora}) {
    SCOPED_TRACE(h->name);
    EXPECT_EQ(journalCountOf(h, line), 1);
    ASSERT_TRUE(h->zoneBanner);
    EXPECT_EQ(h->zoneBanner->title, "World Quest Ready");
    EXPECT_EQ(h->zoneBanner->subtitle, "Thinning the Packs: report to Warden Maera");
    EXPECT_EQ(h->zoneBanner->art, bridge->content.art("ui.world"));
    EXPECT_FALSE(h->zoneBanner->danger);
  }
  // Telling the heroes and acting for Cora must leave the current hero as it was.
  EXPECT_EQ(bridge->hero, testland);
}

TEST_F(StoryTest, AReadyPersonalQuestIsAnnouncedOnceToItsHeroWithoutABanner) {
  struct Case {
    std::string giver;
    std::string line;
  };
  // The giver decides both the name and the place in the line: the Quest Board for Maera, the inn
  // for Pim, and town for a giver without a place of its own. The trader's name is taken from the
  // card.
  const Case cases[] = {
      {"maera", "Quest ready: Rats in the Granary. Return to Warden Maera at the Quest Board."},
      {"pim", "Quest ready: Rats in the Granary. Return to Pim Larkwell at the inn."},
      {"trader", "Quest ready: Rats in the Granary. Return to " + bridge->content.name("trader") + " at town."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.giver);
    SetUp();
    const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
    // Changed before the quest starts and becomes ready, since the announcement looks the giver up
    // in the story.
    bridge->content.storyQuests.at("granary_rats").giver = c.giver;
    bridge->startQuest("granary_rats");
    // Read after startQuest, which sets a banner of its own. The comparison below then shows that
    // becoming ready leaves that banner in place.
    const auto banner = bridge->hero->zoneBanner;
    bridge->credit("granary_rats", "rats", 6, std::nullopt);
    bridge->credit("granary_rats", "rats", 1, std::nullopt);
    bridge->announceIfReady(quest("granary_rats"));
    EXPECT_EQ(journalCount(*bridge, c.line), 1);
    EXPECT_EQ(bridge->journal().back().kind, JournalKind::quest);
    EXPECT_EQ(bridge->hero->zoneBanner, banner);
    EXPECT_EQ(journalCountOf(bryn, c.line), 0);
  }
}

TEST_F(StoryTest, StartingAQuestThatIsNotAvailableChangesNothing) {
  struct Case {
    std::string name;
    std::string quest;
    std::function<void(StoryTest&)> setup;
  };
  // One case or more for each status other than available, where being under way and being done
  // are tried in both scopes.
  const Case cases[] = {
      {"unknown quest", "no_such_quest", [](StoryTest&) {}},
      {"locked by requirement", "ward_2_lanterns", [](StoryTest& t) { t.setLevel(t.bridge->hero, 5); }},
      {"locked by level", "wolf_cull", [](StoryTest& t) { t.setLevel(t.bridge->hero, 3); }},
      {"world quest already under way", "ward_1_kindling",
       [](StoryTest& t) {
         t.startedInWorld("ward_1_kindling", {{"ask_ysolde", 1}});
       }},
      {"personal quest already under way", "granary_rats",
       [](StoryTest& t) {
         // The record carries 2 rats and the starting time 5. A restart would empty the counts and
         // put in the time 50 set below, so either effect would break the comparison.
         t.bridge->hero->story.active["granary_rats"] = QuestProgress{{{"rats", 2}}, 5};
       }},
      {"world quest done", "ward_1_kindling", [](StoryTest& t) { t.finishedInWorld("ward_1_kindling"); }},
      {"personal quest done", "granary_rats",
       [](StoryTest& t) { t.bridge->hero->story.completed.push_back("granary_rats"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    bridge->addHero("Bryn", CharacterTemplate::warrior);
    c.setup(*this);
    // Differs from the times in the prepared records, so a record that was written anew cannot
    // look the same as the old one.
    bridge->gameTime = 50;
    const Snapshot before = Snapshot::of(*bridge);
    bridge->startQuest(c.quest);
    EXPECT_EQ(Snapshot::of(*bridge), before);
  }
}

TEST_F(StoryTest, StartingAWorldQuestTellsTheWholeWorld) {
  const auto testland = bridge->hero;
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  const auto cora = bridge->addHero("Cora", CharacterTemplate::mage);
  // Cora is away from the board and still hears the news, as the check of her journal below shows.
  sendAway(cora);
  bridge->gameTime = 42.5;
  bridge->startQuest("ward_1_kindling");

  // A new record has no counts, the current game time, the starter's name and an unset
  // announcedReady. The counts appear later, as credit comes in.
  EXPECT_EQ(bridge->quests.storyWorld.active.at("ward_1_kindling"), (QuestProgress{{}, 42.5, "Testland", false}));
  EXPECT_EQ(bridge->status(quest("ward_1_kindling")), QuestStatus::active);
  // The chapter's briefing is marked as heard for the hero who took it up, under "brief." and the
  // quest id. Bryn has not heard it and keeps an empty list.
  EXPECT_EQ(testland->story.heard, (std::vector<std::string>{"brief.ward_1_kindling"}));
  EXPECT_TRUE(bryn->story.heard.empty());

  const ChronicleEntry* taken =
      chronicleLine("Testland took up chapter 1 of The Sevenfold Ward, \"The First Ward: Kindling\".");
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->kind, ChronicleEntry::Kind::quest);
  EXPECT_EQ(taken->heroes, (std::vector<std::string>{"Testland"}));

  const std::string told = "Testland took up a world quest: The First Ward: Kindling.";
  // The starter gets a different line, so the one for the others must be missing from that
  // journal.
  EXPECT_EQ(journalCountOf(testland, told), 0);
  EXPECT_EQ(journalCountOf(bryn, told), 1);
  EXPECT_EQ(journalCountOf(cora, told), 1);
  // The starter's line ends with the text of an objective, which tells the player what to do next.
  EXPECT_EQ(testland->journal.back().text,
            "World quest begun: The First Ward: Kindling. Attune the Thornwick Waystone");
  EXPECT_EQ(testland->journal.back().kind, JournalKind::quest);
  ASSERT_TRUE(testland->zoneBanner);
  EXPECT_EQ(testland->zoneBanner->title, "World Quest");
  EXPECT_EQ(testland->zoneBanner->subtitle, "The First Ward: Kindling");
  EXPECT_EQ(testland->zoneBanner->art, bridge->content.art("ui.world"));
  // Checks the title and not the mere presence of a banner, because Bryn may have one for some
  // other reason.
  EXPECT_FALSE(bryn->zoneBanner && bryn->zoneBanner->title == "World Quest");
}

TEST_F(StoryTest, StartingAPersonalQuestTellsOnlyItsHero) {
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  // Both sizes are taken after Bryn has joined, so that anything written on arrival does not count
  // against the quest.
  const std::size_t chronicled = bridge->chronicle().size();
  const std::size_t brynLines = bryn->journal.size();
  bridge->gameTime = 7;
  bridge->startQuest("granary_rats");

  EXPECT_EQ(bridge->hero->story.active.at("granary_rats"), (QuestProgress{{}, 7, "Testland", false}));
  // Unlike the world chapter above, this quest leaves no briefing key behind, and it writes
  // nothing to the shared state or the chronicle.
  EXPECT_TRUE(bridge->hero->story.heard.empty());
  EXPECT_TRUE(bridge->quests.storyWorld.active.empty());
  EXPECT_EQ(bridge->chronicle().size(), chronicled);
  EXPECT_EQ(bryn->journal.size(), brynLines);
  EXPECT_EQ(bridge->journal().back().text, "Quest begun: Rats in the Granary. Kill burrow rats");
  ASSERT_TRUE(bridge->hero->zoneBanner);
  EXPECT_EQ(bridge->hero->zoneBanner->title, "New Quest");
  EXPECT_EQ(bridge->hero->zoneBanner->subtitle, "Rats in the Granary");
  EXPECT_EQ(bridge->hero->zoneBanner->art, bridge->content.art("ui.story"));
  // Each hero takes a personal quest up for themselves.
  bridge->acting(bryn, [&] { bridge->startQuest("granary_rats"); });
  // Testland already has the same quest under way. That does not block Bryn, because personal
  // records are kept per hero.
  EXPECT_TRUE(bryn->story.active.contains("granary_rats"));
}

TEST_F(StoryTest, AQuestWhoseObjectivesAreAlreadyMetIsAnnouncedAsItStarts) {
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  // Bryn has the waystone before the quest exists. As any hero's attuning counts for the world,
  // Testland starts a quest that is already met.
  bryn->attunedWaystones.insert("ws_thornwick");
  addQuest(storyQuest(
      "beacon", StoryQuestScope::world, "The Beacon", "maera",
      {storyObjective("stone", StoryObjectiveKind::attune, 1, "ws_thornwick", "Attune the Thornwick Waystone")}));
  addQuest(storyQuest("quiet_word", StoryQuestScope::personal, "A Quiet Word", "pim"));

  bridge->startQuest("beacon");
  const std::string ready = "World quest ready: The Beacon. Anyone can report to Warden Maera at the Quest Board.";
  EXPECT_EQ(journalCount(*bridge, ready), 1);
  EXPECT_EQ(journalCountOf(bryn, ready), 1);
  // The ready announcement comes after the starting one, so its banner replaces the "World Quest"
  // banner that was set a moment before.
  EXPECT_EQ(bridge->hero->zoneBanner->title, "World Quest Ready");

  // Without objectives: nothing after the first sentence, and ready at once.
  bridge->startQuest("quiet_word");
  const auto& lines = bridge->journal();
  ASSERT_GE(lines.size(), 2u);
  // The sentence ends in a space because the objective's text follows it, and here that text is
  // empty. Keep the space when editing the expected line.
  EXPECT_EQ(lines[lines.size() - 2].text, "Quest begun: A Quiet Word. ");
  EXPECT_EQ(lines.back().text, "Quest ready: A Quiet Word. Return to Pim Larkwell at the inn.");
}

TEST_F(StoryTest, CompletingAQuestThatIsNotReadyChangesNothing) {
  struct Case {
    std::string name;
    std::string quest;
    std::function<void(StoryTest&)> setup;
  };
  // Covers the unknown, available, active and done statuses; completion is allowed for a ready
  // quest alone.
  const Case cases[] = {
      {"unknown quest", "no_such_quest", [](StoryTest&) {}},
      {"available", "granary_rats", [](StoryTest&) {}},
      {"personal delivery short", "ore_for_the_forge",
       [](StoryTest& t) {
         // Nine of the ten ore asked for. The pack was emptied before this step, so the count is
         // exact and the refusal must leave all nine in place.
         t.bridge->hero->story.active["ore_for_the_forge"] = QuestProgress{};
         t.bridge->addToInventory("iron_ore", 9, 0, false);
       }},
      {"world quest under way", "wolf_cull",
       [](StoryTest& t) {
         t.startedInWorld("wolf_cull", {{"wolves", 39}});
         t.bridge->quests.storyWorld.contributions["wolf_cull"]["Testland"] = 39;
       }},
      {"world quest done", "wolf_cull",
       [](StoryTest& t) {
         // The active record is full with 40 wolves, which alone would make the quest ready. The
         // finished record wins, so the reward cannot be collected a second time.
         t.startedInWorld("wolf_cull", {{"wolves", 40}});
         t.finishedInWorld("wolf_cull");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Has to come before the case's setup, which may put ore into the pack.
    bridge->inventory().clear();
    c.setup(*this);
    const Snapshot before = Snapshot::of(*bridge);
    // Snapshot holds neither gold nor pack contents, so what payment and delivery would change is
    // noted here.
    const std::int64_t gold = bridge->playerGold();
    const std::int64_t ore = packCount(*bridge, "iron_ore");
    bridge->completeQuest(c.quest);
    EXPECT_EQ(Snapshot::of(*bridge), before);
    EXPECT_EQ(bridge->playerGold(), gold);
    EXPECT_EQ(packCount(*bridge, "iron_ore"), ore);
  }
}

TEST_F(StoryTest, FinishingAWorldQuestCreditsContributorsByPointsThenName) {
  const auto testland = bridge->hero;
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  const auto cora = bridge->addHero("Cora", CharacterTemplate::mage);
  sendAway(bryn);
  startedInWorld("wolf_cull", {{"wolves", 40}});
  // Gone and Abe have left the world; Cora's share is nothing; Testland's
  // own share falls short of a place among the contributors.
  const std::map<std::string, std::int64_t> shares{{"Bryn", 5}, {"Gone", 8}, {"Abe", 5}, {"Cora", 0}, {"Testland", 0}};
  bridge->quests.storyWorld.contributions["wolf_cull"] = shares;
  // Amounts before the payment, in the order Testland, Bryn, Cora. The checks below look at the
  // difference, so the starting gold does not matter.
  const std::int64_t gold[] = {goldOf(testland), goldOf(bryn), goldOf(cora)};
  const auto meatOf = [&](const std::shared_ptr<Hero>& h) {
    return bridge->acting(h, [&] { return packCount(*bridge, "cooked_meat"); });
  };
  const std::int64_t meat[] = {meatOf(testland), meatOf(bryn), meatOf(cora)};
  const std::int64_t standing = cora->merchant.standing;
  bridge->gameTime = 300;

  bridge->completeQuest("wolf_cull");

  // Higher points come first and equal points go by name: Gone with 8, then Abe before Bryn with 5
  // each. Cora has 0 and is left out. Testland has 0 as well but reported the quest, and so is
  // added at the end.
  const std::vector<std::string> finishers{"Gone", "Abe", "Bryn", "Testland"};
  EXPECT_FALSE(bridge->quests.storyWorld.active.contains("wolf_cull"));
  ASSERT_EQ(bridge->quests.storyWorld.completed.size(), 1u);
  EXPECT_EQ(bridge->quests.storyWorld.completed.back(), (WorldQuestRecord{"wolf_cull", finishers, "Testland", 300}));
  // The shares stay on record after the quest is finished; completing removes the active record
  // alone.
  EXPECT_EQ(bridge->quests.storyWorld.contributions.at("wolf_cull"), shares);
  EXPECT_EQ(bridge->hero, testland);

  const std::string paid = "World Quest Complete: Thinning the Packs. You receive 120 gold, 6× Cooked Meat.";
  // Bryn is away and is paid like Testland. The reward is not divided: each of them gets the full
  // 120 gold and 6 pieces of meat.
  for (const auto& h : {testland, bryn}) {
    SCOPED_TRACE(h->name);
    EXPECT_EQ(journalCountOf(h, paid), 1);
    ASSERT_TRUE(h->zoneBanner);
    EXPECT_EQ(h->zoneBanner->title, "World Quest Complete");
    EXPECT_EQ(h->zoneBanner->art, bridge->content.art("ui.world"));
    EXPECT_EQ(bridge->acting(h, [&] { return bridge->status(quest("wolf_cull")); }), QuestStatus::done);
  }
  EXPECT_EQ(goldOf(testland), gold[0] + 120);
  EXPECT_EQ(goldOf(bryn), gold[1] + 120);
  EXPECT_EQ(meatOf(testland), meat[0] + 6);
  EXPECT_EQ(meatOf(bryn), meat[1] + 6);
  EXPECT_EQ(meatOf(cora), meat[2]);

  EXPECT_EQ(journalCountOf(cora, paid), 0);
  // Heroes who are not among the finishers get this line in place of the payment line, and
  // Testland, who was paid, must not have it.
  EXPECT_EQ(journalCountOf(cora, "World quest finished by Gone, Abe, Bryn and Testland: Thinning the Packs."), 1);
  EXPECT_EQ(journalCountOf(testland, "World quest finished by Gone, Abe, Bryn and Testland: Thinning the Packs."), 0);
  EXPECT_EQ(goldOf(cora), gold[2]);
  EXPECT_EQ(cora->merchant.standing, standing);
  // Cora earned nothing, but a world quest is finished for everyone, so she cannot take it up
  // again.
  EXPECT_EQ(bridge->acting(cora, [&] { return bridge->status(quest("wolf_cull")); }), QuestStatus::done);

  const ChronicleEntry* line = chronicleLine("Gone, Abe, Bryn and Testland finished \"Thinning the Packs\".");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->kind, ChronicleEntry::Kind::quest);
  // The text names all four finishers, while this list holds just those still in the world.
  // Testland comes before Bryn here, the reverse of their order in the text.
  EXPECT_EQ(line->heroes, (std::vector<std::string>{"Testland", "Bryn"}));
  EXPECT_EQ(chronicleCount("The Sevenfold Ward is whole again."), 0);
}

TEST_F(StoryTest, HeroesOfOneNameShareAContribution) {
  const auto first = bridge->addHero("Bryn", CharacterTemplate::warrior);
  const auto second = bridge->addHero("Bryn", CharacterTemplate::ranger);
  startedInWorld("wolf_cull", {});
  // Contributions are kept by name, so 25 and 15 from two heroes called Bryn add up to one entry
  // of 40, which is also what the quest asks for.
  bridge->acting(first, [&] { bridge->credit("wolf_cull", "wolves", 25, std::nullopt); });
  bridge->acting(second, [&] { bridge->credit("wolf_cull", "wolves", 15, std::nullopt); });
  EXPECT_EQ(bridge->quests.storyWorld.contributions.at("wolf_cull"),
            (std::map<std::string, std::int64_t>{{"Bryn", 40}}));

  bridge->acting(second, [&] { bridge->completeQuest("wolf_cull"); });
  // One name stands for both heroes in the record, and finishing adds no second "Bryn" for the one
  // who reported.
  EXPECT_EQ(bridge->quests.storyWorld.completed.back().heroes, (std::vector<std::string>{"Bryn"}));
  EXPECT_EQ(bridge->quests.storyWorld.completed.back().finishedBy, "Bryn");
  const std::string paid = "World Quest Complete: Thinning the Packs. You receive 120 gold, 6× Cooked Meat.";
  // Payment goes to each hero whose name is among the finishers, so both are paid in full although
  // there is one entry.
  EXPECT_EQ(journalCountOf(first, paid), 1);
  EXPECT_EQ(journalCountOf(second, paid), 1);
  EXPECT_EQ(journalCountOf(bridge->heroes.front(), paid), 0);
  EXPECT_EQ(journalCountOf(bridge->heroes.front(), "World quest finished by Bryn: Thinning the Packs."), 1);
  const ChronicleEntry* line = chronicleLine("Bryn finished \"Thinning the Packs\".");
  ASSERT_NE(line, nullptr);
  // The chronicle lists heroes and not distinct names, so the same name appears twice here while
  // the text has it once.
  EXPECT_EQ(line->heroes, (std::vector<std::string>{"Bryn", "Bryn"}));
}

TEST_F(StoryTest, APersonalDeliveryTakesWhatItNeedsFromTheSlotsInOrder) {
  bridge->inventory().clear();
  // Two stacks of one card, which the pack would otherwise have joined.
  for (const std::int64_t count : {3, 4}) {
    // Builds each stack by hand and appends it as a slot of its own, which leaves two slots of 3
    // and 4 for the delivery to go through.
    const auto item = bridge->spawnItemEntity("bloodcap");
    ASSERT_TRUE(item);
    bridge->world.setComponent(StackCount{count}, *item);
    ASSERT_TRUE(bridge->appendSlot(*item));
  }
  // Whichever order they come in, the first is emptied and 2 stay in the
  // second.
  const auto slots = bridge->deliverable("bloodcap", false);
  // The quest takes 5 of the 7. With 3 first it takes 3 and then 2 of the 4; with 4 first it takes
  // 4 and then 1 of the 3. Either way the first slot is gone and 2 remain in the second.
  ASSERT_EQ(slots.size(), 2u);
  ASSERT_EQ(slots[0].count + slots[1].count, 7);
  // Put in directly because the hero has not finished message_for_odo, which this quest requires.
  // Once a record exists, that requirement is no longer looked at.
  bridge->hero->story.active["ysolde_bloodcaps"] = QuestProgress{};
  ASSERT_EQ(bridge->status(quest("ysolde_bloodcaps")), QuestStatus::ready);

  bridge->completeQuest("ysolde_bloodcaps");

  // Slots are followed by their item ids, since the position in the pack can shift when the
  // emptied slot is removed.
  EXPECT_FALSE(bridge->inventoryIndex(slots[0].id));
  const auto left = bridge->inventoryIndex(slots[1].id);
  ASSERT_TRUE(left);
  EXPECT_EQ(bridge->inventory()[static_cast<std::size_t>(*left)].count, 2);
  EXPECT_EQ(packCount(*bridge, "bloodcap"), 2);
  EXPECT_FALSE(bridge->hero->story.active.contains("ysolde_bloodcaps"));
  EXPECT_EQ(bridge->hero->story.completed, (std::vector<std::string>{"ysolde_bloodcaps"}));
  EXPECT_EQ(bridge->status(quest("ysolde_bloodcaps")), QuestStatus::done);
  EXPECT_EQ(bridge->journal().back().text,
            "Quest Complete: Bloodcaps for Ysolde. You receive 50 gold, 2× Mana Potion, 1× Might Draught.");
  EXPECT_EQ(bridge->hero->zoneBanner->title, "Quest Complete");
  EXPECT_EQ(bridge->hero->zoneBanner->art, bridge->content.art("ui.story"));
  // A personal quest is finished in the hero's own list alone, so another hero may still do it.
  EXPECT_TRUE(bridge->quests.storyWorld.completed.empty());
}

TEST_F(StoryTest, TheLastChapterMakesTheWardWholeOnce) {
  // Five chapters are finished beforehand, which leaves the last two to go through completeQuest.
  for (const std::string id : {"ward_1_kindling", "ward_2_lanterns", "ward_3_iron", "ward_4_ore_king", "ward_5_fane"}) {
    finishedInWorld(id);
  }
  const std::string whole = "The Sevenfold Ward is whole again.";
  bridge->hero->attunedWaystones.insert("ws_frostmantle");
  // Both bosses fall now, so the slay objectives of chapters six and seven are met without any
  // count in their records.
  bridge->quests.storyWorld.slain = {"rimefang", "cindermaw"};
  startedInWorld("ward_6_rimefang", {});
  bridge->completeQuest("ward_6_rimefang");
  EXPECT_EQ(bridge->hero->zoneBanner->title, "Chapter Complete");
  // Six of seven chapters are done at this point, so the closing line must not be there yet.
  EXPECT_EQ(chronicleCount(whole), 0);

  // The talk with Maera is read from the record and not from the world, so it is filled in here;
  // the boss has fallen already.
  startedInWorld("ward_7_cindermaw", {{"report_maera", 1}});
  bridge->completeQuest("ward_7_cindermaw");
  EXPECT_EQ(bridge->journal().back().text,
            "Chapter Complete: The Seventh Ward: Into the Cindermaw. You receive 1000 gold, 1× Diamond, 3× Greater "
            "Heal Potion.");
  EXPECT_EQ(chronicleCount("Testland finished chapter 7 of The Sevenfold Ward, \"The Seventh Ward: Into the "
                           "Cindermaw\"."),
            1);
  ASSERT_EQ(chronicleCount(whole), 1);
  // The closing line comes after the line for the finished chapter. It is a world entry that names
  // no heroes.
  EXPECT_EQ(bridge->chronicle().back().text, whole);
  EXPECT_EQ(bridge->chronicle().back().kind, ChronicleEntry::Kind::world);
  EXPECT_TRUE(bridge->chronicle().back().heroes.empty());

  // A quest without a chapter never closes the ward, all chapters done or not.
  startedInWorld("wolf_cull", {{"wolves", 40}});
  // At this moment all seven chapters are done, so a check of the total alone would write the
  // closing line again. The count must stay at 1.
  bridge->completeQuest("wolf_cull");
  EXPECT_EQ(chronicleCount(whole), 1);
}

TEST_F(StoryTest, WhileAChapterIsPersonalTheWardIsNeverWhole) {
  // Made personal before the other chapters are recorded. Its completion goes into the hero's list
  // below, which the count of finished chapters does not read, so the world stays at 6 of 7 even
  // after the last chapter.
  bridge->content.storyQuests.at("ward_1_kindling").scope = StoryQuestScope::personal;
  for (const std::string id : {"ward_2_lanterns", "ward_3_iron", "ward_4_ore_king", "ward_5_fane", "ward_6_rimefang"}) {
    finishedInWorld(id);
  }
  bridge->hero->story.completed.push_back("ward_1_kindling");
  bridge->quests.storyWorld.slain = {"cindermaw"};
  startedInWorld("ward_7_cindermaw", {{"report_maera", 1}});
  bridge->completeQuest("ward_7_cindermaw");
  // Shows that the last chapter really was completed, so the missing line below is not the result
  // of a refused completion.
  EXPECT_TRUE(bridge->quests.storyWorld.isComplete("ward_7_cindermaw"));
  EXPECT_EQ(chronicleCount("The Sevenfold Ward is whole again."), 0);
}

TEST_F(StoryTest, ARewardNamesItsGoldAndEveryItem) {
  struct Case {
    std::string name;
    StoryReward reward;
    std::string quest;
    std::string banner;
    std::string line;
    std::string art;
  };
  // Gold is named even when it is 0, and items follow in the order of the reward. The rewards are
  // held by value: the one copied from wolf_cull has to outlive the world it came from, which the
  // first SetUp in the loop destroys.
  const Case cases[] = {
      {"no gold", StoryReward{0, {{"bandage", 2}}, 0}, "granary_rats", "Quest Complete",
       "Quest Complete: Rats in the Granary. You receive 0 gold, 2× Bandage.", "ui.story"},
      {"nothing at all", StoryReward{}, "granary_rats", "Quest Complete",
       "Quest Complete: Rats in the Granary. You receive 0 gold.", "ui.story"},
      {"world quest", quest("wolf_cull").reward, "wolf_cull", "World Quest Complete",
       "World Quest Complete: Thinning the Packs. You receive 120 gold, 6× Cooked Meat.", "ui.world"},
      {"two items", StoryReward{15, {{"bandage", 1}, {"iron_ore", 3}}, 4}, "ward_1_kindling", "Chapter Complete",
       "Chapter Complete: The First Ward: Kindling. You receive 15 gold, 1× Bandage, 3× Iron Ore.", "ui.world"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // An empty pack lets the item check below compare with the reward's own counts and not with a
    // difference.
    bridge->inventory().clear();
    const std::int64_t gold = bridge->playerGold();
    const std::int64_t standing = bridge->merchant().standing;
    // Pays directly, without the quest having been taken up. The quest supplies the title and,
    // through its scope, the art; the reward and the banner's title are the ones passed in.
    bridge->grant(c.reward, quest(c.quest), c.banner);
    EXPECT_EQ(bridge->playerGold(), gold + c.reward.gold);
    // Standing rises with the merchant although the journal line does not mention it, as the last
    // case shows with its 4 points.
    EXPECT_EQ(bridge->merchant().standing, standing + c.reward.standing);
    for (const auto& item : c.reward.items) EXPECT_EQ(packCount(*bridge, item.cardId), item.count) << item.cardId;
    EXPECT_TRUE(journalHas(*bridge, c.line));
    ASSERT_TRUE(bridge->hero->zoneBanner);
    EXPECT_EQ(bridge->hero->zoneBanner->title, c.banner);
    EXPECT_EQ(bridge->hero->zoneBanner->subtitle, quest(c.quest).title);
    EXPECT_EQ(bridge->hero->zoneBanner->art, bridge->content.art(c.art));
    EXPECT_FALSE(bridge->hero->zoneBanner->danger);
  }
}

}  // namespace
}  // namespace tolvex
