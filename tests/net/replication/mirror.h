// Compares a host's world with a device's copy of it, component by component,
// the way replication sees components: as the bytes of encodeOne.
#pragma once

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ecs/component_registry.h"
#include "ecs/component_store.h"
#include "game/core/game_bridge.h"
#include "json/json.h"
#include "net/replication/replication_host.h"

namespace tolvex::net::testing {

namespace detail {

inline std::optional<json::Bytes> encodedComponent(const GameBridge& bridge, ComponentTypeID type, Entity entity) {
  const AnyComponentStore* store = bridge.world.store(type);
  if (!store) return std::nullopt;
  return store->encodeOne(entity);
}

inline std::string shown(const std::optional<json::Bytes>& bytes) {
  return bytes ? std::string(json::asText(*bytes)) : std::string("(none)");
}

inline std::vector<EntityID> livingIDs(const GameBridge& bridge) {
  std::vector<EntityID> ids;
  for (const Entity e : bridge.world.livingEntities()) ids.push_back(e.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace detail

// One line per difference: an entity living on one side only, or a
// registered component whose JSON differs. The keys the host never sends
// are left out. Empty when the device mirrors the host.
inline std::vector<std::string> mirrorMismatches(const GameBridge& host, const GameBridge& device) {
  std::vector<std::string> differences;
  const std::vector<EntityID> hostIDs = detail::livingIDs(host);
  const std::vector<EntityID> deviceIDs = detail::livingIDs(device);
  std::vector<EntityID> onlyHost;
  std::vector<EntityID> onlyDevice;
  std::set_difference(hostIDs.begin(), hostIDs.end(), deviceIDs.begin(), deviceIDs.end(), std::back_inserter(onlyHost));
  std::set_difference(deviceIDs.begin(), deviceIDs.end(), hostIDs.begin(), hostIDs.end(),
                      std::back_inserter(onlyDevice));
  for (const EntityID id : onlyHost) differences.push_back("entity " + std::to_string(id) + " lives only on the host");
  for (const EntityID id : onlyDevice) {
    differences.push_back("entity " + std::to_string(id) + " lives only on the device");
  }

  const auto savedTypes = host.registry.savedTypes();
  for (const EntityID id : hostIDs) {
    if (!device.world.isAlive(Entity{id})) continue;
    for (const auto& [key, type] : savedTypes) {
      if (ReplicationHost::hostOnly().contains(key)) continue;
      const auto onHost = detail::encodedComponent(host, type, Entity{id});
      const auto onDevice = detail::encodedComponent(device, type, Entity{id});
      if (onHost == onDevice) continue;
      differences.push_back("entity " + std::to_string(id) + " '" + key + "': host " + detail::shown(onHost) +
                            ", device " + detail::shown(onDevice));
    }
  }
  return differences;
}

}  // namespace tolvex::net::testing
