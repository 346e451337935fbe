// What makes an entity a card of the game and what kind of item it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/components/card_type.h"
#include "json/json.h"

namespace tolvex {

struct CardIdentity {
  static constexpr std::string_view componentKey = "card_identity";
  std::string definitionID;
  CardType cardType = CardType::resource;
  static constexpr auto jsonFields() {
    return json::fields(json::field("definitionID", &CardIdentity::definitionID),
                      json::field("cardType", &CardIdentity::cardType));
  }
};

// Draggable, Stackable, Inventory and PlayerControlled default in code but
// not when read: content and saves must name their one field.
struct Draggable {
  static constexpr std::string_view componentKey = "draggable";
  bool enabled = true;
  static constexpr auto jsonFields() { return json::fields(json::field("enabled", &Draggable::enabled)); }
};

struct Stackable {
  static constexpr std::string_view componentKey = "stackable";
  std::int64_t maxStackSize = 10;
  static constexpr auto jsonFields() { return json::fields(json::field("maxStackSize", &Stackable::maxStackSize)); }
};

struct Inventory {
  static constexpr std::string_view componentKey = "inventory";
  std::vector<std::string> cardIDs;
  std::int64_t maxSlots = 10;
  static constexpr auto jsonFields() {
    return json::fields(json::field("cardIDs", &Inventory::cardIDs), json::field("maxSlots", &Inventory::maxSlots));
  }
};

struct PlayerControlled {
  static constexpr std::string_view componentKey = "player_controlled";
  bool placeholder = true;
  static constexpr auto jsonFields() { return json::fields(json::field("placeholder", &PlayerControlled::placeholder)); }
};

// Content names only what differs from the defaults, so every key is
// defaulted; an empty object is a consumable that heals 2.
struct Consumable {
  static constexpr std::string_view componentKey = "consumable";
  std::int64_t healAmount = 2;
  std::optional<std::string> applyStatus;
  std::optional<std::string> removeStatus;
  std::int64_t restoreMana = 0;
  std::int64_t damageNearest = 0;
  std::optional<std::string> applyStatusTarget;
  static constexpr auto jsonFields() {
    return json::fields(json::defaultedField("heal", &Consumable::healAmount),
                      json::optionalField("apply_status", &Consumable::applyStatus),
                      json::optionalField("remove_status", &Consumable::removeStatus),
                      json::defaultedField("restore_mana", &Consumable::restoreMana),
                      json::defaultedField("damage_nearest", &Consumable::damageNearest),
                      json::optionalField("apply_status_target", &Consumable::applyStatusTarget));
  }
};

struct GoldValue {
  static constexpr std::string_view componentKey = "gold_value";
  std::int64_t amount = 1;
  static constexpr auto jsonFields() { return json::fields(json::field("amount", &GoldValue::amount)); }
};

}  // namespace tolvex
