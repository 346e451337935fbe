#include "ecs/component_registry.h"

namespace tolvex {

namespace detail {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skipSpace(std::string_view text, std::size_t& at) {
  while (at < text.size() && isSpace(text[at])) ++at;
}

}  // namespace

std::optional<std::vector<std::pair<std::string_view, std::string_view>>> splitStoreMembers(std::string_view text) {
  std::vector<std::pair<std::string_view, std::string_view>> members;
  std::size_t at = 0;
  skipSpace(text, at);
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  ++at;
  skipSpace(text, at);
  if (at < text.size() && text[at] == '}') {
    ++at;
    skipSpace(text, at);
    if (at != text.size()) return std::nullopt;
    return members;
  }
  while (true) {
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    const std::size_t nameStart = ++at;
    while (at < text.size() && text[at] != '"') {
      const auto c = static_cast<unsigned char>(text[at]);
      if (c < 0x20 || c > 0x7e || c == '\\') return std::nullopt;
      ++at;
    }
    if (at >= text.size()) return std::nullopt;
    const auto name = text.substr(nameStart, at - nameStart);
    ++at;
    skipSpace(text, at);
    if (at >= text.size() || text[at] != ':') return std::nullopt;
    ++at;

    // The value runs to the first ',' or '}' outside strings and brackets.
    const std::size_t valueStart = at;
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      if (inString) {
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          inString = false;
        }
      } else if (c == '"') {
        inString = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth == 0) break;
        --depth;
      } else if (c == ',' && depth == 0) {
        break;
      }
    }
    if (at >= text.size() || inString || depth != 0) return std::nullopt;
    members.emplace_back(name, text.substr(valueStart, at - valueStart));
    if (text[at] == '}') {
      ++at;
      skipSpace(text, at);
      if (at != text.size()) return std::nullopt;
      return members;
    }
    if (text[at] != ',') return std::nullopt;
    ++at;
    skipSpace(text, at);
  }
}

}  // namespace detail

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
