// What the host and device sessions see of whatever carries their messages:
// whole messages to and from peers named by text. How a message is framed on
// the way, and what a peer id looks like, is each transport's own business.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tolvex::net {

// Used on the main thread only; events come out through the callbacks below,
// which stay empty until the owner sets them. An event that finds its
// callback empty is dropped. Transports never raise errors for traffic: a
// message that cannot be sent is dropped, and a failed link shows only as
// peers leaving.
class NetTransport {
 public:
  using Message = std::vector<std::uint8_t>;
  using ReceiveCallback = std::function<void(const Message& message, const std::string& peer)>;
  using PeerCallback = std::function<void(const std::string& peer)>;

  NetTransport() = default;
  NetTransport(const NetTransport&) = delete;
  NetTransport& operator=(const NetTransport&) = delete;
  virtual ~NetTransport() = default;

  // Read when each event happens, so setting one takes effect at once.
  ReceiveCallback onReceive;
  PeerCallback onPeerLeft;
  PeerCallback onPeerJoined;
  // Called for a peer that is being ended because it took too little of
  // what was sent to it, before it is reported as left. A transport that
  // cannot tell never calls it.
  PeerCallback onPeerFellBehind;

  // The peers that can be sent to now.
  virtual std::vector<std::string> connectedPeers() const = 0;

  // Every transport carries messages over an ordered, reliable connection, so
  // `reliable` is carried for the sessions' sake and read by none.
  virtual void send(const Message& message, const std::string& peer, bool reliable) = 0;

  // Ends the connection of one peer that misbehaves: it is reported as left
  // (during this call or on a later turn of the event loop, as the transport
  // goes) and nothing more is delivered from it. Nothing happens for a peer
  // that is not there.
  virtual void disconnect(const std::string& peer) = 0;

  // Ends the peer's connection once what was sent to it (a refusal, say) has
  // gone out, or after a short while when the peer does not take it; it is
  // reported as left as for disconnect(). A transport that cannot tell when
  // its bytes have gone ends the connection at once. The session calls it
  // for a peer it turned away, which a transport that keeps limits per
  // sender may count against a sender it does not know.
  virtual void disconnectAfterSending(const std::string& peer) { disconnect(peer); }

  // Tells the transport that the session has welcomed the peer's player, so
  // that limits it keeps per sender can tell a known player's address from a
  // stranger's. Nothing for a transport that keeps no such limits.
  virtual void vouchFor(const std::string& peer) { (void)peer; }

  // Where the peer connects from, for limits that hold per sender rather than
  // per connection: the same text for every connection from one address, and
  // the peer's own id where the transport knows no address. Empty for a peer
  // that is not there.
  virtual std::string source(const std::string& peer) const = 0;
};

}  // namespace tolvex::net
