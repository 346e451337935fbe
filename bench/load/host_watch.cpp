#include "host_watch.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <string_view>

#include "hosting/world_host.h"
#include "hosting/world_library.h"
#include "net/transport/relay_transport.h"

namespace tolvex::bench::load {

namespace {

// A listener that could not be opened is tried again this soon.
constexpr int reopenRetryMs = 100;
constexpr int relayLookMs = 250;
constexpr std::string_view unreadPrefix = "Unread ";

}  // namespace

OfferDesk::OfferDesk(hosting::WorldHost& host, hosting::WorldLibrary& library) : host_(host), library_(library) {
  open();
}

OfferDesk::~OfferDesk() {
  *alive_ = false;
  host_.stopReceiving();
}

void OfferDesk::open() {
  const std::weak_ptr<bool> alive = alive_;
  try {
    host_.startReceiving(library_, [this, alive](const std::filesystem::path&) {
      const auto live = alive.lock();
      if (!live || !*live) return;
      ++stored_;
      port_ = 0;
      open();
    });
  } catch (const std::exception&) {
    QTimer::singleShot(reopenRetryMs, &context_, [this, alive] {
      const auto live = alive.lock();
      if (live && *live) open();
    });
    return;
  }
  const std::uint16_t port = host_.receivingPort();
  if (port == port_) return;
  port_ = port;
  if (onPort) onPort(port_);
}

void NeverReadWatch::take(const std::string& line, double now) {
  if (!line.starts_with(unreadPrefix)) return;
  std::size_t end = unreadPrefix.size();
  while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
  if (end == unreadPrefix.size()) return;
  const std::string_view rest = std::string_view(line).substr(end);
  Player& player = players_[line.substr(0, end)];
  if (rest.starts_with(" joined (")) {
    ++tally_.welcomed;
    if (player.in) return;
    player.in = true;
    player.since = now;
    ++tally_.attempts;
    tally_.maxHeld = std::max(tally_.maxHeld, ++held_);
  } else if (rest == " left" && player.in) {
    player.in = false;
    --held_;
    ++tally_.closedByHost;
    tally_.sample(now - player.since);
  }
}

Tally NeverReadWatch::tally(double now, double heldPastSeconds) const {
  Tally result = tally_;
  for (const auto& [name, player] : players_) {
    if (player.in && now - player.since > heldPastSeconds) ++result.unanswered;
  }
  return result;
}

RelayPeerWatch::RelayPeerWatch(hosting::WorldHost& host,
                               std::function<void(const std::vector<std::string>&)> onForgotten)
    : host_(host), onForgotten_(std::move(onForgotten)) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
  timer_.start(relayLookMs);
}

void RelayPeerWatch::look() {
  std::set<std::string> now;
  if (const net::RelayTransport* link = host_.relayLink()) {
    for (auto& peer : link->connectedPeers()) now.insert(std::move(peer));
  }
  std::vector<std::string> gone;
  std::set_difference(known_.begin(), known_.end(), now.begin(), now.end(), std::back_inserter(gone));
  known_ = std::move(now);
  if (!gone.empty() && onForgotten_) onForgotten_(gone);
}

}  // namespace tolvex::bench::load
