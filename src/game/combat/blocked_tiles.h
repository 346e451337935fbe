// The tiles that stop a creature's step, kept per hero for the creature
// pass: every tile near the hero that holds an obstacle, a landmark or
// another creature on the hero's map.
//
// Within one pass the rule is as it always was: a hero's set is built the
// first time a creature of that hero's turn needs it and serves every later
// creature until some creature's turn reports a move. What changed is the
// cost of "built": a set is kept from pass to pass and brought up to date
// from the places the world's tile index logged as changed since it was last
// read (a creature's step changes two tiles), so a set is walked afresh only
// when the log no longer reaches back or its hero went far.
#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ecs/components/places.h"
#include "ecs/tile_index.h"

namespace tolvex {

class GameBridge;
class Hero;

// A set of tiles, as the creature rules use it.
using TileSet = std::unordered_set<TileCoord>;

class BlockedTileCache {
 public:
  // The blocked tiles around a hero reach this far: past every tile that a
  // creature woken by the hero, or a summon fighting near it, can step onto.
  static constexpr std::int64_t reach = 23;

  // Walk every set afresh whenever it is due, as the rule is written, instead
  // of catching up from the log, and let the creature pass walk every
  // creature instead of leaving out those far from every hero up front: the
  // reference the shortcuts are checked against.
  bool rebuildEveryTime = false;

  // A pass begins: every set is due before it is next used, and the sets of
  // heroes no longer on the roster are dropped.
  void startPass(GameBridge& bridge);
  // The hero whose turn the next creature takes, on that creature's map.
  void turnFor(const Hero* hero, MapID::Map map, TileCoord tile);
  // The set around the hero of the turn.
  const TileSet& current(const GameBridge& bridge);
  // A creature's turn reported a move: underground only the level of the
  // hero of the turn changed; above ground every overworld set may have.
  void forgetAfterMove();

 private:
  struct Entry {
    TileSet tiles;
    MapID::Map map = MapID::Map::overworld;
    TileCoord centre;
    TileIndex::ChangeMark mark;
    bool built = false;
    bool fresh = false;
  };

  // Brings a built set of this map up to the world as it is now; false when
  // it cannot, and the set must be walked afresh.
  bool catchUp(const GameBridge& bridge, Entry& entry) const;

  std::unordered_map<const Hero*, Entry> entries_;
  const Hero* hero_ = nullptr;
  MapID::Map map_ = MapID::Map::overworld;
  TileCoord tile_;
};

}  // namespace tolvex
