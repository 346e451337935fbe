// A crafting recipe of the content file "crafting": what cards go in and come
// out, where and with which skill the work is done, and what it sets off.
// Defaults live in the accessors; none clamps, so zero, negative or
// fractional values pass through as written.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "content/effects.h"
#include "ecs/components/card_type.h"
#include "ecs/components/skills.h"
#include "json/json.h"

namespace tolvex {

struct InteractionRule {
  // The crafting rules count inputs by `id` only; `tag` and `type` serve the
  // catalogue's recipe search alone.
  struct InteractionInput {
    std::optional<std::string> id;
    std::optional<std::string> tag;
    std::optional<CardType> type;
    std::optional<std::int64_t> count;
    std::optional<bool> consumed;  // false: must be held, is not used up

    std::int64_t resolvedCount() const { return count.value_or(1); }
    bool isConsumed() const { return consumed.value_or(true); }

    friend bool operator==(const InteractionInput&, const InteractionInput&) = default;

    static constexpr auto jsonFields() {
      return json::fields(
          json::optionalField("id", &InteractionInput::id), json::optionalField("tag", &InteractionInput::tag),
          json::optionalField("type", &InteractionInput::type), json::optionalField("count", &InteractionInput::count),
          json::optionalField("consumed", &InteractionInput::consumed));
    }
  };

  struct InteractionOutput {
    std::string cardId;
    std::optional<std::int64_t> count;
    std::optional<double> chance;

    std::int64_t resolvedCount() const { return count.value_or(1); }
    double resolvedChance() const { return chance.value_or(1.0); }

    friend bool operator==(const InteractionOutput&, const InteractionOutput&) = default;

    static constexpr auto jsonFields() {
      return json::fields(json::field("card_id", &InteractionOutput::cardId),
                        json::optionalField("count", &InteractionOutput::count),
                        json::optionalField("chance", &InteractionOutput::chance));
    }
  };

  std::string id;
  std::vector<InteractionInput> inputs;
  std::optional<std::vector<ConditionDefinition>> requirements;  // held, never evaluated
  std::optional<std::string> requiredStation;                    // the tag of a station
  double duration = 0;                                           // required, never read by the rules
  std::vector<InteractionOutput> outputs;
  std::optional<std::vector<EffectDefinition>> effects;
  std::optional<std::int64_t> priority;
  std::optional<std::string> skill;  // a SkillID raw string
  std::optional<double> minSkill;
  std::optional<double> maxSkill;
  std::optional<std::map<std::string, double>> alsoRequires;  // SkillID raw string to minimum value
  std::optional<double> revealWithin;

  // Absent when `skill` is absent or names no skill.
  std::optional<SkillID> skillID() const;
  double resolvedMinSkill() const { return minSkill.value_or(0.0); }
  double resolvedMaxSkill() const { return maxSkill ? *maxSkill : resolvedMinSkill() + 40.0; }
  std::int64_t resolvedPriority() const { return priority.value_or(0); }

  friend bool operator==(const InteractionRule&, const InteractionRule&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &InteractionRule::id),
                      json::field("inputs", &InteractionRule::inputs),
                      json::optionalField("requirements", &InteractionRule::requirements),
                      json::optionalField("required_station", &InteractionRule::requiredStation),
                      json::field("duration", &InteractionRule::duration),
                      json::field("outputs", &InteractionRule::outputs),
                      json::optionalField("effects", &InteractionRule::effects),
                      json::optionalField("priority", &InteractionRule::priority),
                      json::optionalField("skill", &InteractionRule::skill),
                      json::optionalField("min_skill", &InteractionRule::minSkill),
                      json::optionalField("max_skill", &InteractionRule::maxSkill),
                      json::optionalField("also_requires", &InteractionRule::alsoRequires),
                      json::optionalField("reveal_within", &InteractionRule::revealWithin));
  }
};

}  // namespace tolvex
