/*
 * Converts the record keys of trades.json to field names and looks up grades, guardians and waters
 * by id. Key conversion works on one object at a time, so nested records and maps keep their keys
 * until their own reader runs. The lookups scan their lists in order, so the first of duplicate
 * entries wins.
 */
#include "content/trades.h"

#include <vector>

namespace tolvex {
namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string tradesFieldName(std::string_view key) {
  const auto first = key.find_first_not_of('_');
  if (first == std::string_view::npos) return std::string(key);
  const auto last = key.find_last_not_of('_');
  const std::string_view inner = key.substr(first, last - first + 1);
  // Without this return, "rareFinds" would be lower-cased to "rarefinds" below and match no field.
  if (inner.find('_') == std::string_view::npos) return std::string(key);

  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= inner.size()) {
    const auto end = inner.find('_', start);
    const auto part = inner.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Runs of underscores make empty parts, which add nothing.
    if (!part.empty()) parts.push_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  // For "_rare__FINDS_" the parts are "rare" and "FINDS", giving "_rareFinds_".
  std::string out(key.substr(0, first));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    for (std::size_t j = 0; j < parts[i].size(); ++j) {
      const char c = parts[i][j];
      out += (i > 0 && j == 0) ? asciiUpper(c) : asciiLower(c);
    }
  }
  out += key.substr(last + 1);
  return out;
}

json::Value withTradesFieldNames(const json::Value& object) {
  if (!object.is_object()) return object;
  json::Value out = json::Value::object();
  // Spellings that need no conversion first, so that a converted spelling
  // of the same field replaces them.
  for (const auto& [key, value] : object.items()) {
    if (tradesFieldName(key) == key) out[key] = value;
  }
  for (const auto& [key, value] : object.items()) {
    auto name = tradesFieldName(key);
    // If two converted keys give the same name, as "rare_finds" and "rare__finds" do, the one
    // visited later wins.
    if (name != key) out[name] = value;
  }
  return out;
}

const TradesDefinition::Richness& TradesDefinition::Gathering::richnessGrade(std::string_view id) const {
  for (const auto& grade : richness) {
    if (grade.id == id) return grade;
  }
  // Static, because the caller gets a reference that must outlive this call.
  static const Richness normal{};
  return normal;
}

std::optional<std::string> TradesDefinition::Gathering::guardian(std::string_view node) const {
  for (const auto& entry : guardians) {
    if (entry.node == node) return entry.creature;
  }
  return std::nullopt;
}

const TradesDefinition::Water* TradesDefinition::Fishing::water(std::string_view id) const {
  for (const auto& entry : waters) {
    // The pointer aims into `waters` and holds only while that vector is unchanged.
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

}  // namespace tolvex
