// What gathering a card, or killing it, yields: the "on_harvest" and
// "on_death" blocks of a card definition.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/json.h"

namespace tolvex {

struct HarvestDefinition {
  struct HarvestOutput {
    std::string cardId;
    std::optional<std::int64_t> count;
    std::optional<double> chance;  // probability from 0 to 1

    std::int64_t resolvedCount() const { return count.value_or(1); }
    double resolvedChance() const { return chance.value_or(1.0); }

    friend bool operator==(const HarvestOutput&, const HarvestOutput&) = default;

    static constexpr auto jsonFields() {
      return json::fields(json::field("card_id", &HarvestOutput::cardId),
                        json::optionalField("count", &HarvestOutput::count),
                        json::optionalField("chance", &HarvestOutput::chance));
    }
  };

  std::optional<bool> consumed;
  std::vector<HarvestOutput> outputs;  // required, may be empty

  bool isConsumed() const { return consumed.value_or(true); }

  friend bool operator==(const HarvestDefinition&, const HarvestDefinition&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::optionalField("consumed", &HarvestDefinition::consumed),
                      json::field("outputs", &HarvestDefinition::outputs));
  }
};

}  // namespace tolvex
