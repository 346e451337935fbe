#include "net/transport/socket_transport.h"

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/sockios.h>
#endif

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <tuple>
#include <utility>

#include "net/transport/sender_filter.h"
#include "net/transport/service_advertiser.h"

namespace tolvex::net {

namespace {

constexpr std::size_t headerBytes = 4;

// A frame at least this large that fills the buffer alone is handed on as
// the buffer itself; smaller ones are copied, which costs less than giving up
// the buffer's room.
constexpr std::size_t movedFrameBytes = std::size_t{64} * 1024;

std::uint32_t readLength(const std::uint8_t* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
         std::uint32_t{at[3]};
}

// Out of descriptors, the listener pauses this long before it accepts again,
// and says so in the log at most once in resourceLogSeconds.
constexpr int resumeAcceptingMilliseconds = 1000;
constexpr double resourceLogSeconds = 60;

// While messages wait for a receive callback, how often to look whether the
// owner has assigned one to the plain onReceive member.
constexpr int waitingPollMilliseconds = 10;

// How often connections holding more than their backlog allowance's slack are
// looked at again when nothing is sent to them.
constexpr int backlogCheckMilliseconds = 1000;

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Makes the single-shot `timer` fire within `seconds`, unless it would fire
// sooner already. Rounded up, so that it never fires just before the moment
// it is for; one that fires early all the same finds nothing due and is set
// again.
void armFor(QTimer& timer, double seconds) {
  const auto due = static_cast<int>(std::ceil(std::clamp(seconds, 0.0, 86400.0) * 1000)) + 1;
  if (!timer.isActive() || timer.remainingTime() > due) timer.start(due);
}

// Hands the kernel as much of the frame as it takes now, when Qt holds
// nothing unsent for the socket; returns how many bytes went. Qt writes a
// frame only on the next turn of the event loop, turning the socket's write
// watch on and off again around it: with the glib loop, two wake-ups of the
// loop for every message. Whatever is not taken here (a full socket buffer,
// an error) is left for Qt to write, so order and error handling stay Qt's.
std::size_t sendAtOnce(QTcpSocket& socket, const char* header, const std::vector<std::uint8_t>& message) {
  if (socket.state() != QAbstractSocket::ConnectedState || socket.bytesToWrite() > 0) return 0;
  const qintptr descriptor = socket.socketDescriptor();
  if (descriptor < 0) return 0;
  iovec parts[2] = {{const_cast<char*>(header), headerBytes},
                    {const_cast<std::uint8_t*>(message.data()), message.size()}};
  msghdr frame{};
  frame.msg_iov = parts;
  frame.msg_iovlen = message.empty() ? 1 : 2;
  ssize_t sent = 0;
  do {
    sent = ::sendmsg(static_cast<int>(descriptor), &frame, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  return sent > 0 ? static_cast<std::size_t>(sent) : 0;
}

// Turns a connection away before Qt makes a socket for it, when the owner
// says so: a sender past its pace costs one accept and one close.
class Listener final : public QTcpServer {
 public:
  std::function<bool(qintptr descriptor)> admit;

 protected:
  void incomingConnection(qintptr descriptor) override {
    if (admit && !admit(descriptor)) {
      ::close(static_cast<int>(descriptor));
      return;
    }
    QTcpServer::incomingConnection(descriptor);
  }
};

// The remote address of a connected socket's descriptor.
std::optional<sockaddr_storage> peerAddressOf(std::intptr_t descriptor) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (descriptor < 0 ||
      ::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::nullopt;
  }
  return address;
}

// The listening transports of this process, whose accepted connections
// share one cap. The program runs on one thread.
std::set<const SocketTransport*>& listeners() {
  static std::set<const SocketTransport*> all;
  return all;
}

}  // namespace

SocketTransport::SocketTransport(Private) : context_(std::make_unique<QObject>()) {}

SocketTransport::~SocketTransport() {
  listeners().erase(this);
  // Destroying the context first cuts every signal connection to this
  // transport, so nothing below calls back into it.
  context_.reset();
  advertiser_.reset();
  filter_.reset();
  if (listener_) {
    listener_->close();
    listener_->deleteLater();
  }
  for (auto& [peer, connection] : connections_) discard(connection.socket);
  for (const auto& [socket, number] : lingering_) discard(socket);
}

std::shared_ptr<SocketTransport> SocketTransport::listen(std::uint16_t port, std::optional<std::string> serviceName,
                                                         std::string serviceType, const QHostAddress& address) {
  auto transport = std::make_shared<SocketTransport>(Private{});
  // Not a child of the context: the destructor cuts the context's
  // connections first and closes the listener after.
  auto* server = new Listener();
  if (!server->listen(address, port)) {
    const std::string reason = server->errorString().toStdString();
    delete server;
    throw SocketListenError("Listening on port " + std::to_string(port) + " failed: " + reason +
                            (reason.empty() || reason.back() == '.' ? "" : "."));
  }
  transport->listener_ = server;
  listeners().insert(transport.get());
  transport->filter_ = std::make_unique<SenderFilter>(static_cast<int>(server->socketDescriptor()));
  const std::weak_ptr<SocketTransport> weak = transport;
  server->admit = [weak](qintptr descriptor) {
    const auto self = weak.lock();
    return self && self->paces(descriptor);
  };
  QObject::connect(server, &QTcpServer::newConnection, transport->context_.get(), [weak] {
    if (const auto self = weak.lock()) self->accept();
  });
  QObject::connect(server, &QTcpServer::acceptError, transport->context_.get(), [weak](QAbstractSocket::SocketError error) {
    const auto self = weak.lock();
    if (!self || !self->listener_) return;
    if (error == QAbstractSocket::SocketResourceError) {
      // The process or the system is out of descriptors for the moment: the
      // port is still ours, so accepting pauses and goes on shortly.
      const double now = steadySeconds();
      const LogCallback log = self->onLog;
      if (log && now - self->resourceLoggedAt_ >= resourceLogSeconds) {
        self->resourceLoggedAt_ = now;
        log("Couldn't take a new connection: this computer has run out of open files for the moment (" +
            self->listener_->errorString().toStdString() + "). New connections wait until some close.");
      }
      QTimer::singleShot(resumeAcceptingMilliseconds, self->context_.get(), [weak] {
        const auto held = weak.lock();
        if (held && held->listener_) held->listener_->resumeAccepting();
      });
      return;
    }
    const ListenFailedCallback callback = self->onListenFailed;
    if (callback) callback(self->listener_->errorString().toStdString());
  });
  if (serviceName) {
    // An announcement that cannot be made leaves a listener that devices
    // reach by address; it is logged, never a reason to refuse hosting.
    try {
      transport->advertiser_ = std::make_unique<ServiceAdvertiser>(
          *serviceName, std::move(serviceType), server->serverPort(), [weak](const std::string& line) {
            const auto self = weak.lock();
            if (!self) return;
            const LogCallback log = self->onLog;
            if (log) log(line);
          });
    } catch (const std::exception&) {
      transport->advertiser_.reset();
    }
  }
  return transport;
}

std::shared_ptr<SocketTransport> SocketTransport::connect(const std::string& host, std::uint16_t port) {
  auto transport = std::make_shared<SocketTransport>(Private{});
  auto* socket = new QTcpSocket();
  prepare(socket);
  const std::string peer = "host";
  transport->connections_[peer].socket = socket;
  transport->watch(peer, socket);
  const std::weak_ptr<SocketTransport> weak = transport;
  QObject::connect(socket, &QTcpSocket::connected, transport->context_.get(), [weak, peer] {
    const auto self = weak.lock();
    if (!self || !self->connections_.contains(peer)) return;
    self->ready_.insert(peer);
    const PeerCallback joined = self->onPeerJoined;
    if (joined) joined(peer);
  });
  socket->connectToHost(QString::fromStdString(host), port);
  return transport;
}

void SocketTransport::attempt(const std::string& host, std::uint16_t port, AttemptCallback done, double withinSeconds) {
  auto transport = connect(host, port);
  struct Outcome {
    bool decided = false;
    QPointer<QTimer> timer;
  };
  auto outcome = std::make_shared<Outcome>();
  // The callbacks and the timer hold the transport until the outcome is
  // known; deciding clears them, which lets it go.
  const std::weak_ptr<SocketTransport> weak = transport;
  auto decide = [weak, outcome, done = std::move(done)](bool connected) {
    if (outcome->decided) return;
    outcome->decided = true;
    if (outcome->timer) outcome->timer->deleteLater();
    const auto self = weak.lock();
    if (!self) {
      if (done) done(nullptr);
      return;
    }
    self->onPeerJoined = nullptr;
    self->onPeerLeft = nullptr;
    if (!connected) self->close();
    if (done) done(connected ? self : nullptr);
  };
  transport->onPeerJoined = [decide, transport](const std::string& peer) mutable {
    if (peer == "host") decide(true);
  };
  transport->onPeerLeft = [decide, transport](const std::string& peer) mutable {
    if (peer == "host") decide(false);
  };
  const double seconds = std::clamp(withinSeconds, 0.0, 24.0 * 3600.0);
  auto* timer = new QTimer(transport->context_.get());
  timer->setSingleShot(true);
  outcome->timer = timer;
  QObject::connect(timer, &QTimer::timeout, timer, [decide]() mutable { decide(false); });
  timer->start(static_cast<int>(seconds * 1000));
  // A connection that failed inside connectToHost has been dropped before
  // the attempt was listening; the answer still comes from the event loop.
  if (!transport->connections_.contains("host")) {
    QTimer::singleShot(0, timer, [decide]() mutable { decide(false); });
  }
}

std::vector<std::string> SocketTransport::connectedPeers() const { return {ready_.begin(), ready_.end()}; }

void SocketTransport::send(const Message& message, const std::string& peer, bool /*reliable*/) {
  const auto found = connections_.find(peer);
  if (found == connections_.end()) return;
  Connection& connection = found->second;
  if (connection.doomed) return;
  if (message.size() > std::numeric_limits<std::uint32_t>::max()) return;
  const std::size_t queued = unsentBytes(connection);
  if (queued > limits.queuedBytes || message.size() + headerBytes > limits.queuedBytes - queued) {
    doom(peer);
    return;
  }
  const auto size = static_cast<std::uint32_t>(message.size());
  const char header[headerBytes] = {static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                                    static_cast<char>(size >> 8), static_cast<char>(size)};
  const std::size_t sent = sendAtOnce(*connection.socket, header, message);
  if (sent < headerBytes) connection.socket->write(header + sent, static_cast<qint64>(headerBytes - sent));
  const std::size_t body = std::max(sent, headerBytes) - headerBytes;
  if (body < message.size()) {
    connection.socket->write(reinterpret_cast<const char*>(message.data() + body),
                             static_cast<qint64>(message.size() - body));
  }
  const std::size_t frameBytes = headerBytes + message.size();
  connection.handed += frameBytes;
  auto& frames = connection.waitingFrames;
  while (!frames.empty() && frames.back().second <= frameBytes) frames.pop_back();
  frames.emplace_back(connection.handed, frameBytes);
  if (!drains(connection, steadySeconds())) {
    doom(peer);
    return;
  }
  if (connection.unsent > limits.backlogBytes && !(backlog_ && backlog_->isActive())) scheduleBacklogCheck();
}

void SocketTransport::doom(const std::string& peer) {
  const auto found = connections_.find(peer);
  if (found == connections_.end() || found->second.doomed) return;
  // The owner may be sending to every peer in a loop: the peer leaves on
  // the next turn, not in the middle of it.
  found->second.doomed = true;
  const std::weak_ptr<SocketTransport> weak = weak_from_this();
  QTimer::singleShot(0, context_.get(), [weak, peer] {
    if (const auto self = weak.lock()) self->dropFellBehind(peer);
  });
}

void SocketTransport::dropFellBehind(const std::string& peer) {
  if (!connections_.contains(peer)) return;
  const auto keepAlive = shared_from_this();
  const PeerCallback fellBehind = onPeerFellBehind;
  if (fellBehind && ready_.contains(peer)) fellBehind(peer);
  drop(peer);
}

std::size_t SocketTransport::unsentBytes(const Connection& connection) {
  std::size_t unsent = static_cast<std::size_t>(std::max<qint64>(connection.socket->bytesToWrite(), 0));
#ifdef __linux__
  // Bytes in the kernel's send queue that the peer has not acknowledged.
  const qintptr descriptor = connection.socket->socketDescriptor();
  int kernel = 0;
  if (descriptor >= 0 && ::ioctl(static_cast<int>(descriptor), SIOCOUTQ, &kernel) == 0 && kernel > 0) {
    unsent += static_cast<std::size_t>(kernel);
  }
#endif
  return unsent;
}

bool SocketTransport::drains(Connection& connection, double now) {
  const std::size_t unsent = unsentBytes(connection);
  connection.unsent = unsent;
  const std::uint64_t taken = connection.handed - std::min<std::uint64_t>(unsent, connection.handed);
  auto& frames = connection.waitingFrames;
  while (!frames.empty() && frames.front().first <= taken) frames.pop_front();
  const std::size_t largest = frames.empty() ? 0 : frames.front().second;
  const std::size_t allowance =
      largest + std::min(limits.backlogBytes, std::numeric_limits<std::size_t>::max() - largest);
  if (unsent <= allowance) {
    connection.overSince = -1;
    return true;
  }
  const std::size_t over = unsent - allowance;
  if (connection.overSince < 0) {
    connection.overSince = now;
    connection.overBy = over;
    return true;
  }
  if (now - connection.overSince < std::chrono::duration<double>(limits.drainWithin).count()) return true;
  // Past the allowance for a whole window: kept only if the excess fell,
  // and then watched for another window from here.
  if (over >= connection.overBy) return false;
  connection.overSince = now;
  connection.overBy = over;
  return true;
}

void SocketTransport::scheduleBacklogCheck() {
  const bool any = std::any_of(connections_.begin(), connections_.end(), [&](const auto& entry) {
    return !entry.second.doomed && entry.second.unsent > limits.backlogBytes;
  });
  if (!any) {
    if (backlog_) backlog_->stop();
    return;
  }
  if (!backlog_) {
    backlog_ = new QTimer(context_.get());
    const std::weak_ptr<SocketTransport> weak = weak_from_this();
    QObject::connect(backlog_, &QTimer::timeout, context_.get(), [weak] {
      if (const auto self = weak.lock()) self->checkBacklogs();
    });
  }
  const auto window = std::chrono::duration_cast<std::chrono::milliseconds>(limits.drainWithin).count();
  const int every = static_cast<int>(std::clamp<std::int64_t>(window, 1, backlogCheckMilliseconds));
  if (!backlog_->isActive() || backlog_->interval() != every) backlog_->start(every);
}

void SocketTransport::checkBacklogs() {
  const auto keepAlive = shared_from_this();
  const double now = steadySeconds();
  std::vector<std::string> stalled;
  for (auto& [peer, connection] : connections_) {
    if (connection.doomed || connection.unsent <= limits.backlogBytes) continue;
    if (!drains(connection, now)) stalled.push_back(peer);
  }
  // Dropped as a peer that stops reading is on a send; reporting one may
  // end others, so each is looked up again.
  for (const auto& peer : stalled) dropFellBehind(peer);
  scheduleBacklogCheck();
}

void SocketTransport::disconnect(const std::string& peer) { drop(peer); }

void SocketTransport::disconnectAfterSending(const std::string& peer) {
  // The session turns a peer away this way: a stranger's address is
  // remembered as refused.
  const auto found = connections_.find(peer);
  if (found != connections_.end() && found->second.sender && !found->second.vouched) {
    senders_.turnedAway(*found->second.sender, steadySeconds());
  }
  drop(peer, true);
}

void SocketTransport::vouchFor(const std::string& peer) {
  const auto found = connections_.find(peer);
  if (found == connections_.end() || !found->second.sender || found->second.vouched) return;
  found->second.vouched = true;
  senders_.vouch(*found->second.sender, steadySeconds());
  if (filter_) {
    filter_->lift(*found->second.sender);
    scheduleUnblock();
  }
}

std::string SocketTransport::source(const std::string& peer) const {
  const auto found = connections_.find(peer);
  if (found == connections_.end()) return {};
  return found->second.senderText.empty() ? peer : found->second.senderText;
}

void SocketTransport::setOnReceive(ReceiveCallback callback) {
  onReceive = std::move(callback);
  releaseWaiting();
}

void SocketTransport::close() {
  listeners().erase(this);
  advertiser_.reset();
  filter_.reset();
  if (unblock_) unblock_->stop();
  if (silence_) silence_->stop();
  if (backlog_) backlog_->stop();
  if (listener_) {
    QObject::disconnect(listener_, nullptr, context_.get(), nullptr);
    listener_->close();
    listener_->deleteLater();
    listener_ = nullptr;
  }
  reader_.reset();
  auto ended = std::move(connections_);
  connections_.clear();
  for (auto& [peer, connection] : ended) discard(connection.socket);
  const auto lingering = std::move(lingering_);
  lingering_.clear();
  for (const auto& [socket, number] : lingering) discard(socket);
}

std::uint16_t SocketTransport::listeningPort() const { return listener_ ? listener_->serverPort() : 0; }

void SocketTransport::accept() {
  // A callback below may drop the owner's last reference.
  const auto keepAlive = shared_from_this();
  while (listener_ && listener_->hasPendingConnections()) {
    QTcpSocket* socket = listener_->nextPendingConnection();
    if (!socket) break;
    if (socket->state() != QAbstractSocket::ConnectedState) {
      discard(socket);
      continue;
    }
    const auto address = peerAddressOf(socket->socketDescriptor());
    const double now = steadySeconds();
    const auto sender = address ? senderOf(*address, prefixes_, now) : std::nullopt;
    if (!sender || !admits(*sender)) {
      discard(socket);
      continue;
    }
    socket->setParent(nullptr);
    prepare(socket);
    if (limits.kernelSendBytes > 0) {
      socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption,
                              static_cast<int>(std::min<std::size_t>(limits.kernelSendBytes, 1 << 30)));
    }
    ++nextPeer_;
    const std::string peer = "socket" + std::to_string(nextPeer_);
    Connection& connection = connections_[peer];
    connection.socket = socket;
    connection.unfinished = true;
    connection.sender = sender;
    connection.senderText = sender->text();
    connection.number = nextPeer_;
    watch(peer, socket);
    connection.acceptedAt = now;
    connection.firstMessageBy = now + std::chrono::duration<double>(limits.firstMessageWithin).count();
    scheduleSilenceCheck();
    // An accepted connection is connected already: it is ready at once.
    ready_.insert(peer);
    const PeerCallback joined = onPeerJoined;
    if (joined) joined(peer);
    // Bytes may have come with the connection, before readyRead was watched.
    if (connections_.contains(peer)) readFrom(peer);
  }
}

void SocketTransport::watch(const std::string& peer, QTcpSocket* socket) {
  const std::weak_ptr<SocketTransport> weak = weak_from_this();
  QObject::connect(socket, &QTcpSocket::readyRead, context_.get(), [weak, peer] {
    if (const auto self = weak.lock()) self->readFrom(peer);
  });
  const auto ended = [weak, peer] {
    const auto self = weak.lock();
    if (!self || !self->connections_.contains(peer)) return;
    // What the peer sent before closing still counts.
    self->readFrom(peer);
    self->drop(peer);
  };
  QObject::connect(socket, &QTcpSocket::disconnected, context_.get(), ended);
  QObject::connect(socket, &QTcpSocket::errorOccurred, context_.get(),
                   [ended](QAbstractSocket::SocketError) { ended(); });
}

void SocketTransport::readFrom(const std::string& peer) {
  const auto keepAlive = shared_from_this();
  for (std::size_t read = 0;; ) {
    if (read >= maxSocketReadBytesPerTurn) {
      // The rest on a later turn: Qt says nothing more of bytes it holds
      // already.
      const std::weak_ptr<SocketTransport> weak = weak_from_this();
      QTimer::singleShot(0, context_.get(), [weak, peer] {
        if (const auto self = weak.lock()) self->readFrom(peer);
      });
      return;
    }
    const auto found = connections_.find(peer);
    if (found == connections_.end()) return;
    QTcpSocket* socket = found->second.socket;
    const qint64 available = socket->bytesAvailable();
    if (available <= 0) return;
    if (limits.oneReaderAtATime) {
      // Its bytes stay where they are, in Qt's buffer up to its read size
      // and in the kernel's, until the connection being read has gone.
      if (reader_ && *reader_ != peer) {
        scheduleSilenceCheck();
        return;
      }
      if (!reader_) startReading(peer);
    }
    // Only what is there is made room for: a buffer grown by the full read
    // size would zero 64 KiB for every small message.
    const std::size_t want = std::min(static_cast<std::size_t>(available), maxSocketReadBytes);
    auto& buffer = found->second.buffer;
    const std::size_t before = buffer.size();
    buffer.resize(before + want);
    const qint64 got = socket->read(reinterpret_cast<char*>(buffer.data() + before), static_cast<qint64>(want));
    buffer.resize(before + static_cast<std::size_t>(std::max<qint64>(got, 0)));
    if (got <= 0) return;
    read += static_cast<std::size_t>(got);
    Connection& connection = found->second;
    connection.heardFrom = true;
    if (connection.unfinished && limits.firstMessageProgressBytes > 0) {
      connection.progress += static_cast<std::size_t>(got);
      if (connection.progress >= limits.firstMessageProgressBytes) {
        connection.progress = 0;
        connection.progressed = true;
        connection.progressAt = steadySeconds();
        // Only ever later: the silence timer, set for the earlier time,
        // finds nothing due then and is set again.
        connection.firstMessageBy = steadySeconds() + std::chrono::duration<double>(limits.firstMessageWithin).count();
      }
    }
    deliverFrames(peer);
  }
}

void SocketTransport::deliverFrames(const std::string& peer) {
  // Messages held earlier go first, should the owner have assigned
  // onReceive directly since.
  if (onReceive && !waiting_.empty()) releaseWaiting();
  while (true) {
    // Looked up afresh every time: a receive callback may end this peer.
    const auto found = connections_.find(peer);
    if (found == connections_.end()) return;
    Connection& connection = found->second;
    const std::size_t available = connection.buffer.size() - connection.consumed;
    if (available < headerBytes) break;
    const std::uint32_t length = readLength(connection.buffer.data() + connection.consumed);
    if (length > limits.frameBytes) {
      drop(peer);
      return;
    }
    if (available - headerBytes < length) {
      // Room for the whole frame at once, rather than growing by copying
      // itself: address space only, until its bytes come.
      if (length >= movedFrameBytes) connection.buffer.reserve(connection.consumed + headerBytes + length);
      break;
    }
    connection.unfinished = false;
    if (connection.consumed == 0 && available - headerBytes == length && length >= movedFrameBytes) {
      // A large frame that is all the buffer holds (a welcome or a world)
      // becomes the message itself rather than a copy of it.
      Message message = std::move(connection.buffer);
      connection.buffer = {};
      message.erase(message.begin(), message.begin() + headerBytes);
      hand(std::move(message), peer);
      continue;
    }
    const auto* start = connection.buffer.data() + connection.consumed + headerBytes;
    Message message(start, start + length);
    connection.consumed += headerBytes + length;
    hand(std::move(message), peer);
  }
  const auto found = connections_.find(peer);
  if (found == connections_.end()) return;
  Connection& connection = found->second;
  connection.buffer.erase(connection.buffer.begin(),
                          connection.buffer.begin() + static_cast<std::ptrdiff_t>(connection.consumed));
  connection.consumed = 0;
}

void SocketTransport::hand(Message message, const std::string& peer) {
  if (onTake) {
    const auto take = onTake;
    take(std::move(message), peer);
    return;
  }
  const ReceiveCallback callback = onReceive;
  if (callback) {
    callback(message, peer);
    return;
  }
  if (message.size() > limits.waitingBytes - std::min(waitingBytes_, limits.waitingBytes)) {
    drop(peer);
    return;
  }
  waitingBytes_ += message.size();
  waiting_.push_back({std::move(message), peer});
  if (!waitingPoll_) {
    waitingPoll_ = new QTimer(context_.get());
    const std::weak_ptr<SocketTransport> weak = weak_from_this();
    QObject::connect(waitingPoll_, &QTimer::timeout, context_.get(), [weak] {
      const auto self = weak.lock();
      if (!self) return;
      if (self->onReceive) self->releaseWaiting();
      if (self->waiting_.empty() && self->waitingPoll_) self->waitingPoll_->stop();
    });
  }
  if (!waitingPoll_->isActive()) waitingPoll_->start(waitingPollMilliseconds);
}

void SocketTransport::releaseWaiting() {
  if (!onReceive || waiting_.empty()) return;
  const auto keepAlive = shared_from_this();
  std::vector<Waiting> taken;
  taken.swap(waiting_);
  waitingBytes_ = 0;
  for (const auto& held : taken) {
    // Read per message: the callback may replace or clear itself.
    const ReceiveCallback callback = onReceive;
    if (callback) {
      callback(held.message, held.peer);
    } else {
      waitingBytes_ += held.message.size();
      waiting_.push_back(held);
    }
  }
}

void SocketTransport::drop(const std::string& peer, bool sendFirst) {
  const auto found = connections_.find(peer);
  if (found == connections_.end()) return;
  const auto keepAlive = shared_from_this();
  // `peer` may live in a lambda that the disconnection below destroys.
  const std::string id = peer;
  QTcpSocket* socket = found->second.socket;
  if (reader_ == id) {
    reader_.reset();
    passReading();
  }
  if (found->second.vouched && found->second.sender) senders_.vouchedClosed(*found->second.sender, steadySeconds());
  connections_.erase(found);
  if (sendFirst) {
    linger(socket);
  } else {
    discard(socket);
  }
  const bool wasReady = ready_.erase(id) > 0;
  if (wasReady || id == "host") {
    const PeerCallback left = onPeerLeft;
    if (left) left(id);
  }
}

void SocketTransport::linger(QTcpSocket* socket) {
  if (!socket) return;
  QObject::disconnect(socket, nullptr, nullptr, nullptr);
  if (socket->state() != QAbstractSocket::ConnectedState) {
    discard(socket);
    return;
  }
  lingering_.emplace(socket, ++nextLinger_);
  const std::weak_ptr<SocketTransport> weak = weak_from_this();
  const auto end = [weak, socket] {
    const auto self = weak.lock();
    if (self && self->lingering_.erase(socket) > 0) discard(socket);
  };
  // Once Qt has handed everything to the kernel, the connection's sending
  // half is closed: the peer reads the last message, then the end.
  const auto finishSending = [socket] {
    if (socket->bytesToWrite() == 0 && socket->socketDescriptor() >= 0) {
      ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
    }
  };
  // What the peer still sends is read and let go: a socket closed with
  // bytes unread resets the connection, and the peer loses the last message
  // with it.
  QObject::connect(socket, &QTcpSocket::readyRead, context_.get(),
                   [socket] { socket->skip(socket->bytesAvailable()); });
  QObject::connect(socket, &QTcpSocket::bytesWritten, context_.get(), finishSending);
  QObject::connect(socket, &QTcpSocket::disconnected, context_.get(), end);
  QObject::connect(socket, &QTcpSocket::errorOccurred, context_.get(), [end](QAbstractSocket::SocketError) { end(); });
  // A timer of the socket's own, so that the time limit goes with it: a
  // single-shot timer merely aimed at the socket would stay armed for the
  // whole limit after a peer that read everything at once.
  auto* limit = new QTimer(socket);
  limit->setSingleShot(true);
  QObject::connect(limit, &QTimer::timeout, context_.get(), end);
  limit->start(std::chrono::seconds(socketLingerSeconds));
  socket->skip(socket->bytesAvailable());
  finishSending();
}

bool SocketTransport::paces(std::intptr_t descriptor) {
  const auto address = peerAddressOf(descriptor);
  if (!address) return false;
  const double now = steadySeconds();
  const auto sender = senderOf(*address, prefixes_, now);
  if (!sender) return false;
  senders_.settings.connectsPerSecond = limits.senderConnectsPerSecond;
  senders_.settings.connectBurst = limits.senderConnectBurst;
  senders_.settings.knownConnectsPerSecond = limits.knownSenderConnectsPerSecond;
  senders_.settings.knownConnectBurst = limits.knownSenderConnectBurst;
  senders_.settings.turnedAwayConnectsPerSecond = limits.turnedAwayConnectsPerSecond;
  senders_.settings.turnedAwayConnectBurst = limits.turnedAwayConnectBurst;
  const SenderLimits::Pace pace = senders_.pace(*sender, now);
  // What a stranger past its pace tries meanwhile is discarded unseen
  // rather than accepted and closed here.
  if (filter_ && pace.blockUntil && filter_->block(*sender, *pace.blockUntil)) scheduleUnblock();
  return pace.admitted;
}

void SocketTransport::setTimer(QTimer*& timer, std::optional<double> at, void (SocketTransport::*due)()) {
  if (!at) {
    if (timer) timer->stop();
    return;
  }
  if (!timer) {
    timer = new QTimer(context_.get());
    timer->setSingleShot(true);
    const std::weak_ptr<SocketTransport> weak = weak_from_this();
    QObject::connect(timer, &QTimer::timeout, context_.get(), [weak, due] {
      if (const auto self = weak.lock()) (self.get()->*due)();
    });
  }
  armFor(*timer, *at - steadySeconds());
}

void SocketTransport::scheduleUnblock() {
  setTimer(unblock_, filter_ ? filter_->nextEnd() : std::nullopt, &SocketTransport::liftBlocks);
}

void SocketTransport::liftBlocks() {
  if (!filter_) return;
  filter_->expire(steadySeconds());
  scheduleUnblock();
}

std::size_t SocketTransport::unfinishedCount() const {
  return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                [](const auto& entry) { return entry.second.unfinished; }));
}

double SocketTransport::dueAt(const Connection& connection, bool pressed, bool othersWait) const {
  if (othersWait) {
    return std::min(connection.firstMessageBy,
                    connection.progressAt + std::chrono::duration<double>(limits.contendedReaderWithin).count());
  }
  if (!pressed || connection.progressed) return connection.firstMessageBy;
  return std::min(connection.firstMessageBy,
                  connection.acceptedAt + std::chrono::duration<double>(limits.pressedFirstMessageWithin).count());
}

bool SocketTransport::waitsToBeRead(const std::string& peer, const Connection& connection) const {
  return limits.oneReaderAtATime && connection.unfinished && reader_ != peer && connection.socket &&
         connection.socket->bytesAvailable() > 0;
}

std::vector<std::pair<std::string, double>> SocketTransport::dueTimes() const {
  const bool pressed = unfinishedCount() >= limits.pressedUnfinishedConnections;
  bool othersWait = false;
  if (reader_) {
    for (const auto& [peer, connection] : connections_) othersWait = othersWait || waitsToBeRead(peer, connection);
  }
  std::vector<std::pair<std::string, double>> due;
  for (const auto& [peer, connection] : connections_) {
    // A connection waiting for its turn to be read is not silent.
    if (!connection.unfinished || waitsToBeRead(peer, connection)) continue;
    due.emplace_back(peer, dueAt(connection, pressed, othersWait && reader_ == peer));
  }
  return due;
}

void SocketTransport::scheduleSilenceCheck() {
  std::optional<double> next;
  for (const auto& [peer, due] : dueTimes()) {
    if (!next || due < *next) next = due;
  }
  setTimer(silence_, next, &SocketTransport::dropSilent);
}

void SocketTransport::dropSilent() {
  const auto keepAlive = shared_from_this();
  const double now = steadySeconds();
  std::vector<std::string> silent;
  for (const auto& [peer, due] : dueTimes()) {
    if (due <= now) silent.push_back(peer);
  }
  for (const auto& peer : silent) {
    const auto found = connections_.find(peer);
    if (found == connections_.end()) continue;
    const PeerCallback late = onFirstMessageLate;
    // Only a message that began to arrive has an answer waiting for it.
    if (!late || !found->second.heardFrom) {
      drop(peer);
      continue;
    }
    late(peer);
    drop(peer, true);
  }
  scheduleSilenceCheck();
}

void SocketTransport::startReading(const std::string& peer) {
  const auto found = connections_.find(peer);
  if (found == connections_.end()) return;
  reader_ = peer;
  Connection& connection = found->second;
  if (!connection.unfinished) return;
  // Its time for a first message runs from its turn.
  const double now = steadySeconds();
  connection.firstMessageBy = now + std::chrono::duration<double>(limits.firstMessageWithin).count();
  connection.progressAt = now;
  connection.progress = 0;
  scheduleSilenceCheck();
}

void SocketTransport::passReading() {
  // Later, not inside drop(): its callers go on with their own work.
  const std::weak_ptr<SocketTransport> weak = weak_from_this();
  QTimer::singleShot(0, context_.get(), [weak] {
    const auto self = weak.lock();
    if (!self || self->reader_) return;
    // The oldest connection with bytes waiting goes next.
    std::optional<std::pair<std::int64_t, std::string>> next;
    for (const auto& [peer, connection] : self->connections_) {
      if (!self->waitsToBeRead(peer, connection)) continue;
      if (!next || connection.number < next->first) next.emplace(connection.number, peer);
    }
    if (next) self->readFrom(next->second);
  });
}

std::size_t SocketTransport::processOpenCount() {
  std::size_t open = 0;
  for (const SocketTransport* transport : listeners()) open += transport->openCount();
  return open;
}

std::size_t SocketTransport::connectionCap() const {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return limits.connections;
  const auto descriptors = static_cast<std::size_t>(limit.rlim_cur);
  const std::size_t room = descriptors > socketReservedDescriptors ? descriptors - socketReservedDescriptors : 0;
  return std::min(limits.connections, room);
}

std::optional<std::string> SocketTransport::yieldingUnfinished(const std::optional<Sender>& from) const {
  std::map<Sender, std::size_t> held;
  for (const auto& [peer, connection] : connections_) {
    if (connection.unfinished && connection.sender) ++held[*connection.sender];
  }
  // Those past their grace first, then the most held, then the oldest;
  // numbers grow with acceptance.
  const double graceSince = steadySeconds() - std::chrono::duration<double>(limits.unfinishedGrace).count();
  std::optional<std::tuple<bool, std::size_t, std::int64_t>> best;
  std::optional<std::string> chosen;
  for (const auto& [peer, connection] : connections_) {
    if (!connection.unfinished || !connection.sender) continue;
    if (from && *connection.sender != *from) continue;
    const std::tuple<bool, std::size_t, std::int64_t> rank(connection.acceptedAt <= graceSince,
                                                           held[*connection.sender], -connection.number);
    if (!best || rank > *best) {
      best = rank;
      chosen = peer;
    }
  }
  return chosen;
}

bool SocketTransport::admits(const Sender& sender) {
  std::size_t fromSender = 0;
  std::size_t unfinished = 0;
  std::size_t unfinishedFromSender = 0;
  for (const auto& [peer, connection] : connections_) {
    const bool same = connection.sender == sender;
    if (same) ++fromSender;
    if (!connection.unfinished) continue;
    ++unfinished;
    if (same) ++unfinishedFromSender;
  }
  // A sender at its own limits makes room from its own unfinished ones.
  if (fromSender >= limits.connectionsPerSender || unfinishedFromSender >= limits.unfinishedPerSender) {
    const auto own = yieldingUnfinished(sender);
    if (!own) return false;
    drop(*own);
    --unfinished;
  }
  if (unfinished >= limits.unfinishedConnections) {
    const auto other = yieldingUnfinished(std::nullopt);
    if (!other) return false;
    drop(*other);
  }
  // Past the process's cap, what is only sending its last bytes goes
  // first, then an unfinished connection; players keep theirs.
  while (processOpenCount() >= connectionCap()) {
    if (!lingering_.empty()) {
      const auto oldest = std::min_element(lingering_.begin(), lingering_.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
      QTcpSocket* socket = oldest->first;
      lingering_.erase(oldest);
      discard(socket);
      continue;
    }
    const auto other = yieldingUnfinished(std::nullopt);
    if (!other) return false;
    drop(*other);
  }
  return true;
}

void SocketTransport::prepare(QTcpSocket* socket) {
  socket->setReadBufferSize(static_cast<qint64>(maxSocketReadBytes));
  // Updates are small and wanted at once; Qt writes its buffer in blocks
  // smaller than a loopback segment, which Nagle's rule would hold back
  // until the peer's delayed acknowledgement.
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void SocketTransport::discard(QTcpSocket* socket) {
  if (!socket) return;
  // The socket may be the sender of the signal being handled; it is deleted
  // once the event loop is back.
  QObject::disconnect(socket, nullptr, nullptr, nullptr);
  socket->abort();
  socket->deleteLater();
}

}  // namespace tolvex::net
