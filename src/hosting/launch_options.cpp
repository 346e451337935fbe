#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosting/host_model.h"

namespace tolvex::hosting {

namespace {

// The argument after the first one equal to `option`; absent when the
// option is missing or stands last.
std::optional<std::string> valueOf(const std::vector<std::string>& arguments, std::string_view option) {
  const auto found = std::find(arguments.begin(), arguments.end(), option);
  if (found == arguments.end() || std::next(found) == arguments.end()) return std::nullopt;
  return *std::next(found);
}

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A port as an unsigned 16-bit decimal reads: digits after an optional "+";
// a "-" is allowed only before a value that is zero anyway.
std::optional<std::uint16_t> readPort(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!allDigits(text)) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Leading zeros never grow the value, so a long run of them still reads.
    if (value > UINT16_MAX) return std::nullopt;
  }
  if (negative && value != 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments) {
  LaunchOptions options;
  if (const auto port = valueOf(arguments, "--port")) options.port = readPort(*port);
  options.host = valueOf(arguments, "--host");
  options.sheet = valueOf(arguments, "--sheet");
  options.tab = valueOf(arguments, "--tab");
  options.help = std::any_of(arguments.begin(), arguments.end(),
                             [](const std::string& argument) { return argument == "--help" || argument == "-h"; });
  return options;
}

}  // namespace tolvex::hosting
