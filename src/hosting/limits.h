// Named caps of the hosting layer: every size that input from files, the
// network or the user can push on the host, with why it is that size.
#pragma once

#include <cstddef>

#include "net/limits.h"

namespace tolvex::hosting {

// ---- World library ----

// Longest base name of a world's files, in UTF-8 bytes. File systems allow
// 255 bytes per name; the longest name of a world is its base, a collision
// number (" " and up to 20 digits) and ".code.json" or ".host.json" (10), so
// 200 leaves room for all of them.
inline constexpr std::size_t maxWorldBaseNameBytes = 200;

// A host file holds seven small values; anything longer is not one and is
// read as the defaults without being loaded.
inline constexpr std::size_t maxHostSettingsBytes = 4 * 1024;

// Files one listing considers: far beyond the worlds a person hosts, and a
// bound on the work when a folder is stuffed with files.
inline constexpr std::size_t maxListedWorldFiles = 4096;

// ---- World host ----

// A code file holds a join code and the relay's credential for it, two short
// texts; anything longer is not one, and the relay is asked for a new code.
inline constexpr std::size_t maxCodeFileBytes = 4 * 1024;

// ---- Direct connections ----

// A router may grant a mapping for a few seconds only; renewing at half of
// that would ask it again many times a second. A minute keeps the router's
// load small, and a mapping it lets lapse sooner is found out at the next
// renewal and asked for anew.
inline constexpr double minMappingRenewalSeconds = 60;

// A router may grant up to 2^32 - 1 seconds; past a day a mapping is still
// renewed daily, so that one the router forgot (a restart) comes back, and
// the timer's milliseconds stay in range.
inline constexpr double maxMappingRenewalSeconds = 24 * 60 * 60;

// The public address in the relay's probe answer is shown to the user and
// written to the log: the longest IPv6 text is 45 characters, so anything
// past this is not an address, and the answer counts as unusable.
inline constexpr std::size_t maxProbeAddressBytes = 64;

// When the program quits it waits this long for the router to remove the
// mapping: a UPnP forwarding without expiry would otherwise point at this
// computer for good. A router that answers at all does so in well under a
// second on a home network; one that takes longer is not waited for.
inline constexpr int quitRemovalWaitMs = 3000;

// ---- Receiving a world from a device ----

// A device sends its whole world in one message, so the receive listener's
// frame cap is the cap of the largest message: a world at the saved-game cap,
// compressed. It is set on the listener itself rather than inherited, so that
// a tighter cap on the players' listener never turns worlds away. A larger
// frame would gain nothing, since the codec refuses compressed input past
// this before inflating, and inflating stops at net::maxInflatedBytes. The
// frame's length field is checked against it before any of the frame is held.
inline constexpr std::size_t maxReceivedWorldBytes = net::maxMessageBytes;

// A world may take minutes to cross a slow link, far past the transport's
// limit for a first message. The offer keeps its connection for as long as
// this much more of it arrives within each such limit (a minute): about
// 9 kbit/s, below any link that works at all, while a sender that trickles a
// byte now and then to hold its connection open is still cut.
inline constexpr std::size_t minReceivedWorldProgressBytes = 64 * 1024;

// A received offer is inflated this much text per turn of the event loop,
// and the text is looked at as it comes (net/protocol/offer_prefix.h), so a
// world of hundreds of mebibytes, or a bomb that inflates to the cap, never
// holds up a hosted world's ticks (a turn every 33 ms): zlib makes a few
// hundred MB of a world's text a second, so a slice is a few milliseconds of
// a core. An offer that is no JSON, no offer or of another version is
// refused after the slice that shows it: a bomb of zeros or an offer of
// another version costs one slice, not the whole inflated world.
inline constexpr std::size_t receivedWorldSliceBytes = std::size_t{2} * 1024 * 1024;

// A saved world's text deflates to between a sixth and an eighth of its
// size at zlib's fastest and best levels (a new world: 202 KB to 33 and 26
// KB). Text that comes out more than this many times the compressed bytes
// read for it is a decompression bomb (runs of one byte inflate about a
// thousand times), refused once it is past the floor: a bomb of a megabyte
// costs the floor and a slice, not the 513 MiB cap that inflating would
// otherwise stop at.
inline constexpr std::size_t receivedWorldInflation = 64;
inline constexpr std::size_t receivedWorldInflationFloorBytes = std::size_t{4} * 1024 * 1024;

// ---- Network environment checks ----

// /proc/net/route holds one short line per route; even a router with
// thousands of routes stays far below this. Anything longer is not the
// kernel's table.
inline constexpr std::size_t maxRouteTableBytes = 1024 * 1024;

// The firewall's settings files and /etc/machine-info are a few lines of
// KEY=value; a file bigger than this is not one of them.
inline constexpr std::size_t maxSystemConfigBytes = 64 * 1024;

// The relay's root page and its probe answer are a line of text or a small
// JSON object; an answer past this is not the relay and is refused rather
// than held.
inline constexpr std::size_t maxRelayAnswerBytes = 64 * 1024;

// A firewall query prints one line; more output than this means the program
// is not the one we asked for.
inline constexpr std::size_t maxCommandOutputBytes = 64 * 1024;

// A reachable relay answers its root well within this; a longer wait would
// hold the network report on a relay that players could not use either.
inline constexpr int relayReachableTimeoutMs = 6000;

// The relay has to try a connection to this host before it answers a probe,
// which takes seconds of its own when the port is filtered.
inline constexpr int probeTimeoutMs = 10000;

// A firewall query answers at once; one that hangs (a stalled system bus) is
// stopped so the report can still be completed.
inline constexpr int commandTimeoutMs = 5000;

// ---- UPnP gateway ----

// A gateway's device description lists a handful of devices and services in
// a few kilobytes; one past this is not a router's and is not read.
inline constexpr std::size_t maxDeviceDescriptionBytes = 64 * 1024;

// The answers to AddPortMapping, GetExternalIPAddress and DeletePortMapping
// are an envelope with at most one short value; anything longer is refused.
inline constexpr std::size_t maxSoapAnswerBytes = 16 * 1024;

// A home network has one gateway, at most a few with a mesh or a modem in
// front; more description URLs than this are not tried, so that a device
// announcing many cannot hold the mapping for minutes of time-outs.
inline constexpr std::size_t maxSearchLocations = 4;

// Service types are URNs of about fifty characters, sent back in a header
// and the envelope; a longer one is not a WAN connection service.
inline constexpr std::size_t maxServiceTypeBytes = 256;

// ---- Host model ----

// The file manager answers "show this file" at once when it runs; one that
// does not answer in this time is given up for opening the folder instead.
inline constexpr int fileManagerTimeoutMs = 5000;

}  // namespace tolvex::hosting
