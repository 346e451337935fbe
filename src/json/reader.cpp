/*
 * Walks a cursor once over JSON text, with a bounds check before reading, and hands back scalars,
 * strings and container steps to the typed readers that drive it. Callers normally peek for the
 * kind, then call the matching method; objects and arrays are a begin call followed by next calls
 * until one returns false. The cursor, the nesting depth and one scratch string are the state
 * shared between calls. Text that doesn't fit ends in an Unstreamable exception instead of an
 * error value, so a returned result needs no status check.
 */
#include "json/reader.h"

#include <array>
#include <charconv>
#include <cstring>

#include "json/base64.h"
#include "json/limits.h"
#include "json/utf8.h"

namespace tolvex::json {
namespace {

// Bytes a string literal holds as they are: printable ASCII but the quote
// and the backslash.
constexpr std::array<bool, 256> plainInString = [] {
  // Bytes from 0x80 up stay false, so they leave the fast loops and go through the UTF-8 check.
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
  return table;
}();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The scalar must not be a surrogate; escapeInto sees to that. For example, 0x20AC takes the
// three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t scalar) {
  if (scalar < 0x80) {
    out += static_cast<char>(scalar);
  } else if (scalar < 0x800) {
    out += static_cast<char>(0xC0 | (scalar >> 6));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  } else if (scalar < 0x10000) {
    out += static_cast<char>(0xE0 | (scalar >> 12));
    out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (scalar >> 18));
    out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  }
}

}  // namespace

Reader::Reader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") at_ += 3;
}

void Reader::giveUp() { throw Unstreamable(); }

// Paired with the decrement in nextItem when the bracket closes. Depth 256 still passes, 257 gives
// up, which also bounds the recursion in skip.
void Reader::enter() {
  // Counted as the parser's pre-scan counts it: the outermost bracket is 1.
  if (++depth_ > maxNestingDepth) giveUp();
}

// Whitespace is skipped before the character but not after it; whatever reads next has to do that.
void Reader::expect(char c) {
  skipSpace();
  if (at_ == end_ || *at_ != c) giveUp();
  ++at_;
}

// What follows the literal isn't looked at here: in "nullx" the x is refused by the next step,
// which wants a comma, a closing bracket or the end.
void Reader::null() {
  if (end_ - at_ < 4 || std::memcmp(at_, "null", 4) != 0) giveUp();
  at_ += 4;
}

bool Reader::boolean() {
  if (end_ - at_ >= 4 && std::memcmp(at_, "true", 4) == 0) {
    at_ += 4;
    return true;
  }
  if (end_ - at_ >= 5 && std::memcmp(at_, "false", 5) == 0) {
    at_ += 5;
    return false;
  }
  giveUp();
}

// The grammar is checked by hand first because from_chars is laxer and would take "01" or "1.". A
// leading zero ends the whole part, so "01" reads as 0 and the leftover 1 makes the next step give
// up.
Value Reader::number() {
  const char* start = at_;
  const char* p = at_;
  if (p != end_ && *p == '-') ++p;
  if (p == end_) giveUp();
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    while (p != end_ && isDigit(*p)) ++p;
  } else {
    giveUp();
  }
  bool whole = true;
  if (p != end_ && *p == '.') {
    whole = false;
    ++p;
    if (p == end_ || !isDigit(*p)) giveUp();
    while (p != end_ && isDigit(*p)) ++p;
  }
  if (p != end_ && (*p == 'e' || *p == 'E')) {
    whole = false;
    ++p;
    if (p != end_ && (*p == '+' || *p == '-')) ++p;
    if (p == end_ || !isDigit(*p)) giveUp();
    while (p != end_ && isDigit(*p)) ++p;
  }
  at_ = p;
  // As the parser types numbers: whole ones as unsigned or (with a sign)
  // signed 64-bit values while they fit, everything else as a double.
  if (whole) {
    // A whole number too big for its type falls through to the double below: 18446744073709551615
    // stays unsigned, 18446744073709551616 becomes a double.
    if (*start == '-') {
      std::int64_t v = 0;
      if (std::from_chars(start, p, v).ec == std::errc{}) return Value(v);
    } else {
      std::uint64_t v = 0;
      if (std::from_chars(start, p, v).ec == std::errc{}) return Value(v);
    }
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(start, p, v);
  // Out of range either way: the parser refuses an overflow, and its reading
  // of an underflow is left to it.
  if (ec != std::errc{} || end != p) giveUp();
  return Value(v);
}

// Expects the cursor on the opening quote. Without escapes the result is a view straight into the
// input and nothing is copied; after the first escape it is a view of scratch_, which a later
// string or key may overwrite. Without Keep, text with escapes is checked but returned as an empty
// view.
template <bool Keep>
std::string_view Reader::scanString() {
  const auto* p = reinterpret_cast<const unsigned char*>(at_ + 1);
  const auto* end = reinterpret_cast<const unsigned char*>(end_);
  const auto* start = p;
  while (true) {
    while (p != end && plainInString[*p]) ++p;
    if (p == end) giveUp();
    if (*p == '"') {
      at_ = reinterpret_cast<const char*>(p + 1);
      return {reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start)};
    }
    // Both cases go on to the second loop, which decodes the escape or refuses the control
    // character.
    if (*p < 0x80) break;  // an escape or a control character
    const std::size_t length = utf8::sequenceLength(p, end);
    if (length == 0) giveUp();
    p += length;
  }

  // With escapes the text is rebuilt in the scratch.
  std::string* out = nullptr;
  if constexpr (Keep) {
    // Saves the stretch already scanned, since the second loop appends only from the escape
    // onwards.
    scratch_.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
    out = &scratch_;
  }
  at_ = reinterpret_cast<const char*>(p);
  while (true) {
    const char* run = at_;
    while (at_ != end_ && plainInString[static_cast<unsigned char>(*at_)]) ++at_;
    if (out) out->append(run, static_cast<std::size_t>(at_ - run));
    if (at_ == end_) giveUp();
    const auto c = static_cast<unsigned char>(*at_);
    if (c == '"') {
      ++at_;
      return out ? std::string_view(*out) : std::string_view();
    }
    if (c == '\\') {
      if (!escapeInto(out)) giveUp();
    } else if (c < 0x20) {
      giveUp();
    } else {
      const std::size_t length = utf8::sequenceLength(reinterpret_cast<const unsigned char*>(at_),
                                                      reinterpret_cast<const unsigned char*>(end_));
      if (length == 0) giveUp();
      if (out) out->append(at_, length);
      at_ += length;
    }
  }
}

// A null `out` means check only. On false the cursor may already have moved, so the caller has to
// give up, not retry.
bool Reader::escapeInto(std::string* out) {
  // At the backslash.
  if (end_ - at_ < 2) return false;
  const char kind = at_[1];
  at_ += 2;
  char plain = 0;
  switch (kind) {
    case '"':
    case '\\':
    case '/':
      plain = kind;
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      return false;
  }
  if (kind != 'u') {
    if (out) *out += plain;
    return true;
  }
  // Reads four hex digits and moves the cursor only if all are valid.
  const auto hex4 = [&](std::uint32_t& value) {
    if (end_ - at_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexValue(at_[i]);
      if (digit < 0) return false;
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    at_ += 4;
    return true;
  };
  std::uint32_t scalar = 0;
  if (!hex4(scalar)) return false;
  // A low surrogate with no high one before it is not a character.
  if (scalar >= 0xDC00 && scalar <= 0xDFFF) return false;
  if (scalar >= 0xD800 && scalar <= 0xDBFF) {
    // A high surrogate must be followed by an escaped low one.
    if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
    at_ += 2;
    std::uint32_t low = 0;
    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
    // Each half carries ten bits. D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    scalar = 0x10000 + ((scalar - 0xD800) << 10) + (low - 0xDC00);
  }
  if (out) appendUtf8(*out, scalar);
  return true;
}

// Doesn't skip whitespace, so the cursor must already be on the quote, as it is after peek.
std::string_view Reader::string() {
  if (at_ == end_ || *at_ != '"') giveUp();
  return scanString<true>();
}

void Reader::base64(Bytes& out) {
  if (at_ == end_ || *at_ != '"') giveUp();
  const char* start = at_ + 1;
  const auto* close = static_cast<const char*>(std::memchr(start, '"', static_cast<std::size_t>(end_ - start)));
  // Anything but the alphabet (an escape, say) fails to decode: the tree
  // then reads it.
  if (!close || !base64DecodeInto(std::string_view(start, static_cast<std::size_t>(close - start)), out)) giveUp();
  at_ = close + 1;
}

void Reader::beginObject() {
  expect('{');
  enter();
}

// The key may lie in scratch_, so use or copy it before reading the value. A trailing comma is
// caught here, because a quote must follow it.
bool Reader::nextMember(bool& first, std::string_view& key) {
  if (!nextItem(first, '}')) return false;
  skipSpace();
  if (at_ == end_ || *at_ != '"') giveUp();
  key = scanString<true>();
  expect(':');
  return true;
}

void Reader::beginArray() {
  expect('[');
  enter();
}

bool Reader::nextElement(bool& first) { return nextItem(first, ']'); }

// Ends the object or array at `close` (false), or steps over the comma before
// every item but the first (true).
bool Reader::nextItem(bool& first, char close) {
  skipSpace();
  if (at_ == end_) giveUp();
  if (*at_ == close) {
    // Reached for an empty container too, where `first` is still true.
    first = false;
    ++at_;
    --depth_;
    return false;
  }
  // Nothing is consumed before the first item, so a stray comma, as in "[,1]", is left for the
  // item's own reader to refuse.
  if (first) {
    first = false;
    return true;
  }
  if (*at_ != ',') giveUp();
  ++at_;
  return true;
}

// Numbers are still converted, so one that overflows gives up even in a skipped value. Keys inside
// skipped objects may overwrite scratch_, which ends the life of an earlier key or string view.
void Reader::skip() {
  switch (peek()) {
    case Kind::object: {
      beginObject();
      bool first = true;
      std::string_view key;
      while (nextMember(first, key)) skip();
      return;
    }
    case Kind::array: {
      beginArray();
      bool first = true;
      while (nextElement(first)) skip();
      return;
    }
    case Kind::string:
      scanString<false>();
      return;
    case Kind::number:
      number();
      return;
    case Kind::boolean:
      boolean();
      return;
    case Kind::null:
      null();
      return;
  }
}

// The view points into the input, not scratch_, so later reads leave it intact.
std::string_view Reader::valueText() {
  skipSpace();
  const char* start = at_;
  skip();
  return {start, static_cast<std::size_t>(at_ - start)};
}

Value Reader::valueTree() {
  const std::string_view text = valueText();
  try {
    return Value::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception&) {
    // Turns the library's exceptions into the one that readInOnePass catches.
    giveUp();
  }
}

// Without this, "1 2" would pass as the number 1.
void Reader::finish() {
  skipSpace();
  if (at_ != end_) giveUp();
}

}  // namespace tolvex::json
