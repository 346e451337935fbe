// The tool's own relay on 127.0.0.1, speaking the host side's protocol
// (net/transport/relay_transport.h): the host links at "/host" and is told
// "ready" with a join code and its secret; a player links at "/join", is
// announced to the host as "joined" with a peer id of its own, each link a
// new one, and "left" when it goes; binary messages to the host carry a
// length byte and the peer id before the framed message, and the host's to a
// player the same, which the relay takes off. When the host's link goes, so
// do the players': the peer ids they had mean nothing to the host's next
// link.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebSocketServer>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class QWebSocket;

namespace tolvex::bench::load {

// The join code the relay gives the host, and that its players link with.
inline constexpr std::string_view relayJoinCode = "LOAD42";

class Relay {
 public:
  Relay();
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Serves on a listening socket made elsewhere; false when it cannot.
  bool take(int listener);
  QUrl url() const;
  // Where a player links: url() with the path and the join code.
  QUrl joinURL() const;
  bool hostLinked() const { return host_ != nullptr; }
  // Links the host has made, the first one included.
  std::int64_t hostLinks() const { return hostLinks_; }
  // The local port of the player link the relay announced as `peer`, as the
  // player's end sees it; 0 when no such player is linked.
  std::uint16_t playerPort(const std::string& peer) const;

 private:
  void accept(QWebSocket* socket);
  void acceptHost(QWebSocket* socket);
  void acceptPlayer(QWebSocket* socket);
  void toHost(const QString& text);

  QObject context_;
  QWebSocketServer server_;
  QWebSocket* host_ = nullptr;
  std::map<std::string, QWebSocket*> players_;
  std::vector<QWebSocket*> links_;
  std::int64_t peers_ = 0;
  std::int64_t hostLinks_ = 0;
};

}  // namespace tolvex::bench::load
