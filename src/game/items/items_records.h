// The records of the item and trade rules: a hero's standing with the
// merchants, the world's market memory and fish stocks, resource nodes waiting
// to regrow, the order of a hero's pack and the vendors' wanted lists.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/grid.h"
#include "game/items/item_category.h"
#include "json/json.h"

namespace tolvex {

// A hero's standing with the merchants and its tallies of trade work. Saved
// with the hero; the item and quest rules change its fields directly.
struct MerchantRecord {
  // Standing points, raised only by positive amounts; the trades content
  // turns them into a price bonus.
  std::int64_t standing = 0;
  // Tiles of sunken wrecks the hero has marked, in the order marked.
  std::vector<TileCoord> wreckMarks{};
  std::int64_t ordersFilled = 0;
  std::int64_t wrecksHauled = 0;
  std::int64_t prizeCatches = 0;

  // The marks compare in order: the same marks in another order differ.
  friend bool operator==(const MerchantRecord&, const MerchantRecord&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("standing", &MerchantRecord::standing),
                        json::field("wreckMarks", &MerchantRecord::wreckMarks),
                        json::field("ordersFilled", &MerchantRecord::ordersFilled),
                        json::field("wrecksHauled", &MerchantRecord::wrecksHauled),
                        json::field("prizeCatches", &MerchantRecord::prizeCatches));
  }
};

// The world's market memory and fish stocks.
struct TradeState {
  // Volume sold, as recorded at game time `at`; it decays from then on.
  struct Ledger {
    double volume = 0;
    double at = 0;
    friend bool operator==(const Ledger&, const Ledger&) = default;
    static constexpr auto jsonFields() {
      return json::fields(json::field("volume", &Ledger::volume), json::field("at", &Ledger::at));
    }
  };
  // Fish left in one stretch of water, full again at game time `refillAt`.
  struct FishBank {
    std::int64_t left = 0;
    double refillAt = 0;
    friend bool operator==(const FishBank&, const FishBank&) = default;
    static constexpr auto jsonFields() {
      return json::fields(json::field("left", &FishBank::left), json::field("refillAt", &FishBank::refillAt));
    }
  };

  // Keyed by the vendor key, "|" and the card id.
  std::map<std::string, Ledger> ledger{};
  // Keyed by the water chunk's decimal cx, "," and its decimal cy.
  std::map<std::string, FishBank> fishBanks{};

  // Merchant progress of a version-2 world, when it belonged to the world.
  // Only read (through `legacyMerchant`) and cleared when a world is
  // restored; a running world never sets them.
  std::optional<std::int64_t> standing = std::nullopt;
  std::optional<std::vector<TileCoord>> wreckMarks = std::nullopt;
  std::optional<std::int64_t> ordersFilled = std::nullopt;
  std::optional<std::int64_t> wrecksHauled = std::nullopt;
  std::optional<std::int64_t> prizeCatches = std::nullopt;

  // The legacy fields as a hero's record, each absent one taken as 0 or empty.
  MerchantRecord legacyMerchant() const;
  // Drops the five legacy fields.
  void clearLegacyMerchant();

  friend bool operator==(const TradeState&, const TradeState&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("ledger", &TradeState::ledger), json::field("fishBanks", &TradeState::fishBanks),
                        json::optionalField("standing", &TradeState::standing),
                        json::optionalField("wreckMarks", &TradeState::wreckMarks),
                        json::optionalField("ordersFilled", &TradeState::ordersFilled),
                        json::optionalField("wrecksHauled", &TradeState::wrecksHauled),
                        json::optionalField("prizeCatches", &TradeState::prizeCatches));
  }
};

// A gathered resource node waiting to grow back on `tile` from game time `at`.
struct NodeRespawn {
  std::string cardID;
  TileCoord tile;
  double at = 0;

  friend bool operator==(const NodeRespawn&, const NodeRespawn&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("cardID", &NodeRespawn::cardID), json::field("tile", &NodeRespawn::tile),
                        json::field("at", &NodeRespawn::at));
  }
};

// The wanted-card list of one vendor for one rotation epoch, kept until the
// vendor key or the epoch changes. Not saved.
struct WantedCache {
  std::string vendorKey;
  std::int64_t epoch = 0;
  std::vector<std::string> cardIDs;
};

// The order of a hero's pack, saved with the hero as its raw text.
enum class InventorySortMode { category, name, weight, value, manual };

}  // namespace tolvex

namespace tolvex::json {
template <>
struct EnumNames<InventorySortMode> {
  static constexpr std::array<std::string_view, 5> names{"category", "name", "weight", "value", "manual"};
};
}  // namespace tolvex::json

namespace tolvex {

inline std::string_view displayName(InventorySortMode mode) {
  switch (mode) {
    case InventorySortMode::category:
      return "Type";
    case InventorySortMode::name:
      return "Name";
    case InventorySortMode::weight:
      return "Heaviest";
    case InventorySortMode::value:
      return "Most valuable";
    case InventorySortMode::manual:
      return "As picked up";
  }
  return "Type";
}

// A saved text that names no mode restores as `category`.
inline InventorySortMode sortModeOrDefault(const std::optional<std::string>& text) {
  if (!text) return InventorySortMode::category;
  return json::enumFromText<InventorySortMode>(*text).value_or(InventorySortMode::category);
}

}  // namespace tolvex
