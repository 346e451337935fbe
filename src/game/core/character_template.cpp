/*
 * Supplies what a new character starts with, from one fixed table of templates. The accessors for
 * names, skills, stats, spells, kit and gold all fetch their record through row and hand out one
 * field of it. The table is built on the first such call and then kept, so the references returned
 * for skills, spells and kit stay usable afterwards, while stats returns a copy. Text naming a
 * template is turned into the enum by templateOrDefault, which settles on the default when it
 * cannot be matched.
 */
#include "game/core/character_template.h"

namespace tolvex {

namespace {

// The table fills these fields by position, so their order here must match the order within each
// row.
struct TemplateRow {
  std::string_view displayName;
  std::map<SkillID, double> skills;
  Stats stats;
  std::vector<std::string> spells;
  std::vector<KitEntry> kit;
  std::int64_t gold;
};

// Puts the three common tools first, then the template's own entries, then the shared reagents if
// wanted. The Mage passes false because its own list already holds larger amounts of ashroot and
// moonpetal; true would list both twice.
std::vector<KitEntry> kitOf(std::vector<KitEntry> own, bool withReagents) {
  std::vector<KitEntry> kit{{"stone_axe", 1, true}, {"stone_pickaxe", 1, true}, {"fishing_pole", 1, true}};
  kit.insert(kit.end(), own.begin(), own.end());
  if (withReagents) {
    kit.push_back({"ashroot", 4, false});
    kit.push_back({"moonpetal", 4, false});
  }
  return kit;
}

Stats statsOf(std::int64_t str, std::int64_t dex, std::int64_t intelligence) {
  Stats s;
  s.str = str;
  s.dex = dex;
  s.int_ = intelligence;
  return s;
}

const TemplateRow& row(CharacterTemplate t) {
  using enum SkillID;
  // Rows are found by the enum's numeric value, so a new template needs its row at the matching
  // position.
  static const TemplateRow rows[] = {
      {"Warrior",
       {{swordsmanship, 35}, {tactics, 30}, {parrying, 25}, {healing, 20}, {lumberjacking, 10}},
       statsOf(50, 35, 15),
       {"mend"},
       kitOf({{"training_sword", 1, true},
              {"wooden_shield", 1, true},
              {"leather_cap", 1, true},
              {"leather_armor", 1, true},
              {"bandage", 15, false},
              {"cooked_meat", 6, false}},
             true),
       60},
      {"Mage",
       {{magery, 40}, {meditation, 30}, {foraging, 20}, {alchemy, 15}, {swordsmanship, 10}},
       statsOf(25, 25, 50),
       {"mend", "spark", "weaken", "frost_bolt"},
       kitOf({{"dagger", 1, true},
              {"leather_cap", 1, true},
              {"ashroot", 20, false},
              {"moonpetal", 15, false},
              {"grave_dust", 6, false},
              {"silkweed", 8, false},
              {"lesser_heal_potion", 3, false}},
             false),
       60},
      {"Ranger",
       {{archery, 40}, {tactics, 25}, {lumberjacking, 25}, {carpentry, 20}, {healing, 10}},
       statsOf(35, 50, 15),
       {"mend"},
       kitOf({{"shortbow", 1, true},
              {"leather_armor", 1, true},
              {"arrow", 80, false},
              {"bandage", 10, false},
              {"cooked_meat", 4, false}},
             true),
       60},
      {"Artisan",
       {{mining, 35}, {blacksmithing, 35}, {lumberjacking, 20}, {carpentry, 15}, {swordsmanship, 15}},
       statsOf(50, 25, 25),
       {"mend"},
       kitOf({{"dagger", 1, true},
              {"leather_armor", 1, true},
              {"iron_ingot", 10, false},
              {"coal", 10, false},
              {"cooked_meat", 4, false}},
             true),
       150},
  };
  const auto index = static_cast<std::size_t>(t);
  // A value outside the table gets the first row, the Warrior, instead of reading past the end.
  return rows[index < std::size(rows) ? index : 0];
}

}  // namespace

std::string_view displayName(CharacterTemplate t) { return row(t).displayName; }
std::string_view id(CharacterTemplate t) { return json::toText(t); }
const std::map<SkillID, double>& skills(CharacterTemplate t) { return row(t).skills; }
Stats stats(CharacterTemplate t) { return row(t).stats; }
const std::vector<std::string>& spells(CharacterTemplate t) { return row(t).spells; }
const std::vector<KitEntry>& kit(CharacterTemplate t) { return row(t).kit; }
std::int64_t gold(CharacterTemplate t) { return row(t).gold; }

// Missing text and text that names no template both end in defaultTemplate, so the caller always
// gets a usable value.
CharacterTemplate templateOrDefault(const std::optional<std::string>& text) {
  if (!text) return defaultTemplate;
  return json::enumFromText<CharacterTemplate>(*text).value_or(defaultTemplate);
}

}  // namespace tolvex
