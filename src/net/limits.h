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

// Whole-world welcomes, paced for the world and not per sender: a sender is
// an address or a relay peer id, and an attacker with many addresses, or a
// relayed device that gets a new peer id at each reconnect, renews anything
// kept per sender at will. A welcome saves, encodes and deflates the whole
// world on the main thread: about 1.2 ms of a core and 35 KB on the load
// tool's new world, 3.1 ms and 76 KB once 16 players have spread over it, of
// which zlib's deflating alone takes 2.2 ms (bench/net/welcome_bench.cpp),
// and more on a world grown large; a flood of joins with no bound across
// senders was measured at 29.6 welcomes a second, 95% of a core. Two a second
// hold welcomes to a few percent of a core (7% even at that flood's 32 ms
// each) and a few hundred KB/s of upload, however many addresses ask, and
// still serve a crowd coming back (six devices off Wi-Fi every few seconds
// need less). The burst lets a household of up to 16 devices join together
// without waiting, at a one-off cost of 16 welcomes (a fiftieth of a second
// of a core on the load tool's world).
inline constexpr double worldWelcomesPerSecond = 2;
inline constexpr double worldWelcomeBurst = 16;
// A join that finds no welcome left waits for one, known heroes first; the
// wait is bounded so that holding joins costs little. A player's two devices
// may join together, so two of one player id wait at once and a third is
// refused. All waiting joins together are held to 64: with at most two per
// known player id and new heroes held to their own bound below, a flood from
// one id or of fresh ids leaves room for everyone else.
inline constexpr std::size_t maxWaitingJoinsPerPlayer = 2;
inline constexpr std::size_t maxWaitingJoins = 64;
// The last welcome of each player id orders the waiting joins: the id
// welcomed longest ago goes first, so that an attacker repeating a known id
// waits behind a player coming back. Past this many ids the oldest is
// forgotten, which only moves it where it stood anyway: to the front.
inline constexpr std::size_t maxRememberedWelcomes = 4096;
// A player whose connection was ended for not taking what was sent to it is
// served after every other waiting player for this long, as is a connection
// already playing that asks for the world again. A device that never reads
// its socket would otherwise ask for a whole world again and again, with the
// oldest welcome of all, and keep the players who come back often (a phone
// between rooms) waiting behind it.
inline constexpr double fellBehindLastSeconds = 120;
// One player id takes at most one welcome every few seconds; a join of an id
// welcomed more recently waits for the rest of the spacing. Whoever repeats
// an id, from however many addresses or relay peer ids, costs at most a third
// of a welcome a second (about 1 ms of a core on a world of 16 players), and
// never takes the welcomes that other players and new heroes wait for. A
// device back from a network drop a few seconds after its welcome waits not
// at all, and a player's second device joining beside the first waits three
// seconds at most.
inline constexpr double playerWelcomeSpacingSeconds = 3;
// New heroes, which stay in the world for good: a world takes at most 32 at
// once and then one every ten seconds from all senders together, so that a
// join code shared too widely cannot fill it with hundreds. Waiting joins
// for new heroes count against it, so none is held only to be refused. There
// is no bound per sender: a household of up to the world's player limit (16
// at most) joins a new world from one address, and a bound per sender holds
// nothing against many addresses that this world-wide one does not.
inline constexpr double worldNewHeroesPerSecond = 1.0 / 10;
inline constexpr double worldNewHeroBurst = 32;
// A world whose player limit is above the burst (the program offers at most
// 16; a host may run one with more) takes its player limit of new heroes at
// once instead, so that a household that fills it joins together: the limit
// already bounds how many play. Limits past this leave the burst here.
inline constexpr double maxWorldNewHeroBurst = 256;
// A new hero that finds the allowance spent waits for it, when it refills for
// this one and those waiting before it within half a minute: a household
// joining a world its other players filled just now gets in without a
// refusal, while a flood of fresh ids holds three joins and is refused beyond.
inline constexpr double maxNewHeroWaitSeconds = 30;

}  // namespace tolvex::net
