// The frame update: the world's clock and tick, the once-a-second status tick
// and world step, every hero's regeneration, cast and death test, and the
// counters and HUD values that screens read.
#include <algorithm>
#include <cmath>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {

namespace {

// The host passes the uptime elapsed since its last frame; anything but a
// finite, positive time (a clock that stepped back) advances nothing, so one
// bad reading can never poison the clock with a NaN.
double frameStep(double deltaTime) {
  if (!(deltaTime > 0)) return 0;
  return std::min(deltaTime, GameBridge::maxFrameStep);
}

}  // namespace

void GameBridge::update(double deltaTime) {
  const double step = frameStep(deltaTime);
  // What each hero keeps of its pieces and skills is checked piece by piece
  // and body by body, not against every write of every hero.
  world.keepHolderStamps<Equippable>();
  world.keepHolderStamps<Skills>();
  if (role == NetRole::client) {
    gameTime += step;
    syncStats();
    return;
  }

  // The world stands still while nobody plays it: no hero on the board, or
  // every hero on it looking at a screen.
  bool someonePlaying = false;
  for (const auto& h : heroes) {
    if (!h->isAway() && !h->isAnyOverlayOpen()) {
      someonePlaying = true;
      break;
    }
  }
  if (!someonePlaying) return;

  world.tick += 1;
  gameTime += step;
  ++revision;

  statusAccumulator += step;
  while (statusAccumulator >= 1.0) {
    statusAccumulator -= 1.0;
    tickStatuses();
  }

  // A copy: a rule may install new heroes while the frame walks them.
  const auto roster = heroes;
  for (const auto& h : roster) {
    acting(h, [&] {
      tickRegeneration(step);
      tickCasting();
      closeWarpMenuIfLeft();
    });
  }

  processCreatureAI();

  worldTickAccumulator += step;
  if (worldTickAccumulator >= 1.0) {
    // Unlike the status tick, the remainder is dropped.
    worldTickAccumulator = 0;
    tickWorldSimulation();
    tickCorpses();
  }

  for (const auto& h : roster) acting(h, [&] { checkPlayerDeath(); });

  syncStats();
}

void GameBridge::syncStats() {
  const auto count = static_cast<std::int64_t>(world.entityCount());
  if (count != entityCount) entityCount = count;
  if (world.tick != currentTick) currentTick = world.tick;

  for (const auto& h : heroes) {
    acting(h, [&] {
      HUDSnapshot snapshot;
      if (const auto& e = h->entity) {
        if (const Health* health = world.findComponent<Health>(*e)) {
          snapshot.hp = health->current;
          snapshot.maxHP = health->max;
        }
        if (const Mana* mana = world.findComponent<Mana>(*e)) {
          snapshot.mana = mana->current;
          snapshot.maxMana = mana->max;
        }
        if (const Gold* gold = world.findComponent<Gold>(*e)) snapshot.gold = gold->amount;
        if (const StatusEffects* statuses = world.findComponent<StatusEffects>(*e))
          snapshot.statuses = statuses->active;
      }
      snapshot.level = characterLevel();
      // Screens watching the HUD wake only when a value changed.
      if (!(snapshot == h->hud)) h->hud = std::move(snapshot);
    });
  }
}

}  // namespace tolvex
