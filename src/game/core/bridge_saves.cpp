// Writing the whole world as a saved game, and applying a saved game's rule
// state and heroes to a freshly opened world.
#include <utility>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/world_save_io.h"
#include "game/core/game_bridge.h"
#include "game/core/game_save.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {

namespace {

// Everything of a saved game but the world: the rules' state, every hero
// (each made current in turn) and the header, which describes the first hero.
GameSave saveWithoutWorld(GameBridge& game) {
  GameSave save;
  BridgeSave& bridge = save.bridge;
  bridge.generatedChunks.assign(game.overworld.generatedChunks.begin(), game.overworld.generatedChunks.end());
  bridge.cityGenerated = game.magic.cityGenerated;
  bridge.gameTime = game.gameTime;
  bridge.gameMode = std::string(json::toText(game.gameMode));
  bridge.nodeRespawns = game.items.nodeRespawns;
  bridge.bossCooldowns = game.combat.bossCooldowns;
  bridge.trade = game.items.trade;
  bridge.pace = std::string(json::toText(game.pace));
  std::vector<HeroSave> heroSaves;
  heroSaves.reserve(game.heroes.size());
  for (const auto& h : game.heroes) heroSaves.push_back(game.acting(h, [&] { return game.heroSave(); }));
  bridge.heroes = std::move(heroSaves);
  bridge.chronicle = game.chronicle();
  bridge.legendLairs = game.combat.legendLairs;
  bridge.storyWorld = game.quests.storyWorld;
  bridge.deathRule = std::string(json::toText(game.deathRule));
  bridge.clothWear = std::string(json::toText(game.clothWear));

  game.acting(game.heroes.front(), [&] {
    SaveMetadata& meta = save.metadata;
    meta.id = game.saveID;
    meta.name = game.gameName;
    meta.createdAt = game.createdAt;
    meta.lastSavedAt = json::Date::now();
    meta.playerLevel = game.playerLevel();
    meta.playerHP = game.playerCurrentHP();
    meta.playerMaxHP = game.playerMaxHP();
    meta.playTime = game.gameTime;
    meta.gameMode = std::string(json::toText(game.gameMode));
    meta.version = SaveMetadata::currentVersion;
    meta.characterTemplate = std::string(json::toText(game.hero->characterTemplate));
    meta.title = game.playerTitle();
    meta.location = game.locationTitle();
  });
  return save;
}

}  // namespace

GameSave GameBridge::createSave() {
  // The only step that can fail comes first, so a failure changes nothing.
  if (!storeTexts_) storeTexts_ = std::make_unique<StoreTexts>();
  WorldSave stores = saveWorld(world, registry, storeTexts_.get());
  GameSave save = saveWithoutWorld(*this);
  save.world = std::move(stores);
  return save;
}

json::Bytes GameBridge::writeSave(json::DateStyle dates, std::size_t maxBytes) {
  return encodeGameSave(saveWithoutWorld(*this), world, registry, dates, maxBytes);
}

void GameBridge::saveToFile(const std::filesystem::path& file, std::size_t maxBytes) {
  // Written whole in memory first: a world over the limit is refused before
  // the file is touched.
  writeSaveFile(file, writeSave(json::DateStyle::iso8601, maxBytes), maxBytes);
}

HeroSave GameBridge::heroSave() const { return HeroSave(*hero, heroSaveRefs()); }

HeroSaveRefs GameBridge::heroSaveRefs() const {
  HeroSaveRefs save;
  fillHeroSaveRefs(save);
  return save;
}

void GameBridge::fillHeroSaveRefs(HeroSaveRefs& save) const {
  const Hero& h = *hero;
  save.entityID = h.entity ? std::optional<EntityID>(h.entity->id) : std::nullopt;
  save.name = h.name;
  save.characterTemplate = json::toText(h.characterTemplate);
  save.inventoryEntityIDs.clear();
  for (const auto& slot : h.inventory) save.inventoryEntityIDs.push_back(slot.id);
  // The slots worn last time keep their entries when they are the same
  // slots: what a hero wears changes far less often than it is saved.
  bool sameSlots = save.equippedSlots.size() == h.equipped.size();
  for (auto piece = h.equipped.begin(); sameSlots && piece != h.equipped.end(); ++piece) {
    const auto entry = save.equippedSlots.find(std::string(json::toText(piece->first)));
    sameSlots = entry != save.equippedSlots.end();
    if (sameSlots) entry->second = piece->second.id;
  }
  if (!sameSlots) {
    save.equippedSlots.clear();
    for (const auto& [slot, item] : h.equipped) save.equippedSlots[std::string(json::toText(slot))] = item.id;
  }
  save.bankEntityIDs.clear();
  for (const auto& slot : h.bankItems) save.bankEntityIDs.push_back(slot.id);
  save.currentMap = json::toText(h.currentMap);
  save.currentCaveEntityIDs.clear();
  for (const Entity e : h.currentCaveEntities) {
    if (world.isAlive(e)) save.currentCaveEntityIDs.push_back(e.id);
  }
  save.inventorySortMode = json::toText(h.inventorySortMode);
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

  // Every entity is claimed by one owner at most, bodies first: a damaged or
  // hostile save listing one entity as two heroes' body, as a body and an
  // item, or as an item in several places must not duplicate it.
  const std::vector<HeroSave> records = save.heroSaves(name, characterTemplate);
  std::set<EntityID> claimed;
  std::vector<std::optional<EntityID>> bodies;
  for (const HeroSave& record : records) {
    const bool free =
        record.entityID && world.isAlive(Entity{*record.entityID}) && claimed.insert(*record.entityID).second;
    bodies.push_back(free ? record.entityID : std::nullopt);
  }
  std::vector<std::shared_ptr<Hero>> restored;
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto h = std::make_shared<Hero>(records[i].name, templateOrDefault(records[i].characterTemplate));
    acting(h, [&] { restoreHero(records[i], bodies[i], claimed); });
    restored.push_back(std::move(h));
  }
  setHeroes(std::move(restored));
}

void GameBridge::restoreHero(const HeroSave& save) {
  std::set<EntityID> claimed;
  std::optional<EntityID> body;
  if (save.entityID && world.isAlive(Entity{*save.entityID})) {
    body = save.entityID;
    claimed.insert(*body);
  }
  restoreHero(save, body, claimed);
}

void GameBridge::restoreHero(const HeroSave& save, std::optional<EntityID> body, std::set<EntityID>& claimed) {
  Hero& h = *hero;
  static_cast<HeroSavedFields&>(h) = save;
  h.entity = body ? std::optional<Entity>(Entity{*body}) : std::nullopt;

  // An item is restored once, in the first place that lists it.
  const auto claim = [&](EntityID id) -> std::optional<InventorySlot> {
    if (claimed.contains(id)) return std::nullopt;
    auto slot = makeSlot(id);
    if (slot) claimed.insert(id);
    return slot;
  };
  h.inventory.clear();
  for (const EntityID id : save.inventoryEntityIDs) {
    if (auto slot = claim(id)) h.inventory.push_back(std::move(*slot));
  }
  h.equipped.clear();
  for (const auto& [key, id] : save.equippedSlots) {
    const auto slot = json::enumFromText<EquipSlot>(key);
    // Only an item made for the slot is worn in it.
    const Equippable* fits = world.findComponent<Equippable>(Entity{id});
    if (!slot || !fits || fits->slot != *slot) continue;
    if (auto item = claim(id)) h.equipped.insert_or_assign(*slot, std::move(*item));
  }
  h.bankItems.clear();
  for (const EntityID id : save.bankEntityIDs) {
    if (auto slot = claim(id)) h.bankItems.push_back(std::move(*slot));
  }

  h.currentMap = json::enumFromText<MapID::Map>(save.currentMap).value_or(MapID::Map::overworld);
  h.currentCaveEntities.clear();
  for (const EntityID id : save.currentCaveEntityIDs) {
    if (world.isAlive(Entity{id})) h.currentCaveEntities.push_back(Entity{id});
  }
  h.inventorySortMode = sortModeOrDefault(save.inventorySortMode);
  sortInventory();
}

}  // namespace tolvex
