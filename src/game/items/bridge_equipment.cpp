// Moving items between the pack, the equipment slots and the ground: wearing
// and taking off pieces, and picking up what lies on a tile.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/actions/player_action.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/items/inventory_slot.h"

namespace tolvex {

namespace {

std::int64_t groundCount(const World& world, Entity entity) {
  const StackCount* stack = world.findComponent<StackCount>(entity);
  // A saved world may hold an empty or negative stack; it still is an item.
  return stack ? std::max<std::int64_t>(1, stack->count) : 1;
}

std::int64_t saturatingTimes(std::int64_t a, std::int64_t b) {
  if (a == 0 || b == 0) return 0;
  constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
  const bool negative = (a < 0) != (b < 0);
  // Work with magnitudes as unsigned so that the minimum value is safe.
  const auto magnitude = [](std::int64_t v) {
    return v < 0 ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
  };
  const std::uint64_t ma = magnitude(a);
  const std::uint64_t mb = magnitude(b);
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(top) + 1 : static_cast<std::uint64_t>(top);
  if (ma > limit / mb) return negative ? bottom : top;
  const std::uint64_t product = ma * mb;
  if (!negative) return static_cast<std::int64_t>(product);
  return product == static_cast<std::uint64_t>(top) + 1 ? bottom : -static_cast<std::int64_t>(product);
}

}  // namespace

std::optional<EquipSlot> GameBridge::equippableSlot(const InventorySlot& item) const {
  const Equippable* piece = world.findComponent<Equippable>(item.entity);
  if (!piece) return std::nullopt;
  return piece->slot;
}

void GameBridge::equip(std::int64_t inventoryIndex) {
  if (forwardedToHost([&]() -> std::optional<PlayerAction> {
        if (const auto id = packItemID(inventoryIndex)) return PlayerAction::equip(*id);
        return std::nullopt;
      })) {
    return;
  }
  auto& pack = hero->inventory;
  if (inventoryIndex < 0 || inventoryIndex >= static_cast<std::int64_t>(pack.size())) return;
  const auto at = static_cast<std::size_t>(inventoryIndex);
  const InventorySlot item = pack[at];
  const Equippable* worn = world.findComponent<Equippable>(item.entity);
  if (!worn) return;
  const Equippable piece = *worn;

  pack.erase(pack.begin() + inventoryIndex);
  // A swap leaves the pack in the order the player sees: the old piece takes
  // the new one's place instead of jumping to wherever the sort puts it.
  if (const auto old = hero->equipped.find(piece.slot); old != hero->equipped.end()) {
    pack.insert(pack.begin() + static_cast<std::ptrdiff_t>(std::min(at, pack.size())), old->second);
    hero->equipped.erase(old);
  }
  hero->equipped.insert_or_assign(piece.slot, item);
  recomputeDerivedStats();
  noteDustedEquipped(piece);
}

void GameBridge::unequip(EquipSlot slot) {
  if (forwardedToHost([&] { return std::optional<PlayerAction>(PlayerAction::unequip(slot)); })) return;
  const auto worn = hero->equipped.find(slot);
  if (worn == hero->equipped.end()) return;
  const InventorySlot item = worn->second;
  hero->equipped.erase(worn);
  // Taking a piece off never fails for its weight: the hero slows down
  // instead.
  hero->inventory.push_back(item);
  sortInventory();
  recomputeDerivedStats();
  if (isOverloaded()) log("You are carrying too much and slow down.", JournalKind::warning);
}

void GameBridge::pickUpCardsAt(TileCoord tile) {
  recentPickups.clear();
  if (hero->lastDeathTileCoord == tile) hero->lastDeathTileCoord.reset();

  const auto here = world.entitiesAt(hero->currentMap, tile);
  std::vector<Entity> lying(here.begin(), here.end());
  std::sort(lying.begin(), lying.end());
  for (const Entity entity : lying) {
    if (!world.isAlive(entity) || hero->entity == entity) continue;
    const Position* at = world.findComponent<Position>(entity);
    const auto identity = world.getComponent<CardIdentity>(entity);
    if (!at || at->tile != tile || !identity) continue;
    const MapID* map = world.findComponent<MapID>(entity);
    if ((map ? map->map : MapID::Map::overworld) != hero->currentMap) continue;
    // What lies on another hero's cave level at these coordinates is not here.
    if (!onHeroLevel(entity)) continue;
    if (world.hasComponent<Durability>(entity) || world.hasComponent<Landmark>(entity)) continue;
    const CardDefinition* card = content.card(identity->definitionID);
    if (!card) continue;
    if (const Tags* tags = world.findComponent<Tags>(entity); tags && tags->has("hostile")) continue;
    if (!card->isPickable() && card->type != CardType::equipment && card->type != CardType::spell) continue;
    pickUpCard(entity, *identity);
  }
}

void GameBridge::pickUpCard(Entity entity, const CardIdentity& identity) {
  if (!world.isAlive(entity)) return;
  const std::int64_t n = groundCount(world, entity);
  const auto heroTile = playerPosition();
  // Whatever leaves the ground leaves the cave level's list too: the level's
  // clearing would otherwise destroy it out of the pack.
  const auto leaveGround = [&](Entity item) {
    for (const auto& h : heroes) h->currentCaveEntities.erase(item);
  };

  if (const GoldValue* coins = world.findComponent<GoldValue>(entity)) {
    const std::int64_t amount = saturatingTimes(n, coins->amount);
    if (amount > 0) grantGold(amount);
    // Appended piece by piece: "+" + std::to_string(...) trips a false
    // -Wstringop-overflow in g++ 12 at -O3.
    std::string text = "+";
    text += std::to_string(amount);
    text += " gold";
    floatText(std::move(text), heroTile, FloatingTextStyle::gold);
    recentPickups.push_back(entity);
    leaveGround(entity);
    world.destroyEntity(entity);
    return;
  }

  const std::string& cardID = identity.definitionID;
  const ItemQuality* quality = world.findComponent<ItemQuality>(entity);
  const std::int64_t q = quality ? quality->tier : 0;
  const std::int64_t fit = fitCount(cardID, n);
  // Part of the ground stack into the pack, counted for collect quests.
  const auto packUp = [&](std::int64_t count) {
    const std::int64_t taken = stowInPack(cardID, count, q);
    if (taken > 0) recordQuestCollect(cardID, taken);
    return taken;
  };

  if (fit < 1) {
    floatText("Too heavy", heroTile, FloatingTextStyle::warning);
    log("You can't carry any more " + content.name(cardID) + ". Bank, drop or sell something.", JournalKind::warning);
    return;
  }

  if (fit < n) {
    const std::int64_t taken = packUp(fit);
    if (taken < 1) return;
    world.setComponent(StackCount{n - taken}, entity);
    floatText("Took " + std::to_string(taken) + " of " + std::to_string(n) + " · too heavy", heroTile,
              FloatingTextStyle::warning);
    return;
  }

  std::int64_t rest = n;
  const CardDefinition* card = content.card(cardID);
  if (card && card->isStackable()) {
    auto& pack = hero->inventory;
    const auto same = std::find_if(pack.begin(), pack.end(), [&](const InventorySlot& slot) {
      return slot.cardID == cardID && slot.qualityTier == q;
    });
    if (same != pack.end()) {
      // The stack takes only what its cap allows; the rest goes on as a
      // stack of its own below rather than being lost above the cap.
      const std::int64_t room = std::max<std::int64_t>(0, maxStack - same->count);
      const std::int64_t grow = std::min(n, room);
      if (grow > 0) setStack(same - pack.begin(), same->count + grow);
      if (grow > 0) recordQuestCollect(cardID, grow);
      rest = n - grow;
      if (rest == 0) {
        recentPickups.push_back(entity);
        leaveGround(entity);
        world.destroyEntity(entity);
        return;
      }
      world.setComponent(StackCount{rest}, entity);
    }
  }

  if (rest > maxStack) {
    // Only a damaged save leaves a ground stack above the cap: one full stack
    // comes up, the rest stays where it lies.
    const std::int64_t taken = packUp(maxStack);
    if (taken > 0) world.setComponent(StackCount{rest - taken}, entity);
    return;
  }

  world.removeComponent<Position>(entity);
  world.removeComponent<DespawnTimer>(entity);
  leaveGround(entity);
  recentPickups.push_back(entity);
  const auto slot = appendSlot(entity);
  if (slot && rest == n) {
    std::string line = "You pick up ";
    if (n >= 2) line += std::to_string(n) + " ";
    log(line + slot->name + ".", JournalKind::loot);
  }
  recordQuestCollect(cardID, rest);
}

std::optional<Entity> GameBridge::cardEntityAt(TileCoord tile) const {
  const auto here = world.entitiesAt(hero->currentMap, tile);
  std::vector<Entity> lying(here.begin(), here.end());
  std::sort(lying.begin(), lying.end());
  std::optional<Entity> first;
  for (const Entity entity : lying) {
    if (hero->entity == entity) continue;
    const Position* at = world.findComponent<Position>(entity);
    if (!at || at->tile != tile || !world.hasComponent<CardIdentity>(entity)) continue;
    const MapID* map = world.findComponent<MapID>(entity);
    if ((map ? map->map : MapID::Map::overworld) != hero->currentMap || !onHeroLevel(entity)) continue;
    if (world.hasComponent<Health>(entity)) return entity;
    if (!first) first = entity;
  }
  return first;
}

}  // namespace tolvex
