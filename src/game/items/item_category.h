// The group a pack item is shown under. The order of the cases is also the
// order of the groups when a pack is sorted by type.
#pragma once

#include <array>
#include <string_view>

#include "json/json.h"

namespace tolvex {

enum class ItemCategory { gear, supplies, reagents, scrolls, materials, valuables, misc };

}  // namespace tolvex

namespace tolvex::json {
template <>
struct EnumNames<ItemCategory> {
  static constexpr std::array<std::string_view, 7> names{"gear",      "supplies",  "reagents", "scrolls",
                                                         "materials", "valuables", "misc"};
};
}  // namespace tolvex::json

namespace tolvex {

inline std::string_view displayName(ItemCategory category) {
  switch (category) {
    case ItemCategory::gear:
      return "Gear";
    case ItemCategory::supplies:
      return "Supplies";
    case ItemCategory::reagents:
      return "Reagents";
    case ItemCategory::scrolls:
      return "Scrolls";
    case ItemCategory::materials:
      return "Materials";
    case ItemCategory::valuables:
      return "Valuables";
    case ItemCategory::misc:
      return "Other";
  }
  return "Other";
}

// The art theme's key of the group's icon.
inline std::string_view artKey(ItemCategory category) {
  switch (category) {
    case ItemCategory::gear:
      return "ui.gear";
    case ItemCategory::supplies:
      return "ui.health";
    case ItemCategory::reagents:
      return "ui.magic";
    case ItemCategory::scrolls:
      return "ui.quest";
    case ItemCategory::materials:
      return "ui.craft";
    case ItemCategory::valuables:
      return "ui.treasure";
    case ItemCategory::misc:
      return "ui.bag";
  }
  return "ui.bag";
}

}  // namespace tolvex
