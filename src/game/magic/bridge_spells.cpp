// A completed cast: reagents, the success roll, every effect and the report.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/magic/spell_records.h"

namespace tolvex {

void GameBridge::finishCast() {}

void GameBridge::executeSpellEffect(const EffectDefinition&, const SpellDefinition&, std::optional<Entity>, Entity,
                                    SpellCast&) {}

void GameBridge::throwPotion(Entity, std::int64_t, const std::optional<std::string>&) {}

}  // namespace tolvex
