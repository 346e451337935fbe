// The records of the combat and creature rules that saves carry.
#pragma once

#include <optional>

#include "ecs/entity.h"
#include "json/json.h"

namespace tolvex {

// A legend's lair: its creature while the legend walks the world, and the
// earliest game time at which it may rise again. Kept per legend id.
struct LegendLair {
  std::optional<EntityID> creatureID = std::nullopt;
  double respawnAt = 0;

  friend bool operator==(const LegendLair&, const LegendLair&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::optionalField("creatureID", &LegendLair::creatureID),
                      json::field("respawnAt", &LegendLair::respawnAt));
  }
};

}  // namespace tolvex
