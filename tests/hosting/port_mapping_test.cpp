/*
 * Checks port mapping by the datagrams it sends and by what its callback gets. A small NAT-PMP
 * router on a loopback address records and answers requests, and a `Router` value points the
 * mapping calls at it instead of at the machine's own network. Everything shares one event loop,
 * so a test starts a call, runs the loop until an answer or datagram is there, and then compares
 * the recorded requests byte for byte.
 */
#include "hosting/port_mapping.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <memory>
#include <vector>

#include "hosting/nat_pmp.h"
#include "net/transport/event_loop.h"

namespace tolvex::hosting::NetworkSetup {
namespace {

using net::testing::runFor;
using net::testing::runUntil;

constexpr std::uint16_t hostPort = 25565;

// A router's NAT-PMP port on a loopback address of its own that answers as
// RFC 6886 says: it maps the requested internal port to `externalPort` (the
// suggested one when 0) for the lifetime asked, removes on lifetime 0, and
// tells its public address. With `refusing` set it answers every mapping
// request with result 2 (not authorized).
class Router6886 {
 public:
  explicit Router6886(const char* address, std::uint16_t externalPort = 0, bool refusing = false) {
    EXPECT_TRUE(socket_.bind(QHostAddress(QString::fromLatin1(address)), 0));
    QObject::connect(&socket_, &QUdpSocket::readyRead, [this, externalPort, refusing]() {
      while (socket_.hasPendingDatagrams()) {
        QByteArray request(1500, '\0');
        QHostAddress client;
        quint16 clientPort = 0;
        const qint64 length = socket_.readDatagram(request.data(), request.size(), &client, &clientPort);
        if (length < 0) return;
        // Cuts the buffer to the bytes received, because `answer` tells an address request from a
        // mapping request by its size.
        request.truncate(length);
        requests_.push_back(request);
        socket_.writeDatagram(answer(request, externalPort, refusing), client, clientPort);
      }
    });
  }

  Router natPMPRouter() const {
    Router router;
    router.gateway = socket_.localAddress();
    router.natPMPPort = socket_.localPort();
    // A path with no file behind it keeps the machine's real routes out of the tests, also when a
    // test clears the gateway.
    router.routeTable = QStringLiteral("/nonexistent/route");
    return router;
  }
  std::uint16_t port() const { return socket_.localPort(); }
  const std::vector<QByteArray>& requests() const { return requests_; }

 private:
  // Builds the reply from the request's own bytes: the internal port at offset 4, the suggested
  // external port at 6 and the lifetime at 8.
  static QByteArray answer(const QByteArray& request, std::uint16_t externalPort, bool refusing) {
    if (request.size() == 2) return QByteArray::fromHex("0080000000000001c6336414");
    QByteArray reply = QByteArray::fromHex("008200000000000100000000") + request.mid(8, 4);
    if (refusing) reply[3] = 2;
    reply.replace(8, 2, request.mid(4, 2));
    // The reply ends with the lifetime, so four zero bytes there mean a removal, which is answered
    // with external port 0.
    const bool removal = reply.endsWith(QByteArray(4, '\0'));
    const QByteArray suggested = request.mid(6, 2);
    // Padding to four digits keeps the port two bytes wide in network order: 40100 becomes 9ca4.
    const QByteArray granted = QByteArray::fromHex(QByteArray::number(externalPort, 16).rightJustified(4, '0'));
    reply.replace(10, 2, removal ? QByteArray(2, '\0') : externalPort ? granted : suggested);
    return reply;
  }

  QUdpSocket socket_;
  std::vector<QByteArray> requests_;
};

// The outer optional tells whether the callback came, the inner one what it gave, so an answer of
// no mapping still ends the wait. On a timeout the expectation fails, so the empty result cannot
// pass for a refusal. The result is shared with the callback, which may still run after this
// function has returned.
std::optional<Mapping> awaitMapping(const std::function<void(MappingCallback)>& start) {
  auto result = std::make_shared<std::optional<std::optional<Mapping>>>();
  start([result](std::optional<Mapping> mapping) { *result = mapping; });
  EXPECT_FALSE(result->has_value()) << "answered from inside the call";
  EXPECT_TRUE(runUntil([&] { return result->has_value(); }, 8000)) << "no answer";
  return result->value_or(std::nullopt);
}

// The lifetime is not among the constructor's arguments, so the tests check it on its own.
Mapping natPMPMapping(std::uint16_t externalPort) {
  return Mapping(Mapping::Method::natPMP, externalPort, "198.51.100.20", std::nullopt, std::nullopt);
}

TEST(PortMapping, MethodIsNamedByItsText) {
  struct Case {
    const char* text;
    std::optional<Mapping::Method> method;
  };
  const Case cases[] = {
      {"NAT-PMP", Mapping::Method::natPMP},
      {"UPnP", Mapping::Method::upnp},
      {"nat-pmp", std::nullopt},
      {"UPNP", std::nullopt},
      {"", std::nullopt},
      {"NAT-PMP ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Mapping::methodNamed(c.text), c.method);
    if (c.method) {
      EXPECT_EQ(Mapping::text(*c.method), c.text);
    }
  }
}

TEST(PortMapping, MapPortAsksTheRoutingTablesGatewayAndKeepsWhatTheRouterGranted) {
  Router6886 gateway("127.17.2.1", 40100);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile table(dir.filePath(QStringLiteral("route")));
  ASSERT_TRUE(table.open(QIODevice::WriteOnly));
  // 127.17.2.1 as the kernel prints it: network order read as a
  // little-endian word.
  table.write(
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "tvx0\t00000000\t0102117F\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
  table.close();
  // The gateway stays unset, so the only way to this router is the table's default route, the row
  // whose destination and mask are zero.
  Router router;
  router.routeTable = table.fileName();
  router.natPMPPort = gateway.port();

  const auto mapping = awaitMapping([&](MappingCallback done) { mapPort(hostPort, 3600, done, router); });
  ASSERT_TRUE(mapping.has_value());
  EXPECT_EQ(*mapping, natPMPMapping(40100));
  EXPECT_EQ(mapping->lifetime, 3600u);
  ASSERT_FALSE(gateway.requests().empty());
  EXPECT_EQ(gateway.requests().front(), NatPMP::mappingRequest(hostPort, 3600));
}

TEST(PortMapping, MapPortRefusesWhatNamesNoForwarding) {
  Router6886 gateway("127.17.2.2");
  struct Case {
    const char* name;
    std::uint16_t port;
    std::uint32_t lifetime;
  };
  const Case cases[] = {{"lifetime 0", hostPort, 0}, {"port 0", 0, 3600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(
        awaitMapping([&](MappingCallback done) { mapPort(c.port, c.lifetime, done, gateway.natPMPRouter()); }));
    EXPECT_FALSE(awaitMapping([&](MappingCallback done) {
      renew(natPMPMapping(hostPort), c.port, c.lifetime, done, gateway.natPMPRouter());
    }));
  }
  // A datagram reaches the router's record only while the loop runs, so it runs a little longer
  // before the check. One router serves every call above, so one check covers them all.
  runFor(100);
  EXPECT_TRUE(gateway.requests().empty());
}

TEST(PortMapping, UPnPIsTriedWhenNATPMPGivesNothing) {
  // The search goes to a socket of this test in place of the multicast
  // group; that it arrives shows that UPnP was tried.
  Router6886 refusing("127.17.2.3", 0, true);
  struct Case {
    const char* name;
    std::optional<QHostAddress> gateway;
    std::size_t natPMPRequests;
  };
  const Case cases[] = {
      {"router refuses", refusing.natPMPRouter().gateway, 1},
      {"no gateway", std::nullopt, 0},
      {"gateway is not IPv4", QHostAddress(QHostAddress::LocalHostIPv6), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The router is shared by the cases and its list only grows, so each case counts from here.
    const std::size_t before = refusing.requests().size();
    QUdpSocket search;
    ASSERT_TRUE(search.bind(QHostAddress(QStringLiteral("127.17.2.4")), 0));
    Router router = refusing.natPMPRouter();
    router.gateway = c.gateway;
    router.ssdpGroup = search.localAddress();
    router.ssdpPort = search.localPort();
    // Given directly because the route table does not exist, and without a local address there
    // would be no search to see.
    router.localAddress = QStringLiteral("127.0.0.1");
    mapPort(
        hostPort, 3600, [](std::optional<Mapping>) {}, router);
    EXPECT_TRUE(runUntil([&] { return search.hasPendingDatagrams(); }, 3000)) << "no search";
    EXPECT_EQ(refusing.requests().size() - before, c.natPMPRequests);
  }
}

TEST(PortMapping, RenewAsksTheGatewayAgainAndGivesTheRenewedMapping) {
  Router6886 gateway("127.17.2.5", 40105);
  // The held mapping has external port 25565 and the router now grants 40105, so a result that
  // merely repeated the held mapping would fail.
  const auto renewed = awaitMapping(
      [&](MappingCallback done) { renew(natPMPMapping(hostPort), hostPort, 1200, done, gateway.natPMPRouter()); });
  ASSERT_TRUE(renewed.has_value());
  EXPECT_EQ(*renewed, natPMPMapping(40105));
  EXPECT_EQ(renewed->lifetime, 1200u);
  ASSERT_FALSE(gateway.requests().empty());
  EXPECT_EQ(gateway.requests().front(), NatPMP::mappingRequest(hostPort, 1200));
}

TEST(PortMapping, UnmapRemovesByTheMethodThatMapped) {
  Router6886 gateway("127.17.2.6");
  struct Case {
    const char* name;
    Mapping mapping;
    std::vector<QByteArray> natPMPRequests;
  };
  const Case cases[] = {
      // Removal names the internal port; the router may have mapped another.
      {"NAT-PMP", natPMPMapping(40106), {NatPMP::mappingRequest(hostPort, 0), NatPMP::addressRequest()}},
      {"UPnP without its service",
       Mapping(Mapping::Method::upnp, hostPort, std::nullopt, std::nullopt, std::nullopt),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = gateway.requests().size();
    auto finished = std::make_shared<bool>(false);
    unmap(
        c.mapping, hostPort, [finished]() { *finished = true; }, gateway.natPMPRouter());
    EXPECT_FALSE(*finished) << "finished from inside the call";
    ASSERT_TRUE(runUntil([&] { return *finished; }));
    // Leaves time for a surplus request to arrive, which would make the list longer than expected.
    runFor(50);
    const std::vector<QByteArray> sent(gateway.requests().begin() + static_cast<std::ptrdiff_t>(before),
                                       gateway.requests().end());
    EXPECT_EQ(sent, c.natPMPRequests);
  }
}

}  // namespace
}  // namespace tolvex::hosting::NetworkSetup
