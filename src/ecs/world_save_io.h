// Saving a World straight from its stores, through its public face: each
// component is written from its field table (no tree per record), and the
// living ids are sorted once and walked instead of sorting every store. The
// results are byte for byte those of World::encodeForSave and the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "ecs/world.h"
#include "ecs/world_save.h"
#include "json/writer.h"

namespace tolvex {

class ComponentRegistry;

// Each store's JSON as last written, with the store's mark at the time
// (World::stampOf): a store whose mark has not moved holds what it held, so
// its text is taken again rather than written again. A host saves its world
// for every join, a few seconds apart, and most stores (names, cards, what
// items are) change far less often than that. Stores are kept while their
// texts together stay within `maxBytes`, so that a large world is not held
// twice over.
class StoreTexts {
 public:
  // 8 MiB: the whole of a world of thousands of entities, which a host
  // welcomes a player into in a few milliseconds.
  static constexpr std::size_t defaultMaxBytes = std::size_t{8} * 1024 * 1024;
  explicit StoreTexts(std::size_t maxBytes = defaultMaxBytes) : maxBytes_(maxBytes) {}

  // The text kept for the store under `key` when it was written at `stamp`.
  const json::Bytes* find(const std::string& key, std::uint64_t stamp) const;
  // Keeps `text` as the store's at `stamp`, if there is room for it.
  void keep(const std::string& key, std::uint64_t stamp, const json::Bytes& text);
  std::size_t bytes() const { return bytes_; }

 private:
  struct Kept {
    std::uint64_t stamp = 0;
    json::Bytes text;
  };
  std::map<std::string, Kept> kept_;
  std::size_t bytes_ = 0;
  std::size_t maxBytes_;
};

// The world's save, each store's JSON written straight from its components,
// or taken from `texts` when the store has not changed since it was kept
// there; the stores written are kept there for next time.
WorldSave saveWorld(const World& world, const ComponentRegistry& registry, StoreTexts* texts = nullptr);

// Writes the world as the JSON object of its WorldSave, each store's JSON
// Base64-encoded into `out` as it is produced: the same text as writing
// saveWorld(world, registry), without ever holding a store's JSON whole.
void writeWorld(json::Writer& out, const World& world, const ComponentRegistry& registry);

}  // namespace tolvex
