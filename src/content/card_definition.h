// One card of the card files: its display texts, kind, tags and art, the
// components an instance starts with, what harvesting or killing it yields,
// and the item properties that the rules read through resolving accessors.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "content/effects.h"
#include "content/harvest_definition.h"
#include "ecs/any_codable_value.h"
#include "ecs/components/card_type.h"
#include "json/json.h"

namespace tolvex {

struct CardDefinition {
  std::string id;
  std::string name;
  std::string description;
  CardType type = CardType::resource;
  std::vector<std::string> tags;  // required, may be empty
  std::string emoji;
  std::optional<std::string> art;   // icon name
  std::optional<std::string> tint;  // "#" and six hexadecimal digits
  // Component key to that component's JSON, decoded only when the card is
  // spawned or a rule asks for one component of it.
  std::optional<std::map<std::string, AnyCodableValue>> components;
  std::optional<EffectGroup> onPlay;
  std::optional<EffectGroup> onDestroy;
  std::optional<HarvestDefinition> onHarvest;
  std::optional<HarvestDefinition> onDeath;
  std::optional<bool> pickable;
  std::optional<std::int64_t> value;  // worth in gold
  std::optional<bool> stackable;
  std::optional<double> weight;      // carry weight
  std::optional<std::string> stage;  // processing stage of a material

  std::int64_t resolvedValue() const { return value.value_or(1); }
  double resolvedWeight() const { return weight.value_or(type == CardType::equipment ? 2.0 : 0.5); }
  bool isStackable() const { return stackable.value_or(type == CardType::resource); }
  bool isPickable() const { return pickable.value_or(type == CardType::resource); }
  bool isHarvestable() const { return onHarvest.has_value(); }

  friend bool operator==(const CardDefinition&, const CardDefinition&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &CardDefinition::id),
                      json::field("name", &CardDefinition::name),
                      json::field("description", &CardDefinition::description),
                      json::field("type", &CardDefinition::type),
                      json::field("tags", &CardDefinition::tags),
                      json::field("emoji", &CardDefinition::emoji),
                      json::optionalField("art", &CardDefinition::art),
                      json::optionalField("tint", &CardDefinition::tint),
                      json::optionalField("components", &CardDefinition::components),
                      json::optionalField("pickable", &CardDefinition::pickable),
                      json::optionalField("value", &CardDefinition::value),
                      json::optionalField("stackable", &CardDefinition::stackable),
                      json::optionalField("weight", &CardDefinition::weight),
                      json::optionalField("stage", &CardDefinition::stage),
                      json::optionalField("on_play", &CardDefinition::onPlay),
                      json::optionalField("on_destroy", &CardDefinition::onDestroy),
                      json::optionalField("on_harvest", &CardDefinition::onHarvest),
                      json::optionalField("on_death", &CardDefinition::onDeath));
  }
};

}  // namespace tolvex
