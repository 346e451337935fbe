// Salvage and repair: gear goes back to part of the materials of the recipe
// that makes it, or is mended whole for half of them. Both need that recipe's
// workstation and train its skill a little.
#include <algorithm>
#include <string>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/actions/player_action.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/rounding.h"
#include "game/core/scene_events.h"
#include "game/items/crafting_records.h"
#include "game/items/inventory_slot.h"

namespace tolvex {

namespace {

// Skill gain chances of the two kinds of work.
constexpr double salvageGainChance = 0.12;
constexpr double repairGainChance = 0.15;
// The most of a recipe's materials salvage ever gives back.
constexpr double salvageShareCap = 0.75;

}  // namespace

// Nullopt means the item cannot be salvaged at all: it is not equipment, has a unique tier, or has
// no recipe. The station is not looked at here; that is left to salvageBlocker.
std::optional<std::vector<CardCount>> GameBridge::salvageYield(const InventorySlot& slot) const {
  if (slot.cardType != CardType::equipment || slot.uniqueTier != 0) return std::nullopt;
  const InteractionRule* rule = recipe(slot.cardID);
  if (!rule) return std::nullopt;
  const auto skill = rule->skillID();
  const double value = skill ? skillValue(*skill) : 0.0;
  // The share grows in a straight line with the recipe's skill until the cap. A base of 0.3 plus
  // 50 points at 0.01 would be 0.8, and is held at 0.75. A recipe without a skill gives the base
  // alone.
  const double share = std::min(craftTuning().salvageBase + value * craftTuning().salvagePerSkill, salvageShareCap);

  std::vector<CardCount> yield;
  for (const auto& input : rule->inputs) {
    if (!input.id || !input.isConsumed()) continue;
    // Fractions are cut off, not rounded: at a share of 0.5, an input of 5 returns 2 and an input
    // of 1 returns nothing.
    const std::int64_t n = truncatedInt(static_cast<double>(cost(input.resolvedCount(), *rule)) * share);
    if (n > 0) yield.push_back({*input.id, n});
  }
  // Cheap recipes can truncate to nothing on every input. One piece of the first consumed card is
  // given then, so the item is not destroyed for no return.
  if (yield.empty()) {
    const auto first = std::find_if(rule->inputs.begin(), rule->inputs.end(),
                                    [](const auto& input) { return input.id && input.isConsumed(); });
    // recipe(making:) only answers recipes that consume a named card.
    if (first != rule->inputs.end()) yield.push_back({*first->id, 1});
  }
  return yield;
}

// Returns the reason to show the player, or nullopt when no station stands in the way. An item
// without a recipe also gets nullopt, so this alone does not mean it can be salvaged; salvage asks
// salvageYield as well.
std::optional<std::string> GameBridge::salvageBlocker(const InventorySlot& slot) const {
  const InteractionRule* rule = recipe(slot.cardID);
  if (rule && rule->requiredStation && !isNearStation(*rule->requiredStation)) {
    return "Needs " + stationName(rule->requiredStation);
  }
  return std::nullopt;
}

bool GameBridge::salvage(std::int64_t inventoryIndex) {
  // The request carries the item's id instead of the index, because an index means something only
  // for the pack order it was taken from.
  if (forwardedToHost([&]() -> std::optional<PlayerAction> {
        if (const auto id = packItemID(inventoryIndex)) return PlayerAction::salvage(*id);
        return std::nullopt;
      })) {
    // True here means the request was passed on, not that the item has been broken down.
    return true;
  }
  if (inventoryIndex < 0 || inventoryIndex >= static_cast<std::int64_t>(hero->inventory.size())) return false;
  // A copy, not a reference: the slot is erased below, and its entity and name are still needed
  // afterwards.
  const InventorySlot slot = hero->inventory[static_cast<std::size_t>(inventoryIndex)];
  // The yield is fixed before the skill gain further down, so a point gained by this salvage does
  // not raise its own return.
  const auto yield = salvageYield(slot);
  if (!yield || salvageBlocker(slot)) return false;
  const InteractionRule* rule = recipe(slot.cardID);
  if (!rule) return false;
  const auto skill = rule->skillID();

  // The item goes before the materials come in. Its weight is then free for them, and the index is
  // used before giveOrDrop can re-sort the pack.
  hero->inventory.erase(hero->inventory.begin() + inventoryIndex);
  world.destroyEntity(slot.entity);
  // Materials come back at quality 0 whatever the quality of the item, and what is too heavy falls
  // to the ground through giveOrDrop.
  for (const auto& entry : *yield) giveOrDrop(entry.cardID, entry.count, 0);
  if (skill) attemptSkillGain(*skill, salvageGainChance, false);

  std::string parts;
  // The text is built from the yield, so it also names pieces that did not fit in the pack.
  for (const auto& entry : *yield) {
    if (!parts.empty()) parts += ", ";
    parts += std::to_string(entry.count) + " " + content.name(entry.cardID);
  }
  log("You break down the " + slot.name + " and recover " + parts + ".", JournalKind::loot);
  floatText("+" + parts, std::nullopt, FloatingTextStyle::loot);
  return true;
}

// Needs are taken off a copy as the inputs are walked, so a card listed twice must cover both. If
// two inputs need 2 each and 3 are held, the first leaves 1 and the second fails.
bool GameBridge::canRepairWithMaterials(const InteractionRule& rule, const CardCounts& counts) const {
  CardCounts left = counts;
  for (const auto& input : rule.inputs) {
    if (!input.id || !input.isConsumed()) continue;
    const std::int64_t need = halfCost(cost(input.resolvedCount(), rule));
    const auto it = left.find(*input.id);
    if (it == left.end() || it->second < need) return false;
    it->second -= need;
  }
  return true;
}

// Lists damaged gear that has a recipe, in the pack and worn, including what cannot be repaired
// right now. Materials are counted once and every item is judged against the full count, so two
// lines may both be repairable when there is enough for just one.
std::vector<RepairableItem> GameBridge::allRepairableItems() const {
  const CardCounts counts = inventoryCardCounts();
  std::vector<RepairableItem> lines;
  const auto consider = [&](const InventorySlot& slot, std::optional<EquipSlot> worn) {
    const Equippable* piece = world.findComponent<Equippable>(slot.entity);
    // Gear that takes no wear, is already whole or is refused by canMend gets no line.
    if (!piece || piece->wearMax <= 0 || piece->wearCurrent >= piece->wearMax || !canMend(*piece)) return;
    const InteractionRule* rule = recipe(slot.cardID);
    if (!rule) return;
    // A missing station does not hide the line. It clears canRepair and sets needsStation, so the
    // two obstacles can be told apart.
    const bool near = !rule->requiredStation || isNearStation(*rule->requiredStation);
    // The prefixes keep the ids of worn slots and pack items from clashing. A worn item is named
    // by its equipment slot, a packed one by its slot id.
    lines.push_back({.id = worn ? "eq_" + std::string(json::toText(*worn)) : "inv_" + std::to_string(slot.id),
                     .entity = slot.entity,
                     .equipSlot = worn,
                     .craftRecipe = *rule,
                     .displayName = slot.name,
                     .art = slot.art,
                     .cardID = slot.cardID,
                     .canRepair = near && canRepairWithMaterials(*rule, counts),
                     .needsStation = !near});
  };
  for (const auto& slot : hero->inventory) consider(slot, std::nullopt);
  for (const auto& [worn, slot] : hero->equipped) consider(slot, worn);
  return lines;
}

// Needed amounts come from the same halfCost of cost that the check and the payment use; change
// them together, or the list will show a different price from the one paid. A card the content
// does not know is shown by its id.
std::vector<RecipeIngredient> GameBridge::repairIngredients(const RepairableItem& item) const {
  const CardCounts counts = inventoryCardCounts();
  std::vector<RecipeIngredient> lines;
  for (const auto& input : item.craftRecipe.inputs) {
    if (!input.id || !input.isConsumed()) continue;
    const CardDefinition* card = content.card(*input.id);
    const auto held = counts.find(*input.id);
    lines.push_back({.cardID = *input.id,
                     .art = content.cardArt(*input.id),
                     .name = card ? card->name : *input.id,
                     .needed = halfCost(cost(input.resolvedCount(), item.craftRecipe)),
                     .have = held == counts.end() ? 0 : held->second});
  }
  return lines;
}

bool GameBridge::canRepairItem(Entity entity, const std::string& cardID) const {
  // Entity and card must match in the same slot. The entity decides what is mended and the card
  // which recipe is paid, so a mismatched pair would mend one item at the price of another.
  const auto owns = [&](const InventorySlot& slot) { return slot.entity == entity && slot.cardID == cardID; };
  const bool inPack = std::any_of(hero->inventory.begin(), hero->inventory.end(), owns);
  const bool worn =
      std::any_of(hero->equipped.begin(), hero->equipped.end(), [&](const auto& entry) { return owns(entry.second); });
  if (!inPack && !worn) return false;
  const Equippable* piece = world.findComponent<Equippable>(entity);
  if (!piece || piece->wearCurrent >= piece->wearMax || !canMend(*piece)) return false;
  const InteractionRule* rule = recipe(cardID);
  if (!rule) return false;
  if (rule->requiredStation && !isNearStation(*rule->requiredStation)) return false;
  // Counts are taken afresh, since the pack may have changed since a list was built.
  return canRepairWithMaterials(*rule, inventoryCardCounts());
}

// As with salvage, a forwarded request returns true before anything has been mended. Otherwise
// false means nothing was spent.
bool GameBridge::repairItem(Entity entity, const std::string& cardID) {
  if (forwardedToHost([&] { return std::optional<PlayerAction>(PlayerAction::repair(entity.id, cardID)); })) {
    return true;
  }
  if (!canRepairItem(entity, cardID)) return false;
  // canRepairItem has just found this recipe, so the pointer is not null.
  const InteractionRule& rule = *recipe(cardID);
  for (const auto& input : rule.inputs) {
    // The result is not checked because canRepairItem has already matched the summed needs against
    // the pack. Removal starts with the lowest quality, so better materials are kept.
    if (input.id && input.isConsumed()) removeFromInventory(*input.id, halfCost(cost(input.resolvedCount(), rule)));
  }
  // The component is copied, changed and written back through setComponent. Wear is restored in
  // full however small the damage, so the price is the same for a scratch as for a ruined piece.
  Equippable piece = *world.findComponent<Equippable>(entity);
  piece.wearCurrent = piece.wearMax;
  world.setComponent(piece, entity);
  if (const auto skill = rule.skillID()) attemptSkillGain(*skill, repairGainChance, false);
  log("You repair the " + content.name(cardID) + ".", JournalKind::info);
  return true;
}

}  // namespace tolvex
