// Player actions on the rules object: the dispatch of one action to its rule,
// the pacing of remote steps and shots, and the device side's forwarding.
#include "game/actions/player_action.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/scene_events.h"

namespace tolvex {

void GameBridge::sendForwarded(const std::optional<PlayerAction>& action) {
  if (action && sendAction) sendAction(*action);
}

MoveResult GameBridge::perform(const PlayerAction&) { return MoveResult::none(); }

void GameBridge::performForRemote(const PlayerAction&, const std::shared_ptr<Hero>&) {}

std::optional<EntityID> GameBridge::packItemID(std::int64_t) const { return std::nullopt; }

void GameBridge::becomeClient(EntityID) { role = NetRole::client; }

std::shared_ptr<Hero> GameBridge::heroOwning(Entity entity) const {
  for (const auto& candidate : heroes) {
    if (candidate->entity == entity) return candidate;
  }
  return nullptr;
}

}  // namespace tolvex
