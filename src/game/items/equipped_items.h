// The pieces a hero wears, at most one per slot, in slot order, with a count
// of the changes made to them. The stats and skill rules read what the pieces
// add every frame for every hero; they keep it with the count it was read at
// and compare counts instead of walking the pieces again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "ecs/components/equipment.h"
#include "game/items/inventory_slot.h"

namespace tolvex {

class EquippedItems {
 public:
  using Map = std::map<EquipSlot, InventorySlot>;
  using const_iterator = Map::const_iterator;

  EquippedItems() = default;
  EquippedItems(const EquippedItems& other) : items_(other.items_) {}
  EquippedItems& operator=(const EquippedItems& other) {
    items_ = other.items_;
    ++changes_;
    return *this;
  }

  // Reading: walking the pieces through a mutable hero reads them too, so
  // only reading is offered without naming a change.
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  const_iterator find(EquipSlot slot) const { return items_.find(slot); }
  bool contains(EquipSlot slot) const { return items_.contains(slot); }
  const InventorySlot& at(EquipSlot slot) const { return items_.at(slot); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  // Changes. Each counts as one whether or not it changes a piece, and
  // `edit` counts once before the caller changes what it hands out.
  InventorySlot& operator[](EquipSlot slot) {
    ++changes_;
    return items_[slot];
  }
  void insert_or_assign(EquipSlot slot, InventorySlot item) {
    ++changes_;
    items_.insert_or_assign(slot, std::move(item));
  }
  std::size_t erase(EquipSlot slot) {
    ++changes_;
    return items_.erase(slot);
  }
  const_iterator erase(const_iterator piece) {
    ++changes_;
    return items_.erase(piece);
  }
  template <class Predicate>
  std::size_t eraseIf(Predicate predicate) {
    ++changes_;
    return std::erase_if(items_, predicate);
  }
  void clear() {
    ++changes_;
    items_.clear();
  }
  Map& edit() {
    ++changes_;
    return items_;
  }

  // Moves with every change above; never goes back.
  std::uint64_t changes() const { return changes_; }

 private:
  Map items_;
  std::uint64_t changes_ = 0;
};

}  // namespace tolvex
