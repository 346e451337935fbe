// Gold.
#include "ecs/components/saturating.h"
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {

void GameBridge::grantGold(std::int64_t amount) {
  if (amount <= 0 || !hero->entity) return;
  Gold gold = world.getComponent<Gold>(*hero->entity).value_or(Gold{});
  gold.amount = saturating::add(gold.amount, amount);
  world.setComponent(gold, *hero->entity);
}

}  // namespace tolvex
