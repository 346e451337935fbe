// Worlds made from the shipped content, for the game-core tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "content/art.h"
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/game_save.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "test_folders.h"

namespace tolvex::testing {

using test_folders::shippedContent;

// A started new world with one hero named after it.
inline std::unique_ptr<GameBridge> newWorld(CharacterTemplate characterTemplate = CharacterTemplate::warrior,
                                            std::uint64_t seed = 7, std::string name = "Testland",
                                            WorldPace pace = WorldPace::standard,
                                            GameMode gameMode = GameMode::standard,
                                            DeathRule deathRule = DeathRule::corpse) {
  ArtThemeDefinition::useContentFolder(shippedContent());
  auto bridge = std::make_unique<GameBridge>(seed, std::move(name), gameMode, characterTemplate, pace, deathRule);
  bridge->contentFolder = shippedContent();
  bridge->bootstrap();
  return bridge;
}

// A started world opened from a save, on the shipped content: a reopened
// world, or a device's copy made from its welcome.
inline std::unique_ptr<GameBridge> opened(const GameSave& save) {
  auto bridge = std::make_unique<GameBridge>(save);
  bridge->contentFolder = shippedContent();
  bridge->bootstrapForLoad(save);
  return bridge;
}

// The count of a card over the current hero's pack.
inline std::int64_t packCount(const GameBridge& bridge, const std::string& cardID) {
  std::int64_t total = 0;
  for (const auto& slot : bridge.inventory()) {
    if (slot.cardID == cardID) total += slot.count;
  }
  return total;
}

// How many lines of the current hero's journal read exactly `text`.
inline std::int64_t journalCount(const GameBridge& bridge, const std::string& text) {
  const auto& lines = bridge.journal();
  return std::count_if(lines.begin(), lines.end(), [&](const JournalEntry& e) { return e.text == text; });
}

inline bool journalHas(const GameBridge& bridge, const std::string& text) { return journalCount(bridge, text) > 0; }

inline bool journalStartsWith(const GameBridge& bridge, const std::string& start) {
  const auto& lines = bridge.journal();
  return std::any_of(lines.begin(), lines.end(), [&](const JournalEntry& e) { return e.text.starts_with(start); });
}

// The first pack slot holding a card, or -1.
inline std::int64_t packIndex(const GameBridge& bridge, const std::string& cardID) {
  const auto& pack = bridge.inventory();
  for (std::size_t i = 0; i < pack.size(); ++i) {
    if (pack[i].cardID == cardID) return static_cast<std::int64_t>(i);
  }
  return -1;
}

}  // namespace tolvex::testing
