/*
 * Answers typed reads of the held variant and converts it to and from JSON. Both conversions
 * recurse through arrays and objects, one call per element. The kind of a number is settled in
 * fromJson, where wholeInRange decides whether a float becomes an integer; intValue applies the
 * same test to a double stored directly.
 */
#include "ecs/any_codable_value.h"

#include <cmath>

namespace tolvex {
namespace {

// 2^63 as a double, exact.
constexpr double twoTo63 = 9223372036854775808.0;

// 3.0 gives 3, while 3.5, NaN and the infinities give nothing. The upper bound is exclusive
// because 2^63 itself does not fit, whereas -2^63 does. The cast is defined only once these tests
// have passed.
std::optional<std::int64_t> wholeInRange(double v) {
  if (!std::isfinite(v) || std::trunc(v) != v || v < -twoTo63 || v >= twoTo63) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

}  // namespace

AnyCodableValue::Kind AnyCodableValue::kind() const {
  // The numbers follow the order of the alternatives in value_, not the order of Kind, so
  // reordering the variant means changing these cases too.
  switch (value_.index()) {
    case 0:
      return Kind::null;
    case 1:
      return Kind::string;
    case 2:
      return Kind::integer;
    case 3:
      return Kind::floating;
    case 4:
      return Kind::boolean;
    case 5:
      return Kind::array;
    default:
      return Kind::object;
  }
}

std::optional<std::string> AnyCodableValue::stringValue() const {
  if (const auto* s = std::get_if<std::string>(&value_)) return *s;
  return std::nullopt;
}

std::optional<std::int64_t> AnyCodableValue::intValue() const {
  if (const auto* i = std::get_if<std::int64_t>(&value_)) return *i;
  if (const auto* d = std::get_if<double>(&value_)) return wholeInRange(*d);
  return std::nullopt;
}

std::optional<double> AnyCodableValue::doubleValue() const {
  if (const auto* d = std::get_if<double>(&value_)) return *d;
  // Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
  if (const auto* i = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<bool> AnyCodableValue::boolValue() const {
  if (const auto* b = std::get_if<bool>(&value_)) return *b;
  return std::nullopt;
}

std::optional<AnyCodableValue::Array> AnyCodableValue::arrayValue() const {
  if (const auto* a = asArray()) return *a;
  return std::nullopt;
}

std::optional<AnyCodableValue::Object> AnyCodableValue::objectValue() const {
  if (const auto* o = asObject()) return *o;
  return std::nullopt;
}

json::Value AnyCodableValue::toJson(const AnyCodableValue& value) {
  switch (value.kind()) {
    case Kind::null:
      return nullptr;
    case Kind::string:
      return std::get<std::string>(value.value_);
    case Kind::integer:
      return std::get<std::int64_t>(value.value_);
    case Kind::floating:
      return json::detail::writeDouble(std::get<double>(value.value_));
    case Kind::boolean:
      return std::get<bool>(value.value_);
    case Kind::array: {
      // Created as an array up front so that an empty list is written as [] and not null; the
      // object case does the same for {}.
      json::Value out = json::Value::array();
      for (const auto& element : std::get<Array>(value.value_)) out.push_back(toJson(element));
      return out;
    }
    case Kind::object: {
      json::Value out = json::Value::object();
      for (const auto& [key, element] : std::get<Object>(value.value_)) out[key] = toJson(element);
      return out;
    }
  }
  return nullptr;
}

AnyCodableValue AnyCodableValue::fromJson(const json::Value& value) {
  switch (value.type()) {
    case json::Value::value_t::null:
      return {};
    case json::Value::value_t::boolean:
      return value.get<bool>();
    case json::Value::value_t::number_integer:
      return value.get<std::int64_t>();
    case json::Value::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      // The limit itself stays an integer; from 2^63 on the value becomes a double and may lose
      // its low digits.
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
      return static_cast<double>(u);
    }
    case json::Value::value_t::number_float: {
      const double d = value.get<double>();
      // A stored double 5.0 therefore comes back from JSON as the integer 5 and no longer equals
      // the original.
      if (const auto i = wholeInRange(d)) return *i;
      return d;
    }
    case json::Value::value_t::string:
      return value.get<std::string>();
    case json::Value::value_t::array: {
      Array out;
      out.reserve(value.size());
      for (const auto& element : value) out.push_back(fromJson(element));
      return out;
    }
    case json::Value::value_t::object: {
      Object out;
      for (const auto& [key, element] : value.items()) out.emplace(key, fromJson(element));
      return out;
    }
    // Reached by the JSON library's remaining types, binary and discarded.
    default:
      throw json::DecodeError("Cannot decode AnyCodableValue");
  }
}

}  // namespace tolvex
