// The world both ecs benchmarks measure: creatures with five components each,
// and the registry that knows those five types.
#pragma once

#include <string>

#include "ecs/component_registry.h"
#include "ecs/components/all.h"
#include "ecs/world.h"

namespace tolvex::bench {

inline constexpr int worldSize = 100'000;

inline const ComponentRegistry& registry() {
  // Built on the first call and shared by reference afterwards, so timed loops that call this
  // don't repeat the registration.
  static const ComponentRegistry r = [] {
    ComponentRegistry made;
    made.registerType<Position>(std::string(Position::componentKey));
    made.registerType<Health>(std::string(Health::componentKey));
    made.registerType<Name>(std::string(Name::componentKey));
    made.registerType<CardIdentity>(std::string(CardIdentity::componentKey));
    made.registerType<Attack>(std::string(Attack::componentKey));
    return made;
  }();
  return r;
}

// Component values depend only on the index, so fresh worlds filled with the same count hold the
// same data.
inline void fill(World& world, int count) {
  for (int i = 0; i < count; ++i) {
    const auto e = world.createEntity();
    // Row by row, one entity to a tile: i = 1234 lands on (-266, -49), and worldSize entities end
    // at (499, 49).
    world.addComponent(Position{TileCoord{i % 1000 - 500, i / 1000 - 50}}, e);
    // Current health cycles through 40 to 46, under the maximum of 60.
    world.addComponent(Health{40 + i % 7, 60}, e);
    world.addComponent(Name{"Cave Crab " + std::to_string(i)}, e);
    world.addComponent(CardIdentity{"cave_crab", CardType::creature}, e);
    world.addComponent(Attack{2, 6, 1, 0.05}, e);
  }
}

}  // namespace tolvex::bench
