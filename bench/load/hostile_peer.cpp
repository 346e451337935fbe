#include "hostile_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "net/protocol/net_codec.h"
#include "net/protocol/net_message.h"

namespace tolvex::bench::load {

namespace {

// What one read takes; a welcome to a joiner passes in a few.
constexpr std::size_t drainBytes = 64 * 1024;
// The most one turn of the loop reads from a connection, so that a peer
// that the host floods (a joiner's welcome) cannot starve the others.
constexpr std::size_t maxDrainPerTurn = 1024 * 1024;
// 2^31: past any frame the host could mean to accept, inside the 32 bits.
constexpr std::uint8_t hugeHeader[] = {0x80, 0, 0, 0};

// 127.0.1.1 for the first peer, up to 127.0.1.254, then 127.0.2.1 and on.
std::uint32_t addressOf(int number) {
  const int n = number - 1;
  const auto third = static_cast<std::uint32_t>(1 + n / 254);
  const auto fourth = static_cast<std::uint32_t>(1 + n % 254);
  return (127u << 24) | (third << 8) | fourth;
}

bool hasBomb(const AttackPayloads& payloads) { return payloads.bomb && !payloads.bomb->empty(); }

// The kinds whose connection carries one payload and then waits a while
// for the host's answer.
bool sendsOnce(Attack attack) {
  return attack == Attack::longName || attack == Attack::bomb || attack == Attack::joiner;
}

}  // namespace

Bytes framed(std::span<const std::uint8_t> message) {
  const auto size = static_cast<std::uint32_t>(message.size());
  Bytes frame(4 + message.size());
  for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  std::copy(message.begin(), message.end(), frame.begin() + 4);
  return frame;
}

HostilePeer::HostilePeer(Attack attack, int number, std::uint16_t port, const AttackPayloads& payloads,
                         std::uint32_t seed)
    : attack_(attack),
      number_(number),
      address_(addressOf(number)),
      port_(port),
      payloads_(payloads),
      random_(seed + static_cast<std::uint32_t>(number)) {
  if (attack_ == Attack::longName) {
    longNameJoin_ = join("load-long-name-" + std::to_string(number_), std::string(longNameBytes, 'N'));
  }
}

HostilePeer::~HostilePeer() { closeAll(); }

void HostilePeer::closeAll() {
  for (auto& connection : connections_) finish(connection);
  connections_.clear();
}

void HostilePeer::prepare(double now, std::vector<pollfd>& fds) {
  if (!begun_) return;
  std::erase_if(connections_, [](const Connection& c) { return c.over; });

  for (auto& connection : connections_) {
    if (!connection.connected) {
      if (now - connection.openedAt > connectWithinSeconds) {
        ++counts_.failed;
        finish(connection);
      }
      continue;
    }
    feed(connection, now);
    if (!flush(connection, now)) continue;
    if (sendsOnce(attack_) && connection.payloadSentAt >= 0 && now - connection.payloadSentAt >= holdSeconds)
      finish(connection);
  }
  std::erase_if(connections_, [](const Connection& c) { return c.over; });

  const std::size_t wanted = attack_ == Attack::silent ? silentConnections : 1;
  if (connections_.size() < wanted && now >= nextAttemptAt_) {
    nextAttemptAt_ = now + 1 / attemptsPerSecond;
    open(now);
  }

  for (const auto& connection : connections_) {
    short events = POLLIN;
    if (!connection.connected || (connection.out && connection.sent < connection.out->size())) events |= POLLOUT;
    fds.push_back(pollfd{connection.fd, events, 0});
  }
}

void HostilePeer::handle(std::span<const pollfd> fds, double now) {
  const std::size_t count = std::min(fds.size(), connections_.size());
  for (std::size_t i = 0; i < count; ++i) {
    Connection& connection = connections_[i];
    const short revents = fds[i].revents;
    if (connection.over || revents == 0) continue;
    if (!connection.connected) {
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(connection.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      if (error != 0) {
        ++counts_.failed;
        finish(connection);
      } else if (revents & (POLLOUT | POLLIN)) {
        connected(connection, now);
      }
      continue;
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) drain(connection);
    if (!connection.over && (revents & POLLOUT)) flush(connection, now);
  }
}

Dial dialFrom(std::uint32_t source, std::uint16_t port, int receiveBuffer) {
  Dial dial;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return dial;
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
#ifdef IP_BIND_ADDRESS_NO_PORT
  // The port is chosen at connect, per destination, so that an address that
  // connects again and again does not run out of ports while its closed
  // ones wait out TIME_WAIT.
  const int yes = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
#endif
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(source);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
    ::close(fd);
    return dial;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
    dial.connected = true;
  } else if (errno != EINPROGRESS) {
    ::close(fd);
    return dial;
  }
  dial.fd = fd;
  return dial;
}

void HostilePeer::open(double now) {
  ++counts_.attempts;
  const Dial dial = dialFrom(address_, port_);
  if (dial.fd < 0) {
    ++counts_.failed;
    return;
  }
  Connection connection;
  connection.fd = dial.fd;
  connection.openedAt = now;
  connections_.push_back(std::move(connection));
  if (dial.connected) connected(connections_.back(), now);
}

void HostilePeer::connected(Connection& connection, double now) {
  connection.connected = true;
  if (attack_ == Attack::churn) {
    finish(connection);
    return;
  }
  feed(connection, now);
  flush(connection, now);
}

void HostilePeer::feed(Connection& connection, double now) {
  if (connection.over || (connection.out && connection.sent < connection.out->size())) return;
  if (budgetAt_ < 0) budgetAt_ = now;
  noiseBudget_ = std::min(noiseBudget_ + (now - budgetAt_) * noiseBytesPerSecond, 2.0 * maxNoiseFrameBytes);
  budgetAt_ = now;

  const auto queue = [&](std::shared_ptr<const Bytes> bytes) {
    connection.out = std::move(bytes);
    connection.sent = 0;
  };
  switch (attack_) {
    case Attack::silent:
    case Attack::churn:
      return;
    case Attack::hugeLength:
      if (!connection.payloadQueued) {
        connection.payloadQueued = true;
        connection.nextTrickleAt = now + trickleSeconds;
        queue(std::make_shared<const Bytes>(std::begin(hugeHeader), std::end(hugeHeader)));
      } else if (now >= connection.nextTrickleAt) {
        connection.nextTrickleAt = now + trickleSeconds;
        queue(noise(trickleBytes, false));
      }
      return;
    case Attack::randomUnframed: {
      const auto count = std::min(static_cast<std::size_t>(noiseBudget_), maxNoiseFrameBytes);
      if (count == 0) return;
      noiseBudget_ -= static_cast<double>(count);
      queue(noise(count, false));
      return;
    }
    case Attack::randomFramed: {
      if (!connection.payloadQueued) {
        // The size of the next frame is drawn once and waits for the budget.
        connection.payloadQueued = true;
        connection.nextFrameBytes = std::uniform_int_distribution<std::size_t>(1, maxNoiseFrameBytes)(random_);
      }
      const std::size_t count = connection.nextFrameBytes;
      if (noiseBudget_ < static_cast<double>(count + 4)) return;
      noiseBudget_ -= static_cast<double>(count + 4);
      connection.payloadQueued = false;
      queue(noise(count, true));
      return;
    }
    case Attack::longName:
      if (connection.payloadQueued) return;
      connection.payloadQueued = true;
      queue(longNameJoin_);
      return;
    case Attack::bomb:
      if (connection.payloadQueued || !hasBomb(payloads_)) return;
      connection.payloadQueued = true;
      queue(payloads_.bomb);
      return;
    case Attack::joiner:
      if (connection.payloadQueued) return;
      connection.payloadQueued = true;
      ++joins_;
      queue(join("load-joiner-" + std::to_string(number_) + "-" + std::to_string(joins_),
                 "Joiner " + std::to_string(number_) + "-" + std::to_string(joins_)));
      return;
  }
}

bool HostilePeer::flush(Connection& connection, double now) {
  if (connection.over) return false;
  while (connection.out && connection.sent < connection.out->size()) {
    const ssize_t wrote = ::send(connection.fd, connection.out->data() + connection.sent,
                                 connection.out->size() - connection.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (wrote > 0) {
      connection.sent += static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    closedByHost(connection);
    return false;
  }
  if (sendsOnce(attack_) && connection.payloadQueued && connection.payloadSentAt < 0) {
    connection.payloadSentAt = now;
  }
  return true;
}

void HostilePeer::drain(Connection& connection) {
  static thread_local std::uint8_t scratch[drainBytes];
  std::size_t taken = 0;
  while (taken < maxDrainPerTurn) {
    const ssize_t got = ::recv(connection.fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (got > 0) {
      taken += static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    closedByHost(connection);
    return;
  }
}

void HostilePeer::closedByHost(Connection& connection) {
  ++counts_.closedByHost;
  finish(connection);
}

void HostilePeer::finish(Connection& connection) {
  if (connection.fd >= 0) ::close(connection.fd);
  connection.fd = -1;
  connection.over = true;
}

std::shared_ptr<const Bytes> HostilePeer::noise(std::size_t count, bool withFrame) {
  const Bytes& pool = payloads_.noise;
  count = std::min(count, pool.size());
  const std::size_t start = std::uniform_int_distribution<std::size_t>(0, pool.size() - count)(random_);
  const std::span<const std::uint8_t> slice(pool.data() + start, count);
  return std::make_shared<const Bytes>(withFrame ? framed(slice) : Bytes(slice.begin(), slice.end()));
}

std::shared_ptr<const Bytes> HostilePeer::join(const std::string& playerID, const std::string& name) {
  const net::NetMessage message = net::NetMessage::Join{
      net::JoinRequest{net::NetMessage::protocolVersion, playerID, name, CharacterTemplate::warrior}};
  return std::make_shared<const Bytes>(framed(net::NetCodec::encode(message)));
}

}  // namespace tolvex::bench::load
