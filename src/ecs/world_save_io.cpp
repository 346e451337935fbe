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

const json::Bytes* StoreTexts::find(const std::string& key, std::uint64_t stamp) const {
  const auto found = kept_.find(key);
  return found != kept_.end() && found->second.stamp == stamp ? &found->second.text : nullptr;
}

void StoreTexts::keep(const std::string& key, std::uint64_t stamp, const json::Bytes& text) {
  auto found = kept_.find(key);
  if (found != kept_.end()) {
    bytes_ -= found->second.text.size();
    kept_.erase(found);
  }
  // A store that has never been written has no mark to tell its changes by.
  if (stamp == 0 || text.size() > maxBytes_ - bytes_) return;
  kept_.emplace(key, Kept{stamp, text});
  bytes_ += text.size();
}

WorldSave saveWorld(const World& world, const ComponentRegistry& registry, StoreTexts* texts) {
  WorldSave save = withoutStores(world);
  forEachSavedStore(world, registry, [&](const std::string& key, const AnyComponentStore& store) {
    if (texts) {
      if (const json::Bytes* kept = texts->find(key, store.stamp)) {
        save.components.emplace(key, *kept);
        return;
      }
    }
    json::Writer out;
    registry.writeStore(key, store, save.livingEntities, out);
    const auto& written = save.components.emplace(key, out.take()).first->second;
    if (texts) texts->keep(key, store.stamp, written);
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
