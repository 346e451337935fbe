/*
 * Turns a spawner's weights into an index that its candidate list can hold.
 */
#include "ecs/components/world_objects.h"

#include <algorithm>

#include "ecs/seeded_rng.h"

namespace tolvex {

std::optional<std::size_t> Spawner::pickIndex(SeededRNG& rng) const {
  if (candidates.empty() || weights.empty()) return std::nullopt;
  if (weights.size() <= candidates.size()) return rng.weightedPick(weights);
  // Weights {1, 1, 6} for 2 candidates become {1, 1}, drawn against 2, not 8.
  const std::vector<std::int64_t> paired(weights.begin(),
                                         weights.begin() + static_cast<std::ptrdiff_t>(candidates.size()));
  return rng.weightedPick(paired);
}

}  // namespace tolvex
