// The training grounds: a practice level behind a door in the town.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {

bool GameBridge::inTrainingGrounds() const {
  return hero->currentMap == MapID::Map::cave && hero->activeDungeonID == "training_grounds";
}

bool GameBridge::isTrainingContent(Entity entity) const {
  const Tags* tags = world.findComponent<Tags>(entity);
  return tags && tags->has("training");
}

void GameBridge::noteTrainingOutgrown(SkillID skill) {
  if (!hero->trainingOutgrown.insert(skill).second) return;
  const std::string name(displayName(skill));
  log("You have learned all the training grounds can teach you about " + name +
          ". Go out into the world to improve it further.",
      JournalKind::skill);
  floatText(name + ": practice done", std::nullopt, FloatingTextStyle::skill);
}

void GameBridge::enterTrainingGrounds() {}

void GameBridge::leaveTrainingGrounds() {}

void GameBridge::tickTrainingGrounds() {}

}  // namespace tolvex
