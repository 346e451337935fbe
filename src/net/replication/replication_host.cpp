#include "net/replication/replication_host.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

#include "ecs/component_registry.h"
#include "ecs/world_changes.h"
#include "game/core/game_bridge.h"

namespace tolvex::net {

namespace {

// Orders the component types of one entity. The type ids are addresses, so
// the order holds for the life of the process and means nothing beyond it;
// the devices never depend on it.
std::int64_t typeOrder(ComponentTypeID type) { return static_cast<std::int64_t>(std::hash<ComponentTypeID>{}(type)); }

std::vector<EntityID> ascendingIDs(const std::unordered_set<Entity>& entities) {
  std::vector<EntityID> ids;
  ids.reserve(entities.size());
  for (const Entity e : entities) ids.push_back(e.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

const std::set<std::string>& ReplicationHost::hostOnly() {
  static const std::set<std::string> keys{"spawner", "despawn_timer"};
  return keys;
}

ReplicationHost::ReplicationHost(GameBridge& bridge)
    : bridge_(bridge), pendingEvents_(std::make_shared<std::vector<SceneEvent>>()) {
  const auto& chronicle = bridge_.chronicle();
  chronicleSent_ = chronicle.empty() ? 0 : chronicle.back().id;
  chunksSent_ = bridge_.overworld.generatedChunks;
  changes_ = std::make_shared<WorldChanges>();
  bridge_.world.changes = changes_;
  // Weakly held: the bridge may outlive this object, and a tap left behind
  // must then do nothing rather than write into freed memory.
  bridge_.eventTap = [pending = std::weak_ptr<std::vector<SceneEvent>>(pendingEvents_)](const SceneEvent& event) {
    if (const auto events = pending.lock()) events->push_back(event);
  };
}

ReplicationHost::~ReplicationHost() {
  // A later replication on the same bridge has put in its own log and tap;
  // those are not ours to remove.
  if (bridge_.world.changes == changes_) stop();
}

void ReplicationHost::stop() {
  bridge_.world.changes.reset();
  bridge_.eventTap = nullptr;
}

WorldDelta ReplicationHost::takeDelta() {
  WorldDelta delta;
  delta.gameTime = bridge_.gameTime;
  delta.nextEntityID = bridge_.world.nextEntityID();
  if (!bridge_.world.changes) return delta;

  WorldChanges::Drained drained = bridge_.world.changes->drain();
  delta.created = ascendingIDs(drained.created);
  delta.destroyed = ascendingIDs(drained.gone);
  for (const Entity gone : drained.gone) sent_.erase(gone.id);
  for (const Entity born : drained.created) sent_[born.id].complete = true;

  std::vector<WorldChanges::Touch> touches(drained.touched.begin(), drained.touched.end());
  std::sort(touches.begin(), touches.end(), [](const WorldChanges::Touch& a, const WorldChanges::Touch& b) {
    if (a.entity.id != b.entity.id) return a.entity.id < b.entity.id;
    return typeOrder(a.type) < typeOrder(b.type);
  });
  for (const WorldChanges::Touch& touch : touches) patch(touch, delta.patches);

  delta.events = std::exchange(*pendingEvents_, {});

  for (const ChronicleEntry& entry : bridge_.chronicle()) {
    if (entry.id > chronicleSent_) delta.chronicle.push_back(entry);
  }
  if (!bridge_.chronicle().empty()) chronicleSent_ = bridge_.chronicle().back().id;

  for (const ChunkCoord& chunk : bridge_.overworld.generatedChunks) {
    if (chunksSent_.insert(chunk).second) delta.newChunks.push_back(chunk);
  }

  delta.cityGenerated = bridge_.magic.cityGenerated;

  std::vector<RosterEntry> roster = bridge_.roster();
  if (roster != rosterSent_) {
    rosterSent_ = roster;
    delta.roster = std::move(roster);
  }

  if (!storySent_ || *storySent_ != bridge_.quests.storyWorld) {
    storySent_ = bridge_.quests.storyWorld;
    delta.storyWorld = storySent_;
  }
  return delta;
}

void ReplicationHost::patch(const WorldChanges::Touch& touch, std::vector<WorldDelta::Patch>& patches) {
  if (!bridge_.world.isAlive(touch.entity)) return;
  auto key = bridge_.registry.key(touch.type);
  if (!key || hostOnly().contains(*key)) return;

  std::optional<json::Bytes> now;
  // Read through the const face: the mutable one marks the store as changed.
  if (const AnyComponentStore* store = std::as_const(bridge_.world).store(touch.type)) {
    try {
      now = store->encodeOne(touch.entity);
    } catch (...) {
      // A component that cannot be written is, for the players, one that
      // is gone; the next change that encodes brings it back.
      now.reset();
    }
  }

  SentEntity& sent = sent_[touch.entity.id];
  const auto before = sent.components.find(*key);
  if (before != sent.components.end()) {
    if (before->second == now) return;
  } else if (!now && sent.complete) {
    return;
  }
  // A component never sent but removed from an entity older than the
  // replication is still on the devices, from their welcome: its removal
  // must reach them.
  sent.components.insert_or_assign(*key, now);
  patches.push_back(WorldDelta::Patch{touch.entity.id, std::move(*key), std::move(now)});
}

}  // namespace tolvex::net
