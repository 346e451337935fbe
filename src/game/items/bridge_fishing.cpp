// Fishing: not built yet.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {

// Fishing is not built yet: no water counts as fishable.
MoveResult GameBridge::castLine(TileCoord at) { return MoveResult::cast(at, false); }

bool GameBridge::isFishable(TileCoord) const { return false; }

}  // namespace tolvex
