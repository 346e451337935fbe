/*
 * Checks OfferPrefix, which reads the text of a message piece by piece and says early whether it
 * can still be a world offer, and which version it states. look feeds it a text in pieces of a
 * chosen size and returns the verdict as a Seen. The same text is tried in several sizes, because
 * the verdict must not depend on where the pieces are split.
 */
#include "net/protocol/offer_prefix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/limits.h"
#include "net/protocol/deflate.h"
#include "net/protocol/message_samples.h"
#include "net/protocol/net_codec.h"
#include "net/protocol/net_message.h"

namespace tolvex::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Seen {
  bool refused = false;
  // Stays empty when no version was found, which is not a refusal in itself.
  std::optional<std::int64_t> version;
  bool operator==(const Seen&) const = default;
};

// The prefix's verdict on `text` given in pieces of `piece` bytes.
Seen look(std::string_view text, std::size_t piece) {
  OfferPrefix prefix;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // The last piece may be shorter: 10 bytes in pieces of 7 arrive as 7 and 3. piece must not be
  // zero, or the loop would never advance. Feeding goes on after a refusal, so later bytes must
  // not undo it.
  for (std::size_t at = 0; at < text.size(); at += piece) {
    prefix.look(std::span(bytes + at, std::min(piece, text.size() - at)));
  }
  return {prefix.refused(), prefix.version()};
}

std::string textOf(const NetMessage& message) {
  // The prefix works on inflated text, so the codec's compression is undone first.
  const Bytes text = inflateRaw(NetCodec::encode(message));
  return {text.begin(), text.end()};
}

std::string offerText(std::int64_t version) {
  return textOf(NetMessage(NetMessage::OfferWorld{WorldOffer{version, "device-1", testing::sampleWorld()}}));
}

// Whatever the pieces, every message the codec writes is passed when it is
// an offer, with its version, and refused when it is any other message.
TEST(OfferPrefix, PassesEveryOfferWithItsVersionAndRefusesEveryOtherMessage) {
  for (const auto& [name, message] : testing::sampleMessages()) {
    const bool isOffer = std::holds_alternative<NetMessage::OfferWorld>(message.value);
    const std::string text = textOf(message);
    // Single bytes split every key and number, 7 splits at shifting places, and the full size
    // gives the text in one go.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, text.size()}) {
      SCOPED_TRACE(name + ", pieces of " + std::to_string(piece));
      const Seen seen = look(text, piece);
      EXPECT_EQ(seen.refused, !isOffer);
      if (isOffer) {
        EXPECT_EQ(seen.version, std::get<NetMessage::OfferWorld>(message.value).offer.protocolVersion);
      }
    }
  }
  // An older version is passed and reported, leaving the decision to the receiver.
  EXPECT_EQ(look(offerText(3), 5), (Seen{false, 3}));
}

TEST(OfferPrefix, RefusesAsSoonAsTheTextCanBeNoOfferAndLeavesTheRestToTheDecoder) {
  // The text before it opens three objects, so this many brackets reach the depth limit exactly;
  // tooDeep ends three levels past it.
  const std::string nested = std::string(json::maxNestingDepth - 3, '[') + std::string(json::maxNestingDepth - 3, ']');
  const std::string tooDeep = std::string(json::maxNestingDepth, '[');
  struct Case {
    const char* name;
    std::string text;
    Seen seen;
  };
  // A refusal needs proof that the text is no offer. Unfinished text, a fractional version and an
  // escaped case name are therefore let through without a version. The protocolVersion of 9 inside
  // the world must be ignored in favour of the offer's own 7, which comes later.
  const Case cases[] = {
      {"zeros", std::string(4096, '\0'), {true, {}}},
      {"a document that is no object", "[1,2,3]", {true, {}}},
      {"another message", R"({"join":{"_0":{}}})", {true, {}}},
      {"a control character in a string", "{\"offerWorld\":{\"_0\":{\"ownerID\":\"a\x01", {true, {}}},
      {"a second document", R"({"offerWorld":{}} {})", {true, {}}},
      {"a half byte order mark", "\xEF\xBB{}", {true, {}}},
      {"nesting past the limit", R"({"offerWorld":{"_0":{"world":)" + tooDeep, {true, {}}},
      {"nesting within the limit", R"({"offerWorld":{"_0":{"world":)" + nested, {false, {}}},
      {"the version after the world, with spaces and a byte order mark",
       "\xEF\xBB\xBF { \"offerWorld\" : { \"_0\" : {\"ownerID\":\"d\",\"world\":{\"protocolVersion\":9},"
       "\"protocolVersion\" : 7 } } }",
       {false, 7}},
      {"a version that is no integer", R"({"offerWorld":{"_0":{"protocolVersion":1.5}}})", {false, {}}},
      {"an escaped name, for the decoder to judge", R"({"offer\u0057orld":{"_0":{"protocolVersion":7}}})", {false, {}}},
      {"a long string of a bomb that is text",
       R"({"offerWorld":{"_0":{"ownerID":")" + std::string(100000, 'a'),
       {false, {}}},
  };
  for (const auto& c : cases) {
    // With 1000, the zeros arrive as four full pieces and one of 96.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1000}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(look(c.text, piece), c.seen);
    }
  }
}

}  // namespace
}  // namespace tolvex::net
