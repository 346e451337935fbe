/*
 * Computes a status's stack counts on first and repeated application.
 */
#include "content/status_definition.h"

#include <algorithm>

#include "ecs/components/saturating.h"

namespace tolvex {

std::int64_t StatusDefinition::initialStacks(std::int64_t requested) const {
  return isStackable() ? std::min(requested, resolvedMaxStacks()) : 1;
}

std::int64_t StatusDefinition::stacksAfterReapplying(std::int64_t current, std::int64_t requested) const {
  if (!isStackable()) return std::min<std::int64_t>(current, 1);
  // The saturating add keeps a huge request from overflowing before the cap is applied.
  return std::min(saturating::add(current, requested), resolvedMaxStacks());
}

}  // namespace tolvex
