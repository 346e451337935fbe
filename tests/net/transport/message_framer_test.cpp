/*
 * Checks how a message is cut into framed pieces for sending and put together again on receipt,
 * down to the exact header bytes. Two helpers make the data: one fills a message with
 * position-dependent bytes, the other builds a piece by hand, so expected values don't come from
 * the framer under test. Sending tests compare framed output and the id counter. Receiving tests
 * feed pieces in a fixed order to one framer, whose per-peer assembly state carries over from call
 * to call, and end with the limits on held bytes.
 */
#include "net/transport/message_framer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/transport/limits.h"

namespace tolvex::net {
namespace {

using Bytes = MessageFramer::Bytes;

// Each byte depends only on its index, so pattern(60000) is also the start of pattern(70000). The
// i / 251 term breaks the 256-byte cycle of i * 7: index 0 gives 0 and index 60000 gives 143, so a
// share cut at the wrong offset shows up.
Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Writes the nine-byte header with the high byte first: kind, four bytes of id, two of index, two
// of count, then the share. For example, piece(3, 1, 2, {'b'}) is 1, 0 0 0 3, 0 1, 0 2, 'b'.
Bytes piece(std::uint32_t id, std::uint16_t index, std::uint16_t count, const Bytes& share, std::uint8_t kind = 1) {
  Bytes out{kind,
            static_cast<std::uint8_t>(id >> 24),
            static_cast<std::uint8_t>(id >> 16),
            static_cast<std::uint8_t>(id >> 8),
            static_cast<std::uint8_t>(id),
            static_cast<std::uint8_t>(index >> 8),
            static_cast<std::uint8_t>(index),
            static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count)};
  out.reserve(out.size() + share.size());
  for (const auto byte : share) out.push_back(byte);
  return out;
}

TEST(MessageFramerTest, FramesWholeMessagesAndPiecesByLength) {
  struct Case {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> shares;  // empty: sent whole
  };
  const Case cases[] = {
      {"empty", 0, {}},
      {"one byte", 1, {}},
      {"exactly a piece", 60000, {}},
      {"one byte over", 60001, {60000, 1}},
      {"two pieces and a rest", 130000, {60000, 60000, 10000}},
      {"exactly two pieces", 120000, {60000, 60000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageFramer framer;
    const Bytes message = pattern(c.size);
    const auto framed = framer.frame(message);
    // A message of up to 60000 bytes goes out as one frame with a single 0 byte in front, and uses
    // up no id.
    if (c.shares.empty()) {
      ASSERT_EQ(framed.size(), 1u);
      Bytes expected{0};
      expected.insert(expected.end(), message.begin(), message.end());
      EXPECT_EQ(framed[0], expected);
      EXPECT_EQ(framer.nextID(), 0u);
      continue;
    }
    ASSERT_EQ(framed.size(), c.shares.size());
    EXPECT_EQ(framer.nextID(), 1u);
    // Start of the current share within the message; for 130000 bytes it is 0, 60000, then 120000.
    std::size_t at = 0;
    for (std::size_t i = 0; i < framed.size(); ++i) {
      const Bytes share(message.begin() + static_cast<std::ptrdiff_t>(at),
                        message.begin() + static_cast<std::ptrdiff_t>(at + c.shares[i]));
      EXPECT_EQ(framed[i], piece(1, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(c.shares.size()), share));
      at += c.shares[i];
    }
  }
}

TEST(MessageFramerTest, IdsStartAtOneSkipWholeMessagesAndWrapToZero) {
  MessageFramer framer;
  framer.frame(pattern(70000));
  framer.frame(pattern(10));
  EXPECT_EQ(framer.frame(pattern(70000))[0], piece(2, 0, 2, pattern(60000)));
  // The counter holds the last id used and is raised before use, so the next split message wraps
  // round to 0.
  framer.setNextID(0xFFFFFFFFu);
  EXPECT_EQ(framer.frame(pattern(70000))[0], piece(0, 0, 2, pattern(60000)));
  EXPECT_EQ(framer.nextID(), 0u);
}

TEST(MessageFramerTest, RoundTripsThroughReceive) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{5}, std::size_t{60000}, std::size_t{60001}, std::size_t{250000}}) {
    SCOPED_TRACE(size);
    MessageFramer sender;
    MessageFramer receiver;
    const Bytes message = pattern(size);
    std::vector<Bytes> delivered;
    for (const auto& framed : sender.frame(message)) {
      // Pieces before the last must yield nothing: 250000 bytes make five pieces but exactly one
      // delivery.
      if (auto whole = receiver.receive(framed, "p1")) delivered.push_back(*whole);
    }
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], message);
    EXPECT_FALSE(receiver.isAssembling("p1"));
  }
}

// Each case feeds framed messages from peers in order; after each one, what
// came out (or nothing).
TEST(MessageFramerTest, PutsPiecesTogetherOnlyInOrder) {
  struct Step {
    std::string peer;
    Bytes framed;
    // nullopt means nothing was delivered; an empty Bytes is a delivered message of length zero.
    std::optional<Bytes> result;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Bytes a{'a'};
  const Bytes b{'b'};
  const Bytes c{'c'};
  // The count in the first piece decides when a message is complete. A dropped piece leaves the
  // entry waiting for the same index: after 0, a too-early 2 is ignored, 1 is taken, and 2 must
  // come again to give "abc".
  const Case cases[] = {
      {"empty framed message", {{"p", {}, std::nullopt}}},
      {"whole, possibly empty", {{"p", {0, 'x', 'y'}, Bytes{'x', 'y'}}, {"p", {0}, Bytes{}}}},
      {"short header ignored", {{"p", {1, 0, 0, 0, 1, 0, 0, 0}, std::nullopt}}},
      {"single piece completes at once", {{"p", piece(7, 0, 1, a), a}}},
      {"header-only piece is an empty share", {{"p", piece(7, 0, 2, {}), std::nullopt}, {"p", piece(7, 1, 2, b), b}}},
      {"any kind byte but 0 is a piece", {{"p", piece(7, 0, 1, a, 2), a}}},
      {"whole message between pieces",
       {{"p", piece(3, 0, 2, a), std::nullopt},
        {"p", {0, 'w'}, Bytes{'w'}},
        {"p", piece(3, 1, 2, b), Bytes{'a', 'b'}}}},
      {"count of later pieces is not read",
       {{"p", piece(3, 0, 2, a), std::nullopt}, {"p", piece(3, 1, 9, b), Bytes{'a', 'b'}}}},
      {"gap dropped, entry kept",
       {{"p", piece(3, 0, 3, a), std::nullopt},
        {"p", piece(3, 2, 3, c), std::nullopt},
        {"p", piece(3, 1, 3, b), std::nullopt},
        {"p", piece(3, 2, 3, c), Bytes{'a', 'b', 'c'}}}},
      {"repeat dropped",
       {{"p", piece(3, 0, 2, a), std::nullopt},
        {"p", piece(3, 0, 2, a), std::nullopt},
        {"p", piece(3, 1, 2, b), Bytes{'a', 'b'}}}},
      {"other id, not first, dropped",
       {{"p", piece(3, 0, 2, a), std::nullopt},
        {"p", piece(4, 1, 2, c), std::nullopt},
        {"p", piece(3, 1, 2, b), Bytes{'a', 'b'}}}},
      {"first piece of a new message replaces",
       {{"p", piece(3, 0, 2, a), std::nullopt},
        {"p", piece(4, 0, 2, c), std::nullopt},
        {"p", piece(3, 1, 2, b), std::nullopt},
        {"p", piece(4, 1, 2, b), Bytes{'c', 'b'}}}},
      {"stray piece without entry", {{"p", piece(3, 1, 2, a), std::nullopt}}},
      {"count 0 never completes",
       {{"p", piece(3, 0, 0, a), std::nullopt}, {"p", piece(3, 1, 0, b), std::nullopt}, {"p", piece(5, 0, 1, c), c}}},
      {"peers interleave",
       {{"p", piece(1, 0, 2, a), std::nullopt},
        {"q", piece(1, 0, 2, c), std::nullopt},
        {"q", piece(1, 1, 2, a), Bytes{'c', 'a'}},
        {"p", piece(1, 1, 2, b), Bytes{'a', 'b'}}}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // One framer serves all steps of a case, since later results depend on what earlier pieces
    // left behind.
    MessageFramer framer;
    for (std::size_t i = 0; i < testCase.steps.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(framer.receive(testCase.steps[i].framed, testCase.steps[i].peer), testCase.steps[i].result);
    }
  }
}

TEST(MessageFramerTest, ForgetsAPeerAndRefusesMessagesPastTheCap) {
  MessageFramer framer;
  framer.receive(piece(3, 0, 2, {'a'}), "p");
  framer.forget("p");
  EXPECT_FALSE(framer.isAssembling("p"));
  EXPECT_EQ(framer.receive(piece(3, 1, 2, {'b'}), "p"), std::nullopt);

  // The smallest message of this many pieces is already past the cap.
  const auto tooMany = static_cast<std::uint16_t>(maxReassembledBytes / MessageFramer::maxPiece + 2);
  // Starts a valid message first, to show that refusing id 9 also discards what the peer already
  // had in progress.
  framer.receive(piece(8, 0, 2, {'a'}), "p");
  EXPECT_EQ(framer.receive(piece(9, 0, tooMany, {'a'}), "p"), std::nullopt);
  EXPECT_FALSE(framer.isAssembling("p"));

  // Shares larger than a piece would still fill memory: counted as held,
  // per peer and over all peers.
  const Bytes big(1024 * 1024, 'x');
  const auto count = static_cast<std::uint16_t>(maxReassembledBytes / MessageFramer::maxPiece);
  // One share fewer than the cap can hold, so each peer stays under it. The declared count is
  // larger than the number of shares sent, so no message completes.
  const std::size_t fits = maxReassembledBytes / big.size() - 1;
  for (const std::string peer : {"q", "r"}) {
    for (std::uint16_t index = 0; index < fits; ++index) {
      ASSERT_EQ(framer.receive(piece(10, index, count, big), peer), std::nullopt);
    }
  }
  EXPECT_EQ(framer.heldBytes(), 2 * fits * big.size());
  // These shares pass the cap over all peers. The peer that goes over it loses its own entry,
  // while the others keep theirs.
  for (std::uint16_t index = 0; index < 3; ++index) framer.receive(piece(10, index, count, big), "s");
  EXPECT_TRUE(framer.isAssembling("q"));
  EXPECT_TRUE(framer.isAssembling("r"));
  EXPECT_FALSE(framer.isAssembling("s"));
  EXPECT_LE(framer.heldBytes(), maxAllReassembledBytes);

  // Gives back r's bytes, so the next two shares test q's own cap rather than the shared one.
  framer.forget("r");
  // Shares 0 to fits - 1 are held, so this is the next index in order. It still fits; the one
  // after it goes past the cap and drops q's whole entry.
  const auto index = static_cast<std::uint16_t>(fits);
  framer.receive(piece(10, index, count, big), "q");
  EXPECT_TRUE(framer.isAssembling("q"));
  framer.receive(piece(10, index + 1, count, big), "q");
  EXPECT_FALSE(framer.isAssembling("q"));
  // Completing, forgetting and refusing must all give their bytes back; a leftover here would
  // shrink the room for every peer.
  EXPECT_EQ(framer.heldBytes(), 0u);
}

}  // namespace
}  // namespace tolvex::net
