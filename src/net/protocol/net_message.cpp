#include "net/protocol/net_message.h"

#include "json/utf8.h"
#include "net/limits.h"

namespace tolvex::net {

namespace {

// Characters that would break or disguise a line of the roster, chronicle or
// activity log: C0 and C1 controls and DEL, the line and paragraph
// separators, and the bidirectional embeddings, overrides and isolates that
// could make a name read backwards over the text after it.
bool isDisruptive(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

char32_t decodeScalar(const unsigned char* at, std::size_t length) {
  if (length == 1) return at[0];
  char32_t c = at[0] & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (at[i] & 0x3F);
  return c;
}

// At most `maxCharacters` scalar values of `text`, without the disruptive
// ones. The parser has checked the UTF-8 already; a byte that starts no
// well-formed sequence is dropped all the same.
std::string boundedDisplayText(const std::string& text, std::size_t maxCharacters) {
  std::string out;
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = at + text.size();
  std::size_t kept = 0;
  while (at < end && kept < maxCharacters) {
    const std::size_t length = *at < 0x80 ? 1 : json::utf8::sequenceLength(at, end);
    if (length == 0) {
      ++at;
      continue;
    }
    if (!isDisruptive(decodeScalar(at, length))) {
      out.append(reinterpret_cast<const char*>(at), length);
      ++kept;
    }
    at += length;
  }
  return out;
}

}  // namespace

JoinRequest JoinRequest::fromJson(const json::Value& value) {
  JoinRequest request;
  json::decodeRecordInto(value, request);
  request.name = boundedDisplayText(request.name, maxJoinNameCharacters);
  request.playerID = boundedDisplayText(request.playerID, maxPlayerIDCharacters);
  return request;
}

}  // namespace tolvex::net

namespace tolvex::json {

Value Codec<net::NetMessage>::encode(const net::NetMessage& message) {
  return detail::CaseCodec<net::NetMessage>::encode(message);
}

net::NetMessage Codec<net::NetMessage>::decode(const Value& value) {
  return detail::CaseCodec<net::NetMessage>::decode(value);
}

}  // namespace tolvex::json
