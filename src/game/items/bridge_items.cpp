// The part of the inventory and dusted-cloth rules that the game core needs
// to start a hero (its kit goes into the pack and its gear is worn) and to
// gain skills. Dusted cloth is not modelled yet: no piece gives a bonus,
// holds a skill back or wears, and every skill's ceiling is the one of a hero
// without ascendant cloth.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/core/game_bridge.h"
#include "ecs/component_registry.h"
#include "game/core/hero.h"
#include "game/core/skill_tuning.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {

namespace {

enum class ItemCategory { gear, supplies, reagents, scrolls, materials, valuables, misc };

bool hasAnyTag(const CardDefinition& card, std::initializer_list<std::string_view> words) {
  for (const auto& tag : card.tags) {
    for (const auto word : words) {
      if (tag == word) return true;
    }
  }
  return false;
}

ItemCategory categoryOf(const ContentManager& content, const std::string& cardID) {
  const CardDefinition* card = content.card(cardID);
  if (!card) return ItemCategory::misc;
  if (card->type == CardType::equipment) return ItemCategory::gear;
  if (card->type == CardType::spell) return ItemCategory::scrolls;
  if (hasAnyTag(*card, {"rune"})) return ItemCategory::scrolls;
  if (hasAnyTag(*card, {"reagent"})) return ItemCategory::reagents;
  if (hasAnyTag(*card, {"potion", "food", "bandage", "ammo"})) return ItemCategory::supplies;
  if (hasAnyTag(*card, {"gem", "trophy", "currency", "rare"})) return ItemCategory::valuables;
  if (hasAnyTag(*card, {"log", "wood", "ore", "ingot", "stone", "fuel", "hide", "leather", "fiber", "cloth", "herb",
                        "bone", "alchemy"})) {
    return ItemCategory::materials;
  }
  return ItemCategory::misc;
}

// Case-insensitive order of names; negative when a comes first.
int compareNames(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::optional<std::any> GameBridge::definitionComponentValue(const std::string& key, std::string_view cardID) const {
  const CardDefinition* card = content.card(cardID);
  if (!card || !card->components) return std::nullopt;
  const auto it = card->components->find(key);
  if (it == card->components->end()) return std::nullopt;
  try {
    return registry.decode(key, AnyCodableValue::toJson(it->second));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

double GameBridge::weight(const std::string& cardID) const {
  const CardDefinition* card = content.card(cardID);
  return card ? card->resolvedWeight() : 0.5;
}

double GameBridge::carriedWeight() const {
  double total = 0;
  for (const auto& slot : hero->inventory) total += static_cast<double>(slot.count) * weight(slot.cardID);
  return total;
}

double GameBridge::maxCarryWeight() const {
  double bag = 0;
  if (const auto it = hero->equipped.find(EquipSlot::bag); it != hero->equipped.end()) {
    if (const Equippable* piece = world.findComponent<Equippable>(it->second.entity)) {
      bag = static_cast<double>(piece->inventoryBonus);
    }
  }
  return baseCarryWeight + carryWeightPerStrength * static_cast<double>(playerStats().str) + bag;
}

std::int64_t GameBridge::fitCount(const std::string& cardID, std::int64_t count) const {
  const double each = weight(cardID);
  if (content.card(cardID) && each <= 0) return count;
  const double free = maxCarryWeight() - carriedWeight();
  if (!(free > 0)) return 0;
  const double fits = std::floor((free + 0.0001) / each);
  if (!(fits < static_cast<double>(count))) return count;
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(fits));
}

std::int64_t GameBridge::addToInventory(const std::string& cardID, std::int64_t count, std::int64_t quality,
                                        bool recordQuest) {
  const CardDefinition* card = content.card(cardID);
  if (count <= 0 || !card) return 0;
  const std::int64_t fit = fitCount(cardID, count);

  const auto spawnItem = [&]() -> std::optional<Entity> {
    const auto entity = content.spawnCard(cardID, TileCoord::origin(), world, registry);
    if (entity) world.removeComponent<Position>(*entity);
    return entity;
  };

  std::int64_t taken = 0;
  if (fit > 0 && card->isStackable()) {
    auto& pack = hero->inventory;
    const auto same = std::find_if(pack.begin(), pack.end(), [&](const InventorySlot& slot) {
      return slot.cardID == cardID && slot.qualityTier == quality;
    });
    if (same != pack.end()) {
      setStack(same - pack.begin(), saturating::add(same->count, fit));
      taken = fit;
    } else if (const auto entity = spawnItem()) {
      world.addComponent(StackCount{std::min(fit, maxStack)}, *entity);
      applyQuality(quality, *entity, std::nullopt);
      appendSlot(*entity);
      taken = fit;
    }
  } else {
    for (std::int64_t i = 0; i < fit; ++i) {
      const auto entity = spawnItem();
      if (!entity) break;
      applyQuality(quality, *entity, std::nullopt);
      appendSlot(*entity);
      ++taken;
    }
  }

  if (taken > 0 && recordQuest) recordQuestCollect(cardID, taken);
  return taken;
}

void GameBridge::setStack(std::int64_t inventoryIndex, std::int64_t count) {
  auto& pack = hero->inventory;
  if (inventoryIndex < 0 || inventoryIndex >= static_cast<std::int64_t>(pack.size())) return;
  const auto at = pack.begin() + inventoryIndex;
  if (count <= 0) {
    const Entity gone = at->entity;
    pack.erase(at);
    world.destroyEntity(gone);
    return;
  }
  at->count = std::min(count, maxStack);
  world.setComponent(StackCount{at->count}, at->entity);
}

std::optional<InventorySlot> GameBridge::appendSlot(Entity entity) {
  auto slot = makeSlot(entity.id);
  if (!slot) return std::nullopt;
  hero->inventory.push_back(*slot);
  sortInventory();
  return slot;
}

void GameBridge::sortInventory() {
  auto& pack = hero->inventory;
  const InventorySortMode mode = hero->inventorySortMode;
  if (mode == InventorySortMode::manual || pack.size() < 2) return;

  std::vector<std::size_t> order(pack.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto valueOf = [&](const InventorySlot& slot) {
    const CardDefinition* card = content.card(slot.cardID);
    return static_cast<double>(slot.count) * (card ? static_cast<double>(card->resolvedValue()) : 0.0);
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t ia, std::size_t ib) {
    const InventorySlot& a = pack[ia];
    const InventorySlot& b = pack[ib];
    switch (mode) {
      case InventorySortMode::category: {
        const auto ca = categoryOf(content, a.cardID);
        const auto cb = categoryOf(content, b.cardID);
        if (ca != cb) return ca < cb;
        break;
      }
      case InventorySortMode::weight: {
        const double wa = static_cast<double>(a.count) * weight(a.cardID);
        const double wb = static_cast<double>(b.count) * weight(b.cardID);
        if (wa != wb) return wa > wb;
        break;
      }
      case InventorySortMode::value: {
        const double va = valueOf(a);
        const double vb = valueOf(b);
        if (va != vb) return va > vb;
        break;
      }
      case InventorySortMode::name:
      case InventorySortMode::manual:
        break;
    }
    return compareNames(a.name, b.name) < 0;
  });

  bool changed = false;
  for (std::size_t i = 0; i < order.size() && !changed; ++i) changed = order[i] != i;
  if (!changed) return;
  std::vector<InventorySlot> sorted;
  sorted.reserve(pack.size());
  for (const std::size_t i : order) sorted.push_back(pack[i]);
  pack = std::move(sorted);
}

}  // namespace tolvex
