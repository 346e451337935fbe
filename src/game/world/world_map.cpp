/*
 * Turns a world definition into a tile map that answers which zone, biome and passability a tile
 * has. Construction fills the lookup tables first, then the chunk grid, road tiles, clearings and
 * zone spans. Tile queries go through a memo of whole chunks; a miss computes each tile from
 * roads, clearings, the grid and seeded noise. Inside the map a zone travels as an index into the
 * definition, with -1 for none, and becomes a pointer at the public edge. Tile queries after
 * construction change nothing but the memo.
 */
#include "game/world/world_map.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "json/text.h"

namespace tolvex {
namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// Seed offsets of the three noise fields of the terrain.
constexpr std::uint64_t bendXSeedOffset = 11;
constexpr std::uint64_t bendYSeedOffset = 23;
constexpr std::uint64_t pocketSeedOffset = 97;
// Feature sizes of the noise: borders wander over about six tiles, pockets
// spread over about nine.
constexpr double bendScale = 0.17;
constexpr double pocketScale = 0.11;
// How far a border may be pushed, in tiles, either way.
constexpr double bendReach = 2.5;
// A pocket fraction f fills the tiles whose noise exceeds 1 - 1.7 f.
constexpr double pocketSpread = 1.7;

// Tiles so far out that a chunk's tiles no longer fit the 64-bit range are
// answered without the memo (see packedTerrain).
constexpr std::int64_t cachedCoordinateLimit = std::int64_t{1} << 60;

// Tile -1 must land in chunk -1. Plain division would give 0 and make chunk 0 twice as wide as the
// rest.
std::int64_t chunkOf(std::int64_t tileCoordinate) {
  // An arithmetic shift divides by 8 rounding towards minus infinity.
  return tileCoordinate >> 3;
}

std::int64_t saturate(__int128 value) {
  if (value > int64Max) return int64Max;
  if (value < int64Min) return int64Min;
  return static_cast<std::int64_t>(value);
}

// floor(value) as a tile coordinate, pinned to the 64-bit range.
std::int64_t floorToInt64(double value) {
  // Converting NaN or an out-of-range double to an integer is undefined, so each such case is
  // answered before the cast.
  if (std::isnan(value)) return 0;
  const double f = std::floor(value);
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (f >= 9223372036854775808.0) return int64Max;
  // Strictly less, because -2^63 itself fits in the range while +2^63 does not.
  if (f < -9223372036854775808.0) return int64Min;
  return static_cast<std::int64_t>(f);
}

// Works in 128 bits because the difference of two 64-bit values, and the sum of two such
// differences, can exceed 64 bits.
std::int64_t manhattan(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
  const __int128 dx = static_cast<__int128>(ax) - bx;
  const __int128 dy = static_cast<__int128>(ay) - by;
  return saturate((dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy));
}

// A missing entry counts as chunk (0, 0). An entry with a single number uses it for both axes, as
// front and back are then the same element.
std::pair<std::int64_t, std::int64_t> entryChunk(const ZoneDefinition& zone) {
  if (zone.entry.empty()) return {0, 0};
  return {zone.entry.front(), zone.entry.back()};
}


// Checked before any arithmetic on a road end or a clearing's centre, so the differences and loop
// bounds computed from them start from limited values.
bool withinPlaceBounds(std::int64_t x, std::int64_t y) {
  return x >= -maxPlaceCoordinate && x <= maxPlaceCoordinate &&
         y >= -maxPlaceCoordinate && y <= maxPlaceCoordinate;
}

}  // namespace

WorldMap::WorldMap() : WorldMap(WorldDefinition::empty()) {}

// Duplicates resolve differently by table: for zones the last one with a glyph or id wins, while
// for landmarks and dungeons the first one on a tile or with an id stays. The tables must be
// filled before the build steps, since buildGrid looks zones up by glyph, and buildZoneSpans in
// turn reads the finished grid.
WorldMap::WorldMap(WorldDefinition definition) : definition_(std::move(definition)) {
  for (std::size_t i = 0; i < definition_.zones.size(); ++i) {
    const auto& zone = definition_.zones[i];
    const auto index = static_cast<std::int32_t>(i);
    const auto glyph = text::unicodeScalars(zone.glyph);
    // A zone without a glyph cannot be placed by the grid but can still be found by id.
    if (!glyph.empty()) zonesByGlyph_[glyph.front()] = index;
    zonesByID_[zone.id] = index;
  }
  for (std::size_t i = 0; i < definition_.landmarks.size(); ++i) {
    const auto& landmark = definition_.landmarks[i];
    landmarksByTile_.try_emplace(TileCoord{landmark.x, landmark.y}, i);
    landmarksByID_.try_emplace(landmark.id, i);
  }
  for (std::size_t i = 0; i < definition_.dungeons.size(); ++i) {
    const auto& dungeon = definition_.dungeons[i];
    dungeonsByTile_.try_emplace(TileCoord{dungeon.x, dungeon.y}, i);
    dungeonsByID_.try_emplace(dungeon.id, i);
  }
  buildGrid();
  buildRoads();
  buildClearings();
  buildZoneSpans();
}

// ---- Building ----

void WorldMap::buildGrid() {
  // Rows are decoded into a local list first, so that a refusal part-way leaves no half-built grid
  // in cells_.
  std::vector<std::u32string> rows;
  rows.reserve(std::min(definition_.chunkRows.size(), maxChunkRows));
  for (const auto& text : definition_.chunkRows) {
    if (rows.size() >= maxChunkRows) return;  // refused whole: see the bounds
    rows.push_back(text::unicodeScalars(text));
    if (rows.back().size() > maxChunkColumns) return;
  }
  cells_.reserve(rows.size());
  for (const auto& row : rows) {
    std::vector<Cell> line;
    line.reserve(row.size());
    for (const char32_t glyph : row) line.push_back(Cell{zoneIndexForGlyph(glyph), glyph});
    cells_.push_back(std::move(line));
  }
  // The first row sets the width that centres the grid. Other rows may differ in length, and
  // cell() checks each against its own size.
  columns_ = cells_.empty() ? 0 : static_cast<std::int64_t>(cells_.front().size());
}

// Steps along the longer axis and rounds the other one to the nearest tile. From (0, 0) to (2, 1)
// there are two steps, giving (0, 0), the corner (1, 0), then (1, 1) and (2, 1). An end out of
// bounds or a segment that is too long gives no tiles at all.
std::vector<TileCoord> WorldMap::rasteriseRoad(TileCoord from, TileCoord to) {
  std::vector<TileCoord> tiles;
  if (!withinPlaceBounds(from.x, from.y) || !withinPlaceBounds(to.x, to.y)) return tiles;
  const std::int64_t dx = to.x - from.x;
  const std::int64_t dy = to.y - from.y;
  // The minimum of 1 avoids dividing by zero when both ends are the same tile; that tile is then
  // listed twice, which the road set absorbs.
  const std::int64_t steps = std::max<std::int64_t>({std::abs(dx), std::abs(dy), 1});
  if (steps > maxRoadSegmentSteps) return tiles;
  // The first point adds one tile and each later step at most two.
  tiles.reserve(static_cast<std::size_t>(steps) * 2 + 1);
  TileCoord previous = from;
  for (std::int64_t i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(steps);
    const TileCoord point{
        static_cast<std::int64_t>(std::round(t * static_cast<double>(dx) + static_cast<double>(from.x))),
        static_cast<std::int64_t>(std::round(t * static_cast<double>(dy) + static_cast<double>(from.y)))};
    // A diagonal step gets a corner tile, so consecutive road tiles always share an edge and the
    // road can be followed without moving diagonally.
    if (i > 0 && point.x != previous.x && point.y != previous.y) tiles.push_back(TileCoord{point.x, previous.y});
    tiles.push_back(point);
    previous = point;
  }
  return tiles;
}

void WorldMap::buildRoads() {
  for (const auto& road : definition_.roads) {
    // Written as i + 1 < size because size - 1 would wrap around for an empty road.
    for (std::size_t i = 0; i + 1 < road.size(); ++i) {
      const auto& a = road[i];
      const auto& b = road[i + 1];
      // A malformed point drops just the segments that touch it; the rest of the road is still
      // laid.
      if (a.size() != 2 || b.size() != 2) continue;
      for (const TileCoord tile : rasteriseRoad(TileCoord{a[0], a[1]}, TileCoord{b[0], b[1]})) {
        // Reaching the cap ends the building of all roads, keeping the tiles laid so far, so the
        // order of roads in the definition decides which survive.
        if (roadTiles_.size() >= maxRoadTiles) return;
        roadTiles_.insert(tile);
      }
    }
  }
}

void WorldMap::buildClearings() {
  // Clears a square of side 2 * radius + 1, so radius 1 gives 3 by 3 tiles.
  const auto clearAround = [this](std::int64_t x, std::int64_t y, std::int64_t radius) {
    if (!withinPlaceBounds(x, y)) return;
    for (std::int64_t cx = x - radius; cx <= x + radius; ++cx) {
      for (std::int64_t cy = y - radius; cy <= y + radius; ++cy) clearTiles_.insert(TileCoord{cx, cy});
    }
  };
  for (const auto& landmark : definition_.landmarks) clearAround(landmark.x, landmark.y, 1);
  for (const auto& dungeon : definition_.dungeons) clearAround(dungeon.x, dungeon.y, 1);
  clearAround(townTile.x, townTile.y, townClearRadius);
}

// A zone's span is the largest Manhattan distance in chunks from its entry to any of its chunks.
// allowedLevel divides by it, hence the starting value of 1 for zones with no chunk or only their
// entry chunk.
void WorldMap::buildZoneSpans() {
  const auto& zones = definition_.zones;
  if (zones.empty()) return;
  // Of zones sharing an id only the last one's span is kept, so a chunk of
  // any of them counts towards that one, measured from its entry.
  std::unordered_map<std::string, std::size_t> lastWithID;
  for (std::size_t i = 0; i < zones.size(); ++i) lastWithID[zones[i].id] = i;
  std::vector<std::size_t> target(zones.size());
  for (std::size_t i = 0; i < zones.size(); ++i) target[i] = lastWithID[zones[i].id];
  std::vector<std::int64_t> span(zones.size(), 1);

  const ClosedRange xs = chunkXRange();
  const std::int64_t rowCount = chunkRowCount();
  for (std::int64_t row = 0; row < rowCount; ++row) {
    // Row 0 is the northernmost, with the highest y. Four rows run from y = 2 down to -1, matching
    // cell().
    const std::int64_t cy = rowCount / 2 - row;
    for (std::int64_t cx = xs.lower; cx <= xs.upper; ++cx) {
      const Cell c = cell(cx, cy);
      // A glyph that belongs to no zone adds to no span.
      if (c.zone < 0) continue;
      const std::size_t owner = target[static_cast<std::size_t>(c.zone)];
      const auto [ex, ey] = entryChunk(zones[owner]);
      span[owner] = std::max(span[owner], manhattan(cx, cy, ex, ey));
    }
  }
  for (std::size_t i = 0; i < zones.size(); ++i) zoneSpan_[zones[i].id] = span[target[i]];
}

// ---- The grid ----

std::int32_t WorldMap::zoneIndexForGlyph(char32_t glyph) const {
  const auto found = zonesByGlyph_.find(glyph);
  return found == zonesByGlyph_.end() ? -1 : found->second;
}

// Anything outside the grid reads as water, so the world is surrounded by sea and callers need no
// bounds check of their own. With five rows top is 2, and chunk y from 2 down to -2 maps to rows 0
// to 4.
WorldMap::Cell WorldMap::cell(std::int64_t chunkX, std::int64_t chunkY) const {
  const std::int64_t rowCount = chunkRowCount();
  const std::int64_t top = rowCount / 2;
  if (rowCount == 0 || chunkY > top || chunkY < top - rowCount + 1) {
    return Cell{zoneIndexForGlyph(WorldDefinition::waterGlyph), WorldDefinition::waterGlyph};
  }
  const auto& line = cells_[static_cast<std::size_t>(top - chunkY)];
  const std::int64_t left = -(columns_ / 2);
  if (chunkX < left || chunkX - left >= static_cast<std::int64_t>(line.size())) {
    return Cell{zoneIndexForGlyph(WorldDefinition::waterGlyph), WorldDefinition::waterGlyph};
  }
  return line[static_cast<std::size_t>(chunkX - left)];
}

char32_t WorldMap::glyph(std::int64_t chunkX, std::int64_t chunkY) const { return cell(chunkX, chunkY).glyph; }

// Four columns give -2 to 1 and five give -2 to 2. An empty grid gives a range whose lower end is
// above its upper, so loops over it do not run.
ClosedRange WorldMap::chunkXRange() const {
  if (columns_ == 0) return ClosedRange{0, -1};
  return ClosedRange{-(columns_ / 2), columns_ - columns_ / 2 - 1};
}

// With an even count the spare chunk is on the positive side here, unlike in x: four rows give -1
// to 2.
ClosedRange WorldMap::chunkYRange() const {
  const std::int64_t rowCount = chunkRowCount();
  if (rowCount == 0) return ClosedRange{0, -1};
  return ClosedRange{rowCount / 2 - rowCount + 1, rowCount / 2};
}

bool WorldMap::isInsideWorld(ChunkCoord chunk) const {
  return chunkXRange().contains(chunk.cx) && chunkYRange().contains(chunk.cy);
}

// Reads the plain layout. The tile overload can differ near borders, because it follows the
// noise-bent terrain.
const ZoneDefinition* WorldMap::zone(ChunkCoord chunk) const { return zoneAtIndex(cell(chunk.cx, chunk.cy).zone); }

// ---- Tables ----

const ZoneDefinition* WorldMap::zoneAtIndex(std::int32_t index) const {
  // Turns the -1 of a failed lookup into null. The pointer refers into definition_, so it must not
  // outlive this map.
  if (index < 0 || static_cast<std::size_t>(index) >= definition_.zones.size()) return nullptr;
  return &definition_.zones[static_cast<std::size_t>(index)];
}

const ZoneDefinition* WorldMap::zoneWithGlyph(char32_t glyph) const { return zoneAtIndex(zoneIndexForGlyph(glyph)); }

const ZoneDefinition* WorldMap::zoneWithID(std::string_view id) const {
  const auto found = zonesByID_.find(std::string(id));
  return found == zonesByID_.end() ? nullptr : zoneAtIndex(found->second);
}

const LandmarkDefinition* WorldMap::landmarkAt(TileCoord tile) const {
  const auto found = landmarksByTile_.find(tile);
  return found == landmarksByTile_.end() ? nullptr : &definition_.landmarks[found->second];
}

const LandmarkDefinition* WorldMap::landmarkWithID(std::string_view id) const {
  const auto found = landmarksByID_.find(std::string(id));
  return found == landmarksByID_.end() ? nullptr : &definition_.landmarks[found->second];
}

const DungeonDefinition* WorldMap::dungeonAt(TileCoord tile) const {
  const auto found = dungeonsByTile_.find(tile);
  return found == dungeonsByTile_.end() ? nullptr : &definition_.dungeons[found->second];
}

const DungeonDefinition* WorldMap::dungeonWithID(std::string_view id) const {
  const auto found = dungeonsByID_.find(std::string(id));
  return found == dungeonsByID_.end() ? nullptr : &definition_.dungeons[found->second];
}

// An unknown id gives 1, so the result can be used as a divisor without a check.
std::int64_t WorldMap::zoneSpan(std::string_view zoneID) const {
  const auto found = zoneSpan_.find(std::string(zoneID));
  return found == zoneSpan_.end() ? 1 : std::max<std::int64_t>(1, found->second);
}

// Scales the level with distance from the zone's entry. With levels 10 to 16 and a span of 4, a
// chunk 2 away has t = 0.5, a step of 3 and level 13. Chunks farther than the span stay at the top
// level.
std::int64_t WorldMap::allowedLevel(ChunkCoord chunk, const ZoneDefinition& zone) const {
  const std::int64_t span = zoneSpan(zone.id);
  const auto [ex, ey] = entryChunk(zone);
  const std::int64_t distance = manhattan(chunk.cx, chunk.cy, ex, ey);
  const double t = std::min(1.0, static_cast<double>(distance) / static_cast<double>(span));
  const auto range = static_cast<double>(static_cast<__int128>(zone.levelMax) - zone.levelMin);
  const double step = std::round(range * t);
  // The step lies between 0 and the range, so the sum lies between the two
  // levels; only the conversion of a range beyond 2^63 needs pinning.
  return saturate(static_cast<__int128>(zone.levelMin) + static_cast<__int128>(std::clamp(step, -1.8e19, 1.8e19)));
}

// ---- Terrain ----

WorldMap::PackedTerrain WorldMap::computeTerrain(TileCoord tile) const {
  const Cell own = cell(chunkOf(tile.x), chunkOf(tile.y));
  // Roads are tested first, so they stay passable across water, mountains and lava. They keep the
  // zone of the unbent chunk, which may be none.
  if (roadTiles_.contains(tile)) return PackedTerrain{own.zone, Biome::road, true, true};
  // Clearings skip the noise, so the ground around towns, landmarks and dungeons stays walkable,
  // but only where the tile's own chunk has a zone.
  if (own.zone >= 0 && clearTiles_.contains(tile)) return PackedTerrain{own.zone, Biome::zone, true, false};

  const std::uint64_t seed = definition_.seed;
  const double x = static_cast<double>(tile.x);
  const double y = static_cast<double>(tile.y);
  // Maps noise from [0, 1) to a shift of -2.5 up to 2.5 tiles. Noise of 0.9 shifts by about 2, so
  // a tile at x = 7 reads the chunk to its right and the border there bends.
  const double ox = (valueNoise(bendScale * x, bendScale * y, seed + bendXSeedOffset) * 2.0 - 1.0) * bendReach;
  const double oy = (valueNoise(bendScale * x, bendScale * y, seed + bendYSeedOffset) * 2.0 - 1.0) * bendReach;
  const Cell bent = cell(chunkOf(floorToInt64(x + ox)), chunkOf(floorToInt64(y + oy)));

  // Water and mountain tiles take their look from the bent cell but keep the zone of their own
  // chunk.
  if (bent.glyph == WorldDefinition::waterGlyph) return PackedTerrain{own.zone, Biome::water, false, false};
  if (bent.glyph == WorldDefinition::mountainGlyph) return PackedTerrain{own.zone, Biome::mountain, false, false};
  const ZoneDefinition* zone = zoneAtIndex(bent.zone);
  if (zone == nullptr) return PackedTerrain{-1, Biome::water, false, false};

  // Water and lava share one noise value, and water is tested first. With water 0.1 and lava 0.3
  // the thresholds are 0.83 and 0.49, so lava rings the water pockets.
  const double v = valueNoise(pocketScale * x, pocketScale * y, seed + pocketSeedOffset);
  if (zone->water && *zone->water > 0 && v > 1.0 - pocketSpread * *zone->water) {
    return PackedTerrain{bent.zone, Biome::water, false, false};
  }
  if (zone->lava && *zone->lava > 0 && v > 1.0 - pocketSpread * *zone->lava) {
    return PackedTerrain{bent.zone, Biome::lava, false, false};
  }
  return PackedTerrain{bent.zone, Biome::zone, true, false};
}

// The memo has two generations. When the newer one is full it replaces the older, whose chunks are
// dropped; a chunk found in the older one moves back to the newer. This bounds memory while
// keeping chunks in use. A later call may discard the entry behind the returned reference, so read
// it at once.
const WorldMap::ChunkTerrain& WorldMap::chunkTerrain(ChunkCoord chunk) const {
  if (const auto hit = cacheNew_.find(chunk); hit != cacheNew_.end()) return hit->second;
  if (cacheNew_.size() >= terrainCacheChunksPerGeneration) {
    cacheOld_ = std::move(cacheNew_);
    // A moved-from container has unspecified contents, so it is emptied explicitly before reuse.
    cacheNew_.clear();
  }
  if (const auto old = cacheOld_.find(chunk); old != cacheOld_.end()) {
    // Copied across before the erase, which destroys the source entry.
    auto& promoted = cacheNew_.emplace(chunk, old->second).first->second;
    cacheOld_.erase(old);
    return promoted;
  }
  ChunkTerrain computed;
  for (std::int64_t i = 0; i < 8; ++i) {
    for (std::int64_t j = 0; j < 8; ++j) {
      // The x offset selects the block of eight and y the place within it; packedTerrain must
      // index the same way.
      computed[static_cast<std::size_t>(i * 8 + j)] = computeTerrain(TileCoord{chunk.cx * 8 + i, chunk.cy * 8 + j});
    }
  }
  return cacheNew_.emplace(chunk, computed).first->second;
}

WorldMap::PackedTerrain WorldMap::packedTerrain(TileCoord tile) const {
  if (tile.x > cachedCoordinateLimit || tile.x < -cachedCoordinateLimit || tile.y > cachedCoordinateLimit ||
      tile.y < -cachedCoordinateLimit) {
    return computeTerrain(tile);
  }
  const ChunkCoord chunk{chunkOf(tile.x), chunkOf(tile.y)};
  // Tile (-3, 10) is in chunk (-1, 1) at offset (5, 2), so it reads entry 42.
  return chunkTerrain(chunk)[static_cast<std::size_t>((tile.x - chunk.cx * 8) * 8 + (tile.y - chunk.cy * 8))];
}

// Expands the compact memo entry, whose zone index and biome tag become a pointer and a text id
// here.
Terrain WorldMap::terrain(TileCoord tile) const {
  const PackedTerrain packed = packedTerrain(tile);
  Terrain answer;
  answer.zone = zoneAtIndex(packed.zone);
  answer.passable = packed.passable;
  answer.isRoad = packed.isRoad;
  switch (packed.biome) {
    case Biome::zone:
      answer.biomeID = answer.zone != nullptr ? answer.zone->biome : std::string();
      break;
    case Biome::road:
      answer.biomeID = "road";
      break;
    case Biome::water:
      answer.biomeID = "water";
      break;
    case Biome::mountain:
      answer.biomeID = "mountain";
      break;
    case Biome::lava:
      answer.biomeID = "lava";
      break;
  }
  return answer;
}

// Uses the same entry as terrain(), so both agree on a tile's zone; null means the tile has none.
const ZoneDefinition* WorldMap::zone(TileCoord tile) const { return zoneAtIndex(packedTerrain(tile).zone); }

bool WorldMap::isPassable(TileCoord tile) const { return packedTerrain(tile).passable; }

}  // namespace tolvex
