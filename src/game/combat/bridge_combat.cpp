// Stand-ins for the combat and creature rules that the frame update and the
// inventory call, until those rules are built: the per-frame steps do
// nothing, and quality only marks the item with its tier.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {

void GameBridge::tickStatuses() {}

void GameBridge::processCreatureAI() {}

void GameBridge::tickWorldSimulation() {}

void GameBridge::tickCorpses() {}

void GameBridge::checkPlayerDeath() {}

void GameBridge::applyQuality(std::int64_t tier, Entity item, std::optional<std::string> crafter) {
  if (tier < 1 || !world.isAlive(item)) return;
  ItemQuality quality;
  quality.tier = tier;
  quality.crafter = std::move(crafter);
  world.setComponent(quality, item);
}

}  // namespace tolvex
