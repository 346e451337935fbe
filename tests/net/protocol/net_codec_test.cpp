/*
 * Checks that NetCodec writes a message as a bare deflate stream of its JSON text, reads the same
 * message back, and throws on numbers or bytes that make no message. Written bytes are opened with
 * zlib directly, so a mistake shared by the codec's two directions would still show. Bad input is
 * made the other way round: deflated and zlibWrapped pack arbitrary text without passing through
 * NetCodec::encode. Messages come from the shared samples and are compared through documentOf.
 */
#include "net/protocol/net_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "net/limits.h"
#include "net/protocol/deflate.h"
#include "net/protocol/message_samples.h"

namespace tolvex::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::deltaWith;

// An inflater that knows nothing of ours: windowBits -15 reads a raw stream
// and nothing else.
std::string inflateWithZlib(const Bytes& bytes, int windowBits) {
  // zlib reads the allocator and input fields during inflateInit2, so they must be zeroed first;
  // null allocators select its own.
  z_stream stream{};
  if (inflateInit2(&stream, windowBits) != Z_OK) return "<init failed>";
  std::string out;
  // zlib declares next_in without const by default, though inflate only reads from it.
  stream.next_in = const_cast<Bytes::value_type*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  int result = Z_OK;
  // inflate returns Z_OK while it makes progress. A finished stream ends the loop with
  // Z_STREAM_END, and a cut one with an error once no input is left, so neither can loop forever.
  while (result == Z_OK) {
    char buffer[65536];
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    // avail_out is what remains unused of the buffer, so the difference is what this round
    // produced; the last round seldom fills it.
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  // Reaching the end is not enough: bytes left over after the stream also count as a failure, so
  // the codec may not append anything.
  return result == Z_STREAM_END && stream.avail_in == 0 ? out : "<not a stream of this kind>";
}

Bytes zlibWrapped(std::string_view text) {
  // size goes in as the room available, here the worst case for this length, and comes back from
  // compress2 as the bytes really written. The resize below drops the rest.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  Bytes out(size);
  compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 6);
  out.resize(size);
  return out;
}

Bytes deflated(std::string_view text) { return deflateRaw(json::toBytes(text)); }

TEST(NetCodec, EveryMessageComesBackAsItWent) {
  for (const auto& [name, message] : testing::sampleMessages()) {
    SCOPED_TRACE(name);
    const Bytes bytes = NetCodec::encode(message);
    // This compares the text exactly, so member order and number forms count, not just the values.
    EXPECT_EQ(inflateWithZlib(bytes, -15), testing::documentOf(message));
    const NetMessage decoded = NetCodec::decode(bytes);
    EXPECT_EQ(decoded.caseName(), message.caseName());
    EXPECT_EQ(testing::documentOf(decoded), testing::documentOf(message));
  }
}

TEST(NetCodec, WritesABareDeflateStreamOfTheMessageJSON) {
  const NetMessage message = NetMessage::Update{testing::sampleDelta(), testing::sampleHeroUpdate()};
  const Bytes bytes = NetCodec::encode(message);
  const std::string text = inflateWithZlib(bytes, -15);
  EXPECT_EQ(json::parse(text), json::parse(testing::documentOf(message)));
  // Positive windowBits make zlib demand its own header and checksum. The failure here proves that
  // the codec adds no such wrapping.
  EXPECT_EQ(inflateWithZlib(bytes, 15), "<not a stream of this kind>");
  // Ids past 2^53 are written as exact decimals.
  EXPECT_NE(text.find("\"nextEntityID\":9007199254740993"), std::string::npos);
  EXPECT_NE(text.find("18446744073709551615"), std::string::npos);
}

TEST(NetCodec, IdsPast53BitsArriveExactly) {
  WorldDelta delta;
  delta.nextEntityID = std::numeric_limits<std::uint64_t>::max();
  // As doubles these would come back as 2^53 and 2^63, because the gap between neighbouring
  // doubles is 2 just above 2^53 and 2048 just above 2^63.
  delta.created = {(std::uint64_t{1} << 53) + 1, (std::uint64_t{1} << 63) + 3};
  const NetMessage decoded = NetCodec::decode(NetCodec::encode(NetMessage::Update{delta, std::nullopt}));
  EXPECT_EQ(std::get<NetMessage::Update>(decoded.value).delta, delta);
}

// JSON has no way to write NaN or infinity, so encoding has to throw rather than send a document
// the other side can't read. One case puts the number in the delta, the other in the hero update.
TEST(NetCodec, RefusesToEncodeANonFiniteNumber) {
  struct Case {
    const char* name;
    NetMessage message;
  };
  HeroUpdate badCaption;
  badCaption.caption = Caption{1, "Elder", "Hm.", ArtRef("elder", "#fff"), std::numeric_limits<double>::infinity()};
  const std::vector<Case> cases = {
      {"a NaN game time",
       NetMessage::Update{deltaWith([&](WorldDelta& d) { d.gameTime = std::nan(""); }), std::nullopt}},
      {"an infinite caption duration", NetMessage::Update{WorldDelta{}, badCaption}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(NetCodec::encode(c.message), json::EncodeError);
  }
}

// The host writes the world's part of an update once for all its players;
// each player's message must still be exactly the whole update's.
TEST(NetCodec, AnUpdateWrittenFromItsPartsIsTheWholeUpdate) {
  const WorldDelta empty;
  const WorldDelta full = testing::sampleDelta();
  const std::optional<HeroUpdate> none;
  const std::optional<HeroUpdate> own = testing::sampleHeroUpdate();
  for (const WorldDelta* delta : {&empty, &full}) {
    // One encoder serves both hero values, first none and then a filled one, so anything the first
    // encode left behind would show in the second.
    const NetCodec::UpdateEncoder encoder(*delta);
    for (const auto* hero : {&none, &own}) {
      SCOPED_TRACE(std::string(delta == &full ? "delta" : "no delta") + (*hero ? ", own part" : ""));
      // The compressed bytes themselves must match, not merely the documents inside them.
      EXPECT_EQ(encoder.encode(*hero), NetCodec::encode(NetMessage::Update{*delta, *hero}));
    }
  }

  // A bad delta is already refused by the constructor, before any player's part is known.
  EXPECT_THROW(NetCodec::UpdateEncoder(deltaWith([](WorldDelta& d) { d.gameTime = std::nan(""); })), json::EncodeError);
  HeroUpdate badCaption;
  badCaption.caption = Caption{1, "Elder", "Hm.", ArtRef("elder", "#fff"), std::numeric_limits<double>::infinity()};
  // The loop above built an encoder from this same delta, so the throw here comes from the hero
  // part.
  EXPECT_THROW(NetCodec::UpdateEncoder(full).encode(badCaption), json::EncodeError);
}

TEST(NetCodec, RefusesBytesThatAreNoMessage) {
  // The seed is fixed and the standard defines the output of mt19937, so the noise is the same on
  // every run and platform.
  std::mt19937 rng(14);
  Bytes noise(512);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  const std::string goodJSON = testing::documentOf(NetMessage::StepAway{true});
  Bytes truncated = deflated(goodJSON);
  truncated.resize(truncated.size() / 2);
  // A raw NUL byte inside an otherwise well-formed document.
  constexpr char nulText[] = "{\"refused\":{\"_0\":\"a\0b\"}}";
  // The length is given because a view made from the pointer alone would end at the inner NUL. One
  // is taken off for the terminator that the literal adds.
  const std::string_view nulInside(nulText, sizeof nulText - 1);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The first four inputs are no complete bare stream; the others inflate well and fail as
  // documents.
  const std::vector<Case> cases = {
      {"empty input", {}},
      {"random bytes", noise},
      {"a zlib-wrapped message", zlibWrapped(goodJSON)},
      {"a truncated stream", truncated},
      {"text that is no JSON", deflated("hello")},
      {"a document with no case", deflated("{}")},
      {"a document with two cases", deflated(R"({"stepAway":{"_0":true},"idleWarning":{}})")},
      {"an array", deflated(R"([{"idleWarning":{}}])")},
      {"a case of the wrong shape", deflated(R"({"refused":{"_0":7}})")},
      {"a NUL inside the text", deflated(nulInside)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Either error counts as a refusal, since a caller may see the inflater's or the decoder's. An
    // exception of another type leaves the loop and fails the test.
    bool refused = false;
    try {
      (void)NetCodec::decode(c.bytes);
    } catch (const DeflateError&) {
      refused = true;
    } catch (const json::DecodeError&) {
      refused = true;
    }
    EXPECT_TRUE(refused);
  }
  // The same text as a bare stream is a message: only the wrapping was wrong.
  EXPECT_EQ(NetCodec::decode(deflated(goodJSON)).caseName(), "stepAway");
}

TEST(NetCodec, AJoinArrivesWithItsNameCleaned) {
  // The doubled backslashes leave JSON escapes in the document, so the escape character and the
  // direction override appear only once the decoder has read the string.
  const std::string name = "\\u001b[2JAr\\u202eia" + std::string(100, 'x');
  const NetMessage decoded = NetCodec::decode(deflated(
      R"({"join":{"_0":{"protocolVersion":4,"playerID":"p\n1","name":")" + name + R"(","template":"warrior"}}})"));
  const JoinRequest& request = std::get<NetMessage::Join>(decoded.value).request;
  // Dropped characters don't use up the limit: "[2JAria" is the 7 characters that remain, and the
  // x's fill what is left of it.
  EXPECT_EQ(request.name, "[2JAria" + std::string(maxJoinNameCharacters - 7, 'x'));
  EXPECT_EQ(request.playerID, "p1");
}

TEST(NetCodec, ReadsMessageDatesWhateverStyleTheCallerHasSet) {
  const NetMessage message = NetMessage::Welcome{{41, testing::sampleWorld()}};
  // Declared outside the scope so that the bytes can be examined after the caller's style is gone.
  Bytes bytes;
  {
    const json::DateStyleScope files(json::DateStyle::iso8601);
    bytes = NetCodec::encode(message);
    const NetMessage decoded = NetCodec::decode(bytes);
    EXPECT_EQ(std::get<NetMessage::Welcome>(decoded.value).welcome.world.metadata.createdAt, json::Date{1700000000.75});
    // The codec must leave the caller's style as it found it, or a world file written next would
    // get message dates.
    EXPECT_EQ(json::currentDateStyle(), json::DateStyle::iso8601);
  }
  const json::Value sent = json::parse(inflateWithZlib(bytes, -15));
  // A number shows that the ISO style in force during encode did not reach the message.
  EXPECT_TRUE(sent["welcome"]["_0"]["world"]["metadata"]["createdAt"].is_number());
}

}  // namespace
}  // namespace tolvex::net
