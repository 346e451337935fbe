// One spell of the content file "spellbook", with the reagents a cast uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "content/effects.h"
#include "json/json.h"

namespace tolvex {

struct ReagentCost {
  std::string id;  // card id of the reagent
  std::int64_t count = 0;

  friend bool operator==(const ReagentCost&, const ReagentCost&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &ReagentCost::id), json::field("count", &ReagentCost::count));
  }
};

struct SpellDefinition {
  std::string id;
  std::string name;
  std::string emoji;
  std::optional<std::string> art;
  std::optional<std::string> tint;
  std::int64_t circle = 0;  // first sort key of the spell order
  std::int64_t mana = 0;    // second sort key
  // "enemy", "area", "warp", "gate", "ghost", "summon"; any other word makes
  // the caster the target.
  std::string target;
  std::int64_t radius = 0;
  std::vector<ReagentCost> reagents;
  std::vector<EffectDefinition> effects;
  std::string description;
  double minSkill = 0;  // the magery band of the success check
  double maxSkill = 0;
  std::optional<double> castTime;  // seconds

  // "scroll_" followed by the id.
  std::string scrollCardID() const { return "scroll_" + id; }
  double resolvedCastTime() const { return castTime.value_or(1.0); }
  // The time a cast takes: resolvedCastTime × max(0.5, 1 − max(0, magery −
  // minSkill) / 150).
  double castDuration(double effectiveMagery) const;
  // A cast of 0.05 s or less completes at once.
  static bool completesAtOnce(double duration) { return duration <= 0.05; }

  friend bool operator==(const SpellDefinition&, const SpellDefinition&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &SpellDefinition::id),
                      json::field("name", &SpellDefinition::name),
                      json::field("emoji", &SpellDefinition::emoji),
                      json::optionalField("art", &SpellDefinition::art),
                      json::optionalField("tint", &SpellDefinition::tint),
                      json::field("circle", &SpellDefinition::circle),
                      json::field("mana", &SpellDefinition::mana),
                      json::field("target", &SpellDefinition::target),
                      json::field("radius", &SpellDefinition::radius),
                      json::field("reagents", &SpellDefinition::reagents),
                      json::field("effects", &SpellDefinition::effects),
                      json::field("description", &SpellDefinition::description),
                      json::field("min_skill", &SpellDefinition::minSkill),
                      json::field("max_skill", &SpellDefinition::maxSkill),
                      json::optionalField("cast_time", &SpellDefinition::castTime));
  }
};

}  // namespace tolvex
