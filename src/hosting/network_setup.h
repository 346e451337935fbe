// What the host can learn about its network surroundings: its address on the
// local network, the default gateway, the firewall, whether the relay answers
// and whether a port of this computer can be reached from the internet.
//
// Nothing here throws and nothing blocks the event loop: files are read at
// once (they are small and local), programs and HTTP requests run
// asynchronously with a time limit and report to a callback on the main
// thread, never from inside the call that started them. Every failure gives
// an absent result, false or empty text.
#pragma once

#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hosting/limits.h"
#include "json/json.h"

namespace tolvex::hosting::NetworkSetup {

// The relay's answer to a port probe.
struct Probe {
  bool reachable = false;  // the relay could open a TCP connection to the port
  std::string ip;          // this computer's public address as the relay saw it

  static constexpr auto jsonFields() {
    return json::fields(json::field("reachable", &Probe::reachable), json::field("ip", &Probe::ip));
  }
  friend bool operator==(const Probe&, const Probe&) = default;
};

// Where the checks look; the defaults are the real system's, tests point them
// at fixtures.
struct Sources {
  QString routeTable = QStringLiteral("/proc/net/route");
  QString ufwConfig = QStringLiteral("/etc/ufw/ufw.conf");
  QString ufwDefaults = QStringLiteral("/etc/default/ufw");
  QString firewallCmd = QStringLiteral("firewall-cmd");
  int commandTimeoutMs = hosting::commandTimeoutMs;
};

// The relay's HTTP(S) root for a relay WebSocket endpoint: "ws" becomes
// "http", anything else "https"; no path, no user information. The built-in
// root when the endpoint cannot be turned into one.
QUrl relayHTTP(const QUrl& endpoint);
// The same for RelayConfig::defaultURL.
QUrl relayHTTP();
QUrl builtInRelayRoot();

// The probe request for `port` under a relay root; empty when none results.
QUrl probeURL(const QUrl& root, std::uint16_t port);

// Whether the relay root answers with a body containing "relay", whatever
// the HTTP status.
void relayReachable(std::function<void(bool)> done, const QUrl& root = relayHTTP());

// Asks the relay whether `port` of this computer can be reached.
void probe(std::uint16_t port, std::function<void(std::optional<Probe>)> done, const QUrl& root = relayHTTP());

// One IPv4 address of a network interface, as listed by the system.
struct InterfaceAddress {
  QString interface;
  QString address;  // numeric IPv4 text
  bool up = false;
  bool loopback = false;
};

// The interface of the default route (lowest metric among several), never
// loopback; absent when there is no default route.
std::optional<QString> defaultRouteInterface(const QString& routeTable = Sources().routeTable);

// The address to show: the first usable address of `preferred`, otherwise
// the first usable address of any interface. Usable: up, not loopback, not
// link-local (169.254.x.x).
std::optional<QString> chooseLocalAddress(const std::vector<InterfaceAddress>& addresses,
                                          const std::optional<QString>& preferred);

// The machine's IPv4 interface addresses in the system's order.
std::vector<InterfaceAddress> interfaceAddresses();

// This computer's address on the local network.
std::optional<QString> localAddress(const QString& routeTable = Sources().routeTable);

// The default route's gateway address text.
std::optional<QString> gateway(const QString& routeTable = Sources().routeTable);

// Whether a firewall is on; absent when neither ufw's settings nor firewalld
// can tell.
void firewallOn(std::function<void(std::optional<bool>)> done, const Sources& sources = Sources());

// Whether the firewall turns away every incoming connection not explicitly
// allowed: for ufw, enabled with a default incoming policy of DROP or
// REJECT; for firewalld, panic mode on. False when it cannot be told.
void firewallBlocksAll(std::function<void(bool)> done, const Sources& sources = Sources());

}  // namespace tolvex::hosting::NetworkSetup
