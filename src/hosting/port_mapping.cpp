#include "hosting/port_mapping.h"

#include "hosting/http_exchange.h"
#include "hosting/nat_pmp.h"
#include "hosting/network_setup.h"
#include "hosting/upnp.h"

namespace tolvex::hosting::NetworkSetup {

namespace {

// The gateway to ask over NAT-PMP: the router's own when one is given,
// otherwise the default route's; absent when neither is an IPv4 address
// a request may go to.
std::optional<QHostAddress> natPMPGateway(const Router& router) {
  if (router.gateway) {
    if (!NatPMP::usableGateway(*router.gateway)) return std::nullopt;
    return router.gateway;
  }
  const auto text = gateway(router.routeTable);
  if (!text) return std::nullopt;
  return NatPMP::gatewayAddress(*text);
}

void refuse(MappingCallback done) { deliver<std::optional<Mapping>>(std::move(done), std::nullopt); }

void finished(std::function<void()> done) {
  if (done) deliver<bool>([done = std::move(done)](bool) { done(); }, true);
}

}  // namespace

std::string_view Mapping::text(Method method) { return method == Method::natPMP ? "NAT-PMP" : "UPnP"; }

std::optional<Mapping::Method> Mapping::methodNamed(std::string_view text) {
  if (text == "NAT-PMP") return Method::natPMP;
  if (text == "UPnP") return Method::upnp;
  return std::nullopt;
}

void mapPort(std::uint16_t port, std::uint32_t lifetime, MappingCallback done, const Router& router) {
  // Port 0 names no port to forward (to NAT-PMP with lifetime 0 it means
  // every mapping of this computer).
  if (port == 0 || lifetime == 0) return refuse(std::move(done));
  const auto gateway = natPMPGateway(router);
  if (!gateway) return UPnP::map(port, lifetime, router, std::move(done));
  NatPMP::map(*gateway, router.natPMPPort, port, lifetime,
              [port, lifetime, router, done = std::move(done)](std::optional<Mapping> mapping) {
                if (mapping) return done(std::move(mapping));
                UPnP::map(port, lifetime, router, done);
              });
}

void renew(const Mapping& mapping, std::uint16_t port, std::uint32_t lifetime, MappingCallback done,
           const Router& router) {
  if (port == 0 || lifetime == 0) return refuse(std::move(done));
  if (mapping.method == Mapping::Method::upnp) return UPnP::renew(mapping, port, lifetime, router, std::move(done));
  const auto gateway = natPMPGateway(router);
  if (!gateway) return refuse(std::move(done));
  NatPMP::map(*gateway, router.natPMPPort, port, lifetime, std::move(done));
}

void unmap(const Mapping& mapping, std::uint16_t port, std::function<void()> done, const Router& router) {
  if (mapping.method == Mapping::Method::upnp) {
    // Without its service the mapping cannot be named to the router.
    if (!mapping.controlURL || !mapping.serviceType) return finished(std::move(done));
    return UPnP::unmap(mapping, done ? std::move(done) : std::function<void()>([] {}));
  }
  const auto gateway = natPMPGateway(router);
  if (port == 0 || !gateway) return finished(std::move(done));
  NatPMP::map(*gateway, router.natPMPPort, port, 0, [done = std::move(done)](std::optional<Mapping>) {
    if (done) done();
  });
}

}  // namespace tolvex::hosting::NetworkSetup
