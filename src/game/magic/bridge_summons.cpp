// Summoned creatures: where they appear, their turns, the fights they pick
// and draw, and their end.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/magic/spell_records.h"

namespace tolvex {

std::optional<bool> GameBridge::planSpecialCast(const SpellDefinition&, CastPlan&) { return false; }

std::optional<TileCoord> GameBridge::summonTile(bool) { return std::nullopt; }

void GameBridge::summon(const EffectDefinition&, SpellCast&) {}

std::optional<Summoned> GameBridge::summoned(Entity entity) const { return world.getComponent<Summoned>(entity); }

bool GameBridge::isPet(Entity entity) const {
  const Summoned* summon = world.findComponent<Summoned>(entity);
  return summon && !summon->wild;
}

bool GameBridge::advanceSummon(Entity, const Summoned&, CreatureAI&, TileCoord, const BlockedTiles&) { return false; }

std::optional<Entity> GameBridge::summonToFight(Entity, TileCoord, std::int64_t, std::int64_t) const {
  return std::nullopt;
}

bool GameBridge::fightSummon(Entity, CreatureAI&, TileCoord, Entity, TileCoord, const BlockedTiles&) { return false; }

void GameBridge::creatureStrike(Entity, Entity, TileCoord) {}

void GameBridge::dismissSummon(Entity creature, bool slain) {
  if (!world.isAlive(creature)) return;
  const auto summon = world.getComponent<Summoned>(creature);
  const Name* name = world.findComponent<Name>(creature);
  const std::string text =
      (name ? name->value : std::string("Your summon")) + (slain ? " is destroyed." : " fades away.");
  if (summon) {
    for (const auto& owner : heroes) {
      if (owner->entity && owner->entity->id == summon->owner) {
        acting(owner, [&] { log(text, JournalKind::info); });
        break;
      }
    }
  }
  recentPickups.push_back(creature);
  world.destroyEntity(creature);
}

}  // namespace tolvex
