// The host's half of world replication: turns the world's change log, the
// scene events and a few pieces of the rules' state into one WorldDelta per
// update. What has been sent is tracked once for all players; what existed
// before replication began reaches them in the welcome's saved game.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ecs/entity.h"
#include "ecs/grid.h"
#include "game/core/roster_entry.h"
#include "game/core/scene_events.h"
#include "game/quests/progress_records.h"
#include "json/json.h"
#include "net/protocol/world_delta.h"

namespace tolvex {
class GameBridge;
}

namespace tolvex::net {

class ReplicationHost {
 public:
  // Component keys never sent to the players.
  static const std::set<std::string>& hostOnly();

  // Installs a fresh change log in the bridge's world and the scene-event
  // tap; both stop with stop() or when this object goes.
  explicit ReplicationHost(GameBridge& bridge);
  ~ReplicationHost();
  ReplicationHost(const ReplicationHost&) = delete;
  ReplicationHost& operator=(const ReplicationHost&) = delete;

  // Everything that changed since the previous delta. Never throws.
  WorldDelta takeDelta();
  // The world stops recording and the event tap is removed.
  void stop();

 private:
  GameBridge& bridge_;
  // Shared with the event tap, which holds it weakly.
  std::shared_ptr<std::vector<SceneEvent>> pendingEvents_;
  // Per entity, each component's JSON as last sent.
  std::unordered_map<EntityID, std::map<std::string, json::Bytes>> sent_;
  std::int64_t chronicleSent_ = 0;
  std::set<ChunkCoord> chunksSent_;
  std::vector<RosterEntry> rosterSent_;
  std::optional<WorldStoryState> storySent_;
};

}  // namespace tolvex::net
