// Saving a World straight from its stores, through its public face: each
// component is written from its field table (no tree per record), and the
// living ids are sorted once and walked instead of sorting every store. The
// results are byte for byte those of World::encodeForSave and the tree.
#pragma once

#include "ecs/world.h"
#include "ecs/world_save.h"
#include "json/writer.h"

namespace tolvex {

class ComponentRegistry;

// The world's save, each store's JSON written straight from its components.
WorldSave saveWorld(const World& world, const ComponentRegistry& registry);

// Writes the world as the JSON object of its WorldSave, each store's JSON
// Base64-encoded into `out` as it is produced: the same text as writing
// saveWorld(world, registry), without ever holding a store's JSON whole.
void writeWorld(json::Writer& out, const World& world, const ComponentRegistry& registry);

}  // namespace tolvex
