/*
 * Pins the JSON form of WorldDelta and its patches, events and roster entries, and the rule for
 * when a delta counts as empty. The empty delta's text serves twice: as the expected output of a
 * default delta, and as the base that the refusal cases extend with one bad member. The
 * distinction between an absent value and an empty one runs through the tests, since it decides
 * both what is written and what counts as news.
 */
#include "net/protocol/world_delta.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/record_cases.h"
#include "json/json.h"
#include "net/protocol/message_samples.h"

namespace tolvex::net {
namespace {

using tolvex::net::testing::deltaWith;
using tolvex::testing::as;
using tolvex::testing::invalidKeys;
using tolvex::testing::Refusal;
using tolvex::testing::roundTrip;

// Lists are written even when empty, while roster and storyWorld are left out when unset. Tests
// below cut off the final brace to add members, so the text must end with it.
constexpr const char* emptyDeltaJSON =
    R"({"gameTime":0,"nextEntityID":0,"created":[],"destroyed":[],"patches":[],"events":[],"chronicle":[],)"
    R"("newChunks":[],"cityGenerated":false})";

// The data of a patch travels as Base64: the 23 bytes of the position become 32 characters, with
// one = as padding. A patch without data leaves the key out. The last case sets an empty roster,
// which is written as [] and so stays distinct from no roster at all.
TEST(WorldDeltaRecords, WriteTheirExactForms) {
  tolvex::testing::expectRoundTrips({
      roundTrip("an empty delta leaves out roster and story", WorldDelta{}, emptyDeltaJSON),
      roundTrip(
          "a full delta", testing::sampleDelta(),
          R"({"gameTime":512.25,"nextEntityID":9007199254740993,"created":[41,18446744073709551615],)"
          R"("destroyed":[7],"patches":[{"entity":41,"key":"position","data":"eyJ0aWxlIjp7IngiOjMsInkiOi0yfX0="},)"
          R"({"entity":7,"key":"health"}],)"
          R"("events":[{"heal":{"_0":{"amount":12,"hero":41}}},)"
          R"({"floatingText":{"_0":{"text":"+5 gold","tile":{"x":3,"y":-2},"style":{"gold":{}}}}}],)"
          R"("chronicle":[{"id":3,"heroes":["Aria"],"text":"Aria slew a wolf.","kind":"slay","time":500.5}],)"
          R"("newChunks":[{"cx":-1,"cy":2}],"cityGenerated":true,)"
          R"("roster":[{"entity":41,"name":"Aria","template":"mage","map":"cave"}],)"
          R"("storyWorld":{"active":{},"contributions":{},"completed":[],"slain":["ancient_wyrm"]}})"),
      roundTrip("a present empty roster is written",
                deltaWith([&](WorldDelta& d) { d.roster = std::vector<RosterEntry>{}; }),
                R"({"gameTime":0,"nextEntityID":0,"created":[],"destroyed":[],"patches":[],"events":[],)"
                R"("chronicle":[],"newChunks":[],"cityGenerated":false,"roster":[]})"),
  });
}

TEST(WorldDeltaRecords, APatchWithoutDataIsARemoval) {
  // A missing key and an explicit null must both decode to no data, since either may arrive for a
  // removal.
  for (const char* input : {R"({"entity":5,"key":"health"})", R"({"entity":5,"key":"health","data":null})"}) {
    SCOPED_TRACE(input);
    const auto patch = json::decodeText<WorldDelta::Patch>(input);
    EXPECT_EQ(patch.entity, 5u);
    EXPECT_FALSE(patch.data.has_value());
  }
}

TEST(WorldDeltaRecords, RefuseWhatDoesNotDecode) {
  const std::string delta = emptyDeltaJSON;
  // Drops the closing brace and appends a second patches list after the empty one, so the record
  // to be refused sits in the later of two members with the same key. The event cases below extend
  // the text in the same way.
  const auto withPatch = [&](const std::string& patch) {
    return delta.substr(0, delta.size() - 1) + R"(,"patches":[)" + patch + "]}";
  };
  // Ids must be whole numbers from 0 to 2^64 - 1, so -1, 1.5 and 2^64 are each refused. "not
  // base64!" contains a space and an exclamation mark, which are outside the Base64 alphabet. A
  // scene event follows the same rule as a message: exactly one known case name, with its record
  // under "_0".
  const std::vector<Refusal> cases = {
      {"no newChunks", as(WorldDelta{}),
       R"({"gameTime":0,"nextEntityID":0,"created":[],"destroyed":[],)"
       R"("patches":[],"events":[],"chronicle":[],"cityGenerated":false})",
       "No value associated with key \"newChunks\"."},
      {"a negative entity id", as(WorldDelta{}), withPatch(R"({"entity":-1,"key":"health"})"), ""},
      {"a fractional entity id", as(WorldDelta{}), withPatch(R"({"entity":1.5,"key":"health"})"), ""},
      {"an entity id past 64 bits", as(WorldDelta::Patch{}), R"({"entity":18446744073709551616,"key":"h"})", ""},
      {"data that is not Base64", as(WorldDelta::Patch{}), R"({"entity":1,"key":"h","data":"not base64!"})", ""},
      {"data that is not text", as(WorldDelta::Patch{}), R"({"entity":1,"key":"h","data":[1,2]})", ""},
      {"a map that is none", as(RosterEntry{}), R"({"entity":1,"name":"A","template":"mage","map":"dungeon"})",
       R"(Cannot initialize from invalid value "dungeon".)"},
      {"a class that is none", as(RosterEntry{}), R"({"entity":1,"name":"A","template":"bard","map":"city"})",
       R"(Cannot initialize from invalid value "bard".)"},
      {"a roster entry without a name", as(RosterEntry{}), R"({"entity":1,"template":"mage","map":"city"})", ""},
      {"a heal without its record", as(WorldDelta{}), delta.substr(0, delta.size() - 1) + R"(,"events":[{"heal":{}}]})",
       "No value associated with key \"_0\"."},
      {"a scene event of two cases", as(WorldDelta{}),
       delta.substr(0, delta.size() - 1) +
           R"(,"events":[{"heal":{"_0":{"amount":1}},"move":{"_0":{"entity":1,"from":{"x":0,"y":0},"to":{"x":1,"y":0}}}}]})",
       invalidKeys},
      {"a scene event of no case", as(WorldDelta{}), delta.substr(0, delta.size() - 1) + R"(,"events":[{"boom":{}}]})",
       invalidKeys},
  };
  tolvex::testing::expectRefusals(cases);
}

TEST(WorldDeltaRecords, IdsPast53BitsStayExactAndUnknownKeysAreIgnored) {
  const auto delta = json::decodeText<WorldDelta>(
      R"({"gameTime":1,"nextEntityID":18446744073709551615,"created":[9007199254740993],"destroyed":[],)"
      R"("patches":[],"events":[],"chronicle":[],"newChunks":[],"cityGenerated":true,"weather":"rain"})");
  // This is 2^64 - 1, which also would not fit a signed 64-bit integer on the way in.
  EXPECT_EQ(delta.nextEntityID, 18446744073709551615u);
  EXPECT_EQ(delta.created, std::vector<EntityID>{9007199254740993u});
  // A missing roster must read as none, not as an empty list, which would be news.
  EXPECT_FALSE(delta.roster.has_value());
}

TEST(WorldDeltaRecords, OnlyNewsMakesADeltaNonEmpty) {
  const auto full = testing::sampleDelta();
  struct Case {
    const char* name;
    WorldDelta delta;
    bool empty;
  };
  // These three members can change without anything for a player to be told, so a delta with only
  // them set still counts as empty.
  WorldDelta clockOnly;
  clockOnly.gameTime = 99;
  clockOnly.nextEntityID = 1000;
  clockOnly.cityGenerated = true;
  // Each of the other eight members gets a row where it alone is set, so a member forgotten by
  // isEmpty shows up by name. For roster and storyWorld being present is enough, even with nothing
  // inside, whereas a list must hold something. A new member of WorldDelta needs its own row here.
  const std::vector<Case> cases = {
      {"nothing at all", WorldDelta{}, true},
      {"only the clock, the next id and the town", clockOnly, true},
      {"a created entity", deltaWith([&](WorldDelta& d) { d.created = {1}; }), false},
      {"a destroyed entity", deltaWith([&](WorldDelta& d) { d.destroyed = {1}; }), false},
      {"a patch", deltaWith([&](WorldDelta& d) { d.patches = full.patches; }), false},
      {"an event", deltaWith([&](WorldDelta& d) { d.events = full.events; }), false},
      {"a chronicle line", deltaWith([&](WorldDelta& d) { d.chronicle = full.chronicle; }), false},
      {"a new chunk", deltaWith([&](WorldDelta& d) { d.newChunks = full.newChunks; }), false},
      {"an empty roster present", deltaWith([&](WorldDelta& d) { d.roster = std::vector<RosterEntry>{}; }), false},
      {"a story state present", deltaWith([&](WorldDelta& d) { d.storyWorld = WorldStoryState{}; }), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.delta.isEmpty(), c.empty);
  }
}

}  // namespace
}  // namespace tolvex::net
