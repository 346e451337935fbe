// What one family of dusted cloth amounts to on the current hero, as the
// equipment screen and the set messages show it. Derived on demand, never
// saved.
#pragma once

#include <map>
#include <string>

#include "game/core/game_bridge.h"
#include "game/items/dusted_set.h"
#include "game/items/inventory_slot.h"

namespace tolvex {

struct GameBridge::DustedSetStatus {
  DustedSet role = DustedSet::warden;
  // The worn, unbroken pieces of the family by slot.
  std::map<EquipSlot, InventorySlot> pieces;
  double bonus = 0;

  std::string id() const { return std::string(json::toText(role)); }
  bool isComplete() const { return pieces.size() == DustedCloth::slots.size(); }
};

}  // namespace tolvex
