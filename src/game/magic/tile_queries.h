// Whether something of a kind stands on a tile of a map.
#pragma once

#include "ecs/components/places.h"
#include "ecs/world.h"

namespace tolvex {

template <Component T>
bool standsOn(const World& world, MapID::Map map, TileCoord tile) {
  for (const Entity entity : world.entitiesAt(map, tile)) {
    if (world.hasComponent<T>(entity)) return true;
  }
  return false;
}

}  // namespace tolvex
