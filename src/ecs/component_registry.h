// Ties each component type to its JSON key ("health" to Health) and does
// everything that starts from a key rather than a type: decoding a component,
// adding one given as JSON to an entity, restoring a whole saved store.
// Content files, saved games and replication name components only by key.
//
// One registry serves the whole process (shared()); every world's start
// registers all types again, each registration replacing the one under the
// same key, so worlds opened one after another share it safely.
#pragma once

#include <any>
#include <functional>
#include <optional>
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
#include "json/text.h"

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

  // Reads a whole saved store (an object from decimal entity id to record)
  // into the world. Member names that are not decimal unsigned 64-bit numbers
  // ("abc", "-1") are skipped; "+7" reads as 7. Everything is decoded and
  // checked before anything is added, so a failure adds nothing: a member
  // whose entity is not alive fails with WorldRestoreError.
  void restoreComponents(const std::string& key, const json::Bytes& data, World& world) const;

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
    std::function<std::any(const json::Value&)> decode;
    // Adds the value when it holds the registration's type; anything else is
    // ignored.
    std::function<void(World&, Entity, const std::any&)> addToWorld;
    std::function<void(const json::Bytes&, World&)> restoreAll;
  };

  const Registration& registration(const std::string& key) const;

  template <Component T>
  static void restoreAll(const std::string& key, const json::Bytes& data, World& world);

  std::unordered_map<std::string, Registration> registrations_;
  std::unordered_map<ComponentTypeID, std::string> keysByType_;
};

template <Component T>
void ComponentRegistry::registerType(const std::string& key) {
  Registration r;
  r.key = key;
  r.decode = [](const json::Value& value) -> std::any { return json::Codec<T>::decode(value); };
  r.addToWorld = [](World& world, Entity entity, const std::any& value) {
    if (const T* typed = std::any_cast<T>(&value)) world.addComponent(*typed, entity);
  };
  r.restoreAll = [key](const json::Bytes& data, World& world) { restoreAll<T>(key, data, world); };
  registrations_.insert_or_assign(key, std::move(r));
  keysByType_.insert_or_assign(componentTypeID<T>(), key);
}

template <Component T>
void ComponentRegistry::restoreAll(const std::string& key, const json::Bytes& data, World& world) {
  std::vector<std::pair<Entity, T>> members;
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

  // Member by member when the store's text is plainly well-formed, which is
  // what the writer produces: the DOM of a 100,000-member object costs more
  // than all the records in it. Anything else goes through the full parser,
  // which refuses it with the decoder's own error.
  if (const auto split = json::splitObjectMembers(json::asText(data))) {
    members.reserve(split->size());
    for (const auto& [name, valueText] : *split) take(name, json::parse(valueText));
  } else {
    const auto object = json::parse(data);
    if (!object.is_object()) json::detail::typeMismatch(object, "an object");
    members.reserve(object.size());
    for (const auto& [name, value] : object.items()) take(name, value);
  }

  // Added only after every member decoded: a failed restore adds nothing.
  world.reserveComponents<T>(members.size());
  for (auto& [entity, component] : members) world.addComponent(std::move(component), entity);
}

}  // namespace tolvex
