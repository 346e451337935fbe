// What makes a creature act on its own.
#pragma once

#include <cstdint>
#include <string_view>

#include "json/json.h"

namespace tolvex {

// An aggro range of 0 makes a creature passive. The two times are working
// state of the creature rules and are never coded, so every decoded
// CreatureAI starts with both at 0.
struct CreatureAI {
  static constexpr std::string_view componentKey = "ai";
  std::int64_t aggroRange = 4;
  double wanderInterval = 3.0;
  double chaseInterval = 0.8;
  double attackInterval = 1.0;
  double lastMoveTime = 0.0;
  double lastAttackTime = 0.0;

  static constexpr auto jsonFields() {
    return json::fields(json::defaultedField("aggro_range", &CreatureAI::aggroRange),
                      json::defaultedField("wander_interval", &CreatureAI::wanderInterval),
                      json::defaultedField("chase_interval", &CreatureAI::chaseInterval),
                      json::defaultedField("attack_interval", &CreatureAI::attackInterval));
  }
};

}  // namespace tolvex
