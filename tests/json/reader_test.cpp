/*
 * Holds the one-pass reader to the results of the tree, where parse followed by decode is the
 * reference. The reader may give up on a text, but it may not accept one the tree refuses or read
 * it differently. Giving up shows as Unstreamable from Reader and as an empty optional from
 * readInOnePass, while decodeDocument must still give the tree's value or its error sentence. The
 * tests go from bare syntax and numbers to whole records, damaged text, fallbacks, cases and
 * containers.
 */
#include "json/reader.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "json/coding_samples.h"
#include "json/limits.h"

namespace tolvex::json {
namespace {

using samples::Everything;

// Only a DecodeError counts as a refusal; another kind of exception escapes and fails the test.
bool parserTakes(std::string_view text) {
  try {
    parse(text);
    return true;
  } catch (const DecodeError&) {
    return false;
  }
}

bool readerTakes(std::string_view text) {
  try {
    Reader in(text);
    in.skip();
    // Checks that nothing but white space follows the value. Without it, {}x could pass once skip
    // has taken the braces.
    in.finish();
    return true;
  } catch (const Unstreamable&) {
    return false;
  }
}

// Depth 2 gives [[]], so the depth is the number of arrays that are open at once.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  // A missing piece has to fail loudly, as the caller would otherwise test the unchanged text
  // without noticing.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(JsonReader, TakesOnlyWhatTheParserTakes) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    // Plain, well-formed text the reader must take in one pass.
    bool plain;
  };
  // False under plain does not demand a refusal, only that the reader takes nothing the parser
  // refuses. The rows go up to the edges: nesting of exactly maxNestingDepth and one more, a whole
  // and a cut byte order mark, and halves of surrogate pairs. The raw bytes include a lone
  // continuation byte, an overlong slash (c0 af) and an encoded surrogate (ed a0 80).
  const Case cases[] = {
      {R"({"a":[1,-2,3.5,1e3,-0,true,false,null,"x",{}],"b":{"c":[]}})", true},
      {" \n\t\r{ \"a\" : [ 1 , 2 ] }\r\n ", true},
      {"\xef\xbb\xbf{}", true},
      {R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000")", true},
      {"\"é 🐺\"", true},
      {nested(maxNestingDepth), true},
      {"1e-400", false},
      {nested(maxNestingDepth + 1), false},
      {"\xef\xbb{}", false},
      {"{} {}", false},
      {"{}x", false},
      {"", false},
      {" ", false},
      {"01", false},
      {"-", false},
      {"1.", false},
      {".5", false},
      {"1e", false},
      {"1e+", false},
      {"+1", false},
      {"1e400", false},
      {"tru", false},
      {"nul", false},
      {"nullx", false},
      {"[1,]", false},
      {"[,1]", false},
      {"[1 2]", false},
      {"{,}", false},
      {R"({"a":1,})", false},
      {R"({"a"})", false},
      {R"({"a":})", false},
      {R"({"a" 1})", false},
      {"{1:2}", false},
      {"[1", false},
      {"\"open", false},
      {"\"a\0b\""s, false},
      {"[1]\0"s, false},
      {"\"tab\there\"", false},
      {R"("\x")", false},
      {R"("\u12")", false},
      {R"("\ud83d")", false},
      {R"("\ud83d\u0041")", false},
      {R"("\ude00")", false},
      {"\"\x80\"", false},
      {"\"\xc0\xaf\"", false},
      {"\"\xed\xa0\x80\"", false},
      {"{\"\xff\":1}", false},
      {"[\xc3\xa9]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const bool reader = readerTakes(c.text);
    // The demand runs one way: a text the reader takes must parse, but a text that parses may
    // still be left to the parser.
    if (reader) {
      EXPECT_TRUE(parserTakes(c.text));
    }
    if (c.plain) {
      EXPECT_TRUE(reader);
      EXPECT_TRUE(parserTakes(c.text));
    }
  }
  try {
    // Here the reader's giving up must not reach the caller, who gets a DecodeError that names the
    // depth.
    decodeDocument<Value>(nested(maxNestingDepth + 1));
    ADD_FAILURE() << "read";
  } catch (const DecodeError& e) {
    EXPECT_STREQ(e.what(), "The data couldn't be read because it is nested too deeply.");
  }
}

TEST(JsonReader, NumbersAsTheParserTypesThem) {
  // The long integers stand on both sides of the 64-bit limits, where a number stops fitting an
  // integer type: 18446744073709551615 is the largest uint64, and -9223372036854775808 the
  // smallest int64.
  for (const char* text :
       {"0", "-0", "7", "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
        "1.5", "-0.0", "1e2", "1E-2", "2.0", "123456789012345678901234567890", "0.1", "5e-324"}) {
    SCOPED_TRACE(text);
    Reader in(text);
    const Value read = in.number();
    const Value parsed = parse(text);
    // The type is compared separately because the text can hide it: 7 is written alike whether it
    // is held as signed or unsigned.
    EXPECT_EQ(read.type(), parsed.type());
    EXPECT_EQ(dump(read), dump(parsed));
  }
}

template <class T>
struct Outcome {
  // Empty when decoding failed, and then error holds the sentence. On success error is empty, so
  // comparing both members compares the whole outcome.
  std::optional<T> value;
  std::string error;
};

// The reference path: it builds the full tree first and decodes from that.
template <class T>
Outcome<T> throughTree(std::string_view text) {
  try {
    return {decode<T>(parse(text)), ""};
  } catch (const DecodeError& e) {
    return {std::nullopt, e.what()};
  }
}

// The path under test, which must match throughTree in value and in error sentence.
template <class T>
Outcome<T> throughDocument(std::string_view text) {
  try {
    return {decodeDocument<T>(text), ""};
  } catch (const DecodeError& e) {
    return {std::nullopt, e.what()};
  }
}

// Every text reads as the tree reads it (the same value or the same error
// sentence), and plain ones in one pass.
template <class T>
void expectReadAsTheTreeReads(const std::string& text, bool plain) {
  // Shortens the trace, since the busy record and deeply nested texts would flood the log.
  SCOPED_TRACE(text.size() > 400 ? text.substr(0, 400) + "..." : text);
  const auto tree = throughTree<T>(text);
  const auto document = throughDocument<T>(text);
  EXPECT_EQ(document.value, tree.value);
  EXPECT_EQ(document.error, tree.error);
  const auto onePass = readInOnePass<T>(text);
  if (plain) {
    // Needed because decodeDocument's result does not tell which way the text was read; only this
    // shows that one pass was enough.
    EXPECT_TRUE(onePass.has_value());
  }
  if (onePass) {
    // Compares two optionals, so a value read in one pass also fails when the tree refused the
    // text and tree.value is empty.
    EXPECT_EQ(onePass, tree.value);
  }
}

TEST(JsonReader, ReadsRecordsAsTheTreeReadsThem) {
  // Covers the whole test, so when is written as ISO text, and the row that sets it to 5 is an
  // error.
  const DateStyleScope scope(DateStyle::iso8601);
  const Value busy = encode(samples::busyEverything());
  // Each call changes its own copy of busy, so the changes of one row do not carry over to the
  // next.
  const auto with = [&](auto change) {
    Value v = busy;
    change(v);
    return dump(v);
  };
  const std::string text = dump(busy);
  // The same document with an earlier member of the same key in front.
  const auto withEarlier = [&](std::string_view member) { return "{" + std::string(member) + "," + text.substr(1); };

  struct Case {
    std::string text;
    bool plain;
  };
  // Most rows differ from the busy record in one place. In the last two, the record's own braces
  // take one level of nesting, so maxNestingDepth - 1 arrays below extra just fit and
  // maxNestingDepth are one too many.
  const Case cases[] = {
      {text, true},
      {busy.dump(2), true},
      // A null where a required value belongs.
      {dump(encode(Everything{})), false},
      {with([](Value& v) { v["count"] = 2.0; }), true},
      {with([](Value& v) { v["note"] = nullptr; }), true},
      {with([](Value& v) { v["rate"] = nullptr; }), true},
      {with([](Value& v) { v["nullable"] = nullptr; }), true},
      {with([](Value& v) { v.erase("corner"); }), true},
      {with([](Value& v) {
         // No field has this key, so the reader must pass over the value with all its nested parts
         // and still finish in one pass.
         v["unknown"] = {{"deep", {1, {2, "three"}}}};
       }),
       true},
      {with([](Value& v) { v["shape"]["other"] = 1; }), true},
      {with([](Value& v) {
         // The set keeps one "a", and the repeated element is no reason to give up.
         v["tags"] = {"a", "a", "b"};
       }),
       true},
      {with([](Value& v) { v["name"] = "\xc3\xa9\xf0\x9f\x90\xba"; }), true},
      {with([](Value& v) { v["pool"].erase("current"); }), true},
      {with([](Value& v) { v["pool"]["current"] = nullptr; }), true},
      {with([](Value& v) { v["pool"] = Value::object(); }), true},
      {with([](Value& v) { v["count"] = 2.5; }), false},
      {with([](Value& v) { v["count"] = nullptr; }), false},
      {with([](Value& v) { v.erase("count"); }), false},
      {with([](Value& v) { v["count"] = "2"; }), false},
      {with([](Value& v) { v["on"] = 1; }), false},
      {with([](Value& v) { v["small"] = 3000000000; }), false},
      {with([](Value& v) { v["big"] = -1; }), false},
      {with([](Value& v) { v["big"] = 1e19; }), false},
      {with([](Value& v) { v["tone"] = "quiet"; }), false},
      {with([](Value& v) { v["when"] = "2023-02-30T00:00:00Z"; }), false},
      {with([](Value& v) { v["when"] = 5; }), false},
      {with([](Value& v) { v["blob"] = "%%%%"; }), false},
      {with([](Value& v) {
         // The name is right but the payload is not an object, which is an error even for a case
         // without fields.
         v["mood"] = {{"grim", 1}};
       }),
       false},
      {with([](Value& v) {
         // Both keys name a case, so neither can be chosen.
         v["mood"] = {{"grim", Value::object()}, {"happy", Value::object()}};
       }),
       false},
      {with([](Value& v) { v["shape"] = Value::object(); }), false},
      {with([](Value& v) { v["shape"]["circle"].erase("radius"); }), false},
      {with([](Value& v) { v["points"][1]["x"] = "far"; }), false},
      {with([](Value& v) { v["gaps"][0] = "one"; }), false},
      {with([](Value& v) { v["counts"]["alpha"] = false; }), false},
      {with([](Value& v) { v["tally"] = Value::object(); }), false},
      {with([](Value& v) { v = Value::array(); }), false},
      // Escapes in Base64 text, and keys given twice, are left to the tree.
      {replaced(text, R"("blob":"AAEC+v8=")", R"("blob":"\u0041AEC+v8=")"), false},
      {withEarlier(R"("count":1)"), false},
      {withEarlier(R"("count":"wrong")"), false},
      {withEarlier(R"("counts":{"a":1})"), false},
      {withEarlier(R"("mood":{"happy":{}})"), false},
      {text + " x", false},
      {text + std::string(1, '\0'), false},
      {text.substr(0, text.size() - 1), false},
      {with([](Value& v) { v["extra"] = parse(nested(maxNestingDepth)); }), false},
      {with([](Value& v) { v["extra"] = parse(nested(maxNestingDepth - 1)); }), true},
  };
  for (const auto& c : cases) expectReadAsTheTreeReads<Everything>(c.text, c.plain);
}

// Damaged copies of a plain document: whatever the damage, the one-pass
// reader never takes a text the tree refuses, and never reads it otherwise.
TEST(JsonReader, DamagedTextReadsAsTheTreeReadsIt) {
  const DateStyleScope scope(DateStyle::iso8601);
  const std::string text = dump(encode(samples::busyEverything()));
  // Mostly the characters that carry JSON syntax, plus bytes that break UTF-8. The NUL is given
  // its length because a view made from the bare literal would be empty.
  const std::string_view pieces[] = {"{",    "}",   "[",      "]", "\"", ",",    ":",    "\\",
                                     "null", "1",   "-",      ".", "e",  "\xc3", "\x80", std::string_view("\0", 1),
                                     " ",    "\\u", "\"a\":1"};
  // The fixed seed gives the same damage on each run, so a failing round can be repeated.
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::string damaged = text;
    for (int change = 1 + static_cast<int>(random() % 3); change > 0; --change) {
      // The remainder is never taken by zero: three changes remove at most 12 characters, far
      // fewer than the document has.
      const std::size_t at = random() % damaged.size();
      const auto& piece = pieces[random() % std::size(pieces)];
      switch (random() % 3) {
        case 0:
          damaged.insert(at, piece);
          break;
        case 1:
          // Removes one to four characters; near the end, erase stops at the last one.
          damaged.erase(at, 1 + random() % 4);
          break;
        default:
          damaged.replace(at, 1, piece);
      }
    }
    const auto tree = throughTree<Everything>(damaged);
    const auto document = throughDocument<Everything>(damaged);
    // Stops at the first difference and prints the damaged text, which is all that is needed to
    // repeat the case.
    ASSERT_EQ(document.error, tree.error) << damaged;
    ASSERT_EQ(document.value, tree.value) << damaged;
    const auto onePass = readInOnePass<Everything>(damaged);
    // The reader may give up on a damaged text, so only a result it does return is compared.
    if (onePass) {
      ASSERT_EQ(onePass, tree.value) << damaged;
    }
  }
}

TEST(JsonReader, AnAbsentKeyTakesItsFallbackOnceTheRestIsRead) {
  struct Case {
    const char* text;
    samples::Pool expected;
  };
  // An absent or null current takes the value of max, so {"max":4} gives 4 and 4. An absent max
  // keeps its own 10, even when current is 2.
  const Case cases[] = {
      {R"({"max":4})", {4, 4}},
      {R"({"current":null,"max":4})", {4, 4}},
      {R"({"current":2})", {2, 10}},
      {R"({})", {10, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode<samples::Pool>(parse(c.text)), c.expected);
    // current is declared before max, so its fallback can be settled only after the whole object
    // has been read; taken earlier, it would be 10 and not 4.
    EXPECT_EQ(readInOnePass<samples::Pool>(c.text), c.expected);
  }
  samples::Pool kept;
  // With keepsDefault an absent key leaves the member as it was: current stays 10 and does not
  // follow max down to 4.
  decodeRecordInto(parse(R"({"max":4})"), kept, Absent::keepsDefault);
  EXPECT_EQ(kept, (samples::Pool{10, 4}));
}

TEST(JsonReader, ReadsCasesAndContainersAsTheTreeReadsThem) {
  struct Case {
    std::string text;
    bool plain;
  };
  // Keys that name no case are passed over, as are unknown keys inside a payload. Naming a case
  // twice, even the same one, is not required to work in one pass.
  const Case shapes[] = {
      {R"({"dot":{}})", true},
      {R"({"dot":{"ignored":1},"other":[1]})", true},
      {R"({"circle":{"radius":2}})", true},
      {R"({"circle":{"radius":2,"centre":{"x":1,"y":2}}})", true},
      {R"({"circle":{"radius":2,"centre":null}})", true},
      {R"({"dot":{},"dot":{}})", false},
      {R"({"dot":{},"circle":{"radius":1}})", false},
      {R"({"dot":[]})", false},
      {R"({"circle":{}})", false},
      {R"({})", false},
      {R"("dot")", false},
  };
  for (const auto& c : shapes) expectReadAsTheTreeReads<samples::Shape>(c.text, c.plain);

  // Unlike a repeated field of a record, a repeated map key must still be read in one pass. That
  // is not asked when the earlier value has the wrong type, as in {"a":"x","a":2}.
  const Case maps[] = {
      {R"({"b":1,"a":2})", true},
      {R"({"a":1,"a":2})", true},
      {R"({"a":"x","a":2})", false},
      {R"({"a":null})", false},
  };
  for (const auto& c : maps) expectReadAsTheTreeReads<std::map<std::string, std::int64_t>>(c.text, c.plain);

  // The keys of a point may come in either order and z is ignored, but a point without y is
  // refused, and so is a null element.
  const Case lists[] = {
      {R"([])", true},
      {R"([{"x":1,"y":2},{"y":-1,"x":0,"z":[]}])", true},
      {R"([{"x":1}])", false},
      {R"([null])", false},
  };
  for (const auto& c : lists) expectReadAsTheTreeReads<std::vector<samples::Point>>(c.text, c.plain);
}

}  // namespace
}  // namespace tolvex::json
