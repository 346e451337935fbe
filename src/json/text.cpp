#include "json/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tolvex::text {

std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

double roundHalfAwayFromZero(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  if (decimals <= 0) return std::round(value);
  const double scale = std::pow(10.0, decimals);
  const double scaled = value * scale;
  if (!std::isfinite(scaled)) return value;
  return std::round(scaled) / scale;
}

std::string formatFixed(double value, int decimals) {
  if (!std::isfinite(value)) return describe(value);
  if (decimals < 0) decimals = 0;
  const double rounded = roundHalfAwayFromZero(value, decimals);
  char buffer[400];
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
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      scalar = (scalar << 6) | (next & 0x3F);
    }
    if (valid && length > 1 && (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))) {
      valid = false;
    }
    if (!valid) {
      out.push_back(U'\uFFFD');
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

std::string lowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace tolvex::text
