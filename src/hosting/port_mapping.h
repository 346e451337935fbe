// Router port mapping: asks the home router to forward the player port to
// this computer, first with NAT-PMP to the default gateway, then with UPnP
// Internet Gateway Device control, and removes the forwarding again.
//
// Everything runs on the main thread's event loop: the UDP exchanges and the
// multicast search use non-blocking sockets and timers, HTTP goes through
// Qt's network access. Nothing throws; every failure gives an absent result.
// Results arrive on the event loop, never from inside the starting call.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::hosting::NetworkSetup {

// A router port mapping as the router granted it.
struct Mapping {
  enum class Method { natPMP, upnp };

  Method method = Method::natPMP;
  // The router's public port that forwards to this computer; a router may
  // grant another port than the one asked for.
  std::uint16_t externalPort = 0;
  std::optional<std::string> externalAddress;
  // UPnP only: the WAN connection service that holds the mapping.
  std::optional<QUrl> controlURL;
  std::optional<std::string> serviceType;
  // Seconds the router granted; 0 for a UPnP mapping without expiry. Not
  // part of the mapping's identity.
  std::uint32_t lifetime = 0;

  Mapping() = default;
  Mapping(Method method, std::uint16_t externalPort, std::optional<std::string> externalAddress,
          std::optional<QUrl> controlURL, std::optional<std::string> serviceType)
      : method(method),
        externalPort(externalPort),
        externalAddress(std::move(externalAddress)),
        controlURL(std::move(controlURL)),
        serviceType(std::move(serviceType)) {}

  friend bool operator==(const Mapping& a, const Mapping& b) {
    return a.method == b.method && a.externalPort == b.externalPort && a.externalAddress == b.externalAddress &&
           a.controlURL == b.controlURL && a.serviceType == b.serviceType;
  }

  // "NAT-PMP" or "UPnP".
  static std::string_view text(Method method);
  // The method a text names; none for any other text.
  static std::optional<Method> methodNamed(std::string_view text);
};

// The lifetime asked for when none is given.
inline constexpr std::uint32_t defaultMappingLifetime = 3600;

// Where and how fast the router is asked. The defaults are the protocols'
// own; tests point them at routers of their own and shorten nothing else.
struct Router {
  // The routing table that names the default gateway and this computer's
  // interface on its subnet.
  QString routeTable = QStringLiteral("/proc/net/route");
  // The gateway to ask over NAT-PMP instead of the routing table's.
  std::optional<QHostAddress> gateway;
  std::uint16_t natPMPPort = 5351;
  QHostAddress ssdpGroup = QHostAddress(QStringLiteral("239.255.255.250"));
  std::uint16_t ssdpPort = 1900;
  // The address the router should forward to instead of the routing
  // table's interface address.
  std::optional<QString> localAddress;
};

using MappingCallback = std::function<void(std::optional<Mapping>)>;

// Maps `port` for `lifetime` seconds: NAT-PMP when there is a gateway, then
// UPnP. A lifetime of 0 is refused (absent): NAT-PMP reads it as a removal
// and UPnP as a forwarding without end; removal is unmap().
void mapPort(std::uint16_t port, std::uint32_t lifetime, MappingCallback done, const Router& router = Router());

// Asks again for the mapping by the method that made it, so that it lasts
// another `lifetime` seconds; the renewed mapping, or absent when the router
// no longer grants it.
void renew(const Mapping& mapping, std::uint16_t port, std::uint32_t lifetime, MappingCallback done,
           const Router& router = Router());

// Removes the mapping by the method that made it; `done` runs once the
// router answered or gave up.
void unmap(const Mapping& mapping, std::uint16_t port, std::function<void()> done = {},
           const Router& router = Router());

}  // namespace tolvex::hosting::NetworkSetup
