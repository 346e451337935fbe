// Follows the bytes a WebSocket client has read from a server, from the
// handshake answer on, and keeps the server's close frame. Qt 6.4 takes close
// codes 1012 to 2999 for a protocol error and then reports neither the code
// nor the reason that came with it, so the relay's words are read here from
// the frame itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tolvex::net {

class CloseFrameReader {
 public:
  struct Close {
    // Absent when the frame carried no status.
    std::optional<int> code;
    // The reason's bytes as sent: meant to be UTF-8, but nothing checks it.
    std::string reason;
  };

  // An HTTP answer longer than this is no WebSocket server's; the reader
  // then stops following the stream.
  static constexpr std::size_t maxHandshakeBytes = 64 * 1024;
  // A control frame never carries more.
  static constexpr std::size_t maxControlPayload = 125;

  // The next bytes of the stream, in the order read.
  void feed(std::span<const std::uint8_t> bytes);

  // The first close frame, once it has arrived whole.
  const std::optional<Close>& close() const { return close_; }
  // Whether the reader has stopped: after the close frame, or on a stream
  // that is no WebSocket.
  bool isDone() const { return stage_ == Stage::done; }

 private:
  enum class Stage { handshake, frameHead, payload, done };

  std::size_t headBytesNeeded() const;
  void startPayload();
  void endPayload();

  Stage stage_ = Stage::handshake;
  std::size_t handshakeBytes_ = 0;
  // How far the blank line that ends the handshake answer has been matched.
  std::size_t handshakeEndMatched_ = 0;
  std::uint8_t head_[14] = {};
  std::size_t headFilled_ = 0;
  bool isClose_ = false;
  std::uint64_t payloadLeft_ = 0;
  std::uint8_t mask_[4] = {};
  bool masked_ = false;
  std::string payload_;
  std::optional<Close> close_;
};

}  // namespace tolvex::net
