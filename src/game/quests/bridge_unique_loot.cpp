// Unique items: the per-kill roll with its pity counter, the award, the
// bonus rolls and how well they fell, and putting an item away.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/items/inventory_slot.h"
#include "game/quests/loot_records.h"

namespace tolvex {

const LootTablesDefinition& GameBridge::loot() const { return content.loot; }

std::int64_t GameBridge::pityThreshold(const LootTablesDefinition::Tier& tier) const { return tier.pity; }

void GameBridge::rollUniqueDrop(std::int64_t level, bool champion, bool boss, bool legend, TileCoord at,
                                double chanceScale) {
  rollAscendantCloth(level, champion, boss, legend, at, chanceScale);
}

void GameBridge::awardUnique(const LootTablesDefinition::Tier&, TileCoord, const std::optional<std::string>&) {}

void GameBridge::rollUniqueBonuses(Entity) {}

void GameBridge::stowOrDrop(Entity item, TileCoord near) {
  if (!world.isAlive(item)) return;
  if (canFit(item)) {
    world.removeComponent<Position>(item);
    world.removeComponent<MapID>(item);
    appendSlot(item);
    return;
  }
  placeOnMap(item, playerPosition().value_or(near), hero->currentMap);
  log("Too heavy to carry — it falls at your feet.", JournalKind::warning);
}

std::optional<double> GameBridge::uniqueRollQuality(Entity) const { return std::nullopt; }

}  // namespace tolvex
