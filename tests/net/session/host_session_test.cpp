// The host end of a session over loopback links and a started world on the
// shipped content: what each device receives is decoded as the device would.
#include "net/session/host_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ecs/components/all.h"
#include "game/core/bridge_fixture.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "net/limits.h"
#include "net/protocol/deflate.h"
#include "net/protocol/net_codec.h"
#include "net/replication/device_updates.h"
#include "net/replication/mirror.h"
#include "net/session/loopback_transport.h"

namespace tolvex::net {
namespace {

using tolvex::testing::newWorld;

const std::string idleText =
    "You sat idle in Testland for a while, so you've been sent home to make room. Your hero waits there; ask to be "
    "invited back whenever you like.";

std::vector<std::string> cases(const std::vector<NetMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.emplace_back(m.caseName());
  return out;
}

// A copy: callers pass the vector of received() straight in.
template <class Case>
Case only(const std::vector<NetMessage>& messages) {
  EXPECT_EQ(messages.size(), 1u);
  if (messages.empty()) throw std::runtime_error("No message was received.");
  return std::get<Case>(messages.front().value);
}

std::vector<std::string> chronicleTexts(const GameBridge& bridge) {
  std::vector<std::string> out;
  for (const auto& line : bridge.chronicle()) out.push_back(line.text);
  return out;
}

const std::string tooManyJoinsText = "Too many joins from your network just now. Wait a minute and try again.";
const std::string tooManyNewHeroesText =
    "Too many new heroes have joined this world just now. Try again in a few minutes.";

// The host's end of the loopback links as a router in front of a household
// shows it: every device comes from one address. It keeps what the session
// asked of it besides sending.
class BehindOneAddress final : public NetTransport {
 public:
  explicit BehindOneAddress(std::shared_ptr<LoopbackTransport> links) : links_(std::move(links)) {
    links_->onReceive = [this](const Message& message, const std::string& peer) {
      if (onReceive) onReceive(message, peer);
    };
    links_->onPeerLeft = [this](const std::string& peer) {
      if (onPeerLeft) onPeerLeft(peer);
    };
    links_->onPeerJoined = [this](const std::string& peer) {
      if (onPeerJoined) onPeerJoined(peer);
    };
  }
  ~BehindOneAddress() override {
    links_->onReceive = nullptr;
    links_->onPeerLeft = nullptr;
    links_->onPeerJoined = nullptr;
  }

  std::vector<std::string> connectedPeers() const override { return links_->connectedPeers(); }
  void send(const Message& message, const std::string& peer, bool reliable) override {
    links_->send(message, peer, reliable);
  }
  void disconnect(const std::string& peer) override { links_->disconnect(peer); }
  void disconnectAfterSending(const std::string& peer) override {
    closedAfterSending.push_back(peer);
    if (!closesLater) links_->disconnectAfterSending(peer);
  }
  void vouchFor(const std::string& peer) override {
    vouched.push_back(peer);
    links_->vouchFor(peer);
  }
  std::string source(const std::string& peer) const override {
    return links_->source(peer).empty() ? std::string() : "192.0.2.7";
  }

  std::vector<std::string> closedAfterSending;
  std::vector<std::string> vouched;
  // As a socket whose peer takes its bytes slowly: the connection stays
  // until the test ends it.
  bool closesLater = false;

 private:
  std::shared_ptr<LoopbackTransport> links_;
};

class HostSessionTest : public ::testing::Test {
 protected:
  void TearDown() override { unlink(); }

  // Connected transports hold each other until disconnected.
  void unlink() {
    session.reset();
    router.reset();
    crowd.clear();
    host->onPeerLeft = nullptr;
    while (!host->peers().empty()) host->disconnect(host->peers().begin()->first);
  }

  // A new world and transport for one case of a table.
  void fresh() {
    unlink();
    bridge = newWorld();
    host = std::make_shared<LoopbackTransport>("host");
    lines.clear();
    begin();
  }

  std::shared_ptr<LoopbackTransport> device(const std::string& id) {
    auto made = std::make_shared<LoopbackTransport>(id);
    LoopbackTransport::connect(host, made);
    return made;
  }

  void begin() {
    session = HostSession::start(*bridge, host);
    session->onLog = [this](const std::string& line) { lines.push_back(line); };
  }

  // A new world whose session sees every device come from one address.
  void freshBehindOneAddress() {
    fresh();
    session.reset();
    router = std::make_shared<BehindOneAddress>(host);
    session = HostSession::start(*bridge, router);
    session->onLog = [this](const std::string& line) { lines.push_back(line); };
  }

  // A device kept by the test until the next fresh world.
  LoopbackTransport& arrive(const std::string& id) {
    crowd.push_back(device(id));
    return *crowd.back();
  }

  // The heroes welcomed so far, in the order of their welcomes.
  std::vector<std::string> welcomedNames() const {
    std::vector<std::string> names;
    for (const auto& line : lines) {
      const auto at = line.find(" joined (");
      if (at != std::string::npos) names.push_back(line.substr(0, at));
    }
    return names;
  }

  // Takes the whole burst of welcomes at the current clock, with joins from
  // devices of their own: the first as the player id given, the others as
  // players of their own, since one id takes at most one welcome at a time.
  void spendWelcomes(const std::string& playerID) {
    for (int i = 0; i < static_cast<int>(worldWelcomeBurst); ++i) {
      auto& spender = arrive("spender " + std::to_string(i));
      const std::string id = i == 0 ? playerID : playerID + " " + std::to_string(i);
      say(spender, joinAs(id, i == 0 ? "Spender" : "Spender " + std::to_string(i)));
      ASSERT_EQ(cases(received(spender)), std::vector<std::string>{"welcome"});
    }
  }

  // Everything the device has been sent since the last look, decoded.
  static std::vector<NetMessage> received(LoopbackTransport& link) {
    std::vector<NetMessage> out;
    for (const auto& pending : link.inbox()) out.push_back(NetCodec::decode(pending.message));
    link.onReceive = nullptr;
    link.deliver();
    return out;
  }

  void say(LoopbackTransport& link, const NetMessage& message) {
    link.send(NetCodec::encode(message), "host", true);
    host->deliver();
  }

  static NetMessage joinAs(const std::string& playerID, const std::string& name) {
    return NetMessage::Join{JoinRequest{NetMessage::protocolVersion, playerID, name, CharacterTemplate::ranger}};
  }

  std::shared_ptr<Hero> heroOf(const std::string& playerID) const {
    for (const auto& h : bridge->heroes) {
      if (h->playerID == playerID) return h;
    }
    return nullptr;
  }

  // Joins and clears what the device was sent.
  std::shared_ptr<Hero> join(LoopbackTransport& link, const std::string& playerID, const std::string& name) {
    say(link, joinAs(playerID, name));
    const auto got = received(link);
    EXPECT_EQ(cases(got), std::vector<std::string>{"welcome"});
    return heroOf(playerID);
  }

  struct RefusalCase {
    std::string name;
    std::function<void()> setUp;
    std::int64_t version;
    std::string playerID;
    std::function<std::string()> reason;
  };

  // Every reason for refusing a join, each with what brings it about in a
  // fresh world; `playerID` asks where the player's own id matters.
  std::vector<RefusalCase> refusalCases(const std::string& playerID) {
    const auto waitingJoin = [this](const std::string& id, const std::string& waitingID) {
      say(arrive(id), joinAs(waitingID, "Waiting"));
    };
    const auto sentence = [](std::string text) { return [text] { return text; }; };
    return {
        {"another version", [] {}, NetMessage::protocolVersion - 1, playerID,
         sentence("This world is running a different version of Tolvex. Update both devices and try again.")},
        // A record the asking peer already has counts.
        {"a full world", [this] { session->maxPlayers = session->playerCount(); }, NetMessage::protocolVersion,
         playerID,
         [this] {
           return "This world is full right now (" + std::to_string(session->maxPlayers) +
                  " players). Try again later.";
         }},
        {"the world's new heroes spent",
         [waitingJoin] {
           // The burst and those that may wait for the allowance to refill.
           const auto held = static_cast<int>(worldNewHeroBurst + maxNewHeroWaitSeconds * worldNewHeroesPerSecond);
           for (int i = 0; i < held; ++i) waitingJoin("new " + std::to_string(i), "new " + std::to_string(i));
         },
         NetMessage::protocolVersion, "asker", sentence(tooManyNewHeroesText)},
        {"two joins of the player already wait",
         [this, waitingJoin, playerID] {
           spendWelcomes(playerID);
           waitingJoin("waiting 1", playerID);
           waitingJoin("waiting 2", playerID);
         },
         NetMessage::protocolVersion, playerID, sentence(tooManyJoinsText)},
        {"every place in the wait taken",
         [this, waitingJoin] {
           spendWelcomes("spender");
           for (std::size_t k = 0; k < maxWaitingJoins / 2; ++k) {
             const std::string id = "known " + std::to_string(k);
             bridge->heroForJoining(id, "Known", CharacterTemplate::ranger);
             waitingJoin(id + " a", id);
             waitingJoin(id + " b", id);
           }
         },
         NetMessage::protocolVersion, "asker", sentence(tooManyJoinsText)},
        // The value that cannot be written goes out with an update first, and
        // is dropped there, so that what changes after it can be sent.
        {"a world that cannot be sent",
         [this] {
           bridge->world.setComponent(Attack{1, 2, 0, std::nan("")}, *bridge->heroes.front()->entity);
           session->pump(10.5);
         },
         NetMessage::protocolVersion, playerID, sentence("The world couldn't be sent. Try again.")},
    };
  }

  std::unique_ptr<GameBridge> bridge = newWorld();
  std::shared_ptr<LoopbackTransport> host = std::make_shared<LoopbackTransport>("host");
  std::vector<std::string> lines;
  std::shared_ptr<HostSession> session;
  std::shared_ptr<BehindOneAddress> router;
  std::vector<std::shared_ptr<LoopbackTransport>> crowd;
};

TEST_F(HostSessionTest, GreetsEveryDeviceWithTheWorldAndAHostName) {
  bridge->heroes.front()->name = "Aria";
  auto early = device("early");
  begin();
  // Greeted before the owner could name the host: the first hero stands in.
  const auto first = only<NetMessage::Hosting>(received(*early));
  EXPECT_EQ(first.worldName, "Testland");
  EXPECT_EQ(first.hostName, "Aria");
  EXPECT_EQ(bridge->role, NetRole::host);

  session->hostName = "Hostess";
  auto late = device("late");
  host->onPeerJoined("late");
  const auto second = only<NetMessage::Hosting>(received(*late));
  EXPECT_EQ(second.worldName, "Testland");
  EXPECT_EQ(second.hostName, "Hostess");
  EXPECT_TRUE(received(*early).empty());
}

TEST_F(HostSessionTest, AWorldWithoutHeroesIsNamedByItsOwnName) {
  bridge->heroes.clear();
  auto early = device("early");
  begin();
  EXPECT_EQ(only<NetMessage::Hosting>(received(*early)).hostName, "Testland");
}

TEST_F(HostSessionTest, RefusesJoinsItCannotTake) {
  begin();
  struct Case {
    std::string name;
    std::int64_t maxPlayers;
    std::int64_t version;
    std::int64_t playersBefore;
    std::string reason;
  };
  const Case table[] = {
      {"another version", 8, NetMessage::protocolVersion - 1, 0,
       "This world is running a different version of Tolvex. Update both devices and try again."},
      {"no room at all", 0, NetMessage::protocolVersion, 0,
       "This world is full right now (0 players). Try again later."},
      {"eight of eight", 8, NetMessage::protocolVersion, 8,
       "This world is full right now (8 players). Try again later."},
  };
  std::vector<std::shared_ptr<LoopbackTransport>> players;
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    session->maxPlayers = std::numeric_limits<std::int64_t>::max();
    while (session->playerCount() < c.playersBefore) {
      const std::string id = "player" + std::to_string(players.size() + 1);
      players.push_back(device(id));
      join(*players.back(), id, "Hero " + id);
    }
    session->maxPlayers = c.maxPlayers;
    const std::size_t heroesBefore = bridge->heroes.size();
    auto asking = device("asking");
    say(*asking, NetMessage::Join{JoinRequest{c.version, "newcomer", "Newcomer", CharacterTemplate::mage}});
    EXPECT_EQ(only<NetMessage::Refused>(received(*asking)).reason, c.reason);
    EXPECT_FALSE(host->peers().contains("asking"));
    EXPECT_EQ(bridge->heroes.size(), heroesBefore);
    EXPECT_EQ(session->playerCount(), c.playersBefore);
  }

  // A second join from an admitted peer counts its own record; refused, the
  // peer plays on, and is welcomed again once there is room.
  received(*players.front());
  lines.clear();
  say(*players.front(), joinAs("player1", "Hero player1"));
  EXPECT_EQ(only<NetMessage::Refused>(received(*players.front())).reason,
            "This world is full right now (8 players). Try again later.");
  EXPECT_TRUE(host->peers().contains("player1"));
  EXPECT_EQ(session->playerCount(), 8);
  EXPECT_TRUE(lines.empty());
  session->pump(playerWelcomeSpacingSeconds);
  received(*players.front());
  session->maxPlayers = 9;
  join(*players.front(), "player1", "Hero player1");
  EXPECT_EQ(session->playerCount(), 8);
}

// A device's first message is its join: a connection that starts with
// anything else, or with bytes that are no message, is closed unanswered.
TEST_F(HostSessionTest, ClosesAConnectionWhoseFirstMessageIsNoJoin) {
  begin();
  const auto bystander = bridge->heroes.front();
  struct Case {
    const char* name;
    std::optional<NetMessage> message;
    NetTransport::Message bytes;
  };
  const Case table[] = {
      {"bytes that are no message", std::nullopt, {1, 2, 3, 4, 5}},
      {"nothing at all", std::nullopt, {}},
      {"stepping away", NetMessage::StepAway{true}, {}},
      {"an action", NetMessage::Action{PlayerAction::closeScreens()}, {}},
      {"a message for devices", NetMessage::IdleWarning{}, {}},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    auto stranger = device("stranger");
    stranger->send(c.message ? NetCodec::encode(*c.message) : c.bytes, "host", true);
    host->deliver();
    EXPECT_FALSE(host->peers().contains("stranger"));
    EXPECT_TRUE(received(*stranger).empty());
  }
  EXPECT_FALSE(bystander->isAway());
  EXPECT_EQ(session->playerCount(), 0);
  EXPECT_TRUE(lines.empty());
}

// A joined player's message that does not decode is dropped; a few more
// than a device could ever send in a minute end its connection.
TEST_F(HostSessionTest, DropsWhatDoesNotDecodeAndClosesAPlayerThatKeepsSendingIt) {
  begin();
  auto link = device("d");
  join(*link, "p1", "Aria");
  for (int i = 0; i < static_cast<int>(peerFailureBurst); ++i) {
    link->send({1, 2, 3}, "host", true);
    host->deliver();
  }
  EXPECT_TRUE(host->peers().contains("d"));
  EXPECT_EQ(session->playerCount(), 1);
  link->send({1, 2, 3}, "host", true);
  host->deliver();
  EXPECT_FALSE(host->peers().contains("d"));
  EXPECT_EQ(lines, (std::vector<std::string>{"Aria joined (2 heroes in this world)",
                                             "Aria sent messages that could not be read, so the connection was closed",
                                             "Aria left"}));
}

// What a device sends is small: a join padded past the device cap (while it
// compresses to a few hundred bytes) is refused before it is read, and one
// just under the cap is taken.
TEST_F(HostSessionTest, ReadsNothingLargerThanADeviceSends) {
  begin();
  const auto padded = [](std::size_t textBytes) {
    const std::string prefix = R"({"join":{"_0":{"protocolVersion":)" + std::to_string(wireProtocolVersion) +
                               R"(,"playerID":"p1","name":"Aria","template":"ranger")";
    std::string text = prefix + std::string(textBytes - prefix.size() - 3, ' ') + "}}}";
    return deflateRaw(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  auto large = device("large");
  const auto over = padded(maxDeviceMessageBytes + 1);
  EXPECT_LT(over.size(), 1024u);
  large->send(over, "host", true);
  host->deliver();
  EXPECT_FALSE(host->peers().contains("large"));
  EXPECT_EQ(session->playerCount(), 0);

  auto small = device("small");
  small->send(padded(maxDeviceMessageBytes), "host", true);
  host->deliver();
  EXPECT_EQ(cases(received(*small)), std::vector<std::string>{"welcome"});
  EXPECT_EQ(session->playerCount(), 1);
}

// One peer flooding the host past its budget is cut off; the other player
// goes on getting its updates.
TEST_F(HostSessionTest, APeerFarPastItsBudgetIsClosedWhileOthersKeepTheirUpdates) {
  begin();
  auto flooder = device("flooder");
  auto player = device("player");
  join(*flooder, "p1", "Aria");
  join(*player, "p2", "Bea");
  session->pump(1.0);
  received(*player);
  lines.clear();

  const auto action = NetCodec::encode(NetMessage::Action{PlayerAction::closeScreens()});
  // Within the burst nothing happens; well past it the connection goes.
  for (int i = 0; i < static_cast<int>(peerMessageBurst); ++i) flooder->send(action, "host", true);
  host->deliver();
  EXPECT_TRUE(host->peers().contains("flooder"));
  for (int i = 0; i < static_cast<int>(peerExcessBurst) + 1; ++i) flooder->send(action, "host", true);
  host->deliver();
  EXPECT_FALSE(host->peers().contains("flooder"));
  EXPECT_EQ(lines, (std::vector<std::string>{"Aria sent far more than a device sends, so the connection was closed",
                                             "Aria left"}));

  // Aria's leaving is news to Bea.
  session->pump(2.0);
  EXPECT_FALSE(only<NetMessage::Update>(received(*player)).delta.isEmpty());
  EXPECT_EQ(session->playerNames(), std::vector<std::string>{"Bea"});
}

// New heroes stay for good, so the world takes 32 at once and then one every
// ten seconds, from whatever senders. Joins that wait for a welcome count
// against that at once: none is held only to be refused when its turn comes.
TEST_F(HostSessionTest, NewHeroesAreBoundedForTheWholeWorld) {
  freshBehindOneAddress();
  const std::size_t heroesBefore = bridge->heroes.size();
  const auto burst = static_cast<int>(worldNewHeroBurst);
  // Beyond the burst, as many as the allowance gives back within the wait.
  const auto waitable = static_cast<int>(maxNewHeroWaitSeconds * worldNewHeroesPerSecond);
  const int count = burst + waitable + 5;
  std::vector<LoopbackTransport*> joiners;
  for (int i = 0; i < count; ++i) {
    joiners.push_back(&arrive("joiner " + std::to_string(i)));
    say(*joiners.back(), joinAs("many-" + std::to_string(i), "Many " + std::to_string(i)));
  }
  // The welcomes' burst went at once and the rest wait, for welcomes or for
  // new heroes; those beyond the wait are refused and closed.
  const auto welcomeBurst = static_cast<std::size_t>(worldWelcomeBurst);
  EXPECT_EQ(bridge->heroes.size(), heroesBefore + welcomeBurst);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const auto got = received(*joiners[static_cast<std::size_t>(i)]);
    if (static_cast<std::size_t>(i) < welcomeBurst) {
      EXPECT_EQ(cases(got), std::vector<std::string>{"welcome"});
    } else if (i < burst + waitable) {
      EXPECT_TRUE(got.empty());
    } else {
      EXPECT_EQ(only<NetMessage::Refused>(got).reason, tooManyNewHeroesText);
      EXPECT_FALSE(host->peers().contains("joiner " + std::to_string(i)));
    }
  }

  // The burst's waiting ones are welcomed as welcomes come back, two a
  // second; the rest as the world's allowance gives back a hero every ten.
  double now = 0;
  while (now < 9) session->pump(now += 0.25);
  EXPECT_EQ(bridge->heroes.size(), heroesBefore + static_cast<std::size_t>(burst));
  while (now < maxNewHeroWaitSeconds + 1) session->pump(now += 0.25);
  for (int i = static_cast<int>(welcomeBurst); i < burst + waitable; ++i) {
    const auto got = cases(received(*joiners[static_cast<std::size_t>(i)]));
    ASSERT_FALSE(got.empty()) << i;
    EXPECT_EQ(got.front(), "welcome");
  }
  EXPECT_EQ(bridge->heroes.size(), heroesBefore + static_cast<std::size_t>(burst + waitable));

  // A player coming back to its own hero is no new hero; time renews the
  // allowance slowly, whoever asks.
  auto& back = arrive("back");
  join(back, "many-0", "Many 0");
  std::vector<LoopbackTransport*> later;
  for (int i = 0; i < waitable; ++i) {
    later.push_back(&arrive("later " + std::to_string(i)));
    say(*later.back(), joinAs("later-" + std::to_string(i), "Later " + std::to_string(i)));
    EXPECT_TRUE(received(*later.back()).empty());
  }
  auto& refused = arrive("refused");
  say(refused, joinAs("refused", "Refused"));
  EXPECT_EQ(only<NetMessage::Refused>(received(refused)).reason, tooManyNewHeroesText);
  const double until = now + maxNewHeroWaitSeconds;
  while (now < until) session->pump(now += 0.25);
  for (auto* link : later) EXPECT_EQ(cases(received(*link)).front(), "welcome");
  EXPECT_EQ(bridge->heroes.size(), heroesBefore + static_cast<std::size_t>(burst + 2 * waitable));
}

// A household's devices share one address: sixteen joining a new world
// together (or as many as a world with a higher player limit takes), or six
// dropping off Wi-Fi and joining again every few seconds, are all welcomed
// and none is refused.
TEST_F(HostSessionTest, AHouseholdBehindOneAddressIsAllWelcomed) {
  struct Case {
    std::string name;
    int devices;
    int rounds;  // of joining; the first on a world that knows none of them
    double roundSeconds;
  };
  const Case table[] = {
      {"sixteen joining a new world together", 16, 1, 60},
      {"forty joining a new world that takes forty", 40, 1, 60},
      {"six dropping off Wi-Fi every few seconds", 6, 15, 4},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    freshBehindOneAddress();
    session->maxPlayers = c.devices;
    double now = 0;
    session->pump(now);
    for (int round = 0; round < c.rounds; ++round) {
      SCOPED_TRACE(round);
      std::vector<std::shared_ptr<LoopbackTransport>> links;
      for (int d = 0; d < c.devices; ++d) {
        const std::string id = "device " + std::to_string(d);
        host->disconnect(id);  // off the network since the last round
        links.push_back(device(id));
        say(*links.back(), joinAs("player " + std::to_string(d), "Hero " + std::to_string(d)));
      }
      std::vector<std::vector<std::string>> answers(links.size());
      const double end = now + c.roundSeconds;
      while (now < end) {
        session->pump(now += 0.25);
        for (std::size_t d = 0; d < links.size(); ++d) {
          for (auto& name : cases(received(*links[d]))) {
            if (name != "update") answers[d].push_back(name);
          }
        }
      }
      for (std::size_t d = 0; d < links.size(); ++d) {
        EXPECT_EQ(answers[d], std::vector<std::string>{"welcome"}) << "device " << d;
      }
    }
    EXPECT_EQ(session->playerCount(), c.devices);
    EXPECT_EQ(router->vouched.size(), static_cast<std::size_t>(c.devices * c.rounds));
    EXPECT_TRUE(router->closedAfterSending.empty());
  }
}

// Past the welcomes' burst, joins wait rather than being refused, and are
// served as welcomes come back: players whose heroes the world knows first,
// the one welcomed longest ago before the others, then new heroes in the
// order they came; a player welcomed just now waits out its spacing behind
// them all. A peer that leaves while it waits is forgotten; a second join
// from a waiting peer takes the place of its first.
TEST_F(HostSessionTest, JoinsBeyondTheWelcomesWaitAndKnownHeroesGoFirst) {
  freshBehindOneAddress();
  double now = 1;
  session->pump(now);
  join(arrive("olga before"), "olga", "Olga");
  session->pump(now = 2);
  join(arrive("ruth before"), "ruth", "Ruth");
  host->disconnect("olga before");
  host->disconnect("ruth before");
  session->pump(now = 5);
  // A third known player, welcomed last, takes every welcome there is.
  spendWelcomes("spender");
  lines.clear();

  const std::pair<std::string, NetMessage> arrivals[] = {
      {"n1", joinAs("n1", "Nell")},
      {"ruth", joinAs("ruth", "Ruth")},
      {"n2", joinAs("n2-first", "Nobody")},
      {"olga", joinAs("olga", "Olga")},
      {"spender", joinAs("spender", "Spender")},
      {"quitter", joinAs("quitter", "Quitter")},
      {"n2", joinAs("n2", "Nora")},
  };
  std::map<std::string, LoopbackTransport*> links;
  for (const auto& [id, message] : arrivals) {
    if (!links.contains(id)) links[id] = &arrive(id);
    say(*links[id], message);
  }
  host->disconnect("quitter");
  for (const auto& [id, link] : links) EXPECT_TRUE(received(*link).empty()) << id;

  session->pump(now = 5.25);
  EXPECT_TRUE(welcomedNames().empty());
  session->pump(now = 5.5);
  EXPECT_EQ(welcomedNames(), std::vector<std::string>{"Olga"});
  while (now < 12) session->pump(now += 0.125);
  EXPECT_EQ(welcomedNames(), (std::vector<std::string>{"Olga", "Ruth", "Nell", "Nora", "Spender"}));
  for (const char* id : {"n1", "ruth", "n2", "olga", "spender"}) {
    const auto got = cases(received(*links[id]));
    EXPECT_EQ(std::count(got.begin(), got.end(), "welcome"), 1) << id;
  }
  EXPECT_EQ(heroOf("n2-first"), nullptr);
  EXPECT_EQ(heroOf("quitter"), nullptr);
  EXPECT_TRUE(router->closedAfterSending.empty());
}

// A device that never reads asks for the world again and again: on the
// connection it plays on, or, once ended for not reading, on a new one, with
// the oldest welcome of all. Either way it is served after a player who comes
// back often, and still served once nobody else waits.
TEST_F(HostSessionTest, APlayerThatFellBehindOrAsksAgainIsWelcomedAfterTheOthers) {
  for (const bool fellBehind : {true, false}) {
    SCOPED_TRACE(fellBehind ? "ended for not reading" : "asking again on its connection");
    fresh();
    double now = 1;
    session->pump(now);
    LoopbackTransport& laggard = arrive("laggard before");
    join(laggard, "laggard", "Lagg");
    session->pump(now = 2);
    join(arrive("rover before"), "rover", "Rover");
    host->disconnect("rover before");
    if (fellBehind) {
      ASSERT_TRUE(host->onPeerFellBehind);
      host->onPeerFellBehind("laggard before");
      host->disconnect("laggard before");
    }
    session->pump(now = 10);
    spendWelcomes("spender");
    lines.clear();

    say(fellBehind ? arrive("laggard") : laggard, joinAs("laggard", "Lagg"));
    say(arrive("rover"), joinAs("rover", "Rover"));
    while (welcomedNames().size() < 2 && now < 20) session->pump(now += 0.125);
    EXPECT_EQ(welcomedNames(), (std::vector<std::string>{"Rover", "Lagg"}));
  }
}

// An attacker with ever-new addresses floods joins: with the id of a hero
// already in the world (each such join used to cost a whole-world welcome),
// or with fresh ids. The world's welcomes keep their pace, the attacker is
// refused past its share and closed, and a player coming back meanwhile is
// welcomed within a couple of seconds all the same. A repeated id takes one
// welcome every few seconds, so a new hero is not kept out behind it.
TEST_F(HostSessionTest, AFloodOfJoinsNeitherOutpacesTheWelcomesNorHoldsUpAPlayer) {
  struct Case {
    std::string name;
    bool freshIDs;
    std::string refusal;
  };
  const Case table[] = {
      {"one known id from ever-new peers", false, tooManyJoinsText},
      {"fresh ids from rotating addresses", true, tooManyNewHeroesText},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    fresh();  // every loopback peer is a sender of its own
    double now = 0;
    session->pump(now);
    join(*device("honest"), "honest", "Hana");
    join(*device("mallory"), "mallory", "Mallory");
    host->disconnect("honest");
    host->disconnect("mallory");
    session->pump(now = 10);
    lines.clear();

    const double start = now;
    const double seconds = 60;
    std::deque<std::shared_ptr<LoopbackTransport>> unanswered;
    int attacks = 0;
    std::map<std::string, int> refusals;
    std::shared_ptr<LoopbackTransport> honest;
    bool honestWaiting = false;
    double honestAskedAt = 0;
    double honestNextAt = start + 10;
    std::vector<double> honestWaits;
    std::shared_ptr<LoopbackTransport> newcomer;
    const double newcomerAt = start + 30;
    std::optional<double> newcomerWait;
    while (now < start + seconds) {
      for (int i = 0; i < 2; ++i) {
        const std::string id = "attacker " + std::to_string(attacks++);
        unanswered.push_back(device(id));
        say(*unanswered.back(), joinAs(c.freshIDs ? id : "mallory", "Mallory"));
      }
      if (!honestWaiting && now >= honestNextAt) {
        host->disconnect("honest");
        honest = device("honest");
        say(*honest, joinAs("honest", "Hana"));
        honestWaiting = true;
        honestAskedAt = now;
        honestNextAt += 15;
      }
      if (!c.freshIDs && !newcomer && now >= newcomerAt) {
        newcomer = device("newcomer");
        say(*newcomer, joinAs("newcomer", "Nina"));
      }
      session->pump(now += 0.05);
      if (newcomer && !newcomerWait) {
        const auto got = cases(received(*newcomer));
        if (std::find(got.begin(), got.end(), "welcome") != got.end()) newcomerWait = now - newcomerAt;
      }

      // A welcomed attacker goes away at once, to come back as another.
      std::erase_if(unanswered, [&](const std::shared_ptr<LoopbackTransport>& link) {
        const auto got = received(*link);
        if (got.empty()) return false;
        const auto* refused = std::get_if<NetMessage::Refused>(&got.front().value);
        if (refused) {
          ++refusals[refused->reason];
          EXPECT_FALSE(host->peers().contains(link->localID()));
        }
        host->disconnect(link->localID());
        return true;
      });
      if (honestWaiting) {
        const auto got = cases(received(*honest));
        if (std::find(got.begin(), got.end(), "welcome") != got.end()) {
          honestWaits.push_back(now - honestAskedAt);
          honestWaiting = false;
        }
      }
    }
    EXPECT_FALSE(honestWaiting);
    EXPECT_EQ(honestWaits.size(), 4u);
    for (const double wait : honestWaits) EXPECT_LE(wait, 2.0);
    const double mostWelcomes = worldWelcomeBurst + worldWelcomesPerSecond * seconds;
    EXPECT_LE(static_cast<double>(welcomedNames().size()), mostWelcomes);
    if (!c.freshIDs) {
      ASSERT_TRUE(newcomerWait);
      EXPECT_LE(*newcomerWait, 2.0);
      const auto names = welcomedNames();
      const auto mallories = std::count(names.begin(), names.end(), "Mallory");
      EXPECT_LE(static_cast<double>(mallories), seconds / playerWelcomeSpacingSeconds + 1);
    }
    EXPECT_GT(refusals[c.refusal], attacks / 2);
    EXPECT_EQ(refusals.size(), 1u);
  }
}

// Whatever the refusal, the device gets it, and then its connection closes:
// a refused connection used to stay open for good.
TEST_F(HostSessionTest, ARefusedJoinerIsToldWhyAndThenClosed) {
  for (const auto& c : refusalCases("asker")) {
    SCOPED_TRACE(c.name);
    freshBehindOneAddress();
    c.setUp();
    const auto players = session->playerCount();
    auto& asking = arrive("asking");
    std::vector<NetMessage> got;
    asking.onReceive = [&](const NetTransport::Message& bytes, const std::string&) {
      got.push_back(NetCodec::decode(bytes));
    };
    // The refusal had come, or was on its way, when the host went.
    std::optional<std::size_t> sentAtClose;
    asking.onPeerLeft = [&](const std::string&) { sentAtClose = got.size() + asking.inbox().size(); };
    say(asking, NetMessage::Join{JoinRequest{c.version, c.playerID, "Asker", CharacterTemplate::mage}});
    asking.deliver();
    EXPECT_EQ(sentAtClose, std::optional<std::size_t>(1));
    EXPECT_EQ(only<NetMessage::Refused>(got).reason, c.reason());
    EXPECT_FALSE(host->peers().contains("asking"));
    EXPECT_EQ(router->closedAfterSending, std::vector<std::string>{"asking"});
    EXPECT_EQ(std::count(router->vouched.begin(), router->vouched.end(), "asking"), 0);
    EXPECT_EQ(session->playerCount(), players);
  }

  // Until its connection closes, nothing more is read from a refused peer.
  freshBehindOneAddress();
  router->closesLater = true;
  session->maxPlayers = 0;
  auto& asking = arrive("asking");
  say(asking, joinAs("asker", "Asker"));
  EXPECT_EQ(cases(received(asking)), std::vector<std::string>{"refused"});
  session->maxPlayers = 8;
  say(asking, joinAs("asker", "Asker"));
  EXPECT_TRUE(received(asking).empty());
  EXPECT_EQ(heroOf("asker"), nullptr);
  // Once it has gone, a new connection under its id is heard.
  host->disconnect("asking");
  join(arrive("asking"), "asker", "Asker");
}

// A device already playing that joins again and is refused only hears the
// refusal, whatever the reason: it keeps its record, its hero on the board,
// its connection and every change of the world, those taken while its join
// was served too. Its own record counts towards a full world. Such a device
// used to be closed and its hero taken off the board.
TEST_F(HostSessionTest, APlayingDeviceWhoseJoinIsRefusedKeepsItsHeroAndItsUpdates) {
  for (const auto& c : refusalCases("p1")) {
    SCOPED_TRACE(c.name);
    freshBehindOneAddress();
    auto& player = arrive("player");
    say(player, joinAs("p1", "Aria"));
    const auto aria = heroOf("p1");
    ASSERT_TRUE(aria && aria->entity);
    const auto mirror = tolvex::testing::opened(only<NetMessage::Welcome>(received(player)).welcome.world);
    // What the device makes of everything it is sent from here on.
    const auto follow = [&] {
      const auto got = received(player);
      for (const auto& message : got) {
        if (const auto* update = std::get_if<NetMessage::Update>(&message.value)) {
          applyWorldDelta(*mirror, update->delta);
        }
      }
      return got;
    };
    double now = 10;
    session->pump(now);
    c.setUp();
    follow();
    lines.clear();
    bridge->forgetChronicle();
    const auto players = session->playerCount();

    const Entity entity = *aria->entity;
    const Health health = *bridge->world.getComponent<Health>(entity);
    bridge->world.setComponent(Health{health.current - 1, health.max}, entity);
    say(player, NetMessage::Join{JoinRequest{c.version, c.playerID, "Aria", CharacterTemplate::ranger}});
    EXPECT_EQ(only<NetMessage::Refused>(follow()).reason, c.reason());
    EXPECT_TRUE(host->peers().contains("player"));
    EXPECT_TRUE(router->closedAfterSending.empty());
    EXPECT_EQ(session->playerCount(), players);
    EXPECT_FALSE(aria->isAway());
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(chronicleTexts(*bridge).empty());

    session->pump(now += 1);
    const auto later = cases(follow());
    EXPECT_NE(std::find(later.begin(), later.end(), "update"), later.end());
    EXPECT_EQ(mirror->world.getComponent<Health>(entity)->current, health.current - 1);
    // Its actions are still its hero's.
    aria->pendingShopOpen = true;
    say(player, NetMessage::Action{PlayerAction::closeScreens()});
    EXPECT_FALSE(aria->pendingShopOpen);
  }
}

// Joins between two updates send the players already there nothing; the
// next update brings them every change, and their copies match the host's.
TEST_F(HostSessionTest, JoinsBetweenUpdatesKeepThePlayersUpdateInterval) {
  begin();
  auto first = device("first");
  say(*first, joinAs("p1", "Aria"));
  auto mirror = tolvex::testing::opened(only<NetMessage::Welcome>(received(*first)).welcome.world);
  const auto applyUpdates = [&] {
    std::size_t updates = 0;
    for (const auto& message : received(*first)) {
      if (const auto* update = std::get_if<NetMessage::Update>(&message.value)) {
        applyWorldDelta(*mirror, update->delta);
        ++updates;
      }
    }
    return updates;
  };
  session->pump(1.0);
  applyUpdates();

  std::vector<std::shared_ptr<LoopbackTransport>> others;
  for (int i = 0; i < 5; ++i) {
    others.push_back(device("other" + std::to_string(i)));
    join(*others.back(), "q" + std::to_string(i), "Other " + std::to_string(i));
    EXPECT_TRUE(received(*first).empty());
  }
  session->pump(1.0 + HostSession::updateInterval / 2);
  EXPECT_TRUE(received(*first).empty());
  session->pump(1.0 + 2 * HostSession::updateInterval);
  EXPECT_GE(applyUpdates(), 1u);
  EXPECT_EQ(testing::mirrorMismatches(*bridge, *mirror), std::vector<std::string>{});
}

TEST_F(HostSessionTest, SendsOnlyWhatIsNewAndAHeartbeatEverySecond) {
  begin();
  auto link = device("d");
  // The hero exists before its player's first join, with a line and a banner
  // that are never sent.
  const auto early = bridge->heroForJoining("p1", "Aria", CharacterTemplate::ranger);
  early->log("Before.", JournalKind::info, 0);
  early->showBanner("Old news", "", ArtRef("tree", "#224422"));
  const auto aria = join(*link, "p1", "Aria");
  ASSERT_EQ(aria, early);
  aria->showCaption("Elder", "Welcome home.", ArtRef("elder", "#ffffff"));

  session->pump(10.0);
  const auto firstUpdate = only<NetMessage::Update>(received(*link));
  ASSERT_TRUE(firstUpdate.hero);
  EXPECT_TRUE(firstUpdate.hero->journal.empty());
  EXPECT_FALSE(firstUpdate.hero->banner);
  ASSERT_TRUE(firstUpdate.hero->caption);  // already showing at the join
  EXPECT_EQ(firstUpdate.hero->caption->text, "Welcome home.");
  // Let whatever the join changed settle.
  session->pump(11.0);
  session->pump(12.0);
  received(*link);

  struct Step {
    double at;
    bool logLine;
    std::vector<std::string> journal;  // sent in the update's hero part
    bool sent;
  };
  const Step steps[] = {
      {12.5, false, {}, false},  // nothing new, under a second
      {13.0, false, {}, true},   // the heartbeat
      {13.03, true, {}, false},  // news waits for the update interval
      {13.07, false, {"Hark."}, true}, {13.2, false, {}, false}, {14.1, false, {}, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.at);
    if (step.logLine) aria->log("Hark.", JournalKind::info, bridge->gameTime);
    session->pump(step.at);
    const auto got = received(*link);
    if (!step.sent) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    const auto update = only<NetMessage::Update>(got);
    EXPECT_TRUE(update.delta.isEmpty());
    if (step.journal.empty()) {
      EXPECT_FALSE(update.hero);
    } else {
      ASSERT_TRUE(update.hero);
      std::vector<std::string> texts;
      for (const auto& entry : update.hero->journal) texts.push_back(entry.text);
      EXPECT_EQ(texts, step.journal);
      EXPECT_FALSE(update.hero->save);
      EXPECT_FALSE(update.hero->caption);
    }
  }
}

TEST_F(HostSessionTest, AWorldChangeReachesEveryPlayerAtMostFifteenTimesASecond) {
  begin();
  auto one = device("one");
  auto two = device("two");
  join(*one, "p1", "Aria");
  join(*two, "p2", "Bea");
  session->pump(1.0);
  session->pump(2.0);
  received(*one);
  received(*two);

  const auto bystander = bridge->heroes.front();
  const auto moveBystander = [&](std::int64_t x) { bridge->world.setComponent(Position{{x, 3}}, *bystander->entity); };
  moveBystander(40);
  session->pump(2.05);
  EXPECT_TRUE(received(*one).empty());
  session->pump(2.07);
  for (auto* link : {one.get(), two.get()}) {
    SCOPED_TRACE(link->localID());
    const auto update = only<NetMessage::Update>(received(*link));
    EXPECT_FALSE(update.delta.isEmpty());
    EXPECT_FALSE(update.hero);
  }
  moveBystander(41);
  session->pump(2.14);
  EXPECT_EQ(cases(received(*one)), std::vector<std::string>{"update"});
  EXPECT_EQ(cases(received(*two)), std::vector<std::string>{"update"});
}

TEST_F(HostSessionTest, SendsSilentPlayersHomeAfterOneWarning) {
  struct Case {
    std::string name;
    std::optional<NetMessage> at550;
    std::vector<std::string> at600;
  };
  const Case table[] = {
      {"silent", std::nullopt, {"sentHome"}},
      {"stepping away is no sign of life", NetMessage::StepAway{true}, {"sentHome"}},
      {"coming back is", NetMessage::StepAway{false}, {}},
      {"so is any action", NetMessage::Action{PlayerAction::closeScreens()}, {}},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    fresh();
    auto link = device("d");
    session->pump(0);
    const auto aria = join(*link, "p1", "Aria");
    ASSERT_TRUE(aria);
    // Updates are beside the point here.
    const auto idleOnly = [&](const std::vector<NetMessage>& got) {
      std::vector<std::string> out;
      for (const auto& name : cases(got)) {
        if (name != "update") out.push_back(name);
      }
      return out;
    };

    session->pump(539.9);
    EXPECT_TRUE(idleOnly(received(*link)).empty());
    session->pump(540);
    EXPECT_EQ(idleOnly(received(*link)), std::vector<std::string>{"idleWarning"});
    session->pump(545);
    EXPECT_TRUE(idleOnly(received(*link)).empty());
    if (c.at550) {
      session->pump(550);
      say(*link, *c.at550);  // heard at the clock of the latest pump
    }
    session->pump(600);
    const auto got = received(*link);
    EXPECT_EQ(idleOnly(got), c.at600);
    if (c.at600.empty()) {
      EXPECT_EQ(session->playerNames(), std::vector<std::string>{"Aria"});
      session->pump(1089.9);
      EXPECT_TRUE(idleOnly(received(*link)).empty());
      session->pump(1090);
      EXPECT_EQ(idleOnly(received(*link)), std::vector<std::string>{"idleWarning"});
      continue;
    }
    for (const auto& m : got) {
      if (const auto* home = std::get_if<NetMessage::SentHome>(&m.value)) {
        EXPECT_EQ(home->reason, idleText);
      }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"Aria joined (2 heroes in this world)",
                                               "Aria sat idle and was sent home", "Aria left"}));
    EXPECT_TRUE(session->playerNames().empty());
    EXPECT_TRUE(aria->isAway());
    // The link stays open and the player may come back.
    join(*link, "p1", "Aria");
    EXPECT_FALSE(aria->isAway());
  }
}

TEST_F(HostSessionTest, RunsAPlayersActionsAsItsOwnHero) {
  begin();
  auto link = device("d");
  const auto aria = join(*link, "p1", "Aria");
  ASSERT_TRUE(aria);
  const auto local = bridge->heroes.front();
  aria->pendingShopOpen = true;
  local->pendingShopOpen = true;
  say(*link, NetMessage::Action{PlayerAction::closeScreens()});
  EXPECT_FALSE(aria->pendingShopOpen);
  EXPECT_TRUE(local->pendingShopOpen);
  EXPECT_EQ(bridge->hero, local);
}

TEST_F(HostSessionTest, SteppingAwayTakesTheHeroOffTheBoardQuietly) {
  begin();
  auto link = device("d");
  const auto aria = join(*link, "p1", "Aria");
  ASSERT_TRUE(aria);
  bridge->forgetChronicle();
  say(*link, NetMessage::StepAway{true});
  EXPECT_TRUE(aria->isAway());
  say(*link, NetMessage::StepAway{false});
  EXPECT_FALSE(aria->isAway());
  EXPECT_TRUE(chronicleTexts(*bridge).empty());
  EXPECT_EQ(session->playerNames(), std::vector<std::string>{"Aria"});
}

TEST_F(HostSessionTest, GeneratesTheChunksAroundPlayersOnTheOverworld) {
  struct Case {
    std::string name;
    TileCoord tile;
    MapID::Map map;
    bool away;
    std::int64_t low;  // of both coordinates; none generated when above high
    std::int64_t highX;
    std::int64_t highY;
  };
  const Case table[] = {
      {"near the start", {-1, -1}, MapID::Map::overworld, false, -4, 2, 2},
      {"far out", {800, -801}, MapID::Map::overworld, false, 97, 103, -98},
      {"in town", {800, -801}, MapID::Map::city, false, 1, 0, 0},
      {"away", {800, -801}, MapID::Map::overworld, true, 1, 0, 0},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    fresh();
    auto link = device("d");
    const auto aria = join(*link, "p1", "Aria");
    ASSERT_TRUE(aria && aria->entity);
    bridge->world.setComponent(Position{c.tile}, *aria->entity);
    aria->currentMap = c.map;
    if (c.away) say(*link, NetMessage::StepAway{true});
    const auto before = bridge->overworld.generatedChunks;
    session->pump(1.0);
    const auto& after = bridge->overworld.generatedChunks;

    std::set<ChunkCoord> expected;
    if (c.highX >= c.low) {
      const std::int64_t lowY = c.highY - 6;
      for (std::int64_t cx = c.low; cx <= c.highX; ++cx) {
        for (std::int64_t cy = lowY; cy <= c.highY; ++cy) expected.insert({cx, cy});
      }
    }
    std::set<ChunkCoord> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::inserter(added, added.end()));
    EXPECT_TRUE(std::includes(expected.begin(), expected.end(), added.begin(), added.end()));
    EXPECT_TRUE(std::includes(after.begin(), after.end(), expected.begin(), expected.end()));
    if (c.tile.x > 100) {
      EXPECT_EQ(added, expected);  // nothing out there existed before
    }

    // Not again within a quarter of a second of game time.
    bridge->world.setComponent(Position{{-800, 800}}, *aria->entity);
    const auto settled = after;
    session->pump(2.0);
    EXPECT_EQ(bridge->overworld.generatedChunks, settled);
  }
}

TEST_F(HostSessionTest, APeerThatSwitchesHeroesLeavesNoHeroBehind) {
  begin();
  auto link = device("d");
  const auto aria = join(*link, "p1", "Aria");
  ASSERT_TRUE(aria);
  bridge->forgetChronicle();
  const auto bea = join(*link, "p2", "Bea");
  ASSERT_TRUE(bea);
  EXPECT_TRUE(aria->isAway());
  EXPECT_FALSE(bea->isAway());
  EXPECT_EQ(lines, (std::vector<std::string>{"Aria joined (2 heroes in this world)", "Aria left",
                                             "Bea joined (3 heroes in this world)"}));
  const auto chronicle = chronicleTexts(*bridge);
  EXPECT_NE(std::find(chronicle.begin(), chronicle.end(), "Aria has left for now."), chronicle.end());
  EXPECT_EQ(session->playerNames(), std::vector<std::string>{"Bea"});

  // Joining again as the same player keeps the hero on the board.
  session->pump(playerWelcomeSpacingSeconds);
  received(*link);
  lines.clear();
  join(*link, "p2", "Bea");
  EXPECT_FALSE(bea->isAway());
  EXPECT_EQ(lines, std::vector<std::string>{"Bea joined (3 heroes in this world)"});
}

// A component changed after the last update, caught at that value by a
// joiner's welcome and changed back before the next update, must still reach
// the joiner: the update would carry nothing for it, as the players already
// there never saw the change.
TEST_F(HostSessionTest, AJoinersWorldMatchesTheHostAfterAChangeAndBack) {
  begin();
  auto one = device("one");
  auto two = device("two");
  join(*one, "p1", "Aria");
  const Entity first = *bridge->heroes.front()->entity;
  const Health sent = *bridge->world.getComponent<Health>(first);
  bridge->world.setComponent(sent, first);
  session->pump(1.0);
  received(*one);

  bridge->world.setComponent(Health{sent.current - 1, sent.max}, first);
  say(*two, joinAs("p2", "Bea"));
  const auto welcome = only<NetMessage::Welcome>(received(*two)).welcome;
  bridge->world.setComponent(sent, first);
  session->pump(2.0);

  auto mirror = tolvex::testing::opened(welcome.world);
  for (const auto& message : received(*two)) {
    if (const auto* update = std::get_if<NetMessage::Update>(&message.value)) applyWorldDelta(*mirror, update->delta);
  }
  EXPECT_EQ(mirror->world.getComponent<Health>(first)->current, sent.current);
  EXPECT_EQ(testing::mirrorMismatches(*bridge, *mirror), std::vector<std::string>{});
}

// Two devices of one player both play its hero: neither is sent home (the
// older one used to be, with a sentence of the host's own), both drive it and
// get its news, and either leaving takes the hero off the board for both.
TEST_F(HostSessionTest, TwoDevicesOfOnePlayerBothDriveItsHero) {
  begin();
  auto older = device("older");
  auto newer = device("newer");
  const auto aria = join(*older, "p1", "Aria");
  ASSERT_TRUE(aria);
  bridge->forgetChronicle();
  // The second device waits out the player's spacing between welcomes.
  say(*newer, joinAs("p1", "Someone Else"));
  EXPECT_TRUE(received(*newer).empty());
  session->pump(playerWelcomeSpacingSeconds - 0.25);
  EXPECT_TRUE(received(*newer).empty());
  received(*older);
  session->pump(playerWelcomeSpacingSeconds);
  const auto welcomed = received(*newer);
  ASSERT_FALSE(welcomed.empty());
  EXPECT_EQ(std::get<NetMessage::Welcome>(welcomed.front().value).welcome.heroEntityID, aria->entity->id);
  for (const auto& name : cases(received(*older))) EXPECT_EQ(name, "update");
  EXPECT_FALSE(aria->isAway());
  EXPECT_TRUE(chronicleTexts(*bridge).empty());
  EXPECT_EQ(session->playerNames(), (std::vector<std::string>{"Aria", "Aria"}));
  EXPECT_EQ(bridge->heroes.size(), 2u);

  // Either device's action is the hero's, and both hear of what it did.
  for (auto* link : {older.get(), newer.get()}) {
    SCOPED_TRACE(link->localID());
    aria->pendingShopOpen = true;
    say(*link, NetMessage::Action{PlayerAction::closeScreens()});
    EXPECT_FALSE(aria->pendingShopOpen);
  }
  aria->log("Hark.", JournalKind::info, bridge->gameTime);
  session->pump(playerWelcomeSpacingSeconds + 1);
  for (auto* link : {older.get(), newer.get()}) {
    SCOPED_TRACE(link->localID());
    const auto update = only<NetMessage::Update>(received(*link));
    ASSERT_TRUE(update.hero);
    ASSERT_EQ(update.hero->journal.size(), 1u);
    EXPECT_EQ(update.hero->journal.front().text, "Hark.");
  }

  lines.clear();
  host->disconnect("older");
  EXPECT_TRUE(aria->isAway());
  EXPECT_EQ(lines, std::vector<std::string>{"Aria left"});
  EXPECT_EQ(chronicleTexts(*bridge), std::vector<std::string>{"Aria has left for now."});
  // The other device is still a player, of a hero that is away.
  EXPECT_EQ(session->playerNames(), std::vector<std::string>{"Aria"});
  aria->pendingShopOpen = true;
  say(*newer, NetMessage::Action{PlayerAction::closeScreens()});
  EXPECT_TRUE(aria->pendingShopOpen);

  host->disconnect("newer");
  EXPECT_EQ(lines, (std::vector<std::string>{"Aria left", "Aria left"}));
  EXPECT_EQ(chronicleTexts(*bridge), std::vector<std::string>{"Aria has left for now."});
  EXPECT_EQ(session->playerCount(), 0);
}

TEST_F(HostSessionTest, AJoinThatCannotBeSentLeavesNoHeroOnTheBoard) {
  begin();
  auto link = device("d");
  // A store that cannot be written makes the saved game fail.
  bridge->world.setComponent(Attack{1, 2, 0, std::nan("")}, *bridge->heroes.front()->entity);
  bridge->forgetChronicle();
  say(*link, joinAs("p1", "Aria"));
  EXPECT_EQ(only<NetMessage::Refused>(received(*link)).reason, "The world couldn't be sent. Try again.");
  EXPECT_FALSE(host->peers().contains("d"));
  const auto aria = heroOf("p1");
  ASSERT_TRUE(aria);
  EXPECT_TRUE(aria->isAway());
  EXPECT_EQ(session->playerCount(), 0);
  const auto chronicle = chronicleTexts(*bridge);
  EXPECT_EQ(std::find(chronicle.begin(), chronicle.end(), "Aria has left for now."), chronicle.end());
}

// A part of a player's update that cannot be written is dropped and the rest
// goes. It used to be offered again with every update, so that a number that
// is no number in the hero cut its player off from every update for good.
TEST_F(HostSessionTest, APartOfAnUpdateThatCannotBeWrittenIsDroppedAndTheRestGoes) {
  const double unwritable = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    std::function<void(Hero&)> spoil;
    bool saveGoes;
    bool castGoes;
  };
  const std::vector<Case> table = {
      {"a cast that never ends",
       [&](Hero& h) {
         h.casting = ActiveCast{"recall", std::nullopt, unwritable, 5};
       },
       true, false},
      {"a save holding no number", [&](Hero& h) { h.lastEncounterTime = std::nan(""); }, false, true},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    fresh();
    auto link = device("d");
    const auto aria = join(*link, "p1", "Aria");
    ASSERT_TRUE(aria);
    session->pump(1.0);
    session->pump(2.0);
    received(*link);
    lines.clear();

    const auto spoilt = [&](double at, const std::string& line, const ActiveCast& cast) {
      aria->log(line, JournalKind::info, bridge->gameTime);
      aria->bankGold += 5;
      aria->casting = cast;
      c.spoil(*aria);
      session->pump(at);
      const auto update = only<NetMessage::Update>(received(*link));
      ASSERT_TRUE(update.hero);
      ASSERT_EQ(update.hero->journal.size(), 1u);
      EXPECT_EQ(update.hero->journal.front().text, line);
      EXPECT_EQ(update.hero->save.has_value(), c.saveGoes);
      if (update.hero->save) {
        EXPECT_EQ(update.hero->save->bankGold, aria->bankGold);
      }
      EXPECT_EQ(update.hero->screens.has_value(), c.castGoes);
      if (update.hero->screens) {
        EXPECT_EQ(update.hero->screens->casting, cast);
      }
    };
    // However long the hero stays so, every update brings the rest; the
    // host's log tells of it once.
    spoilt(2.5, "Hark.", ActiveCast{"recall", std::nullopt, 4, 5});
    spoilt(2.75, "Hark again.", ActiveCast{"recall", std::nullopt, 3, 5});
    EXPECT_EQ(lines,
              std::vector<std::string>{"Aria could not be sent part of the hero's state, so that part was left out"});

    // Once the hero can be written again, what changed since goes.
    aria->casting.reset();
    aria->lastEncounterTime = -120;
    aria->bankGold += 5;
    session->pump(3.0);
    const auto mended = only<NetMessage::Update>(received(*link));
    ASSERT_TRUE(mended.hero);
    ASSERT_TRUE(mended.hero->save);
    EXPECT_EQ(mended.hero->save->bankGold, aria->bankGold);
    ASSERT_TRUE(mended.hero->screens);
    EXPECT_FALSE(mended.hero->screens->casting);
  }
}

// A device that joins before the session's first pump has been idle only
// since the session began, whatever the host's clock read then.
TEST_F(HostSessionTest, IdleTimeCountsFromTheSessionsStart) {
  begin();
  auto link = device("d");
  const auto aria = join(*link, "p1", "Aria");
  ASSERT_TRUE(aria);
  const double uptime = 86400;  // the host's clock at its first pump
  const auto idleOnly = [&] {
    std::vector<std::string> out;
    for (const auto& name : cases(received(*link))) {
      if (name != "update") out.push_back(name);
    }
    return out;
  };
  session->pump(uptime);
  EXPECT_TRUE(idleOnly().empty());
  EXPECT_FALSE(aria->isAway());
  session->pump(uptime + 539.9);
  EXPECT_TRUE(idleOnly().empty());
  session->pump(uptime + 540);
  EXPECT_EQ(idleOnly(), std::vector<std::string>{"idleWarning"});
  session->pump(uptime + 600);
  EXPECT_EQ(idleOnly(), std::vector<std::string>{"sentHome"});
}

TEST_F(HostSessionTest, StoppingLetsEveryHeroLeaveAndEndsTheHostRole) {
  begin();
  auto one = device("one");
  auto two = device("two");
  const auto aria = join(*one, "p1", "Aria");
  const auto bea = join(*two, "p2", "Bea");
  ASSERT_TRUE(aria && bea);
  received(*one);  // the world's changes up to Bea's join
  lines.clear();
  session->announceHostAway(true);
  for (auto* link : {one.get(), two.get()}) EXPECT_TRUE(only<NetMessage::HostAway>(received(*link)).away);

  session->stop();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"Aria left", "Bea left"}));
  EXPECT_TRUE(aria->isAway() && bea->isAway());
  EXPECT_EQ(bridge->role, NetRole::solo);
  EXPECT_TRUE(received(*one).empty());
  EXPECT_EQ(session->playerCount(), 0);

  // A later session on the same transport keeps its callbacks when the first goes.
  auto later = HostSession::start(*bridge, host);
  session.reset();
  EXPECT_TRUE(host->onReceive);
  EXPECT_TRUE(host->onPeerLeft);
  later.reset();
  EXPECT_FALSE(host->onReceive);
  EXPECT_FALSE(host->onPeerJoined);
}

}  // namespace
}  // namespace tolvex::net
