/*
 * Converts numbers to and from text, decodes UTF-8 and shapes names for use in sentences, with no
 * state between calls. Fixed formatting first rounds through roundHalfAwayFromZero and passes
 * values that are not finite to describe. Lower-casing rebuilds each two-byte letter itself, asks
 * lowerLetter for its partner and writes that back with appendUTF8.
 */
#include "json/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace tolvex::text {

std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
  // std::from_chars accepts no plus sign, so one is stripped here; "++7" still fails on the
  // second.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first non-digit without an error, so "12a" is refused only because `end`
  // falls short of the text's end.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

double roundHalfAwayFromZero(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  if (decimals <= 0) return std::round(value);
  const double scale = std::pow(10.0, decimals);
  const double scaled = value * scale;
  // Scaling can overflow: 1e300 to ten places becomes infinite, so the value is returned
  // unrounded.
  if (!std::isfinite(scaled)) return value;
  return std::round(scaled) / scale;
}

std::string formatFixed(double value, int decimals) {
  if (!std::isfinite(value)) return describe(value);
  if (decimals < 0) decimals = 0;
  // std::to_chars alone would round the exact tie 35.25 to the even digit, giving "35.2"; rounding
  // first gives 35.3.
  const double rounded = roundHalfAwayFromZero(value, decimals);
  char buffer[400];
  // A zero of either sign prints as plain zero: -0.04 to one place rounds to -0.0 but reads "0.0".
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, rounded == 0 ? 0.0 : rounded, std::chars_format::fixed, decimals);
  if (ec != std::errc{}) return "0";
  return std::string(buffer, end);
}

std::string describe(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc{}) return "0.0";
  std::string out(buffer, end);
  // 100 comes out as "100" and gains ".0", while "1e+20" already shows that it is a double.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string describe(std::int64_t value) { return std::to_string(value); }

std::u32string unicodeScalars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t scalar = 0;
    // The smallest scalar that needs this length; anything below it is an overlong form, such as
    // C0 80 for zero.
    char32_t minimum = 0;
    if (lead < 0x80) {
      length = 1;
      scalar = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      scalar = lead & 0x1F;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      scalar = lead & 0x0F;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      scalar = lead & 0x07;
      minimum = 0x10000;
    }
    // Length stays 0 for a stray continuation byte or a lead of F8 and above. The bounds test
    // keeps the loop below from reading past a cut-off sequence.
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      scalar = (scalar << 6) | (next & 0x3F);
    }
    if (valid && length > 1 && (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))) {
      valid = false;
    }
    if (!valid) {
      out.push_back(U'\uFFFD');
      // Only one byte is skipped, so decoding resumes at the next: E2 82 41 gives two replacement
      // characters and then "A".
      ++i;
      continue;
    }
    out.push_back(scalar);
    i += length;
  }
  return out;
}

std::string_view article(std::string_view name) {
  if (name.empty()) return "a";
  char c = name.front();
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  switch (c) {
    case 'a':
    case 'e':
    case 'i':
    case 'o':
    case 'u':
      return "an";
    default:
      return "a";
  }
}

std::string withArticle(std::string_view name) {
  std::string out(article(name));
  out += ' ';
  out += name;
  return out;
}

// Appended piece by piece: GCC 12 warns falsely about "+" + a temporary
// string.
std::string plusCount(std::int64_t count, std::string_view what) {
  std::string out = "+";
  out += std::to_string(count);
  if (!what.empty()) {
    out += ' ';
    out += what;
  }
  return out;
}

namespace {

// The letters lowerLetter gives all lie below U+0800: two bytes at most.
void appendUTF8(std::string& out, char32_t scalar) {
  if (scalar < 0x80) {
    out += static_cast<char>(scalar);
    return;
  }
  // The upper bits go in the lead byte and the low six in the second: U+00E9 becomes C3 A9.
  out += static_cast<char>(0xC0 | (scalar >> 6));
  out += static_cast<char>(0x80 | (scalar & 0x3F));
}

// The lower-case letter of a capital in the ranges content names use (Latin-1,
// Latin Extended-A, basic Greek and Cyrillic); absent for anything else.
std::optional<char32_t> lowerLetter(char32_t c) {
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  // Capitals and small letters alternate here with the capital on the even number; in the next
  // group it is on the odd one.
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
    return c % 2 == 0 ? std::optional<char32_t>(c + 1) : std::nullopt;
  }
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
    return c % 2 == 1 ? std::optional<char32_t>(c + 1) : std::nullopt;
  }
  if (c == 0x178) return 0xFF;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return std::nullopt;
}

}  // namespace

// Names are shown inside sentences in lower case. ASCII and the two-byte
// letters above are mapped; every other byte (longer sequences, broken
// UTF-8) is copied as it is, so no input can make the text invalid or short.
std::string lowercased(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out += (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : static_cast<char>(byte);
      ++i;
      continue;
    }
    // The length test must come before the second byte is read, since a lead byte may end the
    // text.
    if ((byte & 0xE0) == 0xC0 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      const char32_t scalar =
          (static_cast<char32_t>(byte & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
      if (scalar == 0x130) {
        // Capital I with dot: its full lower-case mapping keeps the dot as a
        // combining mark.
        out += "i\xCC\x87";
      } else if (const auto lower = lowerLetter(scalar)) {
        appendUTF8(out, *lower);
      } else {
        out.append(text.substr(i, 2));
      }
      i += 2;
      continue;
    }
    // Longer sequences pass through here byte by byte; their continuation bytes never match the
    // two-byte lead pattern, so none is mistaken for a letter.
    out += static_cast<char>(byte);
    ++i;
  }
  return out;
}

}  // namespace tolvex::text
