// Casting a spell: the checks, the target, the timed cast and what breaks it.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/magic/spell_records.h"

namespace tolvex {

void GameBridge::castSpell(const std::string&, const std::optional<TravelTarget>&) {}

void GameBridge::learnScroll(std::int64_t) {}

void GameBridge::tickCasting() {}

void GameBridge::cancelCast(const std::optional<std::string>& message) {
  if (!hero->casting) return;
  hero->casting.reset();
  if (!message) return;
  log(*message, JournalKind::info);
  floatText(*message, std::nullopt, FloatingTextStyle::info);
}

void GameBridge::disturbCast() {}

std::optional<Entity> GameBridge::resolveEnemyTarget(std::int64_t) const { return std::nullopt; }

std::vector<Entity> GameBridge::hostiles(std::int64_t) const { return {}; }

std::optional<std::string> GameBridge::castBlocker(const SpellDefinition&) const { return "Not in spellbook"; }

std::optional<CastPlan> GameBridge::planCast(const SpellDefinition&, const std::optional<TravelTarget>&) {
  return std::nullopt;
}

void GameBridge::spendHalfMana(const SpellDefinition&) {}

double GameBridge::castDuration(const SpellDefinition& spell) const {
  return spell.castDuration(skillValue(SkillID::magery));
}

}  // namespace tolvex
