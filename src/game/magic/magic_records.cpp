#include "game/magic/magic_records.h"

#include <string_view>

namespace tolvex {

std::optional<std::string> TravelTarget::waystoneID() const {
  if (const auto* w = std::get_if<Waystone>(&value)) return w->landmarkID;
  return std::nullopt;
}

std::optional<EntityID> TravelTarget::runeID() const {
  if (const auto* r = std::get_if<Rune>(&value)) return r->runeID;
  return std::nullopt;
}

json::Value TravelTarget::toJson(const TravelTarget& target) {
  if (const auto* w = std::get_if<Waystone>(&target.value)) {
    return json::taggedCase("waystone", {{"_0", w->landmarkID}});
  }
  return json::taggedCase("rune", {{"_0", json::encode(std::get<Rune>(target.value).runeID)}});
}

TravelTarget TravelTarget::fromJson(const json::Value& value) {
  const auto index = json::readCase(value, {"waystone", "rune"});
  const std::string_view name = index == 0 ? "waystone" : "rune";
  const json::Value& payload = *value.find(name);
  try {
    if (index == 0) return waystone(json::required<std::string>(payload, "_0"));
    return rune(json::required<EntityID>(payload, "_0"));
  } catch (const json::DecodeError& e) {
    json::detail::rethrowWithKey(e, name);
  }
}

double ActiveCast::progress(double at) const {
  if (!(startedAt < endsAt)) return 1.0;
  const double fraction = (at - startedAt) / (endsAt - startedAt);
  // An infinite span (only from hostile input) gives NaN; show no progress.
  if (!(fraction > 0)) return 0.0;
  return fraction < 1 ? fraction : 1.0;
}

json::Value RespawnPoint::toJson(const RespawnPoint& point) {
  if (point.shrineTile) return json::taggedCase("shrine", {{"_0", json::encode(*point.shrineTile)}});
  return json::taggedCase("town");
}

RespawnPoint RespawnPoint::fromJson(const json::Value& value) {
  const auto index = json::readCase(value, {"town", "shrine"});
  const std::string_view name = index == 0 ? "town" : "shrine";
  const json::Value& payload = json::casePayload(value, name);
  if (index == 0) return town();
  try {
    return shrine(json::required<TileCoord>(payload, "_0"));
  } catch (const json::DecodeError& e) {
    json::detail::rethrowWithKey(e, name);
  }
}

}  // namespace tolvex
