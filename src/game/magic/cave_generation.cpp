// One floor of a dungeon: its layout from the dungeon's seed and the floor
// number, and what stands on it.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {

void GameBridge::buildCaveWorld(std::uint64_t, std::int64_t, std::int64_t) {}

void GameBridge::caveCarveRoom(std::int64_t cx, std::int64_t cy, std::int64_t hw, std::int64_t hh, TileSet& to) {
  for (std::int64_t x = cx - hw; x <= cx + hw; ++x) {
    for (std::int64_t y = cy - hh; y <= cy + hh; ++y) to.insert(TileCoord{x, y});
  }
}

}  // namespace tolvex
