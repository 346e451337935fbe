// The state that the magic, travel and places rules keep on the rules object,
// apart from the heroes' own.
#pragma once

#include <map>

#include "ecs/grid.h"

namespace tolvex {

struct MagicState {
  bool cityGenerated = false;
  // Per training-grounds spot, the game time at which its creature returns,
  // as seen by the first hero of the roster who is in the training grounds.
  // Each hero keeps its own table (Hero::trainingRespawnAt), since every
  // hero inside has a level of its own; this one is only a copy of the first
  // such hero's, empty when none is inside, and is neither saved nor read by
  // the rules.
  std::map<TileCoord, double> trainingRespawnAt;
};

}  // namespace tolvex
