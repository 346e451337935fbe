// The rules object's construction, start-up and hero installation.
#include "game/core/game_bridge.h"

#include <utility>

#include "content/content_manager.h"
#include "ecs/component_bootstrap.h"
#include "ecs/component_registry.h"
#include "game/core/game_save.h"
#include "game/core/hero.h"
#include "game/core/scene_events.h"

namespace tolvex {

GameBridge::GameBridge(std::uint64_t seed, std::string gameName, GameMode gameMode, CharacterTemplate characterTemplate,
                       WorldPace pace, DeathRule deathRule, ClothWear clothWear)
    : contentFolder(defaultContentFolder()),
      world(seed),
      ownedContent_(std::make_unique<ContentManager>()),
      content(*ownedContent_),
      registry(ComponentRegistry::shared()),
      pendingCreatureAttacks(eventTap),
      creatureMovements(eventTap),
      pendingHealEvents(eventTap),
      pendingSpellCasts(eventTap),
      pendingProjectiles(eventTap),
      pendingFloatingTexts(eventTap),
      pendingHeroActions(eventTap),
      saveID(makeUUIDText()),
      gameName(std::move(gameName)),
      gameMode(gameMode),
      pace(pace),
      deathRule(deathRule),
      clothWear(clothWear),
      createdAt(json::Date::now()) {
  hero = std::make_shared<Hero>(this->gameName, characterTemplate);
  heroes = {hero};
}

GameBridge::GameBridge(const GameSave& save)
    : contentFolder(defaultContentFolder()),
      world(save.world),
      ownedContent_(std::make_unique<ContentManager>()),
      content(*ownedContent_),
      registry(ComponentRegistry::shared()),
      pendingCreatureAttacks(eventTap),
      creatureMovements(eventTap),
      pendingHealEvents(eventTap),
      pendingSpellCasts(eventTap),
      pendingProjectiles(eventTap),
      pendingFloatingTexts(eventTap),
      pendingHeroActions(eventTap),
      saveID(save.metadata.id),
      gameName(save.metadata.name),
      // A missing or unknown text never refuses a world: each option takes
      // its default (a save without a death rule keeps belongings with their
      // hero, while a new world defaults to corpses).
      gameMode(gameModeOrDefault(save.bridge.gameMode)),
      pace(paceOrDefault(save.bridge.pace)),
      deathRule(deathRuleOrDefault(save.bridge.deathRule)),
      clothWear(clothWearOrDefault(save.bridge.clothWear)),
      createdAt(save.metadata.createdAt) {
  hero = std::make_shared<Hero>(gameName, templateOrDefault(save.metadata.characterTemplate));
  heroes = {hero};
}

GameBridge::~GameBridge() = default;

void GameBridge::bootstrap() {
  ComponentBootstrap::registerAll(registry);
  content.loadAll(contentFolder);
  overworld.map = WorldMap(content.world);
  generateStartingWorld();
  syncStats();
}

void GameBridge::bootstrapForLoad(const GameSave& save) {
  ComponentBootstrap::registerAll(registry);
  content.loadAll(contentFolder);
  overworld.map = WorldMap(content.world);
  // Every store goes in before the rules' state, so that restoring a hero can
  // check each saved item id against the living entities.
  world.restoreStores(save.world.components, registry);
  restoreBridgeState(save.bridge, save.metadata.name, save.metadata.characterTemplate);
  refreshHeroZones();
  hero->log("Welcome back, " + gameName + ".", JournalKind::system, gameTime);
  syncStats();
}

void GameBridge::refreshHeroZones() {
  for (const auto& h : heroes) {
    if (h->currentMap != MapID::Map::overworld) continue;
    const auto tile = position(*h);
    if (!tile) continue;
    const ZoneDefinition* zone = overworld.map.zone(*tile);
    h->currentZoneID = zone ? std::optional<std::string>(zone->id) : std::nullopt;
  }
}

void GameBridge::setHeroes(std::vector<std::shared_ptr<Hero>> list) {
  if (list.empty()) return;
  heroes = std::move(list);
  hero = heroes.front();
}

void GameBridge::setPopupFlag(bool Hero::*flag, bool value) {
  (*hero).*flag = value;
  if (!value && role == NetRole::client && sendAction && sendCloseScreens) sendCloseScreens();
}

void GameBridge::setPendingDeathPopup(bool value) { setPopupFlag(&Hero::pendingDeathPopup, value); }
void GameBridge::setPendingShopOpen(bool value) { setPopupFlag(&Hero::pendingShopOpen, value); }
void GameBridge::setPendingBankOpen(bool value) { setPopupFlag(&Hero::pendingBankOpen, value); }
void GameBridge::setPendingQuestBoardOpen(bool value) { setPopupFlag(&Hero::pendingQuestBoardOpen, value); }
void GameBridge::setPendingWarpMenu(bool value) { setPopupFlag(&Hero::pendingWarpMenu, value); }

}  // namespace tolvex
