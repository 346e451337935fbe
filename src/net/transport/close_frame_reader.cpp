/*
 * Walks the stream through the handshake, then alternates frame heads and payloads until a close
 * frame ends it. All progress lives in members, so feed may be handed chunks cut at any byte.
 * Payloads of other frames are counted past without being stored.
 */
#include "net/transport/close_frame_reader.h"

#include <algorithm>

namespace tolvex::net {

namespace {

constexpr std::uint8_t opcodeClose = 0x8;
constexpr char handshakeEnd[] = "\r\n\r\n";
constexpr std::size_t handshakeEndBytes = 4;

}  // namespace

std::size_t CloseFrameReader::headBytesNeeded() const {
  // The second byte holds the length and mask bits, so the full size is unknown until it is in. A
  // masked head with length 126 needs 2 + 2 + 4 = 8 bytes; the largest, 2 + 8 + 4 = 14, just fills
  // head_.
  if (headFilled_ < 2) return 2;
  const std::uint8_t length = head_[1] & 0x7f;
  const std::size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;
  return 2 + extended + ((head_[1] & 0x80) != 0 ? 4 : 0);
}

void CloseFrameReader::startPayload() {
  const std::uint8_t length = head_[1] & 0x7f;
  std::size_t at = 2;
  std::uint64_t payload = length;
  if (length >= 126) {
    const std::size_t bytes = length == 126 ? 2 : 8;
    payload = 0;
    // Big-endian: 0x01 0x00 gives 256.
    for (std::size_t i = 0; i < bytes; ++i) payload = payload << 8 | head_[at + i];
    at += bytes;
  }
  masked_ = (head_[1] & 0x80) != 0;
  if (masked_) std::copy(head_ + at, head_ + at + 4, mask_);
  isClose_ = (head_[0] & 0x0f) == opcodeClose;
  headFilled_ = 0;
  // A longer close frame breaks the protocol; the client gives the link up
  // on it, and what it said cannot be trusted.
  if (isClose_ && payload > maxControlPayload) {
    stage_ = Stage::done;
    return;
  }
  payloadLeft_ = payload;
  payload_.clear();
  stage_ = Stage::payload;
  // An empty payload ends here, because feed would otherwise finish the frame only when a further
  // byte came.
  if (payloadLeft_ == 0) endPayload();
}

void CloseFrameReader::endPayload() {
  if (!isClose_) {
    stage_ = Stage::frameHead;
    return;
  }
  Close close;
  // With fewer than two bytes the close is still reported, without code or reason. 0x03 0xE8 gives
  // 3 * 256 + 232 = 1000.
  if (payload_.size() >= 2) {
    close.code = static_cast<std::uint8_t>(payload_[0]) << 8 | static_cast<std::uint8_t>(payload_[1]);
    close.reason = payload_.substr(2);
  }
  close_ = std::move(close);
  stage_ = Stage::done;
}

void CloseFrameReader::feed(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    switch (stage_) {
      case Stage::done:
        return;
      case Stage::handshake: {
        const char byte = static_cast<char>(bytes[at++]);
        if (++handshakeBytes_ > maxHandshakeBytes) {
          stage_ = Stage::done;
          return;
        }
        if (byte == handshakeEnd[handshakeEndMatched_]) {
          ++handshakeEndMatched_;
        } else {
          // A mismatched \r may itself begin the blank line, so it counts as the first match.
          handshakeEndMatched_ = byte == handshakeEnd[0] ? 1 : 0;
        }
        if (handshakeEndMatched_ == handshakeEndBytes) stage_ = Stage::frameHead;
        break;
      }
      case Stage::frameHead:
        head_[headFilled_++] = bytes[at++];
        if (headFilled_ == headBytesNeeded()) startPayload();
        break;
      case Stage::payload: {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(payloadLeft_, bytes.size() - at));
        if (isClose_) {
          for (std::size_t i = 0; i < take; ++i) {
            std::uint8_t byte = bytes[at + i];
            // payload_ keeps its size between calls, so the mask stays in step when a frame is
            // split.
            if (masked_) byte ^= mask_[payload_.size() % 4];
            payload_.push_back(static_cast<char>(byte));
          }
        }
        at += take;
        payloadLeft_ -= take;
        if (payloadLeft_ == 0) endPayload();
        break;
      }
    }
  }
}

}  // namespace tolvex::net
