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

// ---- Receiving a world from a device ----

// A device sends its whole world in one message, so the receive listener's
// frame cap is the cap of the largest message: a world at the saved-game cap,
// compressed. It is set on the listener itself rather than inherited, so that
// a tighter cap on the players' listener never turns worlds away. A larger
// frame would gain nothing, since the codec refuses compressed input past
// this before inflating, and inflating stops at net::maxInflatedBytes. The
// frame's length field is checked against it before any of the frame is held.
inline constexpr std::size_t maxReceivedWorldBytes = net::maxMessageBytes;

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

// ---- Host model ----

// The file manager answers "show this file" at once when it runs; one that
// does not answer in this time is given up for opening the folder instead.
inline constexpr int fileManagerTimeoutMs = 5000;

}  // namespace tolvex::hosting
