#include "net/protocol/deflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <string>

namespace tolvex::net {
// Named rather than anonymous: SlicedInflater's state holds a stream.
namespace zlib_streams {

// zlib counts its buffers in `uInt`; larger spans are fed in slices of this.
constexpr std::size_t zlibSlice = std::numeric_limits<uInt>::max();

// Output starts near what the message is likely to need (the input's size
// when compressing, four times it when inflating, within these bounds) and
// grows by doubling, so a small message neither allocates nor zeroes much
// and a large one is copied about once in all.
constexpr std::size_t leastFirstOutputBytes = 1024;
constexpr std::size_t mostFirstOutputBytes = std::size_t{64} * 1024;

// Every message is compressed at zlib's fastest level. The host sends small
// messages many times a second (updates, a player's hero), and the whole
// world with every welcome, on its only thread: the fastest level takes half
// the time of zlib's default on both, for about a tenth more bytes on small
// messages and a fifth more on a world (a welcome of 16 players' world: 5.4
// against 10.0 ms, 76 against 62 KB; bench/net/welcome_bench.cpp).
constexpr int compressionLevel = Z_BEST_SPEED;

// zlib's memLevel: its default, the one deflateInit() itself uses.
constexpr int memoryLevel = 8;

// zlib's windowBits for a raw stream: a 32 KiB window, and the minus sign
// asks for no zlib header and no Adler-32 trailer.
constexpr int rawWindowBits = -15;

enum class Direction { compress, inflate };

// See inflatedPeakBytes(). Atomic, though the program inflates on one
// thread, so that a test or tool on another thread reads it safely.
std::atomic<std::size_t> inflatedPeak{0};

void noteInflatedRoom(std::size_t bytes) {
  std::size_t peak = inflatedPeak.load(std::memory_order_relaxed);
  while (bytes > peak && !inflatedPeak.compare_exchange_weak(peak, bytes, std::memory_order_relaxed)) {
  }
}

// One zlib stream of either direction, kept for the thread's life and reset
// before every message: a compressor holds a quarter of a mebibyte, and
// making one anew for each of the host's fifteen updates a second per player
// cost more than compressing them. A reset stream produces exactly what a new
// one would.
class Stream {
 public:
  explicit Stream(Direction direction) : direction_(direction) {
    const int result = direction == Direction::compress ? deflateInit2(&z_, compressionLevel, Z_DEFLATED, rawWindowBits,
                                                                       memoryLevel, Z_DEFAULT_STRATEGY)
                                                        : inflateInit2(&z_, rawWindowBits);
    if (result != Z_OK) throw DeflateError("The message compressor couldn't be started.");
  }
  ~Stream() {
    if (direction_ == Direction::compress) {
      deflateEnd(&z_);
    } else {
      inflateEnd(&z_);
    }
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // This thread's stream of the direction, reset for a new message.
  static Stream& fresh(Direction direction) {
    thread_local Stream compressor(Direction::compress);
    thread_local Stream inflater(Direction::inflate);
    Stream& stream = direction == Direction::compress ? compressor : inflater;
    // A reset leaves the buffers of the last message, which may have ended
    // half read.
    stream.z_.next_in = nullptr;
    stream.z_.avail_in = 0;
    stream.z_.next_out = nullptr;
    stream.z_.avail_out = 0;
    const int result = direction == Direction::compress ? deflateReset(&stream.z_) : inflateReset(&stream.z_);
    if (result != Z_OK) throw DeflateError("The message compressor couldn't be started.");
    return stream;
  }

  z_stream& z() { return z_; }
  std::size_t unread() const { return z_.avail_in; }

  // The compressor must be told when the last input has been given so that
  // it closes the stream; the inflater finds the end in the data itself.
  int step(bool lastInput) {
    if (direction_ == Direction::compress) return deflate(&z_, lastInput ? Z_FINISH : Z_NO_FLUSH);
    return inflate(&z_, Z_NO_FLUSH);
  }

 private:
  Direction direction_;
  z_stream z_{};
};

struct Refusals {
  std::string failed;    // zlib refused the data or ran out of it
  std::string tooLarge;  // the output would pass the cap
};

// Where a run over one input stands: how much of the input zlib has been
// handed and how much output it has made, and whether the stream has ended.
struct Progress {
  std::size_t fed = 0;
  std::size_t produced = 0;
  bool ended = false;
};

// Where the output goes: room after what has been made (at.produced), or
// nothing once the output is at its cap.
using Room = std::function<std::span<std::uint8_t>(const Progress& at)>;

// Runs `stream` over `input` until the stream ends or `until` bytes of output
// have been made. Once the output is at its cap, one more byte is asked for
// into a scratch byte: if one comes, the output would pass the cap, which is
// refused without ever holding more than the cap. Input after the end of the
// stream is left unread.
void run(Stream& stream, std::span<const std::uint8_t> input, const Room& room, const Refusals& refusals, Progress& at,
         std::size_t until = std::numeric_limits<std::size_t>::max()) {
  auto& z = stream.z();
  std::uint8_t scratch = 0;
  while (!at.ended && at.produced < until) {
    if (z.avail_in == 0 && at.fed < input.size()) {
      const auto slice = std::min(input.size() - at.fed, zlibSlice);
      // Older zlib headers declare next_in non-const; zlib never writes there.
      z.next_in = const_cast<Bytef*>(input.data() + at.fed);
      z.avail_in = static_cast<uInt>(slice);
      at.fed += slice;
    }
    const std::span<std::uint8_t> space = room(at);
    const bool atCap = space.empty();
    if (atCap) {
      z.next_out = &scratch;
      z.avail_out = 1;
    } else {
      z.next_out = space.data();
      z.avail_out = static_cast<uInt>(std::min({space.size(), zlibSlice, until - at.produced}));
    }
    const auto given = z.avail_out;
    const int result = stream.step(at.fed == input.size());
    const std::size_t made = given - z.avail_out;
    if (atCap && made > 0) throw DeflateError(refusals.tooLarge);
    if (!atCap) at.produced += made;
    if (result == Z_STREAM_END) {
      at.ended = true;
    } else if (result != Z_OK) {
      // There is always room for output and input is given while any is
      // left, so anything but progress means bad data or input that ended
      // too soon.
      throw DeflateError(refusals.failed);
    }
  }
}

// Room in one vector that starts near what the message is likely to need
// and doubles, never past `maxOutput`; `out` may be larger than what has been
// made.
Room growing(std::vector<std::uint8_t>& out, std::size_t expectedOutput, std::size_t maxOutput, Direction direction) {
  const std::size_t firstOutput = std::clamp(expectedOutput, leastFirstOutputBytes, mostFirstOutputBytes);
  return [&out, firstOutput, maxOutput, direction](const Progress& at) -> std::span<std::uint8_t> {
    if (at.produced == out.size()) {
      if (out.size() >= maxOutput) return {};
      const auto grown = std::min(maxOutput, std::max(firstOutput, out.size() * 2));
      // reserve() first: resize() alone may take twice the old capacity,
      // which could pass the cap.
      out.reserve(grown);
      out.resize(grown);
      if (direction == Direction::inflate) noteInflatedRoom(out.capacity());
    }
    return {out.data() + at.produced, out.size() - at.produced};
  };
}

// The input of a compressed message is checked before any work.
void checkCompressedSize(std::size_t size) {
  if (size > maxMessageBytes) {
    throw DeflateError("The message is " + std::to_string(size) + " bytes, more than the " +
                       std::to_string(maxMessageBytes) + " a compressed message may hold.");
  }
}

Refusals inflateRefusals(std::size_t maxBytes) {
  return {
      .failed = "The message is not a complete raw DEFLATE stream.",
      .tooLarge = "The message inflates to more than the " + std::to_string(maxBytes) + " bytes a message may hold."};
}

// A message is exactly one stream: a second stream or stray bytes after the
// end would be silently lost.
void checkWholeStreamRead(const Stream& stream, const Progress& at, std::size_t inputBytes) {
  if (at.fed - stream.unread() != inputBytes) {
    throw DeflateError("The message has data after the end of its DEFLATE stream.");
  }
}

}  // namespace zlib_streams

using namespace zlib_streams;

std::size_t inflatedPeakBytes() { return inflatedPeak.load(std::memory_order_relaxed); }

void resetInflatedPeak() { inflatedPeak.store(0, std::memory_order_relaxed); }

std::vector<std::uint8_t> deflateRaw(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > maxInflatedBytes) {
    throw DeflateError("The message is " + std::to_string(bytes.size()) + " bytes, more than the " +
                       std::to_string(maxInflatedBytes) + " a message may hold.");
  }
  Stream& stream = Stream::fresh(Direction::compress);
  std::vector<std::uint8_t> out;
  Progress at;
  run(stream, bytes, growing(out, bytes.size(), maxMessageBytes, Direction::compress),
      {.failed = "The message couldn't be compressed.",
       .tooLarge = "The message compresses to more than the " + std::to_string(maxMessageBytes) +
                   " bytes a compressed message may hold."},
      at);
  out.resize(at.produced);
  return out;
}

std::vector<std::uint8_t> inflateRaw(std::span<const std::uint8_t> bytes, std::size_t maxBytes) {
  checkCompressedSize(bytes.size());
  Stream& stream = Stream::fresh(Direction::inflate);
  std::vector<std::uint8_t> out;
  Progress at;
  run(stream, bytes, growing(out, std::min(bytes.size(), mostFirstOutputBytes) * 4, maxBytes, Direction::inflate),
      inflateRefusals(maxBytes), at);
  checkWholeStreamRead(stream, at, bytes.size());
  out.resize(at.produced);
  return out;
}

// Its own stream, not the thread's: other messages inflate between slices.
struct SlicedInflater::State {
  State(std::span<const std::uint8_t> bytes, Keep what, std::size_t cap)
      : input(bytes), keep(what), maxBytes(cap), stream(Direction::inflate) {}
  std::span<const std::uint8_t> input;
  Keep keep;
  std::size_t maxBytes;
  Stream stream;
  // The output from `base` on: everything (Keep::all) or the last step's.
  std::vector<std::uint8_t> out;
  std::size_t base = 0;
  std::size_t stepStart = 0;
  Progress at;
};

SlicedInflater::SlicedInflater(std::span<const std::uint8_t> bytes, Keep keep, std::size_t maxBytes,
                               std::size_t expectedBytes) {
  checkCompressedSize(bytes.size());
  state_ = std::make_unique<State>(bytes, keep, maxBytes);
  if (keep == Keep::all) {
    state_->out.reserve(std::min(expectedBytes, maxBytes));
    noteInflatedRoom(state_->out.capacity());
  }
}

SlicedInflater::~SlicedInflater() = default;
SlicedInflater::SlicedInflater(SlicedInflater&&) noexcept = default;
SlicedInflater& SlicedInflater::operator=(SlicedInflater&&) noexcept = default;

bool SlicedInflater::step(std::size_t sliceBytes) {
  State& s = *state_;
  s.stepStart = s.at.produced;
  if (s.at.ended) return true;
  if (s.keep == Keep::lastSlice) {
    s.out.clear();
    s.base = s.at.produced;
  }
  // Grown a slice at a time within what was reserved, doubling beyond it.
  const Room room = [&s, sliceBytes](const Progress& at) -> std::span<std::uint8_t> {
    const std::size_t used = at.produced - s.base;
    if (used == s.out.size()) {
      if (at.produced >= s.maxBytes) return {};
      const std::size_t grown = used + std::min(std::max<std::size_t>(sliceBytes, 1), s.maxBytes - at.produced);
      if (grown > s.out.capacity()) {
        s.out.reserve(std::max(grown, std::min(2 * s.out.capacity(), s.maxBytes)));
        noteInflatedRoom(s.out.capacity());
      }
      s.out.resize(grown);
    }
    return {s.out.data() + used, s.out.size() - used};
  };
  const std::size_t until = s.at.produced + std::min(sliceBytes, s.maxBytes + 1 - s.at.produced);
  run(s.stream, s.input, room, inflateRefusals(s.maxBytes), s.at, until);
  if (!s.at.ended) return false;
  checkWholeStreamRead(s.stream, s.at, s.input.size());
  return true;
}

std::span<const std::uint8_t> SlicedInflater::lastSlice() const {
  const State& s = *state_;
  return {s.out.data() + (s.stepStart - s.base), s.at.produced - s.stepStart};
}

std::size_t SlicedInflater::produced() const { return state_->at.produced; }

std::size_t SlicedInflater::consumed() const { return state_->at.fed - state_->stream.unread(); }

std::vector<std::uint8_t> SlicedInflater::take() {
  State& s = *state_;
  s.out.resize(s.at.produced - s.base);
  return std::move(s.out);
}

}  // namespace tolvex::net
