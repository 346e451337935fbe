// Kill credit: who hurt a creature and by how much. It lives in the world
// like any component but has no component key and is never registered, so
// it is never saved, sent or read from content; after a world is reopened no
// creature carries one until it is hit again.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "ecs/entity.h"
#include "json/json.h"
#include "json/text.h"

namespace tolvex {

struct Contributors {
  // A hero's entity id to the damage that hero dealt.
  std::map<EntityID, std::int64_t> damage;
  double lastHitAt = 0.0;

  // Its JSON form exists only because every component has one: the ids
  // become decimal member names of "damage".
  static json::Value toJson(const Contributors& c) {
    json::Value damage = json::Value::object();
    for (const auto& [id, amount] : c.damage) damage[std::to_string(id)] = amount;
    return json::Value{{"damage", std::move(damage)}, {"lastHitAt", json::encode(c.lastHitAt)}};
  }
  static Contributors fromJson(const json::Value& value) {
    Contributors c;
    for (const auto& [key, amount] : json::required<std::map<std::string, std::int64_t>>(value, "damage")) {
      const auto id = text::parseUnsigned(key);
      if (!id) throw json::DecodeError("damage: \"" + key + "\" is not an entity id.");
      c.damage[*id] = amount;
    }
    c.lastHitAt = json::required<double>(value, "lastHitAt");
    return c;
  }
};

}  // namespace tolvex
