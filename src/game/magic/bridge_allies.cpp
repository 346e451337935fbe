// Spells that reach other heroes: mending, friendly fire and resurrection.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/magic/spell_records.h"

namespace tolvex {

void GameBridge::healAllies(const SpellDefinition&, SpellCast&) {}

void GameBridge::caughtInBlast(const SpellDefinition&, SpellCast&) {}

std::int64_t GameBridge::hurtHero(std::int64_t, const std::string&) { return 0; }

void GameBridge::resurrectGhost(std::optional<Entity>) {}

}  // namespace tolvex
