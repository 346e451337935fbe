// The shipped content gives every quest, story and loot rule something to
// work on in a real world.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "game/core/bridge_fixture.h"

namespace tolvex {
namespace {

using namespace testing;

// Spawns each unique as a real item instead of only checking that its id is listed, so an id that
// yields no item, an item without a UniqueItem component or one of another tier all fail here. The
// traces name the tier and id at fault, since an ASSERT ends the test at the first bad entry.
TEST(ShippedQuestContent, EveryLootTierHasRolledUniquesAndEveryTuningIsLive) {
  auto bridge = newWorld();
  const LootTablesDefinition& loot = bridge->loot();
  ASSERT_GE(loot.tiers.size(), 3u);
  for (const auto& tier : loot.tiers) {
    SCOPED_TRACE(tier.name);
    EXPECT_GT(tier.pity, 0);
    ASSERT_FALSE(tier.uniques.empty());
    for (const auto& id : tier.uniques) {
      SCOPED_TRACE(id);
      const auto item = bridge->spawnItemEntity(id);
      ASSERT_TRUE(item);
      const UniqueItem* unique = bridge->world.findComponent<UniqueItem>(*item);
      ASSERT_NE(unique, nullptr);
      EXPECT_EQ(unique->tier, tier.tier);
      EXPECT_FALSE(unique->rolls.empty()) << "nothing to reforge";
      EXPECT_TRUE(bridge->uniqueRollQuality(*item)) << "no quality to report";
    }
  }
  EXPECT_GT(loot.bossChance, 0);
  EXPECT_GT(loot.bounty.maxActive, 0);
  EXPECT_GT(loot.bounty.cacheChance, 0);
  EXPECT_GT(loot.bounty.pityBonus, 0);
  EXPECT_FALSE(loot.reforge.cost.empty());
  EXPECT_GT(loot.reforge.shatterChance, 0);
  EXPECT_GT(bridge->content.trades.workOrders.boardSlots, 0);
}

TEST(ShippedQuestContent, TheStoryReachesEveryKindScopeChapterAndLine) {
  auto bridge = newWorld();
  const StoryDefinition& story = bridge->story();
  EXPECT_FALSE(story.prologue.empty());

  std::set<StoryObjectiveKind> kinds;
  std::set<StoryQuestScope> scopes;
  std::set<std::int64_t> chapters;
  std::set<std::string> placedSpeakers;
  // Only the speaker half of each pair matters here, and the set folds together a speaker who
  // holds several places.
  for (const auto& [place, speaker] : story.buildings) placedSpeakers.insert(speaker);
  for (const auto& [place, speaker] : story.landmarks) placedSpeakers.insert(speaker);
  for (const auto& quest : story.quests) {
    SCOPED_TRACE(quest.id);
    scopes.insert(quest.scope);
    // A quest without a chapter is skipped, so side errands do not add to the seven.
    if (quest.chapter) chapters.insert(*quest.chapter);
    for (const auto& objective : quest.objectives) kinds.insert(objective.kind);
    EXPECT_TRUE(placedSpeakers.contains(quest.giver)) << "a giver nobody can visit";
    EXPECT_FALSE(quest.offer.empty());
    EXPECT_FALSE(quest.complete.empty());
  }
  // The sets count distinct values: two quests sharing a chapter number count once. Content that
  // drops a kind, scope or chapter fails, and so does content that adds one until these numbers
  // are raised.
  EXPECT_EQ(kinds.size(), 5u);
  EXPECT_EQ(scopes.size(), 2u);
  EXPECT_EQ(chapters.size(), 7u);
  EXPECT_EQ(bridge->mainChapterCount(), 7);

  // Every zone is narrated and every dungeon's boss speaks.
  for (const auto& zone : bridge->overworld.map.definition().zones) {
    // EXPECT keeps the loop going, so one run lists every zone that lacks narration.
    EXPECT_TRUE(story.zones.contains(zone.id)) << zone.id;
  }
  for (const auto& dungeon : bridge->overworld.map.definition().dungeons) {
    EXPECT_TRUE(story.bosses.contains(dungeon.boss)) << dungeon.boss;
  }
}

}  // namespace
}  // namespace tolvex
