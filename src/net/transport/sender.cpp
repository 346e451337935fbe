/*
 * Turns a peer's socket address into a comparable key and its printable text. senderOf() reduces
 * IPv4 to one word; for IPv6 it keeps four words or two, asking OnLinkPrefixes when the address
 * itself does not settle it. That class caches the interfaces' prefixes, so a lookup may first
 * reread them, depending on the `now` it is given. Words are held in host order and converted from
 * and to network bytes at the edges.
 */
#include "net/transport/sender.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>
#include <utility>

namespace tolvex::net {

namespace {

std::uint32_t wordAt(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

void putWord(std::uint8_t* bytes, std::uint32_t word) {
  bytes[0] = static_cast<std::uint8_t>(word >> 24);
  bytes[1] = static_cast<std::uint8_t>(word >> 16);
  bytes[2] = static_cast<std::uint8_t>(word >> 8);
  bytes[3] = static_cast<std::uint8_t>(word);
}

// Compares the whole bytes first, then the leading bits of the next one. For length 60, seven
// bytes must be equal and the mask 0xF0 compares the upper half of the eighth. A multiple of 8
// returns early, so length 128 never reads past the 16 bytes.
bool inPrefix(const std::uint8_t* address, const std::array<std::uint8_t, 16>& prefix, int length) {
  const int whole = length / 8;
  if (std::memcmp(address, prefix.data(), static_cast<std::size_t>(whole)) != 0) return false;
  const int rest = length % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (address[whole] & mask) == (prefix[static_cast<std::size_t>(whole)] & mask);
}

int prefixLength(const sockaddr_in6& mask) {
  int length = 0;
  for (const std::uint8_t byte : mask.sin6_addr.s6_addr) {
    // Counts leading one bits only: 0xF0 adds 4, and the break below ends the count at the first
    // byte that is not full.
    for (int bit = 7; bit >= 0 && (byte >> bit) & 1; --bit) ++length;
    if (byte != 0xFF) break;
  }
  return length;
}

}  // namespace

std::string Sender::text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (words == 1) {
    in_addr in{};
    in.s_addr = htonl(value[0]);
    ::inet_ntop(AF_INET, &in, buffer, sizeof buffer);
    return buffer;
  }
  in6_addr in6{};
  // With two words the last eight bytes stay zero, which prints as the "::" before "/64".
  for (std::size_t i = 0; i < words && i < value.size(); ++i) putWord(in6.s6_addr + 4 * i, value[i]);
  ::inet_ntop(AF_INET6, &in6, buffer, sizeof buffer);
  return words == 4 ? std::string(buffer) : std::string(buffer) + "/64";
}

void OnLinkPrefixes::assume(std::vector<std::pair<std::array<std::uint8_t, 16>, int>> prefixes) {
  prefixes_ = std::move(prefixes);
  assumed_ = true;
}

bool OnLinkPrefixes::contains(const std::uint8_t* address, double now) {
  if (!assumed_ && (readAt_ < 0 || now - readAt_ >= refreshSeconds || now < readAt_)) {
    // Set before reading, so a failed read also waits out refreshSeconds before the next try.
    readAt_ = now;
    read();
  }
  for (const auto& [prefix, length] : prefixes_) {
    if (inPrefix(address, prefix, length)) return true;
  }
  return false;
}

void OnLinkPrefixes::read() {
  ifaddrs* list = nullptr;
  // Unreadable interfaces leave the prefixes as they were.
  if (::getifaddrs(&list) != 0) return;
  prefixes_.clear();
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr || entry->ifa_addr->sa_family != AF_INET6) {
      continue;
    }
    sockaddr_in6 address{};
    sockaddr_in6 mask{};
    std::memcpy(&address, entry->ifa_addr, sizeof address);
    std::memcpy(&mask, entry->ifa_netmask, sizeof mask);
    const int length = prefixLength(mask);
    // A host route (/128) says nothing of who else is on the link, and one
    // shorter than /48 would take a whole site for one network.
    if (length < 48 || length >= 128) continue;
    std::array<std::uint8_t, 16> prefix{};
    // The interface's full address is kept, host bits included; inPrefix() ignores everything past
    // the length.
    std::memcpy(prefix.data(), address.sin6_addr.s6_addr, prefix.size());
    prefixes_.emplace_back(prefix, length);
  }
  ::freeifaddrs(list);
}

std::optional<Sender> senderOf(const sockaddr_storage& address, OnLinkPrefixes& prefixes, double now) {
  Sender sender;
  if (address.ss_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, &address, sizeof in);
    sender.words = 1;
    sender.value[0] = ntohl(in.sin_addr.s_addr);
    return sender;
  }
  if (address.ss_family != AF_INET6) return std::nullopt;
  sockaddr_in6 in6{};
  std::memcpy(&in6, &address, sizeof in6);
  const std::uint8_t* bytes = in6.sin6_addr.s6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
    sender.words = 1;
    sender.value[0] = wordAt(bytes + 12);
    return sender;
  }
  const bool whole = IN6_IS_ADDR_LINKLOCAL(&in6.sin6_addr) || IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr) ||
                     prefixes.contains(bytes, now);
  sender.words = whole ? 4 : 2;
  for (std::size_t i = 0; i < sender.words; ++i) sender.value[i] = wordAt(bytes + 4 * i);
  return sender;
}

}  // namespace tolvex::net
