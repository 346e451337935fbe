/*
 * Implements the touch table and the log's hand-over. Inserts and lookups walk the same probe path
 * from a touch's hash to the first empty slot, so touches are never removed singly, only all at
 * once.
 */
#include "ecs/world_changes.h"

#include <utility>

namespace tolvex {

WorldChanges::TouchSet::TouchSet(std::initializer_list<Touch> touches) {
  for (const auto& touch : touches) insert(touch);
}

bool WorldChanges::TouchSet::insert(const Touch& touch) {
  if (touch.type == nullptr) return false;
  // Keeps an empty slot to end every probe: 64 slots take 32 touches, and the next insert, even of
  // a duplicate, doubles them first.
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = TouchHash{}(touch)&mask;; i = (i + 1) & mask) {
    Touch& slot = slots_[i];
    if (slot.type == nullptr) {
      slot = touch;
      ++size_;
      return true;
    }
    if (slot == touch) return false;
  }
}

bool WorldChanges::TouchSet::contains(const Touch& touch) const {
  if (touch.type == nullptr || slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = TouchHash{}(touch)&mask;; i = (i + 1) & mask) {
    const Touch& slot = slots_[i];
    if (slot.type == nullptr) return false;
    if (slot == touch) return true;
  }
}

void WorldChanges::TouchSet::clear() {
  slots_.clear();
  slots_.shrink_to_fit();
  size_ = 0;
}

void WorldChanges::TouchSet::grow() {
  std::vector<Touch> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Touch{});
  // Reinserting counts each touch again, and positions must be recomputed because the mask has
  // changed.
  size_ = 0;
  for (const auto& touch : old) {
    if (touch.type != nullptr) insert(touch);
  }
}

bool operator==(const WorldChanges::TouchSet& a, const WorldChanges::TouchSet& b) {
  if (a.size() != b.size()) return false;
  for (const auto& touch : a) {
    // With equal sizes and no duplicates, one-way containment proves equality.
    if (!b.contains(touch)) return false;
  }
  return true;
}

void WorldChanges::destroyed(Entity entity) {
  // Entries already in `touched` for this entity stay there.
  if (created.erase(entity) == 0) gone.insert(entity);
}

WorldChanges::Drained WorldChanges::drain() {
  Drained out{std::move(created), std::move(touched), std::move(gone)};
  // The standard leaves moved-from unordered sets unspecified, so they are cleared explicitly.
  created.clear();
  touched.clear();
  gone.clear();
  return out;
}

}  // namespace tolvex
