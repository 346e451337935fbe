// The simulation state of one hosted world: which entities exist, one store
// per component type, the world's random source and its frame counter. Every
// rule reads and changes entities through it; while a host session runs it
// also writes what changed into `changes` for replication.
//
// Rules this class keeps:
//  - ids are handed out from 0 upwards and never reused, not even across a
//    save and reopen;
//  - components exist only for living entities: a write for an entity that is
//    not alive is dropped (no store, no touch) rather than stopping the
//    program; reading, testing and removing accept any entity;
//  - queries return entities in ascending id order whatever the stores' sizes
//    or hash order, so rules that draw random numbers while walking a query
//    stay reproducible from the seed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ecs/component_store.h"
#include "ecs/entity.h"
#include "ecs/seeded_rng.h"
#include "ecs/world_changes.h"
#include "ecs/world_save.h"

namespace tolvex {

class ComponentRegistry;

class World {
 public:
  explicit World(std::uint64_t seed);

  // Counter, tick, living ids and random state as saved (a saved state of 0
  // becomes 1); no stores yet: restore them with restoreStores. A counter at
  // or below a living id is raised past it, so no id is handed out twice.
  // Throws WorldRestoreError when the save leaves no id to hand out.
  explicit World(const WorldSave& save);

  World(const World&) = delete;
  World& operator=(const World&) = delete;
  World(World&&) = default;
  World& operator=(World&&) = default;

  // ---- Entities ----

  // Throws std::overflow_error once all 2^64 - 1 ids are used (only a
  // hand-made counter gets there).
  Entity createEntity();
  // Strips the entity from every store without recording touches: a gone
  // entity is announced once, as gone. Accepts any entity.
  void destroyEntity(Entity entity);
  bool isAlive(Entity entity) const { return living_.contains(entity); }
  std::size_t entityCount() const { return living_.size(); }
  std::uint64_t nextEntityID() const { return nextEntityID_; }
  const std::unordered_set<Entity>& livingEntities() const { return living_; }

  // ---- Components ----

  // Stores the value as the entity's T, replacing any earlier one, and
  // records a touch on every write (also when the value is unchanged). Does
  // nothing for an entity that is not alive.
  template <Component T>
  void addComponent(T component, Entity entity) {
    if (!isAlive(entity)) return;
    storeFor<T>().storage.insert_or_assign(entity, std::move(component));
    if (changes) changes->touched.insert({entity, componentTypeID<T>()});
  }

  template <Component T>
  void setComponent(T component, Entity entity) {
    addComponent(std::move(component), entity);
  }

  template <Component T>
  std::optional<T> getComponent(Entity entity) const {
    if (const T* found = findComponent<T>(entity)) return *found;
    return std::nullopt;
  }

  // Borrowing read without a copy; the pointer is valid until the next write
  // to T's store.
  template <Component T>
  const T* findComponent(Entity entity) const {
    const auto* typed = typedStore<T>();
    if (!typed) return nullptr;
    const auto it = typed->storage.find(entity);
    return it == typed->storage.end() ? nullptr : &it->second;
  }

  template <Component T>
  bool hasComponent(Entity entity) const {
    const auto* typed = typedStore<T>();
    return typed && typed->storage.contains(entity);
  }

  // Removes and returns the entity's T; records a touch only when there was one.
  template <Component T>
  std::optional<T> removeComponent(Entity entity) {
    auto* typed = typedStore<T>();
    if (!typed) return std::nullopt;
    auto node = typed->storage.extract(entity);
    if (node.empty()) return std::nullopt;
    if (changes) changes->touched.insert({entity, componentTypeID<T>()});
    return std::move(node.mapped());
  }

  // Room for n more components of T, for bulk restores.
  template <Component T>
  void reserveComponents(std::size_t n) {
    auto& storage = storeFor<T>().storage;
    storage.reserve(storage.size() + n);
  }

  // ---- Queries (ascending entity id) ----

  template <Component A>
  std::vector<std::pair<Entity, A>> entities() const {
    std::vector<std::pair<Entity, A>> out;
    if (const auto* a = typedStore<A>()) {
      out.reserve(a->storage.size());
      for (const auto& [entity, value] : a->storage) out.emplace_back(entity, value);
    }
    std::sort(out.begin(), out.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    return out;
  }

  // Walks the smaller store (A's when equal) and looks each entity up in the
  // other, so a rare type asked together with a common one costs in
  // proportion to the rare one.
  template <Component A, Component B>
  std::vector<std::tuple<Entity, A, B>> entities() const {
    std::vector<std::tuple<Entity, A, B>> out;
    const auto* a = typedStore<A>();
    const auto* b = typedStore<B>();
    if (!a || !b) return out;
    if (b->storage.size() < a->storage.size()) {
      for (const auto& [entity, valueB] : b->storage) {
        const auto it = a->storage.find(entity);
        if (it != a->storage.end()) out.emplace_back(entity, it->second, valueB);
      }
    } else {
      for (const auto& [entity, valueA] : a->storage) {
        const auto it = b->storage.find(entity);
        if (it != b->storage.end()) out.emplace_back(entity, valueA, it->second);
      }
    }
    std::sort(out.begin(), out.end(), [](const auto& l, const auto& r) { return std::get<0>(l) < std::get<0>(r); });
    return out;
  }

  // ---- Type-erased access and saving ----

  // The store of a type, or null when the world never stored that type.
  AnyComponentStore* store(ComponentTypeID type);
  const AnyComponentStore* store(ComponentTypeID type) const;

  // The whole world for a saved game; the first encoding error passes on.
  // Living ids are written ascending.
  WorldSave encodeForSave(const ComponentRegistry& registry) const;

  // Restores every saved store by its key (RegistryError for a key not
  // registered, the decoder's error for bad JSON, WorldRestoreError for a
  // component of an entity that is not alive), then finishRestore(). Run on a
  // world made with World(const WorldSave&) before anything else touches it.
  void restoreStores(const std::map<std::string, json::Bytes>& components, const ComponentRegistry& registry);

  // Raises the id counter past every living id and every id holding a
  // component, so a damaged save can never make an id be handed out twice.
  // Throws WorldRestoreError when that leaves no id to hand out.
  void finishRestore();

  // ---- State the rules use directly ----

  SeededRNG rng;
  std::uint64_t tick = 0;
  // Present only while a host session has installed one.
  std::shared_ptr<WorldChanges> changes;

 private:
  template <class T>
  const ComponentStore<T>* typedStore() const {
    const auto it = stores_.find(componentTypeID<T>());
    return it == stores_.end() ? nullptr : static_cast<const ComponentStore<T>*>(it->second.get());
  }

  template <class T>
  ComponentStore<T>* typedStore() {
    const auto it = stores_.find(componentTypeID<T>());
    return it == stores_.end() ? nullptr : static_cast<ComponentStore<T>*>(it->second.get());
  }

  template <class T>
  ComponentStore<T>& storeFor() {
    auto& slot = stores_[componentTypeID<T>()];
    if (!slot) slot = std::make_unique<ComponentStore<T>>();
    return static_cast<ComponentStore<T>&>(*slot);
  }

  std::uint64_t nextEntityID_ = 0;
  std::unordered_set<Entity> living_;
  std::unordered_map<ComponentTypeID, std::unique_ptr<AnyComponentStore>> stores_;
};

}  // namespace tolvex
