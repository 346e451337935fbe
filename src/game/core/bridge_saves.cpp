// Writing the whole world as a saved game, and applying a saved game's rule
// state and heroes to a freshly opened world.
#include <utility>

#include "game/core/game_bridge.h"

namespace tolvex {

GameSave GameBridge::createSave() {
  GameSave save;
  // The only step that can fail comes first, so a failure changes nothing.
  save.world = world.encodeForSave(registry);

  BridgeSave& bridge = save.bridge;
  bridge.generatedChunks.assign(overworld.generatedChunks.begin(), overworld.generatedChunks.end());
  bridge.cityGenerated = magic.cityGenerated;
  bridge.gameTime = gameTime;
  bridge.gameMode = std::string(json::toText(gameMode));
  bridge.nodeRespawns = items.nodeRespawns;
  bridge.bossCooldowns = combat.bossCooldowns;
  bridge.trade = items.trade;
  bridge.pace = std::string(json::toText(pace));
  std::vector<HeroSave> heroSaves;
  heroSaves.reserve(heroes.size());
  for (const auto& h : heroes) heroSaves.push_back(acting(h, [&] { return heroSave(); }));
  bridge.heroes = std::move(heroSaves);
  bridge.chronicle = chronicle_;
  bridge.legendLairs = combat.legendLairs;
  bridge.storyWorld = quests.storyWorld;
  bridge.deathRule = std::string(json::toText(deathRule));
  bridge.clothWear = std::string(json::toText(clothWear));

  acting(heroes.front(), [&] {
    SaveMetadata& meta = save.metadata;
    meta.id = saveID;
    meta.name = gameName;
    meta.createdAt = createdAt;
    meta.lastSavedAt = json::Date::now();
    meta.playerLevel = playerLevel();
    meta.playerHP = playerCurrentHP();
    meta.playerMaxHP = playerMaxHP();
    meta.playTime = gameTime;
    meta.gameMode = std::string(json::toText(gameMode));
    meta.version = SaveMetadata::currentVersion;
    meta.characterTemplate = std::string(json::toText(hero->characterTemplate));
    meta.title = playerTitle();
    meta.location = locationTitle();
  });
  return save;
}

HeroSave GameBridge::heroSave() const {
  const Hero& h = *hero;
  HeroSave save;
  if (h.entity) save.entityID = h.entity->id;
  save.name = h.name;
  save.characterTemplate = std::string(json::toText(h.characterTemplate));
  save.playerID = h.playerID;
  save.awayTile = h.awayTile;
  for (const auto& slot : h.inventory) save.inventoryEntityIDs.push_back(slot.id);
  for (const auto& [slot, item] : h.equipped) save.equippedSlots[std::string(json::toText(slot))] = item.id;
  for (const auto& slot : h.bankItems) save.bankEntityIDs.push_back(slot.id);
  save.bankGold = h.bankGold;
  save.bankExpansionLevel = h.bankExpansionLevel;
  save.currentMap = std::string(json::toText(h.currentMap));
  save.overworldPlayerPosition = h.overworldPlayerPosition;
  // The set is ordered by x, then y.
  save.caveFloorTiles.assign(h.caveFloorTiles.begin(), h.caveFloorTiles.end());
  for (const Entity e : h.currentCaveEntities) {
    if (world.isAlive(e)) save.currentCaveEntityIDs.push_back(e.id);
  }
  save.caveEntranceOverworldTile = h.caveEntranceOverworldTile;
  save.activeCaveSeed = h.activeCaveSeed;
  save.caveCurrentDepth = h.caveCurrentDepth;
  save.caveMaxDepth = h.caveMaxDepth;
  save.activeDungeonID = h.activeDungeonID;
  save.questBoard = h.questBoard;
  save.attunedWaystones.assign(h.attunedWaystones.begin(), h.attunedWaystones.end());
  save.respawnPoint = h.respawnPoint;
  save.lastEncounterTime = h.lastEncounterTime;
  save.lootProgress = h.lootProgress;
  save.inventorySortMode = std::string(json::toText(h.inventorySortMode));
  save.merchant = h.merchant;
  save.story = h.story;
  return save;
}

void GameBridge::restoreBridgeState(const BridgeSave& save, const std::string& name,
                                    const std::optional<std::string>& characterTemplate) {
  overworld.generatedChunks = std::set<ChunkCoord>(save.generatedChunks.begin(), save.generatedChunks.end());
  magic.cityGenerated = save.cityGenerated;
  gameTime = save.gameTime;
  items.nodeRespawns = save.nodeRespawns;
  combat.bossCooldowns = save.bossCooldowns;
  // Version 2 kept merchant progress here; it now lives with each hero (the
  // upgrade below reads it first), so the world keeps only its market.
  items.trade = save.trade.value_or(TradeState{});
  items.trade.clearLegacyMerchant();
  restoreChronicle(save.chronicle.value_or(std::vector<ChronicleEntry>{}));
  combat.legendLairs = save.legendLairs.value_or(std::map<std::string, LegendLair>{});
  quests.storyWorld = save.storyWorld.value_or(WorldStoryState{});

  std::vector<std::shared_ptr<Hero>> restored;
  for (const HeroSave& record : save.heroSaves(name, characterTemplate)) {
    auto h = std::make_shared<Hero>(record.name, templateOrDefault(record.characterTemplate));
    acting(h, [&] { restoreHero(record); });
    restored.push_back(std::move(h));
  }
  setHeroes(std::move(restored));
}

void GameBridge::restoreHero(const HeroSave& save) {
  Hero& h = *hero;
  // An id that no longer names a living entity must not become the hero's
  // body: it would point at nothing, or at whatever later takes that id.
  h.entity = std::nullopt;
  if (save.entityID && world.isAlive(Entity{*save.entityID})) h.entity = Entity{*save.entityID};
  h.playerID = save.playerID;
  h.awayTile = save.awayTile;

  const auto slotsOf = [&](const std::vector<EntityID>& ids) {
    std::vector<InventorySlot> slots;
    for (const EntityID id : ids) {
      if (auto slot = makeSlot(id)) slots.push_back(std::move(*slot));
    }
    return slots;
  };
  h.inventory = slotsOf(save.inventoryEntityIDs);
  h.equipped.clear();
  for (const auto& [key, id] : save.equippedSlots) {
    const auto slot = json::enumFromText<EquipSlot>(key);
    if (!slot) continue;
    if (auto item = makeSlot(id)) h.equipped.insert_or_assign(*slot, std::move(*item));
  }
  h.bankItems = slotsOf(save.bankEntityIDs);
  h.bankGold = save.bankGold;
  h.bankExpansionLevel = save.bankExpansionLevel;

  h.currentMap = json::enumFromText<MapID::Map>(save.currentMap).value_or(MapID::Map::overworld);
  h.overworldPlayerPosition = save.overworldPlayerPosition;
  h.caveFloorTiles = std::set<TileCoord>(save.caveFloorTiles.begin(), save.caveFloorTiles.end());
  h.currentCaveEntities.clear();
  for (const EntityID id : save.currentCaveEntityIDs) {
    if (world.isAlive(Entity{id})) h.currentCaveEntities.push_back(Entity{id});
  }
  h.caveEntranceOverworldTile = save.caveEntranceOverworldTile;
  h.activeCaveSeed = save.activeCaveSeed;
  h.caveCurrentDepth = save.caveCurrentDepth;
  h.caveMaxDepth = save.caveMaxDepth;
  h.activeDungeonID = save.activeDungeonID;
  h.questBoard = save.questBoard;
  h.attunedWaystones = std::set<std::string>(save.attunedWaystones.begin(), save.attunedWaystones.end());
  h.respawnPoint = save.respawnPoint;
  h.lastEncounterTime = save.lastEncounterTime;
  h.lootProgress = save.lootProgress;
  h.merchant = save.merchant;
  h.story = save.story.value_or(HeroStoryState{});
  h.inventorySortMode = sortModeOrDefault(save.inventorySortMode);
  sortInventory();
}

}  // namespace tolvex
