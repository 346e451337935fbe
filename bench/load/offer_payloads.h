// What the offer kinds and the honest offer probe send to the host's receive
// listener, each a frame as the socket transport reads it (the length as 4
// bytes, big-endian, then a raw DEFLATE stream), made once per run and
// shared by every peer of a kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "hostile_peer.h"

namespace tolvex::bench::load {

// offer-trickle sends this much of its frame at once; offer-version's frame
// stays this far below the listener's frame cap.
inline constexpr std::size_t trickleQuickBytes = std::size_t{24} * 1024 * 1024;
inline constexpr std::size_t versionOfferRoomBytes = std::size_t{1} * 1024 * 1024;

// An offer kind's frame, and how long the text it carries is inflated (for
// offer-trickle, the text of the part it ever sends).
struct OfferPayload {
  std::shared_ptr<const Bytes> frame;
  std::size_t inflatedBytes = 0;
};

// A small real world offered as a device offers it: a new world made the way
// the tool hosts one, in a data folder of its own, read back and encoded.
// The world library's work: call it on the main thread. Throws what making
// or reading the world throws.
std::shared_ptr<const Bytes> honestOffer();

// offer-bomb: the start of a world offer of this protocol version whose
// owner id is a string of spaces that never ends, deflated to about a
// thousandth of the gibibyte it inflates to. Throws std::runtime_error when
// zlib fails.
OfferPayload bombOffer();

// offer-version: the world of `honest` (a frame of honestOffer()) offered
// under the protocol version after this one, with an owner id of random
// letters and long runs of one letter, so that the frame comes near the
// receive listener's cap (hosting::maxReceivedWorldBytes, less
// versionOfferRoomBytes) while its text inflates to a few hundred MiB, below
// the inflated cap: a message the host reads whole before it finds the
// version. Made as a stream, so that only the frame is ever held. Throws
// std::runtime_error when it cannot be made.
OfferPayload versionOffer(std::span<const std::uint8_t> honest);

// offer-trickle: a frame announcing 64 MiB whose first trickleQuickBytes
// (and a few KiB for the trickle after them) are the deflated start of a
// world offer of this version with an owner id of random letters: bytes that
// inflate as they should for as long as they come.
OfferPayload trickleOffer();

}  // namespace tolvex::bench::load
