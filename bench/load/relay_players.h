// The players the tool plays through its own relay (relay_server.h), all on
// the relay's thread: a device that joins as its known hero again and again,
// each time as a new relay peer (relay-rejoin, and every 10 s the relay
// probe); a player that joins and then sends one relay message past what a
// relayed device ever sends (relay-oversized); and a crowd of players that
// link and never say anything (relay-silent). Each keeps a Tally, read once
// the relay's thread has ended.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/session/transport.h"
#include "net/transport/message_framer.h"
#include "run_figures.h"

class QWebSocket;

namespace tolvex::net {
class RelayTransport;
}

namespace tolvex::bench::load {

class Relay;

// How one relayed player's try ended: welcomed, or done without a welcome
// to wait for, or not.
enum class RelayOutcome { welcomed, done, refused, failed, closedByHost, unanswered };


// A relayed device whose one message is the join of its known hero: a new
// relay link for each join, `everySeconds` after the last one began (at
// once after a welcome when 0). Its first welcome, before the load, makes
// the hero; it reads only what case the host's answer is.
class Rejoiner {
 public:
  Rejoiner(QUrl relay, Tally& tally, const std::string& playerID, const std::string& name, double everySeconds);
  ~Rejoiner();
  Rejoiner(const Rejoiner&) = delete;
  Rejoiner& operator=(const Rejoiner&) = delete;

  bool seeded() const { return seeded_; }
  // Called every watch turn.
  void drive(bool started, double now);
  // The run is over: a join still waiting counts when it has waited past
  // what a player may wait.
  void end(double now);

 private:
  using Outcome = RelayOutcome;
  void open(double now);
  void finish(Outcome outcome, const std::string& sentence, double now);

  QUrl relay_;
  Tally& tally_;
  double everySeconds_;
  net::NetTransport::Message join_;
  std::shared_ptr<net::RelayTransport> link_;
  double openedAt_ = 0;
  double nextAt_ = 0;
  bool seeded_ = false;
  bool counting_ = false;
  QObject context_;
};

// relay-oversized: every few seconds a new relay link that joins as its
// known hero and, once welcomed, sends one binary message of 1.5 MiB (a
// whole-message frame far past the relay's largest piece), holds on a
// moment and closes. Counts the joins' answers and the messages sent.
class OversizedSender {
 public:
  static constexpr double everySeconds = 4;
  static constexpr std::size_t messageBytes = 3 * 512 * 1024;

  OversizedSender(QUrl joinURL, Tally& tally);
  ~OversizedSender();
  OversizedSender(const OversizedSender&) = delete;
  OversizedSender& operator=(const OversizedSender&) = delete;

  bool seeded() const { return seeded_; }
  void drive(bool started, double now);
  void end(double now);

 private:
  using Outcome = RelayOutcome;
  void open(double now);
  void heard(const QByteArray& frame, double now);
  void finish(Outcome outcome, const std::string& sentence, double now);

  QUrl url_;
  Tally& tally_;
  QByteArray join_;
  QByteArray oversized_;
  QWebSocket* link_ = nullptr;
  net::MessageFramer framer_;
  double openedAt_ = 0;
  double nextAt_ = 0;
  double sentAt_ = -1;
  bool linked_ = false;
  bool welcomed_ = false;
  bool seeded_ = false;
  bool counting_ = false;
  QObject context_;
};

// relay-silent: `count` player links held at once, each announced to the
// host and silent from then on. A link the host has forgotten (told by
// forgotten(), from the host's side) is closed and another takes its place.
// Tally: attempts are the links opened, maxHeld the most linked at once,
// closedByHost those the host forgot (seconds: how long after linking),
// failed those not made, unanswered those the relay ended (its host gone).
class SilentCrowd {
 public:
  SilentCrowd(Relay& relay, Tally& tally, int count);
  ~SilentCrowd();
  SilentCrowd(const SilentCrowd&) = delete;
  SilentCrowd& operator=(const SilentCrowd&) = delete;

  void drive(bool started, double now);
  // The host no longer knows these peer ids; any of the crowd's is let go.
  void forgotten(const std::vector<std::string>& peers, double now);
  void end();

 private:
  struct Link {
    double openedAt = 0;
    bool linked = false;
    // The link's own port, once linked.
    std::uint16_t port = 0;
  };
  void drop(QWebSocket* socket);

  Relay& relay_;
  Tally& tally_;
  int count_;
  std::map<QWebSocket*, Link> links_;
  std::map<std::uint16_t, QWebSocket*> byPort_;
  std::int64_t linked_ = 0;
  double nextOpenAt_ = 0;
  QObject context_;
};

}  // namespace tolvex::bench::load
