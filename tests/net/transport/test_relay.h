// A relay for the tests, on 127.0.0.1: it registers a host link under a join
// code, lets players join by that code, names them to the host with peer ids
// p1, p2, … ("joined" goes out before any of a player's data) and forwards
// binary messages both ways. A host link that brings back a code with its
// secret keeps the code and takes it over from an older link, which is closed
// as replaced. A player link with an unknown code is refused with 404. The
// HTTP side is read here, so that refusals, "/info" and "/probe" are plain
// answers.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <map>
#include <string>
#include <vector>

namespace tolvex::net::testing {

class TestRelay {
 public:
  TestRelay() : sockets_(QStringLiteral("test relay"), QWebSocketServer::NonSecureMode) {
    sockets_.setMaxPendingConnections(1000);
    QObject::connect(&sockets_, &QWebSocketServer::newConnection, &context_, [this] {
      while (QWebSocket* socket = sockets_.nextPendingConnection()) accept(socket);
    });
    QObject::connect(&http_, &QTcpServer::newConnection, &context_, [this] {
      while (QTcpSocket* socket = http_.nextPendingConnection()) {
        if (refuseLinks) {
          ++refusedLinks;
          socket->abort();
          socket->deleteLater();
          continue;
        }
        QObject::connect(socket, &QTcpSocket::readyRead, &context_, [this, socket] { readRequest(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    http_.listen(QHostAddress::LocalHost, 0);
  }

  ~TestRelay() {
    QObject::disconnect(&sockets_, nullptr, &context_, nullptr);
    for (auto* socket : links_) {
      QObject::disconnect(socket, nullptr, &context_, nullptr);
      socket->abort();
      socket->deleteLater();
    }
  }

  QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(http_.serverPort())); }

  // What the tests set.
  bool sendSecret = true;
  QByteArray infoBody = R"({"hosted":true})";
  // The answer to "/probe"; while holdProbes is set, probes wait until
  // releaseProbe() answers the oldest with the body set then.
  QByteArray probeBody = R"({"reachable":false,"ip":"203.0.113.7"})";
  bool holdProbes = false;
  // While set, every connection is dropped as soon as it is made, as by a
  // relay that is out of reach; refusedLinks counts them.
  bool refuseLinks = false;
  int refusedLinks = 0;

  // What the tests read.
  std::vector<QUrl> hostLinks;
  std::vector<QString> hostTexts;
  std::vector<int> hostCloseCodes;
  std::vector<QByteArray> hostBinaries;
  std::vector<QByteArray> playerBinaries;
  int joinedPlayers = 0;
  // The port of every probe, in arrival order.
  std::vector<int> probePorts;
  std::size_t heldProbes() const { return heldProbes_.size(); }

  void releaseProbe() {
    if (heldProbes_.empty()) return;
    const QPointer<QTcpSocket> socket = heldProbes_.front();
    heldProbes_.erase(heldProbes_.begin());
    if (socket) answer(socket, "200 OK", probeBody);
  }

  QWebSocket* host() const { return hosts_.empty() ? nullptr : hosts_.rbegin()->second; }
  QWebSocket* player(const std::string& id) const {
    const auto it = players_.find(id);
    return it == players_.end() ? nullptr : it->second;
  }

  // The host link ends without a goodbye, as when the network drops.
  void dropHost() {
    if (QWebSocket* socket = host()) socket->abort();
  }

  void closeHost(QWebSocketProtocol::CloseCode code, const QString& reason) {
    if (QWebSocket* socket = host()) socket->close(code, reason);
  }

 private:
  void readRequest(QTcpSocket* socket) {
    const QByteArray head = socket->peek(8192);
    const auto end = head.indexOf("\r\n\r\n");
    if (end < 0) {
      if (head.size() >= 8192) socket->abort();
      return;
    }
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    if (requestLine.size() < 2) {
      socket->abort();
      return;
    }
    const QUrl target(QString::fromLatin1(requestLine[1]));
    const QString code = QUrlQuery(target).queryItemValue(QStringLiteral("code"));
    if (target.path() == QStringLiteral("/info")) {
      answer(socket, "200 OK", infoBody);
      return;
    }
    if (target.path() == QStringLiteral("/probe")) {
      QObject::disconnect(socket, &QTcpSocket::readyRead, &context_, nullptr);
      probePorts.push_back(QUrlQuery(target).queryItemValue(QStringLiteral("port")).toInt());
      if (holdProbes) {
        heldProbes_.push_back(socket);
      } else {
        answer(socket, "200 OK", probeBody);
      }
      return;
    }
    if (target.path() == QStringLiteral("/join") && !hosts_.contains(code.toStdString())) {
      answer(socket, "404 Not Found", {});
      return;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::disconnect(socket, &QTcpSocket::readyRead, &context_, nullptr);
    QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    sockets_.handleConnection(socket);
  }

  static void answer(QTcpSocket* socket, const char* status, const QByteArray& body) {
    socket->write(QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
  }

  void accept(QWebSocket* socket) {
    links_.push_back(socket);
    socket->setMaxAllowedIncomingMessageSize(64 * 1024 * 1024);
    const QUrl url = socket->requestUrl();
    const QUrlQuery query(url);
    if (url.path() == QStringLiteral("/host")) {
      acceptHost(socket, query.queryItemValue(QStringLiteral("code")).toStdString(),
                 query.queryItemValue(QStringLiteral("secret")).toStdString());
      hostLinks.push_back(url);
    } else if (url.path() == QStringLiteral("/join")) {
      acceptPlayer(socket, query.queryItemValue(QStringLiteral("code")).toStdString());
    } else {
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
    }
  }

  void acceptHost(QWebSocket* socket, std::string code, const std::string& secret) {
    const auto known = secrets_.find(code);
    if (code.empty() || known == secrets_.end() || known->second != secret) {
      code = "KQX";
      code += std::to_string(100 + secrets_.size());
      secrets_[code] = "secret-";
      secrets_[code] += code;
    }
    if (QWebSocket* older = hosts_.contains(code) ? hosts_[code] : nullptr) {
      hosts_.erase(code);
      older->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Host reconnected"));
    }
    hosts_[code] = socket;
    QObject::connect(socket, &QWebSocket::textMessageReceived, &context_,
                     [this](const QString& text) { hostTexts.push_back(text); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, &context_, [this](const QByteArray& message) {
      hostBinaries.push_back(message);
      if (message.isEmpty()) return;
      const auto length = static_cast<unsigned char>(message[0]);
      QWebSocket* to = player(message.mid(1, length).toStdString());
      if (to != nullptr) to->sendBinaryMessage(message.mid(1 + length));
    });
    QObject::connect(socket, &QWebSocket::disconnected, &context_, [this, socket, code] {
      hostCloseCodes.push_back(socket->closeCode());
      if (hosts_.contains(code) && hosts_[code] == socket) hosts_.erase(code);
    });
    QString ready = QStringLiteral(R"({"type":"ready","code":"%1")").arg(QString::fromStdString(code));
    if (sendSecret) ready += QStringLiteral(R"(,"secret":"%1")").arg(QString::fromStdString(secrets_[code]));
    socket->sendTextMessage(ready + QStringLiteral("}"));
  }

  void acceptPlayer(QWebSocket* socket, const std::string& code) {
    std::string id = "p";
    id += std::to_string(++joinedPlayers);
    players_[id] = socket;
    const auto toHost = [this, code](const QString& text) {
      if (hosts_.contains(code)) hosts_[code]->sendTextMessage(text);
    };
    toHost(QStringLiteral(R"({"type":"joined","peer":"%1"})").arg(QString::fromStdString(id)));
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, &context_, [this, id, code](const QByteArray& m) {
      playerBinaries.push_back(m);
      if (!hosts_.contains(code)) return;
      hosts_[code]->sendBinaryMessage(static_cast<char>(id.size()) + QByteArray::fromStdString(id) + m);
    });
    QObject::connect(socket, &QWebSocket::disconnected, &context_, [this, id, toHost] {
      players_.erase(id);
      toHost(QStringLiteral(R"({"type":"left","peer":"%1"})").arg(QString::fromStdString(id)));
    });
  }

  QObject context_;
  QTcpServer http_;
  QWebSocketServer sockets_;
  std::map<std::string, std::string> secrets_;
  std::map<std::string, QWebSocket*> hosts_;
  std::map<std::string, QWebSocket*> players_;
  std::vector<QWebSocket*> links_;
  std::vector<QPointer<QTcpSocket>> heldProbes_;
};

}  // namespace tolvex::net::testing
