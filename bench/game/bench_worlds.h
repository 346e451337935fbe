// What the game benchmarks set their worlds up with.
#pragma once

#include <string>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"

namespace tolvex::bench {

// Every creature card the content has, the harmless villager aside.
inline std::vector<std::string> creatureCards(const GameBridge& bridge) {
  std::vector<std::string> cards;
  for (const auto& [id, card] : bridge.content.cards) {
    if (card.type == CardType::creature && id != "villager") cards.push_back(id);
  }
  return cards;
}

// Heroes are healed before every pass so that the creatures keep fighting
// living heroes however long the run.
inline void healHeroes(GameBridge& bridge) {
  for (const auto& h : bridge.heroes) {
    auto health = bridge.world.getComponent<Health>(*h->entity);
    if (health && health->current < health->max) {
      health->current = health->max;
      bridge.world.setComponent(*health, *h->entity);
    }
  }
}

}  // namespace tolvex::bench
