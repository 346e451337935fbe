// Registering a type instantiates its store, its JSON coding and its restore;
// for all 53 types in one translation unit that costs a minute and 2 GB of
// compiler memory (far more under the sanitizers). So the canonical list is
// registered in slices, each compiled in a file of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "ecs/component_bootstrap.h"
#include "ecs/component_registry.h"

namespace tolvex::ComponentBootstrap::detail {

inline constexpr std::size_t sliceSize = 9;
inline constexpr std::size_t sliceCount = 6;
static_assert(sliceSize * sliceCount >= RegisteredComponents::size, "a registered component has no slice");
static_assert(sliceSize * (sliceCount - 1) < RegisteredComponents::size, "a slice registers nothing");

// Registers the types at positions Slice × sliceSize onwards, in list order.
template <std::size_t Slice>
void registerSlice(ComponentRegistry& registry);

template <std::size_t Begin, std::size_t... I>
void registerAt(ComponentRegistry& registry, std::index_sequence<I...>) {
  (registry.registerType<RegisteredComponents::At<Begin + I>>(
       std::string(RegisteredComponents::At<Begin + I>::componentKey)),
   ...);
}

template <std::size_t Slice>
void registerSlice(ComponentRegistry& registry) {
  constexpr std::size_t begin = Slice * sliceSize;
  constexpr std::size_t end = std::min(begin + sliceSize, RegisteredComponents::size);
  registerAt<begin>(registry, std::make_index_sequence<end - begin>{});
}

// Each instantiated in its own file.
extern template void registerSlice<0>(ComponentRegistry&);
extern template void registerSlice<1>(ComponentRegistry&);
extern template void registerSlice<2>(ComponentRegistry&);
extern template void registerSlice<3>(ComponentRegistry&);
extern template void registerSlice<4>(ComponentRegistry&);
extern template void registerSlice<5>(ComponentRegistry&);

}  // namespace tolvex::ComponentBootstrap::detail
