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
#include "ecs/world_changes.h"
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
  // Appends the patch a touch calls for, if any, and notes it in sent_.
  void patch(const WorldChanges::Touch& touch, std::vector<WorldDelta::Patch>& patches);

  GameBridge& bridge_;
  // The log this object installed; teardown removes only that one.
  std::shared_ptr<WorldChanges> changes_;
  // Shared with the event tap, which holds it weakly.
  std::shared_ptr<std::vector<SceneEvent>> pendingEvents_;
  // What the devices hold of one entity, as far as the deltas told them.
  struct SentEntity {
    // True for an entity created while replicating: the devices met it with
    // nothing, so a component never sent is one they do not have. An entity
    // older than that may hold any component from the welcome's world.
    bool complete = false;
    // Per component key, its JSON as last sent; none when last sent as
    // removed.
    std::map<std::string, std::optional<json::Bytes>> components;
  };
  std::unordered_map<EntityID, SentEntity> sent_;
  std::int64_t chronicleSent_ = 0;
  std::set<ChunkCoord> chunksSent_;
  std::vector<RosterEntry> rosterSent_;
  std::optional<WorldStoryState> storySent_;
};

}  // namespace tolvex::net
