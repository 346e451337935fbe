// The options a world is made with and keeps for its life: what a death costs
// (`GameMode`), how fast heroes grow (`WorldPace`), where a dead hero's
// belongings stay (`DeathRule`) and how dusted cloth wears (`ClothWear`).
// Saved games and host settings hold each as its raw text.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace tolvex {

enum class GameMode { carefree, standard, hardcore };
enum class WorldPace { swift, brisk, standard, patient, legendary };
enum class DeathRule { corpse, keep };
enum class ClothWear { never, repair, crumble };

std::string_view displayName(GameMode mode);
std::string_view subtitle(GameMode mode);

std::string_view displayName(WorldPace pace);
// "About 10 hours to Grand Master"; the two fast paces add their factors.
std::string subtitle(WorldPace pace);
// Play hours the pace is tuned for.
int hoursToGrandmaster(WorldPace pace);
// Multiplies the chance of every use-based skill gain.
double gainRate(WorldPace pace);
// Scales a newly spawned creature's health and damage.
double monsterStrength(WorldPace pace);
// Scales recipe materials when above 1.
double craftingCost(WorldPace pace);
// Scales kill gold and drop chances.
double lootMultiplier(WorldPace pace);

std::string_view displayName(DeathRule rule);

std::string_view displayName(ClothWear wear);
std::string_view subtitle(ClothWear wear);

// Readers of saved games and world summaries never refuse an option: a missing
// text, or one that names no case (raw texts match exactly, so "Swift" is
// unknown), gives the rule's default.
inline constexpr GameMode defaultGameMode = GameMode::standard;
inline constexpr WorldPace defaultPace = WorldPace::standard;
inline constexpr DeathRule defaultDeathRule = DeathRule::keep;
inline constexpr ClothWear defaultClothWear = ClothWear::repair;

GameMode gameModeOrDefault(const std::optional<std::string>& text);
WorldPace paceOrDefault(const std::optional<std::string>& text);
DeathRule deathRuleOrDefault(const std::optional<std::string>& text);
ClothWear clothWearOrDefault(const std::optional<std::string>& text);

// The one number the host takes from the game app's screen model: the period
// of the autosave timer, in seconds.
struct AppState {
  static constexpr double autosaveInterval = 120.0;
};

}  // namespace tolvex

namespace tolvex::json {

template <>
struct EnumNames<GameMode> {
  static constexpr std::array<std::string_view, 3> names{"carefree", "standard", "hardcore"};
};
template <>
struct EnumNames<WorldPace> {
  static constexpr std::array<std::string_view, 5> names{"swift", "brisk", "standard", "patient", "legendary"};
};
template <>
struct EnumNames<DeathRule> {
  static constexpr std::array<std::string_view, 2> names{"corpse", "keep"};
};
template <>
struct EnumNames<ClothWear> {
  static constexpr std::array<std::string_view, 3> names{"never", "repair", "crumble"};
};

}  // namespace tolvex::json
