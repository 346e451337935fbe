/*
 * Turns bytes into padded Base64 text and back, two characters at a time, through tables computed
 * at compile time. The encoders share encodeGroups for whole groups of three bytes and encodeTail
 * for a last one or two; both write through a raw pointer, so callers size the output first.
 * Decoding checks every group but the last in one loop, then takes the last character by
 * character, since only there may padding stand.
 */
#include "json/base64.h"

#include <array>
#include <cstring>

namespace tolvex::json {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int32_t, 256> makeSixBitsOf() {
  std::array<std::int32_t, 256> table{};
  for (auto& v : table) v = -1;
  // The index is cast to unsigned because a plain char may be signed. '=' is not in the alphabet,
  // so it keeps -1 like any other foreign character.
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
  return table;
}
constexpr auto sixBitsOf = makeSixBitsOf();

// The two characters of every 12 bits, so that a group of three bytes takes
// two look-ups.
constexpr std::array<std::array<char, 2>, 4096> makeCharactersOf() {
  std::array<std::array<char, 2>, 4096> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = {alphabet[i >> 6], alphabet[i & 63]};
  return table;
}
constexpr auto charactersOf = makeCharactersOf();

// The 12 bits of every pair of alphabet characters, -1 for any other pair.
constexpr std::array<std::int16_t, 65536> makeTwelveBitsOf() {
  std::array<std::int16_t, 65536> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::int32_t high = sixBitsOf[i >> 8], low = sixBitsOf[i & 0xFF];
    // A valid pair gives at most 4095, which fits 16 bits and can't be mistaken for -1. "TW" is 19
    // and 22, so 19 * 64 + 22 = 1238.
    table[i] = static_cast<std::int16_t>(high < 0 || low < 0 ? -1 : (high << 6) | low);
  }
  return table;
}
constexpr auto twelveBitsOf = makeTwelveBitsOf();

template <class Out>
void encodeGroups(const std::uint8_t* data, std::size_t groups, Out* out) {
  static_assert(sizeof(Out) == 1);
  for (std::size_t g = 0; g < groups; ++g, data += 3, out += 4) {
    // The bytes 4D 61 6E make n = 0x4D616E; its halves 0x4D6 and 0x16E look up "TW" and "Fu".
    const std::uint32_t n = (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
    std::memcpy(out, charactersOf[n >> 12].data(), 2);
    std::memcpy(out + 2, charactersOf[n & 0xFFF].data(), 2);
  }
}

// The padded last group of one or two bytes.
template <class Out>
void encodeTail(const std::uint8_t* data, std::size_t rest, Out* out) {
  // data[1] is read only when rest is 2, as a single last byte may end the input. The byte 4D
  // alone gives "TQ==".
  const std::uint32_t n = (std::uint32_t{data[0]} << 16) | (rest == 2 ? std::uint32_t{data[1]} << 8 : 0);
  out[0] = static_cast<Out>(alphabet[(n >> 18) & 63]);
  out[1] = static_cast<Out>(alphabet[(n >> 12) & 63]);
  out[2] = static_cast<Out>(rest == 2 ? alphabet[(n >> 6) & 63] : '=');
  out[3] = static_cast<Out>('=');
}

}  // namespace

std::string base64Encode(const std::uint8_t* data, std::size_t size) {
  std::string out((size + 2) / 3 * 4, '\0');
  encodeGroups(data, size / 3, out.data());
  if (size % 3 != 0) encodeTail(data + size / 3 * 3, size % 3, out.data() + size / 3 * 4);
  return out;
}

std::string base64Encode(const std::vector<std::uint8_t>& data) { return base64Encode(data.data(), data.size()); }

// `data` must not point into `out`, because the resize may move its storage.
std::size_t base64AppendWholeGroups(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  const std::size_t groups = size / 3;
  const std::size_t at = out.size();
  out.resize(at + groups * 4);
  encodeGroups(data, groups, out.data() + at);
  return groups * 3;
}

void base64Append(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  const std::size_t whole = base64AppendWholeGroups(data, size, out);
  // Nothing is left over, so no padding is written; this covers empty input too.
  if (whole == size) return;
  const std::size_t at = out.size();
  out.resize(at + 4);
  encodeTail(data + whole, size - whole, out.data() + at);
}

bool base64DecodeInto(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  if (text.size() % 4 != 0) return false;
  if (text.empty()) return true;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t groups = text.size() / 4;
  // Reading the last two characters is in bounds because empty text has already returned.
  const int pad = in[text.size() - 1] != '=' ? 0 : in[text.size() - 2] == '=' ? 2 : 1;
  out.resize(groups * 3 - static_cast<std::size_t>(pad));
  std::uint8_t* to = out.data();

  // Every group but the last holds four alphabet characters, read two at a
  // time; a pair holding anything else (padding included) reads as -1 and
  // marks the text.
  std::int32_t bad = 0;
  for (std::size_t g = 0; g + 1 < groups; ++g, in += 4, to += 3) {
    const std::int32_t high = twelveBitsOf[(std::size_t{in[0]} << 8) | in[1]];
    const std::int32_t low = twelveBitsOf[(std::size_t{in[2]} << 8) | in[3]];
    // A -1 from either half sets the sign bit of `bad` for good, so one test after the loop is
    // enough.
    bad |= high | low;
    const std::uint32_t n = (static_cast<std::uint32_t>(high) << 12) | static_cast<std::uint32_t>(low);
    to[0] = static_cast<std::uint8_t>(n >> 16);
    to[1] = static_cast<std::uint8_t>(n >> 8);
    to[2] = static_cast<std::uint8_t>(n);
  }
  if (bad < 0) return false;

  std::uint32_t n = 0;
  for (int k = 0; k < 4; ++k) {
    // Zeros stand in for padding, keeping n at 24 bits. "TR==" gives 0x4D1000, whose low 16 bits
    // aren't zero, so it is refused.
    if (k >= 4 - pad) {
      n <<= 6;
      continue;
    }
    const std::int32_t v = sixBitsOf[in[k]];
    if (v < 0) return false;
    n = (n << 6) | static_cast<std::uint32_t>(v);
  }
  // Bits below the last whole byte must be zero, or the text has two
  // spellings for one value.
  if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0)) return false;
  to[0] = static_cast<std::uint8_t>(n >> 16);
  // `out` was sized without the padded bytes, so writing them would run past its end.
  if (pad < 2) to[1] = static_cast<std::uint8_t>((n >> 8) & 0xFF);
  if (pad < 1) to[2] = static_cast<std::uint8_t>(n & 0xFF);
  return true;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  if (!base64DecodeInto(text, out)) return std::nullopt;
  return out;
}

}  // namespace tolvex::json
