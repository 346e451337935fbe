/*
 * Scales a spell's cast time by surplus magery; 75 points or more halve it.
 */
#include "content/spell_definition.h"

#include <algorithm>

namespace tolvex {

double SpellDefinition::castDuration(double effectiveMagery) const {
  const double above = std::max(0.0, effectiveMagery - minSkill);
  return resolvedCastTime() * std::max(0.5, 1.0 - above / 150.0);
}

}  // namespace tolvex
