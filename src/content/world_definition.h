// The layout of the overworld from the content file "world": a grid of zone
// glyphs, one per chunk; the zones; the landmarks, dungeon entrances and
// legend lairs at fixed tiles; and the roads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ecs/grid.h"
#include "json/json.h"

namespace tolvex {

// A content id with a weight for weighted random picks.
struct WeightedCard {
  std::string cardId;
  std::int64_t weight = 0;

  friend bool operator==(const WeightedCard&, const WeightedCard&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("card_id", &WeightedCard::cardId), json::field("weight", &WeightedCard::weight));
  }
};

struct ZoneDefinition {
  std::string id;
  // Only the first character counts; an empty glyph marks no chunk.
  std::string glyph;
  std::string name;
  std::string emoji;
  std::optional<std::string> art;
  std::optional<std::string> tint;
  std::string biome;
  std::int64_t levelMin = 0;  // allowed creature level at the entry chunk
  std::int64_t levelMax = 0;  // allowed creature level at the farthest chunks
  // The entry chunk: first element x, last element y; empty means (0, 0).
  std::vector<std::int64_t> entry;
  std::optional<std::int64_t> safeRadius;
  std::optional<std::vector<std::string>> safeCreatures;
  double resourceDensity = 0;
  double spawnersPerChunk = 0;
  std::optional<double> water;
  std::optional<double> lava;
  std::optional<std::string> music;
  std::vector<WeightedCard> resources;
  std::vector<WeightedCard> creatures;
  // Encounter kinds ("ambush", "merchant", "treasure", "shrine") by weight.
  std::vector<WeightedCard> encounters;

  // "Lv 3–7"
  std::string levelText() const;
  ChunkCoord entryChunk() const;
  // The first character of `glyph` (a Unicode scalar), absent when empty.
  std::optional<char32_t> glyphCharacter() const;

  // levelMin + round((levelMax − levelMin) × min(1, d / D)), rounded half
  // away from zero, for a chunk `distance` chunks (|Δx| + |Δy|) from the
  // entry chunk, `farthest` being the largest such distance among the
  // zone's chunks (taken as at least 1).
  std::int64_t allowedLevel(std::int64_t distance, std::int64_t farthest) const;

  friend bool operator==(const ZoneDefinition&, const ZoneDefinition&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &ZoneDefinition::id),
                      json::field("glyph", &ZoneDefinition::glyph),
                      json::field("name", &ZoneDefinition::name),
                      json::field("emoji", &ZoneDefinition::emoji),
                      json::optionalField("art", &ZoneDefinition::art),
                      json::optionalField("tint", &ZoneDefinition::tint),
                      json::field("biome", &ZoneDefinition::biome),
                      json::field("level_min", &ZoneDefinition::levelMin),
                      json::field("level_max", &ZoneDefinition::levelMax),
                      json::field("entry", &ZoneDefinition::entry),
                      json::optionalField("safe_radius", &ZoneDefinition::safeRadius),
                      json::optionalField("safe_creatures", &ZoneDefinition::safeCreatures),
                      json::field("resource_density", &ZoneDefinition::resourceDensity),
                      json::field("spawners_per_chunk", &ZoneDefinition::spawnersPerChunk),
                      json::optionalField("water", &ZoneDefinition::water),
                      json::optionalField("lava", &ZoneDefinition::lava),
                      json::optionalField("music", &ZoneDefinition::music),
                      json::field("resources", &ZoneDefinition::resources),
                      json::field("creatures", &ZoneDefinition::creatures),
                      json::field("encounters", &ZoneDefinition::encounters));
  }
};

struct LandmarkDefinition {
  std::string id;
  std::string kind;
  std::optional<std::string> name;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::optional<std::string> vendor;  // vendor id of a trader landmark

  TileCoord tile() const { return TileCoord{x, y}; }
  // The card the chunk generation places for this kind ("waystone",
  // "healer_shrine", ...); absent for kinds that place nothing.
  std::optional<std::string> cardID() const;

  friend bool operator==(const LandmarkDefinition&, const LandmarkDefinition&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &LandmarkDefinition::id),
                      json::field("kind", &LandmarkDefinition::kind),
                      json::optionalField("name", &LandmarkDefinition::name),
                      json::field("x", &LandmarkDefinition::x),
                      json::field("y", &LandmarkDefinition::y),
                      json::optionalField("vendor", &LandmarkDefinition::vendor));
  }
};

struct DungeonFloorDefinition {
  std::vector<WeightedCard> creatures;
  std::vector<WeightedCard> nodes;
  double creatureDensity = 0;  // chance that a free floor tile gets a creature
  double nodeDensity = 0;      // chance that it gets a node, tried first

  friend bool operator==(const DungeonFloorDefinition&, const DungeonFloorDefinition&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("creatures", &DungeonFloorDefinition::creatures),
                      json::field("nodes", &DungeonFloorDefinition::nodes),
                      json::field("creature_density", &DungeonFloorDefinition::creatureDensity),
                      json::field("node_density", &DungeonFloorDefinition::nodeDensity));
  }
};

struct DungeonDefinition {
  std::string id;
  std::string name;
  std::string emoji;
  std::optional<std::string> art;
  std::optional<std::string> tint;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t levelMin = 0;
  std::int64_t levelMax = 0;
  std::string boss;                            // card id of the boss creature
  std::vector<DungeonFloorDefinition> floors;  // from the first down

  TileCoord tile() const { return TileCoord{x, y}; }
  // "Lv 8–12"
  std::string levelText() const;
  // The floor at depth d (1 = first): beyond the list the last floor; with
  // no floors, one without creatures or nodes.
  DungeonFloorDefinition floor(std::int64_t depth) const;
  // levelText, ". ", the number of floors, " floors. Lair of ", the boss's
  // name, ".": the description of the entrance.
  std::string entranceDescription(const std::string& bossName) const;

  friend bool operator==(const DungeonDefinition&, const DungeonDefinition&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &DungeonDefinition::id),
                      json::field("name", &DungeonDefinition::name),
                      json::field("emoji", &DungeonDefinition::emoji),
                      json::optionalField("art", &DungeonDefinition::art),
                      json::optionalField("tint", &DungeonDefinition::tint),
                      json::field("x", &DungeonDefinition::x),
                      json::field("y", &DungeonDefinition::y),
                      json::field("level_min", &DungeonDefinition::levelMin),
                      json::field("level_max", &DungeonDefinition::levelMax),
                      json::field("boss", &DungeonDefinition::boss),
                      json::field("floors", &DungeonDefinition::floors));
  }
};

struct LegendDefinition {
  std::string id;
  std::string creature;  // card id
  std::int64_t x = 0;
  std::int64_t y = 0;
  double respawnMinutes = 0;

  TileCoord tile() const { return TileCoord{x, y}; }

  friend bool operator==(const LegendDefinition&, const LegendDefinition&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &LegendDefinition::id), json::field("creature", &LegendDefinition::creature),
                      json::field("x", &LegendDefinition::x), json::field("y", &LegendDefinition::y),
                      json::field("respawn_minutes", &LegendDefinition::respawnMinutes));
  }
};

struct WorldDefinition {
  // Glyphs of the grid with a meaning of their own.
  static constexpr char32_t waterGlyph = U'~';
  static constexpr char32_t mountainGlyph = U'^';

  std::uint64_t seed = 1;  // terrain noise and per-chunk generators
  std::vector<std::string> chunkRows;
  std::vector<ZoneDefinition> zones;
  std::vector<LandmarkDefinition> landmarks;
  std::vector<DungeonDefinition> dungeons;
  // Each road a list of points, each point [x, y] in tiles.
  std::vector<std::vector<std::vector<std::int64_t>>> roads;
  std::optional<std::vector<LegendDefinition>> legends;

  // The layout used until a world file is read, and when it is absent or bad.
  static const WorldDefinition& empty();

  // The grid as rows of characters (Unicode scalars), row 0 at the top.
  std::vector<std::u32string> gridRows() const;
  // The chunk of the character at row r and column c of the grid: (c − W/2,
  // R/2 − r), W the width of the first row and R the number of rows.
  ChunkCoord chunkAt(std::size_t row, std::size_t column) const;
  // The character of a chunk; "~" outside the grid or beyond a short row.
  char32_t glyph(ChunkCoord chunk) const;
  // The zone marked by a character: the last zone whose glyph begins with it.
  const ZoneDefinition* zoneForGlyph(char32_t character) const;
  // The zone that holds a chunk, absent for water, mountains and unknown
  // characters.
  const ZoneDefinition* zone(ChunkCoord chunk) const;
  // Every chunk of the grid that a zone holds, row by row.
  std::vector<ChunkCoord> chunks(const ZoneDefinition& zone) const;
  // The largest distance (|Δx| + |Δy|) from the zone's entry chunk to one of
  // its chunks, at least 1.
  std::int64_t farthestChunkDistance(const ZoneDefinition& zone) const;
  // The allowed creature level of a chunk of a zone.
  std::int64_t allowedLevel(const ZoneDefinition& zone, ChunkCoord chunk) const;
  // The pairs of consecutive road points that are both [x, y] pairs: each
  // is joined by a connected line of road tiles.
  std::vector<std::pair<TileCoord, TileCoord>> roadLinks() const;

  friend bool operator==(const WorldDefinition&, const WorldDefinition&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("seed", &WorldDefinition::seed),
                      json::field("chunk_rows", &WorldDefinition::chunkRows),
                      json::field("zones", &WorldDefinition::zones),
                      json::field("landmarks", &WorldDefinition::landmarks),
                      json::field("dungeons", &WorldDefinition::dungeons),
                      json::field("roads", &WorldDefinition::roads),
                      json::optionalField("legends", &WorldDefinition::legends));
  }
};

}  // namespace tolvex
