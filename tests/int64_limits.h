// The ends of the int64 range, where the checked arithmetic of the grid,
// the components, the rules and the records is tested.
#pragma once

#include <cstdint>
#include <limits>

namespace tolvex::testing {

inline constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

}  // namespace tolvex::testing
