// One hostile peer: repeats its one attack on the host for as long as it is
// driven, from a loopback address of its own, over plain non-blocking
// sockets. Driven by a poll loop (HostileCrowd), never by an event loop of
// Qt's, so that the host sees nothing of Qt's socket handling on this side.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "agent_loop.h"
#include "attack.h"

namespace tolvex::bench::load {

using Bytes = std::vector<std::uint8_t>;

// What the peers send that is made once for all of them.
struct AttackPayloads {
  // Framed; empty when no peer throws a bomb.
  std::shared_ptr<const Bytes> bomb;
  // Random bytes that the noise of every peer is cut from.
  Bytes noise;
};

// Sends at most this many connection attempts a second, each peer.
inline constexpr double attemptsPerSecond = 20;
// Silent peers hold this many connections open at once; every other kind one.
inline constexpr int silentConnections = 8;
// A connection not made by then counts as failed.
inline constexpr double connectWithinSeconds = 3;
// What the random kinds send each second: far more than any device, little
// enough that the loopback itself is never the bottleneck.
inline constexpr double noiseBytesPerSecond = 256 * 1024;
// The huge-length peers' trickle after the header.
inline constexpr std::size_t trickleBytes = 16;
inline constexpr double trickleSeconds = 0.1;
// How long a peer whose payload is out (a join, a bomb) waits for the host's
// answer before it closes and starts again.
inline constexpr double holdSeconds = 2;
inline constexpr std::size_t longNameBytes = 100'000;
inline constexpr std::size_t maxNoiseFrameBytes = 64 * 1024;

// Frames `message` as the host reads it: its length as 4 bytes, big-endian.
Bytes framed(std::span<const std::uint8_t> message);

// A non-blocking connection from the loopback address `source` (host order)
// to 127.0.0.1:`port`. `fd` is -1 when it failed at once; otherwise it is
// connected already or still connecting. A `receiveBuffer` above 0 sets the
// socket's receive buffer before connecting, so that the window it offers
// is that small.
struct Dial {
  int fd = -1;
  bool connected = false;
};
Dial dialFrom(std::uint32_t source, std::uint16_t port, int receiveBuffer = 0);

class HostilePeer final : public PollAgent {
 public:
  // Peer `number` (from 1) binds to its own address in 127.0.1.0/24 (on past
  // 254 peers, in the next /24s) and attacks the host at 127.0.0.1:`port`.
  HostilePeer(Attack attack, int number, std::uint16_t port, const AttackPayloads& payloads, std::uint32_t seed);
  ~HostilePeer() override;
  HostilePeer(const HostilePeer&) = delete;
  HostilePeer& operator=(const HostilePeer&) = delete;

  Attack attack() const { return attack_; }
  const AttackCounts& counts() const { return counts_; }

  void begin(double) override { begun_ = true; }
  void prepare(double now, std::vector<pollfd>& fds) override;
  void handle(std::span<const pollfd> fds, double now) override;
  void closeAll() override;

 private:
  struct Connection {
    int fd = -1;
    bool connected = false;
    double openedAt = 0;
    // Queued bytes, a shared payload or the peer's own, sent from `sent` on.
    std::shared_ptr<const Bytes> out;
    std::size_t sent = 0;
    // The one-off payload of the connection has been queued.
    bool payloadQueued = false;
    // When it was all sent; the hold starts then.
    double payloadSentAt = -1;
    double nextTrickleAt = 0;
    std::size_t nextFrameBytes = 0;
    bool over = false;
  };

  void open(double now);
  void connected(Connection& connection, double now);
  void feed(Connection& connection, double now);
  // False once the connection is over.
  bool flush(Connection& connection, double now);
  void drain(Connection& connection);
  void closedByHost(Connection& connection);
  void finish(Connection& connection);
  std::shared_ptr<const Bytes> noise(std::size_t count, bool withFrame);
  std::shared_ptr<const Bytes> join(const std::string& playerID, const std::string& name);

  Attack attack_;
  int number_;
  std::uint32_t address_;
  std::uint16_t port_;
  const AttackPayloads& payloads_;
  std::mt19937 random_;
  std::vector<Connection> connections_;
  AttackCounts counts_;
  double nextAttemptAt_ = 0;
  double noiseBudget_ = 0;
  double budgetAt_ = -1;
  std::int64_t joins_ = 0;
  std::shared_ptr<const Bytes> longNameJoin_;
  bool begun_ = false;
};

}  // namespace tolvex::bench::load
