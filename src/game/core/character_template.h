// The four starting classes a hero is made from. A template fixes what the
// hero's freshly spawned character starts with; the rules that put it on the
// entity live with the hero roster.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/components/skills.h"
#include "json/json.h"

namespace tolvex {

enum class CharacterTemplate { warrior, mage, ranger, artisan };

// One entry of a starting kit: `count` items of a card, worn at once when
// `equip` is set.
struct KitEntry {
  std::string cardID;
  std::int64_t count = 1;
  bool equip = false;

  friend bool operator==(const KitEntry&, const KitEntry&) = default;
};

std::string_view displayName(CharacterTemplate t);
// The identity of a template is its raw text.
std::string_view id(CharacterTemplate t);

// Starting skill values; skills not listed start at 0.
const std::map<SkillID, double>& skills(CharacterTemplate t);
Stats stats(CharacterTemplate t);
// Known spells, in the order the spellbook lists them.
const std::vector<std::string>& spells(CharacterTemplate t);
// The three tools every hero gets, the template's own entries, then (for all
// but the mage) two small reagent stacks.
const std::vector<KitEntry>& kit(CharacterTemplate t);
std::int64_t gold(CharacterTemplate t);

// Readers of saved games take the warrior for a missing or unknown template.
inline constexpr CharacterTemplate defaultTemplate = CharacterTemplate::warrior;
CharacterTemplate templateOrDefault(const std::optional<std::string>& text);

}  // namespace tolvex

namespace tolvex::json {
template <>
struct EnumNames<CharacterTemplate> {
  static constexpr std::array<std::string_view, 4> names{"warrior", "mage", "ranger", "artisan"};
};
}  // namespace tolvex::json
