// The local-network transport over real sockets on 127.0.0.1: raw clients
// that write whatever bytes a test needs stand in for devices on the host
// side, and the transport's own device side talks to a real host.
#include "net/transport/socket_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/core/bridge_fixture.h"
#include "game/core/game_bridge.h"
#include "net/protocol/net_message.h"
#include "net/session/client_session.h"
#include "net/session/host_session.h"
#include "net/transport/event_loop.h"
#include "net/transport/network_namespace.h"
#include "net/transport/sender_filter.h"

namespace tolvex::net {
namespace {

using namespace tolvex::testing;
using testing::runFor;
using testing::runUntil;
using Message = NetTransport::Message;

Message bytes(const std::string& text) { return {text.begin(), text.end()}; }

QByteArray header(std::uint32_t length) {
  QByteArray out(4, '\0');
  out[0] = static_cast<char>(length >> 24);
  out[1] = static_cast<char>(length >> 16);
  out[2] = static_cast<char>(length >> 8);
  out[3] = static_cast<char>(length);
  return out;
}

QByteArray frame(const std::string& text) {
  return header(static_cast<std::uint32_t>(text.size())) + QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// What a transport reported, in order.
struct SocketEvents {
  std::vector<std::string> joined;
  std::vector<std::string> left;
  std::vector<std::pair<std::string, std::string>> received;

  void watch(SocketTransport& transport, bool receive = true) {
    transport.onPeerJoined = [this](const std::string& peer) { joined.push_back(peer); };
    transport.onPeerLeft = [this](const std::string& peer) { left.push_back(peer); };
    if (receive) transport.setOnReceive(receiver());
  }
  NetTransport::ReceiveCallback receiver() {
    return [this](const Message& message, const std::string& peer) {
      received.emplace_back(peer, std::string(message.begin(), message.end()));
    };
  }
};

// A device that writes raw bytes and reads the host's frames.
struct RawClient {
  std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
  QByteArray incoming;

  // From `from`, another loopback address, to tell senders apart.
  explicit RawClient(std::uint16_t port, const char* from = nullptr) {
    if (from) socket->bind(QHostAddress(QString::fromLatin1(from)), 0);
    socket->connectToHost(QHostAddress::LocalHost, port);
  }

  void write(const QByteArray& data) {
    socket->write(data);
    socket->flush();
  }
  bool closedByHost() {
    return runUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }, 2000);
  }
  // The whole messages read so far.
  std::vector<std::string> messages() {
    incoming += socket->readAll();
    std::vector<std::string> out;
    qsizetype at = 0;
    while (incoming.size() - at >= 4) {
      const auto* p = reinterpret_cast<const unsigned char*>(incoming.constData() + at);
      const auto length = static_cast<qsizetype>((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                                 (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]});
      if (incoming.size() - at - 4 < length) break;
      out.emplace_back(incoming.constData() + at + 4, static_cast<std::size_t>(length));
      at += 4 + length;
    }
    return out;
  }
};

class SocketTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = SocketTransport::listen(0, std::nullopt, SocketTransport::serviceType, QHostAddress::LocalHost);
    events.watch(*host);
  }
  void TearDown() override {
    if (host) host->close();
  }

  // A raw client the host has accepted and reported as joined.
  std::unique_ptr<RawClient> join(const char* from = nullptr) {
    const std::size_t before = events.joined.size();
    auto client = std::make_unique<RawClient>(host->listeningPort(), from);
    EXPECT_TRUE(runUntil([&] { return events.joined.size() > before; }, 2000));
    return client;
  }

  std::shared_ptr<SocketTransport> host;
  SocketEvents events;
};

TEST_F(SocketTransportTest, CutsWholeMessagesHoweverTheBytesArrive) {
  struct Case {
    const char* name;
    std::vector<QByteArray> writes;
    // Messages delivered after each write, counted from the start.
    std::vector<std::size_t> deliveredAfter;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"two frames in one write", {frame("first") + frame("second")}, {2}, {"first", "second"}},
      {"a zero-length frame", {frame("") + frame("after")}, {2}, {"", "after"}},
      {"three bytes of a header, then the rest", {header(5).left(3), header(5).mid(3) + "hello"}, {0, 1}, {"hello"}},
      {"a header announcing more than has come",
       {header(6) + "abc", QByteArray("def") + frame("x").left(2), frame("x").mid(2)},
       {0, 1, 2},
       {"abcdef", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.received.clear();
    auto client = join();
    const std::string peer = events.joined.back();
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
      client->write(c.writes[i]);
      runUntil([&] { return events.received.size() >= c.deliveredAfter[i]; }, 2000);
      runFor(30);
      EXPECT_EQ(events.received.size(), c.deliveredAfter[i]) << "after write " << i;
    }
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& m : c.messages) expected.emplace_back(peer, m);
    EXPECT_EQ(events.received, expected);
  }
}

TEST_F(SocketTransportTest, MessagesBeforeTheReceiveCallbackWaitAndArriveInOrder) {
  // Set through setOnReceive, or assigned to the plain member as the
  // sessions do.
  for (const bool assigned : {false, true}) {
    SCOPED_TRACE(assigned ? "assigned" : "set");
    host->close();
    host = SocketTransport::listen(0, std::nullopt, SocketTransport::serviceType, QHostAddress::LocalHost);
    events = SocketEvents{};
    events.watch(*host, false);
    auto a = join();
    auto b = join();
    a->write(frame("a1"));
    ASSERT_TRUE(runUntil([&] { return host->waitingCount() == 1; }));
    b->write(frame("b1") + frame("b2"));
    ASSERT_TRUE(runUntil([&] { return host->waitingCount() == 3; }));
    a->write(frame("a2"));
    ASSERT_TRUE(runUntil([&] { return host->waitingCount() == 4; }));
    // A peer that leaves keeps what it sent.
    a->socket->close();
    ASSERT_TRUE(runUntil([&] { return events.left.size() == 1; }));
    EXPECT_TRUE(events.received.empty());

    if (assigned) {
      host->onReceive = events.receiver();
      ASSERT_TRUE(runUntil([&] { return events.received.size() == 4; }, 1000));
    } else {
      host->setOnReceive(events.receiver());
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"socket1", "a1"}, {"socket2", "b1"}, {"socket2", "b2"}, {"socket1", "a2"}};
    EXPECT_EQ(events.received, expected);
    EXPECT_EQ(host->waitingCount(), 0u);
    b->write(frame("b3"));
    ASSERT_TRUE(runUntil([&] { return events.received.size() == 5; }));
    EXPECT_EQ(events.received.back(), std::make_pair(std::string("socket2"), std::string("b3")));
  }
}

TEST_F(SocketTransportTest, PeerIdsCountUpAndAreNeverReused) {
  auto first = join();
  auto second = join();
  first->socket->close();
  ASSERT_TRUE(runUntil([&] { return events.left.size() == 1; }));
  auto third = join();
  EXPECT_EQ(events.joined, (std::vector<std::string>{"socket1", "socket2", "socket3"}));
  EXPECT_EQ(events.left, (std::vector<std::string>{"socket1"}));
  EXPECT_EQ(host->connectedPeers(), (std::vector<std::string>{"socket2", "socket3"}));
}

TEST_F(SocketTransportTest, HugeDeclaredLengthClosesOnlyThatPeer) {
  auto honest = join();
  auto hostile = join();
  hostile->write(header(0xFFFFFFFFu) + "xxxx");
  EXPECT_TRUE(hostile->closedByHost());
  ASSERT_TRUE(runUntil([&] { return events.left.size() == 1; }));
  EXPECT_EQ(events.left.front(), "socket2");

  // A length just over a shortened cap goes the same way; one at the cap passes.
  host->limits.frameBytes = 8;
  auto atCap = join();
  atCap->write(frame("12345678"));
  ASSERT_TRUE(runUntil([&] { return events.received.size() == 1; }));
  auto overCap = join();
  overCap->write(header(9));
  EXPECT_TRUE(overCap->closedByHost());
  host->limits = SocketTransport::Limits{};

  honest->write(frame("still here"));
  ASSERT_TRUE(runUntil([&] { return events.received.size() == 2; }));
  EXPECT_EQ(events.received.back(), std::make_pair(std::string("socket1"), std::string("still here")));
  host->send(bytes("welcome back"), "socket1", true);
  ASSERT_TRUE(runUntil([&] { return !honest->messages().empty(); }));
  EXPECT_EQ(honest->messages(), (std::vector<std::string>{"welcome back"}));
  EXPECT_EQ(host->connectedPeers(), (std::vector<std::string>{"socket1", "socket3"}));
}

TEST_F(SocketTransportTest, PeerThatStopsReadingIsDroppedWhileOthersKeepUp) {
  host->limits.queuedBytes = 1024 * 1024;
  auto reader = join();
  auto stalled = join();
  // Qt would otherwise take everything into the stalled client's memory.
  stalled->socket->setReadBufferSize(16);
  const Message chunk(256 * 1024, 7);
  std::size_t sent = 0;
  qint64 read = 0;
  for (; sent < 400 && events.left.empty(); ++sent) {
    host->send(chunk, "socket1", true);
    host->send(chunk, "socket2", true);
    const auto expected = static_cast<qint64>((sent + 1) * (chunk.size() + 4));
    EXPECT_TRUE(runUntil(
        [&] {
          read += reader->socket->skip(reader->socket->bytesAvailable());
          return read == expected;
        },
        1000));
  }
  EXPECT_EQ(events.left, (std::vector<std::string>{"socket2"}));
  EXPECT_EQ(host->connectedPeers(), (std::vector<std::string>{"socket1"}));
  // More than the limit went out before the drop: the peer filled what the
  // network holds for it, then stopped taking.
  EXPECT_GT(sent * chunk.size(), host->limits.queuedBytes) << sent;
  EXPECT_LT(sent, 400u);
}

// A whole world to each of two joined peers, then updates at a steady pace:
// one peer never reads and goes within seconds, having been handed a few
// MiB; the other reads in small bits with pauses, takes seconds over the
// welcome while the updates behind it pass the backlog allowance, and keeps
// everything. The hard cap (limits.queuedBytes) stays at its default, far
// above what either peer is sent.
TEST_F(SocketTransportTest, APeerThatStopsReadingGoesWithinSecondsWhileASlowReaderKeepsItsWelcome) {
  host->limits.drainWithin = std::chrono::seconds(1);
  auto slow = join();
  auto stalled = join();
  // Small receive buffers, so that neither peer's own kernel takes megabytes
  // on its behalf; Qt takes at most a small bit per turn.
  for (RawClient* client : {slow.get(), stalled.get()}) {
    const int bytes = 64 * 1024;
    const auto descriptor = static_cast<int>(client->socket->socketDescriptor());
    ASSERT_EQ(::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes), 0);
  }
  stalled->socket->setReadBufferSize(16);
  const std::size_t bit = 16 * 1024;
  slow->socket->setReadBufferSize(static_cast<qint64>(bit));

  // Told before it is reported left.
  std::vector<std::string> fellBehind;
  host->onPeerFellBehind = [&](const std::string& peer) {
    if (events.left.empty()) fellBehind.push_back(peer);
  };

  const Message welcome(3 * 1024 * 1024, 'w');
  const Message update(4 * 1024, 'u');
  host->send(welcome, "socket1", true);
  host->send(welcome, "socket2", true);
  std::size_t toStalled = welcome.size();
  std::size_t updates = 0;
  for (; updates < 3000 && events.left.empty(); ++updates) {
    host->send(update, "socket1", true);
    host->send(update, "socket2", true);
    toStalled += update.size();
    runFor(10);
    slow->incoming += slow->socket->read(static_cast<qint64>(bit));
  }
  EXPECT_EQ(events.left, (std::vector<std::string>{"socket2"}));
  EXPECT_EQ(fellBehind, (std::vector<std::string>{"socket2"}));
  EXPECT_LT(toStalled, std::size_t{8} * 1024 * 1024) << updates;

  // The slow reader has everything, in order.
  const std::size_t expected = updates + 1;
  EXPECT_TRUE(runUntil([&] { return slow->messages().size() == expected; }, 10000));
  const auto got = slow->messages();
  ASSERT_EQ(got.size(), expected);
  EXPECT_EQ(got.front().size(), welcome.size());
  EXPECT_EQ(got.back(), std::string(update.begin(), update.end()));
  EXPECT_EQ(host->connectedPeers(), (std::vector<std::string>{"socket1"}));
}

// A full pool of unfinished connections never keeps a device out: the
// oldest of the busiest sender gives way, and a whole message frees a slot.
TEST_F(SocketTransportTest, SilentConnectionsGiveWayAndAreTimedOut) {
  host->limits.unfinishedConnections = 2;
  auto talker = join();
  auto silent = join("127.0.0.2");
  auto newcomer = join("127.0.0.3");
  // Each sender holds one: the oldest overall went.
  EXPECT_TRUE(talker->closedByHost());
  EXPECT_EQ(events.left, (std::vector<std::string>{"socket1"}));

  newcomer->write(frame("join"));
  ASSERT_TRUE(runUntil([&] { return events.received.size() == 1; }));
  auto another = join("127.0.0.4");
  EXPECT_EQ(events.joined.back(), "socket4");
  EXPECT_EQ(silent->socket->state(), QAbstractSocket::ConnectedState);

  host->limits.unfinishedConnections = 8;
  host->limits.firstMessageWithin = std::chrono::milliseconds(150);
  auto late = join();
  EXPECT_TRUE(late->closedByHost());
  EXPECT_EQ(newcomer->socket->state(), QAbstractSocket::ConnectedState);
}

// Silent connections from ever new addresses, more than the pool holds: each
// new one pushes out the oldest, once the pool is pressed each has only the
// short time for its first message, and a device arriving among them joins.
TEST_F(SocketTransportTest, ARotatingCrowdOfSilentConnectionsKeepsNoDeviceOut) {
  host->limits.unfinishedConnections = 8;
  host->limits.pressedUnfinishedConnections = 4;
  host->limits.pressedFirstMessageWithin = std::chrono::milliseconds(300);
  std::vector<std::unique_ptr<RawClient>> crowd;
  for (int i = 0; i < 12; ++i) crowd.push_back(join(("127.0.2." + std::to_string(i + 1)).c_str()));
  auto device = join("127.0.0.9");
  device->write(frame("join"));
  ASSERT_TRUE(runUntil([&] { return events.received.size() == 1; }));
  // Pressed, the silent ones go after the short time until the pool is
  // pressed no more (those due together go together); the rest keep the
  // ordinary time.
  const std::size_t pressed = host->limits.pressedUnfinishedConnections;
  EXPECT_TRUE(runUntil([&] { return events.left.size() >= crowd.size() - (pressed - 1); }, 5000))
      << events.left.size();
  EXPECT_EQ(device->socket->state(), QAbstractSocket::ConnectedState);
  EXPECT_LE(host->openCount(), pressed);
}

// A household reconnecting together while a crowd from ever new addresses
// keeps the pool of unfinished connections full: the listener finds them all
// at once, the household's joins already sent, and a connection of a moment
// ago never gives way while an older one can. Before, the household, holding
// the most for that moment, lost its own.
TEST_F(SocketTransportTest, AHouseholdArrivingWithACrowdKeepsItsConnections) {
  host->limits.unfinishedConnections = 4;
  host->limits.unfinishedGrace = std::chrono::milliseconds(200);
  std::vector<std::unique_ptr<RawClient>> crowd;
  for (int i = 0; i < 4; ++i) crowd.push_back(join(("127.0.2." + std::to_string(i + 1)).c_str()));
  runFor(300);

  // Connected and written by the kernel before the host looks at any.
  const auto connectFrom = [&](const char* from, const std::string& first) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &address.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    address.sin_port = htons(host->listeningPort());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (!first.empty()) {
      const QByteArray framed = frame(first);
      EXPECT_EQ(::send(fd, framed.constData(), static_cast<std::size_t>(framed.size()), MSG_NOSIGNAL), framed.size());
    }
    return fd;
  };
  std::vector<int> household;
  for (int i = 0; i < 3; ++i) household.push_back(connectFrom("127.0.0.9", "join " + std::to_string(i)));
  const int newcomer = connectFrom("127.0.2.9", "");

  EXPECT_TRUE(runUntil([&] { return events.received.size() == household.size(); }, 2000));
  std::vector<std::string> joins;
  for (const auto& [peer, text] : events.received) joins.push_back(text);
  std::sort(joins.begin(), joins.end());
  EXPECT_EQ(joins, (std::vector<std::string>{"join 0", "join 1", "join 2"}));
  // The crowd's old connections made the room.
  EXPECT_EQ(events.left.size(), crowd.size());
  for (const int fd : household) ::close(fd);
  ::close(newcomer);
}

// Finished connections fill the process's cap; a connection only sending
// its last bytes gives way for a new one, a player never does.
TEST_F(SocketTransportTest, TheConnectionCapKeepsPlayersAndRefusesBeyondThem) {
  host->limits.connections = 3;
  std::vector<std::unique_ptr<RawClient>> players;
  for (int i = 0; i < 3; ++i) {
    players.push_back(join(("127.0.3." + std::to_string(i + 1)).c_str()));
    players.back()->write(frame("join"));
    ASSERT_TRUE(runUntil([&] { return events.received.size() == static_cast<std::size_t>(i + 1); }));
  }
  RawClient refused(host->listeningPort(), "127.0.3.9");
  EXPECT_TRUE(refused.closedByHost());
  EXPECT_EQ(events.joined.size(), 3u);

  // Held open by its peer, the refused one lingers until a newcomer needs
  // its descriptor.
  players.back()->socket->setReadBufferSize(1);
  host->send(bytes("refused"), "socket3", true);
  host->disconnectAfterSending("socket3");
  EXPECT_EQ(events.left, (std::vector<std::string>{"socket3"}));
  EXPECT_EQ(host->openCount(), 3u);
  auto newcomer = join("127.0.3.10");
  EXPECT_EQ(host->openCount(), 3u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(players[i]->socket->state(), QAbstractSocket::ConnectedState);
}

// A refusal reaches the device whole before its connection closes.
TEST_F(SocketTransportTest, DisconnectAfterSendingDeliversTheLastMessageThenCloses) {
  auto device = join();
  const Message last(200 * 1024, 'r');
  host->send(last, "socket1", true);
  host->disconnectAfterSending("socket1");
  EXPECT_EQ(events.left, (std::vector<std::string>{"socket1"}));
  EXPECT_TRUE(host->connectedPeers().empty());
  EXPECT_TRUE(runUntil([&] {
    device->incoming += device->socket->readAll();
    return device->socket->state() == QAbstractSocket::UnconnectedState;
  }));
  device->incoming += device->socket->readAll();
  ASSERT_EQ(device->messages().size(), 1u);
  EXPECT_EQ(device->messages().front().size(), last.size());
  EXPECT_TRUE(runUntil([&] { return host->openCount() == 0; }));
}

// A household behind one router whose network dropped: all its devices
// connect in the same moment, before any has sent its join, and with the
// default limits every one gets through.
TEST_F(SocketTransportTest, AHouseholdsDevicesConnectingTogetherAllGetIn) {
  const auto devices = static_cast<std::size_t>(socketSenderConnectBurst);
  std::vector<std::unique_ptr<RawClient>> household;
  for (std::size_t i = 0; i < devices; ++i) {
    household.push_back(std::make_unique<RawClient>(host->listeningPort(), "127.0.0.2"));
  }
  ASSERT_TRUE(runUntil([&] { return events.joined.size() == devices; }, 5000));
  for (std::size_t i = 0; i < devices; ++i) household[i]->write(frame("join " + std::to_string(i)));
  ASSERT_TRUE(runUntil([&] { return events.received.size() == devices; }, 5000));
  EXPECT_TRUE(events.left.empty());
}

// Limits per sender: its share of unfinished connections, where its own
// oldest gives way, and its share of all connections. Disconnecting one peer
// reports it like any peer that leaves.
TEST_F(SocketTransportTest, OneSenderCannotKeepOthersOut) {
  host->limits.unfinishedConnections = 4;
  host->limits.unfinishedPerSender = 3;
  host->limits.connectionsPerSender = 4;
  std::vector<std::unique_ptr<RawClient>> busy;
  for (int i = 0; i < 3; ++i) busy.push_back(join("127.0.0.2"));
  EXPECT_EQ(host->source("socket1"), "127.0.0.2");
  auto overShare = join("127.0.0.2");
  EXPECT_TRUE(busy.front()->closedByHost());
  EXPECT_EQ(events.left, std::vector<std::string>{"socket1"});

  auto other = join("127.0.0.3");
  // The pool is full: the busiest sender's oldest goes for a new sender.
  auto third = join("127.0.0.4");
  EXPECT_TRUE(busy[1]->closedByHost());
  EXPECT_EQ(events.left, (std::vector<std::string>{"socket1", "socket2"}));
  EXPECT_EQ(other->socket->state(), QAbstractSocket::ConnectedState);

  // Finished connections still count towards the sender's total.
  third->write(frame("hello"));
  ASSERT_TRUE(runUntil([&] { return events.received.size() == 1; }));
  for (std::size_t i = 2; i <= 4; ++i) {
    busy.push_back(join("127.0.0.4"));
    busy.back()->write(frame("hello"));
    ASSERT_TRUE(runUntil([&] { return events.received.size() == i; }));
  }
  RawClient overTotal(host->listeningPort(), "127.0.0.4");
  EXPECT_TRUE(overTotal.closedByHost());

  host->disconnect(events.joined.back());
  EXPECT_EQ(events.left.back(), events.joined.back());
  EXPECT_TRUE(busy.back()->closedByHost());
  EXPECT_EQ(host->source(events.joined.back()), "");
}

// A sender that has used its allowance of new connections is not even
// accepted until the allowance holds one again, while other senders connect
// as ever; the sender's own retry then gets through.
TEST_F(SocketTransportTest, ASenderPastItsPaceIsHeldOffUntilItMayConnectAgain) {
  if (!SenderFilter::available()) GTEST_SKIP() << "This system refuses socket filters.";
  host->limits.senderConnectBurst = 2;
  host->limits.senderConnectsPerSecond = 2;
  auto first = join("127.0.0.7");
  auto second = join("127.0.0.7");

  RawClient heldOff(host->listeningPort(), "127.0.0.7");
  auto other = join("127.0.0.8");
  runFor(300);
  EXPECT_EQ(heldOff.socket->state(), QAbstractSocket::ConnectingState);
  EXPECT_EQ(events.joined.size(), 3u);
  EXPECT_TRUE(runUntil([&] { return events.joined.size() == 4; }, 10000));
  EXPECT_EQ(heldOff.socket->state(), QAbstractSocket::ConnectedState);
  EXPECT_EQ(host->source(events.joined.back()), "127.0.0.7");
}

// Once a player has been welcomed from an address, its household's devices
// reconnect far past a stranger's pace and are never held off.
TEST_F(SocketTransportTest, AKnownPlayersAddressReconnectsFreely) {
  host->limits.senderConnectBurst = 2;
  host->limits.senderConnectsPerSecond = 0.1;
  host->limits.knownSenderConnectBurst = 20;
  auto player = join("127.0.0.7");
  host->vouchFor("socket1");
  for (int i = 0; i < 10; ++i) {
    auto device = join("127.0.0.7");
    device->socket->close();
  }
  EXPECT_EQ(events.joined.size(), 11u);
  EXPECT_EQ(player->socket->state(), QAbstractSocket::ConnectedState);
}

// A stranger that the host turned away comes back only within an allowance
// shared with every other stranger turned away; past it, its connection is
// closed as it is accepted, and the ones it tries next are not even
// accepted for a while. A known player's address is not held to it.
TEST_F(SocketTransportTest, StrangersTurnedAwayShareOneAllowanceToComeBack) {
  host->limits.turnedAwayConnectBurst = 2;
  host->limits.turnedAwayConnectsPerSecond = 0.01;
  auto player = join("127.0.0.9");
  host->vouchFor(events.joined.back());
  for (const char* from : {"127.0.0.7", "127.0.0.8", "127.0.0.9"}) {
    auto refused = join(from);
    host->disconnectAfterSending(events.joined.back());
    EXPECT_TRUE(refused->closedByHost()) << from;
  }
  const std::size_t before = events.joined.size();
  auto again = join("127.0.0.7");
  auto other = join("127.0.0.8");
  RawClient beyond(host->listeningPort(), "127.0.0.7");
  EXPECT_TRUE(beyond.closedByHost());
  if (SenderFilter::available()) {
    RawClient heldOff(host->listeningPort(), "127.0.0.7");
    runFor(300);
    EXPECT_EQ(heldOff.socket->state(), QAbstractSocket::ConnectingState);
  }
  EXPECT_EQ(events.joined.size(), before + 2);
  std::vector<std::unique_ptr<RawClient>> unhindered;
  for (const char* from : {"127.0.0.10", "127.0.0.9", "127.0.0.9"}) unhindered.push_back(join(from));
  EXPECT_EQ(events.joined.size(), before + 5);
}

// Who a sender is on IPv6: every device on the host's own networks has an
// address of its own (link-local ones, and those of a prefix the host is on)
// and counts alone; from elsewhere a /64 is one sender. Built in a network
// namespace of the test's own: a veth pair whose one end holds the devices'
// addresses and the other the host's, so link-local traffic really crosses
// a link.
// A listener for large messages reads one connection at a time: the others
// wait unread, with no time running against them, and go in the order they
// came; a reader that stalls while others wait is cut within the short time,
// and a connection that never sends holds up nobody.
TEST_F(SocketTransportTest, OneReaderAtATimeHoldsOneMessageAndLetsNoStallerBlockTheRest) {
  host->limits.oneReaderAtATime = true;
  host->limits.firstMessageWithin = std::chrono::seconds(20);
  host->limits.firstMessageProgressBytes = 1024;
  host->limits.contendedReaderWithin = std::chrono::milliseconds(400);
  const std::string large(200 * 1024, 'w');

  auto silent = join("127.0.0.2");
  auto staller = join("127.0.0.3");
  staller->write(frame(large).left(100 * 1024));
  runFor(100);
  auto second = join("127.0.0.4");
  auto third = join("127.0.0.5");
  second->write(frame("second"));
  runFor(50);
  third->write(frame("third"));
  runFor(100);
  EXPECT_TRUE(events.received.empty()) << "nothing is read beside the connection being read";

  // The staller is cut for the others, which are then read in turn.
  EXPECT_TRUE(staller->closedByHost());
  ASSERT_TRUE(runUntil([&] { return events.received.size() == 1; }));
  EXPECT_EQ(events.received[0], (std::pair<std::string, std::string>("socket3", "second")));
  runFor(200);
  EXPECT_EQ(events.received.size(), 1u) << "the second holds its turn until it closes";
  host->disconnect("socket3");
  ASSERT_TRUE(runUntil([&] { return events.received.size() == 2; }));
  EXPECT_EQ(events.received[1], (std::pair<std::string, std::string>("socket4", "third")));
  host->disconnect("socket4");

  // Alone, a slow reader keeps its turn at the pace asked.
  auto slow = join("127.0.0.6");
  const QByteArray whole = frame(large);
  for (qsizetype at = 0; at < whole.size(); at += 2048) {
    slow->write(whole.mid(at, 2048));
    runFor(25);
  }
  ASSERT_TRUE(runUntil([&] { return events.received.size() == 3; }));
  EXPECT_EQ(events.received[2].second, large);
  EXPECT_EQ(silent->socket->state(), QAbstractSocket::ConnectedState);
}

TEST(SocketTransportSenders, DevicesOnTheHostsOwnNetworksAreSendersOfTheirOwn) {
  testing::ScopedNetworkNamespace lab;
  if (!lab.problem().empty()) GTEST_SKIP() << "No network namespace here: " << lab.problem();
  ASSERT_TRUE(lab.ip({"link", "add", "v0", "type", "veth", "peer", "name", "v1"}));
  ASSERT_TRUE(lab.ip({"link", "set", "v0", "up"}));
  ASSERT_TRUE(lab.ip({"link", "set", "v1", "up"}));
  for (const char* address : {"fe80::10/64", "fe80::11/64", "2001:db8:77::10/64", "2001:db8:77::11/64"}) {
    ASSERT_TRUE(lab.ip({"-6", "addr", "add", address, "dev", "v0", "nodad"})) << address;
  }
  ASSERT_TRUE(lab.ip({"-6", "addr", "add", "fe80::20/64", "dev", "v1", "nodad"}));
  // Addresses of a network the host is not on.
  for (const char* address : {"2001:db8:99::10/128", "2001:db8:99::11/128"}) {
    ASSERT_TRUE(lab.ip({"-6", "addr", "add", address, "dev", "lo", "nodad"})) << address;
  }

  auto host = SocketTransport::listen(0, std::nullopt, SocketTransport::serviceType, QHostAddress::Any);
  SocketEvents events;
  events.watch(*host);
  struct Case {
    const char* from;
    const char* to;
    const char* sender;
  };
  const Case cases[] = {
      {"fe80::10%v0", "fe80::20%v0", "fe80::10"},
      {"fe80::11%v0", "fe80::20%v0", "fe80::11"},
      {"2001:db8:77::10", "2001:db8:77::11", "2001:db8:77::10"},
      {"2001:db8:77::11", "2001:db8:77::10", "2001:db8:77::11"},
      {"2001:db8:99::10", "2001:db8:99::11", "2001:db8:99::/64"},
      {"2001:db8:99::11", "2001:db8:99::10", "2001:db8:99::/64"},
      {"127.0.0.5", "127.0.0.1", "127.0.0.5"},
  };
  std::vector<std::unique_ptr<QTcpSocket>> devices;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    auto device = std::make_unique<QTcpSocket>();
    ASSERT_TRUE(device->bind(QHostAddress(QString::fromLatin1(c.from)), 0));
    device->connectToHost(QHostAddress(QString::fromLatin1(c.to)), host->listeningPort());
    const std::size_t before = events.joined.size();
    ASSERT_TRUE(runUntil([&] { return events.joined.size() > before; }, 15000));
    EXPECT_EQ(host->source(events.joined.back()), c.sender);
    devices.push_back(std::move(device));
  }
  host->close();
}

TEST_F(SocketTransportTest, WaitingMessagesAreBoundedPerTransport) {
  host->onReceive = nullptr;
  host->limits.waitingBytes = 10;
  auto flooder = join();
  auto quiet = join();
  flooder->write(frame("12345678") + frame("12345678"));
  EXPECT_TRUE(flooder->closedByHost());
  EXPECT_EQ(events.left, (std::vector<std::string>{"socket1"}));
  host->setOnReceive(events.receiver());
  const std::vector<std::pair<std::string, std::string>> kept = {{"socket1", "12345678"}};
  EXPECT_EQ(events.received, kept);
  EXPECT_EQ(quiet->socket->state(), QAbstractSocket::ConnectedState);
}

TEST_F(SocketTransportTest, CloseReportsNobodyAndEndsEveryConnection) {
  auto a = join();
  auto b = join();
  host->close();
  EXPECT_TRUE(a->closedByHost());
  EXPECT_TRUE(b->closedByHost());
  runFor(100);
  EXPECT_TRUE(events.left.empty());
  host->send(bytes("nobody"), "socket1", true);
  EXPECT_EQ(host->listeningPort(), 0);
}

TEST_F(SocketTransportTest, ListeningOnAPortInUseFailsWithASentence) {
  try {
    SocketTransport::listen(host->listeningPort(), std::nullopt, SocketTransport::serviceType, QHostAddress::LocalHost);
    FAIL() << "Listening twice on one port succeeded.";
  } catch (const SocketListenError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find(std::to_string(host->listeningPort())), std::string::npos) << text;
    EXPECT_EQ(text.back(), '.') << text;
  }
  // Announcing never stands in the way of listening.
  auto named = SocketTransport::listen(0, "Havenfold", SocketTransport::receiveServiceType, QHostAddress::LocalHost);
  ASSERT_NE(named, nullptr);
  SocketEvents namedEvents;
  namedEvents.watch(*named);
  RawClient client(named->listeningPort());
  EXPECT_TRUE(runUntil([&] { return namedEvents.joined.size() == 1; }));
  named->close();
}

TEST_F(SocketTransportTest, DeviceSideTalksToTheHostAndReportsItsLoss) {
  auto device = SocketTransport::connect("127.0.0.1", host->listeningPort());
  SocketEvents deviceEvents;
  deviceEvents.watch(*device);
  // Sent before the connection is up: kept until it is.
  device->send(bytes("early"), "host", true);
  ASSERT_TRUE(runUntil([&] { return deviceEvents.joined.size() == 1 && events.received.size() == 1; }));
  EXPECT_EQ(deviceEvents.joined.front(), "host");
  EXPECT_EQ(device->connectedPeers(), (std::vector<std::string>{"host"}));
  EXPECT_EQ(events.received.front(), std::make_pair(std::string("socket1"), std::string("early")));
  host->send(bytes("hello device"), "socket1", true);
  ASSERT_TRUE(runUntil([&] { return deviceEvents.received.size() == 1; }));
  EXPECT_EQ(deviceEvents.received.front(), std::make_pair(std::string("host"), std::string("hello device")));

  host->close();
  ASSERT_TRUE(runUntil([&] { return deviceEvents.left.size() == 1; }));
  EXPECT_EQ(deviceEvents.left.front(), "host");
  EXPECT_TRUE(device->connectedPeers().empty());
}

// A port with a listener whose queue is full, so that a connection to it
// neither succeeds nor is refused.
struct UnansweredPort {
  int fd = -1;
  std::uint16_t port = 0;
  std::vector<std::unique_ptr<QTcpSocket>> fillers;

  UnansweredPort() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 0) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    port = ntohs(address.sin_port);
    for (int i = 0; i < 3; ++i) {
      fillers.push_back(std::make_unique<QTcpSocket>());
      fillers.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    runFor(100);
  }
  ~UnansweredPort() {
    fillers.clear();
    if (fd >= 0) ::close(fd);
  }
};

TEST(SocketTransportDevice, AttemptAnswersOnceWithTheTransportOrNothing) {
  auto host = SocketTransport::listen(0, std::nullopt, SocketTransport::serviceType, QHostAddress::LocalHost);
  std::uint16_t closedPort = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    closedPort = probe.serverPort();
  }
  UnansweredPort unanswered;
  ASSERT_NE(unanswered.port, 0);

  struct Case {
    const char* name;
    std::uint16_t port;
    double within;
    bool connects;
    int atLeastMs;
    int atMostMs;
  };
  const std::vector<Case> cases = {
      {"a listening host", host->listeningPort(), 3, true, 0, 1500},
      {"a port nobody listens on fails at once", closedPort, 3, false, 0, 1500},
      {"a host that never answers times out", unanswered.port, 0.3, false, 250, 2500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int answers = 0;
    std::shared_ptr<SocketTransport> result;
    QElapsedTimer clock;
    clock.start();
    SocketTransport::attempt(
        "127.0.0.1", c.port,
        [&](std::shared_ptr<SocketTransport> transport) {
          ++answers;
          result = std::move(transport);
        },
        c.within);
    EXPECT_EQ(answers, 0) << "answered before returning to the event loop";
    ASSERT_TRUE(runUntil([&] { return answers > 0; }, 4000));
    const auto elapsed = clock.elapsed();
    EXPECT_GE(elapsed, c.atLeastMs);
    EXPECT_LE(elapsed, c.atMostMs);
    EXPECT_EQ(result != nullptr, c.connects);
    if (result) {
      EXPECT_EQ(result->connectedPeers(), (std::vector<std::string>{"host"}));
      EXPECT_FALSE(result->onPeerJoined);
      EXPECT_FALSE(result->onPeerLeft);
    }
    runFor(c.within < 1 ? 400 : 100);
    EXPECT_EQ(answers, 1);
  }

  // A device whose connection is refused hears "host" leave without a join.
  auto device = SocketTransport::connect("127.0.0.1", closedPort);
  SocketEvents deviceEvents;
  deviceEvents.watch(*device);
  ASSERT_TRUE(runUntil([&] { return !deviceEvents.left.empty(); }));
  EXPECT_EQ(deviceEvents.left, (std::vector<std::string>{"host"}));
  EXPECT_TRUE(deviceEvents.joined.empty());
  host->close();
}

TEST(SocketTransportSessions, DeviceJoinsAWorldOverTheSocket) {
  auto world = newWorld(CharacterTemplate::warrior, 11, "Havenfold");
  auto listener = SocketTransport::listen(0, std::nullopt, SocketTransport::serviceType, QHostAddress::LocalHost);
  auto hostSession = HostSession::start(*world, listener);
  double now = 0;

  std::shared_ptr<SocketTransport> link;
  SocketTransport::attempt("127.0.0.1", listener->listeningPort(),
                           [&](std::shared_ptr<SocketTransport> transport) { link = std::move(transport); });
  ASSERT_TRUE(runUntil([&] { return link != nullptr; }));
  auto device = ClientSession::make(link, "host");
  device->contentFolder = shippedContent();
  std::vector<std::string> deviceEvents;
  device->onJoined = [&](GameBridge&) { deviceEvents.push_back("joined"); };
  device->onDisconnected = [&] { deviceEvents.push_back("disconnected"); };
  device->join(JoinRequest{wireProtocolVersion, "player-1", "Ada", CharacterTemplate::ranger});

  const auto pumped = [&](const std::function<bool()>& done) {
    return runUntil(
        [&] {
          now += 0.1;
          world->update(0.1);
          hostSession->pump(now);
          return done();
        },
        4000);
  };
  ASSERT_TRUE(pumped([&] { return !deviceEvents.empty(); }));
  EXPECT_EQ(deviceEvents, (std::vector<std::string>{"joined"}));
  EXPECT_EQ(hostSession->playerCount(), 1);
  ASSERT_TRUE(device->bridge);
  EXPECT_EQ(device->bridge->hero->name, "Ada");
  // The device goes away: the host session hears it.
  link->close();
  link.reset();
  EXPECT_TRUE(pumped([&] { return hostSession->playerCount() == 0; }));
  hostSession->stop();
  listener->close();
}

}  // namespace
}  // namespace tolvex::net
