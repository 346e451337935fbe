#include "ecs/component_registry.h"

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
  const auto it = registrations_.find(key);
  if (it == registrations_.end()) throw RegistryError::unknownComponentKey(key);
  return it->second;
}

std::any ComponentRegistry::decode(const std::string& key, const json::Bytes& jsonData) const {
  const auto& r = registration(key);
  return r.decode(json::parse(jsonData));
}

std::any ComponentRegistry::decode(const std::string& key, const json::Value& value) const {
  return registration(key).decode(value);
}

void ComponentRegistry::addComponent(const std::string& key, const json::Bytes& jsonData, Entity entity,
                                     World& world) const {
  const auto& r = registration(key);
  r.addToWorld(world, entity, r.decode(json::parse(jsonData)));
}

void ComponentRegistry::addComponent(const std::string& key, const json::Value& value, Entity entity,
                                     World& world) const {
  const auto& r = registration(key);
  r.addToWorld(world, entity, r.decode(value));
}

void ComponentRegistry::restoreComponents(const std::string& key, const json::Bytes& data, World& world) const {
  const auto& r = registration(key);
  r.restoreAll(data, world);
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
