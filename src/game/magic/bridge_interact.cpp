// Landmarks a hero walks into, and travel from the warp menu.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/magic/travel_records.h"

namespace tolvex {

void GameBridge::interact(Entity landmarkEntity, TileCoord at) {
  const Landmark* landmark = world.findComponent<Landmark>(landmarkEntity);
  if (landmark == nullptr) return;
  const Name* name = world.findComponent<Name>(landmarkEntity);
  const std::string shown = name ? name->value : "The healer";
  if (landmark->kind == "healer") {
    hero->respawnPoint = RespawnPoint::shrine(at);
    visitHealer(shown, false);
  } else if (landmark->kind == "chest") {
    openChest(landmarkEntity, at);
  } else if (landmark->kind == "trader" && landmark->vendor) {
    openVendor(*landmark->vendor, std::nullopt);
  }
}

std::vector<WarpDestination> GameBridge::warpDestinations() const { return {}; }

void GameBridge::warp(const std::string&) {}

void GameBridge::openVendor(const std::string& vendorID, const std::optional<std::string>& key) {
  hero->activeVendorID = vendorID;
  hero->activeVendorKey = key.value_or(vendorID);
  pruneLedger();
  setPendingShopOpen(true);
}

}  // namespace tolvex
