// One plain connection to the host as the scenario agents and the probes
// hold it: non-blocking, bound to a source address of the agent's choosing,
// driven by a poll loop. It tells apart what the host answers a join with
// (a welcome, a refusal and its sentence) by the message's first bytes, and
// skips the rest of a welcome unread into memory, so that a joiner costs the
// client process next to nothing and its timings are the host's.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hostile_peer.h"

namespace tolvex::bench::load {

// A join message, framed. `protocolVersion` 0 is the tool's own.
std::shared_ptr<const Bytes> framedJoin(const std::string& playerID, const std::string& name,
                                        std::int64_t protocolVersion = 0);

// An IPv4 loopback address in host order, as "127.0.a.b" from its two low
// bytes; the rotating kinds count through a range of these.
inline constexpr std::uint32_t loopback(std::uint32_t third, std::uint32_t fourth) {
  return (127u << 24) | (third << 8) | fourth;
}

// Addresses from `first` to `last` (host order, fourth bytes 1 to 254 only)
// in turn, for ever.
class AddressRing {
 public:
  AddressRing(std::uint32_t first, std::uint32_t last) : first_(first), last_(last), next_(first) {}
  std::uint32_t next();

 private:
  std::uint32_t first_;
  std::uint32_t last_;
  std::uint32_t next_;
};

struct Heard {
  // worldTaken answers a world offered to the receive listener; hosting is
  // the greeting the host sends a connection it has taken in.
  enum class Case { welcome, refused, sentHome, worldTaken, hosting, other };
  Case kind = Case::other;
  // The sentence of a refusal or of being sent home.
  std::string text;
};

// What a whole message from the host is; `message` is its compressed bytes.
Heard hear(std::span<const std::uint8_t> message);

class WireLink {
 public:
  enum class State { connecting, open, failed, closedByHost, closed };

  WireLink() = default;
  ~WireLink();
  WireLink(const WireLink&) = delete;
  WireLink& operator=(const WireLink&) = delete;
  WireLink(WireLink&& other) noexcept;
  WireLink& operator=(WireLink&& other) noexcept;

  // Connects from `source` (IPv4, host order) to 127.0.0.1 at `port`; the
  // state says at once whether the attempt could be made.
  void open(std::uint32_t source, std::uint16_t port, double now);
  State state() const { return state_; }
  bool live() const { return state_ == State::connecting || state_ == State::open; }
  double openedAt() const { return openedAt_; }

  // Sends `bytes` after whatever is queued.
  void queue(std::shared_ptr<const Bytes> bytes);
  bool sendingDone() const;

  // The poll entry for this connection; its fd is -1 once it is over.
  pollfd pollEntry() const;
  // Handles what poll() found; what the host said is appended to `heard`.
  void handle(short revents, std::vector<Heard>& heard);
  // Ends the connection from this side.
  void close();

 private:
  void flush();
  void drain(std::vector<Heard>& heard);
  void take(const std::uint8_t* bytes, std::size_t count, std::vector<Heard>& heard);
  void endBy(State state);

  int fd_ = -1;
  State state_ = State::closed;
  double openedAt_ = 0;
  std::vector<std::shared_ptr<const Bytes>> out_;
  std::size_t sent_ = 0;
  // The frame being read: its header so far, then what is left of it.
  std::uint8_t header_[4] = {};
  std::size_t headerBytes_ = 0;
  std::size_t frameLeft_ = 0;
  // The frame's first bytes, or all of it when it is small.
  Bytes head_;
  std::size_t keep_ = 0;
};

}  // namespace tolvex::bench::load
