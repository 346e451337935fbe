// The state that the magic, travel and places rules keep on the rules object,
// apart from the heroes' own.
#pragma once

#include <map>

#include "ecs/grid.h"

namespace tolvex {

struct MagicState {
  bool cityGenerated = false;
  // Per training-grounds spot, the game time at which its creature returns.
  std::map<TileCoord, double> trainingRespawnAt;
};

}  // namespace tolvex
