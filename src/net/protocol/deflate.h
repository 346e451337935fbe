// The byte layer under the message codec: every message travels as one raw
// DEFLATE stream (no zlib header, no checksum trailer), which is what the
// devices' inflaters read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "net/limits.h"

namespace tolvex::net {

// Bytes that could not be compressed or inflated. The codec passes it on to
// its caller, which drops the message; nothing is ever returned half done.
class DeflateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Compresses `bytes` as one raw DEFLATE stream. Refuses input longer than
// maxInflatedBytes and output longer than maxMessageBytes, since the other
// end would refuse either.
std::vector<std::uint8_t> deflateRaw(std::span<const std::uint8_t> bytes);

// Inflates `bytes`, which must be exactly one complete raw DEFLATE stream:
// empty input, a zlib-wrapped stream, a truncated stream, data after the
// stream's end and anything that is no DEFLATE data throw DeflateError, as
// does input longer than maxMessageBytes (checked before any work) or output
// longer than `maxBytes`. The output is never allocated past `maxBytes`, so
// a decompression bomb is dropped at that size. Callers that expect only
// small messages may pass a smaller cap.
std::vector<std::uint8_t> inflateRaw(std::span<const std::uint8_t> bytes, std::size_t maxBytes = maxInflatedBytes);

// The most inflated output that one inflation, inflateRaw() or a
// SlicedInflater, has held at once in this process since the last reset:
// room made for it, in bytes. A decompression bomb or an offer read a slice
// at a time shows here how much of its text the program held.
std::size_t inflatedPeakBytes();
void resetInflatedPeak();

// Inflates one message as inflateRaw() does, a slice at a time, so that a
// large message never holds up whatever else runs on the thread, and its
// output can be looked at before the rest is made. It refuses what
// inflateRaw() refuses, the compressed size in the constructor and the rest
// in the step that finds it.
class SlicedInflater {
 public:
  enum class Keep {
    // Each step's output replaces the last: a pass over the text that holds
    // one slice of it.
    lastSlice,
    // The whole output, for take().
    all,
  };

  // `bytes` must outlive the inflater. With Keep::all, `expectedBytes` is
  // room made at once (no more than the cap), so that a message whose size
  // is known never grows by copying itself.
  SlicedInflater(std::span<const std::uint8_t> bytes, Keep keep, std::size_t maxBytes = maxInflatedBytes,
                 std::size_t expectedBytes = 0);
  ~SlicedInflater();
  SlicedInflater(SlicedInflater&&) noexcept;
  SlicedInflater& operator=(SlicedInflater&&) noexcept;

  // Makes at most `sliceBytes` more output; true once the whole stream has
  // been inflated (and from then on).
  bool step(std::size_t sliceBytes);
  // What the last step made.
  std::span<const std::uint8_t> lastSlice() const;
  // Bytes of output made, and of input read, so far.
  std::size_t produced() const;
  std::size_t consumed() const;
  // Keep::all: the output, once step() has returned true.
  std::vector<std::uint8_t> take();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tolvex::net
