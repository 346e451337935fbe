// What the game benchmarks set their worlds up with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_folders.h"
#include "content/art.h"
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"

namespace tolvex::bench {

// A started world of the shipped content with `heroes` warriors.
inline std::unique_ptr<GameBridge> startedWorld(std::uint64_t seed, int heroes) {
  ArtThemeDefinition::useContentFolder(tolvex::bench::shippedContent());
  auto bridge = std::make_unique<GameBridge>(seed, "Benchland");
  bridge->contentFolder = tolvex::bench::shippedContent();
  bridge->bootstrap();
  for (int i = 1; i < heroes; ++i) bridge->addHero("Hero " + std::to_string(i), CharacterTemplate::warrior);
  return bridge;
}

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

// A fallen hero's death screen would stop the world, so a benchmark whose
// creatures fight its heroes makes every hero whole again before a frame.
inline void reviveHeroes(GameBridge& bridge) {
  for (const auto& h : bridge.heroes) {
    if (!h->entity) continue;
    h->pendingDeathPopup = false;
    bridge.world.removeComponent<Ghost>(*h->entity);
  }
  healHeroes(bridge);
}

}  // namespace tolvex::bench
