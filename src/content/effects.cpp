/*
 * Reads and writes effects and conditions through one shared pair of templates, and turns their
 * free parameters into typed values and amount ranges. Decoding splits an object into its type
 * word and a parameter map; encoding merges the two again. The typed readings all go through find,
 * and the amount methods put their defaults on top of them.
 */
#include "content/effects.h"

#include <algorithm>
#include <limits>

#include "ecs/components/saturating.h"

namespace tolvex {

namespace {

constexpr std::string_view typeKey = "type";

// Effects and conditions share one form: "type" plus every other key as a
// free parameter.
template <class Definition>
Definition readDefinition(const json::Value& value) {
  Definition definition;
  definition.type = json::required<std::string>(value, typeKey);
  for (const auto& [key, element] : value.items()) {
    if (key == typeKey) continue;
    try {
      // A decoding error is caught here, where the key is still known, so that it can be passed on
      // with that key.
      definition.params.emplace(key, json::decode<AnyCodableValue>(element));
    } catch (const json::DecodeError& e) {
      json::detail::rethrowWithKey(e, key);
    }
  }
  return definition;
}

template <class Definition>
json::Value writeDefinition(const Definition& definition) {
  json::Value out = json::Value::object();
  out[std::string(typeKey)] = definition.type;
  for (const auto& [key, element] : definition.params) {
    // The map is open to callers, so a stray "type" entry is skipped; otherwise it would overwrite
    // the word written above.
    if (key == typeKey) continue;
    out[key] = json::encode(element);
  }
  return out;
}

}  // namespace

const AnyCodableValue* EffectParamReader::find(std::string_view key) const {
  if (params == nullptr) return nullptr;
  // The map's default ordering compares only std::string, hence the copy of the key. The pointer
  // returned refers into the map and lasts only as long as that entry.
  const auto it = params->find(std::string(key));
  return it == params->end() ? nullptr : &it->second;
}

std::optional<std::int64_t> EffectParamReader::intParam(std::string_view key) const {
  const auto* value = find(key);
  return value ? value->intValue() : std::nullopt;
}

std::optional<double> EffectParamReader::doubleParam(std::string_view key) const {
  const auto* value = find(key);
  return value ? value->doubleValue() : std::nullopt;
}

std::optional<bool> EffectParamReader::boolParam(std::string_view key) const {
  const auto* value = find(key);
  return value ? value->boolValue() : std::nullopt;
}

std::optional<std::string> EffectParamReader::stringParam(std::string_view key) const {
  const auto* value = find(key);
  return value ? value->stringValue() : std::nullopt;
}

std::optional<std::vector<AnyCodableValue>> EffectParamReader::arrayParam(std::string_view key) const {
  const auto* value = find(key);
  return value ? value->arrayValue() : std::nullopt;
}

json::Value EffectDefinition::toJson(const EffectDefinition& effect) { return writeDefinition(effect); }

EffectDefinition EffectDefinition::fromJson(const json::Value& value) {
  return readDefinition<EffectDefinition>(value);
}

std::int64_t EffectDefinition::tickAmount(std::int64_t stacks) const {
  // With "amount" 5, 3 stacks give 15 and 0 stacks still give 5.
  return saturating::multiply(intParam("amount").value_or(0), std::max<std::int64_t>(stacks, 1));
}

std::pair<std::int64_t, std::int64_t> EffectDefinition::spellAmountRange() const {
  const std::int64_t low = intParam("min").value_or(intParam("amount").value_or(0));
  const std::int64_t high = intParam("max").value_or(low);
  // Raising high to low keeps the pair ordered: "min" 5 with "max" 3 gives (5, 5), and "amount" 7
  // alone gives (7, 7).
  return {low, std::max(low, high)};
}

std::pair<std::int64_t, std::int64_t> EffectDefinition::areaAmountRange() const {
  // An effect with only "amount" 7 therefore gives (0, 0) here.
  const std::int64_t low = intParam("min").value_or(0);
  const std::int64_t high = intParam("max").value_or(low);
  return {low, std::max(low, high)};
}

json::Value ConditionDefinition::toJson(const ConditionDefinition& condition) { return writeDefinition(condition); }

ConditionDefinition ConditionDefinition::fromJson(const json::Value& value) {
  return readDefinition<ConditionDefinition>(value);
}

}  // namespace tolvex
