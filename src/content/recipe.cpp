/*
 * Turns a recipe's optional skill text into a SkillID.
 */
#include "content/recipe.h"

namespace tolvex {

std::optional<SkillID> InteractionRule::skillID() const {
  if (!skill) return std::nullopt;
  return json::enumFromText<SkillID>(*skill);
}

}  // namespace tolvex
