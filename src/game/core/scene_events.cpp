#include "game/core/scene_events.h"

#include <array>
#include <string_view>

namespace tolvex {

using json::casePayload;

json::Value MoveResult::toJson(const MoveResult& result) {
  return std::visit(
      [](const auto& c) -> json::Value {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Moved>) {
          return json::taggedCase("moved", {{"to", json::encode(c.to)}});
        } else if constexpr (std::is_same_v<C, Bumped>) {
          return json::taggedCase("bumped", {{"target", json::encode(c.target)},
                                             {"hitEntity", json::encode(c.hitEntity)},
                                             {"damage", json::encode(c.damage)},
                                             {"destroyed", json::encode(c.destroyed)},
                                             {"kind", json::encode(c.kind)}});
        } else if constexpr (std::is_same_v<C, Cast>) {
          return json::taggedCase("cast", {{"target", json::encode(c.target)}, {"caught", json::encode(c.caught)}});
        } else {
          return json::taggedCase("none");
        }
      },
      result.value);
}

MoveResult MoveResult::fromJson(const json::Value& value) {
  switch (json::readCase(value, {"moved", "bumped", "cast", "none"})) {
    case 0: {
      const auto& p = casePayload(value, "moved");
      return Moved{json::required<TileCoord>(p, "to")};
    }
    case 1: {
      const auto& p = casePayload(value, "bumped");
      return Bumped{json::required<TileCoord>(p, "target"), json::required<Entity>(p, "hitEntity"),
                    json::required<std::int64_t>(p, "damage"), json::required<bool>(p, "destroyed"),
                    json::required<DamageKind>(p, "kind")};
    }
    case 2: {
      const auto& p = casePayload(value, "cast");
      return Cast{json::required<TileCoord>(p, "target"), json::required<bool>(p, "caught")};
    }
    default:
      casePayload(value, "none");
      return None{};
  }
}

namespace {

constexpr std::array<std::string_view, 7> kSceneCases{"attack",     "move",         "heal",      "spell",
                                                      "projectile", "floatingText", "heroAction"};

template <std::size_t I>
SceneEvent readScene(const json::Value& value) {
  using Event = std::variant_alternative_t<I, decltype(SceneEvent::event)>;
  const auto& payload = casePayload(value, kSceneCases[I]);
  try {
    return SceneEvent(json::required<Event>(payload, "_0"));
  } catch (const json::DecodeError& e) {
    json::detail::rethrowWithKey(e, kSceneCases[I]);
  }
}

}  // namespace

std::string_view SceneEvent::caseName() const { return kSceneCases[event.index()]; }

json::Value SceneEvent::toJson(const SceneEvent& sceneEvent) {
  const auto payload = std::visit([](const auto& e) { return json::encode(e); }, sceneEvent.event);
  return json::taggedCase(sceneEvent.caseName(), {{"_0", payload}});
}

SceneEvent SceneEvent::fromJson(const json::Value& value) {
  switch (json::readCase(value, {"attack", "move", "heal", "spell", "projectile", "floatingText", "heroAction"})) {
    case 0:
      return readScene<0>(value);
    case 1:
      return readScene<1>(value);
    case 2:
      return readScene<2>(value);
    case 3:
      return readScene<3>(value);
    case 4:
      return readScene<4>(value);
    case 5:
      return readScene<5>(value);
    default:
      return readScene<6>(value);
  }
}

}  // namespace tolvex
