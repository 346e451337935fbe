/*
 * Joins the parts by rewriting peer ids: events coming up get the part's index put in front, and
 * calls going down have it taken off by route(), which also picks the part. With two parts, peer
 * "abc" of the second appears as "1:abc", and a send to "1:abc" reaches parts_[1] as "abc". The
 * list of parts is fixed at construction, so an index keeps its meaning as long as the object
 * lives.
 */
#include "net/session/combined_transport.h"

#include <stdexcept>
#include <utility>

namespace tolvex::net {

namespace {

// Unlike std::isdigit, this is defined for negative char values and ignores the locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

CombinedTransport::CombinedTransport(std::vector<std::shared_ptr<NetTransport>> parts)
    : parts_(std::move(parts)), alive_(std::make_shared<CombinedTransport*>(this)) {
  // The whole list is checked before the first callback is installed, so a refused list leaves its
  // parts untouched.
  for (const auto& part : parts_) {
    if (!part) throw std::invalid_argument("A combined transport was given a part that does not exist.");
  }
  for (std::size_t index = 0; index < parts_.size(); ++index) installCallbacks(index);
}

void CombinedTransport::installCallbacks(std::size_t index) {
  const std::string prefix = std::to_string(index) + ":";
  const std::weak_ptr<CombinedTransport*> weak = alive_;
  NetTransport& part = *parts_[index];
  // Each event copies the combination's callback before calling it, so that
  // the callback may replace itself or drop the combination while it runs.
  part.onReceive = [weak, prefix](const Message& message, const std::string& peer) {
    const auto alive = weak.lock();
    if (!alive) return;
    // Looked up at each event, so the owner may set or change onReceive after construction.
    const ReceiveCallback callback = (*alive)->onReceive;
    // The lock keeps the stored address alive, not the combination, so nothing may go through
    // *alive once the callback has run.
    if (callback) callback(message, prefix + peer);
  };
  const auto forward = [&](PeerCallback NetTransport::*event) {
    // The same member pointer names the slot filled on the part and the one read on the
    // combination.
    part.*event = [weak, prefix, event](const std::string& peer) {
      const auto alive = weak.lock();
      if (!alive) return;
      const PeerCallback callback = (**alive).*event;
      if (callback) callback(prefix + peer);
    };
  };
  forward(&NetTransport::onPeerLeft);
  forward(&NetTransport::onPeerJoined);
  forward(&NetTransport::onPeerFellBehind);
}

std::vector<std::string> CombinedTransport::connectedPeers() const {
  std::vector<std::string> peers;
  for (std::size_t index = 0; index < parts_.size(); ++index) {
    const std::string prefix = std::to_string(index) + ":";
    for (const auto& peer : parts_[index]->connectedPeers()) peers.push_back(prefix + peer);
  }
  return peers;
}

void CombinedTransport::send(const Message& message, const std::string& peer, bool reliable) {
  const auto target = route(peer, parts_.size());
  if (!target) return;
  parts_[target->part]->send(message, std::string(target->innerID), reliable);
}

void CombinedTransport::disconnect(const std::string& peer) {
  const auto target = route(peer, parts_.size());
  if (!target) return;
  parts_[target->part]->disconnect(std::string(target->innerID));
}

void CombinedTransport::disconnectAfterSending(const std::string& peer) {
  const auto target = route(peer, parts_.size());
  if (!target) return;
  parts_[target->part]->disconnectAfterSending(std::string(target->innerID));
}

void CombinedTransport::vouchFor(const std::string& peer) {
  const auto target = route(peer, parts_.size());
  if (!target) return;
  parts_[target->part]->vouchFor(std::string(target->innerID));
}

std::string CombinedTransport::source(const std::string& peer) const {
  const auto target = route(peer, parts_.size());
  if (!target) return {};
  std::string inner = parts_[target->part]->source(std::string(target->innerID));
  if (inner.empty()) return {};
  // Built from the parsed index, so "+1:abc" and "01:abc" both give the prefix "1:".
  return std::to_string(target->part) + ":" + inner;
}

std::optional<CombinedTransport::Route> CombinedTransport::route(std::string_view peer, std::size_t partCount) {
  const auto colon = peer.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view index = peer.substr(0, colon);
  bool negative = false;
  if (!index.empty() && (index.front() == '+' || index.front() == '-')) {
    negative = index.front() == '-';
    index.remove_prefix(1);
  }
  if (index.empty()) return std::nullopt;
  // The value stops growing once it reaches partCount: any larger number
  // names no part all the same, and so no length of digits can overflow.
  std::size_t value = 0;
  for (const char c : index) {
    if (!isDigit(c)) return std::nullopt;
    // With two parts, "123" goes 1, 12 and stays at 12, which the check below refuses.
    if (value < partCount) value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (value >= partCount) return std::nullopt;
  // "-0" is zero; any other negative number names no part.
  if (negative && value != 0) return std::nullopt;
  // innerID points into the caller's string and must not outlive it. Later colons stay in it:
  // "0:1:abc" gives part 0 and "1:abc", so combinations can be nested.
  return Route{value, peer.substr(colon + 1)};
}

}  // namespace tolvex::net
