/*
 * Registers the slices in ascending order, which keeps the order of the list, then prints the key
 * count.
 */
#include "ecs/component_bootstrap.h"

#include <iostream>

#include "ecs/component_bootstrap_slices.h"
#include "ecs/component_registry.h"

namespace tolvex::ComponentBootstrap {

void registerAll(ComponentRegistry& registry) {
  // Each slice needs its own call here, so a change of sliceCount means changing these lines.
  detail::registerSlice<0>(registry);
  detail::registerSlice<1>(registry);
  detail::registerSlice<2>(registry);
  detail::registerSlice<3>(registry);
  detail::registerSlice<4>(registry);
  detail::registerSlice<5>(registry);
  std::cout << "[Bootstrap] Registered " << registry.allKeys().size() << " component types" << std::endl;
}

void registerAll() { registerAll(ComponentRegistry::shared()); }

}  // namespace tolvex::ComponentBootstrap
