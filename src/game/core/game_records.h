// The records of the game core that saved games and messages carry, in one
// include: the options, templates, journal and banner, scene events, rule
// state and merchant records have headers of their own; the last two records
// that saves carry whole are here.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "ecs/entity.h"
#include "game/core/character_template.h"
#include "game/core/journal_records.h"
#include "game/core/merchant_record.h"
#include "game/core/rules_state.h"
#include "game/core/scene_events.h"
#include "game/core/world_options.h"
#include "json/json.h"

namespace tolvex {

// A legend's lair: its creature while the legend walks the world, and the
// earliest game time at which it may rise again. Kept per legend id.
struct LegendLair {
  std::optional<EntityID> creatureID = std::nullopt;
  double respawnAt = 0;

  friend bool operator==(const LegendLair&, const LegendLair&) = default;
  static constexpr auto jsonFields() {
    return std::tuple{json::optionalField("creatureID", &LegendLair::creatureID),
                      json::field("respawnAt", &LegendLair::respawnAt)};
  }
};

// The order of a hero's pack, saved with the hero as its raw text.
enum class InventorySortMode { category, name, weight, value, manual };

}  // namespace tolvex

namespace tolvex::json {
template <>
struct EnumNames<InventorySortMode> {
  static constexpr std::array<std::string_view, 5> names{"category", "name", "weight", "value", "manual"};
};
}  // namespace tolvex::json

namespace tolvex {

inline std::string_view displayName(InventorySortMode mode) {
  switch (mode) {
    case InventorySortMode::category:
      return "Type";
    case InventorySortMode::name:
      return "Name";
    case InventorySortMode::weight:
      return "Heaviest";
    case InventorySortMode::value:
      return "Most valuable";
    case InventorySortMode::manual:
      return "As picked up";
  }
  return "Type";
}

// A saved text that names no mode restores as `category`.
inline InventorySortMode sortModeOrDefault(const std::optional<std::string>& text) {
  if (!text) return InventorySortMode::category;
  return json::enumFromText<InventorySortMode>(*text).value_or(InventorySortMode::category);
}

}  // namespace tolvex
