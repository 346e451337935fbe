#include "game/magic/magic_records.h"

namespace tolvex {

std::optional<std::string> TravelTarget::waystoneID() const {
  if (const auto* w = std::get_if<Waystone>(&value)) return w->landmarkID;
  return std::nullopt;
}

std::optional<EntityID> TravelTarget::runeID() const {
  if (const auto* r = std::get_if<Rune>(&value)) return r->runeID;
  return std::nullopt;
}

double ActiveCast::progress(double at) const {
  if (!(startedAt < endsAt)) return 1.0;
  const double fraction = (at - startedAt) / (endsAt - startedAt);
  // An infinite span (only from hostile input) gives NaN; show no progress.
  if (!(fraction > 0)) return 0.0;
  return fraction < 1 ? fraction : 1.0;
}

}  // namespace tolvex
