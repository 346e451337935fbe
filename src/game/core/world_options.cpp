/*
 * Turns world options into the words and factors the game shows and applies, and reads them back
 * from stored text. The numbers of a pace sit in one table row, and the pace functions reach that
 * row through `row`, so a label and the factor it quotes can't drift apart. The other options get
 * their wording from a switch on the enumerator. Stored text goes through `optionOr`, which
 * answers with the option's default instead of failing.
 */
#include "game/core/world_options.h"

#include <charconv>

namespace tolvex {

namespace {

// The table rows are filled by position, so swapping two of the `double` fields would still
// compile and quietly mix up the factors. In each row `gainRate` times the hours comes to about
// 3.5, as in 10 × 0.35 or 50 × 0.07.
struct PaceRow {
  std::string_view displayName;
  int hoursToGrandmaster;
  double gainRate;
  double monsterStrength;
  double craftingCost;
  double lootMultiplier;
};

// Indexed by the enumerator.
constexpr PaceRow paces[] = {
    {"Swift", 1, 3.55, 1.6, 1.75, 1.5},     {"Brisk", 5, 0.7, 1.3, 1.35, 1.25},
    {"Standard", 10, 0.35, 1.0, 1.0, 1.0},  {"Patient", 30, 0.117, 1.0, 1.0, 1.0},
    {"Legendary", 50, 0.07, 1.0, 1.0, 1.0},
};

const PaceRow& row(WorldPace pace) {
  // A negative enumerator turns into a huge index here, so the single upper bound test covers both
  // ends and sends bad values to the standard row.
  const auto index = static_cast<std::size_t>(pace);
  return paces[index < std::size(paces) ? index : static_cast<std::size_t>(WorldPace::standard)];
}

// The C "%g" form (six significant digits, no trailing zeros), independent of
// the process locale.
std::string shortNumber(double value) {
  // Six significant digits with sign, point and exponent fit well within 32 characters, so the
  // conversion can't run out of room and its error code isn't read.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  return std::string(buffer, result.ptr);
}

template <json::RawTextEnum E>
E optionOr(const std::optional<std::string>& text, E fallback) {
  // Missing text and unknown text end alike in the fallback, so callers can't tell them apart.
  if (!text) return fallback;
  return json::enumFromText<E>(*text).value_or(fallback);
}

}  // namespace

std::string_view displayName(GameMode mode) {
  switch (mode) {
    case GameMode::carefree:
      return "Carefree";
    case GameMode::standard:
      return "Standard";
    case GameMode::hardcore:
      return "Hardcore";
  }
  // Reached only by a value that is no enumerator. With no default label in the switch, a compiler
  // can still warn when a new mode lacks its case.
  return "Standard";
}

std::string_view subtitle(GameMode mode) {
  switch (mode) {
    case GameMode::carefree:
      return "No penalties on death";
    case GameMode::standard:
      return "Drop some gold on death";
    case GameMode::hardcore:
      return "Lose everything on death";
  }
  return "Drop some gold on death";
}

std::string_view displayName(WorldPace pace) { return row(pace).displayName; }
int hoursToGrandmaster(WorldPace pace) { return row(pace).hoursToGrandmaster; }
double gainRate(WorldPace pace) { return row(pace).gainRate; }
double monsterStrength(WorldPace pace) { return row(pace).monsterStrength; }
double craftingCost(WorldPace pace) { return row(pace).craftingCost; }
double lootMultiplier(WorldPace pace) { return row(pace).lootMultiplier; }

std::string subtitle(WorldPace pace) {
  const PaceRow& r = row(pace);
  std::string out = r.hoursToGrandmaster == 1 ? std::string("About 1 hour")
                                              : "About " + std::to_string(r.hoursToGrandmaster) + " hours";
  out += " to Grand Master";
  // Swift reads "About 1 hour to Grand Master · monsters ×1.6, crafting ×1.75 materials, loot
  // ×1.5".
  if (pace == WorldPace::swift || pace == WorldPace::brisk) {
    out += " \u00b7 monsters \u00d7" + shortNumber(r.monsterStrength);
    out += ", crafting \u00d7" + shortNumber(r.craftingCost);
    out += " materials, loot \u00d7" + shortNumber(r.lootMultiplier);
  }
  return out;
}

std::string_view displayName(DeathRule rule) {
  switch (rule) {
    case DeathRule::corpse:
      return "Your corpse holds your things";
    case DeathRule::keep:
      return "You keep your things";
  }
  return "You keep your things";
}

std::string_view displayName(ClothWear wear) {
  switch (wear) {
    case ClothWear::never:
      return "Dusted cloth lasts forever";
    case ClothWear::repair:
      return "Dusted cloth wears, and can be mended";
    case ClothWear::crumble:
      return "Dusted cloth wears out for good";
  }
  return "Dusted cloth wears, and can be mended";
}

std::string_view subtitle(ClothWear wear) {
  switch (wear) {
    case ClothWear::never:
      return "Once made, a set is yours. Simplest, and the least work for tailors.";
    case ClothWear::repair:
      return "Pieces wear as you use their skills. Mend them at full strength for half their materials.";
    case ClothWear::crumble:
      return "Pieces wear as you use their skills and crumble when spent. Sets are remade; master tailors stay "
             "rich.";
  }
  return "";
}

GameMode gameModeOrDefault(const std::optional<std::string>& text) { return optionOr(text, defaultGameMode); }
WorldPace paceOrDefault(const std::optional<std::string>& text) { return optionOr(text, defaultPace); }
DeathRule deathRuleOrDefault(const std::optional<std::string>& text) { return optionOr(text, defaultDeathRule); }
ClothWear clothWearOrDefault(const std::optional<std::string>& text) { return optionOr(text, defaultClothWear); }

}  // namespace tolvex
