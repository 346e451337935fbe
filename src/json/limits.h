// Limits of the JSON layer for input that comes from files and the network.
#pragma once

#include <cstddef>

namespace tolvex::json {

// The parser recurses once per nesting level; hostile input with a million
// opening brackets must not exhaust the stack. Real documents (saved games,
// content, messages) nest fewer than 16 levels.
inline constexpr std::size_t maxNestingDepth = 256;

}  // namespace tolvex::json
