// Turning rule arithmetic back into whole numbers. Amounts come from content
// and saved games, so a product may lie far outside any sensible value; the
// results stop at the 64-bit range's ends (and a NaN reads 0) instead of
// being undefined.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tolvex {

// Toward zero.
inline std::int64_t truncatedInt(double value) {
  if (std::isnan(value)) return 0;
  constexpr double limit = 9.2233720368547748e18;  // the last double below 2^63
  if (value >= limit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// To the nearest whole number, halves away from zero.
inline std::int64_t roundedInt(double value) { return truncatedInt(std::round(value)); }

}  // namespace tolvex
