// Who a connection comes from, as the limits on senders count it. A sender is
// what one household or one attacker holds: on IPv4 one address; on IPv6 one
// address for peers on the host's own networks (link-local peers, and peers
// on a prefix one of the host's interfaces is on, where every device of a
// household has an address of its own in the same /64), and the /64 for
// peers from elsewhere, since a single machine out there is handed a whole
// /64 and can pick any address in it.
#pragma once

#include <sys/socket.h>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::net {

struct Sender {
  // 1: an IPv4 address; 2: an IPv6 /64 network; 4: a whole IPv6 address.
  std::uint8_t words = 0;
  // The address's first `words` 32-bit words, in host order.
  std::array<std::uint32_t, 4> value{};

  auto operator<=>(const Sender&) const = default;
  // "192.0.2.7", "fe80::1", "2001:db8:1:2::/64".
  std::string text() const;
};

// The IPv6 prefixes the host's own interfaces are on, read from the system
// again at most every `refreshSeconds`, so that a network that comes or goes
// is seen without reading the interfaces for every connection.
class OnLinkPrefixes {
 public:
  static constexpr double refreshSeconds = 5;

  // Whether the 16 bytes of `address` fall in one of the prefixes at `now`
  // (steady seconds).
  bool contains(const std::uint8_t* address, double now);
  // Sets the prefixes instead of reading them, for tests; they stay until
  // the next call.
  void assume(std::vector<std::pair<std::array<std::uint8_t, 16>, int>> prefixes);

 private:
  void read();

  // Address and prefix length.
  std::vector<std::pair<std::array<std::uint8_t, 16>, int>> prefixes_;
  double readAt_ = -1;
  bool assumed_ = false;
};

// The sender of `address`, or nothing for a family other than IPv4 and IPv6.
// An IPv4 address mapped into IPv6 is IPv4.
std::optional<Sender> senderOf(const sockaddr_storage& address, OnLinkPrefixes& prefixes, double now);

}  // namespace tolvex::net
