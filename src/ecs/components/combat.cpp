/*
 * Arithmetic behind hit points, mana, damage rolls, defense and statuses. Sums and differences go
 * through the saturating helpers, since plain signed overflow would be undefined, and clamps then
 * keep results in range. Nothing here reaches the World.
 */
#include "ecs/components/combat.h"

#include <algorithm>

#include "ecs/components/saturating.h"
#include "ecs/seeded_rng.h"

namespace tolvex {

void Health::damage(std::int64_t amount) { current = std::max<std::int64_t>(0, saturating::subtract(current, amount)); }

void Health::heal(std::int64_t amount) { current = std::min(saturating::add(current, amount), max); }

std::int64_t Attack::roll(SeededRNG& rng) const {
  // A record from content or a save may have its bounds reversed; it rolls
  // between the smaller and the larger, which a well-formed record cannot
  // tell apart from rolling min ... max.
  const std::int64_t v = rng.nextInt(std::min(min, max), std::max(min, max));
  // The modifier comes after the draw and the floor last: a draw of 2 with modifier -5 gives 0.
  return std::max<std::int64_t>(0, saturating::add(v, modifier));
}

bool Mana::spend(std::int64_t amount) {
  if (current < amount) return false;
  current = saturating::subtract(current, amount);
  return true;
}

void Mana::restore(std::int64_t amount) { current = std::min(saturating::add(current, amount), max); }

std::int64_t Defense::total() const { return saturating::add(base, modifier); }

bool StatusEffects::has(std::string_view statusID) const {
  return std::any_of(active.begin(), active.end(), [&](const StatusEffect& e) { return e.statusID == statusID; });
}

void StatusEffects::add(const StatusEffect& effect) {
  // Only the first match is updated if a decoded list holds duplicates. Adding 1 stack for 5 turns
  // to 2 stacks with 3 turns left gives 3 stacks and 5 turns.
  const auto it =
      std::find_if(active.begin(), active.end(), [&](const StatusEffect& e) { return e.statusID == effect.statusID; });
  if (it == active.end()) {
    active.push_back(effect);
    return;
  }
  it->stacks = saturating::add(it->stacks, effect.stacks);
  it->remainingTurns = std::max(it->remainingTurns, effect.remainingTurns);
}

void StatusEffects::remove(std::string_view statusID) {
  std::erase_if(active, [&](const StatusEffect& e) { return e.statusID == statusID; });
}

void StatusEffects::tickAll() {
  for (auto& e : active) e.remainingTurns = saturating::subtract(e.remainingTurns, 1);
  // Runs after the countdown, so a status with 1 turn left goes in this tick. The survivors keep
  // their order.
  std::erase_if(active, [](const StatusEffect& e) { return e.remainingTurns <= 0; });
}

}  // namespace tolvex
