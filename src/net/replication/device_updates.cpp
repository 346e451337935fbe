#include "net/replication/device_updates.h"

#include "game/core/game_bridge.h"
#include "net/protocol/net_message.h"
#include "net/protocol/world_delta.h"

namespace tolvex::net {

void applyWorldDelta(GameBridge&, const WorldDelta&) {}

void applyHeroUpdate(GameBridge&, const HeroUpdate&) {}

}  // namespace tolvex::net
