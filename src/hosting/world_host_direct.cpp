// Direct connections through the router: the mapping of the player port, its
// renewal, the port probe through the relay, and the direct offer.
//
// Every router and probe answer arrives later on the event loop, when the
// host may have stopped, hosted again or withdrawn the offer. Answers carry
// the generation they were asked in and are dropped when it is gone; a
// mapping that arrives too late is removed at once, so that no forwarding
// outlives the hosting it was made for.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <string>
#include <utility>

#include "hosting/limits.h"
#include "hosting/network_setup.h"
#include "hosting/world_host.h"
#include "net/transport/relay_config.h"
#include "net/transport/relay_transport.h"

namespace tolvex::hosting {

using NetworkSetup::Mapping;

void WorldHost::openDirect() {
  if (!isHosting()) return;
  publish(direct_, DirectState::checking(), "direct");
  const std::uint64_t offer = directSetup_.offer;
  if (directSetup_.mapping) {
    probeDirect(offer);
    return;
  }
  directSetup_.waiting.push_back(offer);
  if (!directSetup_.requesting) requestMapping();
}

void WorldHost::closeDirect() {
  ++directSetup_.offer;
  if (relayLink_) relayLink_->offerDirect(0);
  publish(direct_, DirectState::off(), "direct");
}

std::uint16_t WorldHost::directPort() const { return boundPort_ != 0 ? boundPort_ : port; }

QUrl WorldHost::probeRoot() const {
  if (!relayURL) return NetworkSetup::relayHTTP(net::RelayConfig::defaultURL());
  const std::optional<QUrl> endpoint = net::RelayConfig::urlFromText(QString::fromStdString(*relayURL));
  // No relay: there is nobody to test the port, and the probe gives no
  // result rather than asking a relay the user did not choose.
  if (!endpoint) return QUrl();
  return NetworkSetup::relayHTTP(*endpoint);
}

void WorldHost::requestMapping() {
  directSetup_.requesting = true;
  ++directSetup_.routerWork;
  const std::weak_ptr<WorldHost> weak = weak_from_this();
  const std::uint64_t hosting = directSetup_.hosting;
  const std::uint16_t mapped = directPort();
  const NetworkSetup::Router asked = router;
  NetworkSetup::mapPort(
      mapped, NetworkSetup::defaultMappingLifetime,
      [weak, hosting, mapped, asked](std::optional<Mapping> mapping) {
        const auto host = weak.lock();
        if (!host) {
          if (mapping) NetworkSetup::unmap(*mapping, mapped, {}, asked);
          return;
        }
        --host->directSetup_.routerWork;
        if (host->directSetup_.hosting != hosting) {
          if (mapping) host->removeMapping(*mapping, mapped);
          return;
        }
        host->takeMapping(std::move(mapping), mapped);
      },
      asked);
}

void WorldHost::takeMapping(std::optional<Mapping> mapping, std::uint16_t mappedPort) {
  directSetup_.requesting = false;
  if (mapping) {
    directSetup_.mapping = mapping;
    directSetup_.mappedPort = mappedPort;
    scheduleRenewal();
    // The port players use from the internet: the router may have chosen
    // another one than this computer's.
    note("The router now forwards port " + std::to_string(mapping->externalPort) + " to this computer (" +
         std::string(Mapping::text(mapping->method)) + ").");
  }
  // A line may reach an owner that stops hosting from its log callback; the
  // runs then find their generation gone.
  for (const std::uint64_t offer : std::exchange(directSetup_.waiting, {})) probeDirect(offer);
}

void WorldHost::probeDirect(std::uint64_t offer) {
  if (!isHosting() || offer != directSetup_.offer) return;
  const std::uint16_t probed = directSetup_.mapping ? directSetup_.mapping->externalPort : directPort();
  const std::weak_ptr<WorldHost> weak = weak_from_this();
  const QUrl root = probeRoot();
  if (root.isEmpty()) {
    publishProbe(offer, probed, std::nullopt);
    return;
  }
  NetworkSetup::probe(
      probed,
      [weak, offer, probed](std::optional<NetworkSetup::Probe> result) {
        if (const auto host = weak.lock()) host->publishProbe(offer, probed, result);
      },
      root);
}

void WorldHost::publishProbe(std::uint64_t offer, std::uint16_t probed,
                             const std::optional<NetworkSetup::Probe>& result) {
  if (!isHosting() || offer != directSetup_.offer) return;
  if (!result || result->ip.size() > maxProbeAddressBytes) {
    publish(direct_, DirectState::closed("Couldn't reach the relay to test it."), "direct");
    note("Direct connections: couldn't reach the relay to test them.");
    return;
  }
  const std::optional<Mapping>& mapping = directSetup_.mapping;
  if (result->reachable) {
    if (relayLink_) relayLink_->offerDirect(probed);
    std::optional<std::string> method;
    if (mapping) method = std::string(Mapping::text(mapping->method));
    publish(direct_, DirectState::open(result->ip, std::move(method)), "direct");
    note("Players can connect straight to this computer (" + result->ip + ").");
    return;
  }
  if (relayLink_) relayLink_->offerDirect(0);
  const std::string reason =
      mapping ? "The router says it forwards the port, but the internet still can't reach this computer (a second "
                "router or the firewall may be in the way)."
              : "The router didn't accept automatic setup, and port " + std::to_string(probed) +
                    " isn't forwarded to this computer.";
  publish(direct_, DirectState::closed(reason), "direct");
  note("Direct connections aren't possible yet; join codes still work through the relay.");
}

void WorldHost::scheduleRenewal() {
  cancelRenewal();
  const std::optional<Mapping>& mapping = directSetup_.mapping;
  // A UPnP forwarding without expiry lasts until it is removed.
  if (!mapping || (mapping->method == Mapping::Method::upnp && mapping->lifetime == 0)) return;
  const double seconds = std::max(mappingRenewalFloor, std::min(mapping->lifetime / 2.0, maxMappingRenewalSeconds));
  directSetup_.renewal = new QTimer(context_.get());
  directSetup_.renewal->setSingleShot(true);
  const std::weak_ptr<WorldHost> weak = weak_from_this();
  QObject::connect(directSetup_.renewal, &QTimer::timeout, context_.get(), [weak] {
    if (const auto host = weak.lock()) host->renewMapping();
  });
  directSetup_.renewal->start(static_cast<int>(std::min(seconds, maxMappingRenewalSeconds) * 1000));
}

void WorldHost::cancelRenewal() {
  // Deleted later: this may run inside the timer's own handler.
  if (directSetup_.renewal == nullptr) return;
  directSetup_.renewal->stop();
  directSetup_.renewal->deleteLater();
  directSetup_.renewal = nullptr;
}

void WorldHost::renewMapping() {
  cancelRenewal();
  if (!isHosting() || !directSetup_.mapping) return;
  ++directSetup_.routerWork;
  const std::weak_ptr<WorldHost> weak = weak_from_this();
  const std::uint64_t hosting = directSetup_.hosting;
  const std::uint16_t mapped = directSetup_.mappedPort;
  const NetworkSetup::Router asked = router;
  NetworkSetup::renew(
      *directSetup_.mapping, mapped, NetworkSetup::defaultMappingLifetime,
      [weak, hosting, mapped, asked](std::optional<Mapping> renewed) {
        const auto host = weak.lock();
        if (!host) {
          if (renewed) NetworkSetup::unmap(*renewed, mapped, {}, asked);
          return;
        }
        DirectSetup& setup = host->directSetup_;
        --setup.routerWork;
        if (setup.hosting != hosting) {
          if (renewed) host->removeMapping(*renewed, mapped);
          return;
        }
        const bool wasOffered = host->direct_.kind != DirectState::Case::off;
        if (!renewed) {
          // The router no longer grants it (a restart, another device took
          // the port): ask anew, as the set-up did, unless the offer was
          // withdrawn; the next openDirect() asks then.
          setup.mapping.reset();
          if (wasOffered) host->openDirect();
          return;
        }
        const bool moved = !setup.mapping || setup.mapping->externalPort != renewed->externalPort;
        setup.mapping = std::move(renewed);
        host->scheduleRenewal();
        // Players were told the old port; test and offer the new one.
        if (moved && wasOffered) host->openDirect();
      },
      asked);
}

void WorldHost::removeMapping(const Mapping& mapping, std::uint16_t mappedPort) {
  ++directSetup_.routerWork;
  const std::weak_ptr<WorldHost> weak = weak_from_this();
  NetworkSetup::unmap(
      mapping, mappedPort,
      [weak] {
        if (const auto host = weak.lock()) --host->directSetup_.routerWork;
      },
      router);
}

void WorldHost::endDirect() {
  ++directSetup_.hosting;
  ++directSetup_.offer;
  directSetup_.waiting.clear();
  // A request still under way is answered into a generation that is gone,
  // and its mapping is removed then.
  directSetup_.requesting = false;
  cancelRenewal();
  if (const std::optional<Mapping> mapping = std::exchange(directSetup_.mapping, std::nullopt)) {
    removeMapping(*mapping, directSetup_.mappedPort);
  }
  directSetup_.mappedPort = 0;
}

void WorldHost::finishRemovals(int timeoutMs) {
  if (QCoreApplication::instance() == nullptr) return;
  QElapsedTimer clock;
  clock.start();
  // Wakes the loop at the deadline when nothing else arrives.
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.start(std::max(timeoutMs, 0));
  while (directSetup_.routerWork > 0 && clock.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

}  // namespace tolvex::hosting
