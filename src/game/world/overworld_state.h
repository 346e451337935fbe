// The overworld the generation rules keep on the rules object: the map built
// from the world layout and the chunks already generated.
#pragma once

#include <set>

#include "ecs/grid.h"
#include "game/world/world_map.h"

namespace tolvex {

struct OverworldState {
  // Built from content.world at start-up; the empty layout's map until then.
  WorldMap map;
  std::set<ChunkCoord> generatedChunks;
};

}  // namespace tolvex
