/*
 * Checks Hero by itself, without a world or content: its starting values, which open screens count
 * as overlays, and how its journal, banner and caption number what they show. The tests set the
 * hero's public fields or call its methods and read the fields back. Each of the three displays
 * has a counter of its own that only grows, so a repeated text still gets a new id.
 */
#include "game/core/hero.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvex {
namespace {

TEST(Hero, ANewHeroStartsWithNothingOpenAndTheDefaultTimers) {
  const Hero hero("Ysolde", CharacterTemplate::mage);
  const Hero other("Ysolde", CharacterTemplate::mage);
  // Same name and template, yet different ids: heroes are told apart by id, not by name.
  EXPECT_NE(hero.id, other.id);
  EXPECT_EQ(hero.id.size(), 36u);
  EXPECT_FALSE(hero.entity);
  EXPECT_FALSE(hero.isAway());
  EXPECT_FALSE(hero.isAnyOverlayOpen());
  EXPECT_EQ(hero.hud, HUDSnapshot{});
  EXPECT_EQ(hero.hud.level, 1);
  EXPECT_EQ(hero.currentMap, MapID::Map::overworld);
  EXPECT_EQ(hero.overworldPlayerPosition, TileCoord::origin());
  EXPECT_EQ(hero.caveEntranceOverworldTile, TileCoord::origin());
  EXPECT_EQ(hero.respawnPoint, RespawnPoint::town());
  EXPECT_EQ(hero.caveCurrentDepth, 1);
  EXPECT_EQ(hero.caveMaxDepth, 1);
  EXPECT_EQ(hero.activeVendorID, "general");
  EXPECT_EQ(hero.activeVendorKey, "general");
  EXPECT_EQ(hero.warpSource, WarpSource::waystone);
  // The starting times are negative, so they lie before a clock that begins at 0, and each has its
  // own head start.
  EXPECT_DOUBLE_EQ(hero.lastEncounterTime, -120);
  EXPECT_DOUBLE_EQ(hero.lastSpellTime, -10);
  EXPECT_DOUBLE_EQ(hero.lastBandageTime, -10);
  EXPECT_DOUBLE_EQ(hero.lastDamageTakenTime, -100);
  EXPECT_TRUE(hero.journal.empty());
  EXPECT_EQ(hero.inventorySortMode, InventorySortMode::category);
}

TEST(Hero, OverlaysThatPauseTheWorld) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas capture nothing and get the hero
    // passed in.
    void (*open)(Hero&);
    bool counts;
  };
  const Case cases[] = {
      {"shop", [](Hero& h) { h.pendingShopOpen = true; }, true},
      {"bank", [](Hero& h) { h.pendingBankOpen = true; }, true},
      {"quest board", [](Hero& h) { h.pendingQuestBoardOpen = true; }, true},
      {"death popup", [](Hero& h) { h.pendingDeathPopup = true; }, true},
      {"warp menu", [](Hero& h) { h.pendingWarpMenu = true; }, true},
      {"dialogue", [](Hero& h) { h.dialogue = Dialogue{}; }, true},
      {"skills", [](Hero& h) { h.showingSkills = true; }, true},
      {"own card", [](Hero& h) { h.playerCardInspected = true; }, true},
      {"journal", [](Hero& h) { h.showingJournal = true; }, false},
      {"map change cue", [](Hero& h) { h.pendingMapTransition = true; }, false},
      {"a cast", [](Hero& h) { h.casting = ActiveCast{}; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new hero for each case, so one open screen can't hide that the next is not counted.
    Hero hero("Brann", CharacterTemplate::ranger);
    c.open(hero);
    EXPECT_EQ(hero.isAnyOverlayOpen(), c.counts);
  }
}

TEST(Hero, JournalBannerAndCaptionNumberTheirEntries) {
  Hero hero("Brann", CharacterTemplate::ranger);
  for (int i = 1; i <= 61; ++i) hero.log("line " + std::to_string(i), JournalKind::info, i);
  ASSERT_EQ(hero.journal.size(), 60u);
  EXPECT_EQ(hero.journal.front().id, 2);
  EXPECT_EQ(hero.journal.back().id, 61);
  EXPECT_EQ(hero.journalCounter, 61);

  hero.showBanner("Thornwick Wood", "Level 3", ArtRef{"tree", "#00FF00"});
  hero.showBanner("Thornwick Wood", "Level 3", ArtRef{"tree", "#00FF00"});
  ASSERT_TRUE(hero.zoneBanner);
  // The second call has the same text but counts as a new banner.
  EXPECT_EQ(hero.zoneBanner->id, 2);
  EXPECT_FALSE(hero.zoneBanner->danger);

  struct Case {
    std::size_t characters;
    double seconds;
  };
  // A caption stays for a twelfth of a second per character, but at least 5 seconds: 12 characters
  // would give 1 and are raised to 5, 60 give exactly 5, 61 just over, and 90 give 7.5.
  const Case captions[] = {{12, 5}, {60, 5}, {61, 61.0 / 12}, {90, 7.5}, {120, 10}};
  std::int64_t id = 0;
  for (const auto& c : captions) {
    hero.showCaption("Warden", std::string(c.characters, 'a'), ArtRef{}, "line_1");
    ASSERT_TRUE(hero.caption);
    EXPECT_EQ(hero.caption->id, ++id);
    EXPECT_DOUBLE_EQ(hero.caption->duration, c.seconds);
    EXPECT_EQ(hero.caption->voiceID, "line_1");
  }
}

}  // namespace
}  // namespace tolvex
