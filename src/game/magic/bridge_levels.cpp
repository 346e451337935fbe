// Every hero underground has a level of its own on the one cave map.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {

bool GameBridge::onHeroLevel(Entity) const { return true; }

}  // namespace tolvex
