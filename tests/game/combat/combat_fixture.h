// Shipped worlds set up for the combat tests: a hero put on a chosen tile of
// a cleared patch of the overworld, and creatures placed beside it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/core/bridge_fixture.h"

namespace tolvex::testing {

inline Entity heroEntity(const GameBridge& bridge) { return *bridge.hero->entity; }

inline TileCoord heroTile(const GameBridge& bridge) {
  return bridge.world.getComponent<Position>(heroEntity(bridge))->tile;
}

inline TileCoord offset(TileCoord from, std::int64_t dx, std::int64_t dy = 0) { return {from.x + dx, from.y + dy}; }

// Every entity within `radius` (Manhattan) of the tile on the overworld that
// is not a hero's body is destroyed, so that nothing generated stands in the
// way of a test.
inline void clearAround(GameBridge& bridge, TileCoord centre, std::int64_t radius) {
  std::vector<Entity> doomed;
  bridge.world.tileIndex().forEachNear(MapID::Map::overworld, centre, radius, [&](Entity entity, TileCoord) {
    if (!bridge.isHero(entity)) doomed.push_back(entity);
  });
  for (const Entity entity : doomed) {
    if (bridge.world.isAlive(entity)) bridge.world.destroyEntity(entity);
  }
}

// The first tile from `from` going east whose (2r+1)² square is all passable
// overworld terrain; chunks around it are generated and then cleared.
inline TileCoord openPatch(GameBridge& bridge, TileCoord from, std::int64_t r) {
  for (std::int64_t step = 0; step < 400; ++step) {
    const TileCoord centre{from.x + step, from.y};
    bool open = true;
    for (std::int64_t dx = -r; dx <= r && open; ++dx) {
      for (std::int64_t dy = -r; dy <= r && open; ++dy) {
        const TileCoord tile{centre.x + dx, centre.y + dy};
        open = bridge.overworld.map.isPassable(tile) && !bridge.overworld.map.isRoad(tile) && tile != TileCoord{0, 0};
      }
    }
    if (!open) continue;
    bridge.generateChunksAround(centre, 2 + r / 8);
    clearAround(bridge, centre, 2 * r + 2);
    return centre;
  }
  ADD_FAILURE() << "No open patch of radius " << r << " east of " << from.description() << ".";
  return from;
}

// Puts the current hero's body on an overworld tile.
inline void placeHero(GameBridge& bridge, TileCoord tile) {
  bridge.hero->currentMap = MapID::Map::overworld;
  bridge.world.setComponent(Position{tile}, heroEntity(bridge));
}

// A creature of a card on an overworld tile, never a champion.
inline Entity creatureAt(GameBridge& bridge, const std::string& card, TileCoord tile,
                         std::optional<TileCoord> home = std::nullopt) {
  return *bridge.spawnCreature(card, tile, MapID::Map::overworld, home, std::nullopt, false);
}

// Moves a generator on, one step at a time, until the draws that follow pass
// `check` (which runs on a copy): an outcome of the rules' own draws set up
// without depending on a lucky seed.
inline void advanceUntil(SeededRNG& rng, const std::function<bool(SeededRNG&)>& check) {
  for (int i = 0; i < 1'000'000; ++i) {
    SeededRNG probe = rng;
    if (check(probe)) return;
    rng.next();
  }
  ADD_FAILURE() << "No state of the generator passes the check.";
}

}  // namespace tolvex::testing
