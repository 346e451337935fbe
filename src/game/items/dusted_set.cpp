/*
 * Answers questions about the dusted cloth families from one constant table. The text and skill
 * accessors go through family(), which uses the enum's value as the row index. The two dustedSetOf
 * overloads work the other way, from a skill by searching the rows and from a worn piece by
 * reading its text.
 */
#include "game/items/dusted_set.h"

#include <cstddef>

namespace tolvex {

namespace {

// Holds only views, so the text and the skill arrays behind a row must outlive it; the constants
// here have static storage.
struct Family {
  std::string_view displayName;
  std::string_view blurb;
  std::span<const SkillID> skills;
};

constexpr SkillID wardenSkills[] = {SkillID::swordsmanship, SkillID::archery, SkillID::tactics, SkillID::parrying,
                                    SkillID::healing};
constexpr SkillID arcanistSkills[] = {SkillID::magery, SkillID::meditation, SkillID::alchemy};
constexpr SkillID prospectorSkills[] = {SkillID::mining, SkillID::lumberjacking, SkillID::foraging, SkillID::fishing};
constexpr SkillID artisanSkills[] = {SkillID::blacksmithing, SkillID::carpentry, SkillID::tailoring, SkillID::cooking};

// One row per family, in DustedSet order.
constexpr std::array<Family, 4> families{{
    {"Warden", "Blades, bows, tactics, shields and bandages", wardenSkills},
    {"Arcanist", "Spells, meditation and potions", arcanistSkills},
    {"Prospector", "Ore, timber, herbs and fish", prospectorSkills},
    {"Artisan", "Smithing, carpentry, tailoring and cooking", artisanSkills},
}};

// The index is not checked, so a new DustedSet case needs its row at the same position.
const Family& family(DustedSet set) { return families[static_cast<std::size_t>(set)]; }

}  // namespace

std::string_view displayName(DustedSet set) { return family(set).displayName; }

std::string_view blurb(DustedSet set) { return family(set).blurb; }

std::span<const SkillID> skills(DustedSet set) { return family(set).skills; }

DustedSet dustedSetOf(SkillID skill) {
  // Families are tried in enum order: fishing misses warden and arcanist, then matches in
  // prospector.
  for (const DustedSet set : json::allCases<DustedSet>()) {
    for (const SkillID member : skills(set)) {
      if (member == skill) return set;
    }
  }
  // Unreachable while the table covers every skill; a test holds it to that.
  return DustedSet::warden;
}

std::optional<DustedSet> dustedSetOf(const Equippable& piece) {
  if (!piece.clothSet) return std::nullopt;
  return json::enumFromText<DustedSet>(*piece.clothSet);
}

}  // namespace tolvex
