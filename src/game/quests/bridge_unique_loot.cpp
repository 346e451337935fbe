// Unique items: the per-kill roll with its pity counter, the award, the
// bonus rolls and how well they fell, and putting an item away.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/rounding.h"
#include "game/core/scene_events.h"
#include "game/items/inventory_slot.h"
#include "game/quests/loot_records.h"

namespace tolvex {

namespace {

// What a roll key sets on an Equippable.
enum class RollTarget { skill, stat, attackMin, attackMax, defense, nothing };

// The id is filled only for skill and stat. A default-built key has the target nothing, which is
// how parseRollKey reports a key it cannot use.
struct ParsedRollKey {
  RollTarget target = RollTarget::nothing;
  std::string id;  // the skill or stat id
};

// The key is cut once, at the first "." that ends a non-empty word; empty
// pieces do not count, so ".skill.x" reads as "skill" and "x". A word that
// names a bonus of its own must stand alone; "skill" and "stat" need an id.
ParsedRollKey parseRollKey(std::string_view key) {
  std::string_view word;
  std::string_view rest;
  bool cut = false;
  std::size_t start = 0;
  // Leading dots only move start forward. For ".skill.x" the dot at 0 sets start to 1, then the
  // dot at 6 cuts out "skill" and leaves "x". Later dots stay in the rest, so "skill.a.b" has the
  // id "a.b".
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key[i] != '.') continue;
    if (i > start) {
      word = key.substr(start, i - start);
      rest = key.substr(i + 1);
      cut = true;
      break;
    }
    start = i + 1;
  }
  // Without a cut the word is all that follows the leading dots; a key of dots alone gives an
  // empty word and ends as nothing.
  if (!cut) word = key.substr(std::min(start, key.size()));

  if (word == "skill" && !rest.empty()) return {RollTarget::skill, std::string(rest)};
  if (word == "stat" && !rest.empty()) return {RollTarget::stat, std::string(rest)};
  if (!rest.empty()) return {};
  if (word == "attack_min") return {RollTarget::attackMin, {}};
  if (word == "attack_max") return {RollTarget::attackMax, {}};
  if (word == "defense") return {RollTarget::defense, {}};
  return {};
}

// Sets the bonus instead of adding to it, so when two rolls share a key the later one wins. It
// changes only the piece it is given; the caller has to store that piece.
void applyRoll(Equippable& piece, const ParsedRollKey& key, std::int64_t value) {
  switch (key.target) {
    case RollTarget::skill:
      piece.skillBonus[key.id] = static_cast<double>(value);
      break;
    case RollTarget::stat:
      piece.statBonus[key.id] = value;
      break;
    case RollTarget::attackMin:
      piece.attackMinBonus = value;
      break;
    case RollTarget::attackMax:
      piece.attackMaxBonus = value;
      break;
    case RollTarget::defense:
      piece.defenseBonus = value;
      break;
    case RollTarget::nothing:
      break;
  }
}

// The bonus a roll key reads back; none for a key that sets nothing.
std::optional<std::int64_t> currentValue(const Equippable& piece, const ParsedRollKey& key) {
  // Looks skill and stat ids up with find, so a bonus the piece lacks reads as 0. That differs
  // from the empty result, which means the key itself names no bonus.
  switch (key.target) {
    case RollTarget::skill: {
      const auto it = piece.skillBonus.find(key.id);
      return it == piece.skillBonus.end() ? 0 : truncatedInt(it->second);
    }
    case RollTarget::stat: {
      const auto it = piece.statBonus.find(key.id);
      return it == piece.statBonus.end() ? 0 : it->second;
    }
    case RollTarget::attackMin:
      return piece.attackMinBonus;
    case RollTarget::attackMax:
      return piece.attackMaxBonus;
    case RollTarget::defense:
      return piece.defenseBonus;
    case RollTarget::nothing:
      break;
  }
  return std::nullopt;
}

bool isAmong(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

const LootTablesDefinition& GameBridge::loot() const { return content.loot; }

std::int64_t GameBridge::pityThreshold(const LootTablesDefinition::Tier& tier) const { return tier.pity; }

void GameBridge::rollUniqueDrop(std::int64_t level, bool champion, bool boss, bool legend, TileCoord at,
                                double chanceScale) {
  // Comes before the tier checks, so the cloth roll also happens at levels that have no tier or a
  // tier without uniques.
  rollAscendantCloth(level, champion, boss, legend, at, chanceScale);

  const LootTablesDefinition& tables = loot();
  const auto tier = tables.tierForLevel(level);
  if (!tier || tier->uniques.empty()) return;

  // When several flags are set the highest rank decides: legend, then boss, then champion. The
  // chance below follows the same order.
  const std::int64_t weight = legend     ? tables.pityWeight.legend()
                              : boss     ? tables.pityWeight.boss
                              : champion ? tables.pityWeight.champion
                                         : tables.pityWeight.normal;
  LootProgress& progress = hero->lootProgress;
  // The kill is counted before the threshold is tested, so it can complete the count itself: with
  // 95 stored, a weight of 5 and a threshold of 100, this kill awards the item.
  const std::int64_t pity = saturating::add(progress.pity(tier->tier), weight);
  progress.pityKills[std::to_string(tier->tier)] = pity;

  // Legends and bosses ignore the tier's own dropChance. The cap applies before chanceScale: a
  // bossChance of 0.6 with a legend scale of 2 gives 1.0, and only then is it scaled at the roll.
  const double chance = legend ? std::min(tables.bossChance * legendUniqueScale, 1.0)
                        : boss ? tables.bossChance
                               : tier->dropChance * (champion ? tables.championMult : 1.0);

  // A full pity count awards without drawing a chance and ignores chanceScale. The return keeps
  // the same kill from rolling for a second unique.
  if (pity >= pityThreshold(*tier)) {
    awardUnique(*tier, at, "Your persistence is rewarded.");
    return;
  }
  if (world.rng.nextBool(chance * chanceScale)) awardUnique(*tier, at, std::nullopt);
}

void GameBridge::awardUnique(const LootTablesDefinition::Tier& tier, TileCoord at,
                             const std::optional<std::string>& source) {
  if (tier.uniques.empty()) return;
  LootProgress& progress = hero->lootProgress;

  // A unique not yet found is twice as likely as a repeat.
  std::vector<std::int64_t> weights;
  weights.reserve(tier.uniques.size());
  // With three uniques of which one is found, the weights are 1, 2 and 2: the repeat comes up 1
  // time in 5, each of the others 2 in 5.
  for (const std::string& id : tier.uniques) weights.push_back(isAmong(progress.uniquesFound, id) ? 1 : 2);
  const std::size_t index = world.rng.weightedPick(weights);
  // The clamp keeps the index inside the list whatever the pick returns; the early return for an
  // empty tier keeps size() - 1 from wrapping.
  const std::string cardID = tier.uniques[std::min(index, tier.uniques.size() - 1)];

  const auto item = spawnItemEntity(cardID);
  // Progress is still untouched here, so a failed spawn leaves the pity count standing and the
  // next kill in this tier can try again.
  if (!item) return;
  rollUniqueBonuses(*item);

  // Must be read before the id joins uniquesFound; afterwards every first find would count as a
  // repeat and get the wrong banner.
  const bool repeat = isAmong(progress.uniquesFound, cardID);
  // Starts this tier's count over after a lucky roll as well as after a pity award. Other tiers
  // keep their counts.
  progress.pityKills[std::to_string(tier.tier)] = 0;
  progress.uniquesLooted = saturating::add(progress.uniquesLooted, 1);
  if (!repeat) progress.uniquesFound.push_back(cardID);

  stowOrDrop(*item, at);

  const Name* named = world.findComponent<Name>(*item);
  const std::string name = named ? named->value : content.name(cardID);
  const std::string numeral = tier.numeral();

  std::string line = "A unique item drops: " + name + "! (Tier " + numeral + " · " + tier.name + ")";
  if (source) line += " " + *source;
  log(std::move(line), JournalKind::quest);
  chronicle(hero->name + " found " + name + ", a Tier " + numeral + " " + tier.name + " unique.",
            ChronicleEntry::Kind::find);
  floatText(name, at, FloatingTextStyle::gold);
  showBanner(repeat ? "Unique Drop!" : "Unique Found!", name + " · Tier " + numeral, content.cardArt(cardID), false);
}

// Works on a copy of the Equippable, draws a value for each roll and stores the copy at the end.
// An entity lacking either component is left as it was.
void GameBridge::rollUniqueBonuses(Entity item) {
  const UniqueItem* unique = world.findComponent<UniqueItem>(item);
  const Equippable* current = world.findComponent<Equippable>(item);
  if (!unique || !current) return;

  Equippable piece = *current;
  for (const UniqueRoll& roll : unique->rolls) {
    // Sorting the ends lets a range written backwards work: min 8 and max 3 draw from 3 to 8. The
    // draw comes before the key is used, so a key that sets nothing still takes one number from
    // the generator.
    const std::int64_t value = world.rng.nextInt(std::min(roll.min, roll.max), std::max(roll.min, roll.max));
    applyRoll(piece, parseRollKey(roll.key), value);
  }
  // A range that lets the maximum fall below the minimum would make an
  // attack whose top hit is weaker than its bottom.
  piece.attackMaxBonus = std::max(piece.attackMinBonus, piece.attackMaxBonus);
  world.setComponent(piece, item);

  refreshSlot(item);
  // A worn item has just had its bonuses replaced, so the stats derived from the old ones must be
  // computed again.
  const bool worn = std::any_of(hero->equipped.begin(), hero->equipped.end(),
                                [&](const auto& entry) { return entry.second.entity == item; });
  if (worn) recomputeDerivedStats();
}

// Puts a living item in the bag if it fits, otherwise on the hero's current map. The near tile
// serves only when the hero has no position, so a drop normally lands at the hero and not where
// the creature fell.
void GameBridge::stowOrDrop(Entity item, TileCoord near) {
  if (!world.isAlive(item)) return;
  if (canFit(item)) {
    // A carried item must not keep its place on a map, nor an expiry time from having lain on the
    // ground.
    world.removeComponent<Position>(item);
    world.removeComponent<MapID>(item);
    world.removeComponent<DespawnTimer>(item);
    appendSlot(item);
    return;
  }
  // placeOnMap also lists it among the hero's cave entities on the cave map.
  placeOnMap(item, playerPosition().value_or(near), hero->currentMap);
  // The timer holds a moment in game time, not a remaining span: dropped at 500 with a lifetime of
  // 120, it reads 620.
  world.setComponent(DespawnTimer{gameTime + groundItemLifetime}, item);
  log("Too heavy to carry — it falls at your feet.", JournalKind::warning);
}

// Averages where each bonus lies in its range, 0 being the bottom and 1 the top. A 5 in 2 to 6
// gives 0.75 and a 5 in 0 to 10 gives 0.5, so the item scores 0.625. It reads the bonuses the item
// has now, not a stored roll.
std::optional<double> GameBridge::uniqueRollQuality(Entity item) const {
  const UniqueItem* unique = world.findComponent<UniqueItem>(item);
  const Equippable* piece = world.findComponent<Equippable>(item);
  if (!unique || !piece || unique->rolls.empty()) return std::nullopt;

  double sum = 0;
  for (const UniqueRoll& roll : unique->rolls) {
    const auto value = currentValue(*piece, parseRollKey(roll.key));
    // A roll that could not have come out better counts as full marks and still takes part in the
    // average. The test also keeps a range of no width from dividing by zero.
    if (!value || roll.min >= roll.max) {
      sum += 1;
      continue;
    }
    // In doubles: the differences of extreme ranges do not fit 64 bits.
    sum += (static_cast<double>(*value) - static_cast<double>(roll.min)) /
           (static_cast<double>(roll.max) - static_cast<double>(roll.min));
  }
  return sum / static_cast<double>(unique->rolls.size());
}

}  // namespace tolvex
