/*
 * Plays a host by hand against one ClientSession over in-memory transports and checks what the
 * session sends, which callbacks it fires and which state it keeps. A test encodes a message, puts
 * it in the device's inbox and delivers it at once, so the session has reacted by the next line.
 * The callbacks write short strings into a shared log, and the device's own messages are decoded
 * into a list when the host's inbox is delivered. Time is a number the tests move by hand. A
 * second peer linked to the same device plays everyone who is not the host.
 */
#include "net/session/client_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "content/art.h"
#include "game/core/bridge_fixture.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "net/protocol/message_samples.h"
#include "net/protocol/net_codec.h"
#include "net/protocol/net_message.h"
#include "net/session/loopback_transport.h"

namespace tolvex::net {
namespace {

using testing::sampleWorld;
using tolvex::testing::shippedContent;

// Ysolde's body in the sample world; she is not its first hero.
constexpr EntityID ysolde = 298;

// A host played by the test: it sends hand-made messages to one device
// session and reads what the device sends back.
class ClientSessionTest : public ::testing::Test {
 protected:
  // Both peers are linked before the session exists, and the session starts without a known host.
  // A test therefore has to send Hosting first, unless it builds its own session with an id.
  void SetUp() override {
    ArtThemeDefinition::useContentFolder(shippedContent());
    LoopbackTransport::connect(host, device);
    LoopbackTransport::connect(other, device);
    host->onReceive = [this](const NetTransport::Message& bytes, const std::string& peer) {
      // ASSERT_EQ returns from this lambda alone, so a message with another sender is left out of
      // the list and marks the test as failed.
      ASSERT_EQ(peer, "device");
      received.push_back(NetCodec::decode(bytes));
    };
    session = makeSession(std::nullopt);
  }

  void TearDown() override {
    // The session goes first, so that the disconnects below don't reach its callbacks.
    session.reset();
    for (const auto& transport : {host, device, other}) {
      // Linked loopbacks hold each other, so every link has to be cut before they can be freed.
      // Each disconnect takes a peer out of the map, which is why the loop asks for the first one
      // anew instead of iterating.
      transport->onPeerLeft = nullptr;
      while (!transport->peers().empty()) transport->disconnect(transport->peers().begin()->first);
    }
  }

  // Each callback adds one line to the log, so one comparison checks the text, the order and the
  // number of calls. Without an id the session waits for a Hosting message; with one, that peer is
  // the host from the start.
  std::shared_ptr<ClientSession> makeSession(std::optional<std::string> hostID) {
    auto made = ClientSession::make(device, std::move(hostID));
    made->contentFolder = shippedContent();
    made->uptime = [this] { return clock; };
    made->onHostFound = [this](const std::string& world) { log.push_back("hostFound " + world); };
    // The capture is a raw pointer because a shared one would make the session own itself through
    // its callback, and resetting it would no longer destroy it. The comparison also demands that
    // the session has stored the new bridge before it calls this.
    made->onJoined = [this, raw = made.get()](GameBridge& bridge) {
      log.push_back(std::string("joined") + (&bridge == raw->bridge.get() ? "" : " with another bridge"));
    };
    made->onRefused = [this](const std::string& reason) { log.push_back("refused " + reason); };
    made->onDisconnected = [this] { log.push_back("disconnected"); };
    made->onHostAway = [this](bool away) { log.push_back(std::string("hostAway ") + (away ? "true" : "false")); };
    made->onIdleWarning = [this] { log.push_back("idleWarning"); };
    made->onSentHome = [this](const std::string& reason) { log.push_back("sentHome " + reason); };
    made->onActed = [this] { log.push_back("acted"); };
    return made;
  }

  // The bytes go out unchecked, so a test can send what the codec would not produce. The delivery
  // runs the session's handlers before this returns.
  void sendRaw(const NetTransport::Message& bytes, LoopbackTransport& from) {
    from.send(bytes, "device", true);
    device->deliver();
  }
  void fromHost(const NetMessage& message) { sendRaw(NetCodec::encode(message), *host); }
  void fromOther(const NetMessage& message) { sendRaw(NetCodec::encode(message), *other); }

  // What the device has sent to the host since the last call.
  std::vector<NetMessage> sentToHost() {
    // What the device sends waits in the host's inbox until this delivery. Clearing first makes
    // each call return new messages alone, and a call whose result is ignored simply empties the
    // inbox.
    received.clear();
    host->deliver();
    return received;
  }

  // The host is known and the sample world is welcomed with Ysolde as the
  // device's hero.
  void joinSampleWorld() {
    // Hosting has to come before the Welcome, since a Welcome from a peer not yet known as the
    // host is ignored.
    fromHost(NetMessage::Hosting{"Goldenvale", "Study Mac"});
    fromHost(NetMessage::Welcome{{ysolde, sampleWorld()}});
    ASSERT_NE(session->bridge, nullptr);
    // Log and inbox are emptied so that a test sees only what happens after joining.
    log.clear();
    sentToHost();
  }

  // The string given to each transport is the id its peers know it by, which is why the session
  // ends up with "host" as its hostID.
  std::shared_ptr<LoopbackTransport> host = std::make_shared<LoopbackTransport>("host");
  std::shared_ptr<LoopbackTransport> device = std::make_shared<LoopbackTransport>("device");
  std::shared_ptr<LoopbackTransport> other = std::make_shared<LoopbackTransport>("other");
  std::shared_ptr<ClientSession> session;
  // Filled by the host's receive hook, and in one test by the other peer's hook as well.
  std::vector<NetMessage> received;
  std::vector<std::string> log;
  double clock = 1000;
};

// Both requests carry the same player id but differ in name and template, so comparing them tells
// which one was sent.
const JoinRequest firstRequest{wireProtocolVersion, "player-9", "Aria", CharacterTemplate::mage};
const JoinRequest secondRequest{wireProtocolVersion, "player-9", "Brynn", CharacterTemplate::ranger};

// Throws where a test body would use ASSERT, because those macros need a function returning void.
// GoogleTest reports the exception as a failure of the running test.
JoinRequest joinOf(const NetMessage& message) {
  const auto* join = std::get_if<NetMessage::Join>(&message.value);
  if (!join) throw std::runtime_error("Expected a join, got " + std::string(message.caseName()) + ".");
  return join->request;
}

// There is room for one waiting join, not a queue: the second replaces the first, so Aria's
// request is dropped and Brynn's goes out when the host appears.
TEST_F(ClientSessionTest, KeepsTheJoinUntilTheHostAnnouncesItselfThenSendsItOnce) {
  session->join(firstRequest);
  session->join(secondRequest);
  EXPECT_TRUE(sentToHost().empty());
  EXPECT_EQ(session->pendingJoin, secondRequest);

  fromHost(NetMessage::Hosting{"Goldenvale", "Study Mac"});
  const auto sent = sentToHost();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(joinOf(sent[0]), secondRequest);
  EXPECT_FALSE(session->pendingJoin);
  EXPECT_EQ(session->hostID, "host");
  EXPECT_EQ(session->hostName, "Study Mac");
  // The callback gets the world's name, the first field of Hosting; the second field is kept as
  // hostName.
  EXPECT_EQ(log, (std::vector<std::string>{"hostFound Goldenvale"}));

  // The same host again announces, but the join has gone already.
  fromHost(NetMessage::Hosting{"Goldenvale", "Study Mac"});
  EXPECT_TRUE(sentToHost().empty());

  // Once the host is known, later joins go at once.
  session->join(firstRequest);
  const auto again = sentToHost();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(joinOf(again[0]), firstRequest);
  EXPECT_FALSE(session->pendingJoin);
}

// The first peer to announce itself stays the host. The join must then reach that peer alone, so
// the other peer's inbox is read too.
TEST_F(ClientSessionTest, ASecondPeerAnnouncingItselfChangesNothing) {
  fromHost(NetMessage::Hosting{"Goldenvale", "Study Mac"});
  log.clear();
  fromOther(NetMessage::Hosting{"Elsewhere", "Intruder"});
  EXPECT_EQ(session->hostID, "host");
  EXPECT_EQ(session->hostName, "Study Mac");
  EXPECT_TRUE(log.empty());

  session->join(firstRequest);
  EXPECT_EQ(sentToHost().size(), 1u);
  // The list still holds the join just counted, and the other peer has had no receive hook so far.
  // Both are put right before its inbox is delivered.
  received.clear();
  other->onReceive = [this](const NetTransport::Message& bytes, const std::string&) {
    received.push_back(NetCodec::decode(bytes));
  };
  other->deliver();
  EXPECT_TRUE(received.empty());
}

// Another peer of the transport cannot speak for the world: not before the
// host is known, and not after.
TEST_F(ClientSessionTest, OnlyTheHostIsListenedTo) {
  // Coming from the host, each of these would write to the log, so an empty log shows that the
  // sender was what ruled them out.
  const std::vector<NetMessage> fromStranger = {NetMessage::Welcome{{ysolde, sampleWorld()}},
                                                NetMessage::Refused{"Go away."}, NetMessage::HostAway{true},
                                                NetMessage::IdleWarning{}, NetMessage::SentHome{"Gone."}};
  for (const auto& message : fromStranger) fromOther(message);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(session->bridge, nullptr);

  joinSampleWorld();
  // This copy keeps the world alive, so a replacement could not be built at the same address and
  // pass for the old one.
  const auto world = session->bridge;
  for (const auto& message : fromStranger) fromOther(message);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(session->bridge, world);
}

TEST_F(ClientSessionTest, AKnownHostGetsTheJoinAtOnce) {
  session = makeSession("host");
  session->join(firstRequest);
  const auto sent = sentToHost();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(joinOf(sent[0]), firstRequest);
  EXPECT_FALSE(session->pendingJoin);
}

// Each row is one message from the known host and the log it must leave. An empty list means the
// message is dropped without a callback; no row may cause an answer.
TEST_F(ClientSessionTest, ReportsEachHostMessageThroughItsCallback) {
  struct Case {
    const char* name;
    NetMessage message;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"refused",
       NetMessage::Refused{"This world is full right now (8 players). Try again later."},
       {"refused This world is full right now (8 players). Try again later."}},
      {"host away", NetMessage::HostAway{true}, {"hostAway true"}},
      {"host back", NetMessage::HostAway{false}, {"hostAway false"}},
      {"idle warning", NetMessage::IdleWarning{}, {"idleWarning"}},
      {"sent home", NetMessage::SentHome{"You were idle too long."}, {"sentHome You were idle too long."}},
      // Messages that travel the other way are ignored.
      {"join", NetMessage::Join{firstRequest}, {}},
      {"action", NetMessage::Action{PlayerAction::bandage()}, {}},
      {"stepAway", NetMessage::StepAway{true}, {}},
      {"offerWorld", NetMessage::OfferWorld{{wireProtocolVersion, "owner", sampleWorld()}}, {}},
      {"worldTaken", NetMessage::WorldTaken{"Goldenvale"}, {}},
      // Without a world there is nothing to update.
      {"update before the welcome", NetMessage::Update{testing::sampleDelta(), testing::sampleHeroUpdate()}, {}},
  };
  fromHost(NetMessage::Hosting{"Goldenvale", "Study Mac"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    fromHost(c.message);
    EXPECT_EQ(log, c.expected);
    EXPECT_TRUE(sentToHost().empty());
    // The world has to stay absent through all rows, because the update row at the end tests
    // exactly that state.
    EXPECT_EQ(session->bridge, nullptr);
  }
}

// Damaged bytes from the known host must fire no callback, get no answer and let no exception out
// of the delivery, where it would end the test.
TEST_F(ClientSessionTest, DropsBytesThatDoNotDecode) {
  NetTransport::Message valid = NetCodec::encode(NetMessage::HostAway{true});
  // Integer division rounds down, so the cut keeps a strict prefix: 4 bytes of a 9-byte message.
  NetTransport::Message truncated(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(valid.size() / 2));
  NetTransport::Message flipped = valid;
  for (auto& byte : flipped) byte ^= 0x5A;
  struct Case {
    const char* name;
    NetTransport::Message bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"plain text", json::toBytes(R"({"hostAway":{"_0":true}})")},
      {"cut in half", truncated},
      {"every byte flipped", flipped},
      {"a stored block of text that is no message", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}},
  };
  fromHost(NetMessage::Hosting{"Goldenvale", "Study Mac"});
  log.clear();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sendRaw(c.bytes, *host);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(sentToHost().empty());
  }
  // The session goes on after the junk.
  sendRaw(valid, *host);
  // The same bytes that were cut and flipped above are accepted when whole, so it was the damage
  // that got them dropped.
  EXPECT_EQ(log, (std::vector<std::string>{"hostAway true"}));
}

// The welcome names the player's hero by entity id. The session moves that hero to the front of
// the list and makes it the bridge's own; the others keep their order, so Goldenvale, first in the
// saved world, comes second.
TEST_F(ClientSessionTest, TheWelcomeBuildsADeviceWorldAroundThePlayersHero) {
  fromHost(NetMessage::Hosting{"Goldenvale", "Study Mac"});
  log.clear();
  fromHost(NetMessage::Welcome{{ysolde, sampleWorld()}});
  ASSERT_NE(session->bridge, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"joined"}));
  const GameBridge& bridge = *session->bridge;
  EXPECT_EQ(bridge.role, NetRole::client);
  EXPECT_EQ(bridge.gameName, "Goldenvale");
  ASSERT_EQ(bridge.heroes.size(), 3u);
  std::vector<std::string> names;
  for (const auto& hero : bridge.heroes) names.push_back(hero->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Ysolde", "Goldenvale", "Brann"}));
  // The pointers are compared: the device's hero is the same object as the first in the list, not
  // a copy of it.
  EXPECT_EQ(bridge.hero, bridge.heroes.front());
  ASSERT_TRUE(bridge.hero->entity);
  EXPECT_EQ(bridge.hero->entity->id, ysolde);

  // A later welcome replaces the world.
  const auto first = session->bridge;
  log.clear();
  fromHost(NetMessage::Welcome{{ysolde, sampleWorld()}});
  EXPECT_EQ(log, (std::vector<std::string>{"joined"}));
  EXPECT_NE(session->bridge, first);
}

TEST_F(ClientSessionTest, AWelcomeForAHeroNobodyHasOnlyMakesTheWorldAClient) {
  fromHost(NetMessage::Hosting{"Goldenvale", "Study Mac"});
  // No hero has this id. That is no error: the world opens, the heroes stay in their saved order
  // and the first of them becomes the device's hero.
  fromHost(NetMessage::Welcome{{999999, sampleWorld()}});
  ASSERT_NE(session->bridge, nullptr);
  EXPECT_EQ(session->bridge->role, NetRole::client);
  ASSERT_EQ(session->bridge->heroes.size(), 3u);
  EXPECT_EQ(session->bridge->heroes.front()->name, "Goldenvale");
  EXPECT_EQ(session->bridge->hero, session->bridge->heroes.front());
}

// A new world has to open completely before it takes the old one's place, so a failure leaves the
// player where they were.
TEST_F(ClientSessionTest, AWorldThatCannotBeOpenedIsRefusedAndTheOldOneKept) {
  joinSampleWorld();
  const auto kept = session->bridge;

  GameSave broken = sampleWorld();
  ASSERT_FALSE(broken.world.components.empty());
  // One component store is replaced by text that is no store. The save still travels as a message
  // and fails only when a world is built from it.
  broken.world.components.begin()->second = json::toBytes("not a component store");
  // The same save is opened directly to learn the error's text, so the refusal expected below
  // follows that wording if it changes.
  std::string why;
  try {
    GameBridge direct(broken);
    direct.contentFolder = shippedContent();
    direct.bootstrapForLoad(broken);
  } catch (const std::exception& error) {
    why = error.what();
  }
  ASSERT_FALSE(why.empty()) << "the broken world opened";

  fromHost(NetMessage::Welcome{{ysolde, broken}});
  EXPECT_EQ(log, (std::vector<std::string>{"refused The world couldn't be opened: " + why}));
  EXPECT_EQ(session->bridge, kept);
}

// The session hooks itself into the world's sendAction, so a direct call and perform both become
// Action messages. Stepping away goes through the session itself and does not count as acting:
// four messages are sent, but "acted" is logged twice.
TEST_F(ClientSessionTest, TheDeviceWorldsActionsGoToTheHost) {
  joinSampleWorld();
  // A shared copy, so that the world outlives the session reset at the end.
  auto bridge = session->bridge;
  ASSERT_TRUE(bridge->sendAction);

  bridge->sendAction(PlayerAction::step({4, 5}));
  bridge->perform(PlayerAction::closeScreens());
  session->stepAway(true);
  session->stepAway(false);
  const auto sent = sentToHost();
  ASSERT_EQ(sent.size(), 4u);
  ASSERT_EQ(sent[0].caseName(), "action");
  EXPECT_EQ(std::get<NetMessage::Action>(sent[0].value).action, PlayerAction::step({4, 5}));
  ASSERT_EQ(sent[1].caseName(), "action");
  EXPECT_EQ(std::get<NetMessage::Action>(sent[1].value).action, PlayerAction::closeScreens());
  ASSERT_EQ(sent[2].caseName(), "stepAway");
  EXPECT_TRUE(std::get<NetMessage::StepAway>(sent[2].value).away);
  ASSERT_EQ(sent[3].caseName(), "stepAway");
  EXPECT_FALSE(std::get<NetMessage::StepAway>(sent[3].value).away);
  EXPECT_EQ(log, (std::vector<std::string>{"acted", "acted"}));

  // Once the session is gone the world's actions go nowhere.
  session.reset();
  // The hook stays on the world and must remain callable, noticing by itself that its session is
  // gone.
  bridge->sendAction(PlayerAction::bandage());
  EXPECT_TRUE(sentToHost().empty());
}

TEST_F(ClientSessionTest, ActedIsCalledEvenWhenNothingCouldBeSent) {
  joinSampleWorld();
  auto bridge = session->bridge;
  // The host's link is gone: the send is dropped, the player still acted.
  host->onPeerLeft = nullptr;
  device->disconnect("host");
  // Cutting the link logged "disconnected", which is not what this test is about.
  log.clear();
  bridge->sendAction(PlayerAction::bandage());
  EXPECT_EQ(log, (std::vector<std::string>{"acted"}));
}

// Tries it with neither host nor world, then with a host alone. One read at the end covers both
// calls, since the host's inbox isn't delivered before it.
TEST_F(ClientSessionTest, SteppingAwayNeedsAWorldAndAHost) {
  session->stepAway(true);
  fromHost(NetMessage::Hosting{"Goldenvale", "Study Mac"});
  session->stepAway(true);
  EXPECT_TRUE(sentToHost().empty());
}

// Silence is measured from the last message decoded from the host and reads 0 while there is no
// world. The Welcome itself counts as hearing from the host, so the 500 seconds before it don't
// show.
TEST_F(ClientSessionTest, TimeSinceHeardCountsOnlyOnceThereIsAWorld) {
  fromHost(NetMessage::Hosting{"Goldenvale", "Study Mac"});
  clock += 500;
  EXPECT_EQ(session->secondsSinceHeard(), 0);
  fromHost(NetMessage::Welcome{{ysolde, sampleWorld()}});
  ASSERT_NE(session->bridge, nullptr);
  EXPECT_EQ(session->secondsSinceHeard(), 0);

  clock += 3;
  EXPECT_EQ(session->secondsSinceHeard(), 3);
  // Another peer is not the host.
  fromOther(NetMessage::HostAway{false});
  EXPECT_EQ(session->secondsSinceHeard(), 3);
  // Undecodable bytes are not hearing from the host.
  sendRaw(json::toBytes("noise"), *host);
  EXPECT_EQ(session->secondsSinceHeard(), 3);
  fromHost(NetMessage::IdleWarning{});
  EXPECT_EQ(session->secondsSinceHeard(), 0);

  // The clock goes from 1503 to 1510.5, both exact in a double, so the difference can be compared
  // without a tolerance.
  clock += 7.5;
  EXPECT_EQ(session->secondsSinceHeard(), 7.5);
  session->resetHeard();
  EXPECT_EQ(session->secondsSinceHeard(), 0);
}

TEST_F(ClientSessionTest, OnlyTheHostLeavingDisconnects) {
  // Before the host is known no peer is the host.
  other->onPeerLeft = nullptr;
  device->disconnect("other");
  EXPECT_TRUE(log.empty());

  fromHost(NetMessage::Hosting{"Goldenvale", "Study Mac"});
  log.clear();
  host->onPeerLeft = nullptr;
  // The device cuts this link itself, and the session still reports it as a disconnection.
  device->disconnect("host");
  EXPECT_EQ(log, (std::vector<std::string>{"disconnected"}));
}

// The transport outlives the session, so a hook left behind could call into a destroyed object.
// Both are checked as set first, otherwise finding them empty later would prove nothing.
TEST_F(ClientSessionTest, LettingGoOfTheSessionUnhooksTheTransport) {
  ASSERT_TRUE(device->onReceive);
  ASSERT_TRUE(device->onPeerLeft);
  session.reset();
  EXPECT_FALSE(device->onReceive);
  EXPECT_FALSE(device->onPeerLeft);
  // Traffic after that goes nowhere and breaks nothing.
  fromHost(NetMessage::HostAway{true});
  EXPECT_TRUE(log.empty());
}

TEST_F(ClientSessionTest, UpdatesReachTheDeviceWorldAndHero) {
  joinSampleWorld();
  GameBridge& bridge = *session->bridge;
  // The update carries journal entries to append, not the whole journal, so one entry sent makes
  // it one longer.
  const auto journalBefore = bridge.hero->journal.size();

  HeroUpdate hero;
  hero.journal = {JournalEntry{70, "The bells ring in Havenbrook.", JournalKind::system, 12}};
  hero.caption = Caption{3, "Elder", "Welcome.", ArtRef("elder", "#ffffff"), 5, std::nullopt};
  fromHost(NetMessage::Update{WorldDelta{}, hero});

  ASSERT_EQ(bridge.hero->journal.size(), journalBefore + 1);
  EXPECT_EQ(bridge.hero->journal.back().text, "The bells ring in Havenbrook.");
  ASSERT_TRUE(bridge.hero->caption);
  EXPECT_EQ(bridge.hero->caption->text, "Welcome.");
  // An update changes the existing world in place, so the reference taken above stays good, and it
  // fires none of the logged callbacks.
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace tolvex::net
