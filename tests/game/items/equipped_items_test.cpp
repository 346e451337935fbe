/*
 * Checks the change counter of EquippedItems by running one operation at a time on a container
 * that holds a single weapon, and comparing the counter before and after. Reads must leave it
 * alone, and anything that can alter a piece must move it.
 */
#include "game/items/equipped_items.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tolvex {
namespace {

InventorySlot slotOf(EntityID id) {
  InventorySlot slot;
  slot.id = id;
  slot.entity = Entity{id};
  slot.cardID = "card" + std::to_string(id);
  return slot;
}

// The rules trust the count to move with every change of the pieces, and to
// stay while the pieces are only read, also through a mutable owner.
TEST(EquippedItems, EveryChangeMovesTheCountAndReadingLeavesIt) {
  struct Case {
    const char* name;
    std::function<void(EquippedItems&)> act;
    bool changes;
  };
  // Mutable access and erasing count as changes even when nothing ends up different: erasing boots
  // that were never worn still moves the counter.
  const Case cases[] = {
      {"walk",
       [](EquippedItems& e) {
         for ([[maybe_unused]] const auto& piece : e) {
         }
       },
       false},
      {"find", [](EquippedItems& e) { (void)e.find(EquipSlot::weapon); }, false},
      {"at", [](EquippedItems& e) { (void)e.at(EquipSlot::weapon); }, false},
      {"contains", [](EquippedItems& e) { (void)e.contains(EquipSlot::head); }, false},
      {"index", [](EquippedItems& e) { e[EquipSlot::weapon].entity = Entity{9}; }, true},
      {"insert_or_assign", [](EquippedItems& e) { e.insert_or_assign(EquipSlot::head, slotOf(3)); }, true},
      {"erase", [](EquippedItems& e) { e.erase(EquipSlot::weapon); }, true},
      {"erase a slot not worn", [](EquippedItems& e) { e.erase(EquipSlot::boots); }, true},
      {"eraseIf", [](EquippedItems& e) { e.eraseIf([](const auto& entry) { return entry.second.id == 1; }); }, true},
      {"clear", [](EquippedItems& e) { e.clear(); }, true},
      {"edit", [](EquippedItems& e) { e.edit().begin()->second.cardID = "other"; }, true},
      {"assign", [](EquippedItems& e) { e = EquippedItems{}; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EquippedItems equipped;
    // Each case needs this piece with id 1: eraseIf looks for that id, and edit writes through
    // begin(), which must not be the end.
    equipped.insert_or_assign(EquipSlot::weapon, slotOf(1));
    // Taken after the insert, which moves the counter itself.
    const auto before = equipped.changes();
    c.act(equipped);
    EXPECT_EQ(equipped.changes() != before, c.changes);
  }
}

}  // namespace
}  // namespace tolvex
