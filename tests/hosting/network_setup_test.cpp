#include "hosting/network_setup.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "net/transport/event_loop.h"

namespace tolvex::hosting {
namespace {

using net::testing::runUntil;
using NetworkSetup::InterfaceAddress;
using NetworkSetup::Probe;

// An HTTP server on 127.0.0.1 that answers every request with one canned
// response, or never answers when the response is empty.
class CannedServer {
 public:
  // Port 0 lets the system pick a free port, so endpoint() has a real port to name only once
  // listen() has run here.
  explicit CannedServer(QByteArray response) : response_(std::move(response)) {
    server_.listen(QHostAddress::LocalHost, 0);
    // The accepted sockets are children of server_, so destroying the CannedServer also ends
    // connections that were never answered.
    QObject::connect(&server_, &QTcpServer::newConnection, [this]() {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
          // A request may arrive in pieces, so the bytes are gathered until the blank line that
          // ends the headers. An empty response_ returns here too and leaves the connection open,
          // which is how a silent server is played.
          request_ += socket->readAll();
          if (!request_.contains("\r\n\r\n") || response_.isEmpty()) return;
          socket->write(response_);
          // Closes only after the pending bytes are written. The close is also what ends a
          // response that carries no Content-Length.
          socket->disconnectFromHost();
        });
      }
    });
  }

  // The relay endpoint a host would be given for this server.
  QUrl endpoint() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/socket").arg(server_.serverPort())); }
  QByteArray requestLine() const { return request_.left(request_.indexOf("\r\n")); }

 private:
  QTcpServer server_;
  QByteArray response_;
  // Gathers the bytes of every connection and is never cleared, so requestLine() shows the first
  // request only. Use a new server for each request to be checked.
  QByteArray request_;
};

// The reason phrase is "X" for any status, so a case can only turn on the number and the body.
QByteArray httpResponse(int status, const QByteArray& body) {
  return "HTTP/1.1 " + QByteArray::number(status) +
         " X\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// T has to be named by the caller, since it can't be deduced from a lambda. An empty result means
// no answer came in time. When T is itself an optional there are two layers: the outer one says
// whether the callback ran, the inner one what it said.
template <typename T>
std::optional<T> awaitFromEventLoop(const std::function<void(std::function<void(T)>)>& start,
                                    int milliseconds = 15000) {
  // Shared with the callback, so an answer that comes after the wait has given up still writes to
  // live memory.
  auto result = std::make_shared<std::optional<T>>();
  start([result](T value) { *result = std::move(value); });
  // Checked before the event loop runs: a callback must come later, never from within the call
  // that asked for it.
  EXPECT_FALSE(result->has_value()) << "answered from inside the call";
  runUntil([&] { return result->has_value(); }, milliseconds);
  return *result;
}

// Both firewall answers for one set of sources, each as the event loop
// delivers it.
void expectFirewall(const NetworkSetup::Sources& sources, std::optional<bool> on, bool blocksAll) {
  const auto answeredOn =
      awaitFromEventLoop<std::optional<bool>>([&](auto done) { NetworkSetup::firewallOn(done, sources); });
  // ASSERT leaves only this helper, so the caller's loop still goes on to its next case.
  ASSERT_TRUE(answeredOn.has_value());
  EXPECT_EQ(*answeredOn, on);
  const auto blocks = awaitFromEventLoop<bool>([&](auto done) { NetworkSetup::firewallBlocksAll(done, sources); });
  ASSERT_TRUE(blocks.has_value());
  EXPECT_EQ(*blocks, blocksAll);
}

// Replaces a file of the same name, so a loop can reuse one path. The file is closed on return, so
// its text is complete when the path is read or run.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
  const QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
  return path;
}

// ---- Relay ----

TEST(NetworkSetupRelay, RootComesFromTheEndpoint) {
  // ws becomes http and wss https; another scheme with a host becomes https. The port and query
  // stay, while path and user info go. Without a host, as in the last two cases, the built-in root
  // is the answer.
  struct Case {
    const char* endpoint;
    const char* root;
  } cases[] = {
      {"ws://relay.example:9000/socket/x", "http://relay.example:9000"},
      {"wss://relay.example/socket", "https://relay.example"},
      {"ws://user:secret@relay.example:81/s?room=1", "http://relay.example:81?room=1"},
      {"tcp://relay.example/", "https://relay.example"},
      {"", "https://relay.tolvexhost.net"},
      {"/only/a/path", "https://relay.tolvexhost.net"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    const QUrl root = NetworkSetup::relayHTTP(QUrl(QString::fromUtf8(c.endpoint)));
    EXPECT_EQ(root.toString().toStdString(), c.root);
    EXPECT_TRUE(root.userInfo().isEmpty());
  }
  EXPECT_EQ(NetworkSetup::builtInRelayRoot().toString().toStdString(), "https://relay.tolvexhost.net");
}

TEST(NetworkSetupRelay, ProbeURLReplacesPathAndQuery) {
  // The root's own "room=1" must not survive beside the port, since relayHTTP() lets a query
  // through.
  const QUrl url = NetworkSetup::probeURL(QUrl(QStringLiteral("http://relay.example:81?room=1")), 45670);
  EXPECT_EQ(url.toString().toStdString(), "http://relay.example:81/probe?port=45670");
  // An empty root stays empty instead of turning into a relative "/probe?port=1".
  EXPECT_TRUE(NetworkSetup::probeURL(QUrl(), 1).isEmpty());
}

TEST(NetworkSetupRelay, ReachableWhenTheBodyNamesTheRelay) {
  // The word sits at the very end of a body over 70 KiB, so only the size can make the answer
  // false. The case without Content-Length shows its size only as the bytes arrive.
  const QByteArray big = QByteArray(70 * 1024, 'x') + "relay";
  struct Case {
    const char* name;
    QByteArray response;
    bool reachable;
  } cases[] = {
      {"ok with relay", httpResponse(200, "tolvex relay ok"), true},
      {"server error with relay", httpResponse(500, "relay is sad"), true},
      {"only capitalised", httpResponse(200, "Relay"), false},
      {"no relay", httpResponse(404, "not found"), false},
      {"oversized", httpResponse(200, big), false},
      {"oversized without length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big, false},
  };
  // The status doesn't matter, as the 500 case shows, but the word must be in lower case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CannedServer server(c.response);
    const auto reachable = awaitFromEventLoop<bool>(
        [&](auto done) { NetworkSetup::relayReachable(done, NetworkSetup::relayHTTP(server.endpoint())); });
    ASSERT_TRUE(reachable.has_value());
    EXPECT_EQ(*reachable, c.reachable);
    EXPECT_EQ(server.requestLine().toStdString(), "GET / HTTP/1.1");
  }
}

TEST(NetworkSetupRelay, UnreachableWithoutAnAnswer) {
  QUrl closed;
  {
    // Lives just long enough to be given a port. Once it is destroyed nothing listens there, so
    // the connection is refused.
    CannedServer gone(httpResponse(200, "relay"));
    closed = NetworkSetup::relayHTTP(gone.endpoint());
  }
  const auto refused = awaitFromEventLoop<bool>([&](auto done) { NetworkSetup::relayReachable(done, closed); });
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(*refused);

  CannedServer silent(QByteArray{});
  QElapsedTimer clock;
  clock.start();
  const auto timedOut = awaitFromEventLoop<bool>(
      [&](auto done) { NetworkSetup::relayReachable(done, NetworkSetup::relayHTTP(silent.endpoint())); });
  ASSERT_TRUE(timedOut.has_value());
  EXPECT_FALSE(*timedOut);
  // The lower bound shows that the time limit ended the wait and not an early error, with 100 ms
  // of slack for the timer. The limit must also stay below the helper's 15 s, or no answer would
  // be seen at all.
  EXPECT_GE(clock.elapsed(), relayReachableTimeoutMs - 100);
}

// Both fields must be there with the right types: 1 is not accepted for true, while the extra
// "took" is ignored. The oversized answer is well-formed JSON, so it fails on size alone.
TEST(NetworkSetupRelay, ProbeReadsTheAnswerWhateverTheStatus) {
  struct Case {
    const char* name;
    QByteArray response;
    std::optional<Probe> probe;
  } cases[] = {
      {"reachable", httpResponse(200, R"({"reachable":true,"ip":"203.0.113.7","took":12})"),
       Probe{true, "203.0.113.7"}},
      {"error status", httpResponse(502, R"({"reachable":false,"ip":"203.0.113.8"})"), Probe{false, "203.0.113.8"}},
      {"lacking ip", httpResponse(200, R"({"reachable":true})"), std::nullopt},
      {"not json", httpResponse(200, "relay"), std::nullopt},
      {"wrong type", httpResponse(200, R"({"reachable":1,"ip":"x"})"), std::nullopt},
      {"oversized", httpResponse(200, R"({"reachable":true,"ip":")" + QByteArray(70 * 1024, '1') + "\"}"),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CannedServer server(c.response);
    // Tells an answer of nullopt from no answer yet.
    bool answered = false;
    std::optional<Probe> probe;
    NetworkSetup::probe(
        45670,
        [&](std::optional<Probe> value) {
          answered = true;
          probe = std::move(value);
        },
        NetworkSetup::relayHTTP(server.endpoint()));
    ASSERT_TRUE(runUntil([&] { return answered; }, 15000));
    EXPECT_EQ(probe, c.probe);
    EXPECT_EQ(server.requestLine().toStdString(), "GET /probe?port=45670 HTTP/1.1");
  }
}

// ---- Route table ----

// Columns as the kernel writes them; addresses are in the machine's byte
// order, so these fixtures are for little-endian machines.
constexpr const char* routeHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// An address is read from its last byte: 0102A8C0 holds C0, A8, 02, 01, which is 192, 168, 2, 1.
// Flag bit 1 means the route is up and bit 2 that it has a gateway. So 0002 is passed over despite
// its lower metric of 100, and 0001 on wg0 gives an interface but no gateway.
TEST(NetworkSetupRoutes, DefaultRouteGivesInterfaceAndGateway) {
  struct Case {
    const char* name;
    std::string rows;
    std::optional<QString> interface;
    std::optional<QString> gateway;
  } cases[] = {
      {"default route",
       "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
       "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
       QStringLiteral("eth0"), QStringLiteral("192.168.2.1")},
      {"none", "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", std::nullopt, std::nullopt},
      {"loopback only", "lo\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", std::nullopt, std::nullopt},
      {"several, lowest metric wins",
       "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
       "enp3s0\t00000000\t01000A0A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       QStringLiteral("enp3s0"), QStringLiteral("10.10.0.1")},
      {"route down is passed over",
       "eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n"
       "wg0\t00000000\t00000000\t0001\t0\t0\t200\t00000000\t0\t0\t0\n",
       QStringLiteral("wg0"), std::nullopt},
      {"malformed lines", "eth0\tnothex\t0102A8C0\t0003\t0\t0\t100\t00000000\n\n\x01\x02 garbage\n", std::nullopt,
       std::nullopt},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = writeFile(dir, QStringLiteral("route"), QByteArray(routeHeader) + c.rows.c_str());
    EXPECT_EQ(NetworkSetup::defaultRouteInterface(path), c.interface);
    EXPECT_EQ(NetworkSetup::gateway(path), c.gateway);
  }
  EXPECT_EQ(NetworkSetup::gateway(dir.filePath(QStringLiteral("missing"))), std::nullopt);
  // The good row comes first and the padding alone takes the file past the limit, so a reader that
  // merely cut the file off there would still find a gateway. The whole table has to be refused.
  const QString huge = writeFile(dir, QStringLiteral("huge"),
                                 QByteArray(routeHeader) + "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\n" +
                                     QByteArray(maxRouteTableBytes, ' '));
  EXPECT_EQ(NetworkSetup::gateway(huge), std::nullopt);
}

// The preferred interface wins wherever it is listed, but only with a usable address. With just a
// link-local one on eth0, the choice falls to wlan0.
TEST(NetworkSetupRoutes, LocalAddressPrefersTheDefaultInterface) {
  auto entry = [](const char* name, const char* address, bool up = true, bool loopback = false) {
    return InterfaceAddress{QString::fromUtf8(name), QString::fromUtf8(address), up, loopback};
  };
  struct Case {
    const char* name;
    std::vector<InterfaceAddress> addresses;
    std::optional<QString> preferred;
    std::optional<QString> result;
  } cases[] = {
      {"preferred listed later",
       {entry("docker0", "172.17.0.1"), entry("eth0", "192.168.1.20")},
       QStringLiteral("eth0"),
       QStringLiteral("192.168.1.20")},
      {"preferred only link-local",
       {entry("eth0", "169.254.3.4"), entry("wlan0", "10.0.0.5")},
       QStringLiteral("eth0"),
       QStringLiteral("10.0.0.5")},
      {"loopback and down skipped",
       {entry("lo", "127.0.0.1", true, true), entry("eth1", "10.1.1.1", false), entry("eth2", "10.2.2.2")},
       std::nullopt,
       QStringLiteral("10.2.2.2")},
      {"nothing usable",
       {entry("lo", "127.0.0.1", true, true), entry("eth0", "169.254.1.1")},
       QStringLiteral("eth0"),
       std::nullopt},
      {"empty", {}, QStringLiteral("eth0"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NetworkSetup::chooseLocalAddress(c.addresses, c.preferred), c.result);
  }
}

TEST(NetworkSetupRoutes, LocalAddressOfThisMachinesInterface) {
  const auto addresses = NetworkSetup::interfaceAddresses();
  // Takes the first address that is up, not loopback and not link-local, the same rule
  // chooseLocalAddress() is held to above. Loosening one without the other would make this test
  // depend on the machine.
  const auto usable = std::find_if(addresses.begin(), addresses.end(), [](const InterfaceAddress& a) {
    return a.up && !a.loopback && !a.address.startsWith(QLatin1String("169.254."));
  });
  if (usable == addresses.end()) GTEST_SKIP() << "no interface other than loopback";
  QTemporaryDir dir;
  // Only the interface name comes from this machine; the gateway is made up. Naming that interface
  // as the default route makes its first usable address the expected one.
  const QString route = writeFile(
      dir, QStringLiteral("route"),
      QByteArray(routeHeader) + usable->interface.toUtf8() + "\t00000000\t0102A8C0\t0003\t0\t0\t1\t00000000\n");
  EXPECT_EQ(NetworkSetup::localAddress(route), usable->address);
}

// ---- Firewall ----

TEST(NetworkSetupFirewall, UfwSettingsDecide) {
  // Blocking everything takes both an enabled ufw and a DROP or REJECT policy, so "disabled, drop"
  // blocks nothing. Without an ENABLED line the state is unknown, not off.
  struct Case {
    const char* name;
    QByteArray config;
    QByteArray defaults;
    std::optional<bool> on;
    bool blocksAll;
  } cases[] = {
      {"enabled, drop", "# comment\nENABLED=yes\nLOGLEVEL=low\n", "DEFAULT_INPUT_POLICY=\"DROP\"\n", true, true},
      {"enabled, reject", "ENABLED=yes\n", "DEFAULT_INPUT_POLICY=\"REJECT\"\n", true, true},
      {"enabled, accept", "ENABLED=yes\n", "DEFAULT_INPUT_POLICY=\"ACCEPT\"\n", true, false},
      {"disabled, drop", "ENABLED=no\n", "DEFAULT_INPUT_POLICY=\"DROP\"\n", false, false},
      {"last line counts", "ENABLED=no\nENABLED=yes\n", "", true, false},
      {"no enabled line", "LOGLEVEL=low\n", "DEFAULT_INPUT_POLICY=\"DROP\"\n", std::nullopt, false},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkSetup::Sources sources;
    sources.ufwConfig = writeFile(dir, QStringLiteral("ufw.conf"), c.config);
    sources.ufwDefaults = writeFile(dir, QStringLiteral("ufw"), c.defaults);
    // Names no existing file, so a firewalld on the test machine can't supply the answer.
    sources.firewallCmd = dir.filePath(QStringLiteral("no-such-firewall-cmd"));
    expectFirewall(sources, c.on, c.blocksAll);
  }
}

// Only a clear "running" or "not running" settles the state. Other output, a hang or a flood
// leaves it unknown, and an unknown state never counts as blocking. The hanging script uses exec
// so that the process started is the sleep itself, with no shell in between.
TEST(NetworkSetupFirewall, FirewalldAnswersWhenUfwIsAbsent) {
  struct Case {
    const char* name;
    const char* script;  // body of a stand-in firewall-cmd
    std::optional<bool> on;
    bool blocksAll;
  } cases[] = {
      {"running, panic", "case \"$1\" in --state) echo running;; --query-panic) echo yes;; esac\n", true, true},
      {"running", "case \"$1\" in --state) echo running;; --query-panic) echo no;; esac\n", true, false},
      {"not running", "echo 'not running' >&2; exit 252\n", false, false},
      {"other output", "echo 'Authorization failed.'\nexit 1\n", std::nullopt, false},
      {"hangs", "exec sleep 30\n", std::nullopt, false},
      {"floods", "head -c 200000 /dev/zero | tr '\\0' y; echo running\n", std::nullopt, false},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkSetup::Sources sources;
    sources.ufwConfig = dir.filePath(QStringLiteral("no-ufw.conf"));
    // The index gives each script a name of its own. The permissions set below take away writing,
    // so an ordinary user couldn't overwrite one shared file in the next case.
    sources.firewallCmd =
        writeFile(dir, QStringLiteral("firewall-cmd-%1").arg(&c - cases), QByteArray("#!/bin/sh\n") + c.script);
    QFile::setPermissions(sources.firewallCmd, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Keeps the hanging case short: two questions at 500 ms each stay well under the 5 s checked
    // below, while waiting for the script itself would take 30 s.
    sources.commandTimeoutMs = 500;
    QElapsedTimer clock;
    clock.start();
    expectFirewall(sources, c.on, c.blocksAll);
    EXPECT_LT(clock.elapsed(), 5000);
  }

  // With neither firewall to ask, the answer is unknown and not "off".
  NetworkSetup::Sources missing;
  missing.ufwConfig = dir.filePath(QStringLiteral("no-ufw.conf"));
  missing.firewallCmd = dir.filePath(QStringLiteral("no-such-firewall-cmd"));
  expectFirewall(missing, std::nullopt, false);
}

}  // namespace
}  // namespace tolvex::hosting
