// Base64 with the standard alphabet and padding, as raw bytes are written in
// JSON. Decoding is strict: wrong length, characters outside the alphabet,
// misplaced padding or non-zero trailing bits all refuse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::json {

std::string base64Encode(const std::uint8_t* data, std::size_t size);
std::string base64Encode(const std::vector<std::uint8_t>& data);
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace tolvex::json
