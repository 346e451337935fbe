// The effect and condition vocabulary of cards, recipes, statuses and spells:
// a required "type" word plus free parameters, every other key of the object
// kept as written. What a word does belongs to the rules that read it; the
// parameter readings that several rules share live here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ecs/any_codable_value.h"
#include "json/json.h"

namespace tolvex {

using EffectParams = std::map<std::string, AnyCodableValue>;

// Typed readings of one parameter. A missing key and a value of the wrong
// kind both read as absent, so that the caller's default applies.
struct EffectParamReader {
  const EffectParams* params = nullptr;

  const AnyCodableValue* find(std::string_view key) const;
  std::optional<std::int64_t> intParam(std::string_view key) const;
  std::optional<double> doubleParam(std::string_view key) const;
  std::optional<bool> boolParam(std::string_view key) const;
  std::optional<std::string> stringParam(std::string_view key) const;
  std::optional<std::vector<AnyCodableValue>> arrayParam(std::string_view key) const;
};

struct EffectDefinition {
  std::string type;
  EffectParams params;  // never holds the key "type"

  friend bool operator==(const EffectDefinition&, const EffectDefinition&) = default;

  static json::Value toJson(const EffectDefinition& effect);
  static EffectDefinition fromJson(const json::Value& value);

  EffectParamReader reader() const { return EffectParamReader{&params}; }
  const AnyCodableValue* param(std::string_view key) const { return reader().find(key); }
  std::optional<std::int64_t> intParam(std::string_view key) const { return reader().intParam(key); }
  std::optional<double> doubleParam(std::string_view key) const { return reader().doubleParam(key); }
  std::optional<bool> boolParam(std::string_view key) const { return reader().boolParam(key); }
  std::optional<std::string> stringParam(std::string_view key) const { return reader().stringParam(key); }
  std::optional<std::vector<AnyCodableValue>> arrayParam(std::string_view key) const {
    return reader().arrayParam(key);
  }

  // A status's "deal_damage" or "heal" tick: "amount" (0 when absent) times
  // the stack count, a count below 2 counting as 1. Saturates instead of
  // overflowing on absurd content.
  std::int64_t tickAmount(std::int64_t stacks) const;

  // The roll bounds of a spell's "deal_damage" or "heal": low is "min" when
  // integral, else "amount", else 0; high is "max" when integral, else low;
  // the pair is (low, max(low, high)).
  std::pair<std::int64_t, std::int64_t> spellAmountRange() const;

  // The narrower reading of a "deal_damage" that catches another hero in an
  // area blast: "min" (0) to "max" (default min), "amount" not read.
  std::pair<std::int64_t, std::int64_t> areaAmountRange() const;
};

struct ConditionDefinition {
  std::string type;
  EffectParams params;

  friend bool operator==(const ConditionDefinition&, const ConditionDefinition&) = default;

  static json::Value toJson(const ConditionDefinition& condition);
  static ConditionDefinition fromJson(const json::Value& value);

  EffectParamReader reader() const { return EffectParamReader{&params}; }
};

// The on-play and on-destroy behaviour of a card; no rule of the host reads
// it, but content that carries it must load. Absent lists stay absent.
struct EffectGroup {
  std::optional<std::vector<EffectDefinition>> costs;
  std::optional<std::vector<EffectDefinition>> effects;

  friend bool operator==(const EffectGroup&, const EffectGroup&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::optionalField("costs", &EffectGroup::costs),
                      json::optionalField("effects", &EffectGroup::effects));
  }
};

}  // namespace tolvex
