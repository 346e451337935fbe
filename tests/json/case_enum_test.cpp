/*
 * Checks that a value which is one of several named cases is written as a JSON object with one
 * key, the case name, above an object holding that case's fields. The sample types cover labelled
 * fields, a case without fields, a plain enum, and single values stored under the key _0. One test
 * sends values through expectWire, which compares the case name, the exact text and the value read
 * back. The other sends texts through decodeAs and compares the whole error sentence, including
 * the path to the fault.
 */
#include "json/case_enum.h"

#include <gtest/gtest.h>

namespace tolvex::json {
namespace {

struct Tile {
  std::int64_t x = 0;
  std::int64_t y = 0;
  friend bool operator==(const Tile&, const Tile&) = default;
  static constexpr auto jsonFields() { return json::fields(field("x", &Tile::x), field("y", &Tile::y)); }
};

enum class Blow { normal, crit };

}  // namespace

// The unnamed namespace is closed first because a specialisation must stand in a namespace that
// encloses its template. It also has to come before the first use of CaseNames<Blow>.
template <>
struct CaseNames<Blow> {
  // Names are matched to enumerators by position: Blow::crit has the value 1 and so takes the
  // second name. A new enumerator needs its name at the same place.
  static constexpr std::array<std::string_view, 2> names{"normal", "crit"};
};

namespace {

// Labelled values and a case without values; not an aggregate and without
// converting constructors, so decoding assigns `value`.
struct Step {
  struct Moved {
    static constexpr std::string_view caseName = "moved";
    Tile to;
    friend bool operator==(const Moved&, const Moved&) = default;
    static constexpr auto jsonFields() { return json::fields(field("to", &Moved::to)); }
  };
  struct Bumped {
    static constexpr std::string_view caseName = "bumped";
    Tile target;
    std::int64_t damage = 0;
    Blow kind = Blow::normal;
    std::optional<std::string> note;
    friend bool operator==(const Bumped&, const Bumped&) = default;
    static constexpr auto jsonFields() {
      // The order here does not decide the order in the text, which is sorted by key: damage,
      // kind, note, target. An empty note leaves its key out altogether.
      return json::fields(field("target", &Bumped::target), field("damage", &Bumped::damage),
                        field("kind", &Bumped::kind), optionalField("note", &Bumped::note));
    }
  };
  struct None {
    static constexpr std::string_view caseName = "none";
    friend bool operator==(const None&, const None&) = default;
  };

  // Starts as None although Moved is the first alternative, so a plain Step{} is written as
  // {"none":{}}.
  std::variant<Moved, Bumped, None> value = None{};

  // Under the C++20 rules even a defaulted constructor, once declared, stops a type from being an
  // aggregate. Step{Moved{...}} therefore does not compile, and stepOf assigns the case instead.
  Step() = default;
  friend bool operator==(const Step&, const Step&) = default;
};

// The type of c picks the alternative, so one helper serves all three cases.
Step stepOf(auto c) {
  Step s;
  s.value = std::move(c);
  return s;
}

struct AttackEvent {
  std::uint64_t creature = 0;
  std::int64_t damage = 0;
  friend bool operator==(const AttackEvent&, const AttackEvent&) = default;
  static constexpr auto jsonFields() {
    return json::fields(field("creature", &AttackEvent::creature), field("damage", &AttackEvent::damage));
  }
};

struct ActionEvent {
  std::uint64_t hero = 0;
  Step result;
  friend bool operator==(const ActionEvent&, const ActionEvent&) = default;
  static constexpr auto jsonFields() {
    return json::fields(field("hero", &ActionEvent::hero), field("result", &ActionEvent::result));
  }
};

// Each case carries one unlabelled record; no default constructor.
struct Happening {
  struct Attack {
    static constexpr std::string_view caseName = "attack";
    AttackEvent event;
    friend bool operator==(const Attack&, const Attack&) = default;
    // The key _0 stands for a value without a label. The whole record goes below it, one level
    // deeper than a labelled case's fields.
    static constexpr auto jsonFields() { return json::fields(field("_0", &Attack::event)); }
  };
  struct HeroAction {
    static constexpr std::string_view caseName = "heroAction";
    ActionEvent event;
    friend bool operator==(const HeroAction&, const HeroAction&) = default;
    static constexpr auto jsonFields() { return json::fields(field("_0", &HeroAction::event)); }
  };

  // Without a default constructor a Happening can only come from a finished case or from another
  // Happening, so a decoder cannot create an empty one and fill it later.
  std::variant<Attack, HeroAction> value;

  Happening(Attack v) : value(std::move(v)) {}
  Happening(HeroAction v) : value(std::move(v)) {}
  friend bool operator==(const Happening&, const Happening&) = default;
};

// An aggregate whose cases carry one unlabelled plain value.
struct Target {
  struct Waystone {
    static constexpr std::string_view caseName = "waystone";
    std::string landmarkID;
    friend bool operator==(const Waystone&, const Waystone&) = default;
    static constexpr auto jsonFields() { return json::fields(field("_0", &Waystone::landmarkID)); }
  };
  struct Rune {
    static constexpr std::string_view caseName = "rune";
    std::uint64_t runeID = 0;
    friend bool operator==(const Rune&, const Rune&) = default;
    static constexpr auto jsonFields() { return json::fields(field("_0", &Rune::runeID)); }
  };

  std::variant<Waystone, Rune> value;
  friend bool operator==(const Target&, const Target&) = default;
};

// Holds both directions to the same literal: encoding must give exactly this text, with sorted
// keys and no spaces, and decoding it must give an equal value. T therefore needs operator== as
// well as its JSON description.
template <class T>
void expectWire(const T& value, std::string_view text, std::string_view name) {
  SCOPED_TRACE(text);
  EXPECT_EQ(caseName(value), name);
  EXPECT_EQ(encodeText(value), text);
  EXPECT_EQ(decodeText<T>(text), value);
}

TEST(JsonCaseEnum, WritesOneKeyObjectsAndReadsThemBack) {
  expectWire(stepOf(Step::Moved{{3, -2}}), R"({"moved":{"to":{"x":3,"y":-2}}})", "moved");
  expectWire(stepOf(Step::Bumped{{1, 0}, 4, Blow::crit, std::nullopt}),
             R"({"bumped":{"damage":4,"kind":{"crit":{}},"target":{"x":1,"y":0}}})", "bumped");
  expectWire(stepOf(Step::Bumped{{1, 0}, 0, Blow::normal, "Block"}),
             R"({"bumped":{"damage":0,"kind":{"normal":{}},"note":"Block","target":{"x":1,"y":0}}})", "bumped");
  expectWire(Step{}, R"({"none":{}})", "none");
  expectWire(Happening(Happening::Attack{{7, 3}}), R"({"attack":{"_0":{"creature":7,"damage":3}}})", "attack");
  expectWire(Happening(Happening::HeroAction{{8, stepOf(Step::Moved{{1, 0}})}}),
             R"({"heroAction":{"_0":{"hero":8,"result":{"moved":{"to":{"x":1,"y":0}}}}}})", "heroAction");
  expectWire(Target{Target::Waystone{"ws_havenbrook"}}, R"({"waystone":{"_0":"ws_havenbrook"}})", "waystone");
  expectWire(Target{Target::Rune{4711}}, R"({"rune":{"_0":4711}})", "rune");
  const std::vector<Target> targets{{Target::Rune{1}}, {Target::Waystone{"a"}}};
  EXPECT_EQ(encodeText(targets), R"([{"rune":{"_0":1}},{"waystone":{"_0":"a"}}])");
  // Goes through the tree alone, with no text in between.
  EXPECT_EQ(decode<std::vector<Target>>(encode(targets)), targets);
}

// Gives each T the same signature by dropping the result, so that one table can hold the decoders
// of different types as plain function pointers.
template <class T>
void decodeAs(std::string_view text) {
  (void)decodeText<T>(text);
}

TEST(JsonCaseEnum, RefusesWhatNamesNoSingleCaseOrHoldsABadPayload) {
  struct Case {
    void (*decode)(std::string_view);
    const char* text;
    const char* error;  // empty: decodes
  };
  // Only keys that name a case are counted. {"walked":{}} counts none and moved beside none counts
  // two, so both get the same sentence, while note beside none is ignored. A fault inside the
  // payload is reported with its path in front, and a null under _0 reads as a missing value.
  const Case cases[] = {
      {decodeAs<Step>, R"({})", "Invalid number of keys found, expected one."},
      {decodeAs<Step>, R"({"moved":{"to":{"x":1,"y":1}},"none":{}})", "Invalid number of keys found, expected one."},
      {decodeAs<Step>, R"({"walked":{}})", "Invalid number of keys found, expected one."},
      {decodeAs<Step>, R"("none")", "Expected an object but found a string instead."},
      {decodeAs<Step>, R"({"note":"x","none":{}})", ""},
      {decodeAs<Step>, R"({"moved":{"to":{"x":1,"y":1},"extra":true}})", ""},
      {decodeAs<Step>, R"({"moved":1})", "moved: Expected an object but found an integer instead."},
      {decodeAs<Step>, R"({"none":[]})", "none: Expected an object but found an array instead."},
      {decodeAs<Step>, R"({"moved":{}})", R"(moved: No value associated with key "to".)"},
      {decodeAs<Step>, R"({"bumped":{"target":{"x":1,"y":0},"damage":2.5,"kind":{"crit":{}}}})",
       "bumped: damage: Parsed JSON number <2.5> does not fit."},
      {decodeAs<Step>, R"({"bumped":{"target":{"x":1,"y":0},"damage":2,"kind":{"crit":1}}})",
       "bumped: kind: crit: Expected an object but found an integer instead."},
      {decodeAs<Happening>, R"({"attack":{}})", R"(attack: No value associated with key "_0".)"},
      {decodeAs<Happening>, R"({"attack":{"_0":null}})", R"(attack: No value associated with key "_0".)"},
      {decodeAs<Happening>, R"({"heroAction":{"_0":{"hero":8,"result":{"moved":{"to":{"x":1,"y":"a"}}}}}})",
       "heroAction: _0: result: moved: to: y: Expected an integer but found a string instead."},
      {decodeAs<std::vector<Happening>>,
       R"([{"attack":{"_0":{"creature":1,"damage":1}}},{"heroAction":{"_0":{"hero":1,"result":{}}}}])",
       "[1]: heroAction: _0: result: Invalid number of keys found, expected one."},
      {decodeAs<Target>, R"({"rune":{"_0":-1}})", "rune: _0: Parsed JSON number <-1> does not fit."},
      {decodeAs<Target>, R"({"waystone":{"_0":"a"},"rune":{"_0":1}})", "Invalid number of keys found, expected one."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      c.decode(c.text);
      // Reached only when decoding returned, so a row that expects an error fails here, its
      // sentence not being empty.
      EXPECT_STREQ(c.error, "");
    } catch (const DecodeError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  // The table shows only that this text decodes; this line also checks that the ignored key left
  // the value alone.
  EXPECT_EQ(decodeText<Step>(R"({"note":"x","none":{}})"), Step{});
}

}  // namespace
}  // namespace tolvex::json
