// The skill constants shared by the skill rules, dusted cloth and crafting.
#pragma once

#include <array>
#include <string_view>

namespace tolvex {

struct SkillTuning {
  // Ordinary maximum of a trained skill.
  static constexpr double cap = 100;
  // Absolute maximum, reachable only with dusted cloth.
  static constexpr double hardCap = 200;
  // Chance that a skill gain also raises one of the skill's stats.
  static constexpr double statGainChance = 0.33;
  // Skill values whose reaching is announced as a new title.
  static constexpr std::array<double, 6> milestones{30, 50, 70, 80, 90, 100};

  // Points gained by one successful gain roll at skill value `value`; the
  // bounds are "below", so 20 already gains 0.3.
  static constexpr double gainAmount(double value) {
    if (value < 20) return 0.5;
    if (value < 40) return 0.3;
    if (value < 60) return 0.2;
    if (value < 80) return 0.1;
    return 0.05;
  }

  // The title of a skill value: the first threshold, from the top, that the
  // value reaches.
  static constexpr std::string_view title(double value) {
    struct Rank {
      double threshold;
      std::string_view title;
    };
    constexpr Rank ranks[] = {{200, "Ascendant"},   {175, "Mythic"},    {150, "Exalted"}, {125, "Elder"},
                              {100, "Grandmaster"}, {90, "Master"},     {80, "Adept"},    {70, "Expert"},
                              {50, "Journeyman"},   {30, "Apprentice"}, {10, "Novice"}};
    for (const auto& rank : ranks) {
      if (value >= rank.threshold) return rank.title;
    }
    return "Untrained";
  }
};

}  // namespace tolvex
