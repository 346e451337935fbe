// Timed statuses on heroes and creatures: applying one, the once-a-second
// tick that runs their effects and counts them down, and the effects
// themselves.
//
// Statuses of creatures far from every hero stand still: the world there is
// not simulated, so a poisoned wolf out of sight neither dies nor recovers
// until someone comes near.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {
namespace {

// Farther than this from every hero, a creature's statuses are held.
constexpr std::int64_t statusTickRange = 20;

// The hero who dealt a creature the most damage, the first in roster order
// on a tie; null when none of its contributors is a hero any more.
std::shared_ptr<Hero> largestContributor(const GameBridge& bridge, Entity creature) {
  const Contributors* contributors = bridge.world.findComponent<Contributors>(creature);
  if (contributors == nullptr) return nullptr;
  std::shared_ptr<Hero> best;
  std::int64_t bestDamage = 0;
  for (const auto& candidate : bridge.heroes) {
    if (!candidate->entity) continue;
    const auto entry = contributors->damage.find(candidate->entity->id);
    if (entry == contributors->damage.end()) continue;
    if (!best || entry->second > bestDamage) {
      best = candidate;
      bestDamage = entry->second;
    }
  }
  return best;
}

}  // namespace

void GameBridge::applyStatus(const std::string& statusID, Entity target, std::int64_t stacks,
                             std::optional<std::int64_t> turns) {
  const StatusDefinition* definition = content.status(statusID);
  if (definition == nullptr) return;
  // Afflicting a creature makes the hero one of its killers.
  noteDamage(0, target);

  std::int64_t duration = turns.value_or(definition->duration);
  // A boss shakes ice off twice as fast, but is always held for a moment.
  if (statusID == "frozen") {
    if (const CreatureInfo* info = world.findComponent<CreatureInfo>(target); info != nullptr && info->boss) {
      duration = duration < 2 ? 1 : duration / 2;
    }
  }

  StatusEffects statuses = world.getComponent<StatusEffects>(target).value_or(StatusEffects{});
  const auto held = std::find_if(statuses.active.begin(), statuses.active.end(),
                                 [&](const StatusEffect& entry) { return entry.statusID == statusID; });
  if (held == statuses.active.end()) {
    statuses.active.push_back(StatusEffect{statusID, duration, definition->initialStacks(stacks)});
  } else {
    held->stacks = definition->stacksAfterReapplying(held->stacks, stacks);
    held->remainingTurns = std::max(held->remainingTurns, duration);
  }
  world.setComponent(std::move(statuses), target);
}

void GameBridge::tickStatuses() {
  std::vector<TileCoord> heroSpots;
  for (const auto& other : heroes) {
    if (const auto tile = position(*other)) heroSpots.push_back(*tile);
  }

  world.eachSorted<StatusEffects>([&](Entity entity, const StatusEffects& current) {
    if (!world.isAlive(entity) || current.active.empty()) return;
    if (!isHero(entity) && !heroSpots.empty()) {
      if (const Position* position = world.findComponent<Position>(entity)) {
        const TileCoord tile = position->tile;
        const bool nearSomeone = std::any_of(heroSpots.begin(), heroSpots.end(),
                                             [&](TileCoord spot) { return spot.distance(tile) <= statusTickRange; });
        if (!nearSomeone) return;
      }
    }

    // An effect may end the bearer (a kill destroys it), so the entries are
    // taken as they stood before any of them ran.
    StatusEffects ticked = current;
    for (const StatusEffect& entry : ticked.active) {
      const StatusDefinition* definition = content.status(entry.statusID);
      if (definition == nullptr || !definition->onTick) continue;
      for (const EffectDefinition& effect : *definition->onTick) {
        executeStatusTickEffect(effect, entity, entry.stacks);
      }
    }
    if (!world.isAlive(entity)) return;
    ticked.tickAll();
    world.setComponent(std::move(ticked), entity);
  });
}

void GameBridge::executeStatusTickEffect(const EffectDefinition& effect, Entity bearer, std::int64_t stacks) {
  const bool dealsDamage = effect.type == "deal_damage";
  if (!dealsDamage && effect.type != "heal") return;
  auto health = world.getComponent<Health>(bearer);
  if (!health) return;
  const std::int64_t amount = effect.tickAmount(stacks);

  if (!dealsDamage) {
    const std::int64_t before = health->current;
    health->heal(amount);
    world.setComponent(*health, bearer);
    if (isHero(bearer) && health->current > before) {
      pendingHealEvents.push_back(HealEvent{saturating::subtract(health->current, before), bearer.id});
    }
    return;
  }

  health->damage(amount);
  world.setComponent(*health, bearer);
  const Position* position = world.findComponent<Position>(bearer);
  if (position == nullptr) return;
  const TileCoord tile = position->tile;
  pendingCreatureAttacks.push_back(CreatureAttackEvent{bearer, amount, tile, "status"});
  if (isHero(bearer) || !health->isDead()) return;

  // A lingering kill belongs to whoever did the fighting, not to whichever
  // hero the tick happens to run for: the credit (and, when no one else
  // qualifies, the reward) goes to the hero who dealt the most damage.
  // Underground, without such a hero, the kill still belongs to the hero
  // whose level the creature was on, so that what it drops lies there.
  if (const auto killer = largestContributor(*this, bearer)) {
    acting(killer, [&] { killCreature(bearer, tile); });
  } else if (const auto holder = levelHolder(bearer)) {
    acting(holder, [&] { killCreature(bearer, tile); });
  } else {
    killCreature(bearer, tile);
  }
}

bool GameBridge::isFrozen() const {
  if (!hero->entity) return false;
  const StatusEffects* statuses = world.findComponent<StatusEffects>(*hero->entity);
  return statuses != nullptr && statuses->has("frozen");
}

}  // namespace tolvex
