// A hero's flat view of its item entities, and the description of an
// inspected card. Both are derived data: never saved, never sent, so neither
// has a JSON form (a saved hero keeps only its items' entity ids).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/art.h"
#include "ecs/components/card_type.h"
#include "ecs/components/combat.h"
#include "ecs/components/equipment.h"
#include "ecs/components/item_quality.h"
#include "ecs/components/world_objects.h"
#include "ecs/entity.h"

namespace tolvex {

// One item stack of a pack, bank or equipment slot, summarised from its
// entity so that screens and inventory rules need not query the World for
// every row. Identified by `id`, always the item entity's id. No equality: a
// hero's lists of slots count as changed on every write.
struct InventorySlot {
  EntityID id = 0;
  Entity entity;
  std::string cardID;
  std::string name;
  ArtRef art;
  CardType cardType = CardType::resource;
  std::int64_t count = 1;
  std::int64_t qualityTier = 0;
  std::int64_t uniqueTier = 0;
};

// One row of an item's stats as a card view shows it.
struct StatLine {
  ArtRef icon;
  std::string label;
  std::string value;
  std::optional<std::string> bonus = std::nullopt;
};

// An inspected card as a player's card view shows it. The host keeps the
// field on each hero but never fills it. The first ten fields have no
// default; the rest default as below.
struct CardInfo {
  std::string name;
  ArtRef art;
  std::string description;
  CardType cardType = CardType::resource;
  std::vector<std::string> tags{};
  std::optional<Health> health = std::nullopt;
  std::optional<Attack> attack = std::nullopt;
  std::optional<Defense> defense = std::nullopt;
  std::optional<Durability> durability = std::nullopt;
  std::optional<Equippable> equippable = std::nullopt;
  std::optional<CreatureInfo> creatureInfo = std::nullopt;
  std::optional<ResourceNode> resourceNode = std::nullopt;
  std::int64_t value = 0;
  std::int64_t count = 1;
  std::int64_t qualityTier = 0;
  std::optional<std::string> crafter = std::nullopt;
  std::optional<UniqueItem> unique = std::nullopt;
  std::optional<std::string> uniqueTierLabel = std::nullopt;
  std::optional<double> uniqueRollQuality = std::nullopt;
  std::vector<StatLine> statLines{};
};

}  // namespace tolvex
