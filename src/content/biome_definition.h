// One biome of the biome files: its look, a weighted table of cards, a
// difficulty range, an ambient sound and event ids. The catalogue loads and
// counts biomes; no rule of the host consults their fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/json.h"

namespace tolvex {

struct BiomeDefinition {
  struct SpawnEntry {
    std::string cardId;
    std::int64_t weight = 0;

    friend bool operator==(const SpawnEntry&, const SpawnEntry&) = default;

    static constexpr auto jsonFields() {
      return json::fields(json::field("card_id", &SpawnEntry::cardId), json::field("weight", &SpawnEntry::weight));
    }
  };

  std::string id;
  std::string name;
  std::optional<std::string> tileArt;
  std::string baseColor;
  std::optional<double> colorVariance;
  std::optional<std::string> emoji;
  std::vector<std::int64_t> difficultyRange;  // lowest and highest difficulty
  std::vector<SpawnEntry> spawnTable;         // required, may be empty
  std::optional<std::string> ambientSound;
  std::optional<std::vector<std::string>> events;

  double resolvedColorVariance() const { return colorVariance.value_or(0.1); }
  std::int64_t minDifficulty() const { return difficultyRange.empty() ? 0 : difficultyRange.front(); }
  std::int64_t maxDifficulty() const { return difficultyRange.empty() ? 10 : difficultyRange.back(); }

  friend bool operator==(const BiomeDefinition&, const BiomeDefinition&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &BiomeDefinition::id),
                      json::field("name", &BiomeDefinition::name),
                      json::optionalField("emoji", &BiomeDefinition::emoji),
                      json::optionalField("events", &BiomeDefinition::events),
                      json::optionalField("tile_art", &BiomeDefinition::tileArt),
                      json::field("base_color", &BiomeDefinition::baseColor),
                      json::optionalField("color_variance", &BiomeDefinition::colorVariance),
                      json::field("difficulty_range", &BiomeDefinition::difficultyRange),
                      json::field("spawn_table", &BiomeDefinition::spawnTable),
                      json::optionalField("ambient_sound", &BiomeDefinition::ambientSound));
  }
};

}  // namespace tolvex
