// The records of the magic, travel and places rules: where travel sends a
// hero and the spell a hero is casting (both sent to the players' devices in
// the cast action, the warp menu and the hero's screens, never saved), where a
// dead hero comes back and what opened a hero's warp menu (saved with the
// hero).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "ecs/entity.h"
#include "ecs/grid.h"
#include "json/case_enum.h"
#include "json/json.h"

namespace tolvex {

// A waystone by its landmark id, or a marked rune by its entity id. Travels
// as {"waystone":{"_0":"ws_havenbrook"}} or {"rune":{"_0":4711}}.
struct TravelTarget {
  struct Waystone {
    static constexpr std::string_view caseName = "waystone";
    std::string landmarkID;
    friend bool operator==(const Waystone&, const Waystone&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &Waystone::landmarkID)); }
  };
  struct Rune {
    static constexpr std::string_view caseName = "rune";
    EntityID runeID = 0;
    friend bool operator==(const Rune&, const Rune&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &Rune::runeID)); }
  };

  std::variant<Waystone, Rune> value;

  TravelTarget() = default;
  TravelTarget(Waystone v) : value(std::move(v)) {}
  TravelTarget(Rune v) : value(v) {}

  static TravelTarget waystone(std::string landmarkID) { return Waystone{std::move(landmarkID)}; }
  static TravelTarget rune(EntityID runeID) { return Rune{runeID}; }

  // The landmark id of a waystone target, absent for a rune.
  std::optional<std::string> waystoneID() const;
  // The entity id of a rune target, absent for a waystone.
  std::optional<EntityID> runeID() const;

  friend bool operator==(const TravelTarget&, const TravelTarget&) = default;
};

// The spell a hero is casting, from `startedAt` to `endsAt` in game time.
struct ActiveCast {
  std::string spellID;
  // Where a travel spell goes.
  std::optional<TravelTarget> destination = std::nullopt;
  double startedAt = 0;
  double endsAt = 0;

  // How far the cast has run at game time `at`, 0 to 1; 1 for a cast without
  // duration.
  double progress(double at) const;

  friend bool operator==(const ActiveCast&, const ActiveCast&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("spellID", &ActiveCast::spellID),
                        json::optionalField("destination", &ActiveCast::destination),
                        json::field("startedAt", &ActiveCast::startedAt), json::field("endsAt", &ActiveCast::endsAt));
  }
};

// Where a dead hero comes back: the town, or a shrine's tile. Travels as
// {"town":{}} or {"shrine":{"_0":{"x":3,"y":-4}}}.
struct RespawnPoint {
  struct Town {
    static constexpr std::string_view caseName = "town";
    friend bool operator==(const Town&, const Town&) = default;
  };
  struct Shrine {
    static constexpr std::string_view caseName = "shrine";
    TileCoord tile;
    friend bool operator==(const Shrine&, const Shrine&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &Shrine::tile)); }
  };

  std::variant<Town, Shrine> value = Town{};

  RespawnPoint() = default;
  RespawnPoint(Town v) : value(v) {}
  RespawnPoint(Shrine v) : value(v) {}

  static RespawnPoint town() { return Town{}; }
  static RespawnPoint shrine(TileCoord tile) { return Shrine{tile}; }
  bool isTown() const { return std::holds_alternative<Town>(value); }
  bool isShrine() const { return std::holds_alternative<Shrine>(value); }

  friend bool operator==(const RespawnPoint&, const RespawnPoint&) = default;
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

// The case number (0 waystone, 1 rune) and then the value.
template <>
struct std::hash<tolvex::TravelTarget> {
  std::size_t operator()(const tolvex::TravelTarget& t) const noexcept {
    const std::size_t index = t.value.index();
    const std::size_t inner = index == 0 ? std::hash<std::string>{}(std::get<0>(t.value).landmarkID)
                                         : std::hash<tolvex::EntityID>{}(std::get<1>(t.value).runeID);
    return index ^ (inner + 0x9e3779b97f4a7c15ULL + (index << 6) + (index >> 2));
  }
};
