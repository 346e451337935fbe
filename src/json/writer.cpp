#include "json/writer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "json/base64.h"
#include "json/utf8.h"

namespace tolvex::json {
namespace {

constexpr std::uint64_t everyByte = 0x0101010101010101ull;
constexpr std::uint64_t highBits = 0x8080808080808080ull;

// Whether any of eight bytes needs a look before it is copied: a control
// character, a quote, a backslash or a byte of a multi-byte sequence. Exact
// for the question "any"; the look itself goes byte by byte.
bool needsLook(std::uint64_t w) {
  const std::uint64_t quote = w ^ (everyByte * '"');
  const std::uint64_t backslash = w ^ (everyByte * '\\');
  const std::uint64_t control = (w - everyByte * 0x20) & ~w;
  return ((control | ((quote - everyByte) & ~quote) | ((backslash - everyByte) & ~backslash) | w) & highBits) != 0;
}

}  // namespace

OutputTooLarge::OutputTooLarge(std::size_t maxBytes)
    : EncodeError("The text would be more than " + std::to_string(maxBytes) + " bytes long."), maxBytes_(maxBytes) {}

Writer::Writer(std::size_t maxBytes) : maxBytes_(maxBytes) {}

Bytes Writer::take() {
  if (target_ != &out_) throw std::logic_error("Encoded text is still open.");
  settle();
  if (out_.size() > maxBytes_) throw OutputTooLarge(maxBytes_);
  Bytes text = std::move(out_);
  out_ = Bytes();
  pointAt(out_);
  needComma_ = false;
  return text;
}

void Writer::grow(std::size_t bytes) {
  const auto used = static_cast<std::size_t>(cursor_ - target_->data());
  // Doubling from a small start: a short text (a message, one record) does
  // not pay for zeroing a large step it never uses.
  target_->resize(used + std::max(bytes, std::clamp(used, firstGrowth, growthStep)));
  cursor_ = target_->data() + used;
  end_ = target_->data() + target_->size();
}

void Writer::settle() {
  target_->resize(static_cast<std::size_t>(cursor_ - target_->data()));
  cursor_ = end_ = target_->data() + target_->size();
}

void Writer::pointAt(Bytes& to) {
  target_ = &to;
  cursor_ = end_ = to.data() + to.size();
}

void Writer::number(double value) {
  // The tree's own refusal, with its sentence.
  if (!std::isfinite(value)) detail::writeDouble(value);
  separate();
  // nlohmann's own formatting (shortest text that reads back, "1.0" for
  // whole values, "1e-05" for small ones): the same digits as the dump.
  char* at = reinterpret_cast<char*>(room(64));
  cursor_ = reinterpret_cast<std::uint8_t*>(nlohmann::detail::to_chars(at, at + 64, value));
  needComma_ = true;
}

void Writer::quoted(std::string_view text) {
  const auto begin = static_cast<std::size_t>(cursor_ - target_->data());
  // At most six bytes per byte (\u001f), and the quotes.
  std::uint8_t* to = room(text.size() * 6 + 2);
  *to++ = '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (needsLook(w)) break;
      std::memcpy(to, p, 8);
      to += 8;
      p += 8;
    }
    if (p == end) break;
    const unsigned char c = *p;
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      *to++ = c;
      ++p;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t length = utf8::sequenceLength(p, end);
      if (length == 0) {
        // Invalid UTF-8 is replaced the way the dump replaces it.
        cursor_ = target_->data() + begin;
        put(dump(Value(std::string(text))));
        return;
      }
      std::memcpy(to, p, length);
      to += length;
      p += length;
      continue;
    }
    *to++ = '\\';
    switch (c) {
      case '"':
      case '\\':
        *to++ = c;
        break;
      case '\b':
        *to++ = 'b';
        break;
      case '\t':
        *to++ = 't';
        break;
      case '\n':
        *to++ = 'n';
        break;
      case '\f':
        *to++ = 'f';
        break;
      case '\r':
        *to++ = 'r';
        break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        *to++ = 'u';
        *to++ = '0';
        *to++ = '0';
        *to++ = static_cast<std::uint8_t>(hex[c >> 4]);
        *to++ = static_cast<std::uint8_t>(hex[c & 15]);
      }
    }
    ++p;
  }
  *to++ = '"';
  cursor_ = to;
}

void Writer::base64(const std::uint8_t* data, std::size_t size) {
  separate();
  put('"');
  settle();
  base64Append(data, size, *target_);
  pointAt(*target_);
  put('"');
  needComma_ = true;
}

void Writer::value(const Value& tree) {
  separate();
  put(dump(tree));
  needComma_ = true;
}

void Writer::beginEncoded() {
  if (target_ != &out_) throw std::logic_error("Encoded text cannot hold encoded text.");
  separate();
  put('"');
  settle();
  scratch_.clear();
  pointAt(scratch_);
  needComma_ = false;
}

void Writer::endEncoded() {
  settle();
  base64Append(scratch_.data(), scratch_.size(), out_);
  scratch_.clear();
  pointAt(out_);
  put('"');
  needComma_ = true;
  boundary();
}

void Writer::encodeScratch() {
  settle();
  const std::size_t used = base64AppendWholeGroups(scratch_.data(), scratch_.size(), out_);
  scratch_.erase(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(used));
  pointAt(scratch_);
  if (out_.size() > maxBytes_) throw OutputTooLarge(maxBytes_);
}

}  // namespace tolvex::json
