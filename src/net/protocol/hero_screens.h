// The screens a hero has open or waiting for its player, as a player's device
// is sent them: a copy of twelve fields of the Hero, taken with `of` and put
// back with `apply`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "game/magic/magic_records.h"
#include "game/quests/story_records.h"
#include "json/json.h"

namespace tolvex {
class Hero;
}

namespace tolvex::net {

// Every member is required when read, the dialogue and the cast aside: the
// defaults serve a value made in code (all screens closed), never a missing
// key.
struct HeroScreens {
  bool deathPopup = false;
  std::int64_t goldLostOnDeath = 0;
  std::int64_t itemsLostOnDeath = 0;
  bool shop = false;
  std::string vendorID = "general";
  std::string vendorKey = "general";
  bool bank = false;
  bool questBoard = false;
  bool warpMenu = false;
  WarpSource warpSource = WarpSource::waystone;
  std::optional<Dialogue> dialogue;
  std::optional<ActiveCast> casting;

  // The hero's screens as they stand.
  static HeroScreens of(const Hero& hero);

  // Overwrites every one of the hero's twelve fields, the vendor ids and the
  // spell being cast included, so that the hero shows exactly these screens.
  void apply(Hero& hero) const;

  friend bool operator==(const HeroScreens&, const HeroScreens&) = default;
  static constexpr auto jsonFields() {
    using T = HeroScreens;
    return json::fields(json::field("deathPopup", &T::deathPopup), json::field("goldLostOnDeath", &T::goldLostOnDeath),
                        json::field("itemsLostOnDeath", &T::itemsLostOnDeath), json::field("shop", &T::shop),
                        json::field("vendorID", &T::vendorID), json::field("vendorKey", &T::vendorKey),
                        json::field("bank", &T::bank), json::field("questBoard", &T::questBoard),
                        json::field("warpMenu", &T::warpMenu), json::field("warpSource", &T::warpSource),
                        json::optionalField("dialogue", &T::dialogue), json::optionalField("casting", &T::casting));
  }
};

}  // namespace tolvex::net
