/*
 * Turns a component's string key into work on its C++ type. Each key leads to a Registration whose
 * stored functions were bound to one type by registerType, so the methods here find that record
 * and pass the call on without knowing the type. A second map leads from type to key, and the two
 * can disagree once a key or a type has been registered again.
 */
#include "ecs/component_registry.h"

#include <algorithm>

namespace tolvex {

RegistryError RegistryError::unknownComponentKey(const std::string& key) {
  return {Case::unknownComponentKey, key, "No component registered for key: " + key};
}

RegistryError RegistryError::unregisteredType(const std::string& typeName) {
  return {Case::unregisteredType, typeName, "Component type not registered: " + typeName};
}

RegistryError RegistryError::typeMismatch(const std::string& expected) {
  return {Case::typeMismatch, expected, "Type mismatch, expected: " + expected};
}

std::optional<std::string> registryKey(const ComponentRegistry& registry, ComponentTypeID type) {
  return registry.key(type);
}

ComponentRegistry& ComponentRegistry::shared() {
  static ComponentRegistry registry;
  return registry;
}

const ComponentRegistry::Registration& ComponentRegistry::registration(const std::string& key) const {
  // The reference points into the map: adding other keys leaves it valid, while registering the
  // same key again overwrites the record it refers to.
  const auto it = registrations_.find(key);
  if (it == registrations_.end()) throw RegistryError::unknownComponentKey(key);
  return it->second;
}

std::any ComponentRegistry::decode(const std::string& key, const json::Bytes& jsonData) const {
  // Looked up before parsing, so an unknown key is reported even when the JSON is bad too.
  const auto& r = registration(key);
  return r.decode(json::parse(jsonData));
}

std::any ComponentRegistry::decode(const std::string& key, const json::Value& value) const {
  return registration(key).decode(value);
}

void ComponentRegistry::addComponent(const std::string& key, const json::Bytes& jsonData, Entity entity,
                                     World& world) const {
  const auto& r = registration(key);
  // The decoded value is an argument, so decoding has finished, or thrown, before addToWorld
  // touches the world.
  r.addToWorld(world, entity, r.decode(json::parse(jsonData)));
}

void ComponentRegistry::addComponent(const std::string& key, const json::Value& value, Entity entity,
                                     World& world) const {
  const auto& r = registration(key);
  r.addToWorld(world, entity, r.decode(value));
}

void ComponentRegistry::removeComponent(const std::string& key, Entity entity, World& world) const {
  const auto found = registrations_.find(key);
  if (found != registrations_.end()) found->second.removeFromWorld(world, entity);
}

void ComponentRegistry::restoreComponents(const std::string& key, const json::Bytes& data, World& world) const {
  const auto& r = registration(key);
  r.restoreAll(data, world);
}

void ComponentRegistry::writeStore(const std::string& key, const AnyComponentStore& store,
                                   std::span<const EntityID> living, json::Writer& out) const {
  const auto& r = registration(key);
  // The one downcast of a store: only to the type registered under its key.
  if (r.type != store.typeID()) throw RegistryError::typeMismatch(key);
  // writeAll casts the store statically with no check of its own, so the type comparison must come
  // first.
  r.writeAll(store, living, out);
}

std::vector<std::pair<std::string, ComponentTypeID>> ComponentRegistry::savedTypes() const {
  std::vector<std::pair<std::string, ComponentTypeID>> out;
  for (const auto& [type, key] : keysByType_) {
    const auto it = registrations_.find(key);
    // With T registered under "a" and then "b", only "b" is listed for T. If U then takes "b", T's
    // entry fails this test and "b" is listed with U.
    if (it != registrations_.end() && it->second.type == type) out.emplace_back(key, type);
  }
  // Hash map order is unspecified, hence the sort. A key appears at most once, so the type
  // pointers never decide the order.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::string> ComponentRegistry::key(ComponentTypeID type) const {
  const auto it = keysByType_.find(type);
  if (it == keysByType_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> ComponentRegistry::allKeys() const {
  std::vector<std::string> keys;
  keys.reserve(registrations_.size());
  for (const auto& [key, r] : registrations_) keys.push_back(key);
  return keys;
}

}  // namespace tolvex
