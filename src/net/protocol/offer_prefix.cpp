/*
 * Runs a byte-at-a-time state machine over JSON text that may arrive cut anywhere, so its progress
 * is kept in members between calls to look. Bytes inside strings and scalars are consumed by look
 * itself; the rest go to structural, which checks them against expect_ and keeps open_ as the
 * stack of brackets. The endOf functions close a token or container and set what may follow. Once
 * refused_ is set, look reads nothing more.
 */
#include "net/protocol/offer_prefix.h"

#include <charconv>
#include <string_view>

#include "json/limits.h"
#include "net/protocol/net_message.h"

namespace tolvex::net {
namespace {

// Keys and numbers this long are not the ones looked for.
constexpr std::size_t maxHeldToken = 32;

constexpr std::string_view payloadKey = "_0";
constexpr std::string_view versionKey = "protocolVersion";
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isSpace(std::uint8_t byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }

// Numbers and the words true, false and null.
bool startsScalar(std::uint8_t byte) {
  return byte == '-' || (byte >= '0' && byte <= '9') || byte == 't' || byte == 'f' || byte == 'n';
}
bool continuesScalar(std::uint8_t byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || byte == 'E' || byte == '+' || byte == '-' ||
         byte == '.';
}

}  // namespace

void OfferPrefix::look(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size() && !refused_; ++i) {
    const std::uint8_t byte = bytes[i];
    // The reader skips a byte order mark at the very start.
    if (seen_ < byteOrderMark.size() && seen_ == markSeen_) {
      // The two counters stay equal only while every byte has matched the mark. A first byte that
      // differs raises seen_ alone, which ends the check for good and lets that byte be read as
      // text; a mark broken off after one or two matches is refused.
      ++seen_;
      if (byte == static_cast<std::uint8_t>(byteOrderMark[markSeen_])) {
        ++markSeen_;
        continue;
      }
      if (markSeen_ > 0) {
        refused_ = true;
        break;
      }
    }
    switch (in_) {
      case In::string:
        if (escaped_) {
          escaped_ = false;
        } else if (byte == '\\') {
          escaped_ = true;
          // An escaped key is left to the decoder.
          if (stringIsKey_) tokenOverflow_ = true;
        } else if (byte == '"') {
          in_ = In::structure;
          if (stringIsKey_) {
            endOfKey();
          } else {
            endOfValue();
          }
        } else if (byte < 0x20) {
          refused_ = true;
        } else if (stringIsKey_ && !tokenOverflow_) {
          if (token_.size() < maxHeldToken) {
            token_.push_back(static_cast<char>(byte));
          } else {
            tokenOverflow_ = true;
          }
        }
        break;
      case In::scalar:
        if (continuesScalar(byte)) {
          if (token_.size() < maxHeldToken) {
            token_.push_back(static_cast<char>(byte));
          } else {
            tokenOverflow_ = true;
          }
          break;
        }
        // A scalar has no closing byte of its own: in 7} the brace both ends the number and closes
        // the object, so it must be handled again as structure.
        endOfScalar();
        if (!refused_) structural(byte);
        break;
      case In::structure:
        structural(byte);
        break;
    }
  }
}

void OfferPrefix::structural(std::uint8_t byte) {
  if (isSpace(byte)) return;
  switch (expect_) {
    case Expect::nothing:
      refused_ = true;
      return;
    case Expect::value:
      if (open_.empty() && byte != '{') {
        // A document that is not an object is no message.
        refused_ = true;
        return;
      }
      if (byte == '{' || byte == '[') {
        if (open_.size() >= json::maxNestingDepth) {
          refused_ = true;
          return;
        }
        open_.push_back(byte);
        expect_ = byte == '{' ? Expect::keyOrEnd : Expect::value;
        return;
      }
      if (byte == ']' && !open_.empty() && open_.back() == '[') {
        // An empty array (or a trailing comma, which the decoder judges).
        open_.pop_back();
        endOfValue();
        return;
      }
      if (byte == '"') {
        in_ = In::string;
        stringIsKey_ = false;
        return;
      }
      if (startsScalar(byte)) {
        in_ = In::scalar;
        token_.assign(1, static_cast<char>(byte));
        tokenOverflow_ = false;
        return;
      }
      refused_ = true;
      return;
    case Expect::keyOrEnd:
      if (byte == '}') {
        // keyOrEnd is set only just after a brace is pushed, so open_ cannot be empty here.
        open_.pop_back();
        endOfValue();
        return;
      }
      [[fallthrough]];
    case Expect::key:
      if (byte != '"') {
        refused_ = true;
        return;
      }
      in_ = In::string;
      stringIsKey_ = true;
      token_.clear();
      tokenOverflow_ = false;
      return;
    case Expect::colon:
      if (byte != ':') {
        refused_ = true;
        return;
      }
      expect_ = Expect::value;
      return;
    case Expect::commaOrEnd: {
      // endOfValue asks for commaOrEnd only while a bracket is open, which makes back() valid.
      const std::uint8_t closing = open_.back() == '{' ? '}' : ']';
      if (byte == ',') {
        expect_ = open_.back() == '{' ? Expect::key : Expect::value;
      } else if (byte == closing) {
        open_.pop_back();
        endOfValue();
      } else {
        refused_ = true;
      }
      return;
    }
  }
}

void OfferPrefix::endOfValue() { expect_ = open_.empty() ? Expect::nothing : Expect::commaOrEnd; }

void OfferPrefix::endOfKey() {
  const std::size_t level = open_.size();
  std::optional<std::string> key;
  if (!tokenOverflow_) key = token_;
  // Stored even when unknown, so an earlier sibling's key cannot stand in for this one.
  if (level >= 1 && level <= 3) keys_[level - 1] = key;
  // The first member of the document names the message.
  if (level == 1 && !sawRootKey_) {
    sawRootKey_ = true;
    // An unreadable key is let through, but keys_[0] is then empty and no version is taken from
    // under it.
    if (key && *key != NetMessage::OfferWorld::caseName) refused_ = true;
  }
  expect_ = Expect::colon;
}

void OfferPrefix::endOfScalar() {
  in_ = In::structure;
  // Arrays set no keys, so keys_ may hold older ones; requiring three open objects rules that out.
  // With protocolVersion 7 inside _0 inside the offer's member, all three keys match and version_
  // becomes 7. The first match wins.
  if (!version_ && !tokenOverflow_ && open_.size() == 3 && open_[0] == '{' && open_[1] == '{' && open_[2] == '{' &&
      keys_[0] == NetMessage::OfferWorld::caseName && keys_[1] == payloadKey && keys_[2] == versionKey) {
    std::int64_t value = 0;
    const auto* first = token_.data();
    const auto* last = token_.data() + token_.size();
    // The whole token must be an integer in range: 7.0 stops at the dot, end differs from last,
    // and version_ stays unset.
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc() && end == last) version_ = value;
  }
  endOfValue();
}

}  // namespace tolvex::net
