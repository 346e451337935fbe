// The overworld model: what the content's world layout means tile by tile and
// chunk by chunk (zone, biome, walkability, roads, kept clearings, allowed
// creature levels). Terrain is never saved or sent; it is derived from the
// layout and its seed whenever asked, so every host answers the same.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "content/world_definition.h"
#include "ecs/grid.h"
#include "game/limits.h"
#include "game/world/terrain_noise.h"

namespace tolvex {

// One answer of WorldMap::terrain. `zone` points into the map that gave the
// answer and stays valid as long as that map lives unchanged.
struct Terrain {
  std::string biomeID;  // the zone's biome, or "road", "water", "mountain", "lava"
  const ZoneDefinition* zone = nullptr;
  bool passable = false;
  bool isRoad = false;
};

class WorldMap {
 public:
  // The town's entrance on the overworld, and the half-width of the square
  // kept clear around it.
  static constexpr TileCoord townTile = TileCoord::origin();
  static constexpr std::int64_t townClearRadius = 3;

  // The bounds on what a layout may declare are in game/limits.h.

  // The terrain memo holds whole chunks. A long-running host with heroes
  // roaming far would otherwise grow it forever; it keeps two generations of
  // this many chunks (about 600 bytes each) and drops the older one when the
  // newer fills, so recently asked chunks stay and memory stays bounded.
  static constexpr std::size_t terrainCacheChunksPerGeneration = 4096;

  // The map of the empty layout (no rows: everything is water).
  WorldMap();
  explicit WorldMap(WorldDefinition definition);

  const WorldDefinition& definition() const { return definition_; }

  // ---- Per tile ----
  Terrain terrain(TileCoord tile) const;
  const ZoneDefinition* zone(TileCoord tile) const;
  bool isPassable(TileCoord tile) const;
  bool isRoad(TileCoord tile) const { return roadTiles_.contains(tile); }
  bool isReserved(TileCoord tile) const { return roadTiles_.contains(tile) || clearTiles_.contains(tile); }

  // ---- Per chunk ----
  // The zone of the chunk's own glyph, without the bent borders.
  const ZoneDefinition* zone(ChunkCoord chunk) const;
  bool isInsideWorld(ChunkCoord chunk) const;
  std::int64_t allowedLevel(ChunkCoord chunk, const ZoneDefinition& zone) const;
  // The chunk's glyph, "~" outside the grid.
  char32_t glyph(std::int64_t chunkX, std::int64_t chunkY) const;

  std::int64_t chunkColumns() const { return columns_; }
  std::int64_t chunkRowCount() const { return static_cast<std::int64_t>(cells_.size()); }
  // Empty (lower above upper) without rows.
  ClosedRange chunkXRange() const;
  ClosedRange chunkYRange() const;

  // ---- Tables built from the layout ----
  const ZoneDefinition* zoneWithGlyph(char32_t glyph) const;
  const ZoneDefinition* zoneWithID(std::string_view id) const;
  const LandmarkDefinition* landmarkAt(TileCoord tile) const;
  const LandmarkDefinition* landmarkWithID(std::string_view id) const;
  const DungeonDefinition* dungeonAt(TileCoord tile) const;
  const DungeonDefinition* dungeonWithID(std::string_view id) const;
  const std::unordered_set<TileCoord>& roadTiles() const { return roadTiles_; }
  const std::unordered_set<TileCoord>& clearTiles() const { return clearTiles_; }
  // The greatest chunk distance from the zone's entry chunk to a chunk of
  // that zone, at least 1; 1 for an unknown id.
  std::int64_t zoneSpan(std::string_view zoneID) const;

  // How many chunks the terrain memo holds now (both generations).
  std::size_t cachedChunkCount() const { return cacheNew_.size() + cacheOld_.size(); }

  // ---- Hashes and noise ----
  static std::uint64_t hash(std::int64_t a, std::int64_t b, std::uint64_t seed) { return terrain::hash(a, b, seed); }
  static double hash01(std::int64_t a, std::int64_t b, std::uint64_t seed) { return terrain::hash01(a, b, seed); }
  static double valueNoise(double x, double y, std::uint64_t seed) { return terrain::valueNoise(x, y, seed); }

  // The tiles of one road between two points, joined by edges, in order.
  // Empty when the points lie beyond the bounds above.
  static std::vector<TileCoord> rasteriseRoad(TileCoord from, TileCoord to);

 private:
  // What the grid holds at one chunk: the zone its glyph names (an index
  // into the layout's zones, -1 for none) and the glyph itself.
  struct Cell {
    std::int32_t zone = -1;
    char32_t glyph = WorldDefinition::waterGlyph;
  };

  enum class Biome : std::uint8_t { zone, road, water, mountain, lava };

  struct PackedTerrain {
    std::int32_t zone = -1;
    Biome biome = Biome::water;
    bool passable = false;
    bool isRoad = false;
  };
  using ChunkTerrain = std::array<PackedTerrain, 64>;

  const ZoneDefinition* zoneAtIndex(std::int32_t index) const;
  Cell cell(std::int64_t chunkX, std::int64_t chunkY) const;
  std::int32_t zoneIndexForGlyph(char32_t glyph) const;
  PackedTerrain computeTerrain(TileCoord tile) const;
  const ChunkTerrain& chunkTerrain(ChunkCoord chunk) const;
  PackedTerrain packedTerrain(TileCoord tile) const;

  void buildGrid();
  void buildRoads();
  void buildClearings();
  void buildZoneSpans();

  WorldDefinition definition_;
  std::vector<std::vector<Cell>> cells_;  // one row per chunk row, top first
  std::int64_t columns_ = 0;
  std::unordered_map<char32_t, std::int32_t> zonesByGlyph_;
  std::unordered_map<std::string, std::int32_t> zonesByID_;
  std::unordered_map<TileCoord, std::size_t> landmarksByTile_;
  std::unordered_map<std::string, std::size_t> landmarksByID_;
  std::unordered_map<TileCoord, std::size_t> dungeonsByTile_;
  std::unordered_map<std::string, std::size_t> dungeonsByID_;
  std::unordered_set<TileCoord> roadTiles_;
  std::unordered_set<TileCoord> clearTiles_;
  std::unordered_map<std::string, std::int64_t> zoneSpan_;

  mutable std::unordered_map<ChunkCoord, ChunkTerrain> cacheNew_;
  mutable std::unordered_map<ChunkCoord, ChunkTerrain> cacheOld_;
};

}  // namespace tolvex
