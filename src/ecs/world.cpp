/*
 * Carries out the parts of World that keep its stores, tile indexes, write marks and id counter in
 * step with one another. A write to Position or MapID goes to its store first, then to tiles_,
 * then through moveHolders to the index of each type that tracks its holders' places. Those steps
 * need the old place, so it is read before the store loses it. While tilesPaused_ is set the
 * incremental index updates are skipped, and rebuildTileIndex clears the flag and fills the
 * indexes from the stores. A restore ends in finishRestore, which settles the marks, indexes and
 * counter.
 */
#include "ecs/world.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <stdexcept>

#include "ecs/component_registry.h"

namespace tolvex {
namespace {

// Doubles as the counter's exhausted state: the highest id createEntity can return is one below
// it.
constexpr std::uint64_t noIDLeft = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// Counts from 0 for the whole process, not per world; the atomic keeps two threads from drawing
// the same index.
std::size_t nextComponentTypeIndex() {
  static std::atomic<std::size_t> next{0};
  return next++;
}

World::World(std::uint64_t seed) : rng(seed) {}

World::World(const WorldSave& save) : rng(save.rngState), tick(save.tick), nextEntityID_(save.nextEntityID) {
  living_.reserve(save.livingEntities.size());
  for (const auto id : save.livingEntities) living_.insert(Entity{id});
  // No stores exist yet, so only the living ids can raise the counter here; restoreStores runs
  // this again once components are in.
  finishRestore();
}

Entity World::createEntity() {
  // The last id is never handed out, so the counter can always stand one past
  // every id in use.
  if (nextEntityID_ == noIDLeft) throw std::overflow_error("The world has no entity ids left.");
  const Entity entity{nextEntityID_++};
  living_.insert(entity);
  if (changes) changes->created.insert(entity);
  return entity;
}

void World::adoptEntity(Entity entity) {
  living_.insert(entity);
  // The last id is never handed out; adopting it leaves the counter there.
  adoptEntityCounter(entity.id == noIDLeft ? noIDLeft : entity.id + 1);
}

// The indexes must be cleared before the stores: placeOf reads Position and MapID, and moveHolders
// skips a store that no longer has the entity.
void World::destroyEntity(Entity entity) {
  if (!tilesPaused_) {
    if (const auto place = placeOf(entity)) {
      tiles_.erase(entity, *place);
      moveHolders(entity, place, std::nullopt);
    }
  }
  living_.erase(entity);
  if (changes) changes->destroyed(entity);
  for (auto& [type, store] : stores_) {
    if (store->has(entity)) {
      store->stampDestroyed(entity, nextStamp());
      store->remove(entity);
    }
  }
}

std::uint64_t World::nextStamp() {
  // One thread runs the rules; the counter is shared by every world so that
  // a world made afresh never repeats a mark an old one gave.
  static std::uint64_t last = 0;
  // Incremented before returning, so the first mark is 1 and 0 stays free for stampOf to mean that
  // there is no store.
  return ++last;
}

void World::storePosition(Position position, Entity entity) {
  auto& store = storeFor<Position>();
  store.stamp = nextStamp();
  // try_emplace leaves an existing value alone, so the old tile can still be read below before it
  // is overwritten.
  const auto [it, added] = store.storage.try_emplace(entity, position);
  if (tilesPaused_) {
    it->second = position;
    return;
  }
  const MapID::Map map = mapOf(entity);
  if (added) {
    tiles_.insert(entity, {map, position.tile});
    moveHolders(entity, std::nullopt, TileIndex::Place{map, position.tile});
    return;
  }
  const TileCoord from = it->second.tile;
  it->second = position;
  tiles_.move(entity, map, from, position.tile);
  moveHolders(entity, TileIndex::Place{map, from}, TileIndex::Place{map, position.tile});
}

void World::storeMapID(MapID map, Entity entity) {
  auto& store = storeFor<MapID>();
  store.stamp = nextStamp();
  const auto [it, added] = store.storage.try_emplace(entity, map);
  // An entity without a MapID already counts as standing on the overworld, so a first write of
  // overworld changes no index and returns below, while a first write of another map moves it from
  // there.
  const MapID::Map from = added ? MapID::Map::overworld : it->second.map;
  it->second = map;
  if (tilesPaused_ || from == map.map) return;
  if (const Position* at = findComponent<Position>(entity)) {
    tiles_.erase(entity, {from, at->tile});
    tiles_.insert(entity, {map.map, at->tile});
    moveHolders(entity, TileIndex::Place{from, at->tile}, TileIndex::Place{map.map, at->tile});
  }
}

std::optional<TileIndex::Place> World::placeOf(Entity entity) const {
  const Position* at = findComponent<Position>(entity);
  if (at == nullptr) return std::nullopt;
  return TileIndex::Place{mapOf(entity), at->tile};
}

MapID::Map World::mapOf(Entity entity) const {
  const MapID* map = findComponent<MapID>(entity);
  return map != nullptr ? map->map : MapID::Map::overworld;
}

// Call it after the store has changed, with the place read beforehand. Losing a Position leaves no
// place after, so the entity is only erased; losing a MapID puts it back on the overworld at the
// same tile.
void World::relocate(Entity entity, const std::optional<TileIndex::Place>& before) {
  if (tilesPaused_) return;
  const auto after = placeOf(entity);
  if (before == after) return;
  if (before) tiles_.erase(entity, *before);
  if (after) tiles_.insert(entity, *after);
  moveHolders(entity, before, after);
}

void World::moveHolders(Entity entity, const std::optional<TileIndex::Place>& before,
                        const std::optional<TileIndex::Place>& after) {
  for (auto& held : holderPlaces_) {
    if (!held.store->has(entity)) continue;
    // A move covers one map only; a change of map, or a place gained or lost, becomes an erase, an
    // insert or both.
    if (before && after && before->map == after->map) {
      held.index.move(entity, after->map, before->tile, after->tile);
      continue;
    }
    if (before) held.index.erase(entity, *before);
    if (after) held.index.insert(entity, *after);
  }
}

void World::placeHolder(const AnyComponentStore& store, Entity entity, bool gained) {
  if (tilesPaused_) return;
  const auto place = placeOf(entity);
  if (!place) return;
  for (auto& held : holderPlaces_) {
    // Stores are matched by address, which stays the same because each is held through a
    // unique_ptr.
    if (held.store != &store) continue;
    if (gained) {
      held.index.insert(entity, *place);
    } else {
      held.index.erase(entity, *place);
    }
  }
}

void World::rebuildHolderPlaces(HolderPlaces& held) {
  held.stale = false;
  std::vector<std::pair<Entity, TileIndex::Place>> entries;
  each<Position>([&](Entity entity, const Position& at) {
    if (held.store->has(entity)) entries.emplace_back(entity, TileIndex::Place{mapOf(entity), at.tile});
  });
  held.index.rebuild(std::move(entries));
}

void World::noteHolderChange(Entity entity) {
  if (tilesPaused_) return;
  if (const auto place = placeOf(entity)) tiles_.noteChanged(*place);
}

void World::rebuildTileIndex() {
  tilesPaused_ = false;
  std::vector<std::pair<Entity, TileIndex::Place>> entries;
  entries.reserve(storeSize<Position>());
  each<Position>([&](Entity entity, const Position& at) {
    entries.emplace_back(entity, TileIndex::Place{mapOf(entity), at.tile});
  });
  tiles_.rebuild(std::move(entries));
  for (auto& held : holderPlaces_) rebuildHolderPlaces(held);
}

AnyComponentStore* World::store(ComponentTypeID type) {
  const auto it = stores_.find(type);
  if (it == stores_.end()) return nullptr;
  // The caller may change the store behind the typed writes.
  it->second->stampWhole(nextStamp());
  // Every holder index takes its places from Position and MapID, so handing out either makes them
  // all stale; another type affects only its own. placesOf rebuilds a stale index when next asked.
  const bool places = type == componentTypeID<Position>() || type == componentTypeID<MapID>();
  for (auto& held : holderPlaces_) {
    if (places || held.store == it->second.get()) held.stale = true;
  }
  return it->second.get();
}

const AnyComponentStore* World::store(ComponentTypeID type) const {
  const auto it = stores_.find(type);
  return it == stores_.end() ? nullptr : it->second.get();
}

WorldSave World::encodeForSave(const ComponentRegistry& registry) const {
  WorldSave save;
  for (const auto& [type, store] : stores_) {
    if (auto encoded = store->encodeContents(registry))
      save.components.insert_or_assign(std::move(encoded->first), std::move(encoded->second));
  }
  save.nextEntityID = nextEntityID_;
  save.livingEntities.reserve(living_.size());
  for (const auto& entity : living_) save.livingEntities.push_back(entity.id);
  // living_ iterates in hash order; sorting makes the list depend only on which ids are alive.
  std::sort(save.livingEntities.begin(), save.livingEntities.end());
  save.rngState = rng.state();
  save.tick = tick;
  return save;
}

void World::restoreStores(const std::map<std::string, json::Bytes>& components, const ComponentRegistry& registry) {
  // Components may arrive in any key order, so an entity's MapID can come after its Position;
  // places are worked out once both are in.
  tilesPaused_ = true;
  try {
    for (const auto& [key, data] : components) registry.restoreComponents(key, data, *this);
  } catch (...) {
    // A refused save is not reopened, but the world stays consistent.
    rebuildTileIndex();
    throw;
  }
  finishRestore();
}

void World::finishRestore() {
  for (auto& [type, store] : stores_) store->stampWhole(nextStamp());
  // Runs before the checks that can throw, so the indexes match the stores and tilesPaused_ is off
  // even when the restore is refused.
  rebuildTileIndex();
  // Empty when nothing is alive or stored, which keeps the saved counter; a plain 0 would look
  // like id 0 in use.
  std::optional<EntityID> highest;
  auto consider = [&](EntityID id) {
    if (!highest || id > *highest) highest = id;
  };
  for (const auto& entity : living_) consider(entity.id);
  for (const auto& [type, store] : stores_) {
    if (auto id = store->highestEntityID()) consider(*id);
  }
  // Must come before the addition below, where the largest id plus one would wrap to 0 and fail to
  // raise the counter.
  if (highest && *highest == noIDLeft) {
    throw WorldRestoreError("The saved world uses " + Entity{*highest}.description() +
                            ", which leaves no entity id to hand out.");
  }
  // With a saved counter of 5 and ids 3 and 9 in use, the counter becomes 10; a saved counter of
  // 20 would stay.
  if (highest) nextEntityID_ = std::max(nextEntityID_, *highest + 1);
  // A world that cannot make an entity would fail at the first join; refuse
  // it when it is opened instead.
  if (nextEntityID_ == noIDLeft) throw WorldRestoreError("The saved world has no entity ids left to hand out.");
}

}  // namespace tolvex
