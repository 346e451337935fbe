#include "ecs/seeded_rng.h"

#include <utility>

namespace tolvex {

SeededRNG::SeededRNG(std::uint64_t seed) : state_(seed == 0 ? 1 : seed) {}

std::uint64_t SeededRNG::next() {
  std::uint64_t x = state_;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  state_ = x;
  return x;
}

double SeededRNG::nextDouble() {
  // The conversion rounds to nearest, ties to even, so the top 1024 outputs
  // become 2^64 and give exactly 1.0.
  return static_cast<double>(next()) * 0x1p-64;
}

std::int64_t SeededRNG::nextInt(std::int64_t lower, std::int64_t upper) {
  if (lower > upper) std::swap(lower, upper);
  // Unsigned arithmetic is exact modulo 2^64, so for every range that fits
  // this is lower + (x mod width) as signed arithmetic would give, and for the
  // whole 64-bit range (width 0 modulo 2^64) every output maps to one value.
  const std::uint64_t width = static_cast<std::uint64_t>(upper) - static_cast<std::uint64_t>(lower) + 1;
  const std::uint64_t x = next();
  const std::uint64_t offset = width == 0 ? x : x % width;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(lower) + offset);
}

bool SeededRNG::nextBool(double chance) { return chance > nextDouble(); }

std::size_t SeededRNG::weightedPick(const std::vector<std::int64_t>& weights) {
  if (weights.empty()) return 0;
  __int128 total = 0;
  for (const auto w : weights) total += w;
  if (total <= 0) return 0;
  __int128 r = static_cast<__int128>(static_cast<unsigned __int128>(next()) % static_cast<unsigned __int128>(total));
  for (std::size_t i = 0; i < weights.size(); ++i) {
    r -= weights[i];
    if (r < 0) return i;
  }
  return weights.size() - 1;
}

std::uint64_t SeededRNG::nextBelow(std::uint64_t upperBound) {
  if (upperBound == 0) return 0;
  unsigned __int128 m = static_cast<unsigned __int128>(next()) * upperBound;
  if (static_cast<std::uint64_t>(m) < upperBound) {
    const std::uint64_t threshold = (0 - upperBound) % upperBound;
    while (static_cast<std::uint64_t>(m) < threshold) m = static_cast<unsigned __int128>(next()) * upperBound;
  }
  return static_cast<std::uint64_t>(m >> 64);
}

std::optional<std::size_t> SeededRNG::randomIndex(std::size_t count) {
  if (count == 0) return std::nullopt;
  return static_cast<std::size_t>(nextBelow(count));
}

json::Value SeededRNG::toJson(const SeededRNG& rng) {
  json::Value out = json::Value::object();
  out["state"] = rng.state_;
  return out;
}

SeededRNG SeededRNG::fromJson(const json::Value& value) {
  return SeededRNG(json::required<std::uint64_t>(value, "state"));
}

}  // namespace tolvex
