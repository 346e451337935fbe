/*
 * Joins transports by direct calls: sending appends to the receiver's inbox, and the receiver's
 * own delivery later passes those messages to its callback. A delayed disconnect is queued beside
 * the inbox with a position in it, and delivery merges the two queues so that the leave is
 * reported in its place among the messages.
 */
#include "net/session/loopback_transport.h"

#include <limits>

#include "ecs/components/saturating.h"

namespace tolvex::net {

namespace {

// Clamps before the cast, so a size above the signed maximum cannot turn negative and lower the
// byte totals.
std::int64_t byteCount(std::size_t size) {
  constexpr auto most = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(size < most ? size : most);
}

}  // namespace

LoopbackTransport::LoopbackTransport(std::string id) : localID_(std::move(id)) {}

void LoopbackTransport::connect(const std::shared_ptr<LoopbackTransport>& a,
                                const std::shared_ptr<LoopbackTransport>& b) {
  if (!a || !b) return;
  a->peers_[b->localID_] = b;
  b->peers_[a->localID_] = a;
}

std::vector<std::string> LoopbackTransport::connectedPeers() const {
  std::vector<std::string> ids;
  ids.reserve(peers_.size());
  for (const auto& [id, peer] : peers_) ids.push_back(id);
  return ids;
}

void LoopbackTransport::send(const Message& message, const std::string& peer, bool /*reliable*/) {
  const auto found = peers_.find(peer);
  if (found == peers_.end()) return;
  const std::int64_t size = byteCount(message.size());
  bytesSent_ = saturating::add(bytesSent_, size);
  auto& toPeer = bytesByPeer_[peer];
  toPeer = saturating::add(toPeer, size);
  messagesSent_ = saturating::add(messagesSent_, 1);
  found->second->inbox_.push_back({message, localID_});
}

void LoopbackTransport::deliver() {
  // A receive callback may drop the owner's last reference to this transport.
  const auto keepAlive = weak_from_this().lock();
  std::vector<Pending> taken;
  taken.swap(inbox_);
  std::vector<std::pair<std::size_t, std::string>> leaving;
  // Taken together with the inbox, because the recorded positions count into that batch; leaves
  // queued during delivery count into the new, empty inbox.
  leaving.swap(leaving_);
  auto nextLeaving = leaving.begin();
  const auto reportLeaving = [&](std::size_t before) {
    // Positions never decrease, since the inbox only grows between deliveries, so one forward pass
    // is enough. With two messages queued before the leave, its position is 2: it is reported
    // after taken[1] and before any taken[2].
    for (; nextLeaving != leaving.end() && nextLeaving->first <= before; ++nextLeaving) {
      // Nothing erased means this side had already unlinked the peer, so the leave is not reported
      // again.
      if (peers_.erase(nextLeaving->second) == 0) continue;
      const PeerCallback left = onPeerLeft;
      if (left) left(nextLeaving->second);
    }
  };
  for (std::size_t i = 0; i < taken.size(); ++i) {
    reportLeaving(i);
    // Read per message: a callback may replace or clear itself mid-delivery.
    const ReceiveCallback callback = onReceive;
    if (callback) callback(taken[i].message, taken[i].sender);
  }
  reportLeaving(taken.size());
}

void LoopbackTransport::disconnectAfterSending(const std::string& from) { unlink(from, true); }

void LoopbackTransport::disconnect(const std::string& from) { unlink(from, false); }

void LoopbackTransport::unlink(const std::string& from, bool afterSending) {
  const auto found = peers_.find(from);
  if (found == peers_.end()) return;
  // `from` may be the very map key erased below.
  const std::string peer = from;
  // Unlinking may drop the last reference to either side.
  const auto keepAlive = weak_from_this().lock();
  const std::shared_ptr<LoopbackTransport> other = found->second;
  // Erased before any callback runs, so a callback that disconnects the same peer again finds
  // nothing and returns.
  peers_.erase(found);
  if (afterSending) {
    // The position counts messages from every sender in that inbox, not just this side's.
    other->leaving_.emplace_back(other->inbox_.size(), localID_);
  } else {
    other->peers_.erase(localID_);
    const PeerCallback otherLeft = other->onPeerLeft;
    if (otherLeft) otherLeft(localID_);
  }
  const PeerCallback ownLeft = onPeerLeft;
  if (ownLeft) ownLeft(peer);
}

std::string LoopbackTransport::source(const std::string& peer) const { return peers_.contains(peer) ? peer : ""; }

std::int64_t LoopbackTransport::bytesSentTo(const std::string& peer) const {
  // Totals outlast the link: disconnecting leaves them, and a reconnected id goes on from its old
  // count.
  const auto found = bytesByPeer_.find(peer);
  return found == bytesByPeer_.end() ? 0 : found->second;
}

}  // namespace tolvex::net
