#include "ecs/world_save_io.h"

#include <algorithm>
#include <utility>

#include "ecs/component_registry.h"

namespace tolvex {
namespace {

// Everything but the stores; the living ids ascending.
WorldSave withoutStores(const World& world) {
  WorldSave save;
  save.nextEntityID = world.nextEntityID();
  save.livingEntities.reserve(world.entityCount());
  // Ids are handed out in order, so below the counter most are usually
  // alive: asking each of them in turn costs far less than walking the hash
  // set and sorting what it gives.
  if (world.nextEntityID() / 4 <= world.entityCount()) {
    for (EntityID id = 0; id < world.nextEntityID(); ++id) {
      if (world.isAlive(Entity{id})) save.livingEntities.push_back(id);
    }
  }
  if (save.livingEntities.size() != world.entityCount()) {
    save.livingEntities.clear();
    for (const Entity entity : world.livingEntities()) save.livingEntities.push_back(entity.id);
    std::sort(save.livingEntities.begin(), save.livingEntities.end());
  }
  save.rngState = world.rng.state();
  save.tick = world.tick;
  return save;
}

// Calls fn(key, store) for every store a save keeps, ascending by key: the
// stores of registered types that hold anything.
template <class Fn>
void forEachSavedStore(const World& world, const ComponentRegistry& registry, Fn&& fn) {
  for (const auto& [key, type] : registry.savedTypes()) {
    const AnyComponentStore* store = world.store(type);
    if (store && store->count() > 0) fn(key, *store);
  }
}

}  // namespace

WorldSave saveWorld(const World& world, const ComponentRegistry& registry) {
  WorldSave save = withoutStores(world);
  forEachSavedStore(world, registry, [&](const std::string& key, const AnyComponentStore& store) {
    json::Writer out;
    registry.writeStore(key, store, save.livingEntities, out);
    save.components.emplace(key, out.take());
  });
  return save;
}

void writeWorld(json::Writer& out, const World& world, const ComponentRegistry& registry) {
  const WorldSave save = withoutStores(world);
  json::writeRecordWith(out, save, [&](json::Writer& o, const auto& member) {
    if (static_cast<const void*>(&member) != &save.components) return false;
    o.beginObject();
    forEachSavedStore(world, registry, [&](const std::string& key, const AnyComponentStore& store) {
      o.key(key);
      o.beginEncoded();
      registry.writeStore(key, store, save.livingEntities, o);
      o.endEncoded();
    });
    o.endObject();
    return true;
  });
}

}  // namespace tolvex
