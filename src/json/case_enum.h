// Enumerations whose cases carry values, declared once and coded from that
// one declaration. The owner holds `value`, a std::variant of case structs;
// each case struct names its case and declares its values as a record:
//
//   struct MoveResult {
//     struct Moved {
//       static constexpr std::string_view caseName = "moved";
//       TileCoord to;
//       static constexpr auto jsonFields() { return json::fields(json::field("to", &Moved::to)); }
//     };
//     struct None {
//       static constexpr std::string_view caseName = "none";
//     };
//     std::variant<Moved, None> value = None{};
//   };
//
// A case is written as a one-key object {"moved":{"to":{...}}}: labelled
// values are keys of the payload, an unlabelled one is a field keyed "_0"
// ("_1", ...), and a case without values (no `jsonFields()`) holds {}.
// Reading follows readCase and casePayload; a fault inside a payload is
// reported under the case name ("moved: to: y: ..."). The decoded owner is
// built from its case struct (`T{c}`, an aggregate or a converting
// constructor) or, failing that, default-built with `value` assigned.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "json/json.h"

namespace tolvex::json {

template <class C>
concept CaseStruct = requires {
  { C::caseName } -> std::convertible_to<std::string_view>;
};

namespace detail {

// Two cases under one name would leave one of them unreadable; refuse the
// declaration instead.
constexpr bool namesDistinct(const std::string_view* names, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (names[i].empty()) return false;
    for (std::size_t j = i + 1; j < count; ++j) {
      if (names[i] == names[j]) return false;
    }
  }
  return true;
}

template <class V>
struct CaseTable {
  static constexpr bool valid = false;
};

template <class... C>
  requires(CaseStruct<C> && ...)
struct CaseTable<std::variant<C...>> {
  static constexpr bool valid = true;
  static constexpr std::array<std::string_view, sizeof...(C)> names{std::string_view(C::caseName)...};
  static_assert(namesDistinct(names.data(), names.size()), "Case names must be distinct and not empty.");
};

template <class C>
Value encodeCasePayload(const C& c) {
  if constexpr (Record<C>) {
    return encodeRecord(c);
  } else {
    return makeObject();
  }
}

template <class T, class C>
T readCaseStruct(const Value& payload) {
  C c{};
  if constexpr (Record<C>) decodeRecordInto(payload, c);
  if constexpr (requires { T{std::declval<C>()}; }) {
    return T{std::move(c)};
  } else {
    T owner{};
    owner.value = std::move(c);
    return owner;
  }
}

template <class T, class V>
struct CaseReaders;
template <class T, class... C>
struct CaseReaders<T, std::variant<C...>> {
  static constexpr std::array<T (*)(const Value&), sizeof...(C)> table{&readCaseStruct<T, C>...};
};

}  // namespace detail

// A type whose `value` member is a variant of case structs.
template <class T>
concept CaseEnum = requires { requires detail::CaseTable<std::remove_cv_t<decltype(T::value)>>::valid; } &&
                   !CustomJson<T> && !Record<T> && !Marker<T>;

// The case names of T in the order of its variant's alternatives.
template <CaseEnum T>
constexpr const auto& caseNames() {
  return detail::CaseTable<std::remove_cv_t<decltype(T::value)>>::names;
}

// The name of the case `v` holds ("moved"); empty only for a variant left
// without a value by a throwing assignment.
template <CaseEnum T>
constexpr std::string_view caseName(const T& v) {
  const auto& names = caseNames<T>();
  const std::size_t index = v.value.index();
  return index < names.size() ? names[index] : std::string_view{};
}

namespace detail {

// The coding of a case enumeration, apart from Codec so that a type whose
// coding is large can declare Codec<T> in its header and define it once, in
// its own source file, through this.
template <class T>
struct CaseCodec {
  static Value encode(const T& v) {
    if (v.value.valueless_by_exception()) throw EncodeError("Unable to encode a case enumeration without a case.");
    return std::visit(
        [](const auto& c) {
          return taggedCase(std::remove_cvref_t<decltype(c)>::caseName, detail::encodeCasePayload(c));
        },
        v.value);
  }

  static T decode(const Value& v) {
    const auto& names = caseNames<T>();
    const std::size_t index = readCase(v, names.data(), names.size());
    const Value& payload = casePayload(v, names[index]);
    try {
      return detail::CaseReaders<T, std::remove_cv_t<decltype(T::value)>>::table[index](payload);
    } catch (const DecodeError& e) {
      detail::rethrowWithKey(e, names[index]);
    }
  }
};

}  // namespace detail

template <CaseEnum T>
struct Codec<T> : detail::CaseCodec<T> {};

}  // namespace tolvex::json
