// Turns one NetMessage into the bytes a transport carries and back: compact
// JSON with dates as seconds since 2001-01-01, compressed as one raw DEFLATE
// stream. Every call stands alone; nothing is shared between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "net/limits.h"
#include "net/protocol/net_message.h"

namespace tolvex::net::NetCodec {

// Throws json::EncodeError for a value JSON cannot hold (a non-finite number)
// and DeflateError for a message too long to send; nothing is returned then.
std::vector<std::uint8_t> encode(const NetMessage& message);

// Throws DeflateError for bytes that are not one bounded raw DEFLATE stream
// and json::DecodeError for text that is not a message; callers drop both.
// The text may be at most `maxTextBytes` once inflated: what reads only
// devices' small messages passes a smaller cap than a world's.
NetMessage decode(std::span<const std::uint8_t> bytes, std::size_t maxTextBytes = maxInflatedBytes);
// The same for a message's text, already inflated.
NetMessage decodeText(std::span<const std::uint8_t> text);

// Whether a player's part of an update can be written at all: false for one
// holding a value JSON cannot hold, or longer than a whole message may be.
bool canWrite(const HeroUpdate& hero);

// The host's update for each of its players: the world's part, the same for
// all, is written once, and each player's own part beside it. Each message
// is byte for byte what encode() gives for the whole update.
class UpdateEncoder {
 public:
  // Throws as encode() does.
  explicit UpdateEncoder(const WorldDelta& delta);
  std::vector<std::uint8_t> encode(const std::optional<HeroUpdate>& hero) const;

 private:
  json::Bytes delta_;
};

}  // namespace tolvex::net::NetCodec
