/*
 * Turns the character grid of the overworld into chunk coordinates and zones, and works out
 * creature levels from a chunk's distance to its zone's entry. A lookup runs from chunk to
 * character through glyph, then to a zone through zoneForGlyph; chunks goes the other way,
 * scanning gridRows and placing each match with chunkAt. The level of a chunk needs that scan too,
 * for the farthest distance. No result is kept between calls, so each query decodes the rows it
 * needs again.
 */
#include "content/world_definition.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "ecs/components/saturating.h"
#include "json/text.h"

namespace tolvex {

namespace {


std::string levelRangeText(std::int64_t levelMin, std::int64_t levelMax) {
  return "Lv " + std::to_string(levelMin) + "\u2013" + std::to_string(levelMax);
}

std::int64_t chunkDistance(ChunkCoord a, ChunkCoord b) { return TileCoord{a.cx, a.cy}.distance(TileCoord{b.cx, b.cy}); }

// Sizes past the signed range are capped, so a count never turns negative in the signed arithmetic
// below.
std::int64_t toInt64(std::size_t value) {
  return value > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(value);
}

}  // namespace

// ---- ZoneDefinition ------------------------------------------------------

std::string ZoneDefinition::levelText() const { return levelRangeText(levelMin, levelMax); }

// Reading front and back means a single element serves as both coordinates: [5] gives (5, 5).
ChunkCoord ZoneDefinition::entryChunk() const {
  if (entry.empty()) return ChunkCoord{0, 0};
  return ChunkCoord{entry.front(), entry.back()};
}

std::optional<char32_t> ZoneDefinition::glyphCharacter() const {
  if (glyph.empty()) return std::nullopt;
  // The first scalar is at most four bytes long.
  const auto decoded = text::unicodeScalars(std::string_view(glyph).substr(0, 4));
  return decoded.front();
}

std::int64_t ZoneDefinition::allowedLevel(std::int64_t distance, std::int64_t farthest) const {
  // Subtracting as doubles keeps extreme levels from overflowing. With levelMax below levelMin the
  // span is negative and levels fall with distance.
  const double span = static_cast<double>(levelMax) - static_cast<double>(levelMin);
  // A farthest of 0 counts as 1, so there is no division by zero, and a chunk beyond the farthest
  // stops at share 1.
  const double share = std::min(1.0, static_cast<double>(std::max<std::int64_t>(distance, 0)) /
                                         static_cast<double>(std::max<std::int64_t>(farthest, 1)));
  // Levels 3 to 7 at distance 3 of 8: 4 × 0.375 = 1.5 rounds to 2, which gives level 5.
  const double step = text::roundHalfAwayFromZero(span * share);
  // The result lies between the two levels. Levels far beyond a real game's
  // make the step inexact or too large for 64 bits; the result then stays
  // clamped to the two levels instead of overflowing.
  const std::int64_t low = std::min(levelMin, levelMax);
  const std::int64_t high = std::max(levelMin, levelMax);
  constexpr double twoTo63 = 9223372036854775808.0;  // 2^63
  std::int64_t sum = 0;
  // The range test must come before the cast, since converting a double that does not fit is
  // undefined.
  if (std::fabs(step) < twoTo63 && !__builtin_add_overflow(levelMin, static_cast<std::int64_t>(step), &sum)) {
    return std::clamp(sum, low, high);
  }
  // Both ends are compared before the cast, so only a value strictly between them, which fits 64
  // bits, is converted.
  const double approximate = static_cast<double>(levelMin) + step;
  if (approximate >= static_cast<double>(high)) return high;
  if (approximate <= static_cast<double>(low)) return low;
  return static_cast<std::int64_t>(approximate);
}

// ---- LandmarkDefinition --------------------------------------------------

std::optional<std::string> LandmarkDefinition::cardID() const {
  // Kinds match exactly. Only the two healer kinds map to a card id that differs from the kind
  // itself.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> cards{{
      {"waystone", "waystone"},
      {"healer", "healer_shrine"},
      {"healer_npc", "wandering_healer"},
      {"trader", "trader"},
      {"forge", "forge"},
      {"anvil", "anvil"},
      {"campfire", "campfire"},
      {"alchemy_table", "alchemy_table"},
  }};
  for (const auto& [landmarkKind, card] : cards) {
    if (landmarkKind == kind) return std::string(card);
  }
  return std::nullopt;
}

// ---- DungeonDefinition ---------------------------------------------------

std::string DungeonDefinition::levelText() const { return levelRangeText(levelMin, levelMax); }

DungeonFloorDefinition DungeonDefinition::floor(std::int64_t depth) const {
  // Without this return, last would be -1 and the clamp below would get an upper bound under its
  // lower one.
  if (floors.empty()) return DungeonFloorDefinition{};
  const std::int64_t last = toInt64(floors.size()) - 1;
  // With 3 floors, depth 5 gives 4, clamped to index 2; depth 0 or less gives the first floor. The
  // saturating subtraction keeps the smallest depth from wrapping.
  const std::int64_t index = std::clamp<std::int64_t>(saturating::subtract(depth, 1), 0, last);
  return floors[static_cast<std::size_t>(index)];
}

std::string DungeonDefinition::entranceDescription(const std::string& bossName) const {
  return levelText() + ". " + std::to_string(floors.size()) + " floors. Lair of " + bossName + ".";
}

// ---- WorldDefinition -----------------------------------------------------

const WorldDefinition& WorldDefinition::empty() {
  // Built once, on the first call, so the returned reference stays valid for the rest of the
  // program.
  static const WorldDefinition layout = [] {
    WorldDefinition world;
    world.seed = 1;
    // A present but empty list, which operator== tells apart from absent legends.
    world.legends = std::vector<LegendDefinition>{};
    return world;
  }();
  return layout;
}

std::vector<std::u32string> WorldDefinition::gridRows() const {
  std::vector<std::u32string> rows;
  rows.reserve(chunkRows.size());
  for (const auto& row : chunkRows) rows.push_back(text::unicodeScalars(row));
  return rows;
}

namespace {

// Counts characters, not bytes. The first row alone sets the width, so rows of other lengths still
// share one origin.
std::int64_t gridWidth(const std::vector<std::string>& rows) {
  return rows.empty() ? 0 : toInt64(text::unicodeScalars(rows.front()).size());
}

}  // namespace

// Halves are whole-number divisions and y grows upwards. In a grid of 3 rows and 5 columns, row 1,
// column 2 is (0, 0) and row 0, column 0 is (-2, 1).
ChunkCoord WorldDefinition::chunkAt(std::size_t row, std::size_t column) const {
  const std::int64_t rowCount = toInt64(chunkRows.size());
  const std::int64_t width = gridWidth(chunkRows);
  return ChunkCoord{saturating::subtract(toInt64(column), width / 2), saturating::subtract(rowCount / 2, toInt64(row))};
}

char32_t WorldDefinition::glyph(ChunkCoord chunk) const {
  const std::int64_t rowCount = toInt64(chunkRows.size());
  if (rowCount == 0) return waterGlyph;
  const std::int64_t width = gridWidth(chunkRows);
  std::int64_t row = 0;
  std::int64_t column = 0;
  // The inverse of chunkAt: with 3 rows and 5 columns, chunk (-2, 1) gives row 0, column 0. A sum
  // that overflows lies far outside the grid, hence water.
  if (__builtin_sub_overflow(rowCount / 2, chunk.cy, &row) || __builtin_add_overflow(chunk.cx, width / 2, &column)) {
    return waterGlyph;
  }
  // The column's upper bound has to wait until the row is decoded, because rows may differ in
  // length.
  if (row < 0 || row >= rowCount || column < 0) return waterGlyph;
  const auto characters = text::unicodeScalars(chunkRows[static_cast<std::size_t>(row)]);
  if (column >= toInt64(characters.size())) return waterGlyph;
  return characters[static_cast<std::size_t>(column)];
}

// Searching from the back makes the last match win. An absent glyph equals no character. The
// pointer refers into zones, so it must not outlive a change to that vector.
const ZoneDefinition* WorldDefinition::zoneForGlyph(char32_t character) const {
  for (auto it = zones.rbegin(); it != zones.rend(); ++it) {
    if (it->glyphCharacter() == character) return &*it;
  }
  return nullptr;
}

const ZoneDefinition* WorldDefinition::zone(ChunkCoord chunk) const {
  const char32_t character = glyph(chunk);
  // Tested before the zones, so a zone whose glyph begins with one of these two characters holds
  // no chunk; chunks applies the same rule.
  if (character == waterGlyph || character == mountainGlyph) return nullptr;
  return zoneForGlyph(character);
}

std::vector<ChunkCoord> WorldDefinition::chunks(const ZoneDefinition& zone) const {
  std::vector<ChunkCoord> held;
  const auto character = zone.glyphCharacter();
  if (!character || *character == waterGlyph || *character == mountainGlyph) return held;
  // Of two zones with one first character the later holds the chunks; the
  // zone may be a copy, so it is recognised by its id.
  const auto* holder = zoneForGlyph(*character);
  if (holder == nullptr || holder->id != zone.id) return held;
  const auto rows = gridRows();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (rows[r][c] == *character) held.push_back(chunkAt(r, c));
    }
  }
  return held;
}

std::int64_t WorldDefinition::farthestChunkDistance(const ZoneDefinition& zone) const {
  const ChunkCoord entryChunk = zone.entryChunk();
  // Starting at 1 also covers a zone that holds no chunks or only its entry chunk.
  std::int64_t farthest = 1;
  for (const auto& chunk : chunks(zone)) farthest = std::max(farthest, chunkDistance(chunk, entryChunk));
  return farthest;
}

// Scans the grid on every call, and does not check that the chunk belongs to the zone.
std::int64_t WorldDefinition::allowedLevel(const ZoneDefinition& zone, ChunkCoord chunk) const {
  return zone.allowedLevel(chunkDistance(chunk, zone.entryChunk()), farthestChunkDistance(zone));
}

std::vector<std::pair<TileCoord, TileCoord>> WorldDefinition::roadLinks() const {
  std::vector<std::pair<TileCoord, TileCoord>> links;
  for (const auto& road : roads) {
    // Starting at the second point means a road with fewer than two points yields no links.
    for (std::size_t i = 1; i < road.size(); ++i) {
      const auto& from = road[i - 1];
      const auto& to = road[i];
      // A malformed point drops the links on both its sides; its neighbours are not joined across
      // it.
      if (from.size() != 2 || to.size() != 2) continue;
      links.emplace_back(TileCoord{from[0], from[1]}, TileCoord{to[0], to[1]});
    }
  }
  return links;
}

}  // namespace tolvex
