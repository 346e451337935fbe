/*
 * Gets a scene event's case name by delegating to `json::caseName`.
 */
#include "game/core/scene_events.h"

namespace tolvex {

std::string_view SceneEvent::caseName() const { return json::caseName(*this); }

}  // namespace tolvex
