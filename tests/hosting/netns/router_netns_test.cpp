// Port mapping against a real router: Debian's miniupnpd in a namespace of
// its own between the host's LAN and a WAN that holds a relay. The test
// process itself sits in the LAN, so the host's sockets, routing table and
// HTTP are exactly what a computer behind a home router has.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosting/data_folder.h"
#include "hosting/netns/netns.h"
#include "hosting/port_mapping.h"
#include "hosting/world_host.h"
#include "hosting/world_library.h"
#include "net/transport/event_loop.h"
#include "net/transport/socket_transport.h"
#include "test_folders.h"

namespace tolvex::hosting {
namespace {

using net::testing::runFor;
using net::testing::runUntil;
using testing::RouterLab;
using Network = RouterLab::Network;
using NetworkSetup::Mapping;

// Whether a TCP connection from WAN to `address`:`port` opens within the
// time, as the relay's probe tests a port from the internet.
bool connectsFromWan(RouterLab& lab, const QHostAddress& address, std::uint16_t port, int timeoutMs) {
  const int fd =
      lab.inside(Network::wan, [] { return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); });
  if (fd < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(address.toIPv4Address());
  bool open = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
    open = true;
  } else if (errno == EINPROGRESS) {
    pollfd wait{fd, POLLOUT, 0};
    if (::poll(&wait, 1, timeoutMs) == 1) {
      int failure = 0;
      socklen_t length = sizeof failure;
      open = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0;
    }
  }
  ::close(fd);
  return open;
}

// The relay as the host meets it, living in WAN: a WebSocket host link that
// hands out a join code, and "/probe", which connects back to the asking
// address (the router's public one) at the port asked about.
class WanRelay {
 public:
  explicit WanRelay(RouterLab& lab)
      : lab_(lab), sockets_(QStringLiteral("wan relay"), QWebSocketServer::NonSecureMode) {
    QObject::connect(&sockets_, &QWebSocketServer::newConnection, &context_, [this] {
      while (QWebSocket* socket = sockets_.nextPendingConnection()) acceptHost(socket);
    });
    QObject::connect(&http_, &QTcpServer::newConnection, &context_, [this] {
      while (QTcpSocket* socket = http_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, &context_, [this, socket] { readRequest(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    lab_.inside(Network::wan, [this] { return http_.listen(QHostAddress(RouterLab::wanAddress), 0); });
  }

  ~WanRelay() {
    QObject::disconnect(&sockets_, nullptr, &context_, nullptr);
    for (QWebSocket* socket : links_) {
      QObject::disconnect(socket, nullptr, &context_, nullptr);
      socket->abort();
      socket->deleteLater();
    }
  }

  bool listening() const { return http_.isListening(); }
  std::string url() const {
    return "ws://" + std::string(RouterLab::wanAddress) + ":" + std::to_string(http_.serverPort());
  }

  std::vector<QString> hostTexts;
  std::vector<std::uint16_t> probedPorts;

 private:
  void readRequest(QTcpSocket* socket) {
    const QByteArray head = socket->peek(8192);
    if (head.indexOf("\r\n\r\n") < 0) {
      if (head.size() >= 8192) socket->abort();
      return;
    }
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    if (requestLine.size() < 2) return socket->abort();
    const QUrl target(QString::fromLatin1(requestLine[1]));
    if (target.path() == QStringLiteral("/probe")) {
      const auto port = static_cast<std::uint16_t>(QUrlQuery(target).queryItemValue(QStringLiteral("port")).toUInt());
      probedPorts.push_back(port);
      const QHostAddress asker = socket->peerAddress();
      const bool reachable = connectsFromWan(lab_, asker, port, 1500);
      const QByteArray body = QStringLiteral(R"({"reachable":%1,"ip":"%2"})")
                                  .arg(reachable ? QStringLiteral("true") : QStringLiteral("false"), asker.toString())
                                  .toUtf8();
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
      socket->disconnectFromHost();
      return;
    }
    QObject::disconnect(socket, &QTcpSocket::readyRead, &context_, nullptr);
    QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    sockets_.handleConnection(socket);
  }

  void acceptHost(QWebSocket* socket) {
    links_.push_back(socket);
    QObject::connect(socket, &QWebSocket::textMessageReceived, &context_,
                     [this](const QString& text) { hostTexts.push_back(text); });
    socket->sendTextMessage(QStringLiteral(R"({"type":"ready","code":"WAN100","secret":"secret-WAN100"})"));
  }

  RouterLab& lab_;
  QObject context_;
  QTcpServer http_;
  QWebSocketServer sockets_;
  std::vector<QWebSocket*> links_;
};

// Opens the lab with a router of the given kind and moves the test into its
// LAN; skips the test where the machine cannot have one.
#define OPEN_LAB(options)                               \
  do {                                                  \
    std::string failure;                                \
    if (const auto why = openLab((options), failure)) { \
      GTEST_SKIP() << "No router lab here: " << *why;   \
    }                                                   \
    ASSERT_TRUE(failure.empty()) << failure;            \
  } while (false)

class RouterNetnsTest : public testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    WorldLibrary::contentFolder = tolvex::test_folders::shippedContent();
    WorldHost::port = 0;
  }

  void TearDown() override {
    closeLab();
    WorldHost::port = net::SocketTransport::port;
    DataFolderTest::TearDown();
  }

  std::optional<std::string> openLab(const RouterLab::RouterOptions& options, std::string& failure) {
    closeLab();
    lab = std::make_unique<RouterLab>();
    if (auto why = lab->build(failure)) return why;
    if (!failure.empty()) return std::nullopt;
    if (!lab->startRouter(options, failure)) return std::nullopt;
    lab->enter(Network::lan, failure);
    return std::nullopt;
  }

  // Everything made in the lab goes before the lab, the host first.
  void closeLab() {
    if (host) host->stop();
    host.reset();
    relay.reset();
    lab.reset();
  }

  std::optional<Mapping> map(std::uint16_t port, int timeoutMs = 30000) {
    std::optional<Mapping> result;
    bool answered = false;
    NetworkSetup::mapPort(port, NetworkSetup::defaultMappingLifetime, [&](std::optional<Mapping> mapping) {
      result = std::move(mapping);
      answered = true;
    });
    EXPECT_TRUE(runUntil([&] { return answered; }, timeoutMs)) << "mapPort never answered";
    return result;
  }

  bool unmap(const Mapping& mapping, std::uint16_t port) {
    bool done = false;
    NetworkSetup::unmap(mapping, port, [&] { done = true; });
    return runUntil([&] { return done; }, 30000);
  }

  // Hosts a new world with direct connections on, online through the WAN
  // relay and not announced on the local network.
  void hostWithDirect() {
    relay = std::make_unique<WanRelay>(*lab);
    ASSERT_TRUE(relay->listening());
    host = WorldHost::make();
    host->relayURL = relay->url();
    WorldLibrary::Settings settings;
    settings.localNetwork = false;
    settings.online = true;
    settings.direct = true;
    host->start(WorldLibrary().create("Isle", WorldPace::standard, GameMode::standard, DeathRule::keep, 7), settings);
    ASSERT_NE(host->boundPort(), 0);
  }

  bool logged(const std::string& text) const {
    const auto& log = host->log();
    return std::any_of(log.begin(), log.end(), [&](const auto& line) { return line.text == text; });
  }

  // The host's activity, for a failure's message.
  std::string activity() const {
    std::string all;
    for (const auto& line : host->log()) {
      all += line.text;
      all += '\n';
    }
    return all;
  }

  std::unique_ptr<RouterLab> lab;
  std::unique_ptr<WanRelay> relay;
  std::shared_ptr<WorldHost> host;
};

// The lab itself, before any of the host's code: a hand-made NAT-PMP request
// from LAN reaches miniupnpd, which answers from the gateway's port 5351
// with its public address, and nftables then forward the port to LAN.
TEST_F(RouterNetnsTest, LabRouterAnswersHandMadeNatPmpAndForwards) {
  OPEN_LAB(RouterLab::RouterOptions{});
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  timeval wait{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in gateway{};
  gateway.sin_family = AF_INET;
  gateway.sin_port = htons(5351);
  ::inet_pton(AF_INET, RouterLab::gatewayAddress, &gateway.sin_addr);

  const auto exchange = [&](const std::vector<std::uint8_t>& request) {
    std::vector<std::uint8_t> reply(64);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&gateway), sizeof gateway);
    const ssize_t got = ::recvfrom(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    reply.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    EXPECT_EQ(from.sin_addr.s_addr, gateway.sin_addr.s_addr);
    EXPECT_EQ(from.sin_port, gateway.sin_port);
    return reply;
  };
  // Map TCP 40000 to 40000 for 3600 s.
  const auto mapped = exchange({0, 2, 0, 0, 0x9c, 0x40, 0x9c, 0x40, 0, 0, 0x0e, 0x10});
  ASSERT_EQ(mapped.size(), 16u);
  EXPECT_EQ(std::vector<std::uint8_t>(mapped.begin(), mapped.begin() + 4), (std::vector<std::uint8_t>{0, 130, 0, 0}));
  EXPECT_EQ(mapped[10] << 8 | mapped[11], 40000);
  const auto address = exchange({0, 0});
  ASSERT_EQ(address.size(), 12u);
  EXPECT_EQ(std::vector<std::uint8_t>(address.begin() + 8, address.end()), (std::vector<std::uint8_t>{11, 22, 33, 1}));
  ::close(fd);

  EXPECT_TRUE(lab->forwards(40000)) << lab->ruleset();
  EXPECT_FALSE(lab->forwards(4000));
}

// Each method maps through the real router, and unmap takes the rule away
// again. UPnP is used when the router has NAT-PMP off.
TEST_F(RouterNetnsTest, MapsAndUnmapsByEachMethod) {
  struct Case {
    const char* name;
    bool natPMP;
    Mapping::Method method;
  };
  for (const Case& c :
       {Case{"NAT-PMP on", true, Mapping::Method::natPMP}, Case{"NAT-PMP off", false, Mapping::Method::upnp}}) {
    SCOPED_TRACE(c.name);
    OPEN_LAB(RouterLab::RouterOptions{.natPMP = c.natPMP});
    constexpr std::uint16_t port = 40123;

    const std::optional<Mapping> mapping = map(port);
    ASSERT_TRUE(mapping.has_value()) << lab->routerLog();
    EXPECT_EQ(mapping->method, c.method);
    EXPECT_EQ(mapping->externalPort, port);
    EXPECT_EQ(mapping->externalAddress, std::optional<std::string>(RouterLab::publicAddress));
    if (c.method == Mapping::Method::upnp) {
      ASSERT_TRUE(mapping->controlURL.has_value());
      EXPECT_EQ(mapping->controlURL->host(), QString(RouterLab::gatewayAddress));
      ASSERT_TRUE(mapping->serviceType.has_value());
      EXPECT_NE(mapping->serviceType->find("WANIPConnection"), std::string::npos);
    } else {
      EXPECT_FALSE(mapping->controlURL.has_value());
      EXPECT_FALSE(mapping->serviceType.has_value());
    }
    EXPECT_TRUE(lab->forwards(port)) << lab->ruleset();

    ASSERT_TRUE(unmap(*mapping, port)) << "unmap never finished";
    EXPECT_TRUE(runUntil([&] { return !lab->forwards(port); }, 30000)) << lab->ruleset();
  }
}

// Each mapping method in turn: miniupnpd with NAT-PMP on answers that first;
// with it off, the host falls back to UPnP.
struct ByMethod {
  bool natPMP;
  const char* method;
};
constexpr ByMethod byMethod[] = {{true, "NAT-PMP"}, {false, "UPnP"}};

// Hosting with direct connections on maps the player port, has the relay
// test it from the internet, offers it, and stop() removes the mapping.
TEST_F(RouterNetnsTest, HostingOpensDirectConnectionsAndStopRemovesTheMapping) {
  for (const ByMethod& c : byMethod) {
    SCOPED_TRACE(c.method);
    OPEN_LAB(RouterLab::RouterOptions{.natPMP = c.natPMP});
    ASSERT_NO_FATAL_FAILURE(hostWithDirect());
    const std::uint16_t port = host->boundPort();
    const std::string portText = std::to_string(port);

    ASSERT_TRUE(runUntil(
        [&] {
          return host->direct().kind != WorldHost::DirectState::Case::checking &&
                 host->direct().kind != WorldHost::DirectState::Case::off;
        },
        30000))
        << lab->routerLog();
    EXPECT_EQ(host->direct(), WorldHost::DirectState::open(RouterLab::publicAddress, std::string(c.method)))
        << host->direct().reason;
    EXPECT_TRUE(lab->forwards(port)) << lab->ruleset();
    EXPECT_EQ(relay->probedPorts, std::vector<std::uint16_t>{port});
    const QString offer = QStringLiteral(R"({"type":"direct","port":%1})").arg(port);
    EXPECT_TRUE(
        runUntil([&] { return std::count(relay->hostTexts.begin(), relay->hostTexts.end(), offer) > 0; }, 30000));
    EXPECT_TRUE(logged("The router now forwards port " + portText + " to this computer (" + c.method + ")."));
    EXPECT_TRUE(
        logged("Players can connect straight to this computer (" + std::string(RouterLab::publicAddress) + ")."));

    host->stop();
    EXPECT_EQ(host->direct(), WorldHost::DirectState::off());
    EXPECT_TRUE(runUntil([&] { return !lab->forwards(port); }, 30000)) << lab->ruleset();
  }
}

// A port the router won't forward, and one it forwards while a firewall
// behind it still turns the internet away, each close with their reason.
TEST_F(RouterNetnsTest, UnreachablePortClosesWithTheReason) {
  struct Case {
    const char* name;
    bool allowMapping;
    bool firewall;
    const char* reason;  // "%" stands for the port
  };
  for (const Case& c :
       {Case{"router refuses", false, false,
             "The router didn't accept automatic setup, and port % isn't forwarded to this computer."},
        Case{"firewall in the way", true, true,
             "The router says it forwards the port, but the internet still can't reach this computer (a second "
             "router or the firewall may be in the way)."}}) {
    SCOPED_TRACE(c.name);
    OPEN_LAB(RouterLab::RouterOptions{.allowMapping = c.allowMapping});
    ASSERT_NO_FATAL_FAILURE(hostWithDirect());
    const std::uint16_t port = host->boundPort();
    if (c.firewall) {
      // Before the event loop runs the set-up: the rule is in place when
      // the probe comes. It turns away connections to the host's port on
      // the host alone, never the host's own link out to the relay, whose
      // port the system chose as freely as the host's.
      std::string failure;
      ASSERT_TRUE(lab->gatewayNft({"insert", "rule", "inet", "filter", "forward", "ip", "daddr", RouterLab::hostAddress,
                                   "tcp", "dport", QString::number(port), "reject", "with", "tcp", "reset"},
                                  failure))
          << failure;
    }
    // The router's refusal, the UPnP search window and the probe's own time
    // limit come one after the other; a stalled machine needs the margin.
    ASSERT_TRUE(runUntil([&] { return host->direct().kind == WorldHost::DirectState::Case::closed; }, 60000))
        << host->direct().reason << '\n'
        << activity();
    std::string reason = c.reason;
    if (const auto at = reason.find('%'); at != std::string::npos) reason.replace(at, 1, std::to_string(port));
    EXPECT_EQ(host->direct().reason, reason);
    EXPECT_TRUE(logged("Direct connections aren't possible yet; join codes still work through the relay."));
    EXPECT_EQ(lab->forwards(port), c.allowMapping);
    const QString withdrawn = QStringLiteral(R"({"type":"direct","port":0})");
    EXPECT_TRUE(
        runUntil([&] { return std::count(relay->hostTexts.begin(), relay->hostTexts.end(), withdrawn) > 0; }, 30000));
  }
}

// Counts the connections made to it and drops each at once, as a
// description server that must or must not be asked.
struct CountingServer {
  QTcpServer server;
  int connections = 0;
  CountingServer() {
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        ++connections;
        socket->abort();
        socket->deleteLater();
      }
    });
  }
  QByteArray location(const char* address) const {
    return "LOCATION: http://" + QByteArray(address) + ":" + QByteArray::number(server.serverPort()) +
           "/rootDesc.xml\r\n";
  }
};

// A search answer may name only its sender: of one answer from the LAN that
// names both the answering host and a host on the WAN side, only the first
// is fetched, and the real router still maps.
TEST_F(RouterNetnsTest, SearchAnswerNamingAnotherHostIsNotFetched) {
  OPEN_LAB(RouterLab::RouterOptions{.natPMP = false});

  CountingServer sender;
  ASSERT_TRUE(sender.server.listen(QHostAddress(RouterLab::hostAddress), 0));
  CountingServer elsewhere;
  ASSERT_TRUE(
      lab->inside(Network::wan, [&] { return elsewhere.server.listen(QHostAddress(RouterLab::wanAddress), 0); }));

  // Answers from the LAN, before the router does.
  QUdpSocket rogue;
  ASSERT_TRUE(rogue.bind(QHostAddress::AnyIPv4, 1900, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
  ASSERT_TRUE(rogue.joinMulticastGroup(QHostAddress(QStringLiteral("239.255.255.250"))));
  int searches = 0;
  QObject::connect(&rogue, &QUdpSocket::readyRead, &rogue, [&] {
    while (rogue.hasPendingDatagrams()) {
      QHostAddress from;
      quint16 fromPort = 0;
      QByteArray datagram(static_cast<int>(std::max<qint64>(rogue.pendingDatagramSize(), 0)), '\0');
      rogue.readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
      if (!datagram.startsWith("M-SEARCH")) continue;
      ++searches;
      rogue.writeDatagram("HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n" +
                              sender.location(RouterLab::hostAddress) + elsewhere.location(RouterLab::wanAddress) +
                              "\r\n",
                          from, fromPort);
    }
  });

  constexpr std::uint16_t port = 40200;
  const std::optional<Mapping> mapping = map(port);
  EXPECT_GT(searches, 0);
  EXPECT_GT(sender.connections, 0);
  ASSERT_TRUE(mapping.has_value()) << lab->routerLog();
  EXPECT_EQ(mapping->method, Mapping::Method::upnp);
  ASSERT_TRUE(mapping->controlURL.has_value());
  EXPECT_EQ(mapping->controlURL->host(), QString(RouterLab::gatewayAddress));
  EXPECT_TRUE(lab->forwards(port));
  runFor(200);
  EXPECT_EQ(elsewhere.connections, 0);
  EXPECT_TRUE(unmap(*mapping, port));
}

// Hosting stops, and the program quits, while the router hangs: the
// removal waits for the router, and quitting waits (bounded) for the removal,
// so no forwarding outlives the host.
TEST_F(RouterNetnsTest, QuittingWhileTheRouterHangsLeavesNoRule) {
  for (const ByMethod& c : byMethod) {
    SCOPED_TRACE(c.method);
    OPEN_LAB(RouterLab::RouterOptions{.natPMP = c.natPMP});
    ASSERT_NO_FATAL_FAILURE(hostWithDirect());
    const std::uint16_t port = host->boundPort();
    ASSERT_TRUE(runUntil([&] { return host->direct().kind == WorldHost::DirectState::Case::open; }, 30000))
        << host->direct().reason;
    ASSERT_EQ(host->direct().method, std::optional<std::string>(c.method));
    ASSERT_TRUE(lab->forwards(port));

    lab->pauseRouter();
    host->stop();
    QObject context;
    bool heldWhileHung = false;
    QTimer::singleShot(800, &context, [&] {
      heldWhileHung = lab->forwards(port);
      lab->resumeRouter();
    });
    QElapsedTimer clock;
    clock.start();
    host->finishRemovals(5000);
    EXPECT_LT(clock.elapsed(), 4500);
    EXPECT_TRUE(heldWhileHung) << "the router removed the rule while it was stopped";
    EXPECT_FALSE(lab->forwards(port)) << lab->ruleset();
  }
}

}  // namespace
}  // namespace tolvex::hosting
