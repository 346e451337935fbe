// Reading JSON text straight into typed values in one pass: no tree, no
// separate scan for nesting (the depth is counted while reading), Base64
// decoded straight from the text. Saved games are read this way.
//
// It is a fast path, not a second set of rules. It reads only text that is
// plainly well-formed, of the kinds the types expect; anywhere else (a fault
// of any kind, a duplicate key, a null where a value is needed) it gives up
// with Unstreamable, and the caller reads the same text through the tree
// (parse + Codec), which gives the strict layer's outcome and error sentence.
// What it does read, it reads exactly as the tree would: the same numbers,
// texts, defaults and absences.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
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

// The text leaves the one-pass reader's path; read it through the tree.
class Unstreamable : public std::exception {
 public:
  const char* what() const noexcept override { return "The text is left to the full parser."; }
};

class Reader {
 public:
  enum class Kind { null, boolean, number, string, array, object };

  // Reads `text`, which must outlive the reader. A leading UTF-8 byte order
  // mark is skipped, as the parser skips it.
  explicit Reader(std::string_view text);

  [[noreturn]] static void giveUp();

  // The kind of the next value, after any whitespace.
  Kind peek() {
    skipSpace();
    if (at_ == end_) giveUp();
    switch (*at_) {
      case '{':
        return Kind::object;
      case '[':
        return Kind::array;
      case '"':
        return Kind::string;
      case 't':
      case 'f':
        return Kind::boolean;
      case 'n':
        return Kind::null;
      default:
        if (*at_ == '-' || (*at_ >= '0' && *at_ <= '9')) return Kind::number;
        giveUp();
    }
  }

  void null();
  bool boolean();
  // The number as the parser types it: unsigned, integer or float.
  Value number();
  // The unescaped text; valid until the next string or key is read.
  std::string_view string();
  // A string of Base64 decoded straight from the text into `out`.
  void base64(Bytes& out);

  // `first` starts true for each object or array and is kept by the caller.
  void beginObject();
  bool nextMember(bool& first, std::string_view& key);
  void beginArray();
  bool nextElement(bool& first);

  // Steps over one value of any kind, checking it as strictly as the rest.
  void skip();
  // The text of the next value, stepped over.
  std::string_view valueText();
  // The next value as a tree. Its text has passed every check on the way,
  // so the parser's own pre-scans are not run again.
  Value valueTree();
  // Nothing but whitespace may follow.
  void finish();

 private:
  bool nextItem(bool& first, char close);
  void skipSpace() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }
  void enter();
  void expect(char c);
  // Reads a string literal at `at_`; with Keep, its unescaped text.
  template <bool Keep>
  std::string_view scanString();
  bool escapeInto(std::string* out);

  const char* at_;
  const char* end_;
  std::size_t depth_ = 0;
  std::string scratch_;
};

template <class T>
T read(Reader& in);

namespace detail {

// Through the tree, from the value's own text.
template <class T>
T readThroughTree(Reader& in) {
  return Codec<T>::decode(in.valueTree());
}

template <class R, std::size_t I>
void readFieldAt(Reader& in, R& record) {
  constexpr const auto& f = FieldOrder<R>::template at<I>();
  using Parts = FieldParts<std::remove_cvref_t<decltype(f)>>;
  using M = typename Parts::Member;
  M& member = static_cast<typename Parts::Owner&>(record).*(f.member);
  if constexpr (OptionalMember<M>) {
    if constexpr (f.mode == FieldMode::optional) {
      member = read<typename M::value_type>(in);
      return;
    }
  }
  member = read<M>(in);
}

// A field whose key is absent or null, once the others are read: as
// readField and readFallback treat it.
template <class R, std::size_t I>
void readAbsentAt(R& record) {
  constexpr const auto& f = FieldOrder<R>::template at<I>();
  using Parts = FieldParts<std::remove_cvref_t<decltype(f)>>;
  auto& member = static_cast<typename Parts::Owner&>(record).*(f.member);
  if constexpr (f.mode == FieldMode::required) {
    Reader::giveUp();
  } else if constexpr (f.mode == FieldMode::optional) {
    if constexpr (requires { member.reset(); }) member.reset();
  } else if constexpr (f.fallback != nullptr) {
    member = record.*(f.fallback);
  }
}

template <class R>
struct FieldReaders {
  using Order = FieldOrder<R>;
  static constexpr auto present = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<void (*)(Reader&, R&), Order::count>{&readFieldAt<R, I>...};
  }(std::make_index_sequence<Order::count>{});
  static constexpr auto absent = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<void (*)(R&), Order::count>{&readAbsentAt<R, I>...};
  }(std::make_index_sequence<Order::count>{});
};

// The owner of a case, built as the tree's case reader builds it.
template <class T, class C>
T caseOwner(C&& c) {
  if constexpr (requires { T{std::declval<C>()}; }) {
    return T{std::forward<C>(c)};
  } else {
    T owner{};
    owner.value = std::forward<C>(c);
    return owner;
  }
}

template <class T, class C>
T readCasePayload(Reader& in);

template <class T, class V>
struct CasePayloadReaders;
template <class T, class... C>
struct CasePayloadReaders<T, std::variant<C...>> {
  static constexpr std::array<T (*)(Reader&), sizeof...(C)> table{&readCasePayload<T, C>...};
};

// The index among `names` of the one case the object holds; its payload
// (an object) is left to `payload`. Gives up on no case or several.
template <class Payload>
std::size_t readOneCase(Reader& in, const std::string_view* names, std::size_t count, Payload&& payload) {
  if (in.peek() != Reader::Kind::object) Reader::giveUp();
  in.beginObject();
  bool first = true;
  std::string_view key;
  std::size_t found = count;
  while (in.nextMember(first, key)) {
    std::size_t index = 0;
    while (index < count && names[index] != key) ++index;
    if (index == count) {
      in.skip();
      continue;
    }
    if (found != count || in.peek() != Reader::Kind::object) Reader::giveUp();
    found = index;
    payload(index);
  }
  if (found == count) Reader::giveUp();
  return found;
}

}  // namespace detail

// Reads the declared fields into `record`, which holds the defaults, as
// decodeRecordInto does.
template <class R>
void readRecordInto(Reader& in, R& record, Absent absent = Absent::byFieldMode) {
  using Order = detail::FieldOrder<R>;
  using Readers = detail::FieldReaders<R>;
  if (in.peek() != Reader::Kind::object) Reader::giveUp();
  std::array<bool, Order::count> seen{};
  std::array<bool, Order::count> given{};
  in.beginObject();
  bool first = true;
  std::string_view key;
  while (in.nextMember(first, key)) {
    const std::size_t i = Order::find(key);
    if (i == Order::count) {
      in.skip();
      continue;
    }
    // The tree keeps only the last of two equal keys.
    if (seen[i]) Reader::giveUp();
    seen[i] = true;
    if (in.peek() == Reader::Kind::null) {
      in.null();
      continue;
    }
    given[i] = true;
    Readers::present[i](in, record);
  }
  if (absent == Absent::keepsDefault) return;
  for (std::size_t i = 0; i < Order::count; ++i) {
    if (!given[i]) Readers::absent[i](record);
  }
}

namespace detail {

template <class T, class C>
T readCasePayload(Reader& in) {
  C c{};
  if constexpr (Record<C>) {
    readRecordInto(in, c);
  } else {
    in.skip();
  }
  return caseOwner<T>(std::move(c));
}

}  // namespace detail

// The same choice of coding as Codec<T>, case for case.
template <class T>
T read(Reader& in) {
  using Kind = Reader::Kind;
  if constexpr (CustomJson<T>) {
    return detail::readThroughTree<T>(in);
  } else if constexpr (Record<T>) {
    T record{};
    readRecordInto(in, record);
    return record;
  } else if constexpr (Marker<T>) {
    in.skip();
    return T{};
  } else if constexpr (CaseEnum<T>) {
    using Variant = std::remove_cv_t<decltype(T::value)>;
    const auto& names = caseNames<T>();
    std::optional<T> out;
    detail::readOneCase(in, names.data(), names.size(), [&](std::size_t index) {
      out.emplace(detail::CasePayloadReaders<T, Variant>::table[index](in));
    });
    return std::move(*out);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (in.peek() != Kind::boolean) Reader::giveUp();
    return in.boolean();
  } else if constexpr (std::is_same_v<T, Bytes>) {
    if (in.peek() != Kind::string) Reader::giveUp();
    Bytes out;
    in.base64(out);
    return out;
  } else if constexpr (std::is_integral_v<T> || std::is_same_v<T, double>) {
    if (in.peek() != Kind::number) Reader::giveUp();
    return Codec<T>::decode(in.number());
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (in.peek() != Kind::string) Reader::giveUp();
    return std::string(in.string());
  } else if constexpr (std::is_same_v<T, Date>) {
    if (currentDateStyle() == DateStyle::iso8601) {
      if (in.peek() != Kind::string) Reader::giveUp();
      const auto date = parseISO8601(in.string());
      if (!date) Reader::giveUp();
      return *date;
    }
    if (in.peek() != Kind::number) Reader::giveUp();
    return Codec<Date>::decode(in.number());
  } else if constexpr (std::is_same_v<T, Value>) {
    return in.valueTree();
  } else if constexpr (RawTextEnum<T>) {
    if (in.peek() != Kind::string) Reader::giveUp();
    const auto e = enumFromText<T>(in.string());
    if (!e) Reader::giveUp();
    return *e;
  } else if constexpr (PayloadlessCaseEnum<T>) {
    const auto& names = CaseNames<T>::names;
    return static_cast<T>(detail::readOneCase(in, names.data(), names.size(), [&](std::size_t) { in.skip(); }));
  } else if constexpr (detail::IsVector<T>::value || detail::IsSet<T>::value) {
    using Element = typename T::value_type;
    if (in.peek() != Kind::array) Reader::giveUp();
    std::vector<Element> list;
    in.beginArray();
    bool first = true;
    while (in.nextElement(first)) list.push_back(read<Element>(in));
    if constexpr (detail::IsSet<T>::value) {
      return T(list.begin(), list.end());
    } else {
      return list;
    }
  } else if constexpr (detail::IsStringMap<T>::value) {
    if (in.peek() != Kind::object) Reader::giveUp();
    T out;
    in.beginObject();
    bool first = true;
    std::string_view key;
    while (in.nextMember(first, key)) {
      std::string name(key);
      out.insert_or_assign(std::move(name), read<typename T::mapped_type>(in));
    }
    return out;
  } else if constexpr (detail::IsOptional<T>::value) {
    if (in.peek() == Kind::null) {
      in.null();
      return std::nullopt;
    }
    return read<typename T::value_type>(in);
  } else {
    return detail::readThroughTree<T>(in);
  }
}

// The whole of `text` as T in one pass, or nothing where the reader gives
// up; the caller then reads it through the tree.
template <class T>
std::optional<T> readInOnePass(std::string_view text) {
  try {
    Reader in(text);
    T value = read<T>(in);
    in.finish();
    return value;
  } catch (const Unstreamable&) {
  } catch (const DecodeError&) {
  }
  return std::nullopt;
}

// `text` as T, with the strict layer's outcome: in one pass where it can be,
// else through the tree.
template <class T>
T decodeDocument(std::string_view text) {
  if (auto value = readInOnePass<T>(text)) return std::move(*value);
  return decode<T>(parse(text));
}

}  // namespace tolvex::json
