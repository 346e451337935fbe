// The lists the creature pass fills afresh every frame. They are kept from
// one pass to the next only so that their room is not asked for again each
// frame; nothing in them carries over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ecs/entity.h"
#include "ecs/grid.h"

namespace tolvex {

struct CreaturePassLists {
  // A block of ground and one hero whose waking range reaches into it.
  struct BlockHero {
    std::int64_t bx = 0;
    std::int64_t by = 0;
    std::size_t hero = 0;
    friend auto operator<=>(const BlockHero&, const BlockHero&) = default;
  };
  // A creature found in a block, the place it was found at and its nearest
  // hero there (an index into the pass's heroes and the distance).
  struct Near {
    Entity creature;
    TileCoord at;
    std::pair<std::size_t, std::int64_t> nearest;
  };

  std::vector<BlockHero> blocks;
  std::vector<Near> near;
  std::vector<Entity> order;
};

}  // namespace tolvex
