// Using an item from the pack, and putting items down: whole stacks, part of
// a stack, and the kits that set up a structure instead of lying there.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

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

// The health a hero body without a Health record is taken to have when it
// eats: a whole, unhurt hero.
constexpr std::int64_t assumedHealth = 100;

// Each view must point at text that outlives the table, as string literals do. kitID is compared
// with the card id of a pack slot, structureID is the card spawned on the map.
struct Kit {
  std::string_view kitID;
  std::string_view structureID;
  // Seconds the structure stands; none for one that stays.
  std::optional<double> lifetime;
  std::string_view message;
};

// The campfire carries a lifetime and so gets a despawn timer when it is built; the alchemy
// table's nullopt means no timer is set.
constexpr std::array<Kit, 2> kits{{
    {"campfire_kit", "campfire", GameBridge::campfireLifetime, "You build a campfire."},
    {"alchemy_kit", "alchemy_table", std::nullopt, "You set up an alchemy table."},
}};

// Null means the card is no kit and drops as an ordinary item. The pointer leads into the constant
// table, so callers may keep it.
const Kit* kitFor(std::string_view cardID) {
  const auto it = std::find_if(kits.begin(), kits.end(), [&](const Kit& kit) { return kit.kitID == cardID; });
  return it == kits.end() ? nullptr : &*it;
}

// An item without a Tags component counts as having no tags.
bool hasTag(const World& world, Entity item, const std::string& word) {
  const Tags* tags = world.findComponent<Tags>(item);
  return tags && tags->has(word);
}

std::string lowered(std::string text) {
  // The step through unsigned char is needed because std::tolower is undefined for negative
  // values, which a plain char can hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Covers more than food: bandages and wreck notes pass too, since eat() handles them in branches
// of its own.
bool GameBridge::isEdible(const InventorySlot& item) const {
  return item.cardID == "bandage" || isWreckNote(item) || hasTag(world, item.entity, "food") ||
         world.hasComponent<Consumable>(item.entity);
}

// The first match wins, so an item tagged both food and potion reads "Eat". "Use" is also the
// answer for an item that is not edible at all; ask isEdible() first where that matters.
std::string GameBridge::useVerb(const InventorySlot& item) const {
  if (item.cardID == "bandage") return "Bandage";
  if (isWreckNote(item)) return "Read";
  if (hasTag(world, item.entity, "food")) return "Eat";
  if (hasTag(world, item.entity, "potion")) return "Drink";
  return "Use";
}

// Bandages and wreck notes leave early for their own methods. Everything else applies its effects
// in turn (throw, heal, mana, status, cure) and gives up one unit only at the end, so an early
// return costs nothing here.
void GameBridge::eat(std::int64_t inventoryIndex) {
  if (forwardedToHost([&]() -> std::optional<PlayerAction> {
        // The request names the item by id, not by its index in this pack. An index without an
        // item gives no action.
        if (const auto id = packItemID(inventoryIndex)) return PlayerAction::eat(*id);
        return std::nullopt;
      })) {
    return;
  }
  // Negative indexes must be refused here, before the cast to size_t below would turn them into
  // huge ones.
  if (inventoryIndex < 0 || inventoryIndex >= static_cast<std::int64_t>(hero->inventory.size())) return;
  if (!hero->entity) return;
  const Entity body = *hero->entity;
  const auto heroTile = playerPosition();
  if (isGhost()) {
    floatText("You are a ghost", heroTile, FloatingTextStyle::info);
    return;
  }
  // A copy, not a reference: the throw further down may change the pack, while the item's entity,
  // card id and tier are still needed afterwards.
  const InventorySlot item = hero->inventory[static_cast<std::size_t>(inventoryIndex)];
  if (item.cardID == "bandage") {
    applyBandage();
    return;
  }
  if (isWreckNote(item)) {
    readWreckNote(inventoryIndex);
    return;
  }
  if (!isEdible(item)) return;

  // Empty for an item that is edible only through its food tag. That case heals by plainFoodHeal
  // and skips the other effects.
  const auto consumable = world.getComponent<Consumable>(item.entity);
  // With no target in range the method returns before any effect, so the potion stays in the pack.
  // After a throw it carries on, and any heal, mana or status on the same item still applies to
  // the hero.
  if (consumable && consumable->damageNearest >= 1) {
    const auto target = resolveEnemyTarget(throwRange);
    if (!target) {
      log("There is nothing to throw it at.", JournalKind::warning);
      return;
    }
    throwPotion(*target, consumable->damageNearest, consumable->applyStatusTarget);
  }

  if (!consumable || consumable->healAmount >= 1) {
    Health health = world.getComponent<Health>(body).value_or(Health{assumedHealth, assumedHealth});
    const std::int64_t before = health.current;
    health.heal(consumable ? consumable->healAmount : plainFoodHeal);
    world.setComponent(health, body);
    // The event carries the real change in health rather than the item's healAmount, and no event
    // is queued when health did not rise.
    if (health.current > before) pendingHealEvents.push_back(HealEvent{health.current - before, body.id});
  }

  if (consumable) {
    if (consumable->restoreMana >= 1) {
      // Unlike health, mana is not assumed: a body without a Mana record gains none. The floating
      // text shows the item's amount, not the measured gain.
      if (auto mana = world.getComponent<Mana>(body)) {
        mana->restore(consumable->restoreMana);
        world.setComponent(*mana, body);
        floatText("+" + std::to_string(consumable->restoreMana) + " mana", heroTile, FloatingTextStyle::info);
      }
    }
    if (consumable->applyStatus) {
      // A status id that the content does not know applies nothing and logs nothing.
      if (const StatusDefinition* status = content.status(*consumable->applyStatus)) {
        StatusEffects effects = world.getComponent<StatusEffects>(body).value_or(StatusEffects{});
        effects.add(StatusEffect{status->id, status->duration, 1});
        world.setComponent(effects, body);
        log("You feel " + lowered(status->name) + ".", JournalKind::info);
      }
    }
    if (consumable->removeStatus) {
      if (auto effects = world.getComponent<StatusEffects>(body)) {
        // Checked before the removal, so the message appears only if the hero really had the
        // status.
        if (effects->has(*consumable->removeStatus)) log("You feel cured.", JournalKind::info);
        effects->remove(*consumable->removeStatus);
        world.setComponent(*effects, body);
      }
    }
  }

  // Explains a quality bonus by comparing the item's values with those in its card definition. A
  // base heal of 20 raised to 25 logs "20 base + 5 = 25 HP" and floats the tier name with "+5".
  if (consumable && item.qualityTier >= 1) {
    if (const auto base = definitionComponent<Consumable>(item.cardID)) {
      struct Gain {
        std::int64_t base;
        std::int64_t value;
        std::string_view label;
      };
      const std::array<Gain, 3> gains{{{base->healAmount, consumable->healAmount, "HP"},
                                       {base->restoreMana, consumable->restoreMana, "mana"},
                                       {base->damageNearest, consumable->damageNearest, "damage"}}};
      // Only the first improved value is reported, in the order HP, mana, damage, even if several
      // are better.
      const auto better =
          std::find_if(gains.begin(), gains.end(), [](const Gain& gain) { return gain.value > gain.base; });
      if (better != gains.end()) {
        const std::int64_t difference = saturating::subtract(better->value, better->base);
        const std::string tierName(ItemQuality::displayName(item.qualityTier));
        log(tierName + " quality: " + std::to_string(better->base) + " base + " + std::to_string(difference) + " = " +
                std::to_string(better->value) + " " + std::string(better->label) + ".",
            JournalKind::loot);
        floatText(tierName + " +" + std::to_string(difference), heroTile, FloatingTextStyle::gold);
      }
    }
  }

  // Healing and statuses never reorder the pack today, but a thrown potion
  // may kill and hand out loot: look the item up again.
  auto& pack = hero->inventory;
  // Matched by entity because the old index may now point at another slot. The count is read from
  // the slot as it is now, and nothing is taken if the stack has gone.
  const auto held =
      std::find_if(pack.begin(), pack.end(), [&](const InventorySlot& slot) { return slot.entity == item.entity; });
  if (held != pack.end()) setStack(held - pack.begin(), held->count - 1);
}

// A kit spends one unit to set up its structure on a neighbouring tile; any other item leaves the
// pack as a whole stack and lands on the hero's own tile.
void GameBridge::dropCard(std::int64_t inventoryIndex) {
  if (forwardedToHost([&]() -> std::optional<PlayerAction> {
        if (const auto id = packItemID(inventoryIndex)) return PlayerAction::drop(*id);
        return std::nullopt;
      })) {
    return;
  }
  if (inventoryIndex < 0 || inventoryIndex >= static_cast<std::int64_t>(hero->inventory.size())) return;
  const auto heroTile = playerPosition();
  if (!heroTile) return;
  const InventorySlot item = hero->inventory[static_cast<std::size_t>(inventoryIndex)];
  const MapID::Map map = hero->currentMap;

  if (const Kit* kit = kitFor(item.cardID)) {
    std::optional<TileCoord> spot;
    for (const TileCoord tile : heroTile->neighbours()) {
      // The overworld asks its map and the cave asks the hero's known floor tiles; on other maps
      // each neighbour counts as ground. The obstacle and hostile checks below apply everywhere.
      const bool ground = map == MapID::Map::overworld ? overworld.map.isPassable(tile)
                          : map == MapID::Map::cave    ? hero->caveFloorTiles.contains(tile)
                                                       : true;
      // The first free tile in the order of neighbours() is taken.
      if (ground && !findObstacle(tile) && !findHostile(tile) && tile != *heroTile) {
        spot = tile;
        break;
      }
    }
    // Returning before setStack keeps the kit in the pack.
    if (!spot) {
      log("There is no room to set that up here.", JournalKind::warning);
      return;
    }
    if (const auto structure = content.spawnCard(kit->structureID, *spot, world, registry)) {
      placeOnMap(*structure, *spot, map);
      // One point of durability makes it stand in the way like any obstacle.
      world.setComponent(Durability{1, 1, 0}, *structure);
      // The timer holds a point in game time, not a duration: at gameTime 500, a lifetime of 60
      // gives 560.
      if (kit->lifetime) world.setComponent(DespawnTimer{gameTime + *kit->lifetime}, *structure);
    }
    log(std::string(kit->message), JournalKind::info);
    setStack(inventoryIndex, item.count - 1);
    return;
  }

  // Later slots move down by one, so indexes past this one are stale afterwards. The copied slot
  // still supplies the entity placed on the ground.
  hero->inventory.erase(hero->inventory.begin() + inventoryIndex);
  placeOnMap(item.entity, *heroTile, map);
  world.setComponent(DespawnTimer{gameTime + dropLifetime}, item.entity);
}

// A count below one does nothing, and one that covers the stack is left to dropCard. Otherwise,
// with 10 held and 4 asked for, the stack ends at 6 if all 4 land and at 7 if only 3 do.
void GameBridge::dropPartial(std::int64_t inventoryIndex, std::int64_t count) {
  if (forwardedToHost([&]() -> std::optional<PlayerAction> {
        if (const auto id = packItemID(inventoryIndex)) return PlayerAction::dropSome(*id, count);
        return std::nullopt;
      })) {
    return;
  }
  if (inventoryIndex < 0 || inventoryIndex >= static_cast<std::int64_t>(hero->inventory.size())) return;
  const auto heroTile = playerPosition();
  if (!heroTile || count < 1) return;
  const InventorySlot item = hero->inventory[static_cast<std::size_t>(inventoryIndex)];
  if (count >= item.count) {
    dropCard(inventoryIndex);
    return;
  }
  // Only what reached the ground leaves the stack.
  setStack(inventoryIndex, item.count - dropOnGround(item.cardID, count, item.qualityTier, *heroTile));
}

}  // namespace tolvex
