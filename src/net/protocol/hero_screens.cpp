/*
 * Copies a hero's screen state into a plain value and back, field by field. The two lists mirror
 * each other: a field missing from either would be lost on the way.
 */
#include "net/protocol/hero_screens.h"

#include "game/core/hero.h"

namespace tolvex::net {

// Leaves the hero's pending flags set, so taking a copy doesn't use them up.
HeroScreens HeroScreens::of(const Hero& hero) {
  HeroScreens screens;
  screens.deathPopup = hero.pendingDeathPopup;
  screens.goldLostOnDeath = hero.goldLostOnDeath;
  screens.itemsLostOnDeath = hero.itemsLostOnDeath;
  screens.shop = hero.pendingShopOpen;
  screens.vendorID = hero.activeVendorID;
  screens.vendorKey = hero.activeVendorKey;
  screens.bank = hero.pendingBankOpen;
  screens.questBoard = hero.pendingQuestBoardOpen;
  screens.warpMenu = hero.pendingWarpMenu;
  screens.warpSource = hero.warpSource;
  screens.dialogue = hero.dialogue;
  screens.casting = hero.casting;
  return screens;
}

void HeroScreens::apply(Hero& hero) const {
  hero.pendingDeathPopup = deathPopup;
  hero.goldLostOnDeath = goldLostOnDeath;
  hero.itemsLostOnDeath = itemsLostOnDeath;
  hero.pendingShopOpen = shop;
  hero.activeVendorID = vendorID;
  hero.activeVendorKey = vendorKey;
  hero.pendingBankOpen = bank;
  hero.pendingQuestBoardOpen = questBoard;
  hero.pendingWarpMenu = warpMenu;
  hero.warpSource = warpSource;
  // Assigned even when empty: a copy without a dialogue clears the one the hero had, and likewise
  // the cast.
  hero.dialogue = dialogue;
  hero.casting = casting;
}

}  // namespace tolvex::net
