/*
 * Pins down the JSON form of PlayerAction in both directions: what encoding writes, what decoding
 * accepts, and what it refuses with which message. exactForms() is the table behind the round trip
 * and equality checks, while the other tests carry their own rows of input and expected result. An
 * action goes out through json::encode or encodeText, comes back through decode or decodeText, and
 * is compared with operator==, so that operator is under test as well. The tests share constants
 * and the table but no mutable state, so they may run in any order.
 */
#include "game/actions/player_action.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/components/equipment.h"
#include "game/magic/magic_records.h"
#include "game/record_cases.h"
#include "json/case_enum.h"
#include "json/json.h"

namespace tolvex {
namespace {

using testing::invalidKeys;

// 2^64 - 1, written 18446744073709551615 in the rows below. Neither a signed 64-bit integer nor a
// double can hold it exactly, so it shows up any detour through those types.
constexpr EntityID maxID = std::numeric_limits<EntityID>::max();
// The first id a double cannot hold: it would come back as 2^53.
constexpr EntityID beyondDouble = (EntityID{1} << 53) + 1;

// One action paired with the JSON that stands for it. The text is parsed before it is compared, so
// the order of its keys does not matter: the buy row lists shopItem first although the encoder
// writes quantity first.
struct Form {
  PlayerAction action;
  std::string json;
};

// Every case with its exact JSON form; the first rows follow the declared
// order of the cases, one row each.
std::vector<Form> exactForms() {
  // The position of a row matters, because the round trip test compares the case name of row i
  // with entry i of caseNames. A case added in the middle of the declaration needs its row at the
  // same place here, and one added at the end needs it before the rows that only vary a value.
  // Otherwise the names no longer line up from that point on.
  return {
      {PlayerAction::step({3, -4}), R"({"step":{"toward":{"x":3,"y":-4}}})"},
      {PlayerAction::shoot(maxID), R"({"shoot":{"target":18446744073709551615}})"},
      {PlayerAction::target(beyondDouble), R"({"target":{"_0":9007199254740993}})"},
      {PlayerAction::bandage(), R"({"bandage":{}})"},
      {PlayerAction::closeScreens(), R"({"closeScreens":{}})"},
      {PlayerAction::equip(12), R"({"equip":{"item":12}})"},
      {PlayerAction::unequip(EquipSlot::boots), R"({"unequip":{"_0":"boots"}})"},
      {PlayerAction::eat(7), R"({"eat":{"item":7}})"},
      {PlayerAction::learn(8), R"({"learn":{"item":8}})"},
      {PlayerAction::drop(9), R"({"drop":{"item":9}})"},
      {PlayerAction::dropSome(10, 4), R"({"dropSome":{"item":10,"count":4}})"},
      {PlayerAction::sortPack("weight"), R"({"sortPack":{"_0":"weight"}})"},
      {PlayerAction::castSpell("heal"), R"({"castSpell":{"_0":"heal"}})"},
      {PlayerAction::castSpellAt("gate", TravelTarget::waystone("ws_havenbrook")),
       R"({"castSpellAt":{"_0":"gate","destination":{"waystone":{"_0":"ws_havenbrook"}}}})"},
      {PlayerAction::craft("iron_sword", 2), R"({"craft":{"recipe":"iron_sword","times":2}})"},
      {PlayerAction::repair(31, "iron_sword"), R"({"repair":{"item":31,"card":"iron_sword"}})"},
      {PlayerAction::salvage(32), R"({"salvage":{"item":32}})"},
      {PlayerAction::reforge(33), R"({"reforge":{"item":33}})"},
      {PlayerAction::buy("offer_1", 3), R"({"buy":{"shopItem":"offer_1","quantity":3}})"},
      {PlayerAction::sell(34, true), R"({"sell":{"item":34,"all":true}})"},
      {PlayerAction::deposit(35), R"({"deposit":{"item":35}})"},
      {PlayerAction::withdraw(36), R"({"withdraw":{"item":36}})"},
      {PlayerAction::depositGold(250), R"({"depositGold":{"_0":250}})"},
      {PlayerAction::withdrawGold(-5), R"({"withdrawGold":{"_0":-5}})"},
      {PlayerAction::expandBank(), R"({"expandBank":{}})"},
      {PlayerAction::warp("ws_north"), R"({"warp":{"_0":"ws_north"}})"},
      {PlayerAction::acceptQuest("q1"), R"({"acceptQuest":{"_0":"q1"}})"},
      {PlayerAction::handInQuest("q2"), R"({"handInQuest":{"_0":"q2"}})"},
      {PlayerAction::buyContract(), R"({"buyContract":{}})"},
      {PlayerAction::finishDialogue(true), R"({"finishDialogue":{"accepted":true}})"},
      // Payloads that differ from the rows above only in a value.
      {PlayerAction::target(std::nullopt), R"({"target":{}})"},
      {PlayerAction::target(0), R"({"target":{"_0":0}})"},
      {PlayerAction::castSpellAt("recall", TravelTarget::rune(maxID)),
       R"({"castSpellAt":{"_0":"recall","destination":{"rune":{"_0":18446744073709551615}}}})"},
      {PlayerAction::sell(34, false), R"({"sell":{"item":34,"all":false}})"},
      {PlayerAction::finishDialogue(false), R"({"finishDialogue":{"accepted":false}})"},
      {PlayerAction::unequip(EquipSlot::weapon), R"({"unequip":{"_0":"weapon"}})"},
  };
}

TEST(PlayerActions, EveryCaseHasItsExactFormAndRoundTrips) {
  const auto forms = exactForms();
  const auto& names = json::caseNames<PlayerAction>();
  // The loop runs over the rows and not over the names, so without this check a table that is too
  // short would leave the last names untested.
  ASSERT_GE(forms.size(), names.size());
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const auto& form = forms[i];
    SCOPED_TRACE(form.json);
    if (i < names.size()) {
      EXPECT_EQ(json::caseName(form.action), names[i]);
    }
    const auto expected = json::parse(form.json);
    const auto written = json::encode(form.action);
    EXPECT_EQ(written, expected) << json::dump(written);
    // Decoding starts from the handwritten form, so that an encoder and a decoder wrong in the
    // same way cannot confirm each other. The next check goes through text as well, which adds the
    // writer and the parser to the path.
    EXPECT_EQ(json::decode<PlayerAction>(expected), form.action);
    EXPECT_EQ(json::decodeText<PlayerAction>(json::encodeText(form.action)), form.action);
    // Equality must tell every row apart, or the checks above prove nothing.
    for (std::size_t j = 0; j < forms.size(); ++j) {
      // A row equals itself and is skipped. Every other pair is compared both ways round, so
      // sell(34, true) and sell(34, false) must differ whichever stands on the left.
      if (j != i) {
        EXPECT_FALSE(form.action == forms[j].action) << forms[j].json;
      }
    }
  }
}

// The written text, byte for byte: keys sorted, ids in exact decimals.
TEST(PlayerActions, WritesExactText) {
  // These rows are compared as text, so a stray space, another key order or an id written with an
  // exponent fails here even where the parsed values would be equal.
  const struct {
    PlayerAction action;
    std::string_view text;
  } cases[] = {
      {PlayerAction::bandage(), R"({"bandage":{}})"},
      {PlayerAction::target(std::nullopt), R"({"target":{}})"},
      {PlayerAction::step({2, -1}), R"({"step":{"toward":{"x":2,"y":-1}}})"},
      {PlayerAction::buy("offer_1", 3), R"({"buy":{"quantity":3,"shopItem":"offer_1"}})"},
      {PlayerAction::shoot(maxID), R"({"shoot":{"target":18446744073709551615}})"},
      {PlayerAction::castSpellAt("recall", TravelTarget::rune(beyondDouble)),
       R"({"castSpellAt":{"_0":"recall","destination":{"rune":{"_0":9007199254740993}}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json::encodeText(c.action), c.text);
    // Reading the text and writing it again must give the same bytes, so nothing of the action is
    // lost or added on the way.
    EXPECT_EQ(json::encodeText(json::decodeText<PlayerAction>(c.text)), c.text);
  }
}

TEST(PlayerActions, IdsStayExactOverTheWholeUnsignedRange) {
  // The ids sit where a narrower type would go wrong: 2^53 and 2^53 + 1 become one value as
  // doubles, 2^63 + 1 is too large for a signed 64-bit integer, and the last two close the
  // unsigned range.
  const EntityID ids[] = {0, 1, EntityID{1} << 53, beyondDouble, (EntityID{1} << 63) + 1, maxID - 1, maxID};
  // The name is used in the failure trace only, which is why the last row may say "rune", a kind
  // of destination inside castSpellAt and not a case.
  const struct {
    std::string_view name;
    std::function<PlayerAction(EntityID)> make;
  } makers[] = {
      {"shoot", [](EntityID id) { return PlayerAction::shoot(id); }},
      {"target", [](EntityID id) { return PlayerAction::target(id); }},
      {"equip", [](EntityID id) { return PlayerAction::equip(id); }},
      {"dropSome", [](EntityID id) { return PlayerAction::dropSome(id, 2); }},
      {"repair", [](EntityID id) { return PlayerAction::repair(id, "axe"); }},
      {"sell", [](EntityID id) { return PlayerAction::sell(id, false); }},
      {"withdraw", [](EntityID id) { return PlayerAction::withdraw(id); }},
      {"rune", [](EntityID id) { return PlayerAction::castSpellAt("recall", TravelTarget::rune(id)); }},
  };
  for (const auto& maker : makers) {
    for (const EntityID id : ids) {
      SCOPED_TRACE(std::string(maker.name) + " " + std::to_string(id));
      const auto action = maker.make(id);
      const auto text = json::encodeText(action);
      // Builds the text to look for, such as ":1}" for id 1. The colon and the brace keep a short
      // id from matching inside a longer number. This works only while the id is the last value in
      // its object, which the sorted keys ensure here: "item" comes after "count", "card" and
      // "all".
      std::string written(1, ':');
      written += std::to_string(id);
      written += '}';
      EXPECT_NE(text.find(written), std::string::npos) << text;
      EXPECT_EQ(json::decodeText<PlayerAction>(text), action);
      // A neighbouring id must not decode to the same action.
      if (id != maxID) {
        // Pairs such as 2^53 and 2^53 + 1 would be equal if an id passed through a double. The
        // largest id is left out because adding one wraps it round to 0, which is no neighbour.
        EXPECT_FALSE(json::decodeText<PlayerAction>(json::encodeText(maker.make(id + 1))) == action);
      }
    }
  }
}

// Inputs a device may send that are not what this side writes, and still
// decode: an absent or null optional id, keys that name no case or no label,
// and values the rules rather than the decoder refuse.
TEST(PlayerActions, DecodesWhatTheRulesJudge) {
  // Unknown keys are passed over as long as exactly one known case name remains, so "jump" beside
  // "step" changes nothing. Odd values such as item 0, a count of -2 or an empty waystone name
  // arrive unchanged, and the two gold rows carry the lowest and the highest signed 64-bit amount.
  const struct {
    std::string_view input;
    PlayerAction expected;
  } cases[] = {
      {R"({"target":{}})", PlayerAction::target(std::nullopt)},
      {R"({"target":{"_0":null}})", PlayerAction::target(std::nullopt)},
      {R"({"step":{"toward":{"x":1,"y":2}},"jump":{}})", PlayerAction::step({1, 2})},
      {R"({"closeScreens":{},"_0":5,"bandages":{}})", PlayerAction::closeScreens()},
      {R"({"buy":{"shopItem":"o","quantity":3,"note":"x","quantity2":"y"}})", PlayerAction::buy("o", 3)},
      {R"({"sortPack":{"_0":"sideways"}})", PlayerAction::sortPack("sideways")},
      {R"({"equip":{"item":0}})", PlayerAction::equip(0)},
      {R"({"dropSome":{"item":5,"count":-2}})", PlayerAction::dropSome(5, -2)},
      {R"({"craft":{"recipe":"no_such_recipe","times":0}})", PlayerAction::craft("no_such_recipe", 0)},
      {R"({"depositGold":{"_0":-9223372036854775808}})",
       PlayerAction::depositGold(std::numeric_limits<std::int64_t>::min())},
      {R"({"withdrawGold":{"_0":9223372036854775807}})",
       PlayerAction::withdrawGold(std::numeric_limits<std::int64_t>::max())},
      {R"({"castSpellAt":{"_0":"recall","destination":{"rune":{"_0":4711},"moon":{}},"x":1}})",
       PlayerAction::castSpellAt("recall", TravelTarget::rune(4711))},
      {R"({"warp":{"_0":""}})", PlayerAction::warp("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(json::decodeText<PlayerAction>(c.input), c.expected);
  }
}

// Each refusal names where the fault is (`where`, the start of the message)
// and why (`why`, the rest), so that a row cannot pass for another reason
// than the one it stands for.
TEST(PlayerActions, RefusesWhatDoesNotDecode) {
  // Shared ending for numbers that their field cannot hold. Among the rows using it,
  // 18446744073709551616 is one past the largest id, 9223372036854775808 is one past the largest
  // signed amount, and -9223372036854775808 is a valid signed amount but no id.
  const std::string_view notFit = "does not fit.";
  // The path in `where` lists the keys down to the fault, each followed by a colon and a space. A
  // wrong value is named itself, as in "shoot: target: ", while a missing key is reported at the
  // object that lacks it, as in "shoot: ". Null counts as missing for a required id, unlike for
  // the optional id of the target case.
  const struct {
    std::string_view input;
    std::string_view where;
    std::string_view why;
  } cases[] = {
      // Not exactly one case name.
      {R"({})", "", invalidKeys},
      {R"({"jump":{}})", "", invalidKeys},
      {R"({"Step":{"toward":{"x":0,"y":0}}})", "", invalidKeys},
      {R"({"step":{"toward":{"x":0,"y":0}},"shoot":{"target":1}})", "", invalidKeys},
      {R"({"bandage":{},"expandBank":{},"buyContract":{}})", "", invalidKeys},
      {R"([{"bandage":{}}])", "", "Expected an object but found an array instead."},
      {R"("bandage")", "", "Expected an object but found a string instead."},
      {R"(null)", "", "Expected an object but found null instead."},
      // The case's value is always an object.
      {R"({"bandage":true})", "bandage: ", "Expected an object but found a boolean instead."},
      {R"({"closeScreens":null})", "closeScreens: ", "Expected an object but found null instead."},
      {R"({"target":null})", "target: ", "Expected an object but found null instead."},
      {R"({"shoot":[1]})", "shoot: ", "Expected an object but found an array instead."},
      {R"({"warp":"ws_north"})", "warp: ", "Expected an object but found a string instead."},
      // Entity ids: unsigned 64-bit integers only.
      {R"({"shoot":{}})", "shoot: ", R"(No value associated with key "target".)"},
      {R"({"shoot":{"target":null}})", "shoot: ", R"(No value associated with key "target".)"},
      {R"({"shoot":{"target":-1}})", "shoot: target: ", notFit},
      {R"({"equip":{"item":2.5}})", "equip: item: ", notFit},
      {R"({"sell":{"item":18446744073709551616,"all":true}})", "sell: item: ", notFit},
      {R"({"withdraw":{"item":1e300}})", "withdraw: item: ", notFit},
      {R"({"deposit":{"item":"12"}})", "deposit: item: ", "Expected an unsigned integer but found a string instead."},
      {R"({"eat":{"item":true}})", "eat: item: ", "Expected an unsigned integer but found a boolean instead."},
      {R"({"target":{"_0":-3}})", "target: _0: ", notFit},
      {R"({"target":{"_0":"7"}})", "target: _0: ", "Expected an unsigned integer but found a string instead."},
      {R"({"repair":{"item":-9223372036854775808,"card":"axe"}})", "repair: item: ", notFit},
      // Signed amounts.
      {R"({"dropSome":{"item":1}})", "dropSome: ", R"(No value associated with key "count".)"},
      {R"({"dropSome":{"item":1,"count":1.5}})", "dropSome: count: ", notFit},
      {R"({"depositGold":{"_0":9223372036854775808}})", "depositGold: _0: ", notFit},
      {R"({"withdrawGold":{}})", "withdrawGold: ", R"(No value associated with key "_0".)"},
      {R"({"buy":{"shopItem":"o","quantity":"3"}})",
       "buy: quantity: ", "Expected an integer but found a string instead."},
      {R"({"craft":{"recipe":"r"}})", "craft: ", R"(No value associated with key "times".)"},
      // Texts, booleans, slots and tiles.
      {R"({"sortPack":{"_0":3}})", "sortPack: _0: ", "Expected a string but found an integer instead."},
      {R"({"acceptQuest":{"_0":["q"]}})", "acceptQuest: _0: ", "Expected a string but found an array instead."},
      {R"({"handInQuest":{"quest":"q"}})", "handInQuest: ", R"(No value associated with key "_0".)"},
      {R"({"repair":{"item":1,"card":7}})", "repair: card: ", "Expected a string but found an integer instead."},
      {R"({"buy":{"quantity":3}})", "buy: ", R"(No value associated with key "shopItem".)"},
      {R"({"sell":{"item":1,"all":1}})", "sell: all: ", "Expected a boolean but found an integer instead."},
      {R"({"finishDialogue":{"accepted":"true"}})",
       "finishDialogue: accepted: ", "Expected a boolean but found a string instead."},
      {R"({"finishDialogue":{}})", "finishDialogue: ", R"(No value associated with key "accepted".)"},
      {R"({"unequip":{"_0":"cape"}})", "unequip: _0: ", R"(Cannot initialize from invalid value "cape".)"},
      {R"({"unequip":{"_0":"Ring"}})", "unequip: _0: ", R"(Cannot initialize from invalid value "Ring".)"},
      {R"({"unequip":{"_0":4}})", "unequip: _0: ", "Expected a string but found an integer instead."},
      {R"({"step":{"toward":{"x":1}}})", "step: toward: ", R"(No value associated with key "y".)"},
      {R"({"step":{"toward":[1,2]}})", "step: toward: ", "Expected an object but found an array instead."},
      {R"({"step":{"toward":{"x":1,"y":0.5}}})", "step: toward: y: ", notFit},
      // Travel destinations: exactly one of their two keys.
      {R"({"castSpellAt":{"_0":"mark"}})", "castSpellAt: ", R"(No value associated with key "destination".)"},
      {R"({"castSpellAt":{"destination":{"waystone":{"_0":"ws"}}}})",
       "castSpellAt: ", R"(No value associated with key "_0".)"},
      {R"({"castSpellAt":{"_0":"mark","destination":{}}})", "castSpellAt: destination: ", invalidKeys},
      {R"({"castSpellAt":{"_0":"mark","destination":{"waystone":{"_0":"ws"},"rune":{"_0":1}}}})",
       "castSpellAt: destination: ", invalidKeys},
      {R"({"castSpellAt":{"_0":"mark","destination":{"rune":{"_0":-1}}}})",
       "castSpellAt: destination: rune: _0: ", notFit},
      {R"({"castSpellAt":{"_0":"mark","destination":{"waystone":"ws"}}})",
       "castSpellAt: destination: waystone: ", "Expected an object but found a string instead."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Parsed outside the try block, so that only an error raised by decode itself can count as a
    // refusal.
    const auto input = json::parse(c.input);
    // Any exception other than DecodeError leaves the loop and makes googletest report the test as
    // failed.
    try {
      (void)json::decode<PlayerAction>(input);
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << "decoded";
    } catch (const json::DecodeError& e) {
      const std::string_view message = e.what();
      if (c.why == notFit) {
        // The middle quotes the number as the parser read it.
        EXPECT_TRUE(message.starts_with(c.where)) << message;
        EXPECT_TRUE(message.ends_with(c.why)) << message;
      } else {
        EXPECT_EQ(message, std::string(c.where) + std::string(c.why));
      }
    }
  }
}

}  // namespace
}  // namespace tolvex
