/*
 * Translates journal kinds to and from JSON, using the enumerator's value as an index into the
 * names.
 */
#include "game/core/journal_records.h"

#include <array>
#include <string_view>

namespace tolvex::json {

namespace {

// Must keep the order of JournalKind and of decode's list, or kinds would swap names.
constexpr std::array<std::string_view, 7> kKinds{"info", "combat", "loot", "skill", "warning", "system", "quest"};

}  // namespace

Value Codec<JournalKind>::encode(JournalKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  // A value outside the enumeration is written as "info".
  return taggedCase(kKinds[index < kKinds.size() ? index : 0]);
}

JournalKind Codec<JournalKind>::decode(const Value& value) {
  const auto index = readCase(value, {"info", "combat", "loot", "skill", "warning", "system", "quest"});
  casePayload(value, kKinds[index]);
  return static_cast<JournalKind>(index);
}

}  // namespace tolvex::json
