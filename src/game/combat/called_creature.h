// Creatures called up for one fight (an ambush, a legend's rally) rather
// than living in the world: they last a while and come looking from afar.
#pragma once

#include <algorithm>
#include <cstdint>

#include "ecs/components/all.h"
#include "ecs/world.h"

namespace tolvex {

// The creature vanishes at `expiresAt` and takes up a fight from at least
// `minAggro` tiles away.
inline void callToFight(World& world, Entity creature, double expiresAt, std::int64_t minAggro) {
  world.setComponent(DespawnTimer{expiresAt}, creature);
  if (auto ai = world.getComponent<CreatureAI>(creature)) {
    ai->aggroRange = std::max(ai->aggroRange, minAggro);
    world.setComponent(*ai, creature);
  }
}

}  // namespace tolvex
