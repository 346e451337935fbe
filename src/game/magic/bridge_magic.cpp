// Small rules of the training grounds that the game core calls, and the timed
// cast, which stays a stand-in until spell casting is built.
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

double GameBridge::castDuration(const SpellDefinition& spell) const {
  return spell.castDuration(skillValue(SkillID::magery));
}

// Stand-in: no cast is ever under way until spell casting is built.
void GameBridge::tickCasting() {}

}  // namespace tolvex
