// Small records of rule state that are saved with the world or a hero, or sent
// to players: a hero's unique-loot progress, the world's market memory and
// fish stocks, resource nodes waiting to regrow, where a dead hero comes back
// and what opened a hero's warp menu (the legends' lairs are with the
// other saved records in game_records.h). The result of a step (`MoveResult`)
// lives with the scene events that carry it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/grid.h"
#include "game/core/merchant_record.h"
#include "game/core/scene_events.h"
#include "json/json.h"

namespace tolvex {

// A hero's unique-item progress.
struct LootProgress {
  // Pity count per loot tier, keyed by the tier number in decimal digits (and
  // the ascendant-cloth counter under "ascendant"); a tier never counted has
  // no entry.
  std::map<std::string, std::int64_t> pityKills{};
  // Distinct unique ids, in the order first found.
  std::vector<std::string> uniquesFound{};
  std::int64_t uniquesLooted = 0;
  std::int64_t reforges = 0;
  std::int64_t shattered = 0;

  // The pity count of a tier, 0 when it has none.
  std::int64_t pity(std::int64_t tier) const;

  friend bool operator==(const LootProgress&, const LootProgress&) = default;
  static constexpr auto jsonFields() {
    return std::tuple{
        json::field("pityKills", &LootProgress::pityKills), json::field("uniquesFound", &LootProgress::uniquesFound),
        json::field("uniquesLooted", &LootProgress::uniquesLooted), json::field("reforges", &LootProgress::reforges),
        json::field("shattered", &LootProgress::shattered)};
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
      return std::tuple{json::field("volume", &Ledger::volume), json::field("at", &Ledger::at)};
    }
  };
  // Fish left in one stretch of water, full again at game time `refillAt`.
  struct FishBank {
    std::int64_t left = 0;
    double refillAt = 0;
    friend bool operator==(const FishBank&, const FishBank&) = default;
    static constexpr auto jsonFields() {
      return std::tuple{json::field("left", &FishBank::left), json::field("refillAt", &FishBank::refillAt)};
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
    return std::tuple{json::field("ledger", &TradeState::ledger),
                      json::field("fishBanks", &TradeState::fishBanks),
                      json::optionalField("standing", &TradeState::standing),
                      json::optionalField("wreckMarks", &TradeState::wreckMarks),
                      json::optionalField("ordersFilled", &TradeState::ordersFilled),
                      json::optionalField("wrecksHauled", &TradeState::wrecksHauled),
                      json::optionalField("prizeCatches", &TradeState::prizeCatches)};
  }
};

// A gathered resource node waiting to grow back on `tile` from game time `at`.
struct NodeRespawn {
  std::string cardID;
  TileCoord tile;
  double at = 0;

  friend bool operator==(const NodeRespawn&, const NodeRespawn&) = default;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("cardID", &NodeRespawn::cardID), json::field("tile", &NodeRespawn::tile),
                      json::field("at", &NodeRespawn::at)};
  }
};

// Where a dead hero comes back: the town, or a shrine's tile. Travels as
// {"town":{}} or {"shrine":{"_0":{"x":3,"y":-4}}}.
struct RespawnPoint {
  // Set for a shrine, absent for the town.
  std::optional<TileCoord> shrineTile = std::nullopt;

  static RespawnPoint town() { return {}; }
  static RespawnPoint shrine(TileCoord tile) { return RespawnPoint{tile}; }
  bool isTown() const { return !shrineTile; }
  bool isShrine() const { return shrineTile.has_value(); }

  friend bool operator==(const RespawnPoint&, const RespawnPoint&) = default;

  static json::Value toJson(const RespawnPoint& point);
  static RespawnPoint fromJson(const json::Value& value);
};

// What opened a hero's warp menu.
enum class WarpSource { waystone, spell, gate };

}  // namespace tolvex

namespace tolvex::json {
template <>
struct EnumNames<WarpSource> {
  static constexpr std::array<std::string_view, 3> names{"waystone", "spell", "gate"};
};
}  // namespace tolvex::json
