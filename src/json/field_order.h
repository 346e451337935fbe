// What the streaming writer and reader need to know of the types they code:
// a record's field table seen by position and by key (the writer puts the
// fields out in ascending key order, as the tree's sorted objects do, and the
// reader finds a field by its key), and which containers Codec codes element
// by element.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json.h"

namespace tolvex::json::detail {

template <class L>
struct FieldListSize;
template <class... F>
struct FieldListSize<FieldList<F...>> : std::integral_constant<std::size_t, sizeof...(F)> {};
template <class... F>
struct FieldListSize<std::tuple<F...>> : std::integral_constant<std::size_t, sizeof...(F)> {};

template <std::size_t I, class Head, class... Rest>
constexpr const auto& fieldAt(const FieldList<Head, Rest...>& list) {
  if constexpr (I == 0) {
    return list.head;
  } else {
    return fieldAt<I - 1>(list.rest);
  }
}
template <std::size_t I, class... F>
constexpr const auto& fieldAt(const std::tuple<F...>& list) {
  return std::get<I>(list);
}

template <class F>
struct FieldParts;
template <class T, class M>
struct FieldParts<Field<T, M>> {
  using Owner = T;
  using Member = M;
};

// The containers Codec codes element by element (a byte vector is Base64).
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::bool_constant<!std::is_same_v<T, std::uint8_t>> {};
template <class T>
struct IsSet : std::false_type {};
template <class T>
struct IsSet<std::set<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A member the `optional` mode can leave out: a std::optional or alike.
template <class M>
concept OptionalMember = requires(const M& m) {
  m.has_value();
  typename M::value_type;
};

template <class R>
struct FieldOrder {
  static constexpr auto fields = R::jsonFields();
  static constexpr std::size_t count = FieldListSize<std::remove_cv_t<decltype(fields)>>::value;

  template <std::size_t I>
  static constexpr const auto& at() {
    return fieldAt<I>(fields);
  }

  static constexpr std::array<std::string_view, count> keys = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, count>{fieldAt<I>(fields).key...};
  }(std::make_index_sequence<count>{});

  // Declaration positions in ascending key order (the order of std::less on
  // the key texts, which is how the tree's objects sort).
  static constexpr std::array<std::size_t, count> byKey = [] {
    std::array<std::size_t, count> order{};
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    for (std::size_t i = 1; i < count; ++i) {
      for (std::size_t j = i; j > 0 && keys[order[j]] < keys[order[j - 1]]; --j) std::swap(order[j], order[j - 1]);
    }
    return order;
  }();

  static constexpr bool keysDistinct = [] {
    for (std::size_t i = 1; i < count; ++i) {
      if (keys[byKey[i]] == keys[byKey[i - 1]]) return false;
    }
    return true;
  }();
  // Two fields under one key would be written twice and read from one text.
  static_assert(keysDistinct, "Two fields of a record share one key.");

  // Printable ASCII without quotes or backslashes: written without a look
  // for escapes.
  static constexpr bool plainKeys = [] {
    for (const std::string_view key : keys) {
      for (const char c : key) {
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
      }
    }
    return true;
  }();

  // The declaration position of the field named `key`, or `count`. Most
  // keys differ in length or first letter, so those are compared first.
  static std::size_t find(std::string_view key) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view k = keys[i];
      if (k.size() == key.size() && !key.empty() && k.front() == key.front() && k == key) return i;
    }
    return count;
  }
};

}  // namespace tolvex::json::detail
