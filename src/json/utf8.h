// Well-formed UTF-8 as the JSON parser and the dump accept it: the shortest
// form of a scalar value, no surrogates, nothing past U+10FFFF. The streaming
// reader and writer must draw the line exactly where nlohmann does, or a text
// one of them takes would be refused by the other.
#pragma once

#include <cstddef>

namespace tolvex::json::utf8 {

// The length of the well-formed sequence starting at `at` (a byte of 0x80 or
// above), or 0 when none starts there.
inline std::size_t sequenceLength(const unsigned char* at, const unsigned char* end) {
  const unsigned char lead = *at;
  const auto available = static_cast<std::size_t>(end - at);
  const auto continuation = [&](std::size_t i, unsigned char low, unsigned char high) {
    return i < available && at[i] >= low && at[i] <= high;
  };
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2, 0x80, 0xBF) && continuation(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

}  // namespace tolvex::json::utf8
