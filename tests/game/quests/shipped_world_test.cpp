// Quests, story and loot together in the shipped world, as two heroes meet
// them on a hosted world: the prologue heard out on a device, Maera's
// first chapter taken up, worked on by both heroes and claimed, the zones
// told once to each, the quest board with a hunt and a bounty contract, a
// unique earned by persistence and put into the fire, the last chapter
// closing the Ward, and a reopened save that keeps all of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "game/actions/player_action.h"
#include "game/combat/combat_fixture.h"
#include "game/core/chronicle_records.h"
#include "game/core/game_save.h"
#include "game/items/inventory_slot.h"
#include "game/quests/loot_records.h"
#include "game/quests/progress_records.h"
#include "game/quests/quest_records.h"
#include "game/quests/story_records.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;

const std::string firstChapter = "ward_1_kindling";
const std::string lastChapter = "ward_7_cindermaw";

std::int64_t chronicleCount(const GameBridge& bridge, const std::string& text) {
  const auto& lines = bridge.chronicle();
  return std::count_if(lines.begin(), lines.end(), [&](const ChronicleEntry& e) { return e.text == text; });
}

// The text of the first journal line that starts with `start`, or "".
std::string journalLineStartingWith(const GameBridge& bridge, const std::string& start) {
  for (const auto& entry : bridge.journal()) {
    if (entry.text.starts_with(start)) return entry.text;
  }
  return "";
}

std::int64_t goldOf(const GameBridge& bridge) { return bridge.world.getComponent<Gold>(heroEntity(bridge))->amount; }

void setGold(GameBridge& bridge, std::int64_t amount) { bridge.world.setComponent(Gold{amount}, heroEntity(bridge)); }

// A tile of a zone, found by walking rings out from the town.
std::optional<TileCoord> tileIn(const GameBridge& bridge, const std::string& zoneID) {
  for (std::int64_t r = 1; r < 160; ++r) {
    for (const TileCoord tile : GameBridge::ringTiles(TileCoord::origin(), r)) {
      const ZoneDefinition* zone = bridge.overworld.map.zone(tile);
      if (zone != nullptr && zone->id == zoneID) return tile;
    }
  }
  return std::nullopt;
}

// An open tile of the meadows well away from the town, its square of radius
// 4 generated and cleared.
TileCoord meadowsField(GameBridge& bridge) {
  for (std::int64_t r = 16; r < 80; ++r) {
    for (const TileCoord tile : GameBridge::ringTiles(TileCoord::origin(), r)) {
      const ZoneDefinition* zone = bridge.overworld.map.zone(tile);
      if (zone == nullptr || zone->id != "havenbrook_meadows") continue;
      bool open = true;
      for (std::int64_t dx = -4; dx <= 4 && open; ++dx) {
        for (std::int64_t dy = -4; dy <= 4 && open; ++dy) {
          const TileCoord near{tile.x + dx, tile.y + dy};
          open = bridge.overworld.map.isPassable(near) && !bridge.overworld.map.isRoad(near);
        }
      }
      if (!open) continue;
      bridge.generateChunksAround(tile, 2);
      clearAround(bridge, tile, 6);
      return tile;
    }
  }
  ADD_FAILURE() << "No open field in the meadows.";
  return TileCoord::origin();
}

// The landmark entity the world generated for a landmark id.
std::optional<Entity> landmarkEntity(GameBridge& bridge, const std::string& id) {
  const LandmarkDefinition* definition = bridge.overworld.map.landmarkWithID(id);
  if (definition == nullptr) return std::nullopt;
  bridge.generateChunksAround(definition->tile(), 1);
  for (const Entity entity : bridge.world.entitiesAt(MapID::Map::overworld, definition->tile())) {
    const Landmark* landmark = bridge.world.findComponent<Landmark>(entity);
    if (landmark != nullptr && landmark->landmarkID == id) return entity;
  }
  return std::nullopt;
}

const StorySpeaker& speaker(const GameBridge& bridge, const std::string& id) { return bridge.content.speakers.at(id); }

const StoryQuest& storyQuest(const GameBridge& bridge, const std::string& id) {
  return bridge.content.storyQuests.at(id);
}

// "Chapter Complete: <title>. You receive 60 gold, 3× Lesser Heal Potion."
std::string rewardLine(const GameBridge& bridge, const std::string& bannerTitle, const StoryQuest& quest) {
  std::string line = bannerTitle + ": " + quest.title + ". You receive " + std::to_string(quest.reward.gold) + " gold";
  for (const auto& item : quest.reward.items) {
    line += ", " + std::to_string(item.count) + "\u00D7 " + bridge.content.name(item.cardId);
  }
  return line + ".";
}

// "chapter 1 of The Sevenfold Ward, "The First Ward: Kindling""
std::string chapterLabel(const GameBridge& bridge, const StoryQuest& quest) {
  return "chapter " + std::to_string(*quest.chapter) + " of " + bridge.story().title + ", \"" + quest.title + "\"";
}

const QuestObjectiveKind::KillCreature& killTarget(const Quest& quest) {
  return std::get<QuestObjectiveKind::KillCreature>(quest.objectives.front().kind.value);
}

class StoryInTheShippedWorld : public ::testing::Test {
 protected:
  GameBridge& bridge() { return *made; }

  template <typename Work>
  decltype(auto) as(const std::shared_ptr<Hero>& hero, Work&& work) {
    return bridge().acting(hero, std::forward<Work>(work));
  }

  void SetUp() override {
    made = newWorld(CharacterTemplate::warrior, 7, "Testland");
    bridge().role = NetRole::host;
    ann = bridge().heroes.front();
    bryn = bridge().addHero("Bryn", CharacterTemplate::warrior);
    field = meadowsField(bridge());
    as(ann, [&] { placeHero(bridge(), field); });
    as(bryn, [&] { placeHero(bridge(), {field.x, field.y + 2}); });
  }

  void enter(const std::string& buildingType) { bridge().enterBuilding(CityBuilding{buildingType, "", ""}); }

  // Every hero hears the prologue out, the way a front end presenting the
  // story would open it.
  void prologueHeard() {
    for (const auto& hero : bridge().heroes) {
      as(hero, [&] {
        bridge().beginStoryIfNeeded();
        bridge().finishDialogue(true);
      });
    }
  }

  // The current hero walks into the quest board, closing whatever the
  // warden opens with its decline button, until the board itself opens.
  void openBoardPastMaera() {
    for (int visit = 0; visit < 12; ++visit) {
      bridge().setPendingQuestBoardOpen(false);
      enter("quest_board");
      if (!bridge().hero->dialogue) break;
      bridge().finishDialogue(false);
    }
    ASSERT_FALSE(bridge().hero->dialogue);
    ASSERT_TRUE(bridge().hero->pendingQuestBoardOpen);
  }

  // One creature of the card, struck by the current hero and killed beside
  // it.
  void slay(const std::string& cardID) {
    const TileCoord here = heroTile(bridge());
    const TileCoord at{here.x + 1, here.y};
    const auto creature = bridge().spawnCreature(cardID, at, MapID::Map::overworld, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(creature) << cardID;
    bridge().noteDamage(1, *creature);
    bridge().killCreature(*creature, at);
    ASSERT_FALSE(bridge().world.isAlive(*creature));
  }

  // Kills the objective's creature until the objective is met, at most `cap`
  // times.
  void slayUntilComplete(const std::string& questID, std::int64_t cap) {
    for (std::int64_t kills = 0;; ++kills) {
      const auto& active = bridge().hero->questBoard.activeQuests;
      const auto quest = std::find_if(active.begin(), active.end(), [&](const Quest& q) { return q.id == questID; });
      ASSERT_NE(quest, active.end());
      if (quest->isCompletable()) return;
      if (kills == cap) break;
      slay(killTarget(*quest).cardID);
    }
    ADD_FAILURE() << "The quest " << questID << " was not completed by " << cap << " kills.";
  }

  std::unique_ptr<GameBridge> made;
  std::shared_ptr<Hero> ann;
  std::shared_ptr<Hero> bryn;
  TileCoord field;
};

// The host opens no prologue: the world tick used to open it for every
// hero, so a player's own device showed it twice and a lone player's world
// stood still until "Begin". A device opens its own, which the host never
// holds; its closing, finding nothing open, is the prologue heard out, and
// zone narration follows from then on.
TEST_F(StoryInTheShippedWorld, TheHostOpensNoPrologueAndHearsADevicesClosingOfItsOwn) {
  const StoryDefinition& story = bridge().story();
  ASSERT_FALSE(story.prologue.empty());
  ASSERT_FALSE(story.zones.empty());
  const auto& [zone, narration] = *story.zones.begin();
  // A few frames make world seconds.
  const double before = bridge().gameTime;
  for (int f = 0; f < 80; ++f) bridge().update(1.0 / 30);
  EXPECT_GT(bridge().gameTime, before);
  for (const auto& hero : {ann, bryn}) {
    SCOPED_TRACE(hero->name);
    EXPECT_FALSE(hero->dialogue);
    // Not heard yet, so no zone is narrated.
    as(hero, [&] {
      bridge().narrateZoneIfNew(zone);
      EXPECT_FALSE(journalHas(bridge(), narration.text));
    });
  }

  for (const auto& hero : {ann, bryn}) {
    SCOPED_TRACE(hero->name);
    bridge().performForRemote(PlayerAction::finishDialogue(true), hero);
    as(hero, [&] {
      EXPECT_FALSE(hero->dialogue);
      EXPECT_EQ(std::count(hero->story.heard.begin(), hero->story.heard.end(), "prologue"), 1);
      EXPECT_EQ(journalCount(bridge(),
                             "The Sevenfold Ward is failing. Warden Maera, at the Quest Board in town, is asking for "
                             "help."),
                1);
      ASSERT_TRUE(hero->zoneBanner);
      EXPECT_EQ(hero->zoneBanner->title, story.title);
      EXPECT_EQ(hero->zoneBanner->subtitle, "Speak to Warden Maera at the Quest Board");
      bridge().narrateZoneIfNew(zone);
      EXPECT_EQ(journalCount(bridge(), narration.text), 1);
    });
  }

  for (int f = 0; f < 40; ++f) bridge().update(1.0 / 30);
  EXPECT_FALSE(ann->dialogue);
  EXPECT_FALSE(bryn->dialogue);
}

TEST_F(StoryInTheShippedWorld, TheFirstChapterIsTakenUpWorkedByBothHeroesAndClaimed) {
  const StoryQuest& chapter = storyQuest(bridge(), firstChapter);
  const StorySpeaker& maera = speaker(bridge(), "maera");
  ASSERT_EQ(bridge().story().buildings.at("quest_board"), "maera");

  // Maera offers the first chapter to the hero who walks into the board,
  // and the board itself stays shut.
  as(ann, [&] {
    enter("quest_board");
    ASSERT_TRUE(ann->dialogue);
    EXPECT_EQ(ann->dialogue->outcome, DialogueOutcome::start(firstChapter));
    EXPECT_EQ(ann->dialogue->questID, firstChapter);
    EXPECT_EQ(ann->dialogue->acceptLabel, "Take It Up");
    EXPECT_EQ(ann->dialogue->declineLabel, "Not Now");
    EXPECT_FALSE(ann->pendingQuestBoardOpen);
    bridge().finishDialogue(true);
  });
  ASSERT_TRUE(bridge().quests.storyWorld.active.contains(firstChapter));
  EXPECT_EQ(bridge().quests.storyWorld.active.at(firstChapter).startedBy, ann->name);
  as(ann, [&] {
    EXPECT_TRUE(journalHas(bridge(), "World quest begun: " + chapter.title + ". " + chapter.objectives.front().text));
    EXPECT_EQ(bridge().status(chapter), QuestStatus::active);
  });
  as(bryn, [&] {
    EXPECT_TRUE(journalHas(bridge(), ann->name + " took up a world quest: " + chapter.title + "."));
    EXPECT_EQ(bridge().status(chapter), QuestStatus::active);
  });
  EXPECT_EQ(chronicleCount(bridge(), ann->name + " took up " + chapterLabel(bridge(), chapter) + "."), 1);

  // Each attunes one of the two waystones the chapter asks for.
  const struct {
    std::shared_ptr<Hero> hero;
    std::string waystone;
  } attunements[] = {{ann, "ws_thornwick"}, {bryn, "ws_greyhollow"}};
  for (const auto& step : attunements) {
    SCOPED_TRACE(step.waystone);
    const auto stone = landmarkEntity(bridge(), step.waystone);
    ASSERT_TRUE(stone);
    const TileCoord at = bridge().overworld.map.landmarkWithID(step.waystone)->tile();
    as(step.hero, [&] { bridge().interact(*stone, at); });
    EXPECT_TRUE(step.hero->attunedWaystones.contains(step.waystone));
    EXPECT_EQ(bridge().quests.storyWorld.contributions[firstChapter][step.hero->name], 3);
  }
  // Both stones count for both heroes, yet the chapter still waits on Ysolde.
  as(ann, [&] { EXPECT_EQ(bridge().status(chapter), QuestStatus::active); });

  // Bryn asks Ysolde; the errand closes the chapter's last objective.
  as(bryn, [&] {
    enter("wizard");
    ASSERT_TRUE(bryn->dialogue);
    EXPECT_EQ(bryn->dialogue->outcome, DialogueOutcome::talked(firstChapter, "ask_ysolde"));
    EXPECT_FALSE(bryn->pendingShopOpen);
    bridge().finishDialogue(true);
  });
  const std::string ready =
      "World quest ready: " + chapter.title + ". Anyone can report to " + maera.name + " at " + maera.place + ".";
  for (const auto& hero : {ann, bryn}) {
    SCOPED_TRACE(hero->name);
    as(hero, [&] {
      EXPECT_EQ(journalCount(bridge(), ready), 1);
      EXPECT_EQ(bridge().status(chapter), QuestStatus::ready);
    });
  }
  EXPECT_TRUE(bridge().quests.storyWorld.active.at(firstChapter).announcedReady);

  // Ann claims it at Maera; both contributors are paid.
  const std::int64_t annGold = as(ann, [&] { return goldOf(bridge()); });
  const std::int64_t brynGold = as(bryn, [&] { return goldOf(bridge()); });
  as(ann, [&] {
    enter("quest_board");
    ASSERT_TRUE(ann->dialogue);
    EXPECT_EQ(ann->dialogue->outcome, DialogueOutcome::complete(firstChapter));
    EXPECT_EQ(ann->dialogue->acceptLabel, "Claim Reward");
    bridge().finishDialogue(true);
  });
  ASSERT_EQ(bridge().quests.storyWorld.completed.size(), 1u);
  const WorldQuestRecord& record = bridge().quests.storyWorld.completed.front();
  EXPECT_EQ(record.id, firstChapter);
  // Bryn's talk put Bryn ahead: 3 for the stone and 1 for the errand.
  EXPECT_EQ(record.heroes, (std::vector<std::string>{bryn->name, ann->name}));
  EXPECT_EQ(record.finishedBy, ann->name);
  EXPECT_FALSE(bridge().quests.storyWorld.active.contains(firstChapter));

  const std::string paid = rewardLine(bridge(), "Chapter Complete", chapter);
  for (const auto& [hero, before] : {std::pair{ann, annGold}, std::pair{bryn, brynGold}}) {
    SCOPED_TRACE(hero->name);
    as(hero, [&] {
      EXPECT_EQ(journalCount(bridge(), paid), 1);
      EXPECT_EQ(goldOf(bridge()), before + chapter.reward.gold);
      ASSERT_TRUE(hero->zoneBanner);
      EXPECT_EQ(hero->zoneBanner->title, "Chapter Complete");
      EXPECT_EQ(hero->zoneBanner->subtitle, chapter.title);
      EXPECT_EQ(bridge().status(chapter), QuestStatus::done);
    });
  }
  EXPECT_EQ(
      chronicleCount(bridge(), bryn->name + " and " + ann->name + " finished " + chapterLabel(bridge(), chapter) + "."),
      1);
  // Not the last chapter: the Ward is not whole yet.
  EXPECT_EQ(chronicleCount(bridge(), "The Sevenfold Ward is whole again."), 0);
}

TEST_F(StoryInTheShippedWorld, EachZoneIsToldOnceToEachHeroAfterThePrologue) {
  const auto& zones = bridge().story().zones;
  ASSERT_FALSE(zones.empty());

  // Before the prologue nothing is told.
  const auto& [firstZone, firstLine] = *zones.begin();
  const auto early = tileIn(bridge(), firstZone);
  ASSERT_TRUE(early);
  as(ann, [&] {
    bridge().updateZone(*early);
    EXPECT_EQ(journalCount(bridge(), firstLine.text), 0);
    EXPECT_TRUE(std::none_of(ann->story.heard.begin(), ann->story.heard.end(),
                             [](const std::string& key) { return key.starts_with("zone."); }));
  });

  prologueHeard();
  for (const auto& [zoneID, line] : zones) {
    SCOPED_TRACE(zoneID);
    const auto tile = tileIn(bridge(), zoneID);
    ASSERT_TRUE(tile);
    for (const auto& hero : {ann, bryn}) {
      SCOPED_TRACE(hero->name);
      as(hero, [&] {
        // Every zone update narrates; only the first speaks.
        for (int visit = 0; visit < 3; ++visit) bridge().updateZone(*tile);
        EXPECT_EQ(journalCount(bridge(), line.text), 1);
        EXPECT_EQ(std::count(hero->story.heard.begin(), hero->story.heard.end(), "zone." + zoneID), 1);
        ASSERT_TRUE(hero->caption);
        EXPECT_EQ(hero->caption->text, line.text);
        EXPECT_EQ(hero->caption->speaker, bridge().speakerName(line.speaker));
      });
    }
  }
}

TEST_F(StoryInTheShippedWorld, TheBoardGivesAHuntAndSellsAContractBothPaidOnHandIn) {
  // The board opens once the warden has nothing more to ask; a refresh
  // brings offers and the guilds' work orders.
  as(ann, [&] { openBoardPastMaera(); });
  const QuestBoardState& board = ann->questBoard;
  ASSERT_FALSE(board.availableQuests.empty());
  EXPECT_TRUE(std::any_of(board.availableQuests.begin(), board.availableQuests.end(),
                          [](const Quest& q) { return q.isWorkOrder(); }));
  ASSERT_TRUE(board.lastRefreshAt);

  // Ten minutes on, the board is renewed; a hunt comes up within a few
  // renewals.
  std::optional<Quest> hunt;
  for (int renewal = 0; renewal < 30 && !hunt; ++renewal) {
    for (const Quest& offer : ann->questBoard.availableQuests) {
      if (offer.templateID.starts_with("hunt_")) hunt = offer;
    }
    if (hunt) break;
    bridge().gameTime += 600;
    as(ann, [&] { openBoardPastMaera(); });
  }
  ASSERT_TRUE(hunt);

  as(ann, [&] {
    bridge().acceptQuest(hunt->id);
    ASSERT_EQ(ann->questBoard.activeQuests.size(), 1u);
    EXPECT_EQ(ann->questBoard.activeQuests.front().id, hunt->id);
    slayUntilComplete(hunt->id, 20);
    EXPECT_EQ(journalCount(bridge(), "Quest objective complete: " + hunt->title + ". Return to the Quest Board."), 1);

    const std::int64_t gold = goldOf(bridge());
    const std::int64_t potions = packCount(bridge(), *hunt->reward.itemID);
    bridge().handInQuest(hunt->id);
    EXPECT_TRUE(ann->questBoard.activeQuests.empty());
    EXPECT_EQ(goldOf(bridge()), gold + hunt->reward.gold);
    EXPECT_EQ(packCount(bridge(), *hunt->reward.itemID), potions + hunt->reward.itemCount);
    EXPECT_EQ(journalCount(bridge(), "Quest complete: " + hunt->title + ". You receive " +
                                         std::to_string(hunt->reward.gold) + " gold."),
              1);
    EXPECT_EQ(std::count(ann->questBoard.completedTemplateIDs.begin(), ann->questBoard.completedTemplateIDs.end(),
                         hunt->templateID),
              1);
    ASSERT_TRUE(ann->zoneBanner);
    EXPECT_EQ(ann->zoneBanner->title, "Quest Complete");
  });

  // Bryn buys a bounty contract and fulfils it.
  as(bryn, [&] {
    const std::int64_t cost = bridge().contractCost();
    setGold(bridge(), cost + 5);
    const ContractResult bought = bridge().buyBountyContract();
    ASSERT_EQ(bought.kind, ContractResult::Kind::bought);
    ASSERT_TRUE(bought.quest);
    const Quest contract = *bought.quest;
    ASSERT_TRUE(contract.contract);
    EXPECT_EQ(goldOf(bridge()), 5);
    EXPECT_EQ(bridge().activeContracts().size(), 1u);
    const auto& target = killTarget(contract);
    EXPECT_EQ(contract.templateID, "contract_" + target.cardID);
    EXPECT_EQ(
        journalCount(bridge(), "Bounty contract sealed: slay " + std::to_string(target.count) + " " + target.name +
                                   "s within " + std::to_string(bridge().loot().bounty.durationMinutes) + " minutes."),
        1);

    slayUntilComplete(contract.id, target.count);
    const std::int64_t gold = goldOf(bridge());
    // The bounty cache stays shut this time: its draw is the hand-in's only
    // one while the pity is short of the threshold.
    ASSERT_LT(bridge().lootProgress().pity(contract.contract->uniqueTier) + contract.contract->pityBonus,
              bridge().loot().tier(contract.contract->uniqueTier)->pity);
    advanceUntil(bridge().world.rng, [&](SeededRNG& r) { return !r.nextBool(contract.contract->cacheChance); });
    const std::int64_t looted = bridge().lootProgress().uniquesLooted;
    bridge().handInQuest(contract.id);
    EXPECT_TRUE(bridge().activeContracts().empty());
    EXPECT_EQ(goldOf(bridge()), gold + contract.reward.gold);
    EXPECT_EQ(journalCount(bridge(), "Quest complete: " + contract.title + ". You receive " +
                                         std::to_string(contract.reward.gold) + " gold."),
              1);
    // A contract is never a completed template.
    EXPECT_TRUE(bryn->questBoard.completedTemplateIDs.empty());
    const auto tier = bridge().loot().tier(contract.contract->uniqueTier);
    ASSERT_TRUE(tier);
    EXPECT_EQ(journalCount(bridge(), "Your Tier " + tier->numeral() + " unique hunt advances by " +
                                         std::to_string(contract.contract->pityBonus) + "."),
              1);
    EXPECT_EQ(bridge().lootProgress().uniquesLooted, looted);
    ASSERT_TRUE(bryn->zoneBanner);
    EXPECT_EQ(bryn->zoneBanner->title, "Contract Fulfilled");
    EXPECT_EQ(bryn->zoneBanner->subtitle, contract.title);
  });
}

TEST_F(StoryInTheShippedWorld, APityKillAwardsAUniqueThatIsReforgedAndShattered) {
  const LootTablesDefinition::Tier& wayfarer = bridge().loot().tiers.front();
  ASSERT_FALSE(wayfarer.uniques.empty());
  ASSERT_LE(wayfarer.levelMin, bridge().creatureLevel("burrow_rat"));
  ASSERT_GE(wayfarer.levelMax, bridge().creatureLevel("burrow_rat"));
  const std::string tierKey = std::to_string(wayfarer.tier);

  as(ann, [&] {
    // One kill short of the threshold: the next ordinary kill makes it.
    LootProgress progress = bridge().lootProgress();
    progress.pityKills[tierKey] = bridge().pityThreshold(wayfarer) - bridge().loot().pityWeight.normal;
    bridge().lootProgress() = progress;
    slay("burrow_rat");

    EXPECT_EQ(bridge().lootProgress().pity(wayfarer.tier), 0);
    EXPECT_EQ(bridge().lootProgress().uniquesLooted, 1);
    ASSERT_EQ(bridge().lootProgress().uniquesFound.size(), 1u);
    const std::string uniqueID = bridge().lootProgress().uniquesFound.front();
    const std::string drop = journalLineStartingWith(bridge(), "A unique item drops: ");
    const std::string tail =
        "! (Tier " + wayfarer.numeral() + " \u00B7 " + wayfarer.name + ") Your persistence is rewarded.";
    ASSERT_TRUE(drop.ends_with(tail)) << drop;
    ASSERT_TRUE(ann->zoneBanner);
    EXPECT_EQ(ann->zoneBanner->title, "Unique Found!");

    // The fire settles on the first attempt...
    const auto forgeable = bridge().reforgeableItems();
    ASSERT_EQ(forgeable.size(), 1u);
    const InventorySlot slot = forgeable.front();
    EXPECT_EQ(slot.cardID, uniqueID);
    EXPECT_EQ(drop, "A unique item drops: " + slot.name + tail);
    const std::int64_t price = bridge().reforgeCost(slot);
    ASSERT_GT(price, 0);
    setGold(bridge(), 2 * price);
    const double shatter = bridge().loot().reforge.shatterChance;
    advanceUntil(bridge().world.rng, [&](SeededRNG& r) { return !r.nextBool(shatter); });
    const ReforgeOutcome settled = bridge().reforgeUnique(slot);
    ASSERT_EQ(settled.kind, ReforgeOutcome::Kind::rerolled);
    EXPECT_EQ(goldOf(bridge()), price);
    const auto percent = static_cast<std::int64_t>(std::floor(settled.quality * 100));
    EXPECT_EQ(journalCount(bridge(), "The arcane fire settles. " + slot.name + " is reforged (" +
                                         std::to_string(percent) + "% of perfect)."),
              1);
    EXPECT_EQ(bridge().world.getComponent<UniqueItem>(slot.entity)->reforges, 1);

    // ...and takes the item on the second.
    advanceUntil(bridge().world.rng, [&](SeededRNG& r) { return r.nextBool(shatter); });
    const ReforgeOutcome lost = bridge().reforgeUnique(bridge().reforgeableItems().front());
    EXPECT_EQ(lost, ReforgeOutcome::shattered(slot.name));
    EXPECT_EQ(goldOf(bridge()), 0);
    EXPECT_EQ(journalCount(bridge(), "The reforging goes wrong \u2014 " + slot.name + " shatters into dust."), 1);
    EXPECT_EQ(packCount(bridge(), uniqueID), 0);
    EXPECT_FALSE(bridge().world.isAlive(slot.entity));
    EXPECT_EQ(bridge().lootProgress().reforges, 2);
    EXPECT_EQ(bridge().lootProgress().shattered, 1);
  });
}

TEST_F(StoryInTheShippedWorld, ClaimingTheLastChapterMakesTheWardWhole) {
  const StoryQuest& last = storyQuest(bridge(), lastChapter);
  ASSERT_EQ(last.chapter, bridge().mainChapterCount());
  // Chapters 1 to 6 are behind the world; the seventh has its boss slain and
  // its report made.
  WorldStoryState& world = bridge().quests.storyWorld;
  for (const StoryQuest& quest : bridge().story().quests) {
    if (quest.chapter && quest.id != lastChapter) {
      world.completed.push_back(WorldQuestRecord{quest.id, {ann->name}, ann->name, 0});
    }
  }
  QuestProgress progress;
  progress.startedBy = ann->name;
  progress.counts["report_maera"] = 1;
  world.active[lastChapter] = progress;
  world.slain.push_back("cindermaw");
  world.contributions[lastChapter][bryn->name] = 5;
  ASSERT_EQ(bridge().mainChaptersDone(), bridge().mainChapterCount() - 1);
  as(ann, [&] { ASSERT_EQ(bridge().status(last), QuestStatus::ready); });

  as(ann, [&] {
    enter("quest_board");
    ASSERT_TRUE(ann->dialogue);
    EXPECT_EQ(ann->dialogue->outcome, DialogueOutcome::complete(lastChapter));
    bridge().finishDialogue(true);
  });
  EXPECT_EQ(bridge().mainChaptersDone(), bridge().mainChapterCount());
  EXPECT_EQ(chronicleCount(bridge(), "The Sevenfold Ward is whole again."), 1);
  const auto whole =
      std::find_if(bridge().chronicle().begin(), bridge().chronicle().end(),
                   [](const ChronicleEntry& e) { return e.text == "The Sevenfold Ward is whole again."; });
  ASSERT_NE(whole, bridge().chronicle().end());
  EXPECT_EQ(whole->kind, ChronicleEntry::Kind::world);
  EXPECT_TRUE(whole->heroes.empty());
  // Bryn's points made Bryn a participant; Ann finished it.
  const std::string paid = rewardLine(bridge(), "Chapter Complete", last);
  as(ann, [&] { EXPECT_EQ(journalCount(bridge(), paid), 1); });
  as(bryn, [&] { EXPECT_EQ(journalCount(bridge(), paid), 1); });

  // Nothing is left to claim, and the line is not written twice.
  as(ann, [&] {
    enter("quest_board");
    if (ann->dialogue) bridge().finishDialogue(false);
  });
  EXPECT_EQ(chronicleCount(bridge(), "The Sevenfold Ward is whole again."), 1);
}

TEST_F(StoryInTheShippedWorld, AReopenedSaveKeepsBoardsStoryAndLoot) {
  prologueHeard();
  // Ann takes up the first chapter and a board offer; Bryn buys a contract
  // and makes one kill towards it; Ann's pity for the first tier grows.
  as(ann, [&] {
    enter("quest_board");
    ASSERT_TRUE(ann->dialogue);
    bridge().finishDialogue(true);
    openBoardPastMaera();
    ASSERT_FALSE(ann->questBoard.availableQuests.empty());
    bridge().acceptQuest(ann->questBoard.availableQuests.front().id);
    slay("burrow_rat");
  });
  as(bryn, [&] {
    setGold(bridge(), bridge().contractCost());
    const ContractResult bought = bridge().buyBountyContract();
    ASSERT_EQ(bought.kind, ContractResult::Kind::bought);
    slay(killTarget(*bought.quest).cardID);
  });
  ASSERT_TRUE(bridge().quests.storyWorld.active.contains(firstChapter));
  ASSERT_EQ(ann->questBoard.activeQuests.size(), 1u);
  ASSERT_EQ(bryn->questBoard.activeQuests.size(), 1u);
  EXPECT_EQ(bryn->questBoard.activeQuests.front().objectives.front().progress, 1);
  EXPECT_GT(ann->lootProgress.pity(1), 0);

  const GameSave save =
      decodeGameSave(bridge().writeSave(json::DateStyle::iso8601, maxSavedGameBytes), json::DateStyle::iso8601);
  GameBridge reopened(save);
  reopened.contentFolder = bridge().contentFolder;
  reopened.bootstrapForLoad(save);

  EXPECT_EQ(reopened.quests.storyWorld, bridge().quests.storyWorld);
  for (const auto& hero : {ann, bryn}) {
    SCOPED_TRACE(hero->name);
    const auto again = std::find_if(reopened.heroes.begin(), reopened.heroes.end(),
                                    [&](const std::shared_ptr<Hero>& h) { return h->name == hero->name; });
    ASSERT_NE(again, reopened.heroes.end());
    // Saved dates keep whole seconds; everything else comes back as it was.
    QuestBoardState expected = hero->questBoard;
    const QuestBoardState& restored = (*again)->questBoard;
    ASSERT_EQ(restored.activeQuests.size(), expected.activeQuests.size());
    for (std::size_t i = 0; i < expected.activeQuests.size(); ++i) {
      auto& contract = expected.activeQuests[i].contract;
      const auto& back = restored.activeQuests[i].contract;
      ASSERT_EQ(back.has_value(), contract.has_value());
      if (!contract) continue;
      EXPECT_LT(std::abs(back->expiresAt.secondsSince1970 - contract->expiresAt.secondsSince1970), 1.0);
      contract->expiresAt = back->expiresAt;
    }
    EXPECT_EQ(json::encode(restored), json::encode(expected));
    EXPECT_EQ((*again)->story, hero->story);
    EXPECT_EQ((*again)->lootProgress, hero->lootProgress);
  }
}

}  // namespace
}  // namespace tolvex
