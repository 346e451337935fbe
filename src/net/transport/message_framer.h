// Relay messages are limited in size, so a message that host and device
// exchange through the relay travels whole when it is small and in numbered
// pieces otherwise. The framed messages pass the relay unchanged: host and
// devices frame in exactly this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tolvex::net {

// Framed message: the byte 0 and a whole message of up to maxPiece bytes, or
// any other byte and a piece: message id (32 bits), piece index and piece
// count (16 bits each), all big-endian, then the piece's share.
class MessageFramer {
 public:
  using Bytes = std::vector<std::uint8_t>;

  static constexpr std::size_t maxPiece = 60000;
  static constexpr std::size_t pieceHeaderBytes = 9;

  // Every piece but the last carries maxPiece bytes. Only a message cut into
  // pieces takes an id: the first has 1, and the ids wrap from the largest
  // value to 0. A message needing more than 65535 pieces cannot be framed and
  // gives nothing.
  MessageFramer();

  std::vector<Bytes> frame(std::span<const std::uint8_t> message);

  // The whole message that this framed message completes, if any. Pieces are
  // taken in order only, one message at a time per peer; the first piece of a
  // new message replaces an unfinished one and any other stray piece is
  // dropped. A peer may hold at most maxMessageBytes(): a message declaring
  // or reaching more is dropped whole, since no reader would accept it. A
  // piece that would take all peers together past maxAllReassembledBytes
  // drops its own peer's message.
  std::optional<Bytes> receive(std::span<const std::uint8_t> framed, const std::string& peer);

  // Drops what a peer had sent of an unfinished message, once it is gone.
  void forget(const std::string& peer);

  // The largest message taken from one peer, whole or in pieces; at most
  // maxReassembledBytes. A receiver that reads only small messages lowers it.
  void setMaxMessageBytes(std::size_t bytes);
  std::size_t maxMessageBytes() const { return maxMessageBytes_; }

  std::uint32_t nextID() const { return nextID_; }
  void setNextID(std::uint32_t id) { nextID_ = id; }
  bool isAssembling(const std::string& peer) const { return partial_.contains(peer); }
  std::size_t heldBytes() const { return heldBytes_; }

 private:
  struct Partial {
    std::uint32_t id = 0;
    std::size_t held = 0;
    std::size_t count = 0;
    Bytes bytes;
  };

  void drop(std::map<std::string, Partial>::iterator entry);

  std::uint32_t nextID_ = 0;
  std::map<std::string, Partial> partial_;
  std::size_t heldBytes_ = 0;
  std::size_t maxMessageBytes_;
};

}  // namespace tolvex::net
