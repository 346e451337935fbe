// Player actions on the rules object: the dispatch of one action to its rule,
// the pacing of remote steps and shots, and the device side's forwarding.
#include <algorithm>
#include <iterator>
#include <variant>

#include "game/actions/player_action.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/scene_events.h"
#include "game/core/screen_closing.h"
#include "game/items/crafting_records.h"
#include "game/items/inventory_slot.h"
#include "game/items/items_records.h"
#include "game/items/vendor_records.h"
#include "game/quests/loot_records.h"
#include "game/quests/quest_records.h"
#include "json/json.h"
#include "json/overloaded.h"

namespace tolvex {

namespace {

// A remote step that moved holds the next one back this long, twice as long
// for an overloaded hero; a fishing cast holds it back for castPause.
constexpr double stepPause = 0.234;
constexpr double overloadedStepPause = 0.468;
constexpr double castPause = 0.9;
// Shots and blows are paced a little under the swing cooldown, so that a
// device sending at exactly the cooldown is never dropped for jitter.
constexpr double swingShare = 0.9;

// Runs one action's rule for the current hero. Ids that name nothing in the
// list they are looked up in do nothing; amounts go to the rules as sent,
// which refuse what they cannot do with their own journal lines.
struct Dispatch {
  GameBridge& bridge;

  // The pack lookup of most item actions: the rule runs with the index of
  // the pack slot holding the item, or not at all.
  template <class Rule>
  MoveResult inPack(EntityID item, Rule&& rule) const {
    if (const auto index = bridge.inventoryIndex(item)) rule(*index);
    return MoveResult::none();
  }

  MoveResult operator()(const PlayerAction::Step& a) const { return bridge.movePlayerToward(a.toward); }
  MoveResult operator()(const PlayerAction::Shoot& a) const {
    bridge.shoot(Entity{a.target});
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::Target& a) const {
    // An id that names no living entity is kept: the targeting rules drop a
    // target that is gone.
    bridge.currentTarget() = a.id ? std::optional<Entity>(Entity{*a.id}) : std::nullopt;
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::Bandage&) const {
    bridge.applyBandage();
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::CloseScreens&) const {
    closeEveryScreen(*bridge.hero, true);
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::Equip& a) const {
    return inPack(a.item, [&](std::int64_t i) { bridge.equip(i); });
  }
  MoveResult operator()(const PlayerAction::Unequip& a) const {
    bridge.unequip(a.slot);
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::Eat& a) const {
    return inPack(a.item, [&](std::int64_t i) { bridge.eat(i); });
  }
  MoveResult operator()(const PlayerAction::Learn& a) const {
    return inPack(a.item, [&](std::int64_t i) { bridge.learnScroll(i); });
  }
  MoveResult operator()(const PlayerAction::Drop& a) const {
    return inPack(a.item, [&](std::int64_t i) { bridge.dropCard(i); });
  }
  MoveResult operator()(const PlayerAction::DropSome& a) const {
    return inPack(a.item, [&](std::int64_t i) { bridge.dropPartial(i, a.count); });
  }
  MoveResult operator()(const PlayerAction::SortPack& a) const {
    if (const auto mode = json::enumFromText<InventorySortMode>(a.mode)) bridge.setInventorySort(*mode);
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::CastSpell& a) const {
    bridge.castSpell(a.spellID, std::nullopt);
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::CastSpellAt& a) const {
    bridge.castSpell(a.spellID, a.destination);
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::Craft& a) const {
    const auto recipes = bridge.allRecipes(std::nullopt);
    const auto found = std::find_if(recipes.begin(), recipes.end(),
                                    [&](const CraftableRecipe& recipe) { return recipe.id == a.recipe; });
    if (found == recipes.end()) return MoveResult::none();
    // A batch never runs more than the rule's own cap, whatever `times` says.
    if (a.times < 2) {
      bridge.craft(*found);
    } else {
      bridge.craftBatch(*found, a.times);
    }
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::Repair& a) const {
    // Not looked up in the pack: a worn item is repaired too, and the rule
    // itself refuses an item the hero does not hold.
    bridge.repairItem(Entity{a.item}, a.card);
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::Salvage& a) const {
    return inPack(a.item, [&](std::int64_t i) { bridge.salvage(i); });
  }
  MoveResult operator()(const PlayerAction::Reforge& a) const {
    const auto slots = bridge.reforgeableItems();
    const auto found =
        std::find_if(slots.begin(), slots.end(), [&](const InventorySlot& slot) { return slot.entity.id == a.item; });
    if (found != slots.end()) bridge.reforgeUnique(*found);
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::Buy& a) const {
    const auto offers = bridge.activeVendorItems();
    const auto found =
        std::find_if(offers.begin(), offers.end(), [&](const ShopItem& offer) { return offer.id == a.shopItem; });
    if (found != offers.end()) bridge.buyShopItem(*found, a.quantity);
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::Sell& a) const {
    return inPack(a.item, [&](std::int64_t i) { bridge.sellInventoryItem(i, a.all); });
  }
  MoveResult operator()(const PlayerAction::Deposit& a) const {
    return inPack(a.item, [&](std::int64_t i) { bridge.depositItemToBank(i); });
  }
  MoveResult operator()(const PlayerAction::Withdraw& a) const {
    const auto& bank = bridge.bankItems();
    const auto found =
        std::find_if(bank.begin(), bank.end(), [&](const InventorySlot& slot) { return slot.entity.id == a.item; });
    if (found != bank.end()) bridge.withdrawItemFromBank(std::distance(bank.begin(), found));
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::DepositGold& a) const {
    bridge.depositGoldToBank(a.amount);
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::WithdrawGold& a) const {
    bridge.withdrawGoldFromBank(a.amount);
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::ExpandBank&) const {
    bridge.buyBankExpansion();
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::Warp& a) const {
    bridge.warp(a.destinationID);
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::AcceptQuest& a) const {
    bridge.acceptQuest(a.questID);
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::HandInQuest& a) const {
    bridge.handInQuest(a.questID);
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::BuyContract&) const {
    bridge.buyBountyContract();
    return MoveResult::none();
  }
  MoveResult operator()(const PlayerAction::FinishDialogue& a) const {
    bridge.finishDialogue(a.accepted);
    return MoveResult::none();
  }
};

}  // namespace

void GameBridge::sendForwarded(const std::optional<PlayerAction>& action) {
  if (action && sendAction) sendAction(*action);
}

MoveResult GameBridge::perform(const PlayerAction& action) {
  if (role == NetRole::client) {
    sendForwarded(action);
    return MoveResult::none();
  }
  ++revision;
  const MoveResult result = std::visit(Dispatch{*this}, action.value);
  closeWarpMenuIfLeft();
  return result;
}

void GameBridge::performForRemote(const PlayerAction& action, const std::shared_ptr<Hero>& as) {
  if (!as || as->isAway()) return;
  acting(as, [&] {
    const bool isStep = std::holds_alternative<PlayerAction::Step>(action.value);
    const bool isShot = std::holds_alternative<PlayerAction::Shoot>(action.value);
    if (!isStep && !isShot) {
      // A device can send a warp from anywhere at any time: it is obeyed
      // only while this hero stands at a waystone with its menu open.
      if (std::holds_alternative<PlayerAction::Warp>(action.value)) {
        closeWarpMenuIfLeft();
        if (!as->pendingWarpMenu || as->warpSource != WarpSource::waystone) return;
      }
      perform(action);
      return;
    }
    // Every action between two frames sees one game time, so a second step
    // of the same frame is dropped here.
    if (gameTime < as->actionReadyAt) return;
    const MoveResult result = perform(action);
    if (isShot) {
      as->actionReadyAt = gameTime + swingShare * swingCooldown();
      return;
    }
    if (as->entity) pendingHeroActions.push_back(HeroActionEvent{as->entity->id, result});
    std::visit(Overloaded{
                   [&](const MoveResult::Moved&) {
                     as->actionReadyAt = gameTime + (isOverloaded() ? overloadedStepPause : stepPause);
                   },
                   [&](const MoveResult::Bumped&) { as->actionReadyAt = gameTime + swingShare * swingCooldown(); },
                   [&](const MoveResult::Cast&) { as->actionReadyAt = gameTime + castPause; },
                   [](const MoveResult::None&) {},
               },
               result.value);
  });
}

std::optional<EntityID> GameBridge::packItemID(std::int64_t index) const {
  const auto& pack = hero->inventory;
  if (index < 0 || static_cast<std::uint64_t>(index) >= pack.size()) return std::nullopt;
  return pack[static_cast<std::size_t>(index)].id;
}

void GameBridge::becomeClient(EntityID heroEntityID) {
  role = NetRole::client;
  const auto mine = std::find_if(heroes.begin(), heroes.end(), [&](const std::shared_ptr<Hero>& candidate) {
    return candidate->entity && candidate->entity->id == heroEntityID;
  });
  if (mine == heroes.end()) return;
  std::vector<std::shared_ptr<Hero>> ordered;
  ordered.reserve(heroes.size());
  ordered.push_back(*mine);
  for (auto it = heroes.begin(); it != heroes.end(); ++it) {
    if (it != mine) ordered.push_back(*it);
  }
  setHeroes(std::move(ordered));
  syncStats();
}

std::shared_ptr<Hero> GameBridge::heroOwning(Entity entity) const {
  for (const auto& candidate : heroes) {
    if (candidate->entity == entity) return candidate;
  }
  return nullptr;
}

}  // namespace tolvex
