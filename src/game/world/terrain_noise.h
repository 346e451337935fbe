// The integer hashes and value noise that lay out the overworld and seed
// per-place randomness. Every host must compute the very same bits, so all of
// it is unsigned 64-bit wrapping arithmetic on fixed constants, and the one
// floating-point step (the noise blend) uses plain IEEE operations only.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvex::terrain {

// 64-bit FNV-1a of the text's bytes: the seed of a named place.
constexpr std::uint64_t stableHash(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Mixes two signed coordinates (taken as their two's-complement bits) with a
// seed into one word.
constexpr std::uint64_t hash(std::int64_t a, std::int64_t b, std::uint64_t seed) {
  std::uint64_t h = static_cast<std::uint64_t>(a) * 0x9E3779B97F4A7C15ULL + seed;
  h ^= static_cast<std::uint64_t>(b) * 0xC2B2AE3D27D4EB4FULL;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 32;
  return h;
}

// The top 53 bits of `hash` as a double in [0, 1); exact, so never 1.
constexpr double hash01(std::int64_t a, std::int64_t b, std::uint64_t seed) {
  return static_cast<double>(hash(a, b, seed) >> 11) * 0x1.0p-53;
}

// Smoothly blended lattice noise in [0, 1); at integer points it equals
// `hash01` of the point. Coordinates beyond +-2^62 (and NaN) are pinned so
// that the conversion to an integer lattice point stays defined; the overworld
// never asks that far out.
double valueNoise(double x, double y, std::uint64_t seed);

}  // namespace tolvex::terrain
