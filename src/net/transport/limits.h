// Limits on what a network peer may make the transports hold. Every byte from
// a socket or the relay is outside input: a declared size is checked against
// these before anything of that size is kept.
#pragma once

#include <cstddef>

#include "net/limits.h"

namespace tolvex::net {

// Local-network transport (SocketTransport).

// A frame longer than the longest message any side sends can only be hostile:
// the length field allows 4 GiB, and a peer announcing that much would make
// its buffer grow until memory runs out. The connection is closed instead.
inline constexpr std::size_t maxSocketFrameBytes = maxMessageBytes;

// One read takes at most this much from a connection, so what Qt holds for a
// peer before the frames are cut out stays small; a mid-sized TCP window.
inline constexpr std::size_t maxSocketReadBytes = 65536;
// What one turn of the event loop reads from one connection before it goes
// on with everything else: a peer on loopback or a fast LAN can keep a read
// loop busy for as long as it sends (a world of 126 MiB took a third of a
// second in one turn, and the hosted world's tick waited). 1 MiB is well
// under a millisecond of copying; the rest is read on the next turns.
inline constexpr std::size_t maxSocketReadBytesPerTurn = std::size_t{1} * 1024 * 1024;

// Bytes handed to a connection and not yet taken by the peer. The host sends
// one whole world on a join and then updates of a few kilobytes fifteen times
// a second, so one largest message plus 16 MiB of updates (minutes of play) is
// room for any peer that reads; one that has stopped reading is dropped
// rather than buffered for ever.
inline constexpr std::size_t maxSocketQueuedBytes = maxSocketFrameBytes + 4 + std::size_t{16} * 1024 * 1024;

// Messages cut out before the owner set a receive callback. The owner sets it
// within a turn of the event loop, so this is a guard, not a working size: a
// largest message and as much again in small ones.
inline constexpr std::size_t maxSocketWaitingBytes = 2 * maxSocketFrameBytes;

// Accepted connections of this process, finished or not, across its
// listeners. Each holds a descriptor, and a descriptor the program cannot get
// fails a save as surely as a connection: the cap leaves
// socketReservedDescriptors of the process's limit for the world's files, the
// relay link, the router's and the service announcement's sockets. A world
// holds a few dozen players with a device or two each, so 512 is room for
// every one of them and many strangers besides; at the usual soft limit of
// 1,024 descriptors (before the program raises it) the reserve caps it lower.
inline constexpr std::size_t maxSocketConnections = 512;
inline constexpr std::size_t socketReservedDescriptors = 128;
// Accepted connections that have not yet sent one whole message. A device
// sends its join (or its world) right after connecting, so a household's
// devices all connecting at once stay far below this. A new connection always
// gets a slot: when the pool is full, the sender holding the most unfinished
// connections gives up its oldest (among equals, the oldest overall goes), so
// that idle sockets from any number of addresses cannot keep a device out.
inline constexpr std::size_t maxSocketUnfinishedConnections = 32;
// A connection accepted this recently gives way for a new one only when no
// older unfinished connection can. A device's first message follows its
// connection at once, but the listener may find a household's reconnecting
// devices and a crowd's connections all at once, after a busy turn, before it
// has read any of them: the household then holds the most unfinished
// connections for that moment, and would give up its own to the crowd.
inline constexpr int socketUnfinishedGraceMilliseconds = 1000;
// Of those, what one sender may hold before its own oldest gives way: a
// household whose network dropped reconnects all its devices in the same
// moment, and each is done within a moment.
inline constexpr std::size_t maxSocketUnfinishedPerSender = 16;
// Once the pool is this full, a connection that has sent nothing that counts
// as progress has only socketPressedFirstMessageSeconds from its acceptance:
// a device's join crosses any working link in well under a second, while
// each slot an attacker holds for the full minute keeps the pool full.
inline constexpr std::size_t socketPressedUnfinishedConnections = maxSocketUnfinishedConnections / 2;
inline constexpr int socketPressedFirstMessageSeconds = 5;
// A listener that reads one connection at a time (SocketTransport::Limits::
// oneReaderAtATime: the receive listener's worlds) cuts the connection being
// read, while others wait their turn, once it has gone this long without
// delivering its progress bytes: 64 KiB in 2 s is 256 kbit/s, far below any
// home network that carries a world, while a sender that sends part of a
// world and then trickles holds the others up for seconds, not minutes
// (eight of them at once kept an honest device waiting 45 s at 5 s each).
inline constexpr int socketContendedReaderSeconds = 2;
// Connections from one sender, finished or not: a household plays at most a
// world's player limit (16 by default) from one address, so this is room for
// a full world with every device reconnecting once.
inline constexpr std::size_t maxSocketConnectionsPerSender = 64;
// New connections from one sender that is no known player's address: a
// device connects once and stays, and a household whose network dropped
// reconnects its devices together. Sixteen at once, then one a second; past
// that a connection is closed as it is accepted, before anything is made for
// it, so a stranger that reconnects without pause costs the host almost
// nothing.
inline constexpr double socketSenderConnectsPerSecond = 1;
inline constexpr double socketSenderConnectBurst = 16;
// An address from which a player was welcomed: its household's devices may
// all reconnect every few seconds while their Wi-Fi comes and goes, and an
// accept and a close cost microseconds, so it is paced only against a device
// gone wild; it is never blocked in the kernel.
inline constexpr double socketKnownSenderConnectsPerSecond = 8;
inline constexpr double socketKnownSenderConnectBurst = 64;
// An address stays a known player's while a welcomed connection from it is
// open and this long after: a household whose network was down for a while
// comes back to the footing it had.
inline constexpr double socketKnownSenderSeconds = 1800;
inline constexpr std::size_t maxSocketKnownSenders = 1024;
// A stranger that has used its allowance is also blocked in the kernel (see
// SenderFilter) until the allowance holds this many connections again, so
// that the attempts it keeps making meanwhile are discarded on arrival rather
// than accepted and closed. Each block and each lifting puts a new program on
// the listener, which the kernel compiles; lifting a block only once a few
// connections are back keeps that to one pair every few seconds for a sender
// that never pauses. A block lasts seconds, never long enough that a
// household sharing the address waits for it.
inline constexpr double socketSenderBlockedUntilConnects = 4;
inline constexpr double maxSocketBlockSeconds = 5;
// Senders whose connection allowance is remembered; past this, those whose
// allowance has refilled are forgotten first, then any others. The senders
// turned away, below, are held to the same number.
inline constexpr std::size_t maxSocketRememberedSenders = 4096;
// A stranger whose join the host refused (a full world, the world's new
// heroes spent, another version, too many joins of one player) is
// remembered for five minutes. Meanwhile its new connections also draw on
// one allowance shared by every such sender: sixteen at once, then two a
// second; past it, a connection is closed as it is accepted. A refused join
// costs the host about 0.4 ms of a core (the connection, the greeting, the
// decoding and the refusal, most of it the kernel's work), and joins from
// ever new addresses, each well within its own pace, were measured at 100 a
// second and 4% of a core; once refused, an address that keeps coming back
// past the allowance costs an accept and a close, and is then blocked in the
// kernel. Nobody else is held back: the allowance is spent only when many
// refused senders connect at once, a household's address is no stranger once
// one of its players has been welcomed, and a sender not refused within the
// five minutes never draws on it.
inline constexpr double socketTurnedAwaySeconds = 300;
inline constexpr double socketTurnedAwayConnectsPerSecond = 2;
inline constexpr double socketTurnedAwayConnectBurst = 16;
// No one sender takes that allowance's every token. A connection is charged
// to the sender's own allowance first, so that one past its own pace spends
// nothing of what the others share; then each sender draws on the shared
// allowance at most this part of its pace and burst (one every two seconds,
// four at once, at least one), and a sender that drew on it lately (its part
// is not full again) leaves the last half of it to senders that did not. A
// sender refused that had drawn lately is blocked in the kernel until there
// is room for it again, within maxSocketBlockSeconds; one that had not, one
// of a crowd that each came back once, is closed at accept, since blocking
// each of a crowd costs a new kernel program each. Two addresses that
// reconnect without pause, refused every time, were measured taking every
// token as it refilled, at 15,000 accepts and closes a second and 42% of a
// core, while a household once refused and trying every six seconds never
// got in.
inline constexpr double socketTurnedAwaySenderShare = 0.25;
inline constexpr double socketTurnedAwayReservedShare = 0.5;

// How long an accepted connection may take to send its first whole message.
// A device's first message is its join, a few hundred bytes, or a world it
// offers, which crosses a home network in seconds; a connection still silent
// after a minute is holding a slot for nothing.
inline constexpr int socketFirstMessageSeconds = 60;
// A connection cut with a last message to it sends that message and closes;
// a peer that does not read it within this long is not waited for.
inline constexpr int socketLingerSeconds = 10;

// Service advertising (ServiceAdvertiser).

// A DNS label, and so an announced service name, holds at most 63 bytes; a
// longer name is cut at a character boundary rather than refused.
inline constexpr std::size_t maxServiceNameBytes = 63;
// Every responder on the local network can claim our name, and each claim
// makes us rename and probe again. A real clash settles after a rename or two;
// a network that still claims every name after this many is not let keep us
// probing for ever, and the announcement stops.
inline constexpr int maxServiceRenames = 32;

// Relay transport (RelayTransport, MessageFramer).

// The relay forwards framed messages, none above a piece and its envelope, so
// a relay message past a mebibyte is no traffic of ours. Its envelope names
// the player who sent it, so that player is dropped and the link and every
// other player stay; the host never holds more than this of one message.
inline constexpr std::size_t maxRelayMessageBytes = std::size_t{1} * 1024 * 1024;
// Qt gathers every relay message whole, whatever the transport keeps of it,
// and reads each frame whole before handing it over: this caps both, so one
// player's oversized message makes the host hold at most this (and a frame's
// copy, for a moment) until it ends. Past it the bytes could only be kept
// from memory by closing the link (1009), which Qt does: a relay forwarding
// 16 MiB in one message is broken itself, since nothing it carries for us is
// a sixteenth of that.
inline constexpr std::size_t maxRelayLinkMessageBytes = std::size_t{16} * 1024 * 1024;
// A message put together from pieces is at most the largest message any
// receiver decodes; a peer announcing more could only fill memory.
inline constexpr std::size_t maxReassembledBytes = maxMessageBytes;
// The host side reads only devices' messages through the relay, which are
// smaller than one piece; what a relayed player sends past that is dropped.
inline constexpr std::size_t maxRelayedDeviceMessageBytes = maxDeviceMessageBytes;
// All peers together: two players sending a largest message at once (a
// device offering its world while another joins) fit; a relay announcing
// many peers cannot multiply the per-peer cap.
inline constexpr std::size_t maxAllReassembledBytes = 2 * maxReassembledBytes;
// Players the relay may announce at once, and the length of their ids: a
// world holds a few dozen heroes, and an id longer than the envelope's
// length byte could never be sent to.
inline constexpr std::size_t maxRelayPeers = 1000;
inline constexpr std::size_t maxRelayPeerIDBytes = 255;
// How long an announced player may take to send its first whole message: a
// device sends its join as soon as its link opens, a few hundred bytes that
// cross the relay within seconds. A player still silent after a minute holds
// a place in the table for nothing, and is forgotten (reported left).
inline constexpr int relayFirstMessageSeconds = 60;
// Once this many announced players have sent nothing, each of them has only
// relayPressedFirstMessageSeconds from its announcement: a device's join
// takes well under a second through any working relay, while silent players
// kept for the full minute could hold the whole table and keep every new
// player out. When the table is full all the same, the silent player
// announced first gives way to a new one.
inline constexpr std::size_t relayPressedSilentPeers = maxRelayPeers / 2;
inline constexpr int relayPressedFirstMessageSeconds = 5;
// Everything queued towards the relay: room for two of the largest messages
// (a welcome to each of two players joining at once) with their envelopes. A
// relay that stops reading past this is treated as a lost link.
inline constexpr std::size_t maxRelayQueuedBytes = 2 * maxMessageBytes + std::size_t{8} * 1024 * 1024;
// A code lookup answers a flag and one address; anything longer is refused.
inline constexpr std::size_t maxRelayInfoBytes = std::size_t{64} * 1024;

}  // namespace tolvex::net
