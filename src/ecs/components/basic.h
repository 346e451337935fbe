// Where an entity is, what it is called, how it is described, classified and
// drawn, and the gold a hero carries.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ecs/components/card_type.h"
#include "ecs/grid.h"
#include "json/json.h"

namespace tolvex {

struct Position {
  static constexpr std::string_view componentKey = "position";
  TileCoord tile;
  static constexpr auto jsonFields() { return json::fields(json::field("tile", &Position::tile)); }
};

struct Name {
  static constexpr std::string_view componentKey = "name";
  std::string value;
  static constexpr auto jsonFields() { return json::fields(json::field("value", &Name::value)); }
};

struct Description {
  static constexpr std::string_view componentKey = "description";
  std::string value;
  static constexpr auto jsonFields() { return json::fields(json::field("value", &Description::value)); }
};

// A set, written sorted, so that equal tag sets always encode to the same
// bytes (replication compares bytes).
struct Tags {
  static constexpr std::string_view componentKey = "tags";
  std::set<std::string> values;

  bool has(const std::string& word) const { return values.contains(word); }
  void add(const std::string& word) { values.insert(word); }
  void remove(const std::string& word) { values.erase(word); }

  static constexpr auto jsonFields() { return json::fields(json::field("values", &Tags::values)); }
};

struct SpriteInfo {
  static constexpr std::string_view componentKey = "sprite_info";
  std::string emoji;
  std::optional<std::string> artAsset;
  CardType cardType = CardType::resource;
  static constexpr auto jsonFields() {
    return json::fields(json::field("emoji", &SpriteInfo::emoji), json::optionalField("artAsset", &SpriteInfo::artAsset),
                      json::field("cardType", &SpriteInfo::cardType));
  }
};

struct Gold {
  static constexpr std::string_view componentKey = "gold";
  std::int64_t amount = 0;
  static constexpr auto jsonFields() { return json::fields(json::field("amount", &Gold::amount)); }
};

}  // namespace tolvex
