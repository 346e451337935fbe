// Ties each component type to its JSON key ("health" to Health) and does
// everything that starts from a key rather than a type: decoding a component,
// adding one given as JSON to an entity, restoring a whole saved store.
// Content files, saved games and replication name components only by key.
//
// One registry serves the whole process (shared()); every world's start
// registers all types again, each registration replacing the one under the
// same key, so worlds opened one after another share it safely.
#pragma once

#include <algorithm>
#include <any>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ecs/component_store.h"
#include "ecs/entity.h"
#include "ecs/world.h"
#include "json/json.h"
#include "json/reader.h"
#include "json/text.h"
#include "json/writer.h"

namespace tolvex {

class RegistryError : public std::runtime_error {
 public:
  enum class Case { unknownComponentKey, unregisteredType, typeMismatch };

  // "No component registered for key: <key>"
  static RegistryError unknownComponentKey(const std::string& key);
  // "Component type not registered: <name>"
  static RegistryError unregisteredType(const std::string& typeName);
  // "Type mismatch, expected: <name>"
  static RegistryError typeMismatch(const std::string& expected);

  Case errorCase() const { return case_; }
  // The key or type name the error names.
  const std::string& subject() const { return subject_; }

 private:
  RegistryError(Case c, std::string subject, const std::string& text)
      : std::runtime_error(text), case_(c), subject_(std::move(subject)) {}
  Case case_;
  std::string subject_;
};

class ComponentRegistry {
 public:
  static ComponentRegistry& shared();

  // Adds or replaces the registration of `key`, and makes `key` the key of T
  // (a type registered again under a second key answers the second one;
  // both keys still decode).
  template <Component T>
  void registerType(const std::string& key);

  // One component of the key's type, read from JSON, as std::any holding a T.
  // RegistryError for a key not registered (before any byte is read); the
  // decoder's own error for bad JSON.
  std::any decode(const std::string& key, const json::Bytes& jsonData) const;
  std::any decode(const std::string& key, const json::Value& value) const;

  // Decodes and adds (replacing) to the entity; throws like decode and leaves
  // the entity unchanged on failure.
  void addComponent(const std::string& key, const json::Bytes& jsonData, Entity entity, World& world) const;
  void addComponent(const std::string& key, const json::Value& value, Entity entity, World& world) const;
  // Removes the entity's component of the key's type; a key not registered
  // is ignored.
  void removeComponent(const std::string& key, Entity entity, World& world) const;

  // Reads a whole saved store (an object from decimal entity id to record)
  // into the world. Member names that are not decimal unsigned 64-bit numbers
  // ("abc", "-1") are skipped; "+7" reads as 7. Everything is decoded and
  // checked before anything is added, so a failure adds nothing: a member
  // whose entity is not alive fails with WorldRestoreError.
  void restoreComponents(const std::string& key, const json::Bytes& data, World& world) const;

  // Writes the store saved under `key` as the JSON object a saved game keeps
  // for it, the text encodeContents gives: its members in ascending id order,
  // each straight from its field table. `living` holds the world's living ids
  // in ascending order; a store holding a good part of them is written by
  // walking those instead of sorting its own. RegistryError for a key not
  // registered or registered for another type than the store's; encoding
  // errors pass on.
  void writeStore(const std::string& key, const AnyComponentStore& store, std::span<const EntityID> living,
                  json::Writer& out) const;

  // Each key a saved game keeps a store under, with the type saved under it
  // (the type last registered under the key, when that is still the type's
  // own key), ascending by key.
  std::vector<std::pair<std::string, ComponentTypeID>> savedTypes() const;

  std::optional<std::string> key(ComponentTypeID type) const;
  template <class T>
  std::optional<std::string> keyFor() const {
    return key(componentTypeID<T>());
  }

  // Every registered key once, in no particular order.
  std::vector<std::string> allKeys() const;

 private:
  struct Registration {
    std::string key;
    ComponentTypeID type = nullptr;
    std::function<std::any(const json::Value&)> decode;
    // Adds the value when it holds the registration's type; anything else is
    // ignored.
    std::function<void(World&, Entity, const std::any&)> addToWorld;
    std::function<void(const json::Bytes&, World&)> restoreAll;
    void (*removeFromWorld)(World&, Entity) = nullptr;
    // Called only with a store of `type`.
    void (*writeAll)(const AnyComponentStore&, std::span<const EntityID>, json::Writer&) = nullptr;
  };

  const Registration& registration(const std::string& key) const;

  template <Component T>
  static void restoreAll(const std::string& key, const json::Bytes& data, World& world);
  template <Component T>
  static bool readMembers(std::string_view storeText, const World& world, std::vector<std::pair<Entity, T>>& members);
  template <Component T>
  static void readMembersThroughTree(const std::string& key, const json::Bytes& data, const World& world,
                                     std::vector<std::pair<Entity, T>>& members);
  template <Component T>
  static void writeAll(const AnyComponentStore& store, std::span<const EntityID> living, json::Writer& out);

  // How many members ahead a store's writing fetches their components.
  static constexpr std::size_t prefetchAhead = 8;

  std::unordered_map<std::string, Registration> registrations_;
  std::unordered_map<ComponentTypeID, std::string> keysByType_;
};

template <Component T>
void ComponentRegistry::registerType(const std::string& key) {
  Registration r;
  r.key = key;
  r.type = componentTypeID<T>();
  r.decode = [](const json::Value& value) -> std::any { return json::Codec<T>::decode(value); };
  r.addToWorld = [](World& world, Entity entity, const std::any& value) {
    if (const T* typed = std::any_cast<T>(&value)) world.addComponent(*typed, entity);
  };
  r.restoreAll = [key](const json::Bytes& data, World& world) { restoreAll<T>(key, data, world); };
  r.removeFromWorld = [](World& world, Entity entity) { world.removeComponent<T>(entity); };
  r.writeAll = &writeAll<T>;
  registrations_.insert_or_assign(key, std::move(r));
  keysByType_.insert_or_assign(componentTypeID<T>(), key);
}

template <Component T>
void ComponentRegistry::restoreAll(const std::string& key, const json::Bytes& data, World& world) {
  std::vector<std::pair<Entity, T>> members;
  // In one pass when the text is what the writer produces; anything else
  // (or any fault) is read again through the tree, whose outcome and error
  // sentences are the rules.
  if (!readMembers<T>(json::asText(data), world, members)) {
    members.clear();
    readMembersThroughTree<T>(key, data, world, members);
  }

  // Added only after every member decoded: a failed restore adds nothing.
  world.reserveComponents<T>(members.size());
  for (auto& [entity, component] : members) world.addComponent(std::move(component), entity);
}

template <Component T>
bool ComponentRegistry::readMembers(std::string_view storeText, const World& world,
                                    std::vector<std::pair<Entity, T>>& members) {
  try {
    json::Reader in(storeText);
    if (in.peek() != json::Reader::Kind::object) return false;
    in.beginObject();
    bool first = true;
    std::string_view name;
    while (in.nextMember(first, name)) {
      const auto id = text::parseUnsigned(name);
      if (!id) {
        in.skip();
        continue;
      }
      if (!world.isAlive(Entity{*id})) return false;
      members.emplace_back(Entity{*id}, json::read<T>(in));
    }
    in.finish();
    return true;
  } catch (const json::Unstreamable&) {
  } catch (const json::DecodeError&) {
  }
  return false;
}

template <Component T>
void ComponentRegistry::readMembersThroughTree(const std::string& key, const json::Bytes& data, const World& world,
                                               std::vector<std::pair<Entity, T>>& members) {
  auto take = [&](std::string_view name, const json::Value& value) {
    const auto id = text::parseUnsigned(name);
    if (!id) return;
    const Entity entity{*id};
    if (!world.isAlive(entity)) {
      throw WorldRestoreError("Saved component '" + key + "' belongs to " + entity.description() +
                              ", which is not among the living entities.");
    }
    try {
      members.emplace_back(entity, json::Codec<T>::decode(value));
    } catch (const json::DecodeError& e) {
      json::detail::rethrowWithKey(e, name);
    }
  };

  // The store is one document, judged whole by the parser: a member's text
  // parsed on its own would pass what the document may not hold (a byte
  // order mark after a colon, a nesting that is within the limit only when
  // counted from the member). The tree's size is bounded by the parser.
  const auto object = json::parse(data);
  if (!object.is_object()) json::detail::typeMismatch(object, "an object");
  members.reserve(object.size());
  for (const auto& [name, value] : object.items()) take(name, value);
}

template <Component T>
void ComponentRegistry::writeAll(const AnyComponentStore& store, std::span<const EntityID> living, json::Writer& out) {
  const auto& storage = static_cast<const ComponentStore<T>&>(store).storage;
  const auto member = [&out](EntityID id, const T& value) {
    out.key(id);
    json::write(out, value);
    out.boundary();
  };

  // The members in ascending id order, gathered in one tight loop before
  // any text is written, which would push the table out of the cache.
  // Looking every living id up costs less than walking the store's own
  // order (a jump through the heap per member) and sorting that, unless the
  // store holds only a few of them.
  std::vector<std::pair<EntityID, const T*>> members;
  members.reserve(storage.size());
  if (storage.size() >= living.size() / 16) {
    for (const EntityID id : living) {
      const auto it = storage.find(Entity{id});
      if (it != storage.end()) members.emplace_back(id, &it->second);
    }
  }
  // Also for a member of an entity that is not among the living, which the
  // World never keeps: written like the others, in id order.
  if (members.size() != storage.size()) {
    members.clear();
    for (const auto& [entity, value] : storage) members.emplace_back(entity.id, &value);
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  out.beginObject();
  for (std::size_t i = 0; i < members.size(); ++i) {
    // The components lie all over the heap: each is fetched ahead of its
    // turn.
    if (i + prefetchAhead < members.size()) __builtin_prefetch(members[i + prefetchAhead].second);
    member(members[i].first, *members[i].second);
  }
  out.endObject();
}

}  // namespace tolvex
