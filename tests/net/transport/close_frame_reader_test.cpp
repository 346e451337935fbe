/*
 * Feeds byte streams, as a WebSocket client would receive them, to a reader that skips the HTTP
 * handshake answer and the frames after it until it finds a close frame, then reports that frame's
 * code and reason. The helpers build the streams byte by byte, and each stream is fed in pieces of
 * several sizes, because the result must not depend on where the data is split.
 */
#include "net/transport/close_frame_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string handshake =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// One server frame: unmasked unless a mask is given, with the shortest
// length field that fits.
Bytes frame(std::uint8_t opcode, const Bytes& payload, std::optional<Bytes> mask = std::nullopt) {
  // The high bit marks a final frame. The one unfinished fragment among the cases is therefore
  // written out by hand.
  Bytes out{static_cast<std::uint8_t>(0x80 | opcode)};
  const std::uint8_t maskBit = mask ? 0x80 : 0;
  const std::uint64_t size = payload.size();
  // Lengths up to 125 fit beside the mask bit. The values 126 and 127 announce a 16-bit or 64-bit
  // length, high byte first: 300 becomes 126, 0x01, 0x2c.
  if (size < 126) {
    out.push_back(static_cast<std::uint8_t>(maskBit | size));
  } else if (size <= 0xffff) {
    out.push_back(maskBit | 126);
    for (int shift = 8; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
  } else {
    out.push_back(maskBit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
  }
  if (mask) out.insert(out.end(), mask->begin(), mask->end());
  // The mask repeats every four bytes, so it must hold four. Applying the same XOR again restores
  // the payload.
  for (std::size_t i = 0; i < payload.size(); ++i) out.push_back(mask ? payload[i] ^ (*mask)[i % 4] : payload[i]);
  return out;
}

Bytes closePayload(int code, const std::string& reason) {
  // The code goes high byte first: 1013 is 0x03f5, sent as 0x03 0xf5.
  Bytes out{static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xff)};
  out.insert(out.end(), reason.begin(), reason.end());
  return out;
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(CloseFrameReaderTest, FindsTheServersCloseFrameHoweverTheStreamArrives) {
  const Bytes hello = bytesOf(handshake);
  const Bytes closeHost = frame(0x8, closePayload(1013, "Host reconnected"));
  struct Case {
    const char* name;
    Bytes stream;
    std::optional<CloseFrameReader::Close> close;
  };
  // The 0x88 filler is also the first byte of a close frame, so a reader that misjudged a length
  // would report a false close. Where a valid close follows an overlong one or an endless
  // handshake, nothing may be reported: the reader gives up on the stream.
  const Case cases[] = {
      {"after a text message", joined({hello, frame(0x1, bytesOf("{}")), closeHost}),
       CloseFrameReader::Close{1013, "Host reconnected"}},
      {"after 16- and 64-bit lengths, a ping and a fragment",
       joined({hello,
               frame(0x2, Bytes(300, 0x88)),
               frame(0x2, Bytes(70000, 0x88)),
               frame(0x9, {}),
               {0x02, 0x02, 0x88, 0x03},
               frame(0x0, {0x88}),
               frame(0x8, closePayload(1012, ""))}),
       CloseFrameReader::Close{1012, ""}},
      {"a code Qt takes", joined({hello, frame(0x8, closePayload(4000, "bye"))}), CloseFrameReader::Close{4000, "bye"}},
      {"masked", joined({hello, frame(0x8, closePayload(1014, "Gateway"), Bytes{1, 2, 3, 4})}),
       CloseFrameReader::Close{1014, "Gateway"}},
      {"without a status", joined({hello, frame(0x8, {})}), CloseFrameReader::Close{std::nullopt, ""}},
      {"only the first close", joined({hello, frame(0x8, closePayload(1001, "")), closeHost}),
       CloseFrameReader::Close{1001, ""}},
      {"a handshake line ending in a lone return", joined({bytesOf("HTTP/1.1 101 OK\r\nX: a\r\r\n\r\n"), closeHost}),
       CloseFrameReader::Close{1013, "Host reconnected"}},
      {"one byte short", joined({hello, Bytes(closeHost.begin(), closeHost.end() - 1)}), std::nullopt},
      {"a close frame too long for a control frame", joined({hello, frame(0x8, Bytes(126, 'x')), closeHost}),
       std::nullopt},
      {"a handshake answer that never ends",
       joined({bytesOf("HTTP/1.1 101 OK\r\n"), Bytes(CloseFrameReader::maxHandshakeBytes, 'x'), bytesOf("\r\n\r\n"),
               closeHost}),
       std::nullopt},
      {"no handshake end", joined({bytesOf("HTTP/1.1 101 OK\r\n"), closeHost}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole stream at once, then single bytes, then sevens, which split headers, lengths and
    // payloads at shifting places.
    for (const std::size_t piece : {c.stream.size(), std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(piece);
      CloseFrameReader reader;
      for (std::size_t at = 0; at < c.stream.size(); at += piece) {
        reader.feed(std::span(c.stream).subspan(at, std::min(piece, c.stream.size() - at)));
      }
      // Stops the test on a mismatch, because the lines below read the reader's close without
      // checking it again.
      ASSERT_EQ(reader.close().has_value(), c.close.has_value());
      if (!c.close) continue;
      EXPECT_EQ(reader.close()->code, c.close->code);
      EXPECT_EQ(reader.close()->reason, c.close->reason);
      EXPECT_TRUE(reader.isDone());
    }
  }
}

}  // namespace
}  // namespace tolvex::net
