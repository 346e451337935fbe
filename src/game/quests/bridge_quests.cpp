// The quest, story, music and unique-loot operations that other rules call.
// Quests, the story and unique loot are not built yet: their hooks keep no
// progress and roll no unique item of their own. An item put away goes into the pack or falls at
// the hero's feet.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {

void GameBridge::recordQuestCollect(const std::string&, std::int64_t) {}

void GameBridge::expireBountyContracts(const json::Date&) {}

void GameBridge::refreshQuestBoardIfNeeded() {}

std::optional<std::string> GameBridge::npc(const std::string&) const { return std::nullopt; }

std::optional<std::string> GameBridge::npcAtLandmark(const std::string&) const { return std::nullopt; }

void GameBridge::recordStoryAttune(const std::string&) {}

void GameBridge::recordQuestDepth(std::int64_t) {}

bool GameBridge::meet(const std::string&) { return false; }

void GameBridge::bossEngaged(const std::string&) {}

void GameBridge::bossFell(const std::string&, const std::vector<std::shared_ptr<Hero>>& to) {
  for (const auto& member : to) member->bossFightUntil = 0;
}

void GameBridge::refreshMusic() {}

void GameBridge::recordQuestKill(const std::string&) {}

void GameBridge::recordStoryKill(const std::string&, const std::vector<std::shared_ptr<Hero>>&, bool) {}

// Every kill first tries the ascendant cloth, with the same arguments; the
// unique roll of its own that follows is not built yet.
void GameBridge::rollUniqueDrop(std::int64_t level, bool champion, bool boss, bool legend, TileCoord at,
                                double chanceScale) {
  rollAscendantCloth(level, champion, boss, legend, at, chanceScale);
}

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

}  // namespace tolvex
