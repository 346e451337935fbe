// What lets an entity fight, be hurt and be affected by statuses. The small
// rules change the record in place; the caller writes it back to the World.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/components/component_json.h"
#include "json/json.h"

namespace tolvex {

class SeededRNG;

// `current` may stand above `max`; healing then brings it down to `max`.
struct Health {
  static constexpr std::string_view componentKey = "health";
  std::int64_t current = 0;
  std::int64_t max = 0;

  void damage(std::int64_t amount);
  void heal(std::int64_t amount);
  bool isDead() const { return current <= 0; }

  static constexpr auto jsonFields() {
    return json::fields(json::field("current", &Health::current), json::field("max", &Health::max));
  }
};

// Content must keep `min` <= `max`; a record that does not still rolls safely
// (between the smaller and the larger bound).
struct Attack {
  static constexpr std::string_view componentKey = "attack";
  std::int64_t min = 0;
  std::int64_t max = 0;
  std::int64_t modifier = 0;
  double critChance = 0.0;

  // One damage roll: draws exactly once, never below 0.
  std::int64_t roll(SeededRNG& rng) const;

  static constexpr auto jsonFields() {
    return json::fields(json::field("min", &Attack::min), json::field("max", &Attack::max),
                      json::defaultedField("modifier", &Attack::modifier),
                      json::defaultedField("crit_chance", &Attack::critChance));
  }
};

// A pool made without a current value starts full, in code and when read.
struct Mana {
  static constexpr std::string_view componentKey = "mana";
  std::int64_t current = 10;
  std::int64_t max = 10;

  Mana() = default;
  explicit Mana(std::optional<std::int64_t> current, std::int64_t max = 10)
      : current(current.value_or(max)), max(max) {}

  // Pays the amount when there is enough; otherwise changes nothing.
  bool spend(std::int64_t amount);
  void restore(std::int64_t amount);

  static constexpr auto jsonFields() {
    return json::fields(json::defaultedField("max", &Mana::max), json::defaultedField("current", &Mana::current));
  }
  static json::Value toJson(const Mana& m) { return json::encodeRecord(m); }
  static Mana fromJson(const json::Value& value) {
    Mana m;
    json::decodeRecordInto(value, m);
    if (componentjson::isAbsent(value, "current")) m.current = m.max;
    return m;
  }
};

// `reductionPercent` is kept and shown but takes no part in `total`.
struct Defense {
  static constexpr std::string_view componentKey = "defense";
  std::int64_t base = 0;
  std::int64_t modifier = 0;
  double reductionPercent = 0.0;

  std::int64_t total() const;

  static constexpr auto jsonFields() {
    return json::fields(json::field("base", &Defense::base), json::defaultedField("modifier", &Defense::modifier),
                      json::defaultedField("reduction_percent", &Defense::reductionPercent));
  }
};

struct Durability {
  static constexpr std::string_view componentKey = "durability";
  std::int64_t current = 0;
  std::int64_t max = 0;
  std::int64_t armor = 0;
  static constexpr auto jsonFields() {
    return json::fields(json::field("current", &Durability::current), json::field("max", &Durability::max),
                      json::defaultedField("armor", &Durability::armor));
  }
};

// One active status; the element of StatusEffects and of the HUD snapshot.
struct StatusEffect {
  std::string statusID;
  std::int64_t remainingTurns = 0;
  std::int64_t stacks = 1;

  friend bool operator==(const StatusEffect&, const StatusEffect&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("status_id", &StatusEffect::statusID),
                      json::field("remaining_turns", &StatusEffect::remainingTurns),
                      json::defaultedField("stacks", &StatusEffect::stacks));
  }
};

// In the order the statuses were first added. `add` keeps one entry per
// status; a decoded list may hold duplicates, which `has` and `remove` handle.
struct StatusEffects {
  static constexpr std::string_view componentKey = "status_effects";
  std::vector<StatusEffect> active;

  bool has(std::string_view statusID) const;
  // A status already present gains the new stacks and keeps the longer
  // duration, in its old place.
  void add(const StatusEffect& effect);
  void remove(std::string_view statusID);
  // One turn off every entry; entries left with 0 or fewer turns go.
  void tickAll();

  static constexpr auto jsonFields() { return json::fields(json::field("active", &StatusEffects::active)); }
};

struct MovementSpeed {
  static constexpr std::string_view componentKey = "movement_speed";
  double multiplier = 1.0;
  static constexpr auto jsonFields() {
    return json::fields(json::defaultedField("multiplier", &MovementSpeed::multiplier));
  }
};

struct Experience {
  static constexpr std::string_view componentKey = "experience";
  std::int64_t current = 0;
  std::int64_t level = 1;
  double xpMultiplier = 1.0;
  static constexpr auto jsonFields() {
    return json::fields(json::defaultedField("current", &Experience::current),
                      json::defaultedField("level", &Experience::level),
                      json::defaultedField("xp_multiplier", &Experience::xpMultiplier));
  }
};

}  // namespace tolvex
