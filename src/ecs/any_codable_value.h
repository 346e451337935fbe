// One free-form JSON value that keeps its kind: the parameters of an effect or
// condition and the per-component JSON of a card definition, read by content
// code that does not know their shape. The typed accessors answer absent for
// a kind they cannot read, and never convert between texts, booleans and
// numbers; rules apply their own default to an absent answer.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "json/json.h"

namespace tolvex {

class AnyCodableValue {
 public:
  using Array = std::vector<AnyCodableValue>;
  using Object = std::map<std::string, AnyCodableValue>;

  // The cases string, int, double, bool, array, object and null.
  enum class Kind { string, integer, floating, boolean, array, object, null };

  AnyCodableValue() = default;  // null
  AnyCodableValue(std::nullptr_t) {}
  AnyCodableValue(std::string v) : value_(std::move(v)) {}
  AnyCodableValue(const char* v) : value_(std::string(v)) {}
  // Any integer; an unsigned one beyond the signed 64-bit range becomes a
  // double, as it would when read from JSON.
  template <std::integral I>
  requires(!std::same_as<I, bool>) AnyCodableValue(I v) {
    if constexpr (std::is_unsigned_v<I>) {
      if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(INT64_MAX)) {
        value_ = static_cast<double>(v);
        return;
      }
    }
    value_ = static_cast<std::int64_t>(v);
  }
  AnyCodableValue(double v) : value_(v) {}
  AnyCodableValue(bool v) : value_(v) {}
  AnyCodableValue(Array v) : value_(std::move(v)) {}
  AnyCodableValue(Object v) : value_(std::move(v)) {}

  Kind kind() const;

  std::optional<std::string> stringValue() const;
  // An int; or a double holding a whole value in [-2^63, 2^63).
  std::optional<std::int64_t> intValue() const;
  // A double; or an int converted to the nearest double.
  std::optional<double> doubleValue() const;
  std::optional<bool> boolValue() const;
  std::optional<Array> arrayValue() const;
  std::optional<Object> objectValue() const;
  bool isNull() const { return std::holds_alternative<std::monostate>(value_); }

  // Borrowing views of the same, for reading without copying.
  const Array* asArray() const { return std::get_if<Array>(&value_); }
  const Object* asObject() const { return std::get_if<Object>(&value_); }
  const std::string* asString() const { return std::get_if<std::string>(&value_); }

  // Same kind and equal payloads: an int never equals a double.
  friend bool operator==(const AnyCodableValue&, const AnyCodableValue&) = default;

  // Reading takes the first kind that fits: null, bool, a number that is a
  // whole value within signed 64 bits as int, any other number as double,
  // string, array, object.
  static json::Value toJson(const AnyCodableValue& value);
  static AnyCodableValue fromJson(const json::Value& value);

 private:
  std::variant<std::monostate, std::string, std::int64_t, double, bool, Array, Object> value_;
};

}  // namespace tolvex
