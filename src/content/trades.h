// The tuning of a world's economy, read from trades.json: node richness and
// rare finds, fishing, prices and standing (prices.h), crafting quality, work
// orders and skill checks (crafting_tuning.h).
//
// trades.json is the one content file whose record keys are converted: each
// record key is turned from snake case into its field's name before matching
// (`rare_finds` fills `rareFinds`, and `rareFinds` fills it as well), and
// every key of every record is required, lists and maps included. Map keys
// (a water's id, `rare_finds` skill ids, a grade's `names`, `sell_rates`
// stages) are ids and are taken exactly as written. The records therefore
// declare their field names in `jsonFields()`, and their `fromJson` converts
// the keys of the one object it reads before walking that declaration.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "content/crafting_tuning.h"
#include "content/prices.h"
#include "json/json.h"

namespace tolvex {

// The field name of a snake-case record key: leading and trailing
// underscores stay; a key without an underscore inside stays as written;
// otherwise the first part is lower-cased and every further part gets an
// upper-case first letter and lower-case rest ("rare_finds" -> "rareFinds").
// Letter case is changed for ASCII letters only.
std::string tradesFieldName(std::string_view key);

// A copy of `object` with every key converted by tradesFieldName; other
// values are returned as they are. When one object holds two spellings of
// one field ("rare_finds" and "rareFinds"), the converted spelling wins, as
// the file's own convention is snake case.
json::Value withTradesFieldNames(const json::Value& object);

// Reads one trades record: converts the object's own keys, then reads every
// declared field as required, in declaration order, so that the first
// missing or bad key ends the reading with a DecodeError.
template <class T>
T readTradesRecord(const json::Value& value) {
  T record{};
  json::decodeRecordInto(withTradesFieldNames(value), record);
  return record;
}

struct TradesDefinition {
  using Prices = TradesPrices;
  using Rank = TradesRank;
  using Standing = TradesStanding;
  using Crafting = TradesCrafting;
  using WorkOrders = TradesWorkOrders;
  using Skills = TradesSkills;

  // An entry of the fishing junk list.
  struct Pick {
    std::string cardId;
    std::int64_t weight = 0;

    static constexpr auto jsonFields() {
      return json::fields(json::field("cardId", &Pick::cardId), json::field("weight", &Pick::weight));
    }
    static json::Value toJson(const Pick& value) { return json::encodeRecord(value); }
    static Pick fromJson(const json::Value& value) { return readTradesRecord<Pick>(value); }
    friend bool operator==(const Pick&, const Pick&) = default;
  };

  // A rare find of a gathering skill, or a fish of a water.
  struct RareFind {
    std::string cardId;
    double minSkill = 0;
    std::int64_t weight = 0;

    static constexpr auto jsonFields() {
      return json::fields(json::field("cardId", &RareFind::cardId), json::field("minSkill", &RareFind::minSkill),
                        json::field("weight", &RareFind::weight));
    }
    static json::Value toJson(const RareFind& value) { return json::encodeRecord(value); }
    static RareFind fromJson(const json::Value& value) { return readTradesRecord<RareFind>(value); }
    friend bool operator==(const RareFind&, const RareFind&) = default;
  };

  // The creature that may wake when a node card is gathered.
  struct Guardian {
    std::string node;
    std::string creature;

    static constexpr auto jsonFields() {
      return json::fields(json::field("node", &Guardian::node), json::field("creature", &Guardian::creature));
    }
    static json::Value toJson(const Guardian& value) { return json::encodeRecord(value); }
    static Guardian fromJson(const json::Value& value) { return readTradesRecord<Guardian>(value); }
    friend bool operator==(const Guardian&, const Guardian&) = default;
  };

  // A richness grade of resource nodes; made without arguments it is the
  // grade "normal", which changes nothing.
  struct Richness {
    std::string id = "normal";
    std::int64_t weight = 1;
    double uses = 1.0;
    double bonus = 0.0;
    double rare = 1.0;
    // Skill id to the word put before a revealed node's card name.
    std::map<std::string, std::string> names;

    static constexpr auto jsonFields() {
      return json::fields(json::field("id", &Richness::id),     json::field("weight", &Richness::weight),
                        json::field("uses", &Richness::uses), json::field("bonus", &Richness::bonus),
                        json::field("rare", &Richness::rare), json::field("names", &Richness::names));
    }
    static json::Value toJson(const Richness& value) { return json::encodeRecord(value); }
    static Richness fromJson(const json::Value& value) { return readTradesRecord<Richness>(value); }
    friend bool operator==(const Richness&, const Richness&) = default;
  };

  struct Gathering {
    std::vector<Richness> richness{Richness{}};
    // Gathering skill id to its rare finds.
    std::map<std::string, std::vector<RareFind>> rareFinds;
    double rareBase = 0.008;
    double rarePerSkill = 0.0003;
    double rareNodeReach = 60.0;
    double bonusSpan = 80.0;
    double bonusMax = 0.6;
    double toolBonus = 0.06;
    std::vector<Guardian> guardians;
    double guardianChance = 0.008;
    std::int64_t guardianLevelMargin = 6;
    double depthBias = 1.0;
    double richnessDepth = 0.12;
    std::vector<std::string> guarded{"rich", "bountiful"};
    std::int64_t guardLevelBonus = 2;

    // The first grade with this id (exact text); the built-in "normal" grade
    // when none has it, also when the list is empty.
    const Richness& richnessGrade(std::string_view id) const;
    // The creature of the first guardian entry for this node card.
    std::optional<std::string> guardian(std::string_view node) const;

    static constexpr auto jsonFields() {
      using T = Gathering;
      return json::fields(json::field("richness", &T::richness),
                        json::field("rareFinds", &T::rareFinds),
                        json::field("rareBase", &T::rareBase),
                        json::field("rarePerSkill", &T::rarePerSkill),
                        json::field("rareNodeReach", &T::rareNodeReach),
                        json::field("bonusSpan", &T::bonusSpan),
                        json::field("bonusMax", &T::bonusMax),
                        json::field("toolBonus", &T::toolBonus),
                        json::field("guardians", &T::guardians),
                        json::field("guardianChance", &T::guardianChance),
                        json::field("guardianLevelMargin", &T::guardianLevelMargin),
                        json::field("depthBias", &T::depthBias),
                        json::field("richnessDepth", &T::richnessDepth),
                        json::field("guarded", &T::guarded),
                        json::field("guardLevelBonus", &T::guardLevelBonus));
    }
    static json::Value toJson(const Gathering& value) { return json::encodeRecord(value); }
    static Gathering fromJson(const json::Value& value) { return readTradesRecord<Gathering>(value); }
    friend bool operator==(const Gathering&, const Gathering&) = default;
  };

  // A fishable water: "lava", a zone id or "ocean".
  struct Water {
    std::string id;
    double minSkill = 0;
    std::vector<RareFind> fish;
    std::string prize;
    std::string serpent;
    std::int64_t rodTier = 0;

    static constexpr auto jsonFields() {
      return json::fields(json::field("id", &Water::id),           json::field("minSkill", &Water::minSkill),
                        json::field("fish", &Water::fish),       json::field("prize", &Water::prize),
                        json::field("serpent", &Water::serpent), json::field("rodTier", &Water::rodTier));
    }
    static json::Value toJson(const Water& value) { return json::encodeRecord(value); }
    static Water fromJson(const json::Value& value) { return readTradesRecord<Water>(value); }
    friend bool operator==(const Water&, const Water&) = default;
  };

  struct Fishing {
    std::vector<Water> waters;
    std::int64_t bankMin = 6;
    std::int64_t bankMax = 12;
    double refillSeconds = 300.0;
    std::vector<Pick> junk;
    double junkChance = 0.12;
    double junkPerSkill = -0.001;
    std::string pearl = "glimmer_pearl";
    double pearlChance = 0.03;
    double prizeMinMargin = 20.0;
    double prizeChance = 0.004;
    double prizePerSkill = 0.0002;
    std::string bottle = "message_in_a_bottle";
    double bottleMinSkill = 30.0;
    double bottleChance = 0.005;
    double bottlePerSkill = 0.0001;
    double serpentChance = 0.012;
    std::int64_t serpentLevelMargin = 6;
    std::int64_t markDistanceMin = 18;
    std::int64_t markDistanceMax = 48;
    std::int64_t markRadius = 3;
    std::int64_t maxMarks = 3;
    double haulChance = 0.35;
    double haulUniqueChance = 0.2;
    std::int64_t haulPearls = 4;

    // The first water with this id (exact text), or null.
    const Water* water(std::string_view id) const;

    static constexpr auto jsonFields() {
      using T = Fishing;
      return json::fields(json::field("waters", &T::waters),
                        json::field("bankMin", &T::bankMin),
                        json::field("bankMax", &T::bankMax),
                        json::field("refillSeconds", &T::refillSeconds),
                        json::field("junk", &T::junk),
                        json::field("junkChance", &T::junkChance),
                        json::field("junkPerSkill", &T::junkPerSkill),
                        json::field("pearl", &T::pearl),
                        json::field("pearlChance", &T::pearlChance),
                        json::field("prizeMinMargin", &T::prizeMinMargin),
                        json::field("prizeChance", &T::prizeChance),
                        json::field("prizePerSkill", &T::prizePerSkill),
                        json::field("bottle", &T::bottle),
                        json::field("bottleMinSkill", &T::bottleMinSkill),
                        json::field("bottleChance", &T::bottleChance),
                        json::field("bottlePerSkill", &T::bottlePerSkill),
                        json::field("serpentChance", &T::serpentChance),
                        json::field("serpentLevelMargin", &T::serpentLevelMargin),
                        json::field("markDistanceMin", &T::markDistanceMin),
                        json::field("markDistanceMax", &T::markDistanceMax),
                        json::field("markRadius", &T::markRadius),
                        json::field("maxMarks", &T::maxMarks),
                        json::field("haulChance", &T::haulChance),
                        json::field("haulUniqueChance", &T::haulUniqueChance),
                        json::field("haulPearls", &T::haulPearls));
    }
    static json::Value toJson(const Fishing& value) { return json::encodeRecord(value); }
    static Fishing fromJson(const json::Value& value) { return readTradesRecord<Fishing>(value); }
    friend bool operator==(const Fishing&, const Fishing&) = default;
  };

  Gathering gathering;
  Fishing fishing;
  Prices prices;
  Standing standing;
  Crafting crafting;
  WorkOrders workOrders;
  Skills skills;

  static constexpr auto jsonFields() {
    using T = TradesDefinition;
    return json::fields(json::field("gathering", &T::gathering), json::field("fishing", &T::fishing),
                      json::field("prices", &T::prices),       json::field("standing", &T::standing),
                      json::field("crafting", &T::crafting),   json::field("workOrders", &T::workOrders),
                      json::field("skills", &T::skills));
  }
  static json::Value toJson(const TradesDefinition& value) { return json::encodeRecord(value); }
  static TradesDefinition fromJson(const json::Value& value) { return readTradesRecord<TradesDefinition>(value); }
  friend bool operator==(const TradesDefinition&, const TradesDefinition&) = default;
};

}  // namespace tolvex
