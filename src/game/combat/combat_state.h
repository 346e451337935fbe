// The state that the combat and creature rules keep on the rules object,
// apart from the heroes' own.
#pragma once

#include <map>
#include <string>

#include "game/combat/blocked_tiles.h"
#include "game/combat/combat_records.h"
#include "game/combat/creature_pass_lists.h"

namespace tolvex {

struct CombatState {
  // Per dungeon id, the game time until which its boss stays dead.
  std::map<std::string, double> bossCooldowns;
  // Per legend id.
  std::map<std::string, LegendLair> legendLairs;
  // Kept from one creature pass to the next; never saved.
  BlockedTileCache blockedTiles;
  CreaturePassLists creaturePassLists;
};

}  // namespace tolvex
