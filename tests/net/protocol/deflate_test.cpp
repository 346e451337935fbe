#include "net/protocol/deflate.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "net/limits.h"

namespace tolvex::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Text shaped like a message: repeated keys and varying numbers, so it
// compresses the way real traffic does.
Bytes messageLikeText(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += R"({"type":"update","entity":)" + std::to_string(i * 7919) + R"(,"x":)" + std::to_string(i % 97) + "},";
  }
  text.resize(size);
  return bytesOf(text);
}

Bytes randomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// zlib used directly, apart from the code under test: a conforming inflater
// with the given window bits, or none when it does not read one whole stream.
std::optional<Bytes> zlibInflate(const Bytes& in, int windowBits) {
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) return std::nullopt;
  Bytes out(std::size_t{4} << 20);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

// Compresses with zlib's own wrapping: 15 for a zlib header and Adler-32
// trailer, 31 for gzip.
Bytes zlibDeflate(const Bytes& in, int windowBits) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A raw stream of `mebibytes` MiB of zeros, about a thousandth of that
// compressed, built without ever holding the zeros: after the first MiB the
// window is all zeros, so the flushed blocks of any later MiB decode to zeros
// wherever they are repeated. Ends with an empty final block.
Bytes zeroBomb(std::size_t mebibytes) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  const Bytes zeros(std::size_t{1} << 20);
  auto flushedMebibyte = [&] {
    Bytes out(std::size_t{64} << 10);
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    EXPECT_EQ(z.avail_in, 0u);
    out.resize(out.size() - z.avail_out);
    return out;
  };
  Bytes bomb = flushedMebibyte();
  const Bytes repeated = flushedMebibyte();
  deflateEnd(&z);
  for (std::size_t i = 1; i < mebibytes; ++i) bomb.insert(bomb.end(), repeated.begin(), repeated.end());
  bomb.push_back(0x03);  // final fixed-Huffman block holding only its end code
  bomb.push_back(0x00);
  return bomb;
}

// A valid raw stream of exactly `size` bytes (at least 26) that inflates to
// almost nothing: empty stored blocks (5 bytes), a few stored blocks of one
// byte (6 bytes) to hit the size, and an empty final block.
Bytes storedBlocksStream(std::size_t size) {
  const std::size_t body = size - 2;
  const std::size_t oneByteBlocks = body % 5;
  const std::size_t emptyBlocks = (body - 6 * oneByteBlocks) / 5;
  Bytes stream;
  stream.reserve(size);
  for (std::size_t i = 0; i < oneByteBlocks; ++i) stream.insert(stream.end(), {0x00, 0x01, 0x00, 0xFE, 0xFF, 'x'});
  for (std::size_t i = 0; i < emptyBlocks; ++i) stream.insert(stream.end(), {0x00, 0x00, 0x00, 0xFF, 0xFF});
  stream.insert(stream.end(), {0x03, 0x00});
  return stream;
}

TEST(Deflate, RoundTripsAndWritesABareStreamAnyRawInflaterReads) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {0x00}},
      {"short text", bytesOf(R"({"hello":{"_0":"Ayla"}})")},
      {"1 MB of message-like text", messageLikeText(1'000'000)},
      {"1 MB of random bytes", randomBytes(1'000'000, 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto compressed = deflateRaw(c.bytes);
    EXPECT_EQ(inflateRaw(compressed), c.bytes);
    EXPECT_EQ(zlibInflate(compressed, -15), c.bytes) << "a plain raw inflater must read it";
    EXPECT_EQ(zlibInflate(compressed, 15), std::nullopt) << "no zlib header or trailer may be written";
  }
  EXPECT_LT(deflateRaw(messageLikeText(1'000'000)).size(), 200'000u) << "text must actually be compressed";
}

TEST(Deflate, RefusesAnythingButOneCompleteRawStream) {
  const auto text = messageLikeText(5000);
  const auto raw = deflateRaw(text);
  auto withTail = [&](Bytes tail) {
    Bytes bytes = raw;
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"empty input", {}},
      {"text that is no stream", bytesOf("not deflate at all")},
      {"all ones", Bytes(64, 0xFF)},
      {"random bytes", randomBytes(4096, 11)},
      {"stored block whose length check fails", {0x01, 0x05, 0x00, 0x05, 0x00, 'h', 'e', 'l', 'l', 'o'}},
      {"zlib-wrapped stream", zlibDeflate(text, 15)},
      {"gzip-wrapped stream", zlibDeflate(text, 31)},
      {"one stray byte after the end", withTail({0x00})},
      {"a second stream after the end", withTail(raw)},
      {"the stream's first half", Bytes(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(raw.size() / 2))},
      {"non-final block only", {0x00, 0x00, 0x00, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(inflateRaw(c.bytes), DeflateError);
  }
}

TEST(Deflate, RefusesEveryTruncationOfAStream) {
  const auto raw = deflateRaw(bytesOf(R"({"action":{"_0":{"move":{"dx":1,"dy":0}}}})"));
  ASSERT_FALSE(raw.empty());
  for (std::size_t length = 0; length < raw.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_THROW(inflateRaw(std::span(raw).first(length)), DeflateError);
  }
}

TEST(Deflate, InflatesExactlyUpToTheCap) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"nothing", {}},
      {"one byte", {'x'}},
      // Sizes that fall on, just past and far from the output's growth steps.
      {"64 KiB of text", messageLikeText(std::size_t{64} << 10)},
      {"64 KiB + 1 of text", messageLikeText((std::size_t{64} << 10) + 1)},
      {"300000 random bytes", randomBytes(300'000, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto compressed = deflateRaw(c.bytes);
    const auto atCap = inflateRaw(compressed, c.bytes.size());
    EXPECT_EQ(atCap, c.bytes) << "exactly the cap inflates";
    EXPECT_LE(atCap.capacity(), c.bytes.size()) << "nothing may be allocated past the cap";
    EXPECT_EQ(inflateRaw(compressed, c.bytes.size() + 1000), c.bytes);
    if (!c.bytes.empty()) {
      EXPECT_THROW(inflateRaw(compressed, c.bytes.size() - 1), DeflateError) << "one byte past the cap is refused";
    }
  }
}

TEST(Deflate, DropsADecompressionBombWithoutHoldingItsOutput) {
  // A gibibyte of zeros in about a mebibyte.
  const auto bomb = zeroBomb(1024);
  ASSERT_LT(bomb.size(), maxMessageBytes);
  const std::size_t cap = std::size_t{4} << 20;
  struct Case {
    const char* name;
    std::function<void()> inflate;
  };
  const Case cases[] = {
      {"at once", [&] { inflateRaw(bomb, cap); }},
      {"a slice at a time, kept whole",
       [&] {
         SlicedInflater inflater(bomb, SlicedInflater::Keep::all, cap);
         while (!inflater.step(std::size_t{1} << 20)) {
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetInflatedPeak();
    try {
      c.inflate();
      ADD_FAILURE() << "the bomb was inflated";
    } catch (const DeflateError& error) {
      EXPECT_NE(std::string(error.what()).find(std::to_string(cap)), std::string::npos) << error.what();
    }
    std::printf("inflated output held for a bomb, %s: %zu bytes, bound %zu\n", c.name, inflatedPeakBytes(), cap);
    EXPECT_LE(inflatedPeakBytes(), cap) << "the output grew past the cap";
  }

  // The same stream cut short of the bomb is an ordinary stream, and the
  // output it held is counted.
  auto small = zeroBomb(2);
  resetInflatedPeak();
  const auto zeros = inflateRaw(small, std::size_t{2} << 20);
  EXPECT_EQ(zeros, Bytes(std::size_t{2} << 20, 0));
  EXPECT_EQ(inflatedPeakBytes(), std::size_t{2} << 20);
}

TEST(Deflate, ChecksTheCompressedSizeBeforeInflating) {
  // Streams of empty stored blocks are valid and inflate to a few bytes, so
  // only the size check can refuse the longer one.
  struct Case {
    std::size_t size;
    bool accepted;
  };
  for (const auto& c : {Case{maxMessageBytes, true}, Case{maxMessageBytes + 1, false}}) {
    SCOPED_TRACE(c.size);
    const auto stream = storedBlocksStream(c.size);
    ASSERT_EQ(stream.size(), c.size);
    if (c.accepted) {
      EXPECT_LE(inflateRaw(stream).size(), 4u);
    } else {
      EXPECT_THROW(inflateRaw(stream), DeflateError);
    }
  }
}

TEST(Deflate, RefusesToCompressMoreThanAReceiverWouldInflate) {
  // Zero pages mapped without being touched: a readable range larger than
  // the cap that costs no memory, which would compress to a few hundred KiB.
  const std::size_t size = maxInflatedBytes + 1;
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  EXPECT_THROW(deflateRaw(std::span(static_cast<const std::uint8_t*>(mapped), size)), DeflateError);
  munmap(mapped, size);
}

// Inflates `bytes` a slice at a time as a host reads a large message: a
// pass that keeps each slice alone, then the text kept whole. Other messages
// inflate on the thread between slices. No step makes more than `slice`
// bytes.
Bytes inflateSliced(const Bytes& bytes, std::size_t cap, std::size_t slice) {
  SlicedInflater pass(bytes, SlicedInflater::Keep::lastSlice, cap);
  SlicedInflater whole(bytes, SlicedInflater::Keep::all, cap);
  const auto other = deflateRaw(messageLikeText(3000));
  Bytes seen;
  for (bool through = false; !through;) {
    through = pass.step(slice);
    EXPECT_LE(pass.lastSlice().size(), slice);
    seen.insert(seen.end(), pass.lastSlice().begin(), pass.lastSlice().end());
    EXPECT_EQ(seen.size(), pass.produced());
    EXPECT_EQ(inflateRaw(other).size(), 3000u);
  }
  EXPECT_EQ(pass.consumed(), bytes.size());
  while (!whole.step(slice)) EXPECT_LE(whole.lastSlice().size(), slice);
  EXPECT_EQ(whole.take(), seen);
  return seen;
}

TEST(Deflate, ASlicedInflaterMakesWhatInflatingAtOnceMakesAndRefusesTheSame) {
  const auto text = messageLikeText(5000);
  const auto raw = deflateRaw(text);
  Bytes twoStreams = raw;
  twoStreams.insert(twoStreams.end(), raw.begin(), raw.end());
  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t cap = maxInflatedBytes;
    bool taken = true;
  };
  const Case cases[] = {
      {"nothing", deflateRaw(Bytes{})},
      {"one byte", deflateRaw(Bytes{'x'})},
      {"64 KiB + 1 of text", deflateRaw(messageLikeText((std::size_t{64} << 10) + 1))},
      {"300000 random bytes", deflateRaw(randomBytes(300'000, 3))},
      {"exactly at the cap", raw, text.size()},
      {"a byte past the cap", raw, text.size() - 1, false},
      {"random bytes", randomBytes(4096, 11), maxInflatedBytes, false},
      {"a second stream after the end", twoStreams, maxInflatedBytes, false},
      {"the stream's first half", Bytes(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(raw.size() / 2)),
       maxInflatedBytes, false},
      {"zlib-wrapped stream", zlibDeflate(text, 15), maxInflatedBytes, false},
  };
  for (const auto& c : cases) {
    for (const std::size_t slice : {std::size_t{1}, std::size_t{1000}, std::size_t{64} << 10}) {
      SCOPED_TRACE(std::string(c.name) + ", slices of " + std::to_string(slice));
      if (c.taken) {
        EXPECT_EQ(inflateSliced(c.bytes, c.cap, slice), inflateRaw(c.bytes, c.cap));
      } else {
        EXPECT_THROW(inflateRaw(c.bytes, c.cap), DeflateError);
        EXPECT_THROW(inflateSliced(c.bytes, c.cap, slice), DeflateError);
      }
    }
  }
}

TEST(Deflate, ASlicedInflaterStopsABombAtTheCapASliceAtATime) {
  const auto bomb = zeroBomb(64);
  const std::size_t cap = std::size_t{4} << 20;
  const std::size_t slice = std::size_t{1} << 20;
  SlicedInflater inflater(bomb, SlicedInflater::Keep::lastSlice, cap);
  int steps = 0;
  try {
    while (!inflater.step(slice)) {
      ++steps;
      ASSERT_LE(inflater.produced(), cap);
    }
    ADD_FAILURE() << "the bomb was inflated";
  } catch (const DeflateError&) {
  }
  EXPECT_EQ(steps, 4) << "four whole slices fill the cap; the fifth finds more";
}

}  // namespace
}  // namespace tolvex::net
