/*
 * Keeps the entities of each occupied cell in two parallel arrays and looks cells up in a hash
 * table. A tile gives a cell key for the table and a one-byte spot for the arrays; insert, erase
 * and move pass both to addTo and takeFrom, and count and log a place only when an entry really
 * changed. Clearing and rebuilding log nothing but take a new epoch, which cuts off earlier marks.
 * Only the epoch counter is atomic: the table, the arrays and the log have no lock.
 */
#include "ecs/tile_index.h"

#include <atomic>
#include <limits>
#include <tuple>

namespace tolvex {
namespace {

// Where (spot, entity) belongs in a cell kept sorted by spot and then id.
std::size_t slotFor(const std::vector<std::uint8_t>& spots, const std::vector<Entity>& entities, std::uint8_t spot,
                    Entity entity) {
  // A lower bound over two arrays at once. With spots {3, 3, 9} and ids {5, 8, 2}, spot 3 with id
  // 7 gives 1. The result can equal the size, so callers test that before they read there.
  std::size_t low = 0;
  std::size_t high = spots.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (spots[mid] < spot || (spots[mid] == spot && entities[mid] < entity)) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

}  // namespace

std::size_t TileIndex::CellKeyHash::operator()(const CellKey& key) const noexcept {
  // Neighbouring cells differ only in their low bits, and the table's
  // buckets take the hash modulo a prime: mix every bit in (splitmix64's
  // finaliser) so that a dense block of cells spreads evenly.
  std::uint64_t h = static_cast<std::uint64_t>(key.cx) * 0x9E3779B97F4A7C15ULL;
  // Each field has its own multiplier, so cells (1, 2) and (2, 1) start from different sums;
  // unsigned arithmetic lets negative cells wrap.
  h += static_cast<std::uint64_t>(key.cy) * 0xC2B2AE3D27D4EB4FULL;
  h += static_cast<std::uint64_t>(key.map) * 0x165667B19E3779F9ULL;
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBULL;
  h ^= h >> 31;
  return static_cast<std::size_t>(h);
}

std::int64_t TileIndex::saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum overflows only when both operands have the same sign, so the sign of b alone tells which
  // end was passed.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::span<const Entity> TileIndex::entitiesAt(MapID::Map map, TileCoord tile) const {
  const auto found = cells_.find(cellOf(map, tile));
  if (found == cells_.end()) return {};
  const Cell& cell = found->second;
  // The spots are sorted, so a tile's entries are one run, and the same offsets cut its entities
  // out of the parallel array.
  const auto [first, last] = std::equal_range(cell.spots.begin(), cell.spots.end(), spotOf(tile));
  return std::span<const Entity>(cell.entities)
      .subspan(static_cast<std::size_t>(first - cell.spots.begin()), static_cast<std::size_t>(last - first));
}

std::vector<Entity> TileIndex::entitiesInRect(MapID::Map map, TileCoord min, TileCoord max) const {
  std::vector<Entity> out;
  forEachInRect(map, min, max, [&](Entity entity, TileCoord) { out.push_back(entity); });
  std::sort(out.begin(), out.end());
  return out;
}

bool TileIndex::coversMoreThanOccupied(std::int64_t cx0, std::int64_t cx1, std::int64_t cy0, std::int64_t cy1) const {
  // Cell coordinates lie within +-2^62, so the differences fit; their
  // product may not, hence the wide type.
  const auto wide = static_cast<unsigned __int128>(cx1 - cx0) + 1;
  // Both ends count: cx 0 to 2 and cy 0 to 1 make 6 cells, so with 5 occupied the table is walked
  // instead.
  const auto high = static_cast<unsigned __int128>(cy1 - cy0) + 1;
  return wide * high > cells_.size();
}

bool TileIndex::addTo(Cell& cell, std::uint8_t spot, Entity entity) {
  const std::size_t at = slotFor(cell.spots, cell.entities, spot, entity);
  if (at < cell.spots.size() && cell.spots[at] == spot && cell.entities[at] == entity) return false;
  // Both arrays must change at the same index, or spots and entities no longer pair up.
  cell.spots.insert(cell.spots.begin() + static_cast<std::ptrdiff_t>(at), spot);
  cell.entities.insert(cell.entities.begin() + static_cast<std::ptrdiff_t>(at), entity);
  return true;
}

bool TileIndex::takeFrom(Cell& cell, std::uint8_t spot, Entity entity) {
  const std::size_t at = slotFor(cell.spots, cell.entities, spot, entity);
  if (at == cell.spots.size() || cell.spots[at] != spot || cell.entities[at] != entity) return false;
  cell.spots.erase(cell.spots.begin() + static_cast<std::ptrdiff_t>(at));
  cell.entities.erase(cell.entities.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

std::uint64_t TileIndex::nextEpoch() {
  // Only told apart, never saved or compared across processes.
  static std::atomic<std::uint64_t> epochs{0};
  // The first epoch is 1, so a default ChangeMark, with epoch 0, matches no index.
  return ++epochs;
}

void TileIndex::noteChanged(Place place) {
  if (changeLog_.empty()) changeLog_.resize(changeLogCapacity);
  // The count itself does not wrap, only the slot does: entry 16384 overwrites slot 0.
  changeLog_[logged_ % changeLogCapacity] = place;
  ++logged_;
}

void TileIndex::insert(Entity entity, Place place) {
  // The lookup may create the cell, but adding to a new cell succeeds, so none is left empty.
  if (!addTo(cells_[cellOf(place.map, place.tile)], spotOf(place.tile), entity)) return;
  ++size_;
  noteChanged(place);
}

void TileIndex::erase(Entity entity, Place place) {
  const auto found = cells_.find(cellOf(place.map, place.tile));
  if (found == cells_.end() || !takeFrom(found->second, spotOf(place.tile), entity)) return;
  --size_;
  if (found->second.entities.empty()) cells_.erase(found);
  noteChanged(place);
}

void TileIndex::move(Entity entity, MapID::Map map, TileCoord from, TileCoord to) {
  if (from == to) return;
  const CellKey key = cellOf(map, from);
  if (!(key == cellOf(map, to))) {
    erase(entity, {map, from});
    insert(entity, {map, to});
    return;
  }
  // The cell may be empty between the two steps; it is not dropped, because addTo fills it again.
  Cell& cell = cells_[key];
  if (takeFrom(cell, spotOf(from), entity)) {
    --size_;
    noteChanged({map, from});
  }
  if (addTo(cell, spotOf(to), entity)) {
    ++size_;
    noteChanged({map, to});
  }
}

void TileIndex::clear() {
  cells_.clear();
  size_ = 0;
  // The count restarts at 0, so without a new epoch an old mark could fit the new log.
  epoch_ = nextEpoch();
  logged_ = 0;
}

void TileIndex::rebuild(std::vector<std::pair<Entity, Place>> entries) {
  clear();
  struct Row {
    CellKey key;
    std::uint8_t spot;
    Entity entity;
    auto order() const { return std::tuple{key.map, key.cx, key.cy, spot, entity}; }
  };
  std::vector<Row> rows;
  rows.reserve(entries.size());
  for (const auto& [entity, place] : entries)
    rows.push_back({cellOf(place.map, place.tile), spotOf(place.tile), entity});
  entries = {};
  // Sorting by cell first also puts equal entries side by side, which lets the loop drop
  // duplicates by looking one row back.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.order() < b.order(); });

  // Each cell's rows are now one run, already in the cell's order.
  Cell* cell = nullptr;
  const Row* previous = nullptr;
  for (const Row& row : rows) {
    if (previous != nullptr && previous->order() == row.order()) continue;
    // The pointer outlives later insertions: unordered_map keeps its elements in place when it
    // rehashes.
    if (previous == nullptr || !(previous->key == row.key)) cell = &cells_[row.key];
    cell->spots.push_back(row.spot);
    cell->entities.push_back(row.entity);
    ++size_;
    previous = &row;
  }
}

}  // namespace tolvex
