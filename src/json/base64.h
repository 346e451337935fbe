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

// Appends the Base64 text of `size` bytes to `out`, padded.
void base64Append(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

// Appends the Base64 text of the leading whole groups of three bytes and
// returns how many bytes that took (a multiple of 3): text produced piece by
// piece is encoded as it grows, the last one or two bytes waiting for more.
std::size_t base64AppendWholeGroups(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

// Decodes into `out` (replacing what it held), as strictly as base64Decode;
// false for text that does not decode, `out` then holding anything.
bool base64DecodeInto(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace tolvex::json
