// The six kinds of card. Card definitions, sprites and card identities all
// carry one, so it lives apart from the components that use it.
#pragma once

#include <array>
#include <string_view>

#include "json/json.h"

namespace tolvex {

enum class CardType { resource, creature, structure, equipment, spell, event };

}  // namespace tolvex

namespace tolvex::json {
template <>
struct EnumNames<CardType> {
  static constexpr std::array<std::string_view, 6> names{"resource",  "creature", "structure",
                                                         "equipment", "spell",    "event"};
};
}  // namespace tolvex::json
