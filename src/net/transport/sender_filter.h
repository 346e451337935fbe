// Turns connection attempts from blocked senders away in the kernel, before
// the listener sees them: a socket filter on the listening socket discards a
// blocked sender's handshake on arrival. A sender that reconnects without
// pause then costs the host no accept, no close and no wake-up, where closing
// each connection at accept still costs all three. The sender's system
// retries its handshake on its own, so a device behind a briefly blocked
// address connects once the block ends.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace tolvex::net {

class SenderFilter {
 public:
  // Filters the listening socket `descriptor`, which stays the caller's.
  // The filter goes with the socket; it is never detached, so it must not
  // outlive it.
  explicit SenderFilter(int descriptor) : descriptor_(descriptor) {}
  SenderFilter(const SenderFilter&) = delete;
  SenderFilter& operator=(const SenderFilter&) = delete;

  // Blocks the sender of `address` (an IPv4 address, an IPv4 address mapped
  // into IPv6, or the /64 network of an IPv6 address) until `until`. False
  // when nothing was blocked: a family that is neither, the filter full, or
  // the system refusing the filter, after which the filter is off for good
  // and connections are turned away at accept as before.
  bool block(const sockaddr_storage& address, double until);
  // Lifts the blocks that have ended by `now`.
  void expire(double now);
  // When the next block ends, if any is held.
  std::optional<double> nextEnd() const;
  std::size_t blockedCount() const { return blocked_.size(); }

  // Whether this system lets a program filter its own sockets.
  static bool available();

 private:
  // An IPv4 address in its first word, or the two words of an IPv6 /64,
  // both in host order; `words` says which.
  struct Key {
    std::uint8_t words = 0;
    std::array<std::uint32_t, 2> value{};
    auto operator<=>(const Key&) const = default;
  };
  static std::optional<Key> keyOf(const sockaddr_storage& address);
  // Attaches the program for the blocks held now, or detaches it when none.
  bool install();

  int descriptor_;
  bool working_ = true;
  bool attached_ = false;
  std::map<Key, double> blocked_;
};

}  // namespace tolvex::net
