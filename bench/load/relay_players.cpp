/*
 * Plays three kinds of player through the tool's relay, each moved on by drive() turns and by
 * callbacks from its links. Rejoiner and OversizedSender hold one link at a time: drive() opens it
 * when due and ends it when overdue, the callbacks hear the host's answer, and finish() counts the
 * outcome, sets the next start and lets the link go. Their first welcome comes from uncounted
 * joins before the load, after which they wait for `started`. SilentCrowd keeps many links,
 * indexed by socket and by local port. Tallies belong to the caller and must outlive the players.
 */
#include "relay_players.h"

#include <QAbstractSocket>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <span>
#include <utility>

#include "bench_clock.h"
#include "join_agents.h"
#include "net/protocol/net_codec.h"
#include "net/protocol/net_message.h"
#include "net/transport/relay_transport.h"
#include "relay_server.h"
#include "wire_link.h"

namespace tolvex::bench::load {

namespace {

// However fast the host answers, a rejoining device comes back at most this
// often.
constexpr double shortestRejoinSeconds = 0.05;
// The oversized player closes this long after its message, so that the
// whole of it has left.
constexpr double holdAfterSendSeconds = 1;
// relay-silent fills up at this pace, with at most this many links waiting
// for the relay's handshake at once.
constexpr double silentOpensPerSecond = 200;
constexpr std::size_t silentHandshakesAtOnce = 64;

net::NetTransport::Message joinOf(const std::string& playerID, const std::string& name) {
  return net::NetCodec::encode(net::NetMessage::Join{
      net::JoinRequest{net::NetMessage::protocolVersion, playerID, name, CharacterTemplate::warrior}});
}

// Only a welcome samples `waited`, and `done` changes nothing. OversizedSender can therefore pass
// 0: it counts its welcome in heard() and never finishes with `welcomed`.
void count(Tally& tally, RelayOutcome outcome, const std::string& sentence, double waited) {
  switch (outcome) {
    case RelayOutcome::welcomed:
      ++tally.welcomed;
      tally.sample(waited);
      break;
    case RelayOutcome::done:
      break;
    case RelayOutcome::refused:
      tally.refuse(sentence);
      break;
    case RelayOutcome::failed:
      ++tally.failed;
      break;
    case RelayOutcome::closedByHost:
      ++tally.closedByHost;
      break;
    case RelayOutcome::unanswered:
      ++tally.unanswered;
      break;
  }
}

}  // namespace

// The join is encoded once and sent unchanged on every link, so the host meets the same player id
// each time although the relay names a new peer.
Rejoiner::Rejoiner(QUrl relay, Tally& tally, const std::string& playerID, const std::string& name, double everySeconds)
    : relay_(std::move(relay)), tally_(tally), everySeconds_(everySeconds), join_(joinOf(playerID, name)) {}

// The callbacks hold `this`, so they are cleared before close() and cannot reach a destroyed
// object.
Rejoiner::~Rejoiner() {
  if (!link_) return;
  link_->onPeerJoined = nullptr;
  link_->onReceive = nullptr;
  link_->onPeerLeft = nullptr;
  link_->close();
}

// Ends an overdue join first, then opens the next if nothing is under way. Until the first welcome
// it keeps trying whether or not the load has started; from then on it needs `started`, and only
// those joins count.
void Rejoiner::drive(bool started, double now) {
  if (link_ && now - openedAt_ > answerWithinSeconds) finish(Outcome::unanswered, {}, now);
  if (link_ || now < nextAt_ || (seeded_ && !started)) return;
  counting_ = seeded_;
  if (counting_) ++tally_.attempts;
  open(now);
}

// A counted join still waiting past lateJoinSeconds becomes unanswered; a younger one takes its
// attempt back, so that the attempts hold no join without an outcome. Clearing `counting_` keeps
// finish() from counting it again.
void Rejoiner::end(double now) {
  if (!link_) return;
  if (counting_) {
    if (now - openedAt_ > lateJoinSeconds) {
      ++tally_.unanswered;
      tally_.sample(now - openedAt_);
    } else {
      --tally_.attempts;
    }
    counting_ = false;
  }
  finish(Outcome::unanswered, {}, now);
}

void Rejoiner::open(double now) {
  openedAt_ = now;
  link_ = net::RelayTransport::join(relay_, std::string(relayJoinCode));
  // The callbacks live inside the link, so a shared pointer captured there would keep the link
  // alive for good. Comparing the weak one with `link_` also drops a late call from a link already
  // replaced.
  const std::weak_ptr<net::RelayTransport> weak = link_;
  link_->onPeerJoined = [this, weak](const std::string& peer) {
    if (const auto link = weak.lock()) link->send(join_, peer, true);
  };
  // finish() clears the handler that is running, so nothing captured may be used after it returns.
  link_->onReceive = [this, weak](const net::NetTransport::Message& message, const std::string&) {
    if (weak.lock() != link_) return;
    const Heard said = hear(message);
    if (said.kind == Heard::Case::welcome) finish(Outcome::welcomed, {}, steadySeconds());
    if (said.kind == Heard::Case::refused || said.kind == Heard::Case::sentHome) {
      finish(Outcome::refused, said.text, steadySeconds());
    }
  };
  link_->onPeerLeft = [this, weak](const std::string&) {
    if (weak.lock() != link_) return;
    // A refused status means the link itself was turned away, which counts as failed; any other
    // loss counts as closed by the host.
    const auto refused = link_->refusedStatus();
    finish(refused ? Outcome::failed : Outcome::closedByHost, {}, steadySeconds());
  };
}

void Rejoiner::finish(Outcome outcome, const std::string& sentence, double now) {
  if (counting_) count(tally_, outcome, sentence, now - openedAt_);
  if (outcome == Outcome::welcomed) seeded_ = true;
  const bool again = outcome == Outcome::welcomed;
  // With everySeconds_ 0, a welcome after 0.02 s leads to the next link 0.05 s after the last
  // opened, and one after 0.3 s to the next turn. With 10, both wait until 10 s after the opening.
  // Any other outcome also waits seedRetrySeconds from now.
  nextAt_ = std::max(openedAt_ + std::max(shortestRejoinSeconds, everySeconds_), again ? now : now + seedRetrySeconds);
  // Let go on the next turn: this may run inside the link's own callback.
  const std::shared_ptr<net::RelayTransport> link = std::exchange(link_, nullptr);
  link->onPeerJoined = nullptr;
  link->onReceive = nullptr;
  link->onPeerLeft = nullptr;
  link->close();
  QTimer::singleShot(0, &context_, [link] {});
}

OversizedSender::OversizedSender(QUrl joinURL, Tally& tally) : url_(std::move(joinURL)), tally_(tally) {
  // Both as whole-message frames: the byte 0, then the message.
  const net::NetTransport::Message join = joinOf("load-oversized-hero", "Oversized");
  join_.append('\0');
  join_.append(reinterpret_cast<const char*>(join.data()), static_cast<qsizetype>(join.size()));
  // The size includes the leading 0, so 1,572,863 bytes of filler follow it.
  oversized_ = QByteArray(static_cast<qsizetype>(messageBytes), 'x');
  oversized_[0] = '\0';
}

OversizedSender::~OversizedSender() {
  if (link_ == nullptr) return;
  // Cut first, so that aborting cannot call finish() on an object being destroyed. The socket
  // itself is a child of `context_`, which deletes it.
  QObject::disconnect(link_, nullptr, &context_, nullptr);
  link_->abort();
}

// A link passes through three waits: for the connection, for the welcome (both measured from
// opening), and for the hold after the message. A message sent at 1.2 s ends the link on the first
// turn from 2.2 s on.
void OversizedSender::drive(bool started, double now) {
  if (link_ != nullptr) {
    if (!linked_ && now - openedAt_ > connectWithinSeconds) {
      finish(Outcome::failed, {}, now);
    } else if (!welcomed_ && now - openedAt_ > answerWithinSeconds) {
      finish(Outcome::unanswered, {}, now);
    } else if (sentAt_ >= 0 && now - sentAt_ >= holdAfterSendSeconds) {
      finish(Outcome::done, {}, now);
    }
    return;
  }
  if (now < nextAt_ || (seeded_ && !started)) return;
  counting_ = seeded_;
  if (counting_) ++tally_.attempts;
  open(now);
}

// A join already welcomed was counted in heard() and stays as it is; only one still waiting is
// settled here, as unanswered or by taking its attempt back.
void OversizedSender::end(double now) {
  if (link_ == nullptr) return;
  if (counting_ && !welcomed_) {
    if (now - openedAt_ > lateJoinSeconds) {
      ++tally_.unanswered;
    } else {
      --tally_.attempts;
    }
  }
  counting_ = false;
  finish(Outcome::done, {}, now);
}

void OversizedSender::open(double now) {
  openedAt_ = now;
  sentAt_ = -1;
  linked_ = welcomed_ = false;
  // The framer outlives each link and knows them all as "host", so it must forget the last one
  // before frames of the new one arrive.
  framer_.forget("host");
  auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, &context_);
  link_ = socket;
  QObject::connect(socket, &QWebSocket::connected, &context_, [this, socket] {
    if (socket != link_) return;
    linked_ = true;
    socket->sendBinaryMessage(join_);
  });
  QObject::connect(socket, &QWebSocket::binaryMessageReceived, &context_, [this, socket](const QByteArray& frame) {
    if (socket == link_) heard(frame, steadySeconds());
  });
  QObject::connect(socket, &QWebSocket::disconnected, &context_, [this, socket] {
    if (socket == link_) finish(linked_ ? Outcome::closedByHost : Outcome::failed, {}, steadySeconds());
  });
  socket->open(url_);
}

// Frames go through the framer, which may need several before it gives a whole message. Once
// welcomed, the player ignores whatever else the host sends.
void OversizedSender::heard(const QByteArray& frame, double now) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                                            static_cast<std::size_t>(frame.size()));
  const auto whole = framer_.receive(bytes, "host");
  if (!whole || welcomed_) return;
  const Heard said = hear(*whole);
  if (said.kind == Heard::Case::refused || said.kind == Heard::Case::sentHome) {
    finish(Outcome::refused, said.text, now);
    return;
  }
  if (said.kind != Heard::Case::welcome) return;
  welcomed_ = true;
  if (counting_) {
    ++tally_.welcomed;
    tally_.sample(now - openedAt_);
  }
  if (!seeded_) {
    // The hero is made; the message goes from the load on.
    seeded_ = true;
    finish(Outcome::done, {}, now);
    return;
  }
  link_->sendBinaryMessage(oversized_);
  ++tally_.sent;
  sentAt_ = now;
}

void OversizedSender::finish(Outcome outcome, const std::string& sentence, double now) {
  if (counting_) count(tally_, outcome, sentence, 0);
  counting_ = false;
  const bool fine = outcome == Outcome::done;
  // Starts are spaced from opening to opening: opened at 0 s and done at 1.5 s, the next link is
  // due at 4 s. A try that went wrong also waits seedRetrySeconds from its end.
  nextAt_ = std::max(openedAt_ + everySeconds, fine ? now : now + seedRetrySeconds);
  QWebSocket* const socket = std::exchange(link_, nullptr);
  QObject::disconnect(socket, nullptr, &context_, nullptr);
  socket->close();
  // Deleted later because finish() may be running inside one of this socket's own signals.
  socket->deleteLater();
}

SilentCrowd::SilentCrowd(Relay& relay, Tally& tally, int count) : relay_(relay), tally_(tally), count_(count) {}

SilentCrowd::~SilentCrowd() { end(); }

void SilentCrowd::drive(bool started, double now) {
  if (!started) return;
  // Collected first and dropped afterwards, since drop() erases from the map being walked.
  std::vector<QWebSocket*> stuck;
  std::size_t connecting = 0;
  for (const auto& [socket, link] : links_) {
    if (link.linked) continue;
    if (now - link.openedAt > connectWithinSeconds) {
      stuck.push_back(socket);
    } else {
      ++connecting;
    }
  }
  for (QWebSocket* socket : stuck) {
    ++tally_.failed;
    drop(socket);
  }
  while (links_.size() < static_cast<std::size_t>(count_) && now >= nextOpenAt_ &&
         connecting < silentHandshakesAtOnce) {
    // Each link moves the due time on by 0.005 s. After a stall the backlog is held to 0.1 s, so
    // one turn opens about twenty links at most instead of all that were missed.
    nextOpenAt_ = std::max(nextOpenAt_, now - 0.1) + 1 / silentOpensPerSecond;
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, &context_);
    links_[socket] = Link{now, false, 0};
    ++connecting;
    ++tally_.attempts;
    QObject::connect(socket, &QWebSocket::connected, &context_, [this, socket] {
      const auto found = links_.find(socket);
      if (found == links_.end() || found->second.linked) return;
      found->second.linked = true;
      // The local port is what ties this socket to a relay peer id: the relay sees the same number
      // as the player's peer port.
      found->second.port = socket->localPort();
      ++linked_;
      byPort_[found->second.port] = socket;
      tally_.maxHeld = std::max(tally_.maxHeld, linked_);
    });
    // Reached only when the other side ends the link, as drop() disconnects the signals before it
    // aborts.
    QObject::connect(socket, &QWebSocket::disconnected, &context_, [this, socket] {
      const auto found = links_.find(socket);
      if (found == links_.end()) return;
      if (found->second.linked) {
        ++tally_.unanswered;
      } else {
        ++tally_.failed;
      }
      drop(socket);
    });
    socket->open(relay_.joinURL());
  }
}

// Goes from peer id to port through the relay, then from port to socket. Ids the relay no longer
// holds give 0, and ports of other players are not in `byPort_`; both are skipped. The time
// sampled runs from the link's opening, and the next drive() opens a replacement.
void SilentCrowd::forgotten(const std::vector<std::string>& peers, double now) {
  for (const std::string& peer : peers) {
    const std::uint16_t port = relay_.playerPort(peer);
    if (port == 0) continue;
    const auto found = byPort_.find(port);
    if (found == byPort_.end()) continue;
    QWebSocket* const socket = found->second;
    const auto link = links_.find(socket);
    if (link == links_.end()) continue;
    ++tally_.closedByHost;
    tally_.sample(now - link->second.openedAt);
    drop(socket);
  }
}

void SilentCrowd::end() {
  while (!links_.empty()) drop(links_.begin()->first);
}

void SilentCrowd::drop(QWebSocket* socket) {
  const auto found = links_.find(socket);
  if (found == links_.end()) return;
  if (found->second.linked) {
    --linked_;
    // A port can be used again by a newer link of the crowd, so the entry goes only if it still
    // names this socket.
    const auto port = byPort_.find(found->second.port);
    if (port != byPort_.end() && port->second == socket) byPort_.erase(port);
  }
  links_.erase(found);
  QObject::disconnect(socket, nullptr, &context_, nullptr);
  socket->abort();
  socket->deleteLater();
}

}  // namespace tolvex::bench::load
