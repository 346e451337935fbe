#include "game/combat/blocked_tiles.h"

#include <algorithm>
#include <cstdint>

#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"

namespace tolvex {
namespace {

// A hero that went farther than this since its set was last read has its
// set walked afresh: the tiles that came into reach would cost about as much.
constexpr std::int64_t maxShift = 4;
// Set arithmetic near a hero stays exact only well inside the 64-bit range;
// a tile from a damaged save out there is served by the plain walk, which
// saturates.
constexpr std::int64_t farOut = std::int64_t{1} << 60;

bool wellInside(TileCoord tile) { return tile.x > -farOut && tile.x < farOut && tile.y > -farOut && tile.y < farOut; }

// Whether an entity stands in a creature's way: an obstacle, a landmark or
// another creature.
bool blocksCreatures(const World& world, Entity entity) {
  return world.hasComponent<CreatureAI>(entity) || world.hasComponent<Durability>(entity) ||
         world.hasComponent<Landmark>(entity);
}

// Tiles within reach of a hero that hold an obstacle, a landmark or a
// creature on the hero's map. Underground only the hero's own level counts,
// since the other levels there share its coordinates; walking that level's
// list is also far cheaper than the cave map's tiles, which hold every level
// at once.
void gatherBlocked(const World& world, const Hero& of, MapID::Map map, TileCoord centre, TileSet& into) {
  into.clear();
  if (map == MapID::Map::cave) {
    for (const Entity entity : of.currentCaveEntities) {
      const Position* position = world.findComponent<Position>(entity);
      if (position == nullptr || centre.manhattan(position->tile) > BlockedTileCache::reach) continue;
      const MapID* on = world.findComponent<MapID>(entity);
      if (on == nullptr || on->map != MapID::Map::cave) continue;
      if (blocksCreatures(world, entity)) into.insert(position->tile);
    }
    return;
  }
  world.tileIndex().forEachNear(map, centre, BlockedTileCache::reach, [&](Entity entity, TileCoord tile) {
    if (centre.manhattan(tile) > BlockedTileCache::reach || into.contains(tile)) return;
    if (blocksCreatures(world, entity)) into.insert(tile);
  });
}

// One tile of the set, as gatherBlocked would find it now.
bool blockedNow(const World& world, const Hero& of, MapID::Map map, TileCoord tile) {
  return std::ranges::any_of(world.entitiesAt(map, tile), [&](Entity entity) {
    return (map != MapID::Map::cave || of.currentCaveEntities.contains(entity)) && blocksCreatures(world, entity);
  });
}

void refresh(const World& world, const Hero& of, MapID::Map map, TileCoord centre, TileCoord tile, TileSet& set) {
  if (centre.manhattan(tile) > BlockedTileCache::reach) return;
  if (blockedNow(world, of, map, tile)) {
    set.insert(tile);
  } else {
    set.erase(tile);
  }
}

// Moves a set from one centre to a near one: what left reach goes, and the
// tiles that came into reach are looked at.
void recentre(const World& world, const Hero& of, MapID::Map map, TileCoord from, TileCoord to, TileSet& set) {
  std::erase_if(set, [&](TileCoord tile) { return to.manhattan(tile) > BlockedTileCache::reach; });
  constexpr std::int64_t reach = BlockedTileCache::reach;
  for (std::int64_t dx = -reach; dx <= reach; ++dx) {
    const std::int64_t span = reach - (dx < 0 ? -dx : dx);
    for (std::int64_t dy = -span; dy <= span; ++dy) {
      const TileCoord tile{to.x + dx, to.y + dy};
      if (from.manhattan(tile) > reach && blockedNow(world, of, map, tile)) set.insert(tile);
    }
  }
}

}  // namespace

void BlockedTileCache::startPass(GameBridge& bridge) {
  bridge.world.logHolderChanges<CreatureAI>();
  bridge.world.logHolderChanges<Durability>();
  bridge.world.logHolderChanges<Landmark>();
  std::erase_if(entries_, [&](const auto& entry) {
    return std::ranges::none_of(bridge.heroes, [&](const auto& h) { return h.get() == entry.first; });
  });
  for (auto& [hero, entry] : entries_) {
    entry.fresh = false;
    // A level's entities are listed by the hero, and a list that changed
    // between passes logs no place: underground sets last one pass.
    if (entry.map == MapID::Map::cave) entry.built = false;
  }
}

void BlockedTileCache::turnFor(const Hero* hero, MapID::Map map, TileCoord tile) {
  hero_ = hero;
  map_ = map;
  tile_ = tile;
}

const TileSet& BlockedTileCache::current(const GameBridge& bridge) {
  Entry& entry = entries_[hero_];
  if (entry.fresh && entry.map == map_) return entry.tiles;
  if (rebuildEveryTime || !entry.built || !catchUp(bridge, entry)) {
    gatherBlocked(bridge.world, *hero_, map_, tile_, entry.tiles);
  }
  entry.built = true;
  entry.fresh = true;
  entry.map = map_;
  entry.centre = tile_;
  entry.mark = bridge.world.tileIndex().changeMark();
  return entry.tiles;
}

bool BlockedTileCache::catchUp(const GameBridge& bridge, Entry& entry) const {
  if (entry.map != map_ || !wellInside(entry.centre) || !wellInside(tile_) || entry.centre.manhattan(tile_) > maxShift)
    return false;
  const World& world = bridge.world;
  const Hero& of = *hero_;
  if (!(entry.centre == tile_)) recentre(world, of, map_, entry.centre, tile_, entry.tiles);
  return world.tileIndex().changesSince(entry.mark, [&](const TileIndex::Place& place) {
    if (place.map == map_) refresh(world, of, map_, tile_, place.tile, entry.tiles);
  });
}

void BlockedTileCache::forgetAfterMove() {
  if (map_ == MapID::Map::cave) {
    entries_[hero_].fresh = false;
    return;
  }
  for (auto& [who, entry] : entries_) {
    if (entry.map != MapID::Map::cave) entry.fresh = false;
  }
}

}  // namespace tolvex
