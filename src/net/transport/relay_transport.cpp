#include "net/transport/relay_transport.h"

#include <QAbstractSocket>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslError>
#include <QWebSocket>
#include <algorithm>
#include <climits>
#include <map>
#include <span>
#include <utility>

#include "net/transport/limits.h"

namespace tolvex::net {

namespace {

constexpr int closeCodeServiceRestart = 1012;
const QString takeoverReason = QStringLiteral("Host reconnected");

QByteArray queryItem(const char* key, const std::string& value) {
  return QByteArray(key) + '=' + QUrl::toPercentEncoding(QString::fromStdString(value));
}

// Qt reports a refused upgrade only in its error text; the status is the one
// number there.
std::optional<int> refusedStatusIn(const QString& errorText) {
  static const QRegularExpression pattern(QStringLiteral("status code: (\\d{3})"));
  const auto match = pattern.match(errorText);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toInt();
}

// Bytes that Qt has read are copied out in pieces of this size, so that a
// large message is not held twice at once.
constexpr qint64 followChunkBytes = 64 * 1024;

// The endpoint as it may appear in a log line: the query carries the secret.
QString loggable(const QUrl& url) {
  return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).toString();
}

std::optional<std::map<std::string, std::string>> stringObject(const QString& text) {
  QJsonParseError error{};
  const auto document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  std::map<std::string, std::string> fields;
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!it.value().isString()) return std::nullopt;
    fields[it.key().toStdString()] = it.value().toString().toStdString();
  }
  return fields;
}

std::optional<RelayTransport::Info> decodeInfo(const QByteArray& body) {
  QJsonParseError error{};
  const auto document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  if (!object.value(QStringLiteral("hosted")).isBool()) return std::nullopt;
  RelayTransport::Info info;
  info.hosted = object.value(QStringLiteral("hosted")).toBool();
  const QJsonValue direct = object.value(QStringLiteral("direct"));
  if (direct.isUndefined() || direct.isNull()) return info;
  if (!direct.isObject()) return std::nullopt;
  const QJsonValue host = direct.toObject().value(QStringLiteral("host"));
  const QJsonValue port = direct.toObject().value(QStringLiteral("port"));
  if (!host.isString() || !port.isDouble()) return std::nullopt;
  const double number = port.toDouble();
  if (number < 0 || number > 65535 || number != static_cast<double>(static_cast<int>(number))) return std::nullopt;
  info.direct = RelayTransport::Info::Direct{host.toString().toStdString(), static_cast<std::uint16_t>(number)};
  return info;
}

}  // namespace

RelayTransport::RelayTransport(Token, Role role, QUrl relay)
    : role_(role), relay_(std::move(relay)), queuedLimit_(maxRelayQueuedBytes) {
  pinger_.setInterval(defaultPingIntervalMs);
  QObject::connect(&pinger_, &QTimer::timeout, &context_, [this] {
    if (task_ != nullptr) task_->ping();
  });
  silence_.setSingleShot(true);
  QObject::connect(&silence_, &QTimer::timeout, &context_, [this] { dropSilent(); });
}

std::shared_ptr<RelayTransport> RelayTransport::host(const QUrl& relay, std::optional<std::string> code,
                                                     std::optional<std::string> secret) {
  auto transport = std::make_shared<RelayTransport>(Token{}, Role::host, relay);
  transport->setMaxMessageBytes(maxRelayedDeviceMessageBytes);
  transport->code_ = std::move(code);
  transport->secret_ = std::move(secret);
  transport->link();
  return transport;
}

std::shared_ptr<RelayTransport> RelayTransport::join(const QUrl& relay, std::string code) {
  auto transport = std::make_shared<RelayTransport>(Token{}, Role::player, relay);
  transport->code_ = std::move(code);
  transport->link();
  return transport;
}

RelayTransport::~RelayTransport() {
  if (task_ == nullptr) return;
  QWebSocket* task = task_;
  task->close(QWebSocketProtocol::CloseCodeGoingAway);
  retire(task);
}

std::vector<std::string> RelayTransport::connectedPeers() const { return {peers_.begin(), peers_.end()}; }

void RelayTransport::setPingInterval(int milliseconds) { pinger_.setInterval(milliseconds); }

void RelayTransport::link() {
  if (closed_) return;
  if (!relay_.isValid() || relay_.scheme().isEmpty() || relay_.host().isEmpty()) return;
  QUrl url = relay_;
  url.setPath(role_ == Role::host ? QStringLiteral("/host") : QStringLiteral("/join"));
  QByteArrayList items;
  if (code_) items << queryItem("code", *code_);
  if (secret_) items << queryItem("secret", *secret_);
  url.setQuery(items.isEmpty() ? QString() : QString::fromLatin1(items.join('&')), QUrl::StrictMode);
  if (!url.isValid()) return;

  auto* task = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
  // Qt's own caps end the link, so they are the link's. What one player can
  // make too long is cut frame by frame at maxRelayMessageBytes as it comes
  // (handleFrame), and costs that player alone.
  task->setMaxAllowedIncomingMessageSize(maxRelayLinkMessageBytes);
  task->setMaxAllowedIncomingFrameSize(maxRelayLinkMessageBytes);
  task_ = task;
  handshakeStatus_.reset();
  incoming_.clear();
  skipping_ = false;

  QObject::connect(task, &QWebSocket::connected, &context_, [this, task] {
    if (task != task_) return;
    // Updates are small and frequent; waiting to fill a segment would hold
    // each one back by a round trip. QWebSocket keeps its socket as a child.
    if (auto* socket = task->findChild<QAbstractSocket*>()) socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (role_ != Role::player) return;
    auto self = weak_from_this().lock();
    if (peers_.insert("host").second) {
      if (auto joined = onPeerJoined) joined("host");
    }
  });
  QObject::connect(task, &QWebSocket::disconnected, &context_, [this, task] { lose(task); });
  QObject::connect(task, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &context_,
                   [this, task](QAbstractSocket::SocketError) {
                     if (task != task_) return;
                     handshakeStatus_ = refusedStatusIn(task->errorString());
                     lose(task);
                   });
  // A relay whose certificate does not check out is no relay: the link is
  // lost, never kept by ignoring the errors.
  QObject::connect(task, &QWebSocket::sslErrors, &context_, [this, task](const QList<QSslError>&) { lose(task); });
  QObject::connect(task, &QWebSocket::binaryFrameReceived, &context_,
                   [this, task](const QByteArray& frame, bool isLast) {
                     if (task != task_) return;
                     auto self = weak_from_this().lock();
                     handleFrame(frame, isLast);
                   });
  // The relay's own messages are a few fields; Qt takes text up to the
  // link's cap, and nothing that long is read.
  QObject::connect(task, &QWebSocket::textMessageReceived, &context_, [this, task](const QString& message) {
    if (task != task_ || role_ != Role::host) return;
    if (static_cast<std::size_t>(message.size()) > maxRelayMessageBytes) return;
    auto self = weak_from_this().lock();
    handleText(message);
  });

  // Opened from the event loop, so that not even a failure to open reaches
  // the owner before it has set its callbacks.
  QTimer::singleShot(0, &context_, [this, task, url] {
    if (task != task_ || closed_) return;
    task->open(url);
    followCloseFrame(task);
  });
  pinger_.start();
}

void RelayTransport::followCloseFrame(QWebSocket* task) {
  closeFrame_ = CloseFrameReader{};
  // QWebSocket makes its socket as a child while opening. Every byte it reads
  // is kept in a transaction on that socket until copied out for the reader
  // right after, so the relay's close frame is seen whole, as sent.
  socket_ = task->findChild<QAbstractSocket*>();
  if (socket_ == nullptr) return;
  QAbstractSocket* const socket = socket_;
  if (socket->state() == QAbstractSocket::ConnectedState) socket->startTransaction();
  QObject::connect(socket, &QAbstractSocket::connected, &context_, [this, task, socket] {
    if (task == task_ && !socket->isTransactionStarted()) socket->startTransaction();
  });
  // Connected after QWebSocket's own reader, so these run once it has read.
  QObject::connect(socket, &QIODevice::readyRead, &context_, [this, task] {
    if (task == task_) readWhatQtRead();
  });
  // A close frame is answered, and the socket closed, before readyRead
  // reaches the connection above.
  QObject::connect(task, &QWebSocket::aboutToClose, &context_, [this, task] {
    if (task == task_) readWhatQtRead();
  });
}

void RelayTransport::readWhatQtRead() {
  QAbstractSocket* const socket = socket_;
  if (socket == nullptr || !socket->isOpen() || !socket->isTransactionStarted()) return;
  const qint64 unread = socket->bytesAvailable();
  socket->rollbackTransaction();
  qint64 read = socket->bytesAvailable() - unread;
  while (read > 0) {
    const QByteArray chunk = socket->read(std::min(read, followChunkBytes));
    // The bytes are in the socket's buffer, so this cannot fall short; if it
    // did, Qt would read the stream from the wrong place.
    if (chunk.isEmpty()) {
      socket->abort();
      return;
    }
    read -= chunk.size();
    closeFrame_.feed(
        std::span(reinterpret_cast<const std::uint8_t*>(chunk.constData()), static_cast<std::size_t>(chunk.size())));
  }
  if (closeFrame_.isDone()) return;
  socket->startTransaction();
}

void RelayTransport::retire(QWebSocket* task) {
  // Unhooked first: aborting reports the disconnection at once.
  QObject::disconnect(task, nullptr, &context_, nullptr);
  if (task == task_) {
    if (socket_ != nullptr) {
      QObject::disconnect(socket_, nullptr, &context_, nullptr);
      if (socket_->isOpen() && socket_->isTransactionStarted()) socket_->commitTransaction();
    }
    socket_ = nullptr;
    task_ = nullptr;
  }
  if (task->state() == QAbstractSocket::UnconnectedState) {
    task->deleteLater();
    return;
  }
  if (task->state() != QAbstractSocket::ClosingState) {
    task->abort();
    task->deleteLater();
    return;
  }
  // A link closing on our side is given a moment to say goodbye to the relay.
  QObject::connect(task, &QWebSocket::disconnected, task, &QObject::deleteLater);
  QTimer::singleShot(2000, task, [task] {
    task->abort();
    task->deleteLater();
  });
}

void RelayTransport::lose(QWebSocket* task) {
  if (task == nullptr || task != task_) return;
  auto self = weak_from_this().lock();
  readWhatQtRead();
  // Giving a socket up that the reader found broken has reported the loss.
  if (task != task_) return;
  int closeCode = task->closeCode();
  QString reason = task->closeReason();
  if (const auto& frame = closeFrame_.close()) {
    closeCode = frame->code.value_or(QWebSocketProtocol::CloseCodeMissingStatusCode);
    reason = QString::fromUtf8(frame->reason.data(), static_cast<qsizetype>(frame->reason.size()));
  }
  retire(task);
  pinger_.stop();
  incoming_.clear();
  skipping_ = false;

  if (role_ == Role::player) {
    if (handshakeStatus_ && *handshakeStatus_ != 101) refusedStatus_ = handshakeStatus_;
    peers_.erase("host");
    framer_.forget("host");
    if (closed_) return;
    if (auto left = onPeerLeft) left("host");
    return;
  }

  const std::set<std::string> gone = std::exchange(peers_, {});
  silent_.clear();
  silentByAge_.clear();
  silence_.stop();
  for (const auto& peer : gone) {
    framer_.forget(peer);
    if (auto left = onPeerLeft) left(peer);
  }
  if (closed_) return;
  // Any other close, whatever its code, is a loss: the relay may close for
  // many reasons, and only reopening brings players back.
  if (closeCode == closeCodeServiceRestart || reason.contains(takeoverReason)) {
    closed_ = true;
    qInfo().noquote() << "Relay link to" << loggable(relay_) << "was taken over by another host.";
    if (auto replaced = onReplaced) replaced();
    return;
  }
  qInfo().noquote()
      << "Relay link to" << loggable(relay_)
      << QStringLiteral("was lost (close code %1); reopening in %2 ms.").arg(closeCode).arg(reopenDelayMs_);
  if (auto lost = onLost) lost();
  QTimer::singleShot(reopenDelayMs_, &context_, [this] {
    auto self = weak_from_this().lock();
    link();
  });
}

void RelayTransport::handleFrame(const QByteArray& frame, bool isLast) {
  QWebSocket* const task = task_;
  if (!skipping_) {
    if (static_cast<std::size_t>(incoming_.size()) + static_cast<std::size_t>(frame.size()) > maxRelayMessageBytes) {
      // Nothing more of this message is kept: its sender is dropped now and
      // the rest of it passes by unread.
      skipping_ = true;
      const auto headBytes = static_cast<qsizetype>(1 + maxRelayPeerIDBytes);
      QByteArray head = incoming_.left(headBytes);
      head += frame.left(headBytes - head.size());
      incoming_ = QByteArray();
      dropOversized(head);
      if (task_ != task) return;
    } else if (incoming_.isEmpty()) {
      incoming_ = frame;
    } else {
      incoming_.append(frame);
    }
  }
  if (!isLast) return;
  const bool skipped = std::exchange(skipping_, false);
  const QByteArray message = std::exchange(incoming_, QByteArray());
  if (!skipped) handleBinary(message);
}

void RelayTransport::dropOversized(const QByteArray& head) {
  if (role_ == Role::player) {
    // The host is this link's one peer: losing it is losing the link.
    QWebSocket* const task = task_;
    task->close(QWebSocketProtocol::CloseCodeTooMuchData);
    lose(task);
    return;
  }
  // An envelope is at most 1 + maxRelayPeerIDBytes bytes, far less than the
  // limit, so a message past it always names its sender: an oversized
  // message is never the link's fault. A message not naming an announced
  // player costs nobody; the relay gone wrong is not worth losing everyone.
  if (head.isEmpty()) return;
  const auto length = static_cast<qsizetype>(static_cast<std::uint8_t>(head[0]));
  if (head.size() < length + 1) return;
  forget(QString::fromUtf8(head.constData() + 1, length).toStdString());
}

void RelayTransport::handleBinary(const QByteArray& message) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.constData());
  const std::span<const std::uint8_t> all(bytes, static_cast<std::size_t>(message.size()));
  std::string peer = "host";
  std::span<const std::uint8_t> framed = all;
  if (role_ == Role::host) {
    if (all.empty()) return;
    const std::size_t length = all[0];
    if (all.size() <= length + 1) return;
    peer = QString::fromUtf8(message.constData() + 1, static_cast<qsizetype>(length)).toStdString();
    framed = all.subspan(length + 1);
  }
  // Only announced peers may make this side hold pieces; anything else is a
  // relay gone wrong.
  if (!peers_.contains(peer)) return;
  auto whole = framer_.receive(framed, peer);
  if (!whole) return;
  if (role_ == Role::host) stopWaiting(peer);
  if (auto receive = onReceive) receive(*whole, peer);
}

void RelayTransport::handleJoined(const std::string& peer) {
  if (peer.size() > maxRelayPeerIDBytes || peers_.contains(peer)) return;
  if (peers_.size() >= limits.peers) {
    // A new player always gets a place while silent ones hold the table: the
    // silent player announced first gives way. A table full of players that
    // have all spoken takes nobody more.
    if (silentByAge_.empty()) return;
    forget(silentByAge_.begin()->second);
    if (peers_.size() >= limits.peers || peers_.contains(peer)) return;
  }
  peers_.insert(peer);
  const auto now = Clock::now();
  silent_.emplace(peer, now);
  silentByAge_.emplace(now, peer);
  scheduleSilenceCheck();
  if (auto joined = onPeerJoined) joined(peer);
}

bool RelayTransport::forget(const std::string& player) {
  // A copy: `player` may be a key of the tables it is erased from.
  const std::string peer = player;
  if (peers_.erase(peer) == 0) return false;
  framer_.forget(peer);
  stopWaiting(peer);
  auto self = weak_from_this().lock();
  if (auto left = onPeerLeft) left(peer);
  return true;
}

void RelayTransport::stopWaiting(const std::string& peer) {
  const auto found = silent_.find(peer);
  if (found == silent_.end()) return;
  silentByAge_.erase({found->second, peer});
  silent_.erase(found);
  scheduleSilenceCheck();
}

RelayTransport::Clock::duration RelayTransport::silenceAllowed() const {
  Clock::duration within = limits.firstMessageWithin;
  if (silent_.size() >= limits.pressedSilentPeers) {
    within = std::min<Clock::duration>(within, limits.pressedFirstMessageWithin);
  }
  return within;
}

void RelayTransport::scheduleSilenceCheck() {
  if (silentByAge_.empty()) {
    silence_.stop();
    return;
  }
  const auto due = silentByAge_.begin()->first + silenceAllowed();
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
  silence_.start(static_cast<int>(std::clamp<std::int64_t>(wait, 0, INT_MAX)));
}

void RelayTransport::dropSilent() {
  auto self = weak_from_this().lock();
  const auto now = Clock::now();
  const auto within = silenceAllowed();
  std::vector<std::string> due;
  for (const auto& [since, peer] : silentByAge_) {
    if (since + within > now) break;
    due.push_back(peer);
  }
  for (const auto& peer : due) forget(peer);
  scheduleSilenceCheck();
}

void RelayTransport::handleText(const QString& message) {
  const auto fields = stringObject(message);
  if (!fields) return;
  const auto field = [&](const char* key) -> std::optional<std::string> {
    const auto it = fields->find(key);
    if (it == fields->end()) return std::nullopt;
    return it->second;
  };
  const auto type = field("type");
  if (!type) return;
  if (*type == "ready") {
    code_ = field("code");
    secret_ = field("secret");
    if (code_ && secret_) {
      if (auto ready = onReady) ready(*code_, *secret_);
    }
    if (directPort_ != 0) sendDirectOffer();
  } else if (*type == "joined") {
    const auto peer = field("peer");
    if (peer) handleJoined(*peer);
  } else if (*type == "left") {
    const auto peer = field("peer");
    if (peer) forget(*peer);
  }
}

void RelayTransport::send(const Message& message, const std::string& peer, bool /*reliable*/) {
  if (task_ == nullptr || !peers_.contains(peer)) return;
  if (role_ == Role::host && peer.size() > maxRelayPeerIDBytes) return;
  QByteArray envelope;
  if (role_ == Role::host) {
    envelope.append(static_cast<char>(peer.size()));
    envelope.append(peer.data(), static_cast<qsizetype>(peer.size()));
  }
  QWebSocket* const task = task_;
  for (const auto& framed : framer_.frame(message)) {
    QByteArray out = envelope;
    out.append(reinterpret_cast<const char*>(framed.data()), static_cast<qsizetype>(framed.size()));
    sendToRelay(out);
    if (task_ != task) return;
  }
}

void RelayTransport::sendToRelay(const QByteArray& message) {
  if (static_cast<std::size_t>(task_->bytesToWrite()) + static_cast<std::size_t>(message.size()) > queuedLimit_) {
    lose(task_);
    return;
  }
  task_->sendBinaryMessage(message);
}

void RelayTransport::disconnect(const std::string& peer) {
  if (role_ == Role::player) {
    if (peer == "host") close();
    return;
  }
  // A player dropped here stays unknown until the relay announces it again:
  // what it sends meanwhile is ignored like any unannounced peer's.
  forget(peer);
}

std::string RelayTransport::source(const std::string& peer) const { return peers_.contains(peer) ? peer : ""; }

void RelayTransport::offerDirect(std::uint16_t port) {
  directPort_ = port;
  sendDirectOffer();
}

void RelayTransport::sendDirectOffer() {
  if (task_ == nullptr) return;
  task_->sendTextMessage(QStringLiteral("{\"type\":\"direct\",\"port\":%1}").arg(directPort_));
}

void RelayTransport::close() {
  closed_ = true;
  pinger_.stop();
  if (task_ == nullptr) return;
  QWebSocket* const task = task_;
  task->close(QWebSocketProtocol::CloseCodeGoingAway);
  // The task stays current, so the loss that follows reports every player
  // as left and nothing more.
  QTimer::singleShot(0, &context_, [this, task] {
    auto self = weak_from_this().lock();
    lose(task);
  });
}

std::string RelayTransport::display(const std::string& code) {
  const auto characters = QString::fromStdString(code).toUcs4();
  if (characters.size() != 6) return code;
  QString shown;
  for (qsizetype i = 0; i < characters.size(); ++i) {
    if (i == 3) shown += QChar(0x2011);
    const char32_t character = characters[i];
    shown += QString::fromUcs4(&character, 1);
  }
  return shown.toStdString();
}

std::optional<QUrl> RelayTransport::infoURL(const QUrl& relay, const std::string& code) {
  if (!relay.isValid() || relay.host().isEmpty()) return std::nullopt;
  QUrl url = relay;
  url.setScheme(url.scheme() == QStringLiteral("ws") ? QStringLiteral("http") : QStringLiteral("https"));
  url.setPath(QStringLiteral("/info"));
  url.setQuery(QString::fromLatin1(queryItem("code", code)), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

void RelayTransport::info(const QUrl& relay, const std::string& code, std::function<void(std::optional<Info>)> done) {
  auto* manager = new QNetworkAccessManager();
  const auto url = infoURL(relay, code);
  if (!url) {
    QTimer::singleShot(0, manager, [manager, done = std::move(done)] {
      manager->deleteLater();
      done(std::nullopt);
    });
    return;
  }
  QNetworkRequest request(*url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setTransferTimeout(infoTimeoutMs);
  QNetworkReply* reply = manager->get(request);
  auto tooLong = std::make_shared<bool>(false);
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLong](qint64 received, qint64) {
    if (static_cast<std::size_t>(received) <= maxRelayInfoBytes) return;
    *tooLong = true;
    reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::finished, manager, [manager, reply, tooLong, done = std::move(done)] {
    manager->deleteLater();
    // An answer of any status is read; only a request that got none fails.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    std::optional<Info> info;
    if (answered && !*tooLong && static_cast<std::size_t>(reply->bytesAvailable()) <= maxRelayInfoBytes) {
      info = decodeInfo(reply->readAll());
    }
    done(std::move(info));
  });
}

}  // namespace tolvex::net
