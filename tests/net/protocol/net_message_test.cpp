/*
 * Pins the JSON form of NetMessage and of the join request inside it, without compression. Small
 * cases are compared with literal text, the large samples are sent through documentOf and back,
 * and a table of malformed documents states what must be refused. The last tests cover what
 * decoding does beyond reading fields: it holds dates to the message form, cleans and cuts the
 * name and player ID of a join, and lets a foreign protocol version through.
 */
#include "net/protocol/net_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/record_cases.h"
#include "json/json.h"
#include "net/limits.h"
#include "net/protocol/message_samples.h"

namespace tolvex::net {
namespace {

using tolvex::testing::invalidKeys;
using tolvex::testing::roundTrip;

NetMessage decodeMessage(std::string_view text) { return json::decodeText<NetMessage>(text); }

// Each message is an object with one member, named after its case. Inside it, unnamed values get
// the keys "_0" and "_1" by position, while hosting uses the names of its fields. An absent hero
// update leaves "_1" out, whereas an empty one still writes it with its journal. Devices on the
// other end depend on these exact texts, so a change here is a change of protocol.
TEST(NetMessage, SmallCasesWriteTheirExactForms) {
  tolvex::testing::expectRoundTrips({
      roundTrip("join", NetMessage(NetMessage::Join{{4, "p-1", "Aria", CharacterTemplate::artisan}}),
                R"({"join":{"_0":{"protocolVersion":4,"playerID":"p-1","name":"Aria","template":"artisan"}}})"),
      roundTrip("action", NetMessage(NetMessage::Action{PlayerAction::shoot(9)}),
                R"({"action":{"_0":{"shoot":{"target":9}}}})"),
      roundTrip("stepAway", NetMessage(NetMessage::StepAway{true}), R"({"stepAway":{"_0":true}})"),
      roundTrip("hosting", NetMessage(NetMessage::Hosting{"Goldenvale", "Study"}),
                R"({"hosting":{"worldName":"Goldenvale","hostName":"Study"}})"),
      roundTrip("refused", NetMessage(NetMessage::Refused{"No."}), R"({"refused":{"_0":"No."}})"),
      roundTrip("update without a hero update", NetMessage(NetMessage::Update{WorldDelta{}, std::nullopt}),
                R"({"update":{"_0":{"gameTime":0,"nextEntityID":0,"created":[],"destroyed":[],"patches":[],)"
                R"("events":[],"chronicle":[],"newChunks":[],"cityGenerated":false}}})"),
      roundTrip("update with an empty hero update", NetMessage(NetMessage::Update{WorldDelta{}, HeroUpdate{}}),
                R"({"update":{"_0":{"gameTime":0,"nextEntityID":0,"created":[],"destroyed":[],"patches":[],)"
                R"("events":[],"chronicle":[],"newChunks":[],"cityGenerated":false},"_1":{"journal":[]}}})"),
      roundTrip("hostAway", NetMessage(NetMessage::HostAway{false}), R"({"hostAway":{"_0":false}})"),
      roundTrip("idleWarning", NetMessage(NetMessage::IdleWarning{}), R"({"idleWarning":{}})"),
      roundTrip("sentHome", NetMessage(NetMessage::SentHome{"Idle."}), R"({"sentHome":{"_0":"Idle."}})"),
      roundTrip("worldTaken", NetMessage(NetMessage::WorldTaken{"Goldenvale"}),
                R"({"worldTaken":{"_0":"Goldenvale"}})"),
  });
}

TEST(NetMessage, EveryCaseDecodesToTheSameDocument) {
  for (const auto& [name, message] : testing::sampleMessages()) {
    SCOPED_TRACE(name);
    const std::string document = testing::documentOf(message);
    // decodeMessage sets no date style, so the worlds in the offer and the welcome must have their
    // dates read as seconds without help from the caller.
    const NetMessage decoded = decodeMessage(document);
    EXPECT_EQ(decoded.caseName(), message.caseName());
    EXPECT_EQ(testing::documentOf(decoded), document);
  }
}

// Decoding is lenient in three places: unknown members beside the case name are skipped, members
// inside a case that holds nothing are ignored, and a null hero update reads the same as a missing
// one.
TEST(NetMessage, DecodesTheFormsADeviceMaySend) {
  struct Case {
    const char* name;
    const char* input;
    std::string_view caseName;
  };
  const std::vector<Case> cases = {
      {"an extra member beside the case", R"({"stepAway":{"_0":false},"version":4})", "stepAway"},
      {"an idle warning with members", R"({"idleWarning":{"why":"idle"}})", "idleWarning"},
      {"an update whose hero update is null",
       R"({"update":{"_0":{"gameTime":0,"nextEntityID":0,"created":[],)"
       R"("destroyed":[],"patches":[],"events":[],"chronicle":[],)"
       R"("newChunks":[],"cityGenerated":false},"_1":null}})",
       "update"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NetMessage message = decodeMessage(c.input);
    EXPECT_EQ(message.caseName(), c.caseName);
    // Only the update row gets here. Its "_1" is null, which must give no hero update rather than
    // an empty one.
    if (const auto* update = std::get_if<NetMessage::Update>(&message.value)) {
      EXPECT_FALSE(update->hero.has_value());
    }
  }
}

// Naming no known case, being empty and naming two cases all expect the same invalidKeys text,
// because exactly one known case name is required. Where a key is missing, the message must name
// it: an update holding only "_1" complains of "_0". Values are not converted either, so 1 is no
// boolean for stepAway. The hero id in the last row is 2^64, one more than 64 bits can hold.
TEST(NetMessage, RefusesWhatDoesNotDecode) {
  const std::vector<tolvex::testing::Refusal> cases = {
      {"no case name", tolvex::testing::as(NetMessage(NetMessage::IdleWarning{})), R"({"hello":{}})", invalidKeys},
      {"an empty object", tolvex::testing::as(NetMessage(NetMessage::IdleWarning{})), R"({})", invalidKeys},
      {"two case names", tolvex::testing::as(NetMessage(NetMessage::IdleWarning{})),
       R"({"stepAway":{"_0":true},"hostAway":{"_0":true}})", invalidKeys},
      {"not an object", tolvex::testing::as(NetMessage(NetMessage::IdleWarning{})), R"(["join"])", ""},
      {"an idle warning that is no object", tolvex::testing::as(NetMessage(NetMessage::IdleWarning{})),
       R"({"idleWarning":true})", ""},
      {"a step away without its value", tolvex::testing::as(NetMessage(NetMessage::IdleWarning{})),
       R"({"stepAway":{}})", "No value associated with key \"_0\"."},
      {"a step away of a number", tolvex::testing::as(NetMessage(NetMessage::IdleWarning{})),
       R"({"stepAway":{"_0":1}})", ""},
      {"hosting without a host name", tolvex::testing::as(NetMessage(NetMessage::IdleWarning{})),
       R"({"hosting":{"worldName":"W"}})", "No value associated with key \"hostName\"."},
      {"a join of an unknown class", tolvex::testing::as(NetMessage(NetMessage::IdleWarning{})),
       R"({"join":{"_0":{"protocolVersion":4,"playerID":"p","name":"A","template":"bard"}}})",
       R"(Cannot initialize from invalid value "bard".)"},
      {"an update without its delta", tolvex::testing::as(NetMessage(NetMessage::IdleWarning{})),
       R"({"update":{"_1":{"journal":[]}}})", "No value associated with key \"_0\"."},
      {"a hero update without its journal", tolvex::testing::as(NetMessage(NetMessage::IdleWarning{})),
       R"({"update":{"_0":{"gameTime":0,"nextEntityID":0,"created":[],"destroyed":[],"patches":[],"events":[],)"
       R"("chronicle":[],"newChunks":[],"cityGenerated":false},"_1":{}}})",
       "No value associated with key \"journal\"."},
      {"a welcome hero id past 64 bits", tolvex::testing::as(NetMessage(NetMessage::IdleWarning{})),
       R"({"welcome":{"_0":{"heroEntityID":18446744073709551616,"world":{}}}})", ""},
  };
  tolvex::testing::expectRefusals(cases);
}

TEST(NetMessage, AWelcomeCarriesItsDatesAsSecondsSince2001) {
  GameSave world = testing::sampleWorld();
  // 2^53 + 1 is the first whole number a double can't hold, so an id that passed through one would
  // come out as 9007199254740992.
  const NetMessage message = NetMessage::Welcome{{(std::uint64_t{1} << 53) + 1, world}};
  const json::Value document = json::parse(testing::documentOf(message));
  const json::Value& sent = document["welcome"]["_0"];
  // Comparing the dumped digits avoids a numeric comparison, which might itself round.
  EXPECT_EQ(sent["heroEntityID"].dump(), "9007199254740993");
  // The exact comparison works because a fraction of .75 has an exact binary form. With the
  // 978307200 seconds from 1970 to 2001 taken off, the date is sent as 721692800.75.
  EXPECT_EQ(sent["world"]["metadata"]["createdAt"], 1700000000.75 - json::Date::referenceOffset);

  const NetMessage decoded = json::decode<NetMessage>(document);
  const auto& welcome = std::get<NetMessage::Welcome>(decoded.value).welcome;
  EXPECT_EQ(welcome.heroEntityID, (std::uint64_t{1} << 53) + 1);
  EXPECT_EQ(welcome.world.metadata.createdAt, json::Date{1700000000.75});

  // ISO-8601 text, the form of a world file, is no message date.
  json::Value fileDated = document;
  // Only this field differs from the document that decoded above, so the date alone causes the
  // throw. The text names the same moment, less its fraction.
  fileDated["welcome"]["_0"]["world"]["metadata"]["createdAt"] = "2023-11-14T22:13:20Z";
  EXPECT_THROW(json::decode<NetMessage>(fileDated), json::DecodeError);
}

TEST(JoinRequest, BoundsAndCleansTheNameAndPlayerID) {
  // Both texts are longer than their limits, which differ for the name and the player ID.
  const std::string longName(200, 'a');
  const std::string longID(300, 'b');
  // "é" is two bytes, "𝄞" four: the cut never splits one.
  std::string accented;
  // 40 pairs make 80 characters in 240 bytes.
  for (int i = 0; i < 40; ++i) accented += "é𝄞";
  std::string accentedCut;
  // 32 pairs are 64 characters, the length a name is cut to, though they take 192 bytes. A cut at
  // 64 bytes would fall inside the eleventh pair, after two of the four bytes of its clef.
  for (int i = 0; i < 32; ++i) accentedCut += "é𝄞";
  struct Case {
    const char* label;
    std::string name;
    std::string playerID;
    std::string expectedName;
    std::string expectedID;
  };
  // Cleaning removes single characters, not whole terminal sequences: "\x1b[31m" loses its escape
  // character and keeps "[31m". The player ID with a NUL is given its length of 5, since a plain
  // literal would end at the NUL. Control characters above ASCII, line separators and direction
  // marks go as well, while ordinary text such as a UUID passes unchanged.
  const std::vector<Case> cases = {
      {"plain text is kept", "Aria of the Vale", "3F2504E0-4F89-11D3-9A0C-0305E82C3301", "Aria of the Vale",
       "3F2504E0-4F89-11D3-9A0C-0305E82C3301"},
      {"controls are dropped", "Ar\nia\t\x1b[31m\x7f", std::string("p\r\n1\0", 5), "Aria[31m", "p1"},
      {"C1 controls and line separators are dropped", "A\u0085r\u2028i\u2029a", "p\u009b1", "Aria", "p1"},
      {"bidirectional overrides are dropped", "\u202eairA\u202c\u2066x\u2069", "p", "airAx", "p"},
      {"long texts are cut", longName, longID, std::string(maxJoinNameCharacters, 'a'),
       std::string(maxPlayerIDCharacters, 'b')},
      {"the cut counts characters, not bytes", accented, "p", accentedCut, "p"},
      {"an empty name stays empty", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The name and ID are put into the JSON after encoding, so nothing on the sending side can
    // have cleaned them and the result shows the decoder's work alone.
    json::Value document = json::encode(NetMessage(NetMessage::Join{{4, "x", "x", CharacterTemplate::mage}}));
    document["join"]["_0"]["name"] = c.name;
    document["join"]["_0"]["playerID"] = c.playerID;
    // Writing the document out and parsing it again takes the control characters through JSON
    // text, as a received message would.
    const NetMessage decoded = json::decode<NetMessage>(json::parse(json::dump(document)));
    const JoinRequest& request = std::get<NetMessage::Join>(decoded.value).request;
    EXPECT_EQ(request.name, c.expectedName);
    EXPECT_EQ(request.playerID, c.expectedID);
    EXPECT_EQ(request.characterTemplate, CharacterTemplate::mage);
  }
}

// Decoding does not judge the version. If it threw, the receiver would have only a decoding error
// and could not tell an outdated device from a broken message.
TEST(JoinRequest, AnOtherVersionStillDecodesForItsReceiverToRefuse) {
  const auto request =
      json::decodeText<JoinRequest>(R"({"protocolVersion":3,"playerID":"p","name":"A","template":"ranger"})");
  EXPECT_EQ(request.protocolVersion, 3);
  EXPECT_NE(request.protocolVersion, NetMessage::protocolVersion);
  // The defaults are pinned as literals, so raising the protocol version fails here until the new
  // number is written in on purpose.
  EXPECT_EQ(JoinRequest{}.protocolVersion, 4);
  EXPECT_EQ(WorldOffer{}.protocolVersion, 4);
}

}  // namespace
}  // namespace tolvex::net
