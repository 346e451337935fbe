// What a cast acts on, planned when it starts and again when it completes,
// and the running tally of one resolving cast.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ecs/entity.h"
#include "ecs/grid.h"
#include "game/items/spell_power.h"
#include "game/magic/travel_records.h"

namespace tolvex {

struct CastPlan {
  std::optional<Entity> target = std::nullopt;  // an enemy, a ghost hero or the caster
  std::optional<TravelSpot> spot = std::nullopt;
  std::optional<GatePlan> gatePlan = std::nullopt;
  std::optional<TileCoord> summonTile = std::nullopt;
};

// The first status a cast applied, for its report line.
struct StatusTurns {
  std::string name;
  std::int64_t base = 0;
  std::int64_t turns = 0;
};

// Shared by every effect of one resolving cast and dropped when it is done.
struct SpellCast {
  SpellPower power;
  std::int64_t tier = 0;
  std::int64_t base = 0;   // the unscaled rolls of damage and heal effects
  std::int64_t total = 0;  // the same, scaled
  std::int64_t hits = 0;
  bool healed = false;
  std::optional<StatusTurns> statusTurns = std::nullopt;
  std::optional<TravelSpot> spot = std::nullopt;
  std::optional<GatePlan> gatePlan = std::nullopt;
  std::optional<TileCoord> summonTile = std::nullopt;

  SpellCast(SpellPower power, std::int64_t tier) : power(power), tier(tier) {}
  double multiplier() const { return power.multiplier(tier); }
  double durationMultiplier() const { return power.durationMultiplier(tier); }
};

}  // namespace tolvex
