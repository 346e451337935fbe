// The change log of one hosted world: what was created, written or destroyed
// since replication last took a delta. The World writes into it; replication
// drains it. Deciding whether a touched component really changed is left to
// replication, which compares encoded bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ecs/component_store.h"
#include "ecs/entity.h"

namespace tolvex {

class WorldChanges {
 public:
  // Which component type was written or removed on which entity.
  struct Touch {
    Entity entity;
    ComponentTypeID type = nullptr;

    friend bool operator==(const Touch&, const Touch&) = default;
  };

  struct TouchHash {
    std::size_t operator()(const Touch& t) const noexcept {
      // Ids run in sequence and type tags sit bytes apart: mix both so that
      // neighbouring touches spread over the whole table.
      std::uint64_t h = t.entity.id * 0x9e3779b97f4a7c15ULL;
      h ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(t.type)) * 0xc2b2ae3d27d4eb4fULL;
      h ^= h >> 29;
      return static_cast<std::size_t>(h);
    }
  };

  // A set of touches held in one flat table. Every component write of a
  // hosted world inserts one, and a world filled in one go (a new world, a
  // burst of generated chunks) inserts hundreds of thousands before the next
  // drain: a node per touch made the log cost several times the writes it
  // records. Iteration order follows the table, not insertion.
  class TouchSet {
   public:
    class const_iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = Touch;
      using difference_type = std::ptrdiff_t;
      using pointer = const Touch*;
      using reference = const Touch&;

      const_iterator() = default;
      reference operator*() const { return *at_; }
      pointer operator->() const { return at_; }
      const_iterator& operator++() {
        ++at_;
        skipEmpty();
        return *this;
      }
      const_iterator operator++(int) {
        auto before = *this;
        ++*this;
        return before;
      }
      friend bool operator==(const const_iterator&, const const_iterator&) = default;

     private:
      friend class TouchSet;
      const_iterator(const Touch* at, const Touch* end) : at_(at), end_(end) { skipEmpty(); }
      void skipEmpty() {
        while (at_ != end_ && at_->type == nullptr) ++at_;
      }
      const Touch* at_ = nullptr;
      const Touch* end_ = nullptr;
    };
    using iterator = const_iterator;
    using value_type = Touch;

    TouchSet() = default;
    TouchSet(std::initializer_list<Touch> touches);
    TouchSet(const TouchSet&) = default;
    TouchSet& operator=(const TouchSet&) = default;
    // A moved-from set is empty.
    TouchSet(TouchSet&& other) noexcept : slots_(std::move(other.slots_)), size_(std::exchange(other.size_, 0)) {
      other.slots_.clear();
    }
    TouchSet& operator=(TouchSet&& other) noexcept {
      slots_ = std::move(other.slots_);
      size_ = std::exchange(other.size_, 0);
      other.slots_.clear();
      return *this;
    }

    // True when the touch was not there yet. A touch without a type names no
    // component and is not kept.
    bool insert(const Touch& touch);
    bool contains(const Touch& touch) const;
    std::size_t count(const Touch& touch) const { return contains(touch) ? 1 : 0; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear();

    const_iterator begin() const { return {slots_.data(), slots_.data() + slots_.size()}; }
    const_iterator end() const { return {slots_.data() + slots_.size(), slots_.data() + slots_.size()}; }

    // The same touches, whatever the tables' sizes or order.
    friend bool operator==(const TouchSet& a, const TouchSet& b);

   private:
    void grow();
    // Open addressing with linear probing over a power-of-two table kept at
    // most half full; a slot whose type is null is empty.
    std::vector<Touch> slots_;
    std::size_t size_ = 0;
  };

  // What drain() hands over.
  struct Drained {
    std::unordered_set<Entity> created;
    TouchSet touched;
    std::unordered_set<Entity> gone;
  };

  std::unordered_set<Entity> created;  // created since the last drain
  TouchSet touched;                    // written or removed since the last drain
  std::unordered_set<Entity> gone;     // destroyed since the last drain, existing before it

  // An entity created since the last drain is simply forgotten (the players
  // never heard of it); any other is recorded as gone.
  void destroyed(Entity entity);

  // Hands over the three sets as they are and leaves all three empty.
  Drained drain();
};

}  // namespace tolvex

template <>
struct std::hash<tolvex::WorldChanges::Touch> {
  std::size_t operator()(const tolvex::WorldChanges::Touch& t) const noexcept {
    return tolvex::WorldChanges::TouchHash{}(t);
  }
};
