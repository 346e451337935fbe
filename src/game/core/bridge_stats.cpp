// Derived values of the current hero: its stats, attack and armour with what
// its equipment adds, plain readings of its entity, and the bank's size and
// price. Computed on demand; what the equipment adds is kept with the hero
// until its pieces or their records change (wornBonuses).
#include <algorithm>
#include <bit>
#include <cstdint>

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

namespace {

// Unlike ==, this treats a NaN as equal to the same NaN, so such a bonus does not force a rebuild
// every time, and it tells 0.0 from -0.0.
bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Whether the two records give the same bonuses: the same broken state, stat
// and skill bonuses and cloth, doubles bit for bit. Wear that breaks nothing
// leaves them the same.
bool sameBonuses(const Equippable* now, const std::optional<Equippable>& then) {
  // A missing record matches only a record that was missing before; a piece that gained or lost
  // its Equippable counts as changed.
  if (now == nullptr || !then) return now == nullptr && !then;
  return now->isBroken() == then->isBroken() && now->statBonus == then->statBonus &&
         std::ranges::equal(
             now->skillBonus, then->skillBonus,
             [](const auto& a, const auto& b) { return a.first == b.first && sameBits(a.second, b.second); }) &&
         now->clothSet == then->clothSet && sameBits(now->clothPower, then->clothPower);
}

}  // namespace

// Checks from cheap to costly whether the kept bonuses still hold: the equipment's change count,
// then the stamp over all Equippable records, then each piece's own stamp and contents. On a real
// change it starts afresh with copies of the records. The sums themselves are filled in later, by
// skillValue for each skill and by playerStats for the stats.
const WornBonuses& GameBridge::wornBonuses() const {
  WornBonuses& kept = hero->wornBonuses;
  const std::uint64_t stamp = world.stampOf<Equippable>();
  bool same = kept.read && kept.equippedChanges == hero->equipped.changes();
  // Some piece's record may have changed: mostly only its wear, and mostly
  // another hero's piece.
  if (same && kept.equippableStamp != stamp) {
    // The test also updates as it goes: a piece whose record changed without touching its bonuses
    // takes the new stamp, so it is not compared again next time. If a later piece fails, these
    // updates do not matter, since everything is rebuilt.
    same = std::ranges::all_of(kept.pieces, [&](WornBonuses::Piece& piece) {
      const std::uint64_t mark = world.stampOf<Equippable>(piece.entity);
      if (mark == piece.stamp) return true;
      if (!sameBonuses(world.findComponent<Equippable>(piece.entity), piece.record)) return false;
      piece.stamp = mark;
      return true;
    });
    // Moving the overall stamp forward lets the next call skip the walk over the pieces until some
    // Equippable is written again.
    if (same) kept.equippableStamp = stamp;
  }
  if (same) return kept;
  // Also empties the skill slots and the stat bonuses, which forces their readers to work them out
  // anew from the current equipment.
  kept = WornBonuses{};
  kept.read = true;
  kept.equippedChanges = hero->equipped.changes();
  kept.equippableStamp = stamp;
  kept.pieces.reserve(hero->equipped.size());
  for (const auto& [slot, item] : hero->equipped) {
    const Equippable* record = world.findComponent<Equippable>(item.entity);
    // Keeps a copy rather than a pointer, because sameBonuses needs the record as it was at this
    // moment to compare with a later one.
    kept.pieces.push_back({item.entity, record ? std::optional<Equippable>(*record) : std::nullopt,
                           world.stampOf<Equippable>(item.entity)});
  }
  return kept;
}

// The body's own stats plus the bonuses of every unbroken piece. The own stats are read fresh on
// each call; only the bonuses are kept. Without a body the default Stats are returned.
Stats GameBridge::playerStats() const {
  if (!hero->entity) return Stats{};
  Stats total = world.getComponent<Stats>(*hero->entity).value_or(Stats{});
  const WornBonuses& worn = wornBonuses();
  if (!worn.statBonuses) {
    // Writes through the hero to the same object that worn refers to, so worn.statBonuses is set
    // by the time the loop below reads it.
    auto& bonuses = hero->wornBonuses.statBonuses.emplace();
    for (const auto& [slot, item] : hero->equipped) {
      const Equippable* piece = world.findComponent<Equippable>(item.entity);
      if (!piece || piece->isBroken()) continue;
      bonuses.push_back(
          {bonusOf(piece->statBonus, "str"), bonusOf(piece->statBonus, "dex"), bonusOf(piece->statBonus, "int")});
    }
  }
  // Added piece by piece onto the base: saturating sums with mixed signs depend on their order, so
  // a ready-made total could give another result at the range's ends.
  for (const auto& [str, dex, int_] : *worn.statBonuses) {
    total.str = saturating::add(total.str, str);
    total.dex = saturating::add(total.dex, dex);
    total.int_ = saturating::add(total.int_, int_);
  }
  return total;
}

// With a slot, only the piece worn there adds its bonus; without one, all unbroken pieces do. The
// body's own attack is in the result either way, so adding up the results for two slots would
// count it twice.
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

// Can come out negative when a piece carries a negative bonus; playerDamageReduction handles that
// case.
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
  // The share of damage taken off, with diminishing returns: armour of 10 gives 0.25, 30 gives 0.5
  // and 90 gives 0.75. It approaches 1 as armour grows.
  return armour / (30 + armour);
}

std::optional<TileCoord> GameBridge::playerPosition() const { return position(*hero); }

// Away from the overworld, the live position belongs to another map, so the remembered overworld
// position is given instead. On the overworld a hero without a position falls back to the origin.
TileCoord GameBridge::overworldPositionForMap() const {
  if (hero->currentMap != MapID::Map::overworld) return hero->overworldPlayerPosition;
  return playerPosition().value_or(TileCoord::origin());
}

std::int64_t GameBridge::playerCurrentHP() const {
  if (!hero->entity) return 0;
  const Health* health = world.findComponent<Health>(*hero->entity);
  return health ? health->current : 0;
}

// Reads the stored maximum, which recomputeDerivedStats writes, and does not work it out from the
// stats. Changed stats show here only after that method has run.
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
  // The bound is the formula turned round, so the test itself cannot overflow. Ordinary levels
  // pass both tests: level 0 gives 24 slots and level 3 gives 48.
  if (level > (std::numeric_limits<std::int64_t>::max() - 24) / 8) return std::numeric_limits<std::int64_t>::max();
  if (level < (std::numeric_limits<std::int64_t>::min() + 24) / 8) return std::numeric_limits<std::int64_t>::min();
  return 24 + 8 * level;
}

// The price of the next level, not of the one already owned: level 0 pays 150 and level 2 pays
// 450. The step to the next level saturates, so even the largest saved level does not wrap round
// to a negative price.
std::int64_t GameBridge::bankExpansionCost() const {
  const std::int64_t next = saturating::add(hero->bankExpansionLevel, 1);
  if (next > std::numeric_limits<std::int64_t>::max() / 150) return std::numeric_limits<std::int64_t>::max();
  if (next < std::numeric_limits<std::int64_t>::min() / 150) return std::numeric_limits<std::int64_t>::min();
  return 150 * next;
}

}  // namespace tolvex
