// Derived values of the current hero: its stats, attack and armour with what
// its equipment adds, plain readings of its entity, and the bank's size and
// price. Computed on demand; nothing is cached.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {

namespace {

std::int64_t bonusOf(const std::map<std::string, std::int64_t>& bonuses, const char* key) {
  const auto it = bonuses.find(key);
  return it == bonuses.end() ? 0 : it->second;
}

}  // namespace

Stats GameBridge::playerStats() const {
  if (!hero->entity) return Stats{};
  Stats total = world.getComponent<Stats>(*hero->entity).value_or(Stats{});
  for (const auto& [slot, item] : hero->equipped) {
    const Equippable* piece = world.findComponent<Equippable>(item.entity);
    if (!piece || piece->isBroken()) continue;
    total.str = saturating::add(total.str, bonusOf(piece->statBonus, "str"));
    total.dex = saturating::add(total.dex, bonusOf(piece->statBonus, "dex"));
    total.int_ = saturating::add(total.int_, bonusOf(piece->statBonus, "int"));
  }
  return total;
}

std::optional<Attack> GameBridge::playerAttack(std::optional<EquipSlot> slot) const {
  if (!hero->entity) return std::nullopt;
  auto attack = world.getComponent<Attack>(*hero->entity);
  if (!attack) return std::nullopt;
  for (const auto& [worn, item] : hero->equipped) {
    if (slot && worn != *slot) continue;
    const Equippable* piece = world.findComponent<Equippable>(item.entity);
    if (!piece || piece->isBroken()) continue;
    attack->min = saturating::add(attack->min, piece->attackMinBonus);
    attack->max = saturating::add(attack->max, piece->attackMaxBonus);
  }
  return attack;
}

std::int64_t GameBridge::playerDefenseBonus() const {
  std::int64_t total = 0;
  for (const auto& [slot, item] : hero->equipped) {
    const Equippable* piece = world.findComponent<Equippable>(item.entity);
    if (piece && !piece->isBroken()) total = saturating::add(total, piece->defenseBonus);
  }
  return total;
}

double GameBridge::playerDamageReduction() const {
  const auto armour = static_cast<double>(playerDefenseBonus());
  // Negative armour from a hostile item would divide by zero at -30.
  if (armour <= 0) return 0;
  return armour / (30 + armour);
}

std::optional<TileCoord> GameBridge::playerPosition() const { return position(*hero); }

TileCoord GameBridge::overworldPositionForMap() const {
  if (hero->currentMap != MapID::Map::overworld) return hero->overworldPlayerPosition;
  return playerPosition().value_or(TileCoord::origin());
}

std::int64_t GameBridge::playerCurrentHP() const {
  if (!hero->entity) return 0;
  const Health* health = world.findComponent<Health>(*hero->entity);
  return health ? health->current : 0;
}

std::int64_t GameBridge::playerMaxHP() const {
  if (!hero->entity) return 0;
  const Health* health = world.findComponent<Health>(*hero->entity);
  return health ? health->max : 0;
}

std::int64_t GameBridge::playerMana() const {
  if (!hero->entity) return 0;
  const Mana* mana = world.findComponent<Mana>(*hero->entity);
  return mana ? mana->current : 0;
}

std::int64_t GameBridge::playerMaxMana() const {
  if (!hero->entity) return 0;
  const Mana* mana = world.findComponent<Mana>(*hero->entity);
  return mana ? mana->max : 0;
}

std::int64_t GameBridge::playerGold() const {
  if (!hero->entity) return 0;
  const Gold* gold = world.findComponent<Gold>(*hero->entity);
  return gold ? gold->amount : 0;
}

std::vector<StatusEffect> GameBridge::playerStatuses() const {
  if (!hero->entity) return {};
  const StatusEffects* statuses = world.findComponent<StatusEffects>(*hero->entity);
  return statuses ? statuses->active : std::vector<StatusEffect>{};
}

// The expansion level is a saved number; past any real value these stop at
// the range's end instead of overflowing.
std::int64_t GameBridge::bankMaxSlots() const {
  const std::int64_t level = hero->bankExpansionLevel;
  if (level > (std::numeric_limits<std::int64_t>::max() - 24) / 8) return std::numeric_limits<std::int64_t>::max();
  if (level < (std::numeric_limits<std::int64_t>::min() + 24) / 8) return std::numeric_limits<std::int64_t>::min();
  return 24 + 8 * level;
}

std::int64_t GameBridge::bankExpansionCost() const {
  const std::int64_t next = saturating::add(hero->bankExpansionLevel, 1);
  if (next > std::numeric_limits<std::int64_t>::max() / 150) return std::numeric_limits<std::int64_t>::max();
  if (next < std::numeric_limits<std::int64_t>::min() / 150) return std::numeric_limits<std::int64_t>::min();
  return 150 * next;
}

}  // namespace tolvex
