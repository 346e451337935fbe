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

// Everything a device sends the host is a join, an action or stepAway; only
// a world offer to the receive listener carries a world. The largest is a
// join with the name and player id at their caps: 192 characters of at most
// six bytes each once escaped (1,152 bytes) and about 120 bytes of message
// around them; an action carries content ids of a few dozen bytes. 16 KiB is
// more than ten times that, and both the compressed message and its inflated
// text are held to it, so a device's message never makes the host read,
// inflate or parse more than this, whatever it announces.
inline constexpr std::size_t maxDeviceMessageBytes = std::size_t{16} * 1024;

// What one peer may make the host do. A device paces its steps (four or so a
// second while walking) and sends a few actions more when its player clicks,
// so a steady 30 messages a second, with a burst of twice that, is several
// times what any player sends; the bytes follow from the same messages at a
// few hundred bytes each. What passes the budget is dropped before it is
// decoded.
inline constexpr double peerMessagesPerSecond = 30;
inline constexpr double peerMessageBurst = 60;
inline constexpr double peerBytesPerSecond = 64.0 * 1024;
inline constexpr double peerByteBurst = 128.0 * 1024;
// Messages dropped for the budget are counted too: a peer that keeps sending
// past it (another burst's worth beyond what refills at this pace) is no
// device, and is disconnected.
inline constexpr double peerExcessPerSecond = 5;
inline constexpr double peerExcessBurst = 60;
// Messages that do not decode: a device sends none, so a few in a minute are
// enough to end a connection. A connection's first message must be a join;
// anything else ends it at once.
inline constexpr double peerFailuresPerSecond = 1.0 / 60;
inline constexpr double peerFailureBurst = 3;

// Joins from one sender (an address on the local network or the internet, a
// peer of the relay). Every accepted join costs a whole-world welcome, and a
// household joins its few devices at once and then plays: eight at once, then
// one every five seconds.
inline constexpr double sourceJoinsPerSecond = 1.0 / 5;
inline constexpr double sourceJoinBurst = 8;
// New heroes, which stay in the world for good: a household brings a handful,
// so eight from one sender and then one a minute; and a world takes at most
// 32 at once and then one every ten seconds from all senders together, so
// that a join code shared too widely cannot fill it with hundreds.
inline constexpr double sourceNewHeroesPerSecond = 1.0 / 60;
inline constexpr double sourceNewHeroBurst = 8;
inline constexpr double worldNewHeroesPerSecond = 1.0 / 10;
inline constexpr double worldNewHeroBurst = 32;
// Senders whose allowances are remembered after their last connection ended
// (so that reconnecting does not renew them). Past this the oldest go; a
// sender forgotten early only gets its allowances back.
inline constexpr std::size_t maxRememberedSources = 4096;

}  // namespace tolvex::net
