/*
 * Passes messages between one host link and many player links, which accept() tells apart by the
 * request's path. Binary messages on the host's link carry an envelope, one length byte and the
 * peer id, which is stripped on the way to a player and put on in the other direction. Text
 * messages tell the host that it is ready and which peers join or leave. `links_` holds the
 * accepted sockets, `players_` finds them by id, and `host_` is the current host or null.
 */
#include "relay_server.h"

#include <QByteArray>
#include <QWebSocket>
#include <algorithm>

#include "net/transport/limits.h"

namespace tolvex::bench::load {

namespace {

// What the relay takes in one message: a host's piece and its envelope, and
// relay-oversized's message, which is meant to reach the host.
constexpr qint64 maxRelayedBytes = 2 * static_cast<qint64>(net::maxRelayMessageBytes);
const QString joinSecret = QStringLiteral("tolvex-load-secret");

}  // namespace

Relay::Relay() : server_(QStringLiteral("tolvex-load relay"), QWebSocketServer::NonSecureMode) {
  // relay-silent links a thousand players within seconds.
  server_.setMaxPendingConnections(256);
  QObject::connect(&server_, &QWebSocketServer::newConnection, &context_, [this] {
    while (QWebSocket* socket = server_.nextPendingConnection()) accept(socket);
  });
}

// Each socket's signals are cut before it is aborted, because the disconnected handler erases from
// `links_`, which this loop is walking.
Relay::~Relay() {
  QObject::disconnect(&server_, nullptr, &context_, nullptr);
  for (QWebSocket* socket : links_) {
    QObject::disconnect(socket, nullptr, &context_, nullptr);
    socket->abort();
    delete socket;
  }
}

// Takes over a descriptor that is already listening; until this has succeeded, url() has no port
// to give.
bool Relay::take(int listener) { return server_.setSocketDescriptor(listener); }

QUrl Relay::url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server_.serverPort())); }

QUrl Relay::joinURL() const {
  QUrl link = url();
  link.setPath(QStringLiteral("/join"));
  link.setQuery(QStringLiteral("code=") + QString::fromLatin1(relayJoinCode.data(), relayJoinCode.size()));
  return link;
}

// Gives 0 once the player's link has ended, so SilentCrowd can match a forgotten peer only while
// the relay still holds it.
std::uint16_t Relay::playerPort(const std::string& peer) const {
  const auto found = players_.find(peer);
  return found == players_.end() ? 0 : found->second->peerPort();
}

void Relay::toHost(const QString& text) {
  if (host_ != nullptr) host_->sendTextMessage(text);
}

void Relay::accept(QWebSocket* socket) {
  links_.push_back(socket);
  socket->setMaxAllowedIncomingMessageSize(maxRelayedBytes);
  socket->setMaxAllowedIncomingFrameSize(maxRelayedBytes);
  const QString path = socket->requestUrl().path();
  // A player is taken only while a host is linked, since there is otherwise nobody to announce it
  // to.
  if (path == QStringLiteral("/host")) {
    acceptHost(socket);
  } else if (path == QStringLiteral("/join") && host_ != nullptr) {
    acceptPlayer(socket);
  } else {
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
  }
  // Connected after the role's own handler, so it runs after it: the player has left `players_`
  // before its socket is marked for deletion.
  QObject::connect(socket, &QWebSocket::disconnected, &context_, [this, socket] {
    std::erase(links_, socket);
    socket->deleteLater();
  });
}

void Relay::acceptHost(QWebSocket* socket) {
  if (host_ != nullptr) host_->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Host reconnected"));
  host_ = socket;
  ++hostLinks_;
  QObject::connect(socket, &QWebSocket::binaryMessageReceived, &context_, [this](const QByteArray& message) {
    if (message.isEmpty()) return;
    const auto length = static_cast<unsigned char>(message[0]);
    // For peer "r7" the message is the byte 2, "r7" and the payload from offset 3. Three bytes or
    // fewer would leave no payload and are dropped.
    if (message.size() <= 1 + length) return;
    const auto to = players_.find(message.mid(1, length).toStdString());
    if (to != players_.end()) to->second->sendBinaryMessage(message.mid(1 + length));
  });
  QObject::connect(socket, &QWebSocket::disconnected, &context_, [this, socket] {
    // The end of a link that has been replaced must not clear the new host or let its players go.
    if (host_ != socket) return;
    host_ = nullptr;
    // The host's next link knows none of these players: they are let go,
    // as a player whose host has gone is.
    std::vector<QWebSocket*> players;
    // Copied first, since closing a player can lead to its handler erasing it from `players_`.
    for (const auto& [peer, player] : players_) players.push_back(player);
    for (QWebSocket* player : players) player->close(QWebSocketProtocol::CloseCodeGoingAway);
  });
  socket->sendTextMessage(QStringLiteral(R"({"type":"ready","code":"%1","secret":"%2"})")
                              .arg(QString::fromLatin1(relayJoinCode.data(), relayJoinCode.size()), joinSecret));
}

void Relay::acceptPlayer(QWebSocket* socket) {
  // The number only counts up, so an id is not given again to a later player.
  const std::string peer = "r" + std::to_string(++peers_);
  players_[peer] = socket;
  toHost(QStringLiteral(R"({"type":"joined","peer":"%1"})").arg(QString::fromStdString(peer)));
  QObject::connect(socket, &QWebSocket::binaryMessageReceived, &context_, [this, peer](const QByteArray& message) {
    if (host_ == nullptr) return;
    // The same envelope in reverse: "r12" goes out as the byte 3, "r12" and the message. `host_`
    // is read for each message, so a reconnected host receives it.
    host_->sendBinaryMessage(static_cast<char>(peer.size()) + QByteArray::fromStdString(peer) + message);
  });
  QObject::connect(socket, &QWebSocket::disconnected, &context_, [this, peer] {
    players_.erase(peer);
    toHost(QStringLiteral(R"({"type":"left","peer":"%1"})").arg(QString::fromStdString(peer)));
  });
}

}  // namespace tolvex::bench::load
