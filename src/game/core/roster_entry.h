// One hero of the world that has an entity, away or not, as the players'
// devices list it. Compared as a whole to see whether the roster changed.
#pragma once

#include <string>

#include "ecs/components/places.h"
#include "ecs/entity.h"
#include "game/core/character_template.h"
#include "json/json.h"

namespace tolvex {

struct RosterEntry {
  EntityID entity = 0;
  std::string name;
  // Key "template"; `template` is a keyword in C++.
  CharacterTemplate characterTemplate = CharacterTemplate::warrior;
  MapID::Map map = MapID::Map::overworld;

  friend bool operator==(const RosterEntry&, const RosterEntry&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("entity", &RosterEntry::entity), json::field("name", &RosterEntry::name),
                        json::field("template", &RosterEntry::characterTemplate),
                        json::field("map", &RosterEntry::map));
  }
};

}  // namespace tolvex
