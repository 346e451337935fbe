/*
 * Tests the NAT-PMP client in three layers: the bytes of its requests and the reading of replies,
 * the choice of a usable gateway address, and whole exchanges over loopback UDP. In the exchange
 * tests a ScriptedGateway plays the router, and mapAt starts NatPMP::map and turns the event loop
 * until the callback has run. Client and gateway share that one loop, so neither sees a datagram
 * until the loop turns. Timing checks against NatPMP::attemptMs tell an immediate end from a wait
 * that ran out.
 */
#include "hosting/nat_pmp.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QUdpSocket>
#include <memory>
#include <vector>

#include "net/transport/event_loop.h"

namespace tolvex::hosting::NetworkSetup {
namespace {

using net::testing::runFor;
using net::testing::runUntil;

constexpr std::uint16_t playerPort = 25565;

// Builds the 16 bytes of a mapping reply: an 8-byte header, both ports and the lifetime, each high
// byte first. For ports 25565 and 40000 and a lifetime of 7200 the last eight bytes are 63dd 9c40
// 00001c20. The opcode 0x82 is the request's opcode 2 with the reply bit 128 set.
QByteArray mappingReply(std::uint16_t internalPort, std::uint16_t externalPort, std::uint32_t lifetime) {
  // Version, opcode, result and the router's epoch seconds.
  QByteArray bytes = QByteArray::fromHex("008200000001e240");
  for (const std::uint16_t port : {internalPort, externalPort}) {
    bytes.append(static_cast<char>(port >> 8));
    bytes.append(static_cast<char>(port & 0xff));
  }
  for (int shift = 24; shift >= 0; shift -= 8) bytes.append(static_cast<char>((lifetime >> shift) & 0xff));
  return bytes;
}

// Builds a 12-byte address reply: the 8-byte header with opcode 0x80, then four address bytes.
// "cb007107" stands for 203.0.113.7.
QByteArray addressReply(const char* hexAddress) {
  return QByteArray::fromHex("008000000001e240") + QByteArray::fromHex(hexAddress);
}

// Works on its own copy, so one good reply can serve many rows. Offset 0 is the version, 1 the
// opcode, 2 and 3 the result code, and 8 and 9 a mapping reply's internal port; the offset must
// lie inside the bytes.
QByteArray patched(QByteArray bytes, qsizetype offset, char value) {
  bytes[offset] = value;
  return bytes;
}

// A router's NAT-PMP port on a loopback address of its own. Each request is
// recorded and answered as the test's script says; a reply may be sent from
// another socket to play someone else on the network.
class ScriptedGateway {
 public:
  struct Reply {
    QByteArray bytes;
    QUdpSocket* from = nullptr;  // the gateway's own socket when null
  };
  // The replies to the request that arrived as the nth (from 0).
  using Script = std::function<std::vector<Reply>(const QByteArray& request, int nth)>;

  ScriptedGateway(const char* address, Script script) : script_(std::move(script)) {
    // Port 0 lets the system pick a free port, so tests have to ask port() for it. The check is an
    // EXPECT because a fatal gtest assertion cannot be used in a constructor.
    EXPECT_TRUE(socket_.bind(QHostAddress(QString::fromLatin1(address)), 0));
    QObject::connect(&socket_, &QUdpSocket::readyRead, [this]() {
      while (socket_.hasPendingDatagrams()) {
        QByteArray request(1500, '\0');
        const qint64 length = socket_.readDatagram(request.data(), request.size(), &client_, &clientPort_);
        if (length < 0) return;
        // Cut to the received length, since the scripts tell requests apart by size and the tests
        // compare them byte for byte.
        request.truncate(length);
        requests_.push_back(request);
        // The request is recorded before the script runs, so the size minus one is its index: the
        // first request is nth 0.
        for (const Reply& reply : script_(request, static_cast<int>(requests_.size()) - 1)) {
          QUdpSocket* from = reply.from ? reply.from : &socket_;
          from->writeDatagram(reply.bytes, client_, clientPort_);
        }
      }
    });
  }

  QHostAddress address() const { return socket_.localAddress(); }
  std::uint16_t port() const { return socket_.localPort(); }
  const std::vector<QByteArray>& requests() const { return requests_; }

 private:
  QUdpSocket socket_;
  Script script_;
  std::vector<QByteArray> requests_;
  QHostAddress client_;
  quint16 clientPort_ = 0;
};

// Answers mapping requests with `mapping` and address requests with
// `address`; an empty reply stays unsent.
ScriptedGateway::Script answering(QByteArray mapping, QByteArray address) {
  // The replies are captured by copy because the script runs long after this function has
  // returned.
  return [mapping, address](const QByteArray& request, int) {
    // An address request is 2 bytes long and a mapping request 12, so the size alone tells them
    // apart.
    const QByteArray& reply = request.size() == 2 ? address : mapping;
    return reply.isEmpty() ? std::vector<ScriptedGateway::Reply>{} : std::vector<ScriptedGateway::Reply>{{reply}};
  };
}

struct Outcome {
  std::optional<Mapping> mapping;
  qint64 elapsedMs = 0;
};

Outcome mapAt(const QHostAddress& gateway, std::uint16_t natPMPPort, std::uint32_t lifetime = 3600) {
  // The outer optional is empty until the callback runs; the inner one is empty when the callback
  // reports no mapping. Shared ownership keeps the target alive if the callback comes after the
  // wait below has given up.
  auto result = std::make_shared<std::optional<std::optional<Mapping>>>();
  QElapsedTimer clock;
  clock.start();
  NatPMP::map(gateway, natPMPPort, playerPort, lifetime,
              [result](std::optional<Mapping> mapping) { *result = mapping; });
  // The callback must come from the event loop even when the outcome is known at once, so that a
  // caller is not re-entered from inside map().
  EXPECT_FALSE(result->has_value()) << "answered from inside the call";
  EXPECT_TRUE(runUntil([&] { return result->has_value(); }, 8000)) << "no answer";
  // A callback that never ran and one that reported no mapping both become nullopt here; only the
  // check above tells them apart.
  return {result->value_or(std::nullopt), clock.elapsed()};
}

Outcome mapAt(const ScriptedGateway& gateway) { return mapAt(gateway.address(), gateway.port()); }

TEST(NatPMPMessages, RequestsAreTheProtocolsBytes) {
  struct Case {
    const char* name;
    QByteArray request;
    QByteArray bytes;
  };
  // A mapping request repeats the internal port as the wished external port. For 25565 and 3600
  // the bytes are version 00, opcode 02, two zero bytes, 63dd twice and 00000e10. A removal is the
  // same message with lifetime 0.
  const Case cases[] = {
      {"player port for an hour", NatPMP::mappingRequest(25565, 3600), QByteArray::fromHex("0002000063dd63dd00000e10")},
      {"removal", NatPMP::mappingRequest(1, 0), QByteArray::fromHex("000200000001000100000000")},
      {"largest values", NatPMP::mappingRequest(65535, 0xffffffff), QByteArray::fromHex("00020000ffffffffffffffff")},
      {"byte order", NatPMP::mappingRequest(0x1234, 0x01020304), QByteArray::fromHex("000200001234123401020304")},
      {"public address", NatPMP::addressRequest(), QByteArray::fromHex("0000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request.toHex(), c.bytes.toHex());
  }
}

TEST(NatPMPMessages, MappingReplyIsTakenOnlyWhenItGrantsTheRequestedPort) {
  const QByteArray good = mappingReply(playerPort, 40000, 7200);
  struct Case {
    const char* name;
    QByteArray reply;
    std::optional<NatPMP::Granted> granted;
  };
  // Bytes past the 16th are ignored, but 15 are too few. Both halves of the two-byte fields have
  // to count: zeroing byte 8 turns port 0x63dd into 0x00dd, whose low byte still matches, and the
  // reply must be turned down.
  const Case cases[] = {
      {"granted", good, NatPMP::Granted{40000, 7200}},
      {"longer than needed", good + QByteArray(48, '\x7f'), NatPMP::Granted{40000, 7200}},
      {"lifetime in network order", mappingReply(playerPort, 1, 0x01020304), NatPMP::Granted{1, 0x01020304}},
      {"version 1", patched(good, 0, 1), std::nullopt},
      {"opcode of the request", patched(good, 1, 2), std::nullopt},
      {"opcode of the address reply", patched(good, 1, static_cast<char>(128)), std::nullopt},
      {"result code's high byte", patched(good, 2, 1), std::nullopt},
      {"result code's low byte", patched(good, 3, 2), std::nullopt},
      {"another internal port", mappingReply(playerPort + 1, 40000, 7200), std::nullopt},
      {"internal port's high byte", patched(good, 8, 0), std::nullopt},
      {"short by one byte", good.left(15), std::nullopt},
      {"empty", QByteArray(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto granted = NatPMP::readMappingReply(c.reply, playerPort);
    ASSERT_EQ(granted.has_value(), c.granted.has_value());
    // Both sides are empty here, so there are no fields to compare.
    if (!granted) continue;
    EXPECT_EQ(granted->externalPort, c.granted->externalPort);
    EXPECT_EQ(granted->lifetime, c.granted->lifetime);
  }
}

TEST(NatPMPMessages, AddressReplyNeedsItsOpcodeAndTheResultCodesLowByte) {
  const QByteArray good = addressReply("cb007107");
  struct Case {
    const char* name;
    QByteArray reply;
    std::optional<std::string> address;
  };
  // These replies are read more leniently than mapping replies: the version byte and the result
  // code's high byte may hold anything. The "ff00000a" row would show a byte read as a signed
  // char, since 0xff has to come out as 255.
  const Case cases[] = {
      {"good", good, "203.0.113.7"},
      {"bytes read as unsigned", addressReply("ff00000a"), "255.0.0.10"},
      {"longer than needed", good + QByteArray(52, '\x01'), "203.0.113.7"},
      {"any version byte", patched(good, 0, static_cast<char>(0xff)), "203.0.113.7"},
      {"any high byte of the result code", patched(good, 2, 1), "203.0.113.7"},
      {"mapping opcode", patched(good, 1, static_cast<char>(130)), std::nullopt},
      {"opcode without the reply bit", patched(good, 1, 0), std::nullopt},
      {"result code's low byte", patched(good, 3, 3), std::nullopt},
      {"short by one byte", good.left(11), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NatPMP::readAddressReply(c.reply), c.address);
  }
}

TEST(NatPMPGateway, OnlyIPv4AddressesARequestMayGoToAreGateways) {
  struct Case {
    std::string text;
    bool usable;
  };
  // Only complete dotted IPv4 text passes; the unspecified, broadcast and multicast addresses are
  // turned down although they parse as IPv4.
  const Case cases[] = {
      {"192.168.1.1", true},
      {"10.0.0.138", true},
      {"", false},
      {"router.lan", false},
      {"10.0.0", false},
      {"192.168.1.256", false},
      {"::1", false},
      {"fe80::1", false},
      {"0.0.0.0", false},
      {"255.255.255.255", false},
      {"239.255.255.250", false},
      {" 192.168.1.1", false},
      {std::string("192.168.1.1\0.5", 13), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto address =
        NatPMP::gatewayAddress(QString::fromLatin1(c.text.data(), static_cast<qsizetype>(c.text.size())));
    ASSERT_EQ(address.has_value(), c.usable);
    if (address) {
      EXPECT_EQ(*address, QHostAddress(QString::fromStdString(c.text)));
    }
  }
}

TEST(NatPMPGateway, NoRequestGoesToAnAddressThatIsNoGateway) {
  // Sent to 0.0.0.0, a request would arrive at this computer's own
  // loopback: the listener stands there to catch it.
  QUdpSocket listener;
  ASSERT_TRUE(listener.bind(QHostAddress::LocalHost, 0));
  for (const QHostAddress& gateway :
       {QHostAddress(), QHostAddress(QHostAddress::AnyIPv4), QHostAddress(QHostAddress::LocalHostIPv6),
        QHostAddress(QHostAddress::Broadcast)}) {
    SCOPED_TRACE(gateway.toString().toStdString());
    // The exchange has to fail without waiting out an attempt, though still through a later
    // callback, as mapAt checks.
    const Outcome outcome = mapAt(gateway, listener.localPort());
    EXPECT_FALSE(outcome.mapping.has_value());
    EXPECT_LT(outcome.elapsedMs, NatPMP::attemptMs);
  }
  // Gives a datagram sent by mistake time to arrive; checking at once could miss it.
  runFor(100);
  EXPECT_FALSE(listener.hasPendingDatagrams());
}

TEST(NatPMPExchange, RouterGrantsAnotherPortItsLifetimeAndItsAddress) {
  // The address reply's version byte and the result code's high byte hold
  // what some routers put there.
  const QByteArray address = patched(patched(addressReply("c6336414"), 0, 2), 2, 7);
  ScriptedGateway gateway("127.17.1.1", answering(mappingReply(playerPort, 40001, 1800), address));
  const Outcome outcome = mapAt(gateway);
  ASSERT_TRUE(outcome.mapping.has_value());
  EXPECT_EQ(*outcome.mapping, Mapping(Mapping::Method::natPMP, 40001, "198.51.100.20", std::nullopt, std::nullopt));
  // The lifetime is the one the router granted, not the 3600 that was asked for.
  EXPECT_EQ(outcome.mapping->lifetime, 1800u);
  // The address is asked for only after the mapping is granted, and each request goes out once.
  const std::vector<QByteArray> sent = {NatPMP::mappingRequest(playerPort, 3600), NatPMP::addressRequest()};
  EXPECT_EQ(gateway.requests(), sent);
}

TEST(NatPMPExchange, RefusalEndsTheMappingAtOnce) {
  const QByteArray good = mappingReply(playerPort, playerPort, 3600);
  for (const auto& [name, reply] :
       {std::pair{"high byte", patched(good, 2, 1)}, std::pair{"low byte", patched(good, 3, 2)}}) {
    SCOPED_TRACE(name);
    ScriptedGateway gateway("127.17.1.2", answering(reply, addressReply("c6336414")));
    const Outcome outcome = mapAt(gateway);
    EXPECT_FALSE(outcome.mapping.has_value());
    EXPECT_LT(outcome.elapsedMs, NatPMP::attemptMs);
    // Keeps the loop turning so that a repeated mapping request or an address request would still
    // be recorded. The count of one rules out both.
    runFor(50);
    EXPECT_EQ(gateway.requests().size(), 1u) << "sent more after the refusal";
  }
}

TEST(NatPMPExchange, RouterAnsweringOnlyTheSecondAttemptStillMaps) {
  // Request 0 gets silence, request 1 is the repeated mapping request and request 2 asks for the
  // address.
  ScriptedGateway gateway("127.17.1.3", [](const QByteArray& request, int nth) {
    if (nth == 0) return std::vector<ScriptedGateway::Reply>{};
    if (request.size() == 2) return std::vector<ScriptedGateway::Reply>{{addressReply("c6336414")}};
    return std::vector<ScriptedGateway::Reply>{{mappingReply(playerPort, playerPort, 3600)}};
  });
  const Outcome outcome = mapAt(gateway);
  ASSERT_TRUE(outcome.mapping.has_value());
  EXPECT_EQ(outcome.mapping->externalPort, playerPort);
  // The first attempt has to run its full time before the second is sent; the 50 ms allow for
  // timers that fire slightly early.
  EXPECT_GE(outcome.elapsedMs, NatPMP::attemptMs - 50);
  // Fatal on a mismatch because the next line indexes the requests. The retry must carry the same
  // bytes as the first attempt.
  ASSERT_EQ(gateway.requests().size(), 3u);
  EXPECT_EQ(gateway.requests()[0], gateway.requests()[1]);
}

TEST(NatPMPExchange, ShortReplyEndsItsAttemptEarly) {
  ScriptedGateway gateway("127.17.1.4", [](const QByteArray& request, int nth) {
    if (request.size() == 2) return std::vector<ScriptedGateway::Reply>{{addressReply("c6336414")}};
    // One byte short of the 16 a mapping reply needs, so it cannot be read as a grant.
    if (nth == 0) return std::vector<ScriptedGateway::Reply>{{mappingReply(playerPort, 40004, 3600).left(15)}};
    return std::vector<ScriptedGateway::Reply>{{mappingReply(playerPort, 40004, 3600)}};
  });
  const Outcome outcome = mapAt(gateway);
  ASSERT_TRUE(outcome.mapping.has_value());
  EXPECT_EQ(outcome.mapping->externalPort, 40004);
  // Two mapping attempts and the address request together take less than one attempt's wait, so
  // the short reply must have led straight to the next attempt.
  EXPECT_LT(outcome.elapsedMs, NatPMP::attemptMs);
}

TEST(NatPMPExchange, MappingStandsWithoutAnAddressReplyAfterItsAttempts) {
  ScriptedGateway gateway("127.17.1.5", answering(mappingReply(playerPort, playerPort, 3600), QByteArray()));
  const Outcome outcome = mapAt(gateway);
  ASSERT_TRUE(outcome.mapping.has_value());
  EXPECT_EQ(outcome.mapping->method, Mapping::Method::natPMP);
  EXPECT_FALSE(outcome.mapping->externalAddress.has_value());
  // The mapping is granted at once, so this time is spent on address requests that go unanswered.
  // The total has to stay below the 8000 ms that mapAt waits.
  EXPECT_GE(outcome.elapsedMs, NatPMP::attempts * NatPMP::attemptMs - 50);
  // One mapping request and three address requests: the list is written out for NatPMP::attempts
  // being 3 and has to change with it.
  const std::vector<QByteArray> sent = {NatPMP::mappingRequest(playerPort, 3600), NatPMP::addressRequest(),
                                        NatPMP::addressRequest(), NatPMP::addressRequest()};
  EXPECT_EQ(gateway.requests(), sent);
}

TEST(NatPMPExchange, OnlyTheGatewaysAnswerToThisRequestIsTaken) {
  // Each datagram comes before the gateway's real answer and names another
  // external port; taking it would show in the mapping.
  const QByteArray real = mappingReply(playerPort, 40006, 3600);
  const QByteArray other = mappingReply(playerPort, 1111, 3600);
  struct Case {
    const char* name;
    const char* fromAddress;  // null: the gateway's address
    bool fromGatewayPort;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"forged from another address", "127.17.1.106", true, other},
      {"forged from another port of the gateway", nullptr, false, other},
      {"answer for another internal port", nullptr, true, mappingReply(playerPort + 1, 1111, 3600)},
      {"version 1", nullptr, true, patched(other, 0, 1)},
      {"address opcode", nullptr, true, patched(other, 1, static_cast<char>(128))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the gateway because the script holds a reference to it, so it is destroyed
    // after the gateway.
    QUdpSocket sender;
    std::unique_ptr<ScriptedGateway> gateway;
    gateway = std::make_unique<ScriptedGateway>("127.17.1.6", [&](const QByteArray& request, int) {
      if (request.size() == 2) return std::vector<ScriptedGateway::Reply>{{addressReply("c6336414")}};
      const bool fromGateway = c.fromAddress == nullptr && c.fromGatewayPort;
      // The misleading datagram is sent first and the real answer right after it, so a client that
      // took the first arrival would report port 1111 instead of 40006.
      return std::vector<ScriptedGateway::Reply>{{c.bytes, fromGateway ? nullptr : &sender}, {real}};
    });
    // The sender can be bound only once the gateway exists, since it borrows the gateway's port or
    // its address, and it has to be bound before mapAt sends the first request. Binding the
    // gateway's address with port 0 gives another port on the same address. Rows answered from the
    // gateway's own socket leave the sender unused.
    if (c.fromAddress != nullptr || !c.fromGatewayPort) {
      const QHostAddress at = c.fromAddress ? QHostAddress(QString::fromLatin1(c.fromAddress)) : gateway->address();
      ASSERT_TRUE(sender.bind(at, c.fromGatewayPort ? gateway->port() : 0));
    }
    const Outcome outcome = mapAt(*gateway);
    ASSERT_TRUE(outcome.mapping.has_value());
    EXPECT_EQ(outcome.mapping->externalPort, 40006);
    EXPECT_EQ(outcome.mapping->externalAddress, "198.51.100.20");
  }
}

TEST(NatPMPExchange, ReplyIsCutToTheBuffer) {
  // The reply is a valid 16-byte grant followed by 200 bytes of filler, 216 in all.
  ScriptedGateway gateway("127.17.1.7",
                          answering(mappingReply(playerPort, playerPort, 3600) + QByteArray(200, 'x'), {}));
  auto result = std::make_shared<std::optional<std::optional<QByteArray>>>();
  NatPMP::udpExchange(gateway.address(), gateway.port(), NatPMP::mappingRequest(playerPort, 3600), 16, {},
                      [result](std::optional<QByteArray> reply) { *result = reply; });
  ASSERT_TRUE(runUntil([&] { return result->has_value(); }));
  ASSERT_TRUE(result->value().has_value());
  // The long reply is delivered cut to the buffer, not dropped. This holds only while
  // replyBufferBytes is no larger than the 216 bytes sent.
  EXPECT_EQ(static_cast<std::size_t>(result->value()->size()), NatPMP::replyBufferBytes);
}

}  // namespace
}  // namespace tolvex::hosting::NetworkSetup
