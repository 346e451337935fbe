// Closing whatever a hero's player has open or waiting.
#pragma once

#include "game/core/hero.h"

namespace tolvex {

// Every screen and popup a hero has open or waiting closes and its dialogue
// ends: each screen field as a hero with nothing open has it, the vendor ids
// included. The spell being cast goes on only when `keepCast` (shutting a
// shop is no reason to lose it; a hero leaving the world does lose it).
inline void closeEveryScreen(Hero& hero, bool keepCast) {
  hero.pendingDeathPopup = false;
  hero.goldLostOnDeath = 0;
  hero.itemsLostOnDeath = 0;
  hero.pendingShopOpen = false;
  hero.activeVendorID = "general";
  hero.activeVendorKey = "general";
  hero.pendingBankOpen = false;
  hero.pendingQuestBoardOpen = false;
  hero.pendingWarpMenu = false;
  hero.warpSource = WarpSource::waystone;
  hero.warpMenuSpot.reset();
  hero.dialogue.reset();
  if (!keepCast) hero.casting.reset();
}

}  // namespace tolvex
