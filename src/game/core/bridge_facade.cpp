// The current hero's state under the hero's own field names: each accessor
// reads or writes the field of whichever hero is current.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {

// `hero` is dereferenced unchecked here and below, so a current hero must be set before the call.
// A returned reference stays bound to the hero that was current then: one taken before `acting`
// switches heroes still writes to the earlier hero. The entity is empty when the "villager" card
// yields no body, or when a save's body is dead or already claimed.
std::optional<Entity>& GameBridge::playerEntity() { return hero->entity; }
const std::optional<Entity>& GameBridge::playerEntity() const { return hero->entity; }
CharacterTemplate GameBridge::characterTemplate() const { return hero->characterTemplate; }
// Read-only here; new lines go in through `log`, which stamps them with the game time.
const std::vector<JournalEntry>& GameBridge::journal() const { return hero->journal; }
// `equip` takes an index into this list, so a position found earlier may name another item once
// the pack is sorted or changed.
std::vector<InventorySlot>& GameBridge::inventory() { return hero->inventory; }
const std::vector<InventorySlot>& GameBridge::inventory() const { return hero->inventory; }
InventorySortMode& GameBridge::inventorySortMode() { return hero->inventorySortMode; }
EquippedItems& GameBridge::equipped() { return hero->equipped; }
// On restore a piece is worn only if its `Equippable` names that very slot; otherwise it is
// skipped without being claimed, and the bank list may still take it.
const EquippedItems& GameBridge::equipped() const { return hero->equipped; }
// Restored after the pack and the equipment, so an item listed in both pack and bank ends up in
// the pack alone.
std::vector<InventorySlot>& GameBridge::bankItems() { return hero->bankItems; }
std::int64_t& GameBridge::bankGold() { return hero->bankGold; }
std::int64_t& GameBridge::bankExpansionLevel() { return hero->bankExpansionLevel; }
std::int64_t GameBridge::bankExpansionLevel() const { return hero->bankExpansionLevel; }
// Empty when the hero's body is spawned on a tile that lies in no zone.
std::optional<std::string>& GameBridge::currentZoneID() { return hero->currentZoneID; }
// Kept per hero, so `discardSceneEvents` has to empty it for every hero and not just the current
// one.
std::vector<std::string>& GameBridge::pendingItemBrokenMessages() { return hero->pendingItemBrokenMessages; }
bool& GameBridge::playerJustDied() { return hero->playerJustDied; }
std::int64_t& GameBridge::goldLostOnDeath() { return hero->goldLostOnDeath; }
std::int64_t& GameBridge::itemsLostOnDeath() { return hero->itemsLostOnDeath; }
std::string& GameBridge::activeVendorID() { return hero->activeVendorID; }
std::string& GameBridge::activeVendorKey() { return hero->activeVendorKey; }
WarpSource& GameBridge::warpSource() { return hero->warpSource; }
std::optional<Dialogue>& GameBridge::dialogue() { return hero->dialogue; }
HeroStoryState& GameBridge::heroStory() { return hero->story; }
QuestBoardState& GameBridge::questBoard() { return hero->questBoard; }
LootProgress& GameBridge::lootProgress() { return hero->lootProgress; }
MerchantRecord& GameBridge::merchant() { return hero->merchant; }
std::set<SkillID>& GameBridge::trainingOutgrown() { return hero->trainingOutgrown; }
std::set<SkillID>& GameBridge::clothHeldBack() { return hero->clothHeldBack; }
// A saved map name that can't be read falls back to the overworld.
MapID::Map& GameBridge::currentMap() { return hero->currentMap; }
MapID::Map GameBridge::currentMap() const { return hero->currentMap; }
bool& GameBridge::pendingMapTransition() { return hero->pendingMapTransition; }
// Stands in for the away tile when a leaving hero's body has no Position, and is where a fresh
// body appears if the old one was lost off the overworld.
TileCoord& GameBridge::overworldPlayerPosition() { return hero->overworldPlayerPosition; }
std::optional<TileCoord>& GameBridge::lastDeathTileCoord() { return hero->lastDeathTileCoord; }
// Being a set, it takes the starting waystone again without a duplicate when a fresh body is
// spawned.
std::set<std::string>& GameBridge::attunedWaystones() { return hero->attunedWaystones; }
RespawnPoint& GameBridge::respawnPoint() { return hero->respawnPoint; }
double& GameBridge::lastEncounterTime() { return hero->lastEncounterTime; }
std::set<TileCoord>& GameBridge::caveFloorTiles() { return hero->caveFloorTiles; }
// May hold entities that have since died; saving and restoring both keep the living ones only.
LevelEntities& GameBridge::currentCaveEntities() { return hero->currentCaveEntities; }
TileCoord& GameBridge::caveEntranceOverworldTile() { return hero->caveEntranceOverworldTile; }
std::uint64_t& GameBridge::activeCaveSeed() { return hero->activeCaveSeed; }
std::int64_t& GameBridge::caveCurrentDepth() { return hero->caveCurrentDepth; }
std::int64_t& GameBridge::caveMaxDepth() { return hero->caveMaxDepth; }
std::optional<std::string>& GameBridge::activeDungeonID() { return hero->activeDungeonID; }
std::optional<Entity>& GameBridge::currentTarget() { return hero->currentTarget; }
double& GameBridge::lastSpellTime() { return hero->lastSpellTime; }
std::optional<ActiveCast>& GameBridge::casting() { return hero->casting; }
double& GameBridge::lastBandageTime() { return hero->lastBandageTime; }
double& GameBridge::lastDamageTakenTime() { return hero->lastDamageTakenTime; }
double& GameBridge::hpRegenAccumulator() { return hero->hpRegenAccumulator; }
double& GameBridge::manaRegenAccumulator() { return hero->manaRegenAccumulator; }
// Returned by value, like the four flags below: the caller gets a snapshot, and changing it leaves
// the hero untouched.
bool GameBridge::pendingDeathPopup() const { return hero->pendingDeathPopup; }
bool GameBridge::pendingShopOpen() const { return hero->pendingShopOpen; }
bool GameBridge::pendingBankOpen() const { return hero->pendingBankOpen; }
bool GameBridge::pendingQuestBoardOpen() const { return hero->pendingQuestBoardOpen; }
bool GameBridge::pendingWarpMenu() const { return hero->pendingWarpMenu; }

}  // namespace tolvex
