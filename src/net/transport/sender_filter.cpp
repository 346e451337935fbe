#include "net/transport/sender_filter.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "net/transport/limits.h"

namespace tolvex::net {

namespace {

constexpr std::uint32_t keepAll = 0xFFFFFFFFu;
constexpr std::uint32_t discard = 0;

// Offsets into the IP header, which the filter reaches through the
// network-header base: the kernel runs it on a TCP segment whose data
// already starts past the IP header.
constexpr std::uint32_t net(std::uint32_t offset) { return static_cast<std::uint32_t>(SKF_NET_OFF) + offset; }
constexpr std::uint32_t ipv4Source = 12;
constexpr std::uint32_t ipv6Source = 8;

sock_filter statement(int code, std::uint32_t k) { return sock_filter{static_cast<std::uint16_t>(code), 0, 0, k}; }
sock_filter jumpIfEqual(std::uint32_t k, std::uint8_t ifEqual, std::uint8_t otherwise) {
  return sock_filter{static_cast<std::uint16_t>(BPF_JMP | BPF_JEQ | BPF_K), ifEqual, otherwise, k};
}

// The system takes no value for a detach but still wants an int's length.
void detach(int descriptor) {
  const int unused = 0;
  ::setsockopt(descriptor, SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused);
}

}  // namespace

bool SenderFilter::available() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sock_filter keep = statement(BPF_RET | BPF_K, keepAll);
  const sock_fprog filter{1, &keep};
  const bool attached = ::setsockopt(probe, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0;
  ::close(probe);
  return attached;
}

std::optional<SenderFilter::Key> SenderFilter::keyOf(const sockaddr_storage& address) {
  Key key;
  if (address.ss_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, &address, sizeof in);
    key.words = 1;
    key.value[0] = ntohl(in.sin_addr.s_addr);
    return key;
  }
  if (address.ss_family != AF_INET6) return std::nullopt;
  sockaddr_in6 in6{};
  std::memcpy(&in6, &address, sizeof in6);
  const auto* bytes = in6.sin6_addr.s6_addr;
  const auto word = [bytes](int at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | bytes[at + i];
    return value;
  };
  // An IPv4 sender reaching a dual-stack listener arrives as IPv4.
  if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
    key.words = 1;
    key.value[0] = word(12);
    return key;
  }
  key.words = 2;
  key.value = {word(0), word(4)};
  return key;
}

bool SenderFilter::block(const sockaddr_storage& address, double until) {
  if (!working_) return false;
  const auto key = keyOf(address);
  if (!key) return false;
  const auto found = blocked_.find(*key);
  if (found != blocked_.end()) {
    // The program already holds it; only the end moves.
    found->second = std::max(found->second, until);
    return true;
  }
  if (blocked_.size() >= maxSocketBlockedSenders) return false;
  blocked_.emplace(*key, until);
  return install();
}

void SenderFilter::expire(double now) {
  if (!working_) return;
  const std::size_t before = blocked_.size();
  std::erase_if(blocked_, [now](const auto& entry) { return entry.second <= now; });
  if (blocked_.size() != before) install();
}

std::optional<double> SenderFilter::nextEnd() const {
  std::optional<double> next;
  for (const auto& [key, until] : blocked_) {
    if (!next || until < *next) next = until;
  }
  return next;
}

bool SenderFilter::install() {
  if (blocked_.empty()) {
    if (attached_) detach(descriptor_);
    attached_ = false;
    return true;
  }
  std::vector<Key> ipv4;
  std::vector<Key> ipv6;
  for (const auto& [key, until] : blocked_) (key.words == 1 ? ipv4 : ipv6).push_back(key);

  // Every jump below is short (conditional jumps reach 255 instructions at
  // most), except the one to the IPv6 part, which is unconditional.
  std::vector<sock_filter> program;
  program.push_back(statement(BPF_LD | BPF_B | BPF_ABS, net(0)));
  program.push_back(statement(BPF_ALU | BPF_RSH | BPF_K, 4));
  program.push_back(jumpIfEqual(6, 0, 1));
  const std::size_t toIPv6 = program.size();
  program.push_back(statement(BPF_JMP | BPF_JA, 0));
  program.push_back(jumpIfEqual(4, 1, 0));
  program.push_back(statement(BPF_RET | BPF_K, keepAll));
  program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, net(ipv4Source)));
  for (const Key& key : ipv4) {
    program.push_back(jumpIfEqual(key.value[0], 0, 1));
    program.push_back(statement(BPF_RET | BPF_K, discard));
  }
  program.push_back(statement(BPF_RET | BPF_K, keepAll));
  program[toIPv6].k = static_cast<std::uint32_t>(program.size() - toIPv6 - 1);
  for (const Key& key : ipv6) {
    program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, net(ipv6Source)));
    program.push_back(jumpIfEqual(key.value[0], 0, 3));
    program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, net(ipv6Source + 4)));
    program.push_back(jumpIfEqual(key.value[1], 0, 1));
    program.push_back(statement(BPF_RET | BPF_K, discard));
  }
  program.push_back(statement(BPF_RET | BPF_K, keepAll));

  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  if (::setsockopt(descriptor_, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0) {
    attached_ = true;
    return true;
  }
  // A system without socket filters: turn nobody away here again.
  if (attached_) detach(descriptor_);
  attached_ = false;
  working_ = false;
  blocked_.clear();
  return false;
}

}  // namespace tolvex::net
