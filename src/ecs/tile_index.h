// Which entities stand where: (map, tile) to the entities whose Position is
// that tile and whose MapID is that map (an entity without MapID is on the
// overworld). The World keeps it in step with every write of Position and
// MapID and rebuilds it at the end of a restore, so a rule asks "what stands
// here" with one lookup instead of walking whole stores. It follows from the
// stores alone and is never saved or sent.
//
// Entities are kept per cell of a map, 8 x 8 tiles unless the index is made
// with other cells, sorted by tile and then by id: a tile's entities are one
// contiguous run, and a creature's look around it (17 x 17 tiles) touches at
// most 16 cells. Cells that empty are dropped, so memory follows where
// entities stand now, not where they have been.
//
// Tiles can come from outside and be anywhere in the 64-bit range; every
// query is defined for all of them, and a rectangle however large costs no
// more than one walk over the occupied cells.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ecs/components/places.h"
#include "ecs/entity.h"
#include "ecs/grid.h"

namespace tolvex {

// What TileIndex::forEachInRect calls: fn(Entity, TileCoord), returning
// nothing, or a bool that is false to stop the walk.
template <class Fn>
concept TileCallback = std::invocable<Fn&, Entity, TileCoord> &&
    (std::is_void_v<std::invoke_result_t<Fn&, Entity, TileCoord>> ||
     std::same_as<std::invoke_result_t<Fn&, Entity, TileCoord>, bool>);

class TileIndex {
 public:
  // Cells of 2^cellShift tiles a side: 8 x 8 by default, at most 16 x 16 (a
  // tile's spot within its cell is one byte). Fewer, larger cells suit an
  // index asked for large squares only.
  static constexpr int defaultCellShift = 3;
  static constexpr int widestCellShift = 4;
  explicit TileIndex(int cellShift = defaultCellShift)
      : cellShift_(cellShift < 1 ? 1 : cellShift > widestCellShift ? widestCellShift : cellShift),
        spotMask_((std::int64_t{1} << cellShift_) - 1) {}

  // Where one entity stands.
  struct Place {
    MapID::Map map = MapID::Map::overworld;
    TileCoord tile;
    friend bool operator==(const Place&, const Place&) = default;
  };

  // ---- Queries ----

  // The entities on the tile of the map, ascending id. The span stays valid
  // until the index next changes (a write of Position or MapID, a removal or
  // a destroyed entity that stood somewhere).
  std::span<const Entity> entitiesAt(MapID::Map map, TileCoord tile) const;

  // Calls fn(entity, tile) for every entity on the map whose tile lies in the
  // rectangle, both corners included, in no particular order (entitiesInRect
  // gives ascending ids, for rules whose result depends on the order); a
  // rectangle whose min lies past its max on either axis holds nothing. fn
  // must not change the index (no write of Position or MapID, no destroyed
  // entity); it may return false to stop.
  template <TileCallback Fn>
  void forEachInRect(MapID::Map map, TileCoord min, TileCoord max, Fn&& fn) const;

  // The square of tiles at most `radius` steps away on each axis (the
  // Chebyshev distance), cut at the edges of the 64-bit range; a negative
  // radius holds nothing.
  template <TileCallback Fn>
  void forEachNear(MapID::Map map, TileCoord centre, std::int64_t radius, Fn&& fn) const {
    if (radius < 0) return;
    forEachInRect(map, {saturatingAdd(centre.x, -radius), saturatingAdd(centre.y, -radius)},
                  {saturatingAdd(centre.x, radius), saturatingAdd(centre.y, radius)}, fn);
  }

  // The entities of forEachInRect, ascending id.
  std::vector<Entity> entitiesInRect(MapID::Map map, TileCoord min, TileCoord max) const;

  // Entries held: one per entity with a Position.
  std::size_t size() const { return size_; }

  // ---- What changed ----
  //
  // Every place whose entities changed is logged, together with the places
  // the World reports through noteChanged, so that something kept from the
  // index (the tiles that stop a creature's step around a hero) can catch up
  // from the few places that changed instead of walking a whole area again.

  // How far the log reached when it was read: hand it back to changesSince.
  struct ChangeMark {
    std::uint64_t epoch = 0;
    std::uint64_t count = 0;
  };
  ChangeMark changeMark() const { return {epoch_, logged_}; }

  // Calls fn(place) for every place logged since the mark, oldest first, a
  // place perhaps more than once; false, without a call, when the log no
  // longer reaches back to the mark: it was made by another index, before a
  // clear or rebuild, or more than changeLogCapacity places ago.
  template <class Fn>
  bool changesSince(ChangeMark mark, Fn&& fn) const;

  // Logs a place whose entities changed in a way the index itself does not
  // see (one of them gained or lost a component that a reader watches).
  void noteChanged(Place place);

  // ---- Changes (the World makes them) ----

  // Adding an entry already there, or erasing one that is not, does nothing.
  void insert(Entity entity, Place place);
  void erase(Entity entity, Place place);
  // Erase from `from` and insert at `to` on the same map, with one lookup
  // when both lie in one cell; an entity not at `from` is only inserted.
  void move(Entity entity, MapID::Map map, TileCoord from, TileCoord to);
  void clear();
  // Replaces the whole index at once; costs one sort of the entries.
  void rebuild(std::vector<std::pair<Entity, Place>> entries);

 private:
  // The shift and the mask split a tile into its cell and its spot within
  // the cell, rounding towards minus infinity for negative tiles and exact
  // over the whole 64-bit range. By default a cell is 8 x 8 tiles, like an
  // overworld chunk.
  int cellShift_;
  std::int64_t spotMask_;

  struct CellKey {
    MapID::Map map = MapID::Map::overworld;
    std::int64_t cx = 0;
    std::int64_t cy = 0;
    friend bool operator==(const CellKey&, const CellKey&) = default;
  };

  struct CellKeyHash {
    std::size_t operator()(const CellKey& key) const noexcept;
  };

  // Two parallel arrays sorted by (spot, id), so that a tile's entities are
  // a span of their own.
  struct Cell {
    std::vector<std::uint8_t> spots;
    std::vector<Entity> entities;
  };

  CellKey cellOf(MapID::Map map, TileCoord tile) const { return {map, tile.x >> cellShift_, tile.y >> cellShift_}; }
  std::uint8_t spotOf(TileCoord tile) const {
    return static_cast<std::uint8_t>(((tile.x & spotMask_) << cellShift_) | (tile.y & spotMask_));
  }
  TileCoord tileOf(const CellKey& key, std::uint8_t spot) const {
    return {(key.cx << cellShift_) | (spot >> cellShift_), (key.cy << cellShift_) | (spot & spotMask_)};
  }

  static std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

  // Within one cell; false when the entry was already there, or missing.
  static bool addTo(Cell& cell, std::uint8_t spot, Entity entity);
  static bool takeFrom(Cell& cell, std::uint8_t spot, Entity entity);

  // fn over the cell's entities inside the rectangle; false when fn stopped.
  template <class Fn>
  bool walkCell(const CellKey& key, const Cell& cell, TileCoord min, TileCoord max, Fn& fn) const;

  // Whether walking the cells the rectangle covers one by one would take
  // more lookups than there are occupied cells.
  bool coversMoreThanOccupied(std::int64_t cx0, std::int64_t cx1, std::int64_t cy0, std::int64_t cy1) const;

  std::unordered_map<CellKey, Cell, CellKeyHash> cells_;
  std::size_t size_ = 0;

  // A ring of the last places logged. Its size bounds the memory whatever
  // the traffic: about a second of creature steps with 64 heroes fighting,
  // and a reader that falls further behind starts afresh.
  static constexpr std::uint64_t changeLogCapacity = 16384;
  static std::uint64_t nextEpoch();
  std::vector<Place> changeLog_;
  std::uint64_t logged_ = 0;
  // Different for every index and after every clear or rebuild, so that a
  // mark from another world, or from before a restore, is never read.
  std::uint64_t epoch_ = nextEpoch();
};

template <class Fn>
bool TileIndex::changesSince(ChangeMark mark, Fn&& fn) const {
  if (mark.epoch != epoch_ || mark.count > logged_ || logged_ - mark.count > changeLogCapacity) return false;
  for (std::uint64_t i = mark.count; i < logged_; ++i) fn(changeLog_[i % changeLogCapacity]);
  return true;
}

template <class Fn>
bool TileIndex::walkCell(const CellKey& key, const Cell& cell, TileCoord min, TileCoord max, Fn& fn) const {
  for (std::size_t i = 0; i < cell.entities.size(); ++i) {
    const TileCoord tile = tileOf(key, cell.spots[i]);
    if (tile.x < min.x || tile.x > max.x || tile.y < min.y || tile.y > max.y) continue;
    if constexpr (std::is_void_v<std::invoke_result_t<Fn&, Entity, TileCoord>>) {
      std::invoke(fn, cell.entities[i], tile);
    } else {
      if (!std::invoke(fn, cell.entities[i], tile)) return false;
    }
  }
  return true;
}

template <TileCallback Fn>
void TileIndex::forEachInRect(MapID::Map map, TileCoord min, TileCoord max, Fn&& fn) const {
  if (min.x > max.x || min.y > max.y || cells_.empty()) return;
  const std::int64_t cx0 = min.x >> cellShift_;
  const std::int64_t cx1 = max.x >> cellShift_;
  const std::int64_t cy0 = min.y >> cellShift_;
  const std::int64_t cy1 = max.y >> cellShift_;
  if (coversMoreThanOccupied(cx0, cx1, cy0, cy1)) {
    for (const auto& [key, cell] : cells_) {
      if (key.map != map || key.cx < cx0 || key.cx > cx1 || key.cy < cy0 || key.cy > cy1) continue;
      if (!walkCell(key, cell, min, max, fn)) return;
    }
    return;
  }
  // Cell coordinates are tiles shifted right by at least 1, so cx1 + 1 cannot
  // overflow.
  for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
    for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
      const CellKey key{map, cx, cy};
      const auto found = cells_.find(key);
      if (found == cells_.end()) continue;
      if (!walkCell(key, found->second, min, max, fn)) return;
    }
  }
}

}  // namespace tolvex
