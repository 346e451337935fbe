// One store per component type. The World reaches a store either typed
// (ComponentStore<T>) or through AnyComponentStore, the face that saving,
// destroying and replication use without knowing the type.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ecs/entity.h"
#include "json/json.h"

namespace tolvex {

// One value per component type, usable as a map key and in a change-log
// touch. It is the address of a per-type tag, so it is stable for the life of
// the process but means nothing across processes: never save or send it.
using ComponentTypeID = const void*;

namespace detail {
template <class T>
inline constexpr char componentTypeTag = 0;
}  // namespace detail

template <class T>
ComponentTypeID componentTypeID() {
  return &detail::componentTypeTag<std::remove_cvref_t<T>>;
}

// A small number per component type, handed out in the order the types are
// first asked for, so that the World can reach a typed store by index
// instead of by hashing. Like ComponentTypeID it means nothing across
// processes.
std::size_t nextComponentTypeIndex();

namespace detail {
template <class T>
std::size_t componentTypeIndex() {
  static const std::size_t index = nextComponentTypeIndex();
  return index;
}
}  // namespace detail

template <class T>
std::size_t componentTypeIndex() {
  return detail::componentTypeIndex<std::remove_cvref_t<T>>();
}

// What every component type is: a copyable value record that the JSON layer
// can write and read (fields, hand-written toJson/fromJson, or a marker).
template <class T>
concept Component = std::copy_constructible<T> && requires(const T& value, const json::Value& v) {
  { json::Codec<T>::encode(value) } -> std::convertible_to<json::Value>;
  { json::Codec<T>::decode(v) } -> std::same_as<T>;
};

class ComponentRegistry;

// The registry's key of a type, without needing the registry's definition
// here (the registry itself needs the World, which needs the stores).
std::optional<std::string> registryKey(const ComponentRegistry& registry, ComponentTypeID type);

class AnyComponentStore {
 public:
  virtual ~AnyComponentStore() = default;

  virtual ComponentTypeID typeID() const = 0;
  virtual void remove(Entity entity) = 0;
  virtual bool has(Entity entity) const = 0;
  virtual std::size_t count() const = 0;

  // The whole-store encoding for a saved game: (key, one JSON object whose
  // member names are the entity ids in decimal and whose values are the
  // components). Absent when the store is empty or its type has no key.
  // Members are written in ascending id order so that equal worlds give equal
  // files. Encoding errors pass on.
  virtual std::optional<std::pair<std::string, json::Bytes>> encodeContents(
      const ComponentRegistry& registry) const = 0;

  // The one-component encoding for replication: compact, every object's keys
  // sorted, so equal values give equal bytes. Absent when the entity has none.
  virtual std::optional<json::Bytes> encodeOne(Entity entity) const = 0;

  // The highest entity id holding a component here, if any.
  virtual std::optional<EntityID> highestEntityID() const = 0;

  // Set by World::logHolderChanges.
  bool logsHolders = false;
  // Set by World::indexPlacesOf.
  bool indexesPlaces = false;
  // Stamped by the World on every write to the store (see World::stampOf).
  std::uint64_t stamp = 0;
  // Set by World::keepHolderStamps: each holder's mark of its last write or
  // removal since `wholeStamp`, the mark of the last change of the whole
  // store (a restore or a mutable access), which every holder not listed
  // carries.
  bool keepsHolderStamps = false;
  std::unordered_map<Entity, std::uint64_t> holderStamps;
  std::uint64_t wholeStamp = 0;

  // A change of the whole store: every holder's mark moves with it.
  void stampWhole(std::uint64_t mark) {
    stamp = mark;
    wholeStamp = mark;
    holderStamps.clear();
  }
  // A write or removal of one holder's component.
  void stampHolder(Entity entity, std::uint64_t mark) {
    stamp = mark;
    if (keepsHolderStamps) holderStamps.insert_or_assign(entity, mark);
  }
  // A destroyed holder: its own mark is dropped, so that the list stays as
  // long as the living holders, and the mark of every holder not listed
  // moves in its place (rarely, and never too seldom).
  void stampDestroyed(Entity entity, std::uint64_t mark) {
    stamp = mark;
    if (!keepsHolderStamps) return;
    holderStamps.erase(entity);
    wholeStamp = mark;
  }
};

template <class T>
class ComponentStore final : public AnyComponentStore {
 public:
  std::unordered_map<Entity, T> storage;

  ComponentTypeID typeID() const override { return componentTypeID<T>(); }
  void remove(Entity entity) override { storage.erase(entity); }
  bool has(Entity entity) const override { return storage.contains(entity); }
  std::size_t count() const override { return storage.size(); }

  std::optional<std::pair<std::string, json::Bytes>> encodeContents(const ComponentRegistry& registry) const override {
    if (storage.empty()) return std::nullopt;
    auto key = registryKey(registry, typeID());
    if (!key) return std::nullopt;

    std::vector<const std::pair<const Entity, T>*> members;
    members.reserve(storage.size());
    for (const auto& member : storage) members.push_back(&member);
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first.id < b->first.id; });

    // Written member by member rather than as one big JSON object: the DOM
    // of a whole store would cost a sorted-map insert per entity and hold
    // every record twice.
    std::string text;
    text.reserve(members.size() * 48 + 2);
    text += '{';
    bool first = true;
    for (const auto* member : members) {
      if (!first) text += ',';
      first = false;
      text += '"';
      text += std::to_string(member->first.id);
      text += "\":";
      text += json::dump(json::Codec<T>::encode(member->second));
    }
    text += '}';
    return std::pair{std::move(*key), json::toBytes(text)};
  }

  std::optional<json::Bytes> encodeOne(Entity entity) const override {
    const auto it = storage.find(entity);
    if (it == storage.end()) return std::nullopt;
    return json::dumpBytes(json::Codec<T>::encode(it->second));
  }

  std::optional<EntityID> highestEntityID() const override {
    std::optional<EntityID> highest;
    for (const auto& [entity, value] : storage) {
      if (!highest || entity.id > *highest) highest = entity.id;
    }
    return highest;
  }
};

}  // namespace tolvex
