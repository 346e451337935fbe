// The loot tables of the content file "loot_tables": unique-item tiers by
// creature level, unique drop chances and pity, reforging costs, bounty
// contracts and the optional ascendant cloth drops.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/json.h"

namespace tolvex {

struct LootTablesDefinition {
  struct Tier {
    std::int64_t tier = 0;  // the tier number, also its identity
    std::string name;
    std::int64_t levelMin = 0;
    std::int64_t levelMax = 0;  // 99 or more reads as open-ended
    double dropChance = 0;
    std::int64_t pity = 0;
    std::vector<std::string> uniques;  // card ids

    // "I" to "VIII"; the empty text for 0 or below, "VIII" above 8.
    std::string numeral() const;
    // "Lv 10–19", or "Lv 40+" when the band is open-ended.
    std::string levelText() const;

    friend bool operator==(const Tier&, const Tier&) = default;

    static constexpr auto jsonFields() {
      return json::fields(json::field("tier", &Tier::tier),
                        json::field("name", &Tier::name),
                        json::field("level_min", &Tier::levelMin),
                        json::field("level_max", &Tier::levelMax),
                        json::field("drop_chance", &Tier::dropChance),
                        json::field("pity", &Tier::pity),
                        json::field("uniques", &Tier::uniques));
    }
  };

  struct PityWeight {
    std::int64_t normal = 1;
    std::int64_t champion = 1;
    std::int64_t boss = 1;

    // A legend kill counts `boss` × 2.5, rounded half away from zero.
    std::int64_t legend() const;

    friend bool operator==(const PityWeight&, const PityWeight&) = default;

    static constexpr auto jsonFields() {
      return json::fields(json::field("normal", &PityWeight::normal), json::field("champion", &PityWeight::champion),
                        json::field("boss", &PityWeight::boss));
    }
  };

  struct Reforge {
    std::vector<std::int64_t> cost;  // gold by unique tier, from tier 0
    double shatterChance = 0;

    friend bool operator==(const Reforge&, const Reforge&) = default;

    static constexpr auto jsonFields() {
      return json::fields(json::field("cost", &Reforge::cost), json::field("shatter_chance", &Reforge::shatterChance));
    }
  };

  struct Bounty {
    std::int64_t costBase = 0;
    std::int64_t costPerLevel = 0;
    std::int64_t killsMin = 1;
    std::int64_t killsMax = 1;
    std::int64_t levelBelow = 0;
    std::int64_t levelAbove = 0;
    double rewardMult = 1.0;
    std::int64_t rewardPerKillLevel = 0;
    std::int64_t durationMinutes = 60;
    std::int64_t pityBonus = 0;
    double cacheChance = 0;
    std::int64_t maxActive = 0;

    // The price of a contract: `costBase` + `costPerLevel` × the hero's
    // level, stopping at the 64-bit limits.
    std::int64_t cost(std::int64_t heroLevel) const;

    friend bool operator==(const Bounty&, const Bounty&) = default;

    static constexpr auto jsonFields() {
      return json::fields(json::field("cost_base", &Bounty::costBase),
                        json::field("cost_per_level", &Bounty::costPerLevel),
                        json::field("kills_min", &Bounty::killsMin),
                        json::field("kills_max", &Bounty::killsMax),
                        json::field("level_below", &Bounty::levelBelow),
                        json::field("level_above", &Bounty::levelAbove),
                        json::field("reward_mult", &Bounty::rewardMult),
                        json::field("reward_per_kill_level", &Bounty::rewardPerKillLevel),
                        json::field("duration_minutes", &Bounty::durationMinutes),
                        json::field("pity_bonus", &Bounty::pityBonus),
                        json::field("cache_chance", &Bounty::cacheChance),
                        json::field("max_active", &Bounty::maxActive));
    }
  };

  struct AscendantCloth {
    std::int64_t levelMin = 0;
    double chance = 0;
    double championMult = 0;
    double bossChance = 0;
    double legendChance = 0;
    std::int64_t pity = 0;
    std::vector<std::string> items;  // card ids; empty means none drop

    friend bool operator==(const AscendantCloth&, const AscendantCloth&) = default;

    static constexpr auto jsonFields() {
      return json::fields(json::field("level_min", &AscendantCloth::levelMin),
                        json::field("chance", &AscendantCloth::chance),
                        json::field("champion_mult", &AscendantCloth::championMult),
                        json::field("boss_chance", &AscendantCloth::bossChance),
                        json::field("legend_chance", &AscendantCloth::legendChance),
                        json::field("pity", &AscendantCloth::pity),
                        json::field("items", &AscendantCloth::items));
    }
  };

  std::vector<Tier> tiers;
  double championMult = 1.0;
  double bossChance = 0.0;
  PityWeight pityWeight;
  Reforge reforge;
  Bounty bounty;
  std::optional<AscendantCloth> ascendantCloth;  // absent: no cloth drops

  // The built-in neutral value: no unique and no cloth ever drops and no
  // contract can be bought.
  static const LootTablesDefinition& empty();

  // The first tier whose band holds the level; outside every band, the first
  // tier when the level lies below the first tier's `levelMin`, else the last.
  // Absent only when there are no tiers.
  std::optional<Tier> tierForLevel(std::int64_t level) const;
  // The first tier in list order with that number.
  std::optional<Tier> tier(std::int64_t number) const;
  // `reforge.cost` at the tier, clamped to the list; 0 without costs.
  std::int64_t reforgeCost(std::int64_t tier) const;

  friend bool operator==(const LootTablesDefinition&, const LootTablesDefinition&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("tiers", &LootTablesDefinition::tiers),
                      json::field("champion_mult", &LootTablesDefinition::championMult),
                      json::field("boss_chance", &LootTablesDefinition::bossChance),
                      json::field("pity_weight", &LootTablesDefinition::pityWeight),
                      json::field("reforge", &LootTablesDefinition::reforge),
                      json::field("bounty", &LootTablesDefinition::bounty),
                      json::optionalField("ascendant_cloth", &LootTablesDefinition::ascendantCloth));
  }
};

}  // namespace tolvex
