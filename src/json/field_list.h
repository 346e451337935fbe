// The list a record's `jsonFields()` returns: its field descriptors in order.
//
// Deliberately not a std::tuple. Every record header declares one of these,
// and the field tables are read by every file that includes the record;
// std::tuple's constrained constructors and deduction guides made each table
// cost tens of milliseconds to compile, which added up to seconds in the
// widely included headers. This list has one plain constructor and one walk.
#pragma once

#include <utility>

namespace tolvex::json {

template <class... F>
struct FieldList;

template <>
struct FieldList<> {
  template <class Fn>
  constexpr void forEach(Fn&&) const {}
};

template <class Head, class... Rest>
struct FieldList<Head, Rest...> {
  Head head;
  FieldList<Rest...> rest;

  constexpr explicit FieldList(Head h, Rest... r) : head(h), rest(r...) {}
  constexpr FieldList(Head h, const FieldList<Rest...>& r) : head(h), rest(r) {}

  // Calls fn on each field, in declaration order.
  template <class Fn>
  constexpr void forEach(Fn&& fn) const {
    fn(head);
    rest.forEach(fn);
  }
};

// The field list of a record: json::fields(json::field("x", &T::x), ...).
template <class... F>
constexpr FieldList<F...> fields(F... f) {
  return FieldList<F...>(f...);
}

// The fields of `a` followed by those of `b`: a record that extends another
// lists the other's fields first.
template <class... B>
constexpr FieldList<B...> concat(const FieldList<>&, const FieldList<B...>& b) {
  return b;
}
template <class Head, class... A, class... B>
constexpr FieldList<Head, A..., B...> concat(const FieldList<Head, A...>& a, const FieldList<B...>& b) {
  return FieldList<Head, A..., B...>(a.head, concat(a.rest, b));
}

}  // namespace tolvex::json
