// The players of the hosting benchmark: how many there are, how often each
// steps and where to, and the device process that plays them over TCP. The
// devices run in a process of their own so that their work (decoding every
// update, rebuilding the world from the welcome) never counts as the host's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ecs/grid.h"

namespace tolvex::bench {

inline constexpr int deviceCount = 8;
// A player walking steadily sends about four steps a second.
inline constexpr double stepSeconds = 0.25;
// The benchmark program re-executes itself with this argument followed by the
// host's port to become the device process.
inline constexpr std::string_view devicesArgument = "--tolvex-bench-devices=";

inline std::string playerID(int device) { return "bench-player-" + std::to_string(device + 1); }
inline std::string heroName(int device) { return "Walker " + std::string(1, static_cast<char>('A' + device)); }

// The tile a hero steps toward next, so that it paces between the tile where
// it was first seen (`home`) and the one north of it instead of walking off
// into ground the host must generate. Joining heroes stand side by side in a
// row; pacing across the row keeps them from bumping into each other. Going
// by where the hero stands rather than turning on every step keeps it home
// when the host drops a step: 0.25 s is 7 or 8 ticks, and a step 7 ticks
// after the last comes before the step pause is over.
inline TileCoord nextStep(TileCoord at, TileCoord home) { return at == home ? TileCoord{home.x, home.y - 1} : home; }

// Connects every device to the host on 127.0.0.1 at `port`, joins each as a
// player and steps every `stepSeconds` until the host closes the
// connections. Runs the event loop of the application that must exist.
int runDevices(std::uint16_t port);

}  // namespace tolvex::bench
