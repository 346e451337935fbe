/*
 * Compiles the registration of list positions 27 to 35, counted from 0.
 */
#include "ecs/component_bootstrap_slices.h"

namespace tolvex::ComponentBootstrap::detail {

template void registerSlice<3>(ComponentRegistry&);

}  // namespace tolvex::ComponentBootstrap::detail
