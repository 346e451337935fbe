#include "ecs/components/skills.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "json/text.h"

namespace tolvex {
namespace {

struct SkillInfo {
  std::string_view displayName;
  SkillCategory category;
  std::array<StatID, 2> stats;
  std::size_t statCount;
};

using enum SkillCategory;
using enum StatID;

// Indexed by the SkillID value, in declaration order.
constexpr std::array<SkillInfo, 16> skillTable{{
    {"Swordsmanship", combat, {str, dex}, 2},
    {"Archery", combat, {dex}, 1},
    {"Tactics", combat, {str}, 1},
    {"Parrying", combat, {dex, str}, 2},
    {"Healing", combat, {int_, dex}, 2},
    {"Magery", magic, {int_}, 1},
    {"Meditation", magic, {int_}, 1},
    {"Mining", gathering, {str}, 1},
    {"Lumberjacking", gathering, {str, dex}, 2},
    {"Foraging", gathering, {dex, int_}, 2},
    {"Fishing", gathering, {dex}, 1},
    {"Blacksmithing", crafting, {str}, 1},
    {"Carpentry", crafting, {str, dex}, 2},
    {"Tailoring", crafting, {dex}, 1},
    {"Alchemy", crafting, {int_}, 1},
    {"Cooking", crafting, {int_}, 1},
}};

const SkillInfo& info(SkillID skill) { return skillTable[static_cast<std::size_t>(skill)]; }

}  // namespace

std::string_view displayName(SkillCategory c) {
  static constexpr std::array<std::string_view, 4> names{"Combat", "Magic", "Gathering", "Crafting"};
  return names[static_cast<std::size_t>(c)];
}

std::string_view displayName(StatID stat) {
  static constexpr std::array<std::string_view, 3> names{"Strength", "Dexterity", "Intelligence"};
  return names[static_cast<std::size_t>(stat)];
}

std::string_view displayName(SkillID skill) { return info(skill).displayName; }

SkillCategory category(SkillID skill) { return info(skill).category; }

std::span<const StatID> stats(SkillID skill) {
  const auto& i = info(skill);
  return {i.stats.data(), i.statCount};
}

namespace {

// The raw texts as the keys of Skills::values, made once: reading a skill is
// done every frame for every hero. A value past the skills has the empty key,
// as json::toText gives it.
const std::string& skillKey(SkillID skill) {
  using Names = json::EnumNames<SkillID>;
  static const auto keys = [] {
    std::array<std::string, Names::names.size()> made;
    std::ranges::copy(Names::names, made.begin());
    return made;
  }();
  static const std::string none;
  const auto index = static_cast<std::size_t>(skill);
  return index < keys.size() ? keys[index] : none;
}

}  // namespace

double Skills::value(SkillID skill) const {
  const auto it = values.find(skillKey(skill));
  return it == values.end() ? 0.0 : it->second;
}

void Skills::set(SkillID skill, double value) {
  values[std::string(json::toText(skill))] = text::roundHalfAwayFromZero(value, 1);
}

double Skills::total() const {
  double sum = 0.0;
  for (const auto& [key, value] : values) sum += value;
  return sum;
}

std::int64_t Stats::value(StatID stat) const {
  switch (stat) {
    case StatID::str:
      return str;
    case StatID::dex:
      return dex;
    case StatID::int_:
      return int_;
  }
  return 0;
}

bool Stats::raise(StatID stat) {
  // Stats read from a save can be anything; the sum is taken wide enough
  // that three 64-bit values cannot overflow it.
  const __int128 sum = static_cast<__int128>(str) + dex + int_;
  if (sum >= totalCap) return false;
  std::int64_t* chosen = stat == StatID::str ? &str : stat == StatID::dex ? &dex : &int_;
  if (*chosen >= individualCap) return false;
  *chosen += 1;
  return true;
}

}  // namespace tolvex
