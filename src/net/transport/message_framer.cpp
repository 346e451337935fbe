/*
 * Cuts outgoing messages into framed pieces and joins incoming ones again, with at most one
 * unfinished message per peer. Sending changes only the id counter; receiving works on partial_
 * and heldBytes_, which must change together. heldBytes_ is the sum of the bytes in all entries,
 * so whatever removes an entry first takes its bytes off that total.
 */
#include "net/transport/message_framer.h"

#include <algorithm>
#include <limits>

#include "net/transport/limits.h"

namespace tolvex::net {

namespace {

// Writes the highest byte first: 258 in 2 bytes becomes 1, 2. Higher bits that do not fit are cut
// off.
void putBigEndian(MessageFramer::Bytes& out, std::uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint64_t readBigEndian(std::span<const std::uint8_t> in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | in[at + static_cast<std::size_t>(i)];
  return value;
}

}  // namespace

MessageFramer::MessageFramer() : maxMessageBytes_(maxReassembledBytes) {}

void MessageFramer::setMaxMessageBytes(std::size_t bytes) { maxMessageBytes_ = std::min(bytes, maxReassembledBytes); }

std::vector<MessageFramer::Bytes> MessageFramer::frame(std::span<const std::uint8_t> message) {
  std::vector<Bytes> out;
  if (message.size() <= maxPiece) {
    Bytes whole;
    whole.reserve(message.size() + 1);
    whole.push_back(0);
    whole.insert(whole.end(), message.begin(), message.end());
    out.push_back(std::move(whole));
    return out;
  }
  // Rounds up: 120000 bytes give 2 pieces, 120001 give 3, the last carrying 1 byte.
  const std::size_t count = (message.size() + maxPiece - 1) / maxPiece;
  // Checked before the id advances, so a refused message uses none up.
  if (count > std::numeric_limits<std::uint16_t>::max()) return out;
  ++nextID_;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t begin = i * maxPiece;
    const std::size_t end = std::min(begin + maxPiece, message.size());
    Bytes piece;
    piece.reserve(pieceHeaderBytes + end - begin);
    piece.push_back(1);
    putBigEndian(piece, nextID_, 4);
    putBigEndian(piece, i, 2);
    putBigEndian(piece, count, 2);
    piece.insert(piece.end(), message.begin() + static_cast<std::ptrdiff_t>(begin),
                 message.begin() + static_cast<std::ptrdiff_t>(end));
    out.push_back(std::move(piece));
  }
  return out;
}

std::optional<MessageFramer::Bytes> MessageFramer::receive(std::span<const std::uint8_t> framed,
                                                           const std::string& peer) {
  if (framed.empty()) return std::nullopt;
  if (framed[0] == 0) {
    if (framed.size() - 1 > maxMessageBytes_) return std::nullopt;
    return Bytes(framed.begin() + 1, framed.end());
  }
  // The header takes 1 + 4 + 2 + 2 = 9 bytes, so the unchecked reads below stay inside the span.
  if (framed.size() < pieceHeaderBytes) return std::nullopt;
  const auto id = static_cast<std::uint32_t>(readBigEndian(framed, 1, 4));
  const auto index = static_cast<std::size_t>(readBigEndian(framed, 5, 2));
  const auto count = static_cast<std::size_t>(readBigEndian(framed, 7, 2));
  const auto share = framed.subspan(pieceHeaderBytes);

  auto found = partial_.find(peer);
  // held is also the next index expected, so a repeated or skipped piece does not follow. With a
  // nonzero index it is ignored and the unfinished message stays as it was.
  const bool follows = found != partial_.end() && found->second.id == id && index == found->second.held;
  if (!follows) {
    if (index != 0) return std::nullopt;
    if (found != partial_.end()) drop(found);
    // A message that could only complete past the cap would fill memory
    // before it could be refused, so it is never started.
    if (count > 0 && (count - 1) * maxPiece >= maxMessageBytes_) return std::nullopt;
    found = partial_.emplace(peer, Partial{id, 0, count, {}}).first;
  }
  Partial& entry = found->second;
  // The first test guards the subtraction in the second: setMaxMessageBytes may have lowered the
  // cap below what the entry already holds, and the unsigned difference would wrap.
  if (entry.bytes.size() > maxMessageBytes_ || share.size() > maxMessageBytes_ - entry.bytes.size() ||
      share.size() > maxAllReassembledBytes - heldBytes_) {
    drop(found);
    return std::nullopt;
  }
  entry.bytes.insert(entry.bytes.end(), share.begin(), share.end());
  heldBytes_ += share.size();
  ++entry.held;
  if (entry.held != entry.count) return std::nullopt;
  Bytes whole = std::move(entry.bytes);
  // Counted from whole, since entry.bytes has been moved from.
  heldBytes_ -= whole.size();
  partial_.erase(found);
  return whole;
}

void MessageFramer::forget(const std::string& peer) {
  if (const auto found = partial_.find(peer); found != partial_.end()) drop(found);
}

// The iterator is invalid afterwards, so callers must not use it again.
void MessageFramer::drop(std::map<std::string, Partial>::iterator entry) {
  heldBytes_ -= entry->second.bytes.size();
  partial_.erase(entry);
}

}  // namespace tolvex::net
