// The state that the item and trade rules keep on the rules object, apart
// from the heroes' own.
#pragma once

#include <optional>
#include <vector>

#include "game/items/items_records.h"

namespace tolvex {

struct ItemsState {
  TradeState trade;
  std::optional<WantedCache> wantedCache;
  std::vector<NodeRespawn> nodeRespawns;
};

}  // namespace tolvex
