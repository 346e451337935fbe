// Transports joined inside one process, for trying the protocol without a
// network. Nothing moves by itself: a sent message waits in the receiver's
// inbox until the receiver's deliver() runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/session/transport.h"

namespace tolvex::net {

class LoopbackTransport final : public NetTransport, public std::enable_shared_from_this<LoopbackTransport> {
 public:
  // A message waiting in an inbox, with the localID of the transport that sent it.
  struct Pending {
    Message message;
    std::string sender;
  };

  explicit LoopbackTransport(std::string id);
  ~LoopbackTransport() override = default;

  // Enters each in the other's peers under the other's localID, replacing a
  // peer of that id; neither side is told of a join. Connected transports
  // hold each other until one disconnects from the other.
  static void connect(const std::shared_ptr<LoopbackTransport>& a, const std::shared_ptr<LoopbackTransport>& b);

  const std::string& localID() const { return localID_; }
  const std::map<std::string, std::shared_ptr<LoopbackTransport>>& peers() const { return peers_; }
  const std::vector<Pending>& inbox() const { return inbox_; }

  // The peers' ids, ascending.
  std::vector<std::string> connectedPeers() const override;

  // Queues the message in the peer's inbox and counts it; a message to a
  // peer that is not connected is dropped uncounted.
  void send(const Message& message, const std::string& peer, bool reliable) override;

  // Hands every message queued so far to onReceive in sending order. The
  // inbox is emptied first, so messages sent during delivery wait for the
  // next call; with no onReceive set they are discarded.
  void deliver();

  // Unlinks both sides, then tells the other side that this one left before
  // telling this side that the peer left. Nothing happens for an unknown peer.
  void disconnect(const std::string& from) override;
  // Unlinks this side and tells it at once; the other side is unlinked and
  // told by its own deliver(), after the messages this side sent it first.
  void disconnectAfterSending(const std::string& from) override;

  // Each peer is its own sender.
  std::string source(const std::string& peer) const override;

  std::int64_t bytesSent() const { return bytesSent_; }
  std::int64_t messagesSent() const { return messagesSent_; }
  void setMessagesSent(std::int64_t count) { messagesSent_ = count; }
  const std::map<std::string, std::int64_t>& bytesByPeer() const { return bytesByPeer_; }
  // 0 for a peer never sent to.
  std::int64_t bytesSentTo(const std::string& peer) const;

 private:
  // Both forms of disconnecting: the other side hears it at once, or after
  // the messages already in its inbox.
  void unlink(const std::string& from, bool afterSending);

  std::string localID_;
  std::map<std::string, std::shared_ptr<LoopbackTransport>> peers_;
  std::vector<Pending> inbox_;
  // Peers that left with disconnectAfterSending, each with the number of
  // inbox messages that came before it: deliver() reports it left there.
  std::vector<std::pair<std::size_t, std::string>> leaving_;
  // The counters stop at the largest value instead of overflowing: the
  // message count may be set to anything by the owner.
  std::int64_t bytesSent_ = 0;
  std::int64_t messagesSent_ = 0;
  std::map<std::string, std::int64_t> bytesByPeer_;
};

}  // namespace tolvex::net
