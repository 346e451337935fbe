// The rows that crafting, salvage and repair build for one request: a craft
// list row, an ingredient line, a repair list line, and the odds of a crafted
// tier. All are derived from the content and the current hero's pack on every
// request; none is saved or sent as such, so none has a JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/art.h"
#include "content/recipe.h"
#include "content/trades.h"
#include "ecs/components/equipment.h"
#include "ecs/components/skills.h"
#include "ecs/entity.h"
#include "game/core/rounding.h"
#include "game/items/inventory_slot.h"
#include "json/json.h"

namespace tolvex {

// A crafting station as the craft list names it ("a forge (Havenbrook
// smithy)"); the tag itself for a station without a name.
inline std::string stationName(const std::optional<std::string>& tag) {
  if (!tag) return "";
  if (*tag == "forge") return "a forge (Havenbrook smithy)";
  if (*tag == "anvil") return "an anvil (Havenbrook smithy)";
  if (*tag == "campfire") return "a campfire";
  if (*tag == "alchemy") return "an alchemy table";
  return *tag;
}

// What one craftable quality tier of a recipe would give, as the craft
// screen shows it before the player commits.
struct CraftPreview {
  std::int64_t tier = 0;
  std::string name;
  double chance = 0;
  std::vector<StatLine> lines;
};

// One row of the craft list. The first eleven fields are settled when the row
// is built; the rest are filled in afterwards.
struct CraftableRecipe {
  std::string id;
  InteractionRule rule;
  std::string displayName;
  ArtRef outputArt;
  std::int64_t outputCount = 1;
  std::optional<SkillID> skill;
  double minSkill = 0;
  double successChance = 0;
  bool hasMaterials = false;
  bool meetsSkill = false;
  bool nearStation = false;
  double exceptionalChance = 0;
  double masterworkChance = 0;
  double bonusChance = 0;
  std::int64_t maxBatches = 0;
  std::optional<std::string> missingSkill;

  bool canCraft() const { return hasMaterials && nearStation && !missingSkill; }

  // Why the row cannot be crafted; none when it can.
  std::optional<std::string> blocker() const {
    if (missingSkill) return missingSkill;
    if (nearStation) {
      if (hasMaterials) return std::nullopt;
      return std::string("Missing materials");
    }
    return "Needs " + stationName(rule.requiredStation);
  }

  std::optional<std::string> skillWarning() const {
    if (meetsSkill) return std::nullopt;
    const std::string skillName = skill ? std::string(tolvex::displayName(*skill)) : std::string();
    return "Below " + skillName + " " + std::to_string(truncatedInt(minSkill)) + " · long odds";
  }
};

// One line of an ingredient list, for crafting and for repair.
struct RecipeIngredient {
  std::string cardID;
  ArtRef art;
  std::string name;
  std::int64_t needed = 0;
  std::int64_t have = 0;

  bool isSatisfied() const { return have >= needed; }
};

// One line of the repair list.
struct RepairableItem {
  // "inv_" + entity id for a pack item, "eq_" + slot raw text for a worn one.
  std::string id;
  Entity entity;
  std::optional<EquipSlot> equipSlot;
  InteractionRule craftRecipe;
  std::string displayName;
  ArtRef art;
  std::string cardID;
  bool canRepair = false;
  bool needsStation = false;
};

// The first extra skill requirement a hero does not meet.
struct UnmetRequirement {
  SkillID skill;
  double need = 0;
};

// So many of a card: a salvage yield entry.
struct CardCount {
  std::string cardID;
  std::int64_t count = 0;
};

// The chance of one crafted tier.
struct QualityOdds {
  std::int64_t tier = 0;
  double chance = 0;

  friend bool operator==(const QualityOdds&, const QualityOdds&) = default;
};

// The odds of each tier crafting can make at a skill margin, in the order
// normal, exceptional, masterwork. Masterwork is rolled first, so
// exceptional only has the share that masterwork leaves.
inline std::vector<QualityOdds> qualityOdds(const TradesDefinition::Crafting& tuning, double margin) {
  if (!(margin >= 0)) return {{0, 1.0}};
  const double masterwork = tuning.masterworkChance(margin);
  const double exceptional = tuning.exceptionalChance(margin) * (1 - masterwork);
  const double normal = 1 - masterwork - exceptional;
  return {{0, normal > 0 ? normal : 0.0}, {1, exceptional}, {4, masterwork}};
}

}  // namespace tolvex
