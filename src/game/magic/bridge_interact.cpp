// Landmarks a hero walks into, and travel from the warp menu.
#include <string>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/actions/player_action.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/magic/travel_records.h"
#include "game/world/world_map.h"

namespace tolvex {
namespace {

// A trader landmark that names no vendor keeps the wilderness stock.
constexpr std::string_view defaultTraderVendor = "outpost";

}  // namespace

// Dispatches on the landmark's kind string. An entity without a Landmark is ignored, and a kind
// with no branch of its own only floats its name over the tile.
void GameBridge::interact(Entity landmarkEntity, TileCoord at) {
  const Landmark* found = world.findComponent<Landmark>(landmarkEntity);
  if (found == nullptr) return;
  // Copies: the rules called below may change the world under the pointers.
  const Landmark landmark = *found;
  const Name* named = world.findComponent<Name>(landmarkEntity);
  const std::string name = named != nullptr ? named->value : "";

  if (landmark.kind == "waystone") {
    // The first visit attunes the waystone and records it for the story; only a later visit
    // reaches this branch and opens the warp menu.
    if (hero->attunedWaystones.contains(landmark.landmarkID)) {
      hero->warpSource = WarpSource::waystone;
      hero->pendingWarpMenu = true;
      // Reset first so that the spot of an earlier menu can't survive when the hero has no
      // position now.
      hero->warpMenuSpot.reset();
      if (const auto stand = playerPosition()) hero->warpMenuSpot = std::pair{hero->currentMap, *stand};
      return;
    }
    hero->attunedWaystones.insert(landmark.landmarkID);
    log("You attune to the " + name + " waystone. You can now travel here from any waystone or with Recall.",
        JournalKind::quest);
    showBanner("Waystone Attuned", name, content.art("ui.waystone"), false);
    recordStoryAttune(landmark.landmarkID);
  } else if (landmark.kind == "healer") {
    hero->respawnPoint = RespawnPoint::shrine(at);
    visitHealer("The " + name, false);
  } else if (landmark.kind == "healer_npc") {
    // "Mother Ilse, wandering healer" heals as "Mother Ilse".
    visitHealer(name.substr(0, name.find(',')), false);
  } else if (landmark.kind == "trader") {
    if (const auto speaker = npcAtLandmark(landmark.landmarkID)) meet(*speaker);
    // The landmark's id goes along as the key, so two traders naming the same vendor still get
    // different active vendor keys.
    openVendor(landmark.vendor.value_or(std::string(defaultTraderVendor)), landmark.landmarkID);
  } else if (landmark.kind == "dungeon") {
    // The hero's own tile is handed over as the place to come back to; the landmark's tile serves
    // only when the hero has no position.
    enterDungeon(landmark.landmarkID, landmarkEntity, playerPosition().value_or(at));
  } else if (landmark.kind == "chest") {
    openChest(landmarkEntity, at);
  } else {
    floatText(name, at, FloatingTextStyle::info);
  }
}

// Lists unattuned waystones too and leaves it to the attuned flag to tell them apart.
std::vector<WarpDestination> GameBridge::warpDestinations() const {
  std::vector<WarpDestination> out;
  for (const LandmarkDefinition& landmark : overworld.map.definition().landmarks) {
    if (landmark.kind != "waystone") continue;
    WarpDestination entry;
    entry.id = landmark.id;
    entry.target = TravelTarget::waystone(landmark.id);
    entry.name = landmark.name.value_or(landmark.id);
    // A waystone outside every zone keeps the entry's default zone name and level text, and shows
    // the general waystone art.
    if (const ZoneDefinition* zone = overworld.map.zone(landmark.tile())) {
      entry.zoneName = zone->name;
      entry.zoneArt = content.zoneArt(*zone);
      entry.levelText = zone->levelText();
    } else {
      entry.zoneArt = content.art("ui.waystone");
    }
    entry.attuned = hero->attunedWaystones.contains(landmark.id);
    out.push_back(std::move(entry));
  }
  return out;
}

void GameBridge::warp(const std::string& waystoneID) {
  if (forwardedToHost([&] { return std::optional<PlayerAction>(PlayerAction::warp(waystoneID)); })) return;
  // The warp menu is what a waystone opens; a bare warp request would let a
  // device leave a dungeon or cross the world from anywhere, at any time.
  closeWarpMenuIfLeft();
  if (!hero->pendingWarpMenu || hero->warpSource != WarpSource::waystone) return;
  // The menu closes before the destination is looked up, so a request that finds no spot still
  // uses it up.
  setPendingWarpMenu(false);
  const auto spot = travelSpot(TravelTarget::waystone(waystoneID));
  if (!spot) return;
  teleport(MapID::Map::overworld, spot->tile, "The world blurs, and you step out at " + spot->name + ".");
}

// Closes a waystone menu once the hero has left the place where it opened: opened at (4, 7), a
// step to (5, 7) closes it. With no stored spot there is nothing to compare, and the menu stays.
void GameBridge::closeWarpMenuIfLeft() {
  if (!hero->pendingWarpMenu || hero->warpSource != WarpSource::waystone || !hero->warpMenuSpot) return;
  // These names refer into warpMenuSpot itself, so they must not be read after the reset below.
  const auto& [map, tile] = *hero->warpMenuSpot;
  if (hero->currentMap == map && playerPosition() == tile) return;
  hero->warpMenuSpot.reset();
  setPendingWarpMenu(false);
}

// Without a key the vendor's id doubles as the key.
void GameBridge::openVendor(const std::string& vendorID, const std::optional<std::string>& key) {
  hero->activeVendorID = vendorID;
  hero->activeVendorKey = key.value_or(vendorID);
  pruneLedger();
  setPendingShopOpen(true);
}

}  // namespace tolvex
