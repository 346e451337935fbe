#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosting/data_folder.h"
#include "hosting/host_fixture.h"
#include "hosting/world_host.h"
#include "hosting/world_library.h"
#include "net/transport/event_loop.h"
#include "net/transport/socket_transport.h"
#include "net/transport/test_relay.h"

namespace tolvex::hosting {
namespace {

namespace fs = std::filesystem;
using net::testing::runFor;
using net::testing::runUntil;
using DirectState = WorldHost::DirectState;
using testing::ways;

const std::string unreachableBody = R"({"reachable":false,"ip":"203.0.113.7"})";
const std::string reachableBody = R"({"reachable":true,"ip":"198.51.100.4"})";
const std::string notPossibleLine = "Direct connections aren't possible yet; join codes still work through the relay.";
const std::string secondRouterReason =
    "The router says it forwards the port, but the internet still can't reach this computer (a second router or the "
    "firewall may be in the way).";

std::string refusedReason(std::uint16_t port) {
  return "The router didn't accept automatic setup, and port " + std::to_string(port) +
         " isn't forwarded to this computer.";
}

std::string forwardsLine(std::uint16_t port) {
  return "The router now forwards port " + std::to_string(port) + " to this computer (NAT-PMP).";
}

void put16(QByteArray& bytes, std::uint16_t value) {
  bytes.append(static_cast<char>(value >> 8));
  bytes.append(static_cast<char>(value & 0xff));
}

void put32(QByteArray& bytes, std::uint32_t value) {
  put16(bytes, static_cast<std::uint16_t>(value >> 16));
  put16(bytes, static_cast<std::uint16_t>(value & 0xffff));
}

std::uint32_t bigEndian(const QByteArray& bytes, int at, int size) {
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A NAT-PMP gateway on loopback that answers as the test tells it and keeps
// every mapping request it gets, retries included.
class ScriptedGateway {
 public:
  struct Request {
    std::uint16_t internalPort = 0;
    std::uint32_t lifetime = 0;
    qint64 atMs = 0;
  };

  ScriptedGateway() {
    clock_.start();
    socket_.bind(QHostAddress::LocalHost, 0);
    QObject::connect(&socket_, &QUdpSocket::readyRead, &socket_, [this] { serve(); });
  }

  std::uint16_t port() const { return socket_.localPort(); }

  // How it answers.
  bool answering = true;
  std::uint16_t resultCode = 0;  // not 0: the mapping is refused
  std::optional<std::uint16_t> grantPort;
  std::optional<std::uint32_t> grantLifetime;

  std::vector<Request> requests;

  std::vector<Request> mappings() const {
    return matching([](const Request& r) { return r.lifetime != 0; });
  }
  std::vector<Request> removals() const {
    return matching([](const Request& r) { return r.lifetime == 0; });
  }

 private:
  template <class Predicate>
  std::vector<Request> matching(Predicate predicate) const {
    std::vector<Request> found;
    std::copy_if(requests.begin(), requests.end(), std::back_inserter(found), predicate);
    return found;
  }

  void serve() {
    while (socket_.hasPendingDatagrams()) {
      QByteArray datagram(static_cast<int>(std::max<qint64>(socket_.pendingDatagramSize(), 0)), '\0');
      QHostAddress from;
      quint16 fromPort = 0;
      const qint64 size = socket_.readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
      if (size < 2) continue;
      datagram.resize(static_cast<int>(size));
      QByteArray reply;
      if (datagram[1] == 2 && size >= 12) {
        const Request request{static_cast<std::uint16_t>(bigEndian(datagram, 4, 2)), bigEndian(datagram, 8, 4),
                              clock_.elapsed()};
        requests.push_back(request);
        const bool removal = request.lifetime == 0;
        reply.append('\0').append(static_cast<char>(130));
        put16(reply, resultCode);
        put32(reply, 1000);
        put16(reply, request.internalPort);
        put16(reply, removal ? std::uint16_t{0} : grantPort.value_or(request.internalPort));
        put32(reply, removal ? 0 : grantLifetime.value_or(request.lifetime));
      } else if (datagram[1] == 0) {
        reply.append('\0').append(static_cast<char>(128));
        put16(reply, 0);
        put32(reply, 1000);
        reply.append(static_cast<char>(203)).append('\0').append(static_cast<char>(113)).append('\x09');
      }
      if (answering && !reply.isEmpty()) socket_.writeDatagram(reply, from, fromPort);
    }
  }

  QUdpSocket socket_;
  QElapsedTimer clock_;
};

// A UPnP router on loopback that answers the search, serves its description
// and keeps the SOAP actions it gets. It refuses every lease but 0, as
// routers do that only know forwardings without expiry.
class LeaseZeroRouter {
 public:
  LeaseZeroRouter() {
    search_.bind(QHostAddress::LocalHost, 0);
    QObject::connect(&search_, &QUdpSocket::readyRead, &search_, [this] { answerSearch(); });
    http_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&http_, &QTcpServer::newConnection, &http_, [this] {
      while (QTcpSocket* socket = http_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  std::uint16_t searchPort() const { return search_.localPort(); }

  // The SOAP action and body of every control request, in order.
  std::vector<std::pair<std::string, std::string>> actions;

  long count(const std::string& action) const {
    return std::count_if(actions.begin(), actions.end(), [&](const auto& entry) { return entry.first == action; });
  }

 private:
  void answerSearch() {
    while (search_.hasPendingDatagrams()) {
      QHostAddress from;
      quint16 fromPort = 0;
      char ignored[2048];
      search_.readDatagram(ignored, sizeof ignored, &from, &fromPort);
      const QByteArray answer =
          "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
          "LOCATION: http://127.0.0.1:" +
          QByteArray::number(http_.serverPort()) + "/description.xml\r\n\r\n";
      search_.writeDatagram(answer, from, fromPort);
    }
  }

  void serve(QTcpSocket* socket) {
    const QByteArray request = socket->peek(64 * 1024);
    const auto headEnd = request.indexOf("\r\n\r\n");
    if (headEnd < 0) return;
    const QByteArray head = request.left(headEnd);
    const auto lengthAt = head.toLower().indexOf("content-length:");
    const int length =
        lengthAt < 0 ? 0 : head.mid(lengthAt + 15, head.indexOf("\r\n", lengthAt) - lengthAt - 15).trimmed().toInt();
    if (request.size() < headEnd + 4 + length) return;
    socket->readAll();
    const std::string body = request.mid(headEnd + 4, length).toStdString();
    if (head.startsWith("GET ")) {
      return reply(socket, 200,
                   "<root><device><serviceList><service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1"
                   "</serviceType><controlURL>/control</controlURL></service></serviceList></device></root>");
    }
    const auto hash = head.indexOf('#');
    const std::string action = head.mid(hash + 1, head.indexOf('"', hash) - hash - 1).toStdString();
    actions.emplace_back(action, body);
    if (action == "AddPortMapping") {
      return reply(socket, body.find("<NewLeaseDuration>0<") != std::string::npos ? 200 : 500, "<ok/>");
    }
    if (action == "GetExternalIPAddress") {
      return reply(socket, 200, "<NewExternalIPAddress>203.0.113.9</NewExternalIPAddress>");
    }
    reply(socket, 200, "<ok/>");
  }

  static void reply(QTcpSocket* socket, int status, const QByteArray& body) {
    socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Internal Server Error") +
                  "\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
  }

  QUdpSocket search_;
  QTcpServer http_;
};

class WorldHostDirectTest : public testing::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    host->relayURL = relay.url().toString().toStdString();
    host->router.natPMPPort = gateway.port();
    relay.probeBody = QByteArray::fromStdString(unreachableBody);
    world = makeWorld();
  }

  // Hosts the world online with a listener of its own and waits for the
  // relay; with `direct` the set-up starts by itself.
  void startHosting(bool direct = false) {
    host->start(world, ways(!direct, true, direct));
    ASSERT_NE(host->boundPort(), 0);
    if (!direct) {
      ASSERT_TRUE(runUntil([&] { return host->relay().kind == WorldHost::RelayState::Case::online; }));
    }
  }

  bool settled() const {
    return host->direct().kind == DirectState::Case::open || host->direct().kind == DirectState::Case::closed;
  }

  // The ports the host offered the relay for direct connections, in order.
  std::vector<int> offers() const {
    std::vector<int> ports;
    for (const QString& text : relay.hostTexts) {
      const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
      if (message.value(QStringLiteral("type")).toString() == QStringLiteral("direct")) {
        ports.push_back(message.value(QStringLiteral("port")).toInt(-1));
      }
    }
    return ports;
  }

  std::optional<int> lastOffer() const {
    const auto all = offers();
    if (all.empty()) return std::nullopt;
    return all.back();
  }

  bool removedAtRouter(std::uint16_t internalPort) const {
    const auto removals = gateway.removals();
    return std::any_of(removals.begin(), removals.end(),
                       [internalPort](const auto& removal) { return removal.internalPort == internalPort; });
  }

  net::testing::TestRelay relay;
  ScriptedGateway gateway;
  fs::path world;
};

TEST_F(WorldHostDirectTest, OpenDirectWhileIdleDoesNothing) {
  host->openDirect();
  runFor(100);
  EXPECT_EQ(host->direct(), DirectState::off());
  EXPECT_TRUE(host->log().empty());
  EXPECT_TRUE(gateway.requests.empty());
  EXPECT_TRUE(relay.probePorts.empty());
}

TEST_F(WorldHostDirectTest, MappedPortPublishesEachProbeOutcomeWithItsLineAndOffer) {
  // What the relay hears: nothing, the mapped port, or 0 (no offer).
  enum class Offer { none, port, withdrawn };
  struct Case {
    const char* name;
    std::string probeBody;
    DirectState state;
    Offer offer;
    std::string line;
  };
  const std::string longAddress(200, '1');
  const Case cases[] = {
      {"reachable", reachableBody, DirectState::open("198.51.100.4", "NAT-PMP"), Offer::port,
       "Players can connect straight to this computer (198.51.100.4)."},
      {"unreachable", unreachableBody, DirectState::closed(secondRouterReason), Offer::withdrawn, notPossibleLine},
      {"undecodable answer", "<html>relay</html>", DirectState::closed("Couldn't reach the relay to test it."),
       Offer::none, "Direct connections: couldn't reach the relay to test them."},
      {"address too long to be one", R"({"reachable":true,"ip":")" + longAddress + R"("})",
       DirectState::closed("Couldn't reach the relay to test it."), Offer::none,
       "Direct connections: couldn't reach the relay to test them."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relay.probeBody = QByteArray::fromStdString(c.probeBody);
    startHosting();
    const std::uint16_t port = host->boundPort();
    const std::size_t offersBefore = offers().size();
    host->openDirect();
    EXPECT_EQ(host->direct(), DirectState::checking());
    ASSERT_TRUE(runUntil([&] { return settled(); }));

    EXPECT_EQ(host->direct(), c.state);
    ASSERT_TRUE(host->mapping());
    EXPECT_EQ(host->mapping()->method, NetworkSetup::Mapping::Method::natPMP);
    EXPECT_EQ(host->mapping()->externalPort, port);
    EXPECT_EQ(count(forwardsLine(port)), 1);
    EXPECT_EQ(lines().back(), c.line);
    ASSERT_FALSE(relay.probePorts.empty());
    EXPECT_EQ(relay.probePorts.back(), port);
    if (c.offer != Offer::none) {
      const int expected = c.offer == Offer::port ? port : 0;
      EXPECT_TRUE(runUntil([&] { return offers().size() > offersBefore && lastOffer() == expected; }));
    } else {
      runFor(100);
      EXPECT_EQ(offers().size(), offersBefore);
    }
    host->stop();
  }
}

// A refusing router costs the NAT-PMP attempts and the UPnP search, so both
// outcomes without a mapping come from two runs that overlap: they share the
// one router request and each publishes its own probe, the last one winning.
TEST_F(WorldHostDirectTest, WithoutAMappingOverlappingRunsShareTheRouterAndEachPublishesItsProbe) {
  gateway.resultCode = 2;
  relay.holdProbes = true;
  startHosting();
  const std::uint16_t port = host->boundPort();
  host->openDirect();
  host->openDirect();
  ASSERT_TRUE(runUntil([&] { return relay.heldProbes() == 2; }, 10000));
  EXPECT_FALSE(host->mapping());
  EXPECT_EQ(host->direct(), DirectState::checking());
  EXPECT_FALSE(gateway.mappings().empty());
  for (const auto& request : gateway.mappings()) EXPECT_EQ(request.internalPort, port);
  EXPECT_EQ(relay.probePorts, (std::vector<int>{port, port}));

  relay.probeBody = QByteArray::fromStdString(unreachableBody);
  relay.releaseProbe();
  ASSERT_TRUE(runUntil([&] { return settled(); }));
  EXPECT_EQ(host->direct(), DirectState::closed(refusedReason(port)));
  EXPECT_EQ(lines().back(), notPossibleLine);
  EXPECT_TRUE(runUntil([&] { return lastOffer() == 0; }));

  relay.probeBody = QByteArray::fromStdString(reachableBody);
  relay.releaseProbe();
  ASSERT_TRUE(runUntil([&] { return host->direct().kind == DirectState::Case::open; }));
  EXPECT_EQ(host->direct(), DirectState::open("198.51.100.4", std::nullopt));
  EXPECT_EQ(lines().back(), "Players can connect straight to this computer (198.51.100.4).");
  EXPECT_TRUE(runUntil([&] { return lastOffer() == port; }));
  for (const std::string& line : lines()) EXPECT_FALSE(line.starts_with("The router now forwards port ")) << line;
}

TEST_F(WorldHostDirectTest, OneMappingServesTheHostingUntilStopRemovesIt) {
  relay.probeBody = QByteArray::fromStdString(reachableBody);
  // The set-up starts by itself; the user presses the button while it runs.
  startHosting(true);
  const std::uint16_t port = host->boundPort();
  host->openDirect();
  ASSERT_TRUE(runUntil([&] { return relay.probePorts.size() == 2 && settled(); }));
  EXPECT_EQ(host->direct(), DirectState::open("198.51.100.4", "NAT-PMP"));
  EXPECT_EQ(gateway.mappings().size(), 1U);
  EXPECT_EQ(count(forwardsLine(port)), 1);
  EXPECT_TRUE(runUntil([&] { return lastOffer() == port; }));

  // Again in the same hosting: the router is not asked, only the probe runs.
  host->openDirect();
  ASSERT_TRUE(runUntil([&] { return relay.probePorts.size() == 3 && settled(); }));
  EXPECT_EQ(gateway.mappings().size(), 1U);
  EXPECT_EQ(count(forwardsLine(port)), 1);

  host->closeDirect();
  EXPECT_EQ(host->direct(), DirectState::off());
  EXPECT_TRUE(runUntil([&] { return lastOffer() == 0; }));
  EXPECT_TRUE(host->mapping());
  EXPECT_TRUE(gateway.removals().empty());

  host->stop();
  EXPECT_EQ(host->direct(), DirectState::off());
  EXPECT_FALSE(host->mapping());
  host->finishRemovals(5000);
  EXPECT_TRUE(removedAtRouter(port));
}

TEST_F(WorldHostDirectTest, RouterGrantingAnotherPortHasThatPortProbedAndOffered) {
  constexpr std::uint16_t external = 40001;
  gateway.grantPort = external;
  relay.probeBody = QByteArray::fromStdString(reachableBody);
  startHosting();
  const std::uint16_t port = host->boundPort();
  host->openDirect();
  ASSERT_TRUE(runUntil([&] { return settled(); }));
  EXPECT_EQ(host->direct(), DirectState::open("198.51.100.4", "NAT-PMP"));
  ASSERT_TRUE(host->mapping());
  EXPECT_EQ(host->mapping()->externalPort, external);
  EXPECT_EQ(count(forwardsLine(external)), 1);
  EXPECT_EQ(relay.probePorts, std::vector<int>{external});
  EXPECT_TRUE(runUntil([&] { return lastOffer() == external; }));

  // The router is told which of this computer's ports to let go.
  host->stop();
  host->finishRemovals(5000);
  EXPECT_TRUE(removedAtRouter(port));
}

TEST_F(WorldHostDirectTest, HostGoingAwayWithAMappingHasItRemoved) {
  startHosting();
  const std::uint16_t port = host->boundPort();
  host->openDirect();
  ASSERT_TRUE(runUntil([&] { return settled(); }));
  ASSERT_TRUE(host->mapping());
  host.reset();
  EXPECT_TRUE(runUntil([&] { return removedAtRouter(port); }));
}

TEST_F(WorldHostDirectTest, MappingArrivingAfterStopIsRemovedAndNotKeptByTheNextHosting) {
  gateway.answering = false;
  startHosting(true);
  const std::uint16_t port = host->boundPort();
  ASSERT_TRUE(runUntil([&] { return !gateway.requests.empty(); }));
  host->stop();
  host->start(world, ways(true, false, false));
  const std::vector<std::string> before = lines();
  // The router answers the request's next attempt, too late.
  gateway.answering = true;

  QElapsedTimer waited;
  waited.start();
  host->finishRemovals(5000);
  EXPECT_LT(waited.elapsed(), 5000);
  EXPECT_TRUE(removedAtRouter(port));
  EXPECT_FALSE(host->mapping());
  EXPECT_EQ(host->direct(), DirectState::off());
  EXPECT_EQ(lines(), before);
  EXPECT_TRUE(relay.probePorts.empty());
}

TEST_F(WorldHostDirectTest, ProbeAnsweringAfterStopPublishesNothingInTheNextHosting) {
  relay.holdProbes = true;
  relay.probeBody = QByteArray::fromStdString(reachableBody);
  startHosting();
  host->openDirect();
  ASSERT_TRUE(runUntil([&] { return relay.heldProbes() == 1; }));
  host->stop();
  host->start(world, ways(true, true, false));
  ASSERT_TRUE(runUntil([&] { return host->relay().kind == WorldHost::RelayState::Case::online; }));
  const std::vector<std::string> before = lines();
  const std::size_t offersBefore = offers().size();

  relay.releaseProbe();
  runFor(300);
  EXPECT_EQ(host->direct(), DirectState::off());
  EXPECT_EQ(lines(), before);
  EXPECT_EQ(offers().size(), offersBefore);
}

TEST_F(WorldHostDirectTest, RenewsAtHalfTheGrantedLifetimeKeepsTheRenewalAndAsksAnewWhenItFails) {
  gateway.grantLifetime = 2;
  host->mappingRenewalFloor = 0.5;
  relay.probeBody = QByteArray::fromStdString(reachableBody);
  startHosting();
  const std::uint16_t port = host->boundPort();
  host->openDirect();
  ASSERT_TRUE(runUntil([&] { return settled(); }));
  ASSERT_TRUE(host->mapping());
  EXPECT_EQ(host->mapping()->lifetime, 2U);

  // The renewal is granted on another port: it is kept, tested and offered.
  constexpr std::uint16_t moved = 40002;
  gateway.grantPort = moved;
  ASSERT_TRUE(runUntil([&] { return gateway.mappings().size() == 2; }, 3000));
  const auto asked = gateway.mappings();
  EXPECT_GE(asked[1].atMs - asked[0].atMs, 900);
  EXPECT_LT(asked[1].atMs - asked[0].atMs, 2000) << "renewed after the mapping lapsed";
  ASSERT_TRUE(runUntil([&] { return lastOffer() == moved; }));
  ASSERT_TRUE(host->mapping());
  EXPECT_EQ(host->mapping()->externalPort, moved);
  EXPECT_EQ(host->direct(), DirectState::open("198.51.100.4", "NAT-PMP"));

  // The next renewal is refused: the host asks for a mapping anew, as the
  // set-up does, and the router grants it again once asked.
  gateway.resultCode = 2;
  gateway.grantPort.reset();
  bool askedAnew = false;
  host->observe([&](std::string_view property) {
    if (property != "direct" || host->direct() != DirectState::checking() || gateway.resultCode == 0) return;
    askedAnew = true;
    gateway.resultCode = 0;
  });
  ASSERT_TRUE(runUntil([&] { return askedAnew && settled() && lastOffer() == port; }, 8000));
  EXPECT_EQ(host->direct(), DirectState::open("198.51.100.4", "NAT-PMP"));
  ASSERT_TRUE(host->mapping());
  EXPECT_EQ(host->mapping()->externalPort, port);
  EXPECT_EQ(count(forwardsLine(port)), 2);
}

// A forwarding without expiry needs no renewal, and the program's quit
// waits for its removal.
TEST_F(WorldHostDirectTest, LeaseZeroForwardingIsNotRenewedAndIsRemovedBeforeTheWaitEnds) {
  LeaseZeroRouter upnp;
  gateway.resultCode = 2;
  host->router.ssdpPort = upnp.searchPort();
  host->mappingRenewalFloor = 0.2;
  startHosting();
  const std::uint16_t port = host->boundPort();
  host->openDirect();
  ASSERT_TRUE(runUntil([&] { return settled(); }, 10000));
  ASSERT_TRUE(host->mapping());
  EXPECT_EQ(host->mapping()->method, NetworkSetup::Mapping::Method::upnp);
  EXPECT_EQ(host->mapping()->lifetime, 0U);
  EXPECT_EQ(count("The router now forwards port " + std::to_string(port) + " to this computer (UPnP)."), 1);
  EXPECT_EQ(host->direct(), DirectState::closed(secondRouterReason));

  const long added = upnp.count("AddPortMapping");
  runFor(600);
  EXPECT_EQ(upnp.count("AddPortMapping"), added) << "a forwarding without expiry was renewed";

  host->stop();
  EXPECT_EQ(upnp.count("DeletePortMapping"), 0);
  host->finishRemovals(quitRemovalWaitMs);
  ASSERT_EQ(upnp.count("DeletePortMapping"), 1);
  EXPECT_NE(upnp.actions.back().second.find("<NewExternalPort>" + std::to_string(port) + "</NewExternalPort>"),
            std::string::npos);
}

}  // namespace
}  // namespace tolvex::hosting
