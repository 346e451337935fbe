// The one JSON coding layer of the system. Every record (components, content,
// saved games, wire messages) is written and read through it, so that the
// strictness rules live in one place:
//
//  - a missing or null required key fails; a key of the wrong type fails;
//  - booleans are never numbers and numbers never booleans;
//  - integer fields accept 2.0 and reject 2.5; unsigned 64-bit values are
//    exact and never pass through a double; doubles accept integers;
//  - unknown keys are ignored; optional fields are left out when absent and a
//    null reads as absent;
//  - non-finite doubles refuse to encode.
//
// A record declares its keys once, in a static `jsonFields()` returning the
// list of its field descriptors; the generic coding walks that declaration:
//
//   struct Position {
//     TileCoord tile;
//     static constexpr auto jsonFields() {
//       return json::fields(json::field("tile", &Position::tile));
//     }
//   };
//
// Field modes: `field` (required), `optionalField` (a std::optional member:
// absent or null reads as empty, empty is not written) and `defaultedField`
// (absent or null keeps the member's initial value, or with a third argument
// takes another member's value once the rest is read; always written).
//
// A type can instead provide `static json::Value toJson(const T&)` and
// `static T fromJson(const json::Value&)`, or be a field-less marker
// (`static constexpr bool jsonMarker = true`): written as {} and read from any
// value. Enumerations with raw texts specialise `json::EnumNames<E>`; those
// whose cases carry values are declared as in json/case_enum.h.
//
// Saved games, the largest documents, are written and read without a tree
// (json/writer.h, json/reader.h), from the same declarations and to the same
// text and outcomes.
#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/field_list.h"

namespace tolvex::json {

// nlohmann's default object type is an ordered std::map, so every dump has its
// object keys sorted ascending at every level: equal values give equal bytes.
using Value = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Parsing and dumping -------------------------------------------------

// Parses one JSON document. Refuses malformed text, NUL bytes anywhere,
// invalid UTF-8 and nesting deeper than maxNestingDepth (see limits.h) with a
// DecodeError.
Value parse(std::string_view text);
Value parse(const Bytes& bytes);

// Compact text with every object's keys sorted.
std::string dump(const Value& value);
Bytes dumpBytes(const Value& value);

// Splits the text of a plainly well-formed JSON object into (member name,
// value text) pairs without parsing the values: names of printable ASCII
// without escapes, values whose brackets balance, no NUL byte anywhere. Each
// value text still has to be parsed on its own. Absent for anything else,
// which the caller hands to the full parser. Saves read large stores this
// way: one document per record costs far less than the tree of a
// 100,000-member object.
std::optional<std::vector<std::pair<std::string_view, std::string_view>>> splitObjectMembers(std::string_view text);

inline std::string_view asText(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline Bytes toBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// ---- Dates ---------------------------------------------------------------

// A point in time as seconds since 1970-01-01T00:00:00Z.
struct Date {
  double secondsSince1970 = 0;

  static Date now();
  static constexpr double referenceOffset = 978307200.0;  // 2001-01-01 in Unix time
  double secondsSinceReference() const { return secondsSince1970 - referenceOffset; }
  static Date fromReference(double seconds) { return Date{seconds + referenceOffset}; }

  friend bool operator==(const Date&, const Date&) = default;
  friend auto operator<=>(const Date&, const Date&) = default;
};

// Saved files use ISO-8601 UTC text with whole seconds; network messages a
// number of seconds since 2001-01-01T00:00:00Z. The caller picks the form for
// one encode or decode with a DateStyleScope.
enum class DateStyle { referenceSeconds, iso8601 };

DateStyle currentDateStyle();

class DateStyleScope {
 public:
  explicit DateStyleScope(DateStyle style);
  ~DateStyleScope();
  DateStyleScope(const DateStyleScope&) = delete;
  DateStyleScope& operator=(const DateStyleScope&) = delete;

 private:
  DateStyle previous_;
};

std::string formatISO8601(Date date);
std::optional<Date> parseISO8601(std::string_view text);

// ---- Enumerations with raw texts -----------------------------------------

// Specialise with `static constexpr std::array<std::string_view, N> names`,
// indexed by the enumerator's underlying value (0, 1, 2, ...).
template <class E>
struct EnumNames;

template <class E>
concept RawTextEnum = std::is_enum_v<E> && requires { EnumNames<E>::names; };

template <RawTextEnum E>
constexpr std::string_view toText(E value) {
  const auto index = static_cast<std::size_t>(value);
  return index < EnumNames<E>::names.size() ? EnumNames<E>::names[index] : std::string_view{};
}

template <RawTextEnum E>
constexpr std::optional<E> enumFromText(std::string_view text) {
  const auto& names = EnumNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <RawTextEnum E>
constexpr auto allCases() {
  std::array<E, EnumNames<E>::names.size()> cases{};
  for (std::size_t i = 0; i < cases.size(); ++i) cases[i] = static_cast<E>(i);
  return cases;
}

// ---- Enumerations without raw values (one-key objects) -------------------

// Writes a case as {"name": payload}; the payload of a case without values is
// an empty object, labelled values are keys, unlabelled ones "_0", "_1", ...
Value taggedCase(std::string_view name, Value payload = Value::object());

// Finds the one key of `value` that names a case; keys that name no case are
// ignored. Fails with "Invalid number of keys found, expected one." when none
// or several are present. Returns the index into `caseNames`.
std::size_t readCase(const Value& value, std::initializer_list<std::string_view> caseNames);

std::size_t readCase(const Value& value, const std::string_view* caseNames, std::size_t count);

// The payload of the case `name` found by readCase; it must be an object
// (a case without values holds {}), anything else fails.
const Value& casePayload(const Value& value, std::string_view name);

// ---- Field descriptors ---------------------------------------------------

enum class FieldMode { required, optional, defaulted };

template <class T, class M>
struct Field {
  std::string_view key;
  M T::*member;
  FieldMode mode;
  // Defaulted only: the member whose value an absent key takes.
  M T::*fallback = nullptr;
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member) {
  return {key, member, FieldMode::required};
}
template <class T, class M>
constexpr Field<T, M> optionalField(std::string_view key, M T::*member) {
  return {key, member, FieldMode::optional};
}
template <class T, class M>
constexpr Field<T, M> defaultedField(std::string_view key, M T::*member) {
  return {key, member, FieldMode::defaulted};
}
// Absent or null takes the value `fallback` holds once the other fields are
// read: a pool read without its current value starts full.
template <class T, class M>
constexpr Field<T, M> defaultedField(std::string_view key, M T::*member, M T::*fallback) {
  return {key, member, FieldMode::defaulted, fallback};
}

template <class T>
concept Record = requires { T::jsonFields(); };

template <class T>
concept CustomJson = requires(const T& t, const Value& v) {
  { T::toJson(t) } -> std::same_as<Value>;
  { T::fromJson(v) } -> std::same_as<T>;
};

template <class T>
concept Marker = requires { requires T::jsonMarker; };

// ---- Codecs --------------------------------------------------------------

template <class T, class Enable = void>
struct Codec;

namespace detail {
[[noreturn]] void typeMismatch(const Value& value, std::string_view expected);
std::string describeKind(const Value& value);
std::int64_t readSigned(const Value& value, std::int64_t min, std::int64_t max);
std::uint64_t readUnsigned(const Value& value, std::uint64_t max);
double readDouble(const Value& value);
Value writeDouble(double value);
// Prefixes the path of a failing nested decode, so that the message names
// where in the document the fault is ("tile.y: ...").
[[noreturn]] void rethrowWithKey(const DecodeError& error, std::string_view key);
[[noreturn]] void rethrowWithIndex(const DecodeError& error, std::size_t index);
[[noreturn]] void missingKey(std::string_view key);
[[noreturn]] void invalidEnumText(const std::string& text);
// Out-of-line member access: the record coding below is instantiated for
// every record type, so everything that touches nlohmann's internals is kept
// in one compiled place instead of being inlined into each field.
const Value* findMember(const Value& object, std::string_view key);
void setMember(Value& object, std::string_view key, Value&& value);
Value makeObject();
Value makeArray();
void append(Value& array, Value&& element);
bool readBool(const Value& value);
std::string readString(const Value& value);
Value writeSigned(std::int64_t value);
Value writeUnsigned(std::uint64_t value);
Value writeBool(bool value);
Value writeString(const std::string& value);
}  // namespace detail

template <class T>
Value encode(const T& value) {
  return Codec<T>::encode(value);
}

template <class T>
T decode(const Value& value) {
  return Codec<T>::decode(value);
}

template <class T>
std::string encodeText(const T& value) {
  return dump(encode(value));
}

template <class T>
T decodeText(std::string_view text) {
  return decode<T>(parse(text));
}

template <>
struct Codec<bool> {
  static Value encode(bool v) { return detail::writeBool(v); }
  static bool decode(const Value& v) { return detail::readBool(v); }
};

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && std::is_signed_v<I>>> {
  static Value encode(I v) { return detail::writeSigned(static_cast<std::int64_t>(v)); }
  static I decode(const Value& v) {
    return static_cast<I>(detail::readSigned(v, std::numeric_limits<I>::min(), std::numeric_limits<I>::max()));
  }
};

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && std::is_unsigned_v<I> && !std::is_same_v<I, bool>>> {
  static Value encode(I v) { return detail::writeUnsigned(static_cast<std::uint64_t>(v)); }
  static I decode(const Value& v) { return static_cast<I>(detail::readUnsigned(v, std::numeric_limits<I>::max())); }
};

template <>
struct Codec<double> {
  static Value encode(double v) { return detail::writeDouble(v); }
  static double decode(const Value& v) { return detail::readDouble(v); }
};

template <>
struct Codec<std::string> {
  static Value encode(const std::string& v) { return detail::writeString(v); }
  static std::string decode(const Value& v) { return detail::readString(v); }
};

template <>
struct Codec<Date> {
  static Value encode(const Date& v);
  static Date decode(const Value& v);
};

// Raw bytes travel as Base64 text (standard alphabet, padded).
template <>
struct Codec<Bytes> {
  static Value encode(const Bytes& v);
  static Bytes decode(const Value& v);
};

template <>
struct Codec<Value> {
  static Value encode(const Value& v) { return v; }
  static Value decode(const Value& v) { return v; }
};

template <RawTextEnum E>
struct Codec<E> {
  static Value encode(E v) { return detail::writeString(std::string(toText(v))); }
  static E decode(const Value& v) {
    const std::string text = detail::readString(v);
    if (auto e = enumFromText<E>(text)) return *e;
    detail::invalidEnumText(text);
  }
};

// Enumerations without raw values whose cases carry nothing: each case is
// written as a one-key object holding {} ({"crit":{}}). Specialise
// `CaseNames<E>` with `static constexpr std::array<std::string_view, N> names`
// indexed by the enumerator's value.
template <class E>
struct CaseNames;

template <class E>
concept PayloadlessCaseEnum = std::is_enum_v<E> && requires { CaseNames<E>::names; };

template <PayloadlessCaseEnum E>
struct Codec<E> {
  static Value encode(E v) {
    const auto& names = CaseNames<E>::names;
    const auto index = static_cast<std::size_t>(v);
    return taggedCase(names[index < names.size() ? index : 0]);
  }
  static E decode(const Value& v) {
    const auto& names = CaseNames<E>::names;
    const auto index = readCase(v, names.data(), names.size());
    casePayload(v, names[index]);
    return static_cast<E>(index);
  }
};

template <class T>
struct Codec<std::vector<T>, std::enable_if_t<!std::is_same_v<T, std::uint8_t>>> {
  static Value encode(const std::vector<T>& v) {
    Value out = detail::makeArray();
    for (const auto& element : v) detail::append(out, Codec<T>::encode(element));
    return out;
  }
  static std::vector<T> decode(const Value& v) {
    if (!v.is_array()) detail::typeMismatch(v, "an array");
    std::vector<T> out;
    out.reserve(v.size());
    std::size_t index = 0;
    for (const auto& element : v) {
      try {
        out.push_back(Codec<T>::decode(element));
      } catch (const DecodeError& e) {
        detail::rethrowWithIndex(e, index);
      }
      ++index;
    }
    return out;
  }
};

// Sets are written sorted, so equal sets always give identical JSON.
template <class T>
struct Codec<std::set<T>> {
  static Value encode(const std::set<T>& v) {
    Value out = detail::makeArray();
    for (const auto& element : v) detail::append(out, Codec<T>::encode(element));
    return out;
  }
  static std::set<T> decode(const Value& v) {
    auto list = Codec<std::vector<T>>::decode(v);
    return std::set<T>(list.begin(), list.end());
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static Value encode(const std::map<std::string, T>& v) {
    Value out = detail::makeObject();
    for (const auto& [key, element] : v) detail::setMember(out, key, Codec<T>::encode(element));
    return out;
  }
  static std::map<std::string, T> decode(const Value& v) {
    if (!v.is_object()) detail::typeMismatch(v, "an object");
    std::map<std::string, T> out;
    for (const auto& [key, element] : v.items()) {
      try {
        out.emplace(key, Codec<T>::decode(element));
      } catch (const DecodeError& e) {
        detail::rethrowWithKey(e, key);
      }
    }
    return out;
  }
};

// An optional outside a record field (inside arrays, say): null is empty.
template <class T>
struct Codec<std::optional<T>> {
  static Value encode(const std::optional<T>& v) { return v ? Codec<T>::encode(*v) : Value(nullptr); }
  static std::optional<T> decode(const Value& v) {
    if (v.is_null()) return std::nullopt;
    return Codec<T>::decode(v);
  }
};

template <CustomJson T>
struct Codec<T> {
  static Value encode(const T& v) { return T::toJson(v); }
  static T decode(const Value& v) { return T::fromJson(v); }
};

template <Marker T>
  requires(!CustomJson<T>)
struct Codec<T> {
  static Value encode(const T&) { return detail::makeObject(); }
  static T decode(const Value&) { return T{}; }
};

namespace detail {

// `R` is the record or a type derived from it, so that a record can list the
// fields of a base it shares with another type.
template <class R, class T, class M>
void writeField(Value& out, const R& record, const Field<T, M>& f) {
  const M& member = static_cast<const T&>(record).*(f.member);
  if constexpr (requires { member.has_value(); typename M::value_type; }) {
    if (f.mode == FieldMode::optional) {
      if (member) setMember(out, f.key, Codec<typename M::value_type>::encode(*member));
      return;
    }
  }
  setMember(out, f.key, Codec<M>::encode(member));
}

template <class R, class T, class M>
void readField(const Value& object, R& record, const Field<T, M>& f, bool absentKeepsDefault) {
  const Value* it = findMember(object, f.key);
  const bool absent = it == nullptr;
  M& member = static_cast<T&>(record).*(f.member);
  if (absent) {
    if (absentKeepsDefault) return;
    switch (f.mode) {
      case FieldMode::required:
        missingKey(f.key);
      case FieldMode::optional:
        if constexpr (requires { member.reset(); }) member.reset();
        return;
      case FieldMode::defaulted:
        return;
    }
  }
  try {
    if constexpr (requires { member.has_value(); typename M::value_type; }) {
      if (f.mode == FieldMode::optional) {
        member = Codec<typename M::value_type>::decode(*it);
        return;
      }
    }
    member = Codec<M>::decode(*it);
  } catch (const DecodeError& e) {
    rethrowWithKey(e, f.key);
  }
}

template <class R, class T, class M>
void readFallback(const Value& object, R& record, const Field<T, M>& f) {
  if (f.fallback && !findMember(object, f.key)) static_cast<T&>(record).*(f.member) = record.*(f.fallback);
}

template <class... F, class Fn>
void forEachField(const FieldList<F...>& fields, Fn&& fn) {
  fields.forEach(fn);
}

}  // namespace detail

template <class T>
Value encodeRecord(const T& record) {
  Value out = detail::makeObject();
  detail::forEachField(T::jsonFields(), [&](const auto& f) { detail::writeField(out, record, f); });
  return out;
}

// How a record's absent keys are read.
enum class Absent {
  // As each field's mode says: a required key fails.
  byFieldMode,
  // Every absent key keeps the record's default, required or not: for older
  // documents that kept the same fields elsewhere, or only some of them.
  keepsDefault,
};

// Reads the declared fields into `record`, which holds the defaults.
template <class T>
void decodeRecordInto(const Value& value, T& record, Absent absent = Absent::byFieldMode) {
  if (!value.is_object()) detail::typeMismatch(value, "an object");
  const bool keep = absent == Absent::keepsDefault;
  detail::forEachField(T::jsonFields(), [&](const auto& f) { detail::readField(value, record, f, keep); });
  if (!keep) detail::forEachField(T::jsonFields(), [&](const auto& f) { detail::readFallback(value, record, f); });
}

template <Record T>
  requires(!CustomJson<T>)
struct Codec<T> {
  static Value encode(const T& v) { return encodeRecord(v); }
  static T decode(const Value& v) {
    T record{};
    decodeRecordInto(v, record);
    return record;
  }
};

// ---- Reading helpers for hand-written decoders ---------------------------

// Reads `key` of `object` as T; a missing or null key fails.
template <class T>
T required(const Value& object, std::string_view key) {
  if (!object.is_object()) detail::typeMismatch(object, "an object");
  const Value* it = detail::findMember(object, key);
  if (!it) detail::missingKey(key);
  try {
    return Codec<T>::decode(*it);
  } catch (const DecodeError& e) {
    detail::rethrowWithKey(e, key);
  }
}

// Reads `key` of `object` as T; missing or null is empty, a wrong type fails.
template <class T>
std::optional<T> optional(const Value& object, std::string_view key) {
  if (!object.is_object()) detail::typeMismatch(object, "an object");
  const Value* it = detail::findMember(object, key);
  if (!it) return std::nullopt;
  try {
    return Codec<T>::decode(*it);
  } catch (const DecodeError& e) {
    detail::rethrowWithKey(e, key);
  }
}

template <class T>
T valueOr(const Value& object, std::string_view key, T fallback) {
  auto v = optional<T>(object, key);
  return v ? std::move(*v) : std::move(fallback);
}

}  // namespace tolvex::json
