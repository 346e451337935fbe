/*
 * Holds the streaming writer to the text the tree encoder gives: a value goes through write() and
 * through encode() plus dump(), and both results must match byte for byte. Records, numbers and
 * strings are compared this way, and refused numbers by their error message. Other tests cover
 * base64 text nested in the output, the byte limit that ends in OutputTooLarge, and base64 made in
 * two parts. A Writer is filled by calls in document order, and take() then hands over the text.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "json/base64.h"
#include "json/coding_samples.h"

namespace tolvex::json {
namespace {

using samples::Everything;

template <class T>
std::string written(const T& value) {
  Writer writer;
  write(writer, value);
  return std::string(asText(writer.take()));
}

TEST(JsonWriter, WritesWhatTheTreeDumps) {
  Everything plain;
  Everything busy = samples::busyEverything();
  Everything sparse = busy;
  sparse.corner.reset();
  sparse.note.reset();
  sparse.shape.value = samples::Shape::Dot{};
  sparse.blob = {1, 2};
  sparse.nullable = 5;
  sparse.name = "";

  for (const auto style : {DateStyle::iso8601, DateStyle::referenceSeconds}) {
    // Both sides of each comparison run inside this scope and so under the same date style. It
    // ends with the pass, before the next style is set.
    const DateStyleScope scope(style);
    for (const Everything* e : {&plain, &busy, &sparse}) {
      SCOPED_TRACE(dump(encode(*e)));
      EXPECT_EQ(written(*e), dump(encode(*e)));
    }
  }
  EXPECT_EQ(written(std::vector<Everything>{busy, plain}), dump(encode(std::vector<Everything>{busy, plain})));
}

TEST(JsonWriter, NumbersAsTheTreeDumpsThem) {
  // 9007199254740993 is 2^53 + 1, which no double holds, so that literal is already rounded to
  // 9007199254740992 before either side sees it.
  std::vector<double> doubles = {0.0,
                                 -0.0,
                                 1.0,
                                 -1.0,
                                 0.1,
                                 1.0 / 3,
                                 100.0,
                                 1e-4,
                                 1e-5,
                                 1.5e-7,
                                 1e15,
                                 1e16,
                                 123456789012345678.0,
                                 1e21,
                                 1e100,
                                 5e-324,
                                 std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::min(),
                                 -2.2250738585072014e-308,
                                 9007199254740993.0};
  // The fixed seed makes a failure repeatable.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Random bits, not random values, reach every exponent from subnormal to huge. About one
    // pattern in 2048 has the exponent of NaN or infinity and is skipped, since those cannot be
    // written.
    const double d = std::bit_cast<double>(random());
    if (std::isfinite(d)) doubles.push_back(d);
  }
  for (const double d : doubles) ASSERT_EQ(written(d), dump(encode(d))) << d;

  for (const std::int64_t i : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0},
                               std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_EQ(written(i), dump(encode(i)));
  }
  // This is above the signed range; passed through a signed integer it would come out as -1.
  EXPECT_EQ(written(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");

  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    try {
      written(bad);
      ADD_FAILURE() << "wrote " << bad;
    } catch (const EncodeError& e) {
      try {
        encode(bad);
      } catch (const EncodeError& tree) {
        EXPECT_STREQ(e.what(), tree.what());
      }
    }
  }
}

TEST(JsonWriter, TextsAsTheTreeDumpsThem) {
  using namespace std::string_literals;
  // The s suffix keeps the length of the literal with the embedded NUL; as a plain C string it
  // would end at "nul ".
  const std::string texts[] = {
      "",
      "plain",
      "\"quoted\" and \\ back",
      "\b\f\n\r\t",
      "\x01\x1f\x7f"s,
      "nul \0 inside"s,
      "é ü ß",
      "🐺 four bytes",
      "\xef\xbf\xbf",
      // Invalid UTF-8, replaced as the dump replaces it.
      "lone \x80 continuation",
      "overlong \xc0\xaf",
      "surrogate \xed\xa0\x80",
      "beyond \xf4\x90\x80\x80",
      "cut \xe2\x82",
      "\xff",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(written(text), dump(Value(text)));
    // The same text again as a member name, because names go through key() and not through
    // string().
    Writer writer;
    writer.beginObject();
    writer.key(text);
    writer.null();
    writer.endObject();
    EXPECT_EQ(asText(writer.take()), dump(Value{{text, nullptr}}));
  }
}

TEST(JsonWriter, EncodedTextIsTheBase64OfTheInnerText) {
  // Long enough to be encoded in several pieces, of every tail length.
  for (const std::size_t members : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{9000}}) {
    SCOPED_TRACE(members);
    Value inner = Value::object();
    for (std::size_t i = 0; i < members; ++i) inner[std::to_string(i)] = {{"v", i % 7}};

    Writer writer;
    writer.beginArray();
    writer.integer(1);
    writer.beginEncoded();
    writer.beginObject();
    // Walking the tree's own items hands the writer the names in the order dump() uses, whatever
    // order the tree keeps.
    for (const auto& [name, value] : inner.items()) {
      writer.key(name);
      writer.value(value);
      writer.boundary();
    }
    writer.endObject();
    writer.endEncoded();
    writer.boolean(true);
    writer.endArray();
    // The encoded part is a single string element between plain ones. With no members the inner
    // text is {} and the whole reads [1,"e30=",true].
    EXPECT_EQ(asText(writer.take()), "[1,\"" + base64Encode(toBytes(dump(inner))) + "\",true]");
  }
}

TEST(JsonWriter, StopsAtItsLimit) {
  for (const bool encoded : {false, true}) {
    SCOPED_TRACE(encoded);
    Writer writer(100);
    if (encoded) writer.beginEncoded();
    writer.beginArray();
    // A piece is 34 characters, two quotes and a bracket or comma, 37 bytes. Unencoded, the third
    // piece reaches 111 bytes and passes the limit of 100, but the writer may notice later, so the
    // bound on pieces is loose.
    int pieces = 0;
    try {
      for (; pieces < 1000000; ++pieces) {
        writer.string("a long piece of text for the limit");
        writer.boundary();
      }
      ADD_FAILURE() << "no limit";
    } catch (const OutputTooLarge& e) {
      EXPECT_EQ(e.maxBytes(), 100u);
      EXPECT_STREQ(e.what(), "The text would be more than 100 bytes long.");
    }
    // Checked piece by piece: the writing stopped soon after the limit.
    EXPECT_LT(pieces, 3000);
  }
  // Eleven characters and two quotes make 13 bytes, so a text exactly at the limit is accepted.
  Writer exact(13);
  exact.string("eleven byte");
  EXPECT_EQ(exact.take().size(), 13u);
  Writer over(12);
  over.string("eleven byte");
  // No boundary() was called, so take() itself has to check the size.
  EXPECT_THROW(over.take(), OutputTooLarge);
}

TEST(JsonBase64, EncodedPieceByPieceAsAWhole) {
  const Bytes data = toBytes("any carnal pleasure, piece by piece");
  for (std::size_t cut = 0; cut <= data.size(); ++cut) {
    Bytes out;
    // Only whole groups of three bytes may be encoded early, since padding belongs at the very
    // end. With a cut at 5, three bytes are used and the other two are encoded together with the
    // rest.
    const std::size_t used = base64AppendWholeGroups(data.data(), cut, out);
    EXPECT_EQ(used % 3, 0u);
    EXPECT_LE(cut - used, 2u);
    base64Append(data.data() + used, data.size() - used, out);
    EXPECT_EQ(asText(out), base64Encode(data)) << cut;
  }
}

}  // namespace
}  // namespace tolvex::json
