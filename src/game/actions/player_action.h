// What a player's device may ask of the rules: one step, one shot, one
// purchase and so on. A device turns every rule call into one of these and
// sends it to the host, which decodes it and runs it for the sender's hero.
// Travels as a one-key object naming the case, holding the values under their
// labels, an unlabelled one under "_0": {"buy":{"shopItem":"o1","quantity":3}},
// {"unequip":{"_0":"ring"}}, {"bandage":{}}.
//
// Pack and bank items are named by their entity id, never by a position in a
// list: a list can change on the host between the player's tap and the
// action's arrival, an id cannot come to mean another item. Ids are read
// exactly (above 2^53 too); negative, fractional and wider ids are refused.
// Amounts and texts that decode but make no sense in the world (a negative
// count, an unknown recipe or sort mode) are left to the rules, which refuse
// them as they would a local player's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "ecs/components/equipment.h"
#include "ecs/entity.h"
#include "ecs/grid.h"
#include "game/magic/magic_records.h"
#include "json/case_enum.h"
#include "json/json.h"

namespace tolvex {

namespace detail {
template <class C, class V>
inline constexpr bool isCaseOf = false;
template <class C, class... A>
inline constexpr bool isCaseOf<C, std::variant<A...>> = (std::is_same_v<C, A> || ...);
template <class C, class V>
concept CaseOf = isCaseOf<std::remove_cvref_t<C>, V>;
}  // namespace detail

struct PlayerAction {
  // The tile the hero steps toward, or attacks, gathers from or enters.
  struct Step {
    static constexpr std::string_view caseName = "step";
    TileCoord toward;
    friend bool operator==(const Step&, const Step&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("toward", &Step::toward)); }
  };
  // The creature shot at.
  struct Shoot {
    static constexpr std::string_view caseName = "shoot";
    EntityID target = 0;
    friend bool operator==(const Shoot&, const Shoot&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("target", &Shoot::target)); }
  };
  // The new current target; none clears it, and is written as {}.
  struct Target {
    static constexpr std::string_view caseName = "target";
    std::optional<EntityID> id = std::nullopt;
    friend bool operator==(const Target&, const Target&) = default;
    static constexpr auto jsonFields() { return json::fields(json::optionalField("_0", &Target::id)); }
  };
  struct Bandage {
    static constexpr std::string_view caseName = "bandage";
    friend bool operator==(const Bandage&, const Bandage&) = default;
  };
  // Closes every open screen and popup of the hero.
  struct CloseScreens {
    static constexpr std::string_view caseName = "closeScreens";
    friend bool operator==(const CloseScreens&, const CloseScreens&) = default;
  };
  struct Equip {
    static constexpr std::string_view caseName = "equip";
    EntityID item = 0;
    friend bool operator==(const Equip&, const Equip&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("item", &Equip::item)); }
  };
  struct Unequip {
    static constexpr std::string_view caseName = "unequip";
    EquipSlot slot = EquipSlot::weapon;
    friend bool operator==(const Unequip&, const Unequip&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &Unequip::slot)); }
  };
  // Eats, drinks or uses a pack item.
  struct Eat {
    static constexpr std::string_view caseName = "eat";
    EntityID item = 0;
    friend bool operator==(const Eat&, const Eat&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("item", &Eat::item)); }
  };
  // Learns the spell of a scroll in the pack.
  struct Learn {
    static constexpr std::string_view caseName = "learn";
    EntityID item = 0;
    friend bool operator==(const Learn&, const Learn&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("item", &Learn::item)); }
  };
  // Drops (or sets up) a pack item's whole stack.
  struct Drop {
    static constexpr std::string_view caseName = "drop";
    EntityID item = 0;
    friend bool operator==(const Drop&, const Drop&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("item", &Drop::item)); }
  };
  struct DropSome {
    static constexpr std::string_view caseName = "dropSome";
    EntityID item = 0;
    std::int64_t count = 0;
    friend bool operator==(const DropSome&, const DropSome&) = default;
    static constexpr auto jsonFields() {
      return json::fields(json::field("item", &DropSome::item), json::field("count", &DropSome::count));
    }
  };
  // The raw text of a sort mode, kept as text: an unknown mode must still
  // decode, and the rules ignore it.
  struct SortPack {
    static constexpr std::string_view caseName = "sortPack";
    std::string mode;
    friend bool operator==(const SortPack&, const SortPack&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &SortPack::mode)); }
  };
  struct CastSpell {
    static constexpr std::string_view caseName = "castSpell";
    std::string spellID;
    friend bool operator==(const CastSpell&, const CastSpell&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &CastSpell::spellID)); }
  };
  // A travel spell cast toward a destination.
  struct CastSpellAt {
    static constexpr std::string_view caseName = "castSpellAt";
    std::string spellID;
    TravelTarget destination;
    friend bool operator==(const CastSpellAt&, const CastSpellAt&) = default;
    static constexpr auto jsonFields() {
      return json::fields(json::field("_0", &CastSpellAt::spellID),
                          json::field("destination", &CastSpellAt::destination));
    }
  };
  struct Craft {
    static constexpr std::string_view caseName = "craft";
    std::string recipe;
    std::int64_t times = 0;
    friend bool operator==(const Craft&, const Craft&) = default;
    static constexpr auto jsonFields() {
      return json::fields(json::field("recipe", &Craft::recipe), json::field("times", &Craft::times));
    }
  };
  // The item to repair and its card id.
  struct Repair {
    static constexpr std::string_view caseName = "repair";
    EntityID item = 0;
    std::string card;
    friend bool operator==(const Repair&, const Repair&) = default;
    static constexpr auto jsonFields() {
      return json::fields(json::field("item", &Repair::item), json::field("card", &Repair::card));
    }
  };
  // Breaks a pack item down.
  struct Salvage {
    static constexpr std::string_view caseName = "salvage";
    EntityID item = 0;
    friend bool operator==(const Salvage&, const Salvage&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("item", &Salvage::item)); }
  };
  struct Reforge {
    static constexpr std::string_view caseName = "reforge";
    EntityID item = 0;
    friend bool operator==(const Reforge&, const Reforge&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("item", &Reforge::item)); }
  };
  // An offer of the open vendor and how many to buy.
  struct Buy {
    static constexpr std::string_view caseName = "buy";
    std::string shopItem;
    std::int64_t quantity = 0;
    friend bool operator==(const Buy&, const Buy&) = default;
    static constexpr auto jsonFields() {
      return json::fields(json::field("shopItem", &Buy::shopItem), json::field("quantity", &Buy::quantity));
    }
  };
  // Sells to the open vendor the whole stack, or one piece when `all` is
  // false.
  struct Sell {
    static constexpr std::string_view caseName = "sell";
    EntityID item = 0;
    bool all = false;
    friend bool operator==(const Sell&, const Sell&) = default;
    static constexpr auto jsonFields() {
      return json::fields(json::field("item", &Sell::item), json::field("all", &Sell::all));
    }
  };
  // Puts a pack item into the bank.
  struct Deposit {
    static constexpr std::string_view caseName = "deposit";
    EntityID item = 0;
    friend bool operator==(const Deposit&, const Deposit&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("item", &Deposit::item)); }
  };
  // Takes a bank item back.
  struct Withdraw {
    static constexpr std::string_view caseName = "withdraw";
    EntityID item = 0;
    friend bool operator==(const Withdraw&, const Withdraw&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("item", &Withdraw::item)); }
  };
  struct DepositGold {
    static constexpr std::string_view caseName = "depositGold";
    std::int64_t amount = 0;
    friend bool operator==(const DepositGold&, const DepositGold&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &DepositGold::amount)); }
  };
  struct WithdrawGold {
    static constexpr std::string_view caseName = "withdrawGold";
    std::int64_t amount = 0;
    friend bool operator==(const WithdrawGold&, const WithdrawGold&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &WithdrawGold::amount)); }
  };
  // Buys more bank space.
  struct ExpandBank {
    static constexpr std::string_view caseName = "expandBank";
    friend bool operator==(const ExpandBank&, const ExpandBank&) = default;
  };
  // A destination offered by the warp menu.
  struct Warp {
    static constexpr std::string_view caseName = "warp";
    std::string destinationID;
    friend bool operator==(const Warp&, const Warp&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &Warp::destinationID)); }
  };
  struct AcceptQuest {
    static constexpr std::string_view caseName = "acceptQuest";
    std::string questID;
    friend bool operator==(const AcceptQuest&, const AcceptQuest&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &AcceptQuest::questID)); }
  };
  struct HandInQuest {
    static constexpr std::string_view caseName = "handInQuest";
    std::string questID;
    friend bool operator==(const HandInQuest&, const HandInQuest&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &HandInQuest::questID)); }
  };
  // Buys a bounty contract.
  struct BuyContract {
    static constexpr std::string_view caseName = "buyContract";
    friend bool operator==(const BuyContract&, const BuyContract&) = default;
  };
  // The player's answer to the open dialogue.
  struct FinishDialogue {
    static constexpr std::string_view caseName = "finishDialogue";
    bool accepted = false;
    friend bool operator==(const FinishDialogue&, const FinishDialogue&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("accepted", &FinishDialogue::accepted)); }
  };

  // The declared order is the protocol's: devices and hosts list the cases
  // alike.
  using Cases =
      std::variant<Step, Shoot, Target, Bandage, CloseScreens, Equip, Unequip, Eat, Learn, Drop, DropSome, SortPack,
                   CastSpell, CastSpellAt, Craft, Repair, Salvage, Reforge, Buy, Sell, Deposit, Withdraw, DepositGold,
                   WithdrawGold, ExpandBank, Warp, AcceptQuest, HandInQuest, BuyContract, FinishDialogue>;

  // Built by default only so that a record holding an action can be read
  // into; closing screens spends nothing and moves nothing.
  Cases value = CloseScreens{};

  PlayerAction() = default;
  template <detail::CaseOf<Cases> C>
  PlayerAction(C&& c) : value(std::forward<C>(c)) {}

  static PlayerAction step(TileCoord toward) { return Step{toward}; }
  static PlayerAction shoot(EntityID target) { return Shoot{target}; }
  static PlayerAction target(std::optional<EntityID> id) { return Target{id}; }
  static PlayerAction bandage() { return Bandage{}; }
  static PlayerAction closeScreens() { return CloseScreens{}; }
  static PlayerAction equip(EntityID item) { return Equip{item}; }
  static PlayerAction unequip(EquipSlot slot) { return Unequip{slot}; }
  static PlayerAction eat(EntityID item) { return Eat{item}; }
  static PlayerAction learn(EntityID item) { return Learn{item}; }
  static PlayerAction drop(EntityID item) { return Drop{item}; }
  static PlayerAction dropSome(EntityID item, std::int64_t count) { return DropSome{item, count}; }
  static PlayerAction sortPack(std::string mode) { return SortPack{std::move(mode)}; }
  static PlayerAction castSpell(std::string spellID) { return CastSpell{std::move(spellID)}; }
  static PlayerAction castSpellAt(std::string spellID, TravelTarget destination) {
    return CastSpellAt{std::move(spellID), std::move(destination)};
  }
  static PlayerAction craft(std::string recipe, std::int64_t times) { return Craft{std::move(recipe), times}; }
  static PlayerAction repair(EntityID item, std::string card) { return Repair{item, std::move(card)}; }
  static PlayerAction salvage(EntityID item) { return Salvage{item}; }
  static PlayerAction reforge(EntityID item) { return Reforge{item}; }
  static PlayerAction buy(std::string shopItem, std::int64_t quantity) { return Buy{std::move(shopItem), quantity}; }
  static PlayerAction sell(EntityID item, bool all) { return Sell{item, all}; }
  static PlayerAction deposit(EntityID item) { return Deposit{item}; }
  static PlayerAction withdraw(EntityID item) { return Withdraw{item}; }
  static PlayerAction depositGold(std::int64_t amount) { return DepositGold{amount}; }
  static PlayerAction withdrawGold(std::int64_t amount) { return WithdrawGold{amount}; }
  static PlayerAction expandBank() { return ExpandBank{}; }
  static PlayerAction warp(std::string destinationID) { return Warp{std::move(destinationID)}; }
  static PlayerAction acceptQuest(std::string questID) { return AcceptQuest{std::move(questID)}; }
  static PlayerAction handInQuest(std::string questID) { return HandInQuest{std::move(questID)}; }
  static PlayerAction buyContract() { return BuyContract{}; }
  static PlayerAction finishDialogue(bool accepted) { return FinishDialogue{accepted}; }

  friend bool operator==(const PlayerAction&, const PlayerAction&) = default;
};

}  // namespace tolvex
