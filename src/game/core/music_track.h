// The music a hero hears. The host plays none: the players' own apps choose
// and play it, and the host only works the choice out for its rules.
#pragma once

#include <optional>
#include <string>

namespace tolvex {

enum class MusicTrack { title, town, dungeon, battle, meadows };

// The overworld track of a zone; every zone plays the meadows theme here.
inline MusicTrack musicForZone(const std::optional<std::string>&) { return MusicTrack::meadows; }

}  // namespace tolvex
