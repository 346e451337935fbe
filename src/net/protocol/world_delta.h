// What changed in the hosted world since the previous update: the records a
// host sends every pump, with each player's own hero update beside them, and
// that a device applies to its copy of the world. Scene events are the game
// layer's own records (game/core/scene_events.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ecs/components/places.h"
#include "ecs/entity.h"
#include "ecs/grid.h"
#include "game/core/character_template.h"
#include "game/core/chronicle_records.h"
#include "game/core/roster_entry.h"
#include "game/core/scene_events.h"
#include "game/quests/progress_records.h"
#include "json/json.h"

namespace tolvex::net {

struct WorldDelta {
  // One component of one entity that changed.
  struct Patch {
    EntityID entity = 0;
    // The component registry's key ("position", "health", ...).
    std::string key;
    // The component's JSON with sorted keys, written as Base64 text; absent
    // when the entity no longer has the component.
    std::optional<json::Bytes> data;

    friend bool operator==(const Patch&, const Patch&) = default;
    static constexpr auto jsonFields() {
      return json::fields(json::field("entity", &Patch::entity), json::field("key", &Patch::key),
                          json::optionalField("data", &Patch::data));
    }
  };

  double gameTime = 0;
  EntityID nextEntityID = 0;
  // Ascending.
  std::vector<EntityID> created;
  // Only entities that existed before the previous delta, ascending: one
  // created and destroyed in between was never seen by the devices.
  std::vector<EntityID> destroyed;
  // By entity id, then component key.
  std::vector<Patch> patches;
  // In the order they happened.
  std::vector<SceneEvent> events;
  // Oldest first.
  std::vector<ChronicleEntry> chronicle;
  std::vector<ChunkCoord> newChunks;
  bool cityGenerated = false;
  // The whole roster, only when it changed since it was last sent.
  std::optional<std::vector<RosterEntry>> roster;
  // Only when it changed since it was last sent.
  std::optional<WorldStoryState> storyWorld;

  // Whether the delta carries nothing a device needs to hear about: the clock,
  // the next id and the town flag move on every pump and do not count, so a
  // player with nothing new can be skipped.
  bool isEmpty() const;

  friend bool operator==(const WorldDelta&, const WorldDelta&) = default;
  static constexpr auto jsonFields() {
    using T = WorldDelta;
    return json::fields(json::field("gameTime", &T::gameTime), json::field("nextEntityID", &T::nextEntityID),
                        json::field("created", &T::created), json::field("destroyed", &T::destroyed),
                        json::field("patches", &T::patches), json::field("events", &T::events),
                        json::field("chronicle", &T::chronicle), json::field("newChunks", &T::newChunks),
                        json::field("cityGenerated", &T::cityGenerated), json::optionalField("roster", &T::roster),
                        json::optionalField("storyWorld", &T::storyWorld));
  }
};

}  // namespace tolvex::net
