// One merchant of the content file "vendors": what it sells, what it
// specialises in and wants, and the rates it pays.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/json.h"

namespace tolvex {

struct VendorDefinition {
  // A trader landmark without a vendor id opens this vendor.
  static constexpr const char* outpostID = "outpost";

  std::string id;
  std::string name;
  std::string emoji;
  std::optional<std::string> art;
  std::optional<std::string> tint;
  std::string greeting;
  std::vector<std::string> items;                     // card ids offered, in this order
  std::optional<std::vector<std::string>> specialty;  // card tags
  std::optional<std::vector<std::string>> wants;      // card ids
  std::optional<double> baseRate;
  std::optional<double> specialtyRate;

  // The shares of a card's sale price that the merchant rules pay outside and
  // inside the vendor's specialty when the file names none.
  double resolvedBaseRate() const { return baseRate.value_or(0.8); }
  double resolvedSpecialtyRate() const { return specialtyRate.value_or(1.0); }
  // True when one of a card's tags is listed in `specialty`.
  bool isSpecialty(const std::vector<std::string>& cardTags) const;

  friend bool operator==(const VendorDefinition&, const VendorDefinition&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &VendorDefinition::id),
                      json::field("name", &VendorDefinition::name),
                      json::field("emoji", &VendorDefinition::emoji),
                      json::optionalField("art", &VendorDefinition::art),
                      json::optionalField("tint", &VendorDefinition::tint),
                      json::field("greeting", &VendorDefinition::greeting),
                      json::field("items", &VendorDefinition::items),
                      json::optionalField("specialty", &VendorDefinition::specialty),
                      json::optionalField("wants", &VendorDefinition::wants),
                      json::optionalField("base_rate", &VendorDefinition::baseRate),
                      json::optionalField("specialty_rate", &VendorDefinition::specialtyRate));
  }
};

}  // namespace tolvex
