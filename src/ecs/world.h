// The simulation state of one hosted world: which entities exist, one store
// per component type, the index of who stands where, the world's random
// source and its frame counter. Every rule reads and changes entities through
// it; while a host session runs it also writes what changed into `changes`
// for replication.
//
// Rules this class keeps:
//  - ids are handed out from 0 upwards and never reused, not even across a
//    save and reopen;
//  - components exist only for living entities: a write for an entity that is
//    not alive is dropped (no store, no touch) rather than stopping the
//    program; reading, testing and removing accept any entity;
//  - the copying queries and the sorted view give entities in ascending id
//    order whatever the stores' sizes or hash order, so rules that draw
//    random numbers while walking stay reproducible from the seed; only
//    each() walks in hash order, for rules whose result cannot depend on it;
//  - the tile index always matches the Position and MapID stores: every
//    write here keeps it so, and finishRestore rebuilds it from the stores
//    however they were filled.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ecs/component_store.h"
#include "ecs/components/basic.h"
#include "ecs/components/places.h"
#include "ecs/entity.h"
#include "ecs/seeded_rng.h"
#include "ecs/tile_index.h"
#include "ecs/world_changes.h"
#include "ecs/world_save.h"

namespace tolvex {

class ComponentRegistry;

// What World::each and World::eachSorted call: fn(Entity, const T&...),
// returning nothing, or a bool that is false to stop the walk.
template <class Fn, class... T>
concept EachCallback = std::invocable<Fn&, Entity, const T&...> &&
    (std::is_void_v<std::invoke_result_t<Fn&, Entity, const T&...>> ||
     std::same_as<std::invoke_result_t<Fn&, Entity, const T&...>, bool>);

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
  // How many entities hold a T.
  template <Component T>
  std::size_t countOf() const {
    return storeSize<T>();
  }
  std::uint64_t nextEntityID() const { return nextEntityID_; }
  // A player's device mirrors the host's ids: makes the entity with this id
  // alive and keeps the counter past it. Records no change.
  void adoptEntity(Entity entity);
  // Raises the counter to `next` when that is larger; never lowers it.
  void adoptEntityCounter(std::uint64_t next) { nextEntityID_ = std::max(nextEntityID_, next); }
  const std::unordered_set<Entity>& livingEntities() const { return living_; }

  // ---- Components ----

  // Stores the value as the entity's T, replacing any earlier one, and
  // records a touch on every write (also when the value is unchanged). Does
  // nothing for an entity that is not alive.
  template <Component T>
  void addComponent(T component, Entity entity) {
    if (!isAlive(entity)) return;
    if constexpr (std::same_as<T, Position>) {
      storePosition(component, entity);
    } else if constexpr (std::same_as<T, MapID>) {
      storeMapID(component, entity);
    } else {
      auto& store = storeFor<T>();
      store.stampHolder(entity, nextStamp());
      const bool added = store.storage.insert_or_assign(entity, std::move(component)).second;
      if (added && store.logsHolders) noteHolderChange(entity);
      if (added && store.indexesPlaces) placeHolder(store, entity, true);
    }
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
    return typed ? findIn(*typed, entity) : nullptr;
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
    [[maybe_unused]] std::optional<TileIndex::Place> before;
    if constexpr (placesEntities<T>) {
      if (!tilesPaused_) before = placeOf(entity);
    }
    auto node = typed->storage.extract(entity);
    if (node.empty()) return std::nullopt;
    typed->stampHolder(entity, nextStamp());
    if constexpr (placesEntities<T>) relocate(entity, before);
    if (typed->logsHolders) noteHolderChange(entity);
    if (typed->indexesPlaces) placeHolder(*typed, entity, false);
    if (changes) changes->touched.insert({entity, componentTypeID<T>()});
    return std::move(node.mapped());
  }

  // A mark of the last write to T's store: it changes with every write,
  // removal or destroyed holder, every restore and every mutable store(type)
  // access, and no two writes in the process (in this world or any other)
  // share one. 0 while the world has no store of T, which then holds nobody.
  // Rules that keep something derived from T's values compare marks to know
  // it still holds.
  template <Component T>
  std::uint64_t stampOf() const {
    const auto* typed = typedStore<T>();
    return typed ? typed->stamp : 0;
  }

  // The same for one entity's T: a mark that changes whenever that entity
  // gains, loses or writes its T, and with every change of the whole store.
  // Until keepHolderStamps<T>() it is the store's own mark, which changes
  // more often but never less.
  template <Component T>
  std::uint64_t stampOf(Entity entity) const {
    const auto* typed = typedStore<T>();
    if (typed == nullptr) return 0;
    if (!typed->keepsHolderStamps) return typed->stamp;
    const auto it = typed->holderStamps.find(entity);
    return it == typed->holderStamps.end() ? typed->wholeStamp : it->second;
  }

  // From now on stampOf<T>(entity) is kept per entity, at the cost of one
  // more hash write with every write of a T. Position and MapID, written
  // with every step, keep none.
  template <Component T>
  requires(!std::same_as<T, Position> && !std::same_as<T, MapID>) void keepHolderStamps() {
    auto& store = storeFor<T>();
    if (store.keepsHolderStamps) return;
    store.keepsHolderStamps = true;
    store.stampWhole(nextStamp());
  }

  // From now on a placed entity that gains or loses a T has its place logged
  // in the tile index's change log (TileIndex::changesSince), for rules that
  // keep something derived from who holds T where. A change of value is not
  // logged, nor are the entities a restore fills in (a restore rebuilds the
  // index, which starts a new log).
  template <Component T>
  void logHolderChanges() {
    storeFor<T>().logsHolders = true;
  }

  // From now on the world keeps a second tile index of the placed entities
  // that hold a T (placesOf), for rules that look for T's holders around a
  // place rather than walk all of them. Writes of Position and MapID, gains
  // and losses of T, destroyed entities and restores keep it in step. Its
  // cells are the widest, 16 x 16 tiles: such rules ask for large squares,
  // and fewer cells are fewer lookups.
  template <Component T>
  requires(!std::same_as<T, Position> && !std::same_as<T, MapID>) void indexPlacesOf() {
    auto& store = storeFor<T>();
    if (store.indexesPlaces) return;
    store.indexesPlaces = true;
    holderPlaces_.push_back({&store, TileIndex{TileIndex::widestCellShift}});
    rebuildHolderPlaces(holderPlaces_.back());
  }

  // That index; null before indexPlacesOf<T>(). Valid until the next change
  // of the world.
  template <Component T>
  const TileIndex* placesOf() {
    const auto* typed = typedStore<T>();
    if (typed == nullptr || !typed->indexesPlaces) return nullptr;
    for (auto& held : holderPlaces_) {
      if (held.store != typed) continue;
      if (held.stale) rebuildHolderPlaces(held);
      return &held.index;
    }
    return nullptr;
  }

  // Room for n more components of T, for bulk restores.
  template <Component T>
  void reserveComponents(std::size_t n) {
    auto& storage = storeFor<T>().storage;
    storage.reserve(storage.size() + n);
  }

  // ---- Views ----
  //
  // Read-only on purpose: writes go through addComponent/setComponent so that
  // the change log sees every touch.

  // Calls fn(entity, const T&...) for every entity holding all of T, in no
  // particular order, with references into the stores: no copies and no
  // allocation. Walks the smallest store (the first of the smallest when
  // sizes are equal) and looks each entity up in the others, so a rare type
  // asked together with a common one costs in proportion to the rare one.
  //
  // During the walk fn may replace a T that an entity already holds (the
  // value is assigned in place) and may change anything else, but must not
  // give a T to an entity that lacks it, remove a T, or destroy an entity
  // holding a T: each of those can invalidate the walk's place in a store.
  // This is not checked. Use eachSorted when the walk must do such things.
  template <Component... T, EachCallback<T...> Fn>
  void each(Fn&& fn) const {
    static_assert(sizeof...(T) > 0, "each needs at least one component type.");
    walkSmallest(StoreSet<T...>{typedStore<T>()...}, fn, std::index_sequence_for<T...>{});
  }

  // As each, in ascending entity id order. Which entities are visited is
  // settled before the first call; each one's components are looked up again
  // at its turn, so fn may change the world freely: an entity that lost one
  // of T (or died) before its turn is skipped, one that gained them all is
  // not visited, and values written by earlier calls are seen. Costs a sort
  // and one vector of ids.
  template <Component... T, EachCallback<T...> Fn>
  void eachSorted(Fn&& fn) const {
    static_assert(sizeof...(T) > 0, "eachSorted needs at least one component type.");
    std::vector<Entity> matching;
    matching.reserve(std::min({storeSize<T>()...}));
    each<T...>([&](Entity entity, const T&...) { matching.push_back(entity); });
    std::sort(matching.begin(), matching.end());
    eachOf<T...>(matching, fn);
  }

  // As eachSorted, for the given entities in the order given: each one's
  // components are looked up at its turn, and one that lacks any of T then
  // is skipped.
  template <Component... T, EachCallback<T...> Fn>
  void eachOf(std::span<const Entity> entities, Fn&& fn) const {
    static_assert(sizeof...(T) > 0, "eachOf needs at least one component type.");
    const StoreSet<T...> stores{typedStore<T>()...};
    if (((std::get<const ComponentStore<T>*>(stores) == nullptr) || ...)) return;
    for (const Entity entity : entities) {
      if (!visitRow(stores, entity, fn, std::index_sequence_for<T...>{})) return;
    }
  }

  // ---- Who stands where ----

  // The entities on a tile of a map, ascending id; valid until the next
  // write of a Position or MapID, removal of one, or destroyed entity.
  std::span<const Entity> entitiesAt(MapID::Map map, TileCoord tile) const { return tiles_.entitiesAt(map, tile); }

  // Rectangles, squares around a tile and counts: see TileIndex.
  const TileIndex& tileIndex() const { return tiles_; }

  // ---- Copying queries (ascending entity id) ----

  template <Component A>
  std::vector<std::pair<Entity, A>> entities() const {
    std::vector<std::pair<Entity, A>> out;
    out.reserve(storeSize<A>());
    eachSorted<A>([&](Entity entity, const A& a) { out.emplace_back(entity, a); });
    return out;
  }

  template <Component A, Component B>
  std::vector<std::tuple<Entity, A, B>> entities() const {
    std::vector<std::tuple<Entity, A, B>> out;
    out.reserve(std::min(storeSize<A>(), storeSize<B>()));
    eachSorted<A, B>([&](Entity entity, const A& a, const B& b) { out.emplace_back(entity, a, b); });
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
  // component, so a damaged save can never make an id be handed out twice,
  // and rebuilds the tile index from the Position and MapID stores, which a
  // restore may have filled without going through addComponent. Throws
  // WorldRestoreError when that leaves no id to hand out.
  void finishRestore();

  // ---- State the rules use directly ----

  SeededRNG rng;
  std::uint64_t tick = 0;
  // Present only while a host session has installed one.
  std::shared_ptr<WorldChanges> changes;

 private:
  template <class... T>
  using StoreSet = std::tuple<const ComponentStore<T>*...>;

  // The two components that say where an entity stands.
  template <class T>
  static constexpr bool placesEntities = std::same_as<T, Position> || std::same_as<T, MapID>;

  // The writes of the two, each keeping the tile index in step with as few
  // lookups as it can: a creature's step is a Position write.
  void storePosition(Position position, Entity entity);
  void storeMapID(MapID map, Entity entity);

  // Where the stores say the entity stands; nothing without a Position.
  std::optional<TileIndex::Place> placeOf(Entity entity) const;
  MapID::Map mapOf(Entity entity) const;
  // Moves the entity in the tile index from `before` to where the stores now
  // say it stands.
  void relocate(Entity entity, const std::optional<TileIndex::Place>& before);
  // Logs the entity's place, if it has one, as changed.
  void noteHolderChange(Entity entity);

  // A second tile index of one store's placed holders (indexPlacesOf).
  struct HolderPlaces {
    const AnyComponentStore* store = nullptr;
    TileIndex index;
    // The store was handed out for changes the world does not see.
    bool stale = false;
  };
  void rebuildHolderPlaces(HolderPlaces& held);
  // The entity gained (or lost) the store's component where it stands.
  void placeHolder(const AnyComponentStore& store, Entity entity, bool gained);
  // The entity moved from `before` to `after` (either absent: it gained or
  // lost its place): the indexes of the stores that hold it follow.
  void moveHolders(Entity entity, const std::optional<TileIndex::Place>& before,
                   const std::optional<TileIndex::Place>& after);
  void rebuildTileIndex();
  // A fresh write mark, unique within the process.
  static std::uint64_t nextStamp();

  // fn's answer: false to stop the walk.
  template <class Fn, class... T>
  static bool call(Fn& fn, Entity entity, const T&... values) {
    if constexpr (std::is_void_v<std::invoke_result_t<Fn&, Entity, const T&...>>) {
      std::invoke(fn, entity, values...);
      return true;
    } else {
      return std::invoke(fn, entity, values...);
    }
  }

  template <class T>
  static const T* findIn(const ComponentStore<T>& store, Entity entity) {
    const auto it = store.storage.find(entity);
    return it == store.storage.end() ? nullptr : &it->second;
  }

  template <class... T, class Fn, std::size_t... I>
  static void walkSmallest(const StoreSet<T...>& stores, Fn& fn, std::index_sequence<I...> indices) {
    // A type the world never stored matches nobody.
    if (((std::get<I>(stores) == nullptr) || ...)) return;
    const std::size_t sizes[] = {std::get<I>(stores)->storage.size()...};
    const auto lead = static_cast<std::size_t>(std::min_element(std::begin(sizes), std::end(sizes)) - sizes);
    ((I == lead ? walkFrom<I>(stores, fn, indices) : void()), ...);
  }

  template <std::size_t Lead, class... T, class Fn, std::size_t... I>
  static void walkFrom(const StoreSet<T...>& stores, Fn& fn, std::index_sequence<I...>) {
    for (const auto& entry : std::get<Lead>(stores)->storage) {
      std::tuple<const T*...> row;
      // Left to right, stopping at the first store that lacks the entity.
      const bool holdsAll = (((std::get<I>(row) = componentAt<I, Lead>(stores, entry)) != nullptr) && ...);
      if (holdsAll && !call(fn, entry.first, *std::get<I>(row)...)) return;
    }
  }

  // The walked store's value is already in hand; the others are looked up.
  template <std::size_t I, std::size_t Lead, class... T, class Entry>
  static auto componentAt(const StoreSet<T...>& stores, const Entry& entry) {
    if constexpr (I == Lead) {
      return &entry.second;
    } else {
      return findIn(*std::get<I>(stores), entry.first);
    }
  }

  // Looks the entity up in every store and calls fn when it holds all;
  // false when fn asked to stop.
  template <class... T, class Fn, std::size_t... I>
  static bool visitRow(const StoreSet<T...>& stores, Entity entity, Fn& fn, std::index_sequence<I...>) {
    std::tuple<const T*...> row;
    const bool holdsAll = (((std::get<I>(row) = findIn(*std::get<I>(stores), entity)) != nullptr) && ...);
    return !holdsAll || call(fn, entity, *std::get<I>(row)...);
  }

  template <class T>
  const ComponentStore<T>* typedStore() const {
    const std::size_t index = componentTypeIndex<T>();
    return index < storesByIndex_.size() ? static_cast<const ComponentStore<T>*>(storesByIndex_[index]) : nullptr;
  }

  template <class T>
  ComponentStore<T>* typedStore() {
    const std::size_t index = componentTypeIndex<T>();
    return index < storesByIndex_.size() ? static_cast<ComponentStore<T>*>(storesByIndex_[index]) : nullptr;
  }

  template <class T>
  std::size_t storeSize() const {
    const auto* typed = typedStore<T>();
    return typed ? typed->storage.size() : 0;
  }

  template <class T>
  ComponentStore<T>& storeFor() {
    if (auto* typed = typedStore<T>()) return *typed;
    auto& slot = stores_[componentTypeID<T>()];
    slot = std::make_unique<ComponentStore<T>>();
    const std::size_t index = componentTypeIndex<T>();
    if (index >= storesByIndex_.size()) storesByIndex_.resize(index + 1, nullptr);
    storesByIndex_[index] = slot.get();
    return static_cast<ComponentStore<T>&>(*slot);
  }

  std::uint64_t nextEntityID_ = 0;
  std::unordered_set<Entity> living_;
  std::unordered_map<ComponentTypeID, std::unique_ptr<AnyComponentStore>> stores_;
  // The typed face of stores_, by componentTypeIndex; null where a type has
  // no store in this world.
  std::vector<AnyComponentStore*> storesByIndex_;
  TileIndex tiles_;
  // Set while restoreStores fills the stores: the index is rebuilt once at
  // the end rather than kept up entity by entity.
  bool tilesPaused_ = false;
  std::vector<HolderPlaces> holderPlaces_;
};

}  // namespace tolvex
