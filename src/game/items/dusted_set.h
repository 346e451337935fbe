// Dusted cloth: the four skill families a piece belongs to (`DustedSet`) and
// the constants of the cloth rules (`DustedCloth`). Cards name the family in
// `Equippable::clothSet` as its raw text; a text that names no family makes
// the piece ordinary gear.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "ecs/components/equipment.h"
#include "ecs/components/skills.h"
#include "json/json.h"

namespace tolvex {

enum class DustedSet { warden, arcanist, prospector, artisan };

}  // namespace tolvex

namespace tolvex::json {
template <>
struct EnumNames<DustedSet> {
  static constexpr std::array<std::string_view, 4> names{"warden", "arcanist", "prospector", "artisan"};
};
}  // namespace tolvex::json

namespace tolvex {

std::string_view displayName(DustedSet set);
// What the family trains, as a line of the set's description.
std::string_view blurb(DustedSet set);
// The family's skills in the order the rules name them.
std::span<const SkillID> skills(DustedSet set);
// Every skill belongs to exactly one family.
DustedSet dustedSetOf(SkillID skill);
// The family a piece's `clothSet` names; none for other gear.
std::optional<DustedSet> dustedSetOf(const Equippable& piece);

struct DustedCloth {
  // The slots that hold dusted cloth, in the order the rules walk them.
  static constexpr std::array<EquipSlot, 3> slots{EquipSlot::shirt, EquipSlot::hood, EquipSlot::boots};
  // Share of each worn piece's power added to its family's skills.
  static constexpr double pieceShare = 0.25;
  // Share of the weakest piece's power added once all three slots hold the
  // family: a full set of equal pieces gives their whole power.
  static constexpr double setShare = 0.25;
  // Chance that one use of a skill wears a piece of its family.
  static constexpr double wearChance = 0.2;
  // The effective-skill ceiling for a family without ascendant cloth.
  static constexpr double craftedCeiling = 180;
  // From this power a piece's description announces the raised ceiling.
  static constexpr double ascendantPower = 100;

  // A dust metal the tailors work into the cloth; the rules do not read the
  // table, it travels with the other constants for the recipes' screens.
  struct Metal {
    std::string_view id;
    std::string_view name;
    double power;
    double need;
  };
  static constexpr std::array<Metal, 6> metals{{{"iron", "Iron", 10, 90},
                                                {"copper", "Copper", 20, 100},
                                                {"silver", "Silver", 30, 115},
                                                {"gold", "Gold", 45, 125},
                                                {"mithril", "Mithril", 60, 140},
                                                {"star", "Star", 80, 155}}};

  // Ascendant cloth is told apart by its card id alone.
  static constexpr bool isAscendant(std::string_view cardID) { return cardID.starts_with("ascendant_"); }
};

}  // namespace tolvex
