#include "load_relay.h"

#include <QByteArray>
#include <QEventLoop>
#include <QHostAddress>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <map>
#include <span>

#include "bench_clock.h"
#include "join_agents.h"
#include "net/protocol/net_codec.h"
#include "net/protocol/net_message.h"
#include "net/transport/limits.h"
#include "net/transport/relay_transport.h"
#include "wire_link.h"

namespace tolvex::bench::load {

namespace {

constexpr int watchMs = 20;
// However fast the host answers, the device comes back at most this often.
constexpr double shortestRejoinSeconds = 0.05;
// What the relay takes in one message: a host's piece and its envelope.
constexpr qint64 maxRelayedBytes = 2 * static_cast<qint64>(net::maxRelayMessageBytes);
const QString joinCode = QStringLiteral("LOAD42");
const QString joinSecret = QStringLiteral("tolvex-load-secret");

class Relay {
 public:
  Relay() : server_(QStringLiteral("tolvex-load relay"), QWebSocketServer::NonSecureMode) {
    QObject::connect(&server_, &QWebSocketServer::newConnection, &context_, [this] {
      while (QWebSocket* socket = server_.nextPendingConnection()) accept(socket);
    });
  }
  ~Relay() {
    QObject::disconnect(&server_, nullptr, &context_, nullptr);
    for (QWebSocket* socket : links_) {
      QObject::disconnect(socket, nullptr, &context_, nullptr);
      socket->abort();
      delete socket;
    }
  }

  bool take(int listener) { return server_.setSocketDescriptor(listener); }
  QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server_.serverPort())); }
  bool hostLinked() const { return host_ != nullptr; }

 private:
  void accept(QWebSocket* socket) {
    links_.push_back(socket);
    socket->setMaxAllowedIncomingMessageSize(maxRelayedBytes);
    socket->setMaxAllowedIncomingFrameSize(maxRelayedBytes);
    const QString path = socket->requestUrl().path();
    if (path == QStringLiteral("/host")) {
      acceptHost(socket);
    } else if (path == QStringLiteral("/join") && host_ != nullptr) {
      acceptPlayer(socket);
    } else {
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
    }
    QObject::connect(socket, &QWebSocket::disconnected, &context_, [this, socket] {
      std::erase(links_, socket);
      socket->deleteLater();
    });
  }

  void acceptHost(QWebSocket* socket) {
    if (host_ != nullptr) host_->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Host reconnected"));
    host_ = socket;
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, &context_, [this](const QByteArray& message) {
      if (message.isEmpty()) return;
      const auto length = static_cast<unsigned char>(message[0]);
      if (message.size() <= 1 + length) return;
      const auto to = players_.find(message.mid(1, length).toStdString());
      if (to != players_.end()) to->second->sendBinaryMessage(message.mid(1 + length));
    });
    QObject::connect(socket, &QWebSocket::disconnected, &context_, [this, socket] {
      if (host_ == socket) host_ = nullptr;
    });
    socket->sendTextMessage(QStringLiteral(R"({"type":"ready","code":"%1","secret":"%2"})").arg(joinCode, joinSecret));
  }

  void acceptPlayer(QWebSocket* socket) {
    const std::string peer = "r" + std::to_string(++peers_);
    players_[peer] = socket;
    const auto toHost = [this](const QString& text) {
      if (host_ != nullptr) host_->sendTextMessage(text);
    };
    toHost(QStringLiteral(R"({"type":"joined","peer":"%1"})").arg(QString::fromStdString(peer)));
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, &context_, [this, peer](const QByteArray& message) {
      if (host_ == nullptr) return;
      host_->sendBinaryMessage(static_cast<char>(peer.size()) + QByteArray::fromStdString(peer) + message);
    });
    QObject::connect(socket, &QWebSocket::disconnected, &context_, [this, peer, toHost] {
      players_.erase(peer);
      toHost(QStringLiteral(R"({"type":"left","peer":"%1"})").arg(QString::fromStdString(peer)));
    });
  }

  QObject context_;
  QWebSocketServer server_;
  QWebSocket* host_ = nullptr;
  std::map<std::string, QWebSocket*> players_;
  std::vector<QWebSocket*> links_;
  std::int64_t peers_ = 0;
};

// The relayed device: a player link per join, its one message the join of
// its known hero; it reads only what case the host's answer is.
class Rejoiner {
 public:
  Rejoiner(QUrl relay, Tally& tally) : relay_(std::move(relay)), tally_(tally) {
    join_ = net::NetCodec::encode(net::NetMessage::Join{
        net::JoinRequest{net::NetMessage::protocolVersion, "load-relay-hero", "Relayed", CharacterTemplate::warrior}});
  }

  bool seeded() const { return seeded_; }
  // Called every watch turn.
  void drive(bool started, double now) {
    if (link_ && now - openedAt_ > answerWithinSeconds) finish(OneJoin::Outcome::unanswered, {}, now);
    if (link_ || now < nextAt_ || (seeded_ && !started)) return;
    counting_ = seeded_;
    if (counting_) ++tally_.attempts;
    open(now);
  }

 private:
  void open(double now) {
    openedAt_ = now;
    link_ = net::RelayTransport::join(relay_, joinCode.toStdString());
    const std::weak_ptr<net::RelayTransport> weak = link_;
    link_->onPeerJoined = [this, weak](const std::string& peer) {
      if (const auto link = weak.lock()) link->send(join_, peer, true);
    };
    link_->onReceive = [this, weak](const net::NetTransport::Message& message, const std::string&) {
      if (weak.lock() != link_) return;
      const Heard said = hear(message);
      if (said.kind == Heard::Case::welcome) finish(OneJoin::Outcome::welcomed, {}, steadySeconds());
      if (said.kind == Heard::Case::refused || said.kind == Heard::Case::sentHome) {
        finish(OneJoin::Outcome::refused, said.text, steadySeconds());
      }
    };
    link_->onPeerLeft = [this, weak](const std::string&) {
      if (weak.lock() != link_) return;
      const auto refused = link_->refusedStatus();
      finish(refused ? OneJoin::Outcome::failed : OneJoin::Outcome::closedByHost, {}, steadySeconds());
    };
  }

  void finish(OneJoin::Outcome outcome, const std::string& sentence, double now) {
    if (counting_) {
      switch (outcome) {
        case OneJoin::Outcome::welcomed:
          ++tally_.welcomed;
          tally_.sample(now - openedAt_);
          break;
        case OneJoin::Outcome::refused:
          tally_.refuse(sentence);
          break;
        case OneJoin::Outcome::failed:
          ++tally_.failed;
          break;
        case OneJoin::Outcome::closedByHost:
          ++tally_.closedByHost;
          break;
        default:
          ++tally_.unanswered;
          break;
      }
    }
    if (outcome == OneJoin::Outcome::welcomed) seeded_ = true;
    const bool again = outcome == OneJoin::Outcome::welcomed;
    nextAt_ = std::max(openedAt_ + shortestRejoinSeconds, again ? now : now + seedRetrySeconds);
    // Let go on the next turn: this may run inside the link's own callback.
    const std::shared_ptr<net::RelayTransport> link = std::exchange(link_, nullptr);
    link->onPeerJoined = nullptr;
    link->onReceive = nullptr;
    link->onPeerLeft = nullptr;
    link->close();
    QTimer::singleShot(0, &context_, [link] {});
  }

  QUrl relay_;
  Tally& tally_;
  net::NetTransport::Message join_;
  std::shared_ptr<net::RelayTransport> link_;
  double openedAt_ = 0;
  double nextAt_ = 0;
  bool seeded_ = false;
  bool counting_ = false;
  QObject context_;
};

}  // namespace

RelayRig::RelayRig(int listener, bool rejoining, double untilSeconds)
    : thread_(QThread::create([=, this] { run(listener, rejoining, untilSeconds); })) {
  thread_->start();
}

RelayRig::~RelayRig() { stop(); }

void RelayRig::stop() {
  stopping_ = true;
  if (thread_) thread_->wait();
}

std::string RelayRig::failure() const {
  const std::lock_guard lock(failureMutex_);
  return failure_;
}

void RelayRig::run(int listener, bool rejoining, double untilSeconds) {
  Relay relay;
  if (!relay.take(listener)) {
    const std::lock_guard lock(failureMutex_);
    failure_ = "The relay could not take over its listening socket.";
    return;
  }
  const auto rejoiner = rejoining ? std::make_unique<Rejoiner>(relay.url(), tally_) : nullptr;
  QEventLoop loop;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
    const double now = steadySeconds();
    if (stopping_ || now >= untilSeconds) {
      loop.quit();
      return;
    }
    if (!relay.hostLinked()) return;
    if (rejoiner) rejoiner->drive(started_, now);
    if (!ready_ && (!rejoiner || rejoiner->seeded())) ready_ = true;
  });
  watch.start(watchMs);
  loop.exec();
}

}  // namespace tolvex::bench::load
