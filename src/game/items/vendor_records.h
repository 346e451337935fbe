// What a shop shows a hero: an offer on its shelf and the price of a sale.
// Both are derived from the content and the world each time they are asked
// for, so neither is saved.
#pragma once

#include <cstdint>
#include <string>

#include "content/art.h"
#include "ecs/components/card_type.h"

namespace tolvex {

// One card on a vendor's shelf; a `buy` action names it by `id`.
struct ShopItem {
  std::string id;
  std::string cardID;
  std::string name;
  ArtRef art;
  CardType cardType = CardType::resource;
  std::int64_t buyPrice = 0;
};

// The gold a vendor pays for some items of one pack slot. `rate` and
// `demand` are those of the first item; later items of a large sale meet a
// lower demand.
struct SaleQuote {
  std::int64_t unit = 1;
  std::int64_t total = 1;
  double rate = 0;
  bool specialty = false;
  bool wanted = false;
  double demand = 1;
  std::string stage = "raw";
};

}  // namespace tolvex
