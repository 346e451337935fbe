#include "net/protocol/net_codec.h"

#include "json/json.h"
#include "json/reader.h"
#include "net/protocol/deflate.h"

namespace tolvex::net::NetCodec {

std::vector<std::uint8_t> encode(const NetMessage& message) {
  const json::DateStyleScope dates(json::DateStyle::referenceSeconds);
  const json::Bytes text = json::dumpBytes(json::encode(message));
  return deflateRaw(text);
}

NetMessage decode(std::span<const std::uint8_t> bytes, std::size_t maxTextBytes) {
  const json::Bytes text = inflateRaw(bytes, maxTextBytes);
  const json::DateStyleScope dates(json::DateStyle::referenceSeconds);
  // A welcome or world offer holds a whole world: read in one pass where the
  // text allows it rather than building a tree of the world first.
  return json::decodeDocument<NetMessage>(json::asText(text));
}

}  // namespace tolvex::net::NetCodec
