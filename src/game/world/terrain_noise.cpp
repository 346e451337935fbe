#include "game/world/terrain_noise.h"

#include <cmath>

namespace tolvex::terrain {
namespace {

// 2^62: far beyond any tile, well inside the range an int64 can hold, and
// exactly representable as a double.
constexpr double coordinateLimit = 4611686018427387904.0;

double pinned(double value) {
  if (std::isnan(value)) return 0.0;
  if (value > coordinateLimit) return coordinateLimit;
  if (value < -coordinateLimit) return -coordinateLimit;
  return value;
}

// The lattice neighbour one step up, wrapping like the hash arithmetic does.
std::int64_t next(std::int64_t value) { return static_cast<std::int64_t>(static_cast<std::uint64_t>(value) + 1); }

}  // namespace

double valueNoise(double x, double y, std::uint64_t seed) {
  x = pinned(x);
  y = pinned(y);
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const auto x0 = static_cast<std::int64_t>(fx);
  const auto y0 = static_cast<std::int64_t>(fy);
  const double tx = x - fx;
  const double ty = y - fy;
  const double sx = tx * tx * (3.0 - 2.0 * tx);
  const double sy = ty * ty * (3.0 - 2.0 * ty);
  const double h00 = hash01(x0, y0, seed);
  const double h10 = hash01(next(x0), y0, seed);
  const double h01 = hash01(x0, next(y0), seed);
  const double h11 = hash01(next(x0), next(y0), seed);
  const double bottom = h00 + (h10 - h00) * sx;
  const double top = h01 + (h11 - h01) * sx;
  return bottom + (top - bottom) * sy;
}

}  // namespace tolvex::terrain
