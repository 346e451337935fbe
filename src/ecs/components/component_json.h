// Small helpers for the components whose decoders fill a key from another
// key's value (`Mana`, `Equippable`).
#pragma once

#include <string_view>

#include "json/json.h"

namespace tolvex::componentjson {

// Absent and null read alike, as for every defaulted key.
inline bool isAbsent(const json::Value& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null();
}

}  // namespace tolvex::componentjson
