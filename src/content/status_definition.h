// A named, timed condition on a creature or hero ("poisoned", "frozen", ...)
// as the content file "status_effects" describes it. Its running state on an
// entity is the StatusEffects component.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "content/effects.h"
#include "json/json.h"

namespace tolvex {

struct StatusDefinition {
  std::string id;
  std::string name;
  std::optional<std::string> emoji;
  std::string description;
  std::int64_t duration = 0;  // status turns when the applier names none
  std::optional<bool> stackable;
  std::optional<std::int64_t> maxStacks;
  std::optional<std::vector<EffectDefinition>> onApply;  // held; no rule of the host runs them
  std::optional<std::vector<EffectDefinition>> onTick;
  std::optional<std::vector<EffectDefinition>> onRemove;  // held; no rule of the host runs them

  bool isStackable() const { return stackable.value_or(false); }
  // No bound is applied: 0 or a negative number passes through as written.
  std::int64_t resolvedMaxStacks() const { return maxStacks.value_or(1); }

  // The stack count of a first application: min(requested, resolvedMaxStacks)
  // when stackable, else 1.
  std::int64_t initialStacks(std::int64_t requested) const;
  // The stack count after applying the status again to a bearer that holds
  // `current` stacks: raised by `requested` and capped at resolvedMaxStacks
  // when stackable; capped at 1 otherwise.
  std::int64_t stacksAfterReapplying(std::int64_t current, std::int64_t requested) const;

  friend bool operator==(const StatusDefinition&, const StatusDefinition&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &StatusDefinition::id),
                      json::field("name", &StatusDefinition::name),
                      json::optionalField("emoji", &StatusDefinition::emoji),
                      json::field("description", &StatusDefinition::description),
                      json::field("duration", &StatusDefinition::duration),
                      json::optionalField("stackable", &StatusDefinition::stackable),
                      json::optionalField("max_stacks", &StatusDefinition::maxStacks),
                      json::optionalField("on_apply", &StatusDefinition::onApply),
                      json::optionalField("on_tick", &StatusDefinition::onTick),
                      json::optionalField("on_remove", &StatusDefinition::onRemove));
  }
};

}  // namespace tolvex
