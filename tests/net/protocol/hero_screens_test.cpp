/*
 * Fixes the JSON form of HeroScreens and its exchange with a Hero. apply() puts the screens onto a
 * hero and HeroScreens::of() reads them back, so a value must survive the trip through both. One
 * filled sample, everythingOpen(), serves the written form and the copying alike. The default
 * value is tested as well: it has its own exact text and must reset a hero whose screens are open.
 */
#include "net/protocol/hero_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/hero.h"
#include "game/record_cases.h"
#include "json/json.h"

namespace tolvex::net {
namespace {

constexpr const char* defaultJSON =
    R"({"deathPopup":false,"goldLostOnDeath":0,"itemsLostOnDeath":0,"shop":false,"vendorID":"general",)"
    R"("vendorKey":"general","bank":false,"questBoard":false,"warpMenu":false,"warpSource":"waystone"})";

// Every field away from its default.
HeroScreens everythingOpen() {
  HeroScreens s;
  s.deathPopup = true;
  s.goldLostOnDeath = 120;
  s.itemsLostOnDeath = 3;
  s.shop = true;
  s.vendorID = "smith_1";
  s.vendorKey = "smith";
  s.bank = true;
  s.questBoard = true;
  s.warpMenu = true;
  s.warpSource = WarpSource::gate;
  s.dialogue = Dialogue{7, {}, std::string("q1"), DialogueOutcome::start("q1"), "Accept", std::string("Later")};
  // The empty optional has no key in the expected text, whereas the dialogue's empty page list is
  // written as [].
  s.casting = ActiveCast{"recall", std::nullopt, 10, 12.5};
  return s;
}

TEST(HeroScreens, WriteTheirExactForm) {
  tolvex::testing::expectRoundTrips({
      tolvex::testing::roundTrip("the default leaves out dialogue and cast", HeroScreens{}, defaultJSON),
      tolvex::testing::roundTrip(
          "everything open", everythingOpen(),
          R"({"deathPopup":true,"goldLostOnDeath":120,"itemsLostOnDeath":3,"shop":true,"vendorID":"smith_1",)"
          R"("vendorKey":"smith","bank":true,"questBoard":true,"warpMenu":true,"warpSource":"gate",)"
          R"("dialogue":{"id":7,"pages":[],"questID":"q1","outcome":{"start":{"quest":"q1"}},"acceptLabel":"Accept",)"
          R"("declineLabel":"Later"},"casting":{"spellID":"recall","startedAt":10,"endsAt":12.5}})"),
  });
}

TEST(HeroScreens, EveryKeyButTheDialogueAndCastIsRequired) {
  const json::Value full = json::parse(defaultJSON);
  for (const auto& [key, _] : full.items()) {
    SCOPED_TRACE(key);
    // Each pass drops one key from a fresh copy, so only that key can cause the error.
    json::Value missing = full;
    missing.erase(key);
    EXPECT_THROW(json::decode<HeroScreens>(missing), json::DecodeError);
  }
  EXPECT_EQ(json::decode<HeroScreens>(full), HeroScreens{});
  // A null dialogue or cast reads the same as a missing one.
  json::Value nulls = full;
  nulls["dialogue"] = nullptr;
  nulls["casting"] = nullptr;
  EXPECT_EQ(json::decode<HeroScreens>(nulls), HeroScreens{});
}

TEST(HeroScreens, ReadFromAHeroAndAppliedBackLeaveItUnchanged) {
  Hero hero("Aria", CharacterTemplate::mage);
  everythingOpen().apply(hero);
  EXPECT_EQ(HeroScreens::of(hero), everythingOpen());

  HeroScreens::of(hero).apply(hero);
  EXPECT_EQ(HeroScreens::of(hero), everythingOpen());
  // The hero's own fields are checked too, because of() and apply() could agree with each other
  // and still use the wrong field.
  EXPECT_EQ(hero.activeVendorID, "smith_1");
  EXPECT_EQ(hero.warpSource, WarpSource::gate);
  ASSERT_TRUE(hero.casting.has_value());
  EXPECT_EQ(hero.casting->spellID, "recall");
}

TEST(HeroScreens, TheDefaultClosesEveryScreen) {
  Hero hero("Aria", CharacterTemplate::mage);
  // Everything is opened first; on a new hero the checks below might hold even if apply() did
  // nothing.
  everythingOpen().apply(hero);
  HeroScreens{}.apply(hero);
  EXPECT_FALSE(hero.pendingDeathPopup);
  EXPECT_EQ(hero.goldLostOnDeath, 0);
  EXPECT_EQ(hero.itemsLostOnDeath, 0);
  EXPECT_FALSE(hero.pendingShopOpen);
  EXPECT_EQ(hero.activeVendorID, "general");
  EXPECT_EQ(hero.activeVendorKey, "general");
  EXPECT_FALSE(hero.pendingBankOpen);
  EXPECT_FALSE(hero.pendingQuestBoardOpen);
  EXPECT_FALSE(hero.pendingWarpMenu);
  EXPECT_EQ(hero.warpSource, WarpSource::waystone);
  EXPECT_FALSE(hero.dialogue.has_value());
  EXPECT_FALSE(hero.casting.has_value());
}

}  // namespace
}  // namespace tolvex::net
