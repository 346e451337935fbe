// The transport for players on the local network (and for direct connections
// from the internet): TCP connections, each message preceded by its length as
// 4 bytes, big-endian. The host side listens and names each accepted
// connection "socket" and a counter; a device connects to one host, named
// "host".
#pragma once

#include <QHostAddress>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/session/transport.h"
#include "net/transport/limits.h"
#include "net/transport/sender.h"
#include "net/transport/sender_limits.h"

class QObject;
class QTcpServer;
class QTcpSocket;
class QTimer;

namespace tolvex::net {

class SenderFilter;
class ServiceAdvertiser;

// What a peer that has stopped reading may make the host hold. The host sends
// one whole world on a join (tens of kilobytes up to maxSocketFrameBytes) and
// then updates of a few hundred bytes to a few kilobytes, fifteen a second.
// Unsent bytes are counted where they wait: Qt's buffer and the kernel's send
// queue (bytes the peer has not acknowledged).
//
// A connection may hold, unsent, the largest message still waiting (so a
// welcome on a slow link is never a reason) plus socketBacklogBytes: a few
// seconds of updates (a 16-player world sends each player 10 to 20 KB a
// second), room for a reader that falls behind for a moment; bytes the peer's
// own kernel has taken are not counted, so a device whose program stalls
// has its receive buffer besides. Past that allowance its backlog is growing
// and it is kept only while it drains: each socketDrainSeconds it stays past
// the allowance, what it holds beyond the allowance must have fallen. A peer
// that does not read is dropped within seconds of passing the allowance,
// having cost at most a welcome and a few hundred KB more, where 64 such peers once held 181 MiB in the kernel and
// 253 MiB of the host's memory; a reader that keeps taking bytes faster than
// they come, however slowly, keeps its welcome allowance and is never
// dropped. A reader slower than the updates themselves could never catch up.
inline constexpr std::size_t socketBacklogBytes = std::size_t{64} * 1024;
// Long enough for a Wi-Fi roam or TCP's retransmission back-off after a loss,
// short enough that a stalled peer costs only seconds of updates.
inline constexpr int socketDrainSeconds = 5;
// The send buffer the kernel may keep for an accepted connection (it doubles
// the number for its bookkeeping). Left to itself, Linux grows it to
// net.ipv4.tcp_wmem's maximum (4 MiB by default) per connection, memory the
// process never sees; 256 KiB still fills a LAN, or a 50 ms internet path at
// several MB/s, and a large welcome goes out through it with the rest waiting
// in Qt's buffer, where it counts against the allowance above.
inline constexpr std::size_t socketKernelSendBytes = std::size_t{256} * 1024;

// Opening the listener failed; the message is a complete sentence.
class SocketListenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SocketTransport final : public NetTransport, public std::enable_shared_from_this<SocketTransport> {
 public:
  // The player port, the default of listen() and connect().
  static constexpr std::uint16_t port = 45670;
  // The service of a hosted world, and the one under which the host waits
  // for a world sent from a device.
  static constexpr const char* serviceType = "_tolvex._tcp";
  static constexpr const char* receiveServiceType = "_tolvexsend._tcp";

  using ListenFailedCallback = std::function<void(const std::string& error)>;
  using LogCallback = std::function<void(const std::string& line)>;
  using AttemptCallback = std::function<void(std::shared_ptr<SocketTransport> transport)>;

  // What a peer may make this transport hold or wait for. The defaults are
  // the named limits; tests shorten them to see them act.
  struct Limits {
    std::size_t frameBytes = maxSocketFrameBytes;
    // Unsent bytes (Qt's and the kernel's) past which a send drops the peer
    // at once, whatever its pace.
    std::size_t queuedBytes = maxSocketQueuedBytes;
    // The backlog rule above: beyond the largest message still waiting, what
    // a connection may hold unsent, and how long it has past that to drain.
    std::size_t backlogBytes = socketBacklogBytes;
    std::chrono::milliseconds drainWithin = std::chrono::seconds(socketDrainSeconds);
    // SO_SNDBUF of accepted connections; 0 leaves the kernel's own.
    std::size_t kernelSendBytes = socketKernelSendBytes;
    std::size_t waitingBytes = maxSocketWaitingBytes;
    // Accepted connections of the whole process; the process's descriptor
    // limit less socketReservedDescriptors caps it further.
    std::size_t connections = maxSocketConnections;
    std::size_t unfinishedConnections = maxSocketUnfinishedConnections;
    std::size_t unfinishedPerSender = maxSocketUnfinishedPerSender;
    // An unfinished connection accepted this recently gives way only when no
    // older one can.
    std::chrono::milliseconds unfinishedGrace = std::chrono::milliseconds(socketUnfinishedGraceMilliseconds);
    std::size_t connectionsPerSender = maxSocketConnectionsPerSender;
    double senderConnectsPerSecond = socketSenderConnectsPerSecond;
    double senderConnectBurst = socketSenderConnectBurst;
    double knownSenderConnectsPerSecond = socketKnownSenderConnectsPerSecond;
    double knownSenderConnectBurst = socketKnownSenderConnectBurst;
    // Shared by the strangers whose joins were refused in the last minute.
    double turnedAwayConnectsPerSecond = socketTurnedAwayConnectsPerSecond;
    double turnedAwayConnectBurst = socketTurnedAwayConnectBurst;
    std::chrono::milliseconds firstMessageWithin = std::chrono::seconds(socketFirstMessageSeconds);
    // With this many unfinished connections, one that has made no progress
    // has only pressedFirstMessageWithin from its acceptance.
    std::size_t pressedUnfinishedConnections = socketPressedUnfinishedConnections;
    std::chrono::milliseconds pressedFirstMessageWithin = std::chrono::seconds(socketPressedFirstMessageSeconds);
    // When not 0, a connection that has delivered this many more bytes of
    // its first message is given firstMessageWithin again, so that a large
    // message on a slow link is cut only once it stops coming at this pace.
    // 0: the first message is whole within firstMessageWithin or cut.
    std::size_t firstMessageProgressBytes = 0;
    // Reads one connection at a time, from its first byte until it closes;
    // the others keep their bytes unread (in Qt's buffer up to
    // maxSocketReadBytes, the rest in the kernel's) and wait their turn,
    // oldest first, with no time running against them. While any waits, the
    // connection being read must deliver firstMessageProgressBytes every
    // contendedReaderWithin or be cut. For a listener whose every
    // connection brings one large message (a world): the memory it holds is
    // one message, however many send at once.
    bool oneReaderAtATime = false;
    std::chrono::milliseconds contendedReaderWithin = std::chrono::seconds(socketContendedReaderSeconds);
  };

  // Starts listening on `port` (0 lets the system choose) at `address`, and
  // announces the listener under `serviceName` when one is given. Announcing
  // never makes listening fail. Throws SocketListenError when the port
  // cannot be used. Events arrive once the caller is back in the event loop.
  static std::shared_ptr<SocketTransport> listen(std::uint16_t port = SocketTransport::port,
                                                 std::optional<std::string> serviceName = std::nullopt,
                                                 std::string serviceType = SocketTransport::serviceType,
                                                 const QHostAddress& address = QHostAddress::Any);

  // Device side: one connection to `host`, under the id "host", reported
  // joined once connected and left when it ends, even if it never connected.
  static std::shared_ptr<SocketTransport> connect(const std::string& host, std::uint16_t port = SocketTransport::port);

  // Device side: connects and calls `done` once, with the transport when it
  // connected within `withinSeconds`, or with nothing (the transport closed)
  // when the connection failed or the time ran out. Until then the attempt
  // owns the transport's join and leave callbacks; afterwards both are empty.
  static void attempt(const std::string& host, std::uint16_t port, AttemptCallback done, double withinSeconds = 3);

  ~SocketTransport() override;

  // The ready peers, ascending.
  std::vector<std::string> connectedPeers() const override;

  // Queues the message on the peer's connection, ready or not. Dropped
  // silently for an unknown peer or one too long for the length field; a
  // peer whose connection holds more than limits.queuedBytes unsent, or is
  // past its backlog allowance and not draining (see socketBacklogBytes), has
  // stopped reading and is dropped (reported left on a later turn of the
  // event loop, never inside this call). Such a peer is also found by a
  // timer when nothing more is sent to it.
  void send(const Message& message, const std::string& peer, bool reliable) override;

  // Closes the peer's connection at once and reports it as left.
  void disconnect(const std::string& peer) override;
  // Reports the peer as left at once and lets its socket send what it holds
  // before it closes, within socketLingerSeconds.
  void disconnectAfterSending(const std::string& peer) override;
  // The peer's address becomes a known player's (see SenderLimits): paced
  // as a household and never blocked in the kernel.
  void vouchFor(const std::string& peer) override;

  // The sender of an accepted connection as text (see Sender); "host" names
  // the one connection of the device side.
  std::string source(const std::string& peer) const override;

  // Stores the receive callback and hands it every message that arrived
  // while there was none, in arrival order. A callback assigned to
  // onReceive directly gets them on the next event instead.
  void setOnReceive(ReceiveCallback callback);
  // When set, takes every message in place of onReceive, as its own: a
  // world of a hundred mebibytes is handed on, not copied. Messages that
  // came before it was set go to onReceive.
  std::function<void(Message&& message, const std::string& peer)> onTake;

  // Stops listening and announcing and ends every connection. No peer is
  // reported as left, then or later.
  void close();

  // Called when the running listener fails; the transport keeps its
  // connections.
  ListenFailedCallback onListenFailed;
  // Called for a connection about to be cut for not sending its first
  // message in time, when it had begun to send one (one that sent nothing
  // is closed at once), while a last message sent to it still goes out: the
  // connection then takes nothing more from the peer, sends what it holds
  // and closes (within socketLingerSeconds), and is reported left like any
  // dropped peer.
  PeerCallback onFirstMessageLate;
  // Lines for the user's log, from the service announcement and the
  // listener.
  LogCallback onLog;

  Limits limits;

  // The port the listener is bound to (useful after listening on port 0);
  // 0 on the device side or after close().
  std::uint16_t listeningPort() const;
  // Messages held for a receive callback that is not yet set.
  std::size_t waitingCount() const { return waiting_.size(); }
  // Accepted connections of this listener still holding a descriptor,
  // including those sending their last bytes.
  std::size_t openCount() const { return connections_.size() + lingering_.size(); }
  // The most accepted connections all listeners of this process may hold
  // now: limits.connections, or less where the descriptor limit is lower.
  std::size_t connectionCap() const;
  // The IPv6 prefixes counted as the host's own networks (see Sender).
  OnLinkPrefixes& onLinkPrefixes() { return prefixes_; }

 private:
  struct Waiting {
    Message message;
    std::string peer;
  };
  struct Connection {
    QTcpSocket* socket = nullptr;
    std::vector<std::uint8_t> buffer;
    // Bytes at the front of `buffer` already cut out into messages.
    std::size_t consumed = 0;
    // Accepted connections only: until their first whole message they count
    // against the limit of unfinished connections.
    bool unfinished = false;
    // Accepted connections only: where it comes from, and its place in the
    // order of acceptance.
    std::optional<Sender> sender;
    std::string senderText;
    std::int64_t number = 0;
    // Unfinished connections are dropped at this time (steady seconds),
    // earlier when the pool is pressed and the connection has made no
    // progress since `acceptedAt`.
    double acceptedAt = 0;
    double firstMessageBy = 0;
    bool progressed = false;
    // Bytes read since firstMessageBy was last set, and when it was.
    std::size_t progress = 0;
    double progressAt = 0;
    // Any byte has been read from it.
    bool heardFrom = false;
    // A player was welcomed over it (vouchFor).
    bool vouched = false;
    // Marked when a send found the peer not reading; dropped on the next turn.
    bool doomed = false;
    // Bytes handed to the connection since it opened, headers included; less
    // what it holds unsent, the bytes the peer has taken.
    std::uint64_t handed = 0;
    // Frames not yet taken, each by where it ends in `handed` and its size,
    // sizes strictly falling: a frame that ends later and is no smaller
    // replaces those before it, so the front is the largest still waiting.
    // Distinct sizes whose sum is at most what is unsent keep it to a few
    // thousand entries at the very most.
    std::deque<std::pair<std::uint64_t, std::size_t>> waitingFrames;
    // Unsent bytes at the last look.
    std::size_t unsent = 0;
    // Since when it has been past its allowance (steady seconds; < 0: not),
    // and by how much at the start of the current drain window.
    double overSince = -1;
    std::size_t overBy = 0;
  };

  struct Private {};

 public:
  explicit SocketTransport(Private);

 private:
  void accept();
  void watch(const std::string& peer, QTcpSocket* socket);
  void readFrom(const std::string& peer);
  void deliverFrames(const std::string& peer);
  void hand(Message message, const std::string& peer);
  void releaseWaiting();
  // With `sendFirst`, the peer's socket sends what it holds before it
  // closes (see onFirstMessageLate).
  void drop(const std::string& peer, bool sendFirst = false);
  // Bytes the connection holds unsent: Qt's buffer and the kernel's queue.
  static std::size_t unsentBytes(const Connection& connection);
  // Looks at the connection's backlog (see socketBacklogBytes); false when
  // it is past its allowance and has not drained within limits.drainWithin.
  bool drains(Connection& connection, double now);
  // The timer that looks again, every second, at connections holding more
  // than limits.backlogBytes: a peer that stops reading sends no events.
  void scheduleBacklogCheck();
  void checkBacklogs();
  // Ends a peer that fell behind on the next turn of the event loop: the
  // owner may be sending to every peer in a loop.
  void doom(const std::string& peer);
  // Tells the owner that the peer fell behind, then drops it.
  void dropFellBehind(const std::string& peer);
  void linger(QTcpSocket* socket);
  // Whether a new connection from `sender` may be kept, making room for it
  // first: within the sender's own limits and the pool once the connections
  // that give way for it have gone.
  bool admits(const Sender& sender);
  // The unfinished connection that gives way for a new one: the oldest of
  // `from` when given, else the oldest of the sender holding the most; in
  // either case one past limits.unfinishedGrace before one within it.
  std::optional<std::string> yieldingUnfinished(const std::optional<Sender>& from) const;
  std::size_t unfinishedCount() const;
  // When an unfinished connection is due to be cut: `othersWait` for the
  // connection being read while others wait their turn (oneReaderAtATime).
  double dueAt(const Connection& connection, bool pressed, bool othersWait) const;
  // Every unfinished connection that has a time to be cut, with that time.
  std::vector<std::pair<std::string, double>> dueTimes() const;
  // oneReaderAtATime: the connection has bytes and waits for its turn.
  bool waitsToBeRead(const std::string& peer, const Connection& connection) const;
  void startReading(const std::string& peer);
  // Hands the turn to the oldest waiting connection, on a later turn of the
  // event loop.
  void passReading();
  // Accepted connections of every listener of this process.
  static std::size_t processOpenCount();
  // Whether the connection on `descriptor`, not yet accepted into a socket,
  // is within its sender's pace of new connections. A sender left with no
  // connection in its allowance is blocked at the listener for a while.
  bool paces(std::intptr_t descriptor);
  // Sets `timer` (made on first use) to call `due` at the steady time `at`,
  // or stops it when there is none.
  void setTimer(QTimer*& timer, std::optional<double> at, void (SocketTransport::*due)());
  // Sets the timer that lifts the block due to end first.
  void scheduleUnblock();
  void liftBlocks();
  // One timer for all unfinished connections, set for the first to be due:
  // a timer each would stay queued long after most of them had gone.
  void scheduleSilenceCheck();
  void dropSilent();
  static void prepare(QTcpSocket* socket);
  static void discard(QTcpSocket* socket);

  std::unique_ptr<QObject> context_;
  QTcpServer* listener_ = nullptr;
  std::unique_ptr<ServiceAdvertiser> advertiser_;
  // On the listener's socket; reset before the listener closes.
  std::unique_ptr<SenderFilter> filter_;
  QTimer* unblock_ = nullptr;
  QTimer* silence_ = nullptr;
  QTimer* backlog_ = nullptr;
  // Sockets of dropped peers still sending their last bytes; each goes by
  // itself, at the latest after socketLingerSeconds.
  // The number is the order in which they began to linger.
  std::map<QTcpSocket*, std::int64_t> lingering_;
  std::int64_t nextLinger_ = 0;
  std::map<std::string, Connection> connections_;
  // oneReaderAtATime: the connection being read.
  std::optional<std::string> reader_;
  std::set<std::string> ready_;
  std::vector<Waiting> waiting_;
  std::size_t waitingBytes_ = 0;
  std::int64_t nextPeer_ = 0;
  SenderLimits senders_;
  OnLinkPrefixes prefixes_;
  // When running out of descriptors was last logged (steady seconds).
  double resourceLoggedAt_ = -1e9;
  // Looks for a receive callback assigned directly while messages wait.
  QTimer* waitingPoll_ = nullptr;
};

}  // namespace tolvex::net
