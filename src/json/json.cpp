/*
 * Turns JSON text into nlohmann value trees and back, and holds the compiled half of the codecs:
 * scalars, dates, Base64 bytes and one-key case objects. Text passes a NUL check and a scan of its
 * nesting and value count before the parser sees it, and the parser's own exceptions leave as
 * DecodeError. The templates in the header reach the tree through the detail functions, and a
 * failure deep in a document gathers its path as the rethrow helpers wrap it on the way out. The
 * form of a date depends on a per-thread style, so a DateStyleScope has to be alive around any
 * encode or decode that needs ISO text.
 */
#include "json/json.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "json/base64.h"
#include "json/limits.h"
#include "json/text.h"

namespace tolvex::json {
namespace {

// Each thread has its own style and starts with reference seconds, so a scope opened on one thread
// does not change how another codes its dates.
thread_local DateStyle gDateStyle = DateStyle::referenceSeconds;

// Feeds JSON text one character at a time and tells which characters stand
// outside string literals, so bracket counting ignores brackets in strings.
class StringTracker {
 public:
  // True when `c` is structural: outside every string and not a quote.
  bool structural(char c) {
    if (inString_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
      }
      return false;
    }
    if (c == '"') {
      inString_ = true;
      return false;
    }
    return true;
  }
  // Still true after the last character when a string was never closed.
  bool inString() const { return inString_; }

 private:
  bool inString_ = false;
  bool escaped_ = false;
};

enum class Shape { fits, tooDeep, tooLarge };

// Counts bracket nesting outside strings, so that the recursive parser never
// sees a document deeper than the limit, and bounds the number of values the
// tree would hold: every value but the root follows a '[', ':' or ','.
Shape shapeOf(std::string_view text) {
  std::size_t depth = 0;
  // Starts at one for the root. [1,2] gives 3, one each for the root, '[' and ','. Empty arrays
  // and the commas between object members add to the count too ({"a":1,"b":2} gives 4 for 3
  // values), so for well-formed text it is an upper bound.
  std::size_t values = 1;
  StringTracker strings;
  for (const char c : text) {
    if (!strings.structural(c)) continue;
    if (c == '[' || c == '{') {
      if (++depth > maxNestingDepth) return Shape::tooDeep;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth is unsigned, so a stray closing bracket must not take it below zero. Such text
      // is left for the parser to refuse.
      --depth;
    }
    if ((c == '[' || c == ':' || c == ',') && ++values > maxTreeValues) return Shape::tooLarge;
  }
  return Shape::fits;
}

// nlohmann's lexer takes a NUL byte for the end of the input and would accept
// whatever follows it unseen; a raw NUL is never part of a JSON text.
bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

[[noreturn]] void notInCorrectFormat() {
  throw DecodeError("The data couldn't be read because it isn't in the correct format.");
}

// 2024 and 2000 are leap years, 1900 is not.
bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month indexes the table and must be 1 to 12; parseISO8601 tests that earlier in the same
// condition.
int daysInMonth(int year, int month) {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to a valid date of the proleptic Gregorian calendar,
// counted in 400-year eras of 146097 days, with years starting in March so
// that the leap day falls at the end.
std::int64_t daysSince1970(int year, int month, int day) {
  // January and February count to the year before. 1970-01-01 becomes year 1969: era 4, year 369
  // of the era, day 306 of the year, day 135080 of the era; 4 * 146097 + 135080 - 719468 is 0.
  const int y = month <= 2 ? year - 1 : year;
  // Division truncates toward zero, so negative years are shifted first to round down: -1 falls in
  // era -1 as year 399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  // (153 * m + 2) / 5 is the number of days before month m counted from March: 31 for April (m =
  // 1), 61 for May (m = 2).
  const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// May stop at the end of the text, so callers test `at` before they index with it.
void skipSpace(std::string_view text, std::size_t& at) {
  while (at < text.size() && isSpace(text[at])) ++at;
}

}  // namespace

Value parse(std::string_view text) {
  if (holdsNul(text)) notInCorrectFormat();
  switch (shapeOf(text)) {
    case Shape::fits:
      break;
    case Shape::tooDeep:
      throw DecodeError("The data couldn't be read because it is nested too deeply.");
    case Shape::tooLarge:
      throw DecodeError("The data couldn't be read because it holds too many values.");
  }
  try {
    return Value::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception&) {
    notInCorrectFormat();
  }
}

Value parse(const Bytes& bytes) { return parse(asText(bytes)); }

// The returned views point into `text`, which must outlive them. Members come in text order,
// repeated names included, and a value keeps its surrounding spaces: {"a": [1,2],"b":3} gives
// ("a", " [1,2]") and ("b", "3").
std::optional<std::vector<std::pair<std::string_view, std::string_view>>> splitObjectMembers(std::string_view text) {
  if (holdsNul(text)) return std::nullopt;
  std::vector<std::pair<std::string_view, std::string_view>> members;
  std::size_t at = 0;
  skipSpace(text, at);
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  ++at;
  skipSpace(text, at);
  if (at < text.size() && text[at] == '}') {
    ++at;
    skipSpace(text, at);
    if (at != text.size()) return std::nullopt;
    // An empty object is a success with no members, distinct from the absent result.
    return members;
  }
  while (true) {
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    const std::size_t nameStart = ++at;
    while (at < text.size() && text[at] != '"') {
      const auto c = static_cast<unsigned char>(text[at]);
      // An escaped name would need decoding, and a view of the raw text could not stand for it.
      if (c < 0x20 || c > 0x7e || c == '\\') return std::nullopt;
      ++at;
    }
    if (at >= text.size()) return std::nullopt;
    const auto name = text.substr(nameStart, at - nameStart);
    ++at;
    skipSpace(text, at);
    if (at >= text.size() || text[at] != ':') return std::nullopt;
    ++at;

    // The value runs to the first ',' or '}' outside strings and brackets.
    const std::size_t valueStart = at;
    std::size_t depth = 0;
    StringTracker strings;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      if (!strings.structural(c)) continue;
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        // At depth zero this bracket belongs to the enclosing object, so `at` stays on it for the
        // tests after the loop.
        if (depth == 0) break;
        --depth;
      } else if (c == ',' && depth == 0) {
        break;
      }
    }
    if (at >= text.size() || strings.inString() || depth != 0) return std::nullopt;
    members.emplace_back(name, text.substr(valueStart, at - valueStart));
    if (text[at] == '}') {
      ++at;
      skipSpace(text, at);
      if (at != text.size()) return std::nullopt;
      return members;
    }
    // A ']' at depth zero also ends the scan and is refused here. Brackets are only counted, so a
    // mismatched pair inside a value, such as [}, is left to that value's own parse.
    if (text[at] != ',') return std::nullopt;
    ++at;
    // The next turn demands a quote, so a trailing comma as in {"a":1,} gives the absent result.
    skipSpace(text, at);
  }
}

std::string dump(const Value& value) {
  // Invalid UTF-8 in a string is written as the replacement character instead of throwing, so such
  // a string does not read back the same.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Bytes dumpBytes(const Value& value) { return toBytes(dump(value)); }

Date Date::now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return Date{std::chrono::duration<double>(since).count()};
}

DateStyle currentDateStyle() { return gDateStyle; }

// The previous style is saved before the new one is set, so scopes nest. They must end in reverse
// order on the thread that opened them; the destructor also restores the style when an exception
// unwinds.
DateStyleScope::DateStyleScope(DateStyle style) : previous_(gDateStyle) { gDateStyle = style; }
DateStyleScope::~DateStyleScope() { gDateStyle = previous_; }

std::string formatISO8601(Date date) {
  // Rounding down, not toward zero, keeps times before 1970 in their own second: -0.5 becomes
  // 1969-12-31T23:59:59Z.
  double seconds = std::floor(date.secondsSince1970);
  // Keep within what gmtime and four-digit years can express.
  seconds = std::clamp(seconds, -62135596800.0, 253402300799.0);
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[64];
  // tm_year counts from 1900 and tm_mon from 0.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

std::optional<Date> parseISO8601(std::string_view text) {
  // yyyy-MM-ddTHH:mm:ssZ exactly.
  if (text.size() != 20) return std::nullopt;
  // Signs and spaces fail here as well. The length test above keeps the indexes in range, and four
  // digits at most cannot overflow an int.
  auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  const auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Only dates that format back to the same text: a day past the month's end,
  // a leap second or year 0 would otherwise roll over into another date, and
  // a saved date would change on the next save.
  if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  const std::int64_t days = daysSince1970(*year, *month, *day);
  // `days` is 64 bits wide, which keeps the product from overflowing for late years.
  // 1970-01-02T00:00:01Z gives 1 * 86400 + 1 = 86401.
  return Date{static_cast<double>(days * 86400 + *hour * 3600 + *minute * 60 + *second)};
}

Value Codec<Date>::encode(const Date& v) {
  // The ISO form drops fractions of a second, so a date read back may be earlier by less than a
  // second; the numeric form keeps them.
  if (gDateStyle == DateStyle::iso8601) return formatISO8601(v);
  return detail::writeDouble(v.secondsSinceReference());
}

Date Codec<Date>::decode(const Value& v) {
  // The style must match the one used for writing: a number fails here, and a string fails in
  // readDouble under the other style.
  if (gDateStyle == DateStyle::iso8601) {
    if (!v.is_string()) detail::typeMismatch(v, "a date string");
    if (auto d = parseISO8601(v.get_ref<const std::string&>())) return *d;
    throw DecodeError("Expected date string to be ISO8601-formatted.");
  }
  return Date::fromReference(detail::readDouble(v));
}

Value Codec<Bytes>::encode(const Bytes& v) { return base64Encode(v); }

Bytes Codec<Bytes>::decode(const Value& v) {
  if (!v.is_string()) detail::typeMismatch(v, "a Base64 string");
  if (auto bytes = base64Decode(v.get_ref<const std::string&>())) return std::move(*bytes);
  throw DecodeError("Encountered Data is not valid Base64.");
}

Value taggedCase(std::string_view name, Value payload) {
  Value out = Value::object();
  out[std::string(name)] = std::move(payload);
  return out;
}

std::size_t readCase(const Value& value, const std::string_view* caseNames, std::size_t count) {
  if (!value.is_object()) detail::typeMismatch(value, "an object");
  std::size_t found = count;
  std::size_t present = 0;
  // The loop runs on after a match so that a second case key is noticed. For cases a and b,
  // {"b":{},"x":1} returns 1 and {"a":{},"b":{}} fails. A key holding null counts as present,
  // unlike in findMember.
  for (std::size_t index = 0; index < count; ++index) {
    if (value.contains(caseNames[index])) {
      found = index;
      ++present;
    }
  }
  if (present != 1) throw DecodeError("Invalid number of keys found, expected one.");
  return found;
}

std::size_t readCase(const Value& value, std::initializer_list<std::string_view> caseNames) {
  return readCase(value, caseNames.begin(), caseNames.size());
}

// The result refers into `value`, which must outlive it.
const Value& casePayload(const Value& value, std::string_view name) {
  const auto it = value.find(name);
  if (it == value.end()) detail::missingKey(name);
  if (!it->is_object()) {
    // Thrown and caught at once so that the message gains the case's name in front, like other
    // nested failures.
    try {
      detail::typeMismatch(*it, "an object");
    } catch (const DecodeError& e) {
      detail::rethrowWithKey(e, name);
    }
  }
  return *it;
}

namespace detail {

std::string describeKind(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return "a boolean";
    case Value::value_t::string:
      return "a string";
    case Value::value_t::array:
      return "an array";
    case Value::value_t::object:
      return "an object";
    case Value::value_t::number_float:
      return "a number";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
      return "an integer";
    default:
      return "an unsupported value";
  }
}

void typeMismatch(const Value& value, std::string_view expected) {
  throw DecodeError("Expected " + std::string(expected) + " but found " + describeKind(value) + " instead.");
}

void missingKey(std::string_view key) {
  throw DecodeError("No value associated with key \"" + std::string(key) + "\".");
}

void invalidEnumText(const std::string& text) {
  throw DecodeError("Cannot initialize from invalid value \"" + text + "\".");
}

// The pointer refers into `object`. Null and missing look alike here, which is what makes a null
// field read as absent.
const Value* findMember(const Value& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

void setMember(Value& object, std::string_view key, Value&& value) { object[std::string(key)] = std::move(value); }

// Starting from an object, not a null, makes a record with no written fields come out as {}.
Value makeObject() { return Value::object(); }
Value makeArray() { return Value::array(); }
void append(Value& array, Value&& element) { array.push_back(std::move(element)); }

bool readBool(const Value& value) {
  if (!value.is_boolean()) typeMismatch(value, "a boolean");
  return value.get<bool>();
}

std::string readString(const Value& value) {
  if (!value.is_string()) typeMismatch(value, "a string");
  return value.get_ref<const std::string&>();
}

Value writeSigned(std::int64_t value) { return value; }
Value writeUnsigned(std::uint64_t value) { return value; }
Value writeBool(bool value) { return value; }
Value writeString(const std::string& value) { return value; }

// Each enclosing level adds its own prefix, so a bad y in the third element under "path" reads
// "path: [2]: y: ...".
void rethrowWithKey(const DecodeError& error, std::string_view key) {
  throw DecodeError(std::string(key) + ": " + error.what());
}

void rethrowWithIndex(const DecodeError& error, std::size_t index) {
  throw DecodeError("[" + std::to_string(index) + "]: " + error.what());
}

namespace {
[[noreturn]] void outOfRange(const Value& value) {
  throw DecodeError("Parsed JSON number <" + value.dump() + "> does not fit.");
}
}  // namespace

std::int64_t readSigned(const Value& value, std::int64_t min, std::int64_t max) {
  // Asked first because is_number_integer is also true for unsigned values; a number above the
  // signed maximum would otherwise turn negative. Parsed integers without a minus sign arrive as
  // unsigned.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    // The value cannot be negative, so only `max` is tested. That relies on `min` being at most
    // zero and `max` not negative, as the limits of a signed type are.
    if (v > static_cast<std::uint64_t>(max)) outOfRange(value);
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < min || v > max) outOfRange(value);
    return v;
  }
  if (value.is_number_float()) {
    const double v = value.get<double>();
    // Whole values only; the bounds are exact powers of two in double.
    if (!std::isfinite(v) || std::trunc(v) != v || v < -9223372036854775808.0 || v >= 9223372036854775808.0) {
      outOfRange(value);
    }
    // The cast is defined only after the range test above. 2.0 and 1e3 get here, 2.5 does not;
    // 300.0 for an 8-bit field fails the next test.
    const auto i = static_cast<std::int64_t>(v);
    if (i < min || i > max) outOfRange(value);
    return i;
  }
  typeMismatch(value, "an integer");
}

std::uint64_t readUnsigned(const Value& value, std::uint64_t max) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > max) outOfRange(value);
    return v;
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    // The sign is tested before the cast, which would turn -1 into the largest unsigned value.
    if (v < 0 || static_cast<std::uint64_t>(v) > max) outOfRange(value);
    return static_cast<std::uint64_t>(v);
  }
  if (value.is_number_float()) {
    // A whole double is accepted only where it is exact: unsigned 64-bit
    // values must never be rounded on their way in.
    const double v = value.get<double>();
    // The bound is 2^53, above which doubles lie more than one apart. 9007199254740994.0 is
    // refused, while the same number without the fraction is read through the unsigned branch.
    if (!std::isfinite(v) || std::trunc(v) != v || v < 0 || v > 9007199254740992.0) outOfRange(value);
    const auto u = static_cast<std::uint64_t>(v);
    if (u > max) outOfRange(value);
    return u;
  }
  typeMismatch(value, "an unsigned integer");
}

double readDouble(const Value& value) {
  if (value.is_number_float()) return value.get<double>();
  // Integers beyond 2^53 may be rounded to the nearest double.
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  typeMismatch(value, "a number");
}

Value writeDouble(double value) {
  // nlohmann would dump a NaN or an infinity as null, which a record would then read as an absent
  // key.
  if (!std::isfinite(value)) {
    throw EncodeError("Unable to encode " + text::describe(value) + " directly in JSON.");
  }
  return value;
}

}  // namespace detail
}  // namespace tolvex::json
