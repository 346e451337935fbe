// Writing JSON straight from the field tables into one growing buffer, with
// no tree per value: the text saved games are made of. `write(out, value)`
// gives byte for byte what `dump(encode(value))` gives (compact, the keys of
// every object sorted, doubles as nlohmann prints them, invalid UTF-8
// replaced), so files written either way are identical.
//
// A type with a hand-written toJson is written through its tree, that value
// only. A document can also carry another JSON text as a Base64 string
// (beginEncoded/endEncoded): the inner text is encoded as it is produced, so
// neither is ever held whole twice.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/case_enum.h"
#include "json/field_order.h"
#include "json/json.h"

namespace tolvex::json {

// The output passed the writer's limit. Checked at every boundary, so the
// output never grows far past it.
class OutputTooLarge : public EncodeError {
 public:
  explicit OutputTooLarge(std::size_t maxBytes);
  std::size_t maxBytes() const { return maxBytes_; }

 private:
  std::size_t maxBytes_;
};

class Writer {
 public:
  // The text may be at most `maxBytes` long.
  explicit Writer(std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Room for a text of about this length, taken only as it is written.
  void reserve(std::size_t bytes) {
    settle();
    out_.reserve(bytes);
    pointAt(*target_);
  }

  // The text written so far, checked against the limit; the writer is empty
  // afterwards.
  Bytes take();

  void beginObject() {
    separate();
    put('{');
    needComma_ = false;
  }
  void endObject() {
    put('}');
    needComma_ = true;
  }
  void beginArray() {
    separate();
    put('[');
    needComma_ = false;
  }
  void endArray() {
    put(']');
    needComma_ = true;
  }

  // The name of the next member of the open object.
  void key(std::string_view name) {
    separate();
    quoted(name);
    put(':');
    needComma_ = false;
  }
  // A name known to need no escapes: printable ASCII without quotes or
  // backslashes, as the keys of field tables are.
  void plainKey(std::string_view name) {
    separate();
    std::uint8_t* to = room(name.size() + 3);
    *to++ = '"';
    std::memcpy(to, name.data(), name.size());
    to += name.size();
    *to++ = '"';
    *to++ = ':';
    cursor_ = to;
    needComma_ = false;
  }
  // A decimal number as the name ("12"), as saved stores name their entities.
  void key(std::uint64_t number) {
    separate();
    std::uint8_t* to = room(numberRoom + 3);
    *to++ = '"';
    to = digits(to, number);
    *to++ = '"';
    *to++ = ':';
    cursor_ = to;
    needComma_ = false;
  }

  void null() { literal("null"); }
  void boolean(bool value) { literal(value ? std::string_view("true") : std::string_view("false")); }
  void integer(std::int64_t value) {
    separate();
    cursor_ = digits(room(numberRoom), value);
    needComma_ = true;
  }
  void unsignedInteger(std::uint64_t value) {
    separate();
    cursor_ = digits(room(numberRoom), value);
    needComma_ = true;
  }
  // Refuses a value that is not finite with the tree's EncodeError.
  void number(double value);
  void string(std::string_view text) {
    separate();
    quoted(text);
    needComma_ = true;
  }
  void base64(const std::uint8_t* data, std::size_t size);
  // A value that exists only as a tree, dumped in place.
  void value(const Value& tree);

  // Opens a string value holding the Base64 of the JSON text written until
  // endEncoded(). The text is encoded as it grows, at each boundary().
  void beginEncoded();
  void endEncoded();
  // Between two pieces of a long text (two members of a store): where the
  // Base64 catches up and the size is checked.
  void boundary() {
    if (target_ == &scratch_) {
      if (static_cast<std::size_t>(cursor_ - scratch_.data()) >= encodeChunk) encodeScratch();
    } else if (static_cast<std::size_t>(cursor_ - out_.data()) > maxBytes_) {
      throw OutputTooLarge(maxBytes_);
    }
  }

 private:
  static constexpr std::size_t encodeChunk = 48 * 1024;
  static constexpr std::size_t firstGrowth = 1024;
  static constexpr std::size_t growthStep = 64 * 1024;
  static constexpr std::size_t numberRoom = 24;

  // The text goes to the target's storage through a cursor; the vector is
  // grown ahead of it and cut back to the cursor when the target changes.
  std::uint8_t* room(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - cursor_) < bytes) grow(bytes);
    return cursor_;
  }
  void put(char c) {
    *room(1) = static_cast<std::uint8_t>(c);
    ++cursor_;
  }
  void put(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    cursor_ += text.size();
  }
  void literal(std::string_view text) {
    separate();
    put(text);
    needComma_ = true;
  }
  template <class I>
  static std::uint8_t* digits(std::uint8_t* to, I value) {
    char* at = reinterpret_cast<char*>(to);
    return reinterpret_cast<std::uint8_t*>(std::to_chars(at, at + numberRoom, value).ptr);
  }
  void separate() {
    if (needComma_) put(',');
  }
  void grow(std::size_t bytes);
  // Cuts the target back to the cursor.
  void settle();
  // Writes on at the end of `to`.
  void pointAt(Bytes& to);
  void quoted(std::string_view text);
  void encodeScratch();

  Bytes out_;
  // Encoded text, before its Base64 is written to out_.
  Bytes scratch_;
  Bytes* target_ = &out_;
  std::uint8_t* cursor_ = nullptr;
  std::uint8_t* end_ = nullptr;
  std::size_t maxBytes_;
  bool needComma_ = false;
};

template <class T>
void write(Writer& out, const T& value);
template <class R, class Replace>
void writeRecordWith(Writer& out, const R& record, Replace&& replace);

namespace detail {

template <class R>
void writeFieldKey(Writer& out, std::string_view key) {
  if constexpr (FieldOrder<R>::plainKeys) {
    out.plainKey(key);
  } else {
    out.key(key);
  }
}

// Writes the I-th declared field; `replace(out, value)` may write the value
// itself (returning true) instead of the generic coding.
template <std::size_t I, class R, class Replace>
void writeFieldAt(Writer& out, const R& record, Replace& replace) {
  constexpr const auto& f = FieldOrder<R>::template at<I>();
  using Parts = FieldParts<std::remove_cvref_t<decltype(f)>>;
  using M = typename Parts::Member;
  const M& member = static_cast<const typename Parts::Owner&>(record).*(f.member);
  if constexpr (OptionalMember<M>) {
    if constexpr (f.mode == FieldMode::optional) {
      if (!member) return;
      writeFieldKey<R>(out, f.key);
      if (!replace(out, *member)) write(out, *member);
      return;
    }
  }
  writeFieldKey<R>(out, f.key);
  if (!replace(out, member)) write(out, member);
}

template <class T, class C>
void writeCase(Writer& out, const C& c) {
  out.beginObject();
  out.key(C::caseName);
  if constexpr (Record<C>) {
    writeRecordWith(out, c, [](Writer&, const auto&) { return false; });
  } else {
    out.beginObject();
    out.endObject();
  }
  out.endObject();
}

}  // namespace detail

// Writes the record's declared fields in ascending key order. For each
// field's value `replace(out, value)` is asked first; it returns true when it
// wrote the value itself (a part written from elsewhere than the record).
template <class R, class Replace>
void writeRecordWith(Writer& out, const R& record, Replace&& replace) {
  using Order = detail::FieldOrder<R>;
  out.beginObject();
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (detail::writeFieldAt<Order::byKey[I]>(out, record, replace), ...);
  }(std::make_index_sequence<Order::count>{});
  out.endObject();
}

template <class R>
void writeRecord(Writer& out, const R& record) {
  writeRecordWith(out, record, [](Writer&, const auto&) { return false; });
}

// The same choice of coding as Codec<T>, case for case.
template <class T>
void write(Writer& out, const T& value) {
  if constexpr (CustomJson<T>) {
    out.value(T::toJson(value));
  } else if constexpr (Record<T>) {
    writeRecord(out, value);
  } else if constexpr (Marker<T>) {
    out.beginObject();
    out.endObject();
  } else if constexpr (CaseEnum<T>) {
    if (value.value.valueless_by_exception()) throw EncodeError("Unable to encode a case enumeration without a case.");
    std::visit([&](const auto& c) { detail::writeCase<T>(out, c); }, value.value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.boolean(value);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    out.base64(value.data(), value.size());
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    out.integer(static_cast<std::int64_t>(value));
  } else if constexpr (std::is_integral_v<T>) {
    out.unsignedInteger(static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_same_v<T, double>) {
    out.number(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.string(value);
  } else if constexpr (std::is_same_v<T, Date>) {
    if (currentDateStyle() == DateStyle::iso8601) {
      out.string(formatISO8601(value));
    } else {
      out.number(value.secondsSinceReference());
    }
  } else if constexpr (std::is_same_v<T, Value>) {
    out.value(value);
  } else if constexpr (RawTextEnum<T>) {
    out.string(toText(value));
  } else if constexpr (PayloadlessCaseEnum<T>) {
    const auto& names = CaseNames<T>::names;
    const auto index = static_cast<std::size_t>(value);
    out.beginObject();
    out.key(names[index < names.size() ? index : 0]);
    out.beginObject();
    out.endObject();
    out.endObject();
  } else if constexpr (detail::IsVector<T>::value || detail::IsSet<T>::value) {
    out.beginArray();
    for (const auto& element : value) write(out, element);
    out.endArray();
  } else if constexpr (detail::IsStringMap<T>::value) {
    out.beginObject();
    for (const auto& [key, element] : value) {
      out.key(key);
      write(out, element);
    }
    out.endObject();
  } else if constexpr (detail::IsOptional<T>::value) {
    if (value) {
      write(out, *value);
    } else {
      out.null();
    }
  } else {
    out.value(Codec<T>::encode(value));
  }
}

}  // namespace tolvex::json
