// Dusted cloth: not modelled yet; no piece gives a bonus, holds a skill back
// or wears, and every skill's ceiling is that of a hero without ascendant
// cloth.
#include <algorithm>
#include <string>

#include "game/core/skill_tuning.h"
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {

double GameBridge::dustedBonus(SkillID) const { return 0; }

double GameBridge::skillCeiling(SkillID) const {
  constexpr double base = 180;
  constexpr int ascendantPieces = 0;
  return base + std::min(3, ascendantPieces) * (SkillTuning::hardCap - base) / 3;
}

bool GameBridge::clothHoldsBack(SkillID skill, double trained) const {
  return trained < SkillTuning::cap && trained + dustedBonus(skill) >= SkillTuning::cap;
}

void GameBridge::noteClothHoldsBack(SkillID skill) {
  if (!hero->clothHeldBack.insert(skill).second) return;
  const std::string name(displayName(skill));
  log("Your dusted cloth carries your " + name +
          " to 100, so you learn nothing more of it while you wear it. Take it off to keep training.",
      JournalKind::skill);
  floatText(name + ": cloth holds you back", std::nullopt, FloatingTextStyle::skill);
}

double GameBridge::overmastery(SkillID skill) const {
  const double share = (skillValue(skill) - SkillTuning::cap) / (SkillTuning::hardCap - SkillTuning::cap);
  return std::clamp(share, 0.0, 1.0);
}

void GameBridge::wearDustedCloth(SkillID) {}

}  // namespace tolvex
