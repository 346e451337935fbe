// How strongly a hero casts a spell: the magery margin over the spell's
// minimum (negative below it) and the two shares it adds.
#pragma once

#include <cstdint>

namespace tolvex {

struct SpellPower {
  double margin = 0;
  double skill = 0;      // max(margin, 0) / 150
  double intellect = 0;  // intellect / 250
  // Effect amounts grow with skill, intellect and the cast's quality.
  double multiplier(std::int64_t tier) const;
  // Status turns and summon durations grow with skill and quality only.
  double durationMultiplier(std::int64_t tier) const;
};

}  // namespace tolvex
