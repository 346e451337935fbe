// The entities of one hero's private underground level, in the order they
// were made. Every rule that looks at the cave map asks whether an entity
// belongs to the acting hero's level, so membership is kept in a hash set
// beside the ordered list that the save writes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <unordered_set>
#include <vector>

#include "ecs/entity.h"

namespace tolvex {

class LevelEntities {
 public:
  LevelEntities() = default;
  LevelEntities(std::initializer_list<Entity> entities) { assign(entities.begin(), entities.end()); }
  LevelEntities(const std::vector<Entity>& entities) { assign(entities.begin(), entities.end()); }  // NOLINT
  LevelEntities& operator=(const std::vector<Entity>& entities) {
    order.clear();
    members.clear();
    assign(entities.begin(), entities.end());
    return *this;
  }

  // Adds an entity once; a second add keeps the first place.
  void push_back(Entity entity) {
    if (members.insert(entity).second) order.push_back(entity);
  }
  void erase(Entity entity) {
    if (members.erase(entity) == 0) return;
    order.erase(std::find(order.begin(), order.end(), entity));
  }
  bool contains(Entity entity) const { return members.contains(entity); }
  void clear() {
    order.clear();
    members.clear();
  }

  std::size_t size() const { return order.size(); }
  bool empty() const { return order.empty(); }
  std::vector<Entity>::const_iterator begin() const { return order.begin(); }
  std::vector<Entity>::const_iterator end() const { return order.end(); }
  const std::vector<Entity>& entities() const { return order; }

  friend bool operator==(const LevelEntities& a, const LevelEntities& b) { return a.order == b.order; }
  friend bool operator==(const LevelEntities& a, const std::vector<Entity>& b) { return a.order == b; }

 private:
  template <class It>
  void assign(It first, It last) {
    for (; first != last; ++first) push_back(*first);
  }

  std::vector<Entity> order;
  std::unordered_set<Entity> members;
};

}  // namespace tolvex
