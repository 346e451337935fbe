// The pack: putting items in by card and quality within the carry weight,
// stack counts, what the hero carries, item categories and the sort orders.
// Every other item rule goes through these.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <string>

#include "content/content_manager.h"
#include "ecs/component_registry.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/actions/player_action.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/items/inventory_slot.h"

namespace tolvex {

namespace {

// Tags are compared whole and case-sensitively, so "ore" matches neither "Ore" nor "core". One
// match is enough, and a card without tags gives false.
bool hasAnyTag(const CardDefinition& card, std::initializer_list<std::string_view> words) {
  for (const auto& tag : card.tags) {
    for (const auto word : words) {
      if (tag == word) return true;
    }
  }
  return false;
}

// Case-insensitive order of names; negative when a comes first.
int compareNames(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The cast to unsigned char comes first because std::tolower is undefined for negative values,
    // which a plain char above 127 can be.
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // All shared characters are equal here, so the shorter name goes first: "Iron" comes before
  // "Iron Bar".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

// Looks a component up in the card's definition rather than on a spawned entity. An unknown card,
// a card with no components, a missing key and a value that fails to decode give the same nullopt,
// so callers cannot tell them apart.
std::optional<std::any> GameBridge::definitionComponentValue(const std::string& key, std::string_view cardID) const {
  const CardDefinition* card = content.card(cardID);
  if (!card || !card->components) return std::nullopt;
  const auto it = card->components->find(key);
  if (it == card->components->end()) return std::nullopt;
  try {
    return registry.decode(key, AnyCodableValue::toJson(it->second));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A card the content does not know still weighs 0.5, so a slot holding one keeps counting towards
// the load.
double GameBridge::weight(const std::string& cardID) const {
  const CardDefinition* card = content.card(cardID);
  return card ? card->resolvedWeight() : 0.5;
}

double GameBridge::weight(const InventorySlot& slot) const {
  return static_cast<double>(slot.count) * weight(slot.cardID);
}

// Sums the pack alone. Worn items sit in hero->equipped and add nothing here.
double GameBridge::carriedWeight() const {
  double total = 0;
  for (const auto& slot : hero->inventory) total += weight(slot);
  return total;
}

// The bonus is read from the worn bag's Equippable at the time of the call, so taking the bag off
// lowers the limit at once and can leave the hero overloaded.
double GameBridge::bagCapacityBonus() const {
  const auto it = hero->equipped.find(EquipSlot::bag);
  if (it == hero->equipped.end()) return 0;
  const Equippable* piece = world.findComponent<Equippable>(it->second.entity);
  return piece ? static_cast<double>(piece->inventoryBonus) : 0;
}

double GameBridge::maxCarryWeight() const {
  return baseCarryWeight + carryWeightPerStrength * static_cast<double>(playerStats().str) + bagCapacityBonus();
}

// The slack absorbs rounding from summing many doubles. It must stay larger than the 0.0001 used
// in fitCount, or a pack filled right up to what fitCount allows could count as overloaded.
bool GameBridge::isOverloaded() const { return carriedWeight() > maxCarryWeight() + 0.001; }

// Gives how many of count the pack can still take by weight. With 2.0 free and cards of 0.3,
// 2.0001 / 0.3 is about 6.67, so 6 fit, and a request for 4 gets 4 back.
std::int64_t GameBridge::fitCount(const std::string& cardID, std::int64_t count) const {
  const double each = weight(cardID);
  // This has to come before the check of free weight: weightless cards go in whole even when the
  // pack is full or overloaded. It also keeps the division below from dividing by zero.
  if (content.card(cardID) && each <= 0) return count;
  const double free = maxCarryWeight() - carriedWeight();
  if (!(free > 0)) return 0;
  // A featherweight card can fit more than an integer holds: the comparison
  // in doubles keeps the conversion below in range.
  const double fits = std::floor((free + 0.0001) / each);
  if (!(fits < static_cast<double>(count))) return count;
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(fits));
}

// All or nothing, unlike fitCount: room for 6 of 7 gives false.
bool GameBridge::canFit(const std::string& cardID, std::int64_t count) const {
  return fitCount(cardID, count) >= count;
}

// An entity without a StackCount is a single item.
std::int64_t GameBridge::stackCount(Entity entity) const {
  const StackCount* stack = world.findComponent<StackCount>(entity);
  return stack ? stack->count : 1;
}

bool GameBridge::isStackable(const std::string& cardID) const {
  const CardDefinition* card = content.card(cardID);
  return card && card->isStackable();
}

// Adds up the stacks of the card over all quality tiers. saturating::add stands in for a plain +,
// whose signed overflow would be undefined.
std::int64_t GameBridge::count(const std::string& cardID) const {
  std::int64_t total = 0;
  for (const auto& slot : hero->inventory) {
    if (slot.cardID == cardID) total = saturating::add(total, slot.count);
  }
  return total;
}

// Does the work of count for the whole pack in one pass, again with qualities lumped together. A
// card that is not in the pack has no entry, so look it up with find rather than expect a zero.
std::map<std::string, std::int64_t> GameBridge::inventoryCardCounts() const {
  std::map<std::string, std::int64_t> counts;
  for (const auto& slot : hero->inventory) {
    auto& total = counts[slot.cardID];
    total = saturating::add(total, slot.count);
  }
  return counts;
}

// The index holds only until the pack next changes. Adding an item may re-sort it, so keep the
// slot id and ask again.
std::optional<std::int64_t> GameBridge::inventoryIndex(EntityID itemID) const {
  const auto& pack = hero->inventory;
  const auto it = std::find_if(pack.begin(), pack.end(), [&](const InventorySlot& slot) { return slot.id == itemID; });
  if (it == pack.end()) return std::nullopt;
  return static_cast<std::int64_t>(it - pack.begin());
}

// The first match wins, so the order of the tests is part of the rule: the card type beats tags,
// and a card tagged both "rune" and "gem" lands in scrolls, not valuables.
ItemCategory GameBridge::itemCategory(const std::string& cardID) const {
  const CardDefinition* card = content.card(cardID);
  if (!card) return ItemCategory::misc;
  if (card->type == CardType::equipment) return ItemCategory::gear;
  if (card->type == CardType::spell) return ItemCategory::scrolls;
  if (hasAnyTag(*card, {"rune"})) return ItemCategory::scrolls;
  if (hasAnyTag(*card, {"reagent"})) return ItemCategory::reagents;
  if (hasAnyTag(*card, {"potion", "food", "bandage", "ammo"})) return ItemCategory::supplies;
  if (hasAnyTag(*card, {"gem", "trophy", "currency", "rare"})) return ItemCategory::valuables;
  if (hasAnyTag(*card, {"log", "wood", "ore", "ingot", "stone", "fuel", "hide", "leather", "fiber", "cloth", "herb",
                        "bone", "alchemy"})) {
    return ItemCategory::materials;
  }
  return ItemCategory::misc;
}

// Takes as much as the weight limit allows and returns that number, which can be less than count.
// The caller has to deal with the rest, as giveOrDrop does, and the quest record counts only what
// went in.
std::int64_t GameBridge::addToInventory(const std::string& cardID, std::int64_t count, std::int64_t quality,
                                        bool recordQuest) {
  if (count <= 0 || !content.card(cardID)) return 0;
  const std::int64_t taken = stowInPack(cardID, fitCount(cardID, count), quality);
  if (taken > 0 && recordQuest) recordQuestCollect(cardID, taken);
  return taken;
}

// Puts items in with no look at weight: addToInventory trims the count beforehand, while
// giveOrDrop comes here directly for a hero with no tile to drop on. With a cap of 100, adding 120
// to a stack of 95 puts 5 on it and starts new stacks of 100 and 15.
std::int64_t GameBridge::stowInPack(const std::string& cardID, std::int64_t count, std::int64_t quality) {
  const CardDefinition* card = content.card(cardID);
  if (count <= 0 || !card) return 0;

  // Counts the entities made in this one call. Once it reaches maxNewItemEntities, or a spawn
  // fails, the loops below stop and the return value tells how many items got in.
  std::int64_t made = 0;
  const auto newItem = [&]() -> std::optional<Entity> {
    if (made >= maxNewItemEntities) return std::nullopt;
    const auto entity = spawnItemEntity(cardID);
    if (entity) ++made;
    return entity;
  };

  std::int64_t taken = 0;
  if (card->isStackable()) {
    auto& pack = hero->inventory;
    // Stacks merge only when both card and quality agree, so better items are not blended into
    // plainer ones.
    const auto same = std::find_if(pack.begin(), pack.end(), [&](const InventorySlot& slot) {
      return slot.cardID == cardID && slot.qualityTier == quality;
    });
    if (same != pack.end()) {
      // A stack restored above the cap from a save keeps what it has rather
      // than being cut down to it here.
      const std::int64_t room = std::max<std::int64_t>(0, maxStack - same->count);
      const std::int64_t joining = std::min(count, room);
      if (joining > 0) {
        // Topping up comes before new stacks are made because appendSlot may re-sort the pack,
        // after which the iterator same could no longer be used.
        setStack(same - pack.begin(), same->count + joining);
        taken = joining;
      }
    }
    // What the stack found has no room for starts stacks of its own, so that
    // the cap never swallows items.
    while (taken < count) {
      const auto entity = newItem();
      if (!entity) break;
      const std::int64_t size = std::min(count - taken, maxStack);
      // Count and quality go on the entity before appendSlot, which is handed nothing but the
      // entity to make the slot from.
      world.addComponent(StackCount{size}, *entity);
      applyQuality(quality, *entity, std::nullopt);
      if (!appendSlot(*entity)) {
        // Without a slot nothing in the pack would refer to this entity, so it is destroyed
        // instead of being left in the world.
        world.destroyEntity(*entity);
        break;
      }
      taken += size;
    }
  } else {
    // Unstackable cards take one entity and one slot apiece, so the bound on new entities is here
    // also the bound on items.
    while (taken < count) {
      const auto entity = newItem();
      if (!entity) break;
      applyQuality(quality, *entity, std::nullopt);
      if (!appendSlot(*entity)) {
        world.destroyEntity(*entity);
        break;
      }
      ++taken;
    }
  }
  return taken;
}

// Sets an absolute count, not a change. Zero or less removes the slot and destroys its entity, and
// an index out of range does nothing. With a cap of 100, a stack of 150 set to 140 becomes 140,
// but set to 160 it stays at 150. The pack is not re-sorted here.
void GameBridge::setStack(std::int64_t inventoryIndex, std::int64_t count) {
  auto& pack = hero->inventory;
  if (inventoryIndex < 0 || inventoryIndex >= static_cast<std::int64_t>(pack.size())) return;
  const auto at = pack.begin() + inventoryIndex;
  if (count <= 0) {
    // The entity is copied out first because erase invalidates the iterator.
    const Entity gone = at->entity;
    pack.erase(at);
    world.destroyEntity(gone);
    return;
  }
  // Only growth is capped: a stack held above the cap (restored so from a
  // save) loses nothing when some of it is used.
  at->count = count <= at->count ? count : std::min(count, std::max(at->count, maxStack));
  // The count lives both in the slot and on the entity. The capped value is written, not the one
  // asked for, so the two agree.
  world.setComponent(StackCount{at->count}, at->entity);
}

// The new slot may not be last once sorted, so find it by id rather than by position. On nullopt
// the pack is unchanged and the entity is still the caller's to destroy.
std::optional<InventorySlot> GameBridge::appendSlot(Entity entity) {
  auto slot = makeSlot(entity.id);
  if (!slot) return std::nullopt;
  hero->inventory.push_back(*slot);
  sortInventory();
  return slot;
}

void GameBridge::setInventorySort(InventorySortMode mode) {
  // When the request is forwarded, neither the mode nor the order is changed here.
  if (forwardedToHost(
          [&] { return std::optional<PlayerAction>(PlayerAction::sortPack(std::string(json::toText(mode)))); })) {
    return;
  }
  hero->inventorySortMode = mode;
  sortInventory();
}

void GameBridge::sortInventory() {
  auto& pack = hero->inventory;
  const InventorySortMode mode = hero->inventorySortMode;
  if (mode == InventorySortMode::manual || pack.size() < 2) return;

  // Indices are sorted instead of slots, so that an order that turns out unchanged costs no
  // copying of slots.
  std::vector<std::size_t> order(pack.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto valueOf = [&](const InventorySlot& slot) {
    const CardDefinition* card = content.card(slot.cardID);
    // Multiplied as doubles, so a huge stack of a dear card cannot overflow an integer. Unknown
    // cards are worth 0.
    return static_cast<double>(slot.count) * (card ? static_cast<double>(card->resolvedValue()) : 0.0);
  };
  // Being stable, the sort leaves slots that tie on everything in their present order, so repeated
  // calls do not shuffle them.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t ia, std::size_t ib) {
    const InventorySlot& a = pack[ia];
    const InventorySlot& b = pack[ib];
    switch (mode) {
      case InventorySortMode::category: {
        const auto ca = itemCategory(a.cardID);
        const auto cb = itemCategory(b.cardID);
        // Categories follow the order of their enumerators, so reordering ItemCategory reorders
        // the pack. Ties here and in the other modes fall through to the name.
        if (ca != cb) return ca < cb;
        break;
      }
      case InventorySortMode::weight: {
        const double wa = weight(a);
        const double wb = weight(b);
        // Whole stacks are compared, heaviest first: 20 cards of 0.1 weigh 2.0 and go ahead of a
        // single one of 1.5.
        if (wa != wb) return wa > wb;
        break;
      }
      case InventorySortMode::value: {
        const double va = valueOf(a);
        const double vb = valueOf(b);
        if (va != vb) return va > vb;
        break;
      }
      case InventorySortMode::name:
      case InventorySortMode::manual:
        break;
    }
    return compareNames(a.name, b.name) < 0;
  });

  bool changed = false;
  for (std::size_t i = 0; i < order.size() && !changed; ++i) changed = order[i] != i;
  if (!changed) return;
  std::vector<InventorySlot> sorted;
  sorted.reserve(pack.size());
  for (const std::size_t i : order) sorted.push_back(pack[i]);
  pack = std::move(sorted);
}

}  // namespace tolvex
