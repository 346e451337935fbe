#include "net/replication/replication_host.h"

#include "game/core/game_bridge.h"

namespace tolvex::net {

const std::set<std::string>& ReplicationHost::hostOnly() {
  static const std::set<std::string> keys{"spawner", "despawn_timer"};
  return keys;
}

ReplicationHost::ReplicationHost(GameBridge& bridge)
    : bridge_(bridge), pendingEvents_(std::make_shared<std::vector<SceneEvent>>()) {}

ReplicationHost::~ReplicationHost() = default;

WorldDelta ReplicationHost::takeDelta() { return {}; }

void ReplicationHost::stop() {}

}  // namespace tolvex::net
