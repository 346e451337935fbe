// Limits on what the network may make this program hold. Every message from
// a device or the relay is outside input: a size is checked against these
// before anything of that size is allocated.
#pragma once

#include <cstddef>

#include "game/limits.h"

namespace tolvex::net {

// The largest message is a whole saved world: the host's welcome to a joining
// player and a device's world offer both carry one. A world that the host may
// save must also be one it can send and receive, so the inflated cap is the
// saved-game cap plus room for the message around the world (a hero's entity
// id, names and member keys: well under a mebibyte). Inflating stops as soon
// as the output passes this, so a decompression bomb costs at most this much.
inline constexpr std::size_t maxInflatedBytes = maxSavedGameBytes + std::size_t{1} * 1024 * 1024;

// The compressed size is checked before any inflating. Message JSON is mostly
// repeated member names, small numbers and the Base64 text of component
// stores, which deflates to a fifth of its size or less, so a world at the
// saved-game cap travels in about 100 MiB and a quarter of the inflated cap is
// enough; a sender refuses to produce anything longer, since no receiver would
// read it.
inline constexpr std::size_t maxMessageBytes = maxInflatedBytes / 4;

// A joining player's name and player id are shown in every roster, chronicle
// line and activity log line for as long as the hero lives, so a device may
// not make them unbounded. Both are cut to this many characters (Unicode
// scalar values, never splitting one): far more than any name a person types
// and than the 36 characters of a UUID text.
inline constexpr std::size_t maxJoinNameCharacters = 64;
inline constexpr std::size_t maxPlayerIDCharacters = 128;

}  // namespace tolvex::net
