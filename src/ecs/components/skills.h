// The skill and stat vocabulary and the three components of a hero's
// character: trained skill values, stats and known spells.
//
// Raw texts of these enumerations: json::toText, json::enumFromText and
// json::allCases (the sixteen skills in the order templates fill them and
// rules scan them).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace tolvex {

enum class SkillCategory { combat, magic, gathering, crafting };

// `int` is a keyword in C++, so the intelligence stat is spelt `int_`; its
// raw text stays "int".
enum class StatID { str, dex, int_ };

enum class SkillID {
  swordsmanship,
  archery,
  tactics,
  parrying,
  healing,
  magery,
  meditation,
  mining,
  lumberjacking,
  foraging,
  fishing,
  blacksmithing,
  carpentry,
  tailoring,
  alchemy,
  cooking,
};

}  // namespace tolvex

namespace tolvex::json {
template <>
struct EnumNames<SkillCategory> {
  static constexpr std::array<std::string_view, 4> names{"combat", "magic", "gathering", "crafting"};
};
template <>
struct EnumNames<StatID> {
  static constexpr std::array<std::string_view, 3> names{"str", "dex", "int"};
};
template <>
struct EnumNames<SkillID> {
  static constexpr std::array<std::string_view, 16> names{
      "swordsmanship", "archery",  "tactics", "parrying",      "healing",   "magery",    "meditation", "mining",
      "lumberjacking", "foraging", "fishing", "blacksmithing", "carpentry", "tailoring", "alchemy",    "cooking"};
};
}  // namespace tolvex::json

namespace tolvex {

std::string_view displayName(SkillCategory category);
std::string_view displayName(StatID stat);
std::string_view displayName(SkillID skill);
SkillCategory category(SkillID skill);
// The stats that practice of the skill may raise, in the order the stat-gain
// rule picks from.
std::span<const StatID> stats(SkillID skill);

// Keyed by the skill's raw text, not the enumeration, so content and saves
// hold a plain object. A key that names no skill is kept and counted by
// `total` but reached by nothing else.
struct Skills {
  static constexpr std::string_view componentKey = "skills";
  std::map<std::string, double> values;

  // 0 for an untrained skill.
  double value(SkillID skill) const;
  // The one writer of skill values: rounds to one decimal, half away from
  // zero. Caps are the skill rules' business.
  void set(SkillID skill, double value);
  double total() const;

  static constexpr auto jsonFields() { return json::fields(json::field("values", &Skills::values)); }
};

// The caps bind only `raise`; a record may hold more.
struct Stats {
  static constexpr std::string_view componentKey = "stats";
  static constexpr std::int64_t individualCap = 100;
  static constexpr std::int64_t totalCap = 250;

  std::int64_t str = 0;
  std::int64_t dex = 0;
  std::int64_t int_ = 0;

  std::int64_t value(StatID stat) const;
  // Raises the stat by 1 unless a cap forbids it; reports whether it rose.
  bool raise(StatID stat);

  static constexpr auto jsonFields() {
    return json::fields(json::field("str", &Stats::str), json::field("dex", &Stats::dex),
                      json::field("int", &Stats::int_));
  }
};

struct Spellbook {
  static constexpr std::string_view componentKey = "spellbook";
  std::vector<std::string> known;
  static constexpr auto jsonFields() { return json::fields(json::field("known", &Spellbook::known)); }
};

}  // namespace tolvex
