// Players reach a host through the relay by a join code: the host keeps one
// WebSocket link to the relay, which names each player by a peer id and
// forwards binary messages both ways; a player's device opens its own link
// with the code, and its one peer is "host".
#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/session/transport.h"
#include "net/transport/close_frame_reader.h"
#include "net/transport/limits.h"
#include "net/transport/message_framer.h"

class QWebSocket;

namespace tolvex::net {

class RelayTransport final : public NetTransport, public std::enable_shared_from_this<RelayTransport> {
 public:
  enum class Role { host, player };

  // The answer of a code lookup.
  struct Info {
    struct Direct {
      std::string host;
      std::uint16_t port = 0;
    };
    bool hosted = false;
    std::optional<Direct> direct;
  };

  static constexpr int defaultPingIntervalMs = 25000;
  static constexpr int defaultReopenDelayMs = 5000;
  static constexpr int infoTimeoutMs = 4000;

  // What the relayed players may make a host hold or wait for. The defaults
  // are the named limits; tests shorten them to see them act.
  struct Limits {
    // Players announced at once.
    std::size_t peers = maxRelayPeers;
    // How long an announced player has for its first whole message before
    // it is forgotten.
    std::chrono::milliseconds firstMessageWithin = std::chrono::seconds(relayFirstMessageSeconds);
    // With this many players that have sent nothing, each of them has only
    // pressedFirstMessageWithin from its announcement.
    std::size_t pressedSilentPeers = relayPressedSilentPeers;
    std::chrono::milliseconds pressedFirstMessageWithin = std::chrono::seconds(relayPressedFirstMessageSeconds);
  };

  // Both link at once; events arrive only once the caller is back in the
  // event loop, so the callbacks may be set right after.
  static std::shared_ptr<RelayTransport> host(const QUrl& relay, std::optional<std::string> code,
                                              std::optional<std::string> secret);
  static std::shared_ptr<RelayTransport> join(const QUrl& relay, std::string code);

  // Looks a join code up on the relay; `done` gets nothing on any failure.
  // It is called on the event loop, never from inside this call.
  static void info(const QUrl& relay, const std::string& code, std::function<void(std::optional<Info>)> done);
  // Where info() asks: plain HTTP for a plain relay, HTTPS for any other.
  static std::optional<QUrl> infoURL(const QUrl& relay, const std::string& code);

  // A code of exactly six characters as shown to people: three, a
  // non-breaking hyphen, three. Anything else is shown as it is.
  static std::string display(const std::string& code);

  ~RelayTransport() override;

  // Host role: the relay confirmed the join code with its credential.
  std::function<void(const std::string& code, const std::string& secret)> onReady;
  // Host role: the link was lost and is reopened after the reopen delay.
  std::function<void()> onLost;
  // Host role: another host took the join code over; this one has closed.
  std::function<void()> onReplaced;

  std::vector<std::string> connectedPeers() const override;
  void send(const Message& message, const std::string& peer, bool reliable) override;

  // Host role: the relay cannot be asked to end one player's link, so the
  // player is reported as left and whatever it sends is ignored from then
  // on, while the link and every other player stay. Player role: ends the
  // transport, as close() does. The host role treats a player in the same
  // way when its relay message passes maxRelayMessageBytes, and when it has
  // sent no whole message within the first-message time.
  void disconnect(const std::string& peer) override;
  // Every peer is its own sender: the relay does not say where players are.
  std::string source(const std::string& peer) const override;

  // A TCP port on which this host takes direct connections; 0 withdraws the
  // offer. A non-zero offer is repeated on every "ready", so it outlives a
  // reopened link.
  void offerDirect(std::uint16_t port);

  // Ends the transport for good: every player is then reported as left.
  void close();

  Role role() const { return role_; }
  const QUrl& relay() const { return relay_; }
  const std::optional<std::string>& code() const { return code_; }
  const std::optional<std::string>& secret() const { return secret_; }
  std::optional<int> refusedStatus() const { return refusedStatus_; }
  bool isClosed() const { return closed_; }
  bool isLinked() const { return task_ != nullptr; }

  // Tests shorten these; the defaults are what the relay expects.
  void setPingInterval(int milliseconds);
  void setReopenDelay(int milliseconds) { reopenDelayMs_ = milliseconds; }
  void setQueuedLimit(std::size_t bytes) { queuedLimit_ = bytes; }
  // The largest message taken from one peer: a world in the player role, a
  // device's message (maxRelayedDeviceMessageBytes) in the host role.
  void setMaxMessageBytes(std::size_t bytes) { framer_.setMaxMessageBytes(bytes); }
  // Host role; read whenever a player is announced, heard from or due.
  Limits limits;

 private:
  struct Token {};

 public:
  RelayTransport(Token, Role role, QUrl relay);

 private:
  void link();
  void lose(QWebSocket* task);
  // One frame of a binary relay message; the message is handled once its
  // last frame is in, unless it passed maxRelayMessageBytes on the way.
  void handleFrame(const QByteArray& frame, bool isLast);
  // The sender of a relay message that passed maxRelayMessageBytes; `head`
  // is its first bytes.
  void dropOversized(const QByteArray& head);
  void handleBinary(const QByteArray& message);
  void handleJoined(const std::string& peer);
  // Removes a player from the table and reports it left; false when it was
  // not there.
  bool forget(const std::string& peer);
  // A player that has sent a whole message is no longer silent.
  void stopWaiting(const std::string& peer);
  // How long a silent player has from its announcement: limits.
  // firstMessageWithin, or the pressed time once enough are silent.
  std::chrono::steady_clock::duration silenceAllowed() const;
  void scheduleSilenceCheck();
  void dropSilent();
  void handleText(const QString& message);
  void sendDirectOffer();
  // Sends one relay message, or gives the link up when the relay has stopped
  // taking what was queued.
  void sendToRelay(const QByteArray& message);
  void retire(QWebSocket* task);
  // The close frame the relay sent on the current task.
  void followCloseFrame(QWebSocket* task);
  void readWhatQtRead();

  Role role_;
  QUrl relay_;
  std::optional<std::string> code_;
  std::optional<std::string> secret_;
  QWebSocket* task_ = nullptr;
  QPointer<QAbstractSocket> socket_;
  CloseFrameReader closeFrame_;
  MessageFramer framer_;
  std::set<std::string> peers_;
  // The binary relay message being read: what has come of it, unless it is
  // being skipped (an oversized one, whose sender was dropped).
  QByteArray incoming_;
  bool skipping_ = false;
  // Host role: announced players that have not yet sent a whole message,
  // and the same ordered by their announcement.
  using Clock = std::chrono::steady_clock;
  std::map<std::string, Clock::time_point> silent_;
  std::set<std::pair<Clock::time_point, std::string>> silentByAge_;
  bool closed_ = false;
  std::uint16_t directPort_ = 0;
  std::optional<int> refusedStatus_;
  int reopenDelayMs_ = defaultReopenDelayMs;
  std::size_t queuedLimit_;
  // The status with which the relay refused the current task's upgrade.
  std::optional<int> handshakeStatus_;
  // Owns the timers and is the context of every connection, so nothing of
  // this transport runs after it is gone.
  QObject context_;
  QTimer pinger_;
  // Fires when the oldest silent player is due.
  QTimer silence_;
};

}  // namespace tolvex::net
