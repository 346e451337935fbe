// The rules object's construction, start-up and hero installation.
#include "game/core/game_bridge.h"

#include <utility>

#include "content/content_manager.h"
#include "ecs/component_bootstrap.h"
#include "ecs/component_registry.h"
#include "ecs/world_save_io.h"
#include "game/actions/player_action.h"
#include "game/core/game_save.h"
#include "game/core/hero.h"
#include "game/core/scene_events.h"

namespace tolvex {

// Builds the rules object of one world and brings it to a playable state. The constructors for a
// new and for a saved world both reduce their input to a World and an Identity and delegate to one
// private constructor, which leaves a single placeholder hero. The matching start-up call must
// follow, filling the registry, then the content, then the map built from that content. Later
// calls swap the hero list and change the current hero's popup flags.
GameBridge::GameBridge(std::uint64_t seed, std::string gameName, GameMode gameMode, CharacterTemplate characterTemplate,
                       WorldPace pace, DeathRule deathRule, ClothWear clothWear)
    : GameBridge(World(seed), Identity{makeUUIDText(), std::move(gameName), gameMode, pace, deathRule, clothWear,
                                       json::Date::now(), characterTemplate}) {}

// A missing or unknown option text never refuses a world: each option takes
// its default (a save without a death rule keeps belongings with their hero,
// while a new world defaults to corpses).
GameBridge::GameBridge(const GameSave& save)
    : GameBridge(World(save.world),
                 Identity{save.metadata.id, save.metadata.name, gameModeOrDefault(save.bridge.gameMode),
                          paceOrDefault(save.bridge.pace), deathRuleOrDefault(save.bridge.deathRule),
                          clothWearOrDefault(save.bridge.clothWear), save.metadata.createdAt,
                          templateOrDefault(save.metadata.characterTemplate)}) {}

GameBridge::GameBridge(World startWorld, Identity identity)
    : contentFolder(defaultContentFolder()),
      world(std::move(startWorld)),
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
      saveID(std::move(identity.saveID)),
      gameName(std::move(identity.gameName)),
      gameMode(identity.gameMode),
      pace(identity.pace),
      deathRule(identity.deathRule),
      clothWear(identity.clothWear),
      createdAt(identity.createdAt) {
  // Reads the member gameName, because identity.gameName was already moved from in the initializer
  // list.
  hero = std::make_shared<Hero>(gameName, identity.characterTemplate);
  heroes = {hero};
}

// Defaulted here rather than in the header, where the types held by unique_ptr are only
// forward-declared and could not be deleted.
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
  // Needs both the map and the restored heroes, so it cannot run earlier.
  refreshHeroZones();
  hero->log("Welcome back, " + gameName + ".", JournalKind::system, gameTime);
  syncStats();
}

// Sets the zone ids directly instead of through updateZone, so loading a world greets nobody.
void GameBridge::refreshHeroZones() {
  for (const auto& h : heroes) {
    if (h->currentMap != MapID::Map::overworld) continue;
    const auto tile = position(*h);
    // A hero without a position keeps the zone id it had.
    if (!tile) continue;
    const ZoneDefinition* zone = overworld.map.zone(*tile);
    // A tile outside every zone clears the id.
    h->currentZoneID = zone ? std::optional<std::string>(zone->id) : std::nullopt;
  }
}

void GameBridge::setHeroes(std::vector<std::shared_ptr<Hero>> list) {
  // Keeps `hero` from ever being null; front() on an empty list would be undefined.
  if (list.empty()) return;
  heroes = std::move(list);
  hero = heroes.front();
}

void GameBridge::setPopupFlag(bool Hero::*flag, bool value) {
  (*hero).*flag = value;
  // The old value is not compared, so lowering a flag that is already down still sends the action.
  // Raising one sends nothing, and an unset sendAction is skipped because calling it would throw.
  if (!value && role == NetRole::client && sendAction) sendAction(PlayerAction::closeScreens());
}

void GameBridge::setPendingDeathPopup(bool value) { setPopupFlag(&Hero::pendingDeathPopup, value); }
void GameBridge::setPendingShopOpen(bool value) { setPopupFlag(&Hero::pendingShopOpen, value); }
void GameBridge::setPendingBankOpen(bool value) { setPopupFlag(&Hero::pendingBankOpen, value); }
void GameBridge::setPendingQuestBoardOpen(bool value) { setPopupFlag(&Hero::pendingQuestBoardOpen, value); }
void GameBridge::setPendingWarpMenu(bool value) { setPopupFlag(&Hero::pendingWarpMenu, value); }

}  // namespace tolvex
