// The kernel-side block of senders, on real listening sockets in network
// namespaces of the tests' own: a blocked sender's handshake is discarded,
// everyone else connects, and the blocked sender's own retry gets through
// once the block is lifted. Each test runs at the socket option memory of
// Linux before 6.9 (20480 bytes, which a filter and its replacement share)
// and at the later default; the kernel's refusals run at smaller ones.
#include "net/transport/sender_filter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/transport/network_namespace.h"

namespace tolvex::net {
namespace {
// The transport tests compile as one unit: these helpers keep to their own
// names.
namespace sender_filter_tests {

using testing::addLoopbackAddress;
using testing::inNetworkNamespace;
using testing::setOptionMemory;

constexpr long optionMemoryBefore69 = 20480;
constexpr long optionMemoryFrom69 = 131072;

// How long a connection that should get through may take: the first
// handshake on an idle machine, or the sender's own retry (1, 3, 7, 15
// seconds after the first) once a block is lifted, on a loaded one.
constexpr int connectsMs = 20000;
// A discarded handshake is never answered; its retry comes a second later
// and is discarded too, so a short look tells.
constexpr int discardedMs = 300;

sockaddr_storage addressOf(const std::string& text, std::uint16_t port = 0) {
  sockaddr_storage address{};
  if (text.find(':') == std::string::npos) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    ::inet_pton(AF_INET, text.c_str(), &in.sin_addr);
    std::memcpy(&address, &in, sizeof in);
  } else {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    ::inet_pton(AF_INET6, text.c_str(), &in6.sin6_addr);
    std::memcpy(&address, &in6, sizeof in6);
  }
  return address;
}

// "192.0.2.7", "2001:db8::1" (a whole address) or "2001:db8::/64".
Sender senderNamed(std::string text) {
  Sender sender;
  if (text.ends_with("/64")) {
    text.resize(text.size() - 3);
    sender.words = 2;
  } else {
    sender.words = text.find(':') == std::string::npos ? 1 : 4;
  }
  const sockaddr_storage address = addressOf(text);
  const std::uint8_t* bytes =
      address.ss_family == AF_INET
          ? reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr)
          : reinterpret_cast<const sockaddr_in6&>(address).sin6_addr.s6_addr;
  for (std::size_t i = 0; i < sender.words; ++i) {
    sender.value[i] = (std::uint32_t{bytes[4 * i]} << 24) | (std::uint32_t{bytes[4 * i + 1]} << 16) |
                      (std::uint32_t{bytes[4 * i + 2]} << 8) | bytes[4 * i + 3];
  }
  return sender;
}

socklen_t lengthOf(const sockaddr_storage& address) {
  return address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

std::uint16_t portOf(int fd) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  return bound.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port)
                                    : ntohs(reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
}

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

// A listener at `at`; on "::" it takes IPv4 too.
int listenAt(const std::string& at) {
  const sockaddr_storage address = addressOf(at);
  const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int no = 0;
  if (address.ss_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), lengthOf(address)) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A connection from `from` to the listener on loopback at `port`, left in
// progress.
int startConnect(const std::string& from, std::uint16_t port) {
  const sockaddr_storage source = addressOf(from);
  const sockaddr_storage target = addressOf(source.ss_family == AF_INET ? "127.0.0.1" : "::1", port);
  const int fd = ::socket(source.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), lengthOf(source)) != 0) {
    ::close(fd);
    return -1;
  }
  ::connect(fd, reinterpret_cast<const sockaddr*>(&target), lengthOf(target));
  return fd;
}

bool connectsWithin(int fd, int milliseconds) {
  pollfd entry{fd, POLLOUT, 0};
  if (::poll(&entry, 1, milliseconds) != 1) return false;
  int error = 0;
  socklen_t length = sizeof error;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
  return error == 0;
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The addresses the tests connect from besides 127.0.0.0/8 and ::1: IPv4
// and IPv6 words with the top bit set and without, two devices of one /64,
// and a neighbouring /64.
const std::vector<std::string> testAddresses = {
    "192.0.2.5",
    "192.0.2.6",
    "2001:db8:1:2::10",
    "2001:db8:1:2::20",
    "2001:db8:1:2::99",
    "2001:db8:1:3::10",
    "2001:db8:1:3::20",
    "fd12:3456:89ab:cdef:8000::10",
    "fd12:3456:89ab:cdef:8000::20",
    "fd12:3456:89ab:cdef::20",
    "fd12:3456:89ab:ce00::10",
};

bool addTestAddresses() {
  for (const std::string& address : testAddresses) {
    if (!addLoopbackAddress(address)) {
      ADD_FAILURE() << "cannot put " << address << " on lo";
      return false;
    }
  }
  return true;
}

// Connections started from each of `from`; the test then looks at each.
struct Clients {
  std::vector<std::string> from;
  std::vector<int> fds;
  Clients(std::vector<std::string> sources, std::uint16_t port) : from(std::move(sources)) {
    for (const std::string& source : from) {
      fds.push_back(startConnect(source, port));
      EXPECT_GE(fds.back(), 0) << "cannot connect from " << source;
    }
  }
  ~Clients() {
    for (const int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  Clients(const Clients&) = delete;
  Clients& operator=(const Clients&) = delete;

  void expectConnected(int milliseconds) const {
    for (std::size_t i = 0; i < fds.size(); ++i) EXPECT_TRUE(connectsWithin(fds[i], milliseconds)) << from[i];
  }
  void expectDiscarded() const {
    std::this_thread::sleep_for(std::chrono::milliseconds(discardedMs));
    for (std::size_t i = 0; i < fds.size(); ++i) EXPECT_FALSE(connectsWithin(fds[i], 0)) << from[i];
  }
};

// Runs `body` on a thread in a namespace of its own at `optionMemory`, with
// the test addresses on lo. Gives why the test cannot run here, for it to
// skip; `body` may find a reason too.
using Body = std::function<void(std::optional<std::string>& skip)>;
std::optional<std::string> inTestNamespace(long optionMemory, const Body& body) {
  if (!SenderFilter::available()) return "this system refuses socket filters";
  std::optional<std::string> skip;
  const auto why = inNetworkNamespace(optionMemory, [&] {
    if (addTestAddresses()) body(skip);
  });
  return why ? why : skip;
}

// Attaches the listener's program a second time over itself, so that the
// kernel charges both at once, as when a program replaces another: 0, or
// why the kernel refused.
int attachAgain(int listener) {
  socklen_t length = 0;
  if (::getsockopt(listener, SOL_SOCKET, SO_GET_FILTER, nullptr, &length) != 0) return errno;
  std::vector<sock_filter> program(length);
  if (::getsockopt(listener, SOL_SOCKET, SO_GET_FILTER, program.data(), &length) != 0) return errno;
  const sock_fprog again{static_cast<unsigned short>(program.size()), program.data()};
  return ::setsockopt(listener, SOL_SOCKET, SO_ATTACH_FILTER, &again, sizeof again) == 0 ? 0 : errno;
}

class SenderFilterAt : public ::testing::TestWithParam<long> {};

INSTANTIATE_TEST_SUITE_P(SenderFilter, SenderFilterAt, ::testing::Values(optionMemoryBefore69, optionMemoryFrom69),
                         [](const auto& info) { return "optmem_max_" + std::to_string(info.param); });

struct Case {
  const char* name;
  const char* listener;
  const char* blocked;
  // Clients of the blocked sender, and of senders that are not.
  std::vector<std::string> blockedFrom;
  std::vector<std::string> otherFrom;
};

TEST_P(SenderFilterAt, DiscardsOnlyTheBlockedSendersHandshakesUntilLifted) {
  const std::vector<Case> cases = {
      {"IPv4", "127.0.0.1", "127.0.0.5", {"127.0.0.5"}, {"127.0.0.6"}},
      {"IPv4 with the top bit set", "127.0.0.1", "192.0.2.5", {"192.0.2.5"}, {"192.0.2.6", "127.0.0.5"}},
      {"IPv4 on a dual-stack listener", "::", "127.0.0.5", {"127.0.0.5"}, {"127.0.0.6", "::1"}},
      {"IPv6 beside IPv4", "::", "::1", {"::1"}, {"127.0.0.6"}},
      {"a whole IPv6 address, not its neighbour",
       "::",
       "2001:db8:1:2::10",
       {"2001:db8:1:2::10"},
       {"2001:db8:1:2::20", "2001:db8:1:3::10"}},
      {"an IPv6 /64, every device in it",
       "::",
       "2001:db8:1:3::/64",
       {"2001:db8:1:3::10", "2001:db8:1:3::20"},
       {"2001:db8:1:2::10", "::1"}},
      {"a whole IPv6 address with the top bit set in its words",
       "::",
       "fd12:3456:89ab:cdef:8000::10",
       {"fd12:3456:89ab:cdef:8000::10"},
       {"fd12:3456:89ab:cdef:8000::20", "fd12:3456:89ab:cdef::20"}},
      {"an IPv6 /64 with the top bit set in its words",
       "::",
       "fd12:3456:89ab:cdef::/64",
       {"fd12:3456:89ab:cdef:8000::10", "fd12:3456:89ab:cdef::20"},
       {"fd12:3456:89ab:ce00::10", "192.0.2.6"}},
  };
  // Blocks of every kind around the one under test, so that it is found
  // among others in a program with both families.
  const std::vector<std::string> others = {"127.0.0.9", "192.0.2.9", "2001:db8:1:2::99", "2001:db8:1:4::/64",
                                           "fd12:3456:89ab:cdef:8000::99"};
  const auto why = inTestNamespace(GetParam(), [&](std::optional<std::string>&) {
    for (std::size_t index = 0; index < cases.size(); ++index) {
      const Case& c = cases[index];
      SCOPED_TRACE(c.name);
      const Descriptor listener(listenAt(c.listener));
      ASSERT_GE(listener.fd, 0) << "cannot listen at " << c.listener;
      const std::uint16_t port = portOf(listener.fd);
      SenderFilter filter(listener.fd);
      const double start = now();
      for (const std::string& other : others) ASSERT_TRUE(filter.block(senderNamed(other), start + 60)) << other;
      ASSERT_TRUE(filter.block(senderNamed(c.blocked), start + 30));
      EXPECT_EQ(filter.blockedCount(), others.size() + 1);

      const Clients blocked(c.blockedFrom, port);
      const Clients unblocked(c.otherFrom, port);
      unblocked.expectConnected(connectsMs);
      blocked.expectDiscarded();

      // Lifted, by its end or by name: the sender's own retry of its
      // handshake now gets through, and the other blocks stay.
      if (index % 2 == 0) {
        filter.expire(start + 31);
      } else {
        filter.lift(senderNamed(c.blocked));
      }
      EXPECT_EQ(filter.blockedCount(), others.size());
      EXPECT_EQ(filter.nextEnd(), start + 60);
      blocked.expectConnected(connectsMs);
      const Clients stillBlocked({"127.0.0.9", "2001:db8:1:2::99"}, port);
      stillBlocked.expectDiscarded();
      EXPECT_TRUE(filter.working());
    }
  });
  if (why) GTEST_SKIP() << *why;
}

TEST_P(SenderFilterAt, EndsAreKeptPerSenderAndNothingElseIsBlocked) {
  const auto why = inTestNamespace(GetParam(), [&](std::optional<std::string>&) {
    const Descriptor listener(listenAt("::"));
    ASSERT_GE(listener.fd, 0);
    SenderFilter filter(listener.fd);
    const double start = now();
    ASSERT_TRUE(filter.block(senderNamed("127.0.0.5"), start + 10));
    ASSERT_TRUE(filter.block(senderNamed("127.0.0.7"), start + 5));
    // Blocking again moves the end only later.
    ASSERT_TRUE(filter.block(senderNamed("127.0.0.5"), start + 2));
    EXPECT_EQ(filter.nextEnd(), start + 5);
    filter.expire(start + 6);
    EXPECT_EQ(filter.blockedCount(), 1u);
    EXPECT_EQ(filter.nextEnd(), start + 10);

    // A whole IPv6 address and its /64 are two senders; what is no sender
    // is not blocked.
    ASSERT_TRUE(filter.block(senderNamed("2001:db8:1:2::10"), start + 10));
    ASSERT_TRUE(filter.block(senderNamed("2001:db8:1:2::/64"), start + 10));
    ASSERT_TRUE(filter.block(senderNamed("2001:db8:1:2::/64"), start + 10));
    EXPECT_EQ(filter.blockedCount(), 3u);
    for (const std::uint8_t words : {0, 3, 5, 255}) {
      Sender odd;
      odd.words = words;
      EXPECT_FALSE(filter.block(odd, start + 10)) << int{words};
      EXPECT_EQ(SenderFilter::costOf(odd), 0u);
    }
    EXPECT_EQ(filter.blockedCount(), 3u);

    // Lifting one that is not blocked changes nothing.
    filter.lift(senderNamed("127.0.0.8"));
    EXPECT_EQ(filter.blockedCount(), 3u);
    const Clients clients({"127.0.0.7", "2001:db8:1:3::10"}, portOf(listener.fd));
    clients.expectConnected(connectsMs);
  });
  if (why) GTEST_SKIP() << *why;
}

// What fills a list: `next(i)` gives its i-th sender.
struct Mix {
  const char* name;
  std::function<Sender(std::uint32_t)> next;
};

Sender ipv4(std::uint32_t i) {
  // Both sides of the blocks under test in the program's order, and both
  // signs.
  return Sender{1, {(i % 2 == 0 ? 0x0A000000u : 0xC6120000u) + i, 0, 0, 0}};
}
Sender network(std::uint32_t i) { return Sender{2, {i % 2 == 0 ? 0x20010DB9u : 0xFD000000u, i, 0, 0}}; }
Sender whole(std::uint32_t i) { return Sender{4, {0x20010DB8u, i % 2 == 0 ? 5u : 0x80000005u, 0, i}}; }

TEST_P(SenderFilterAt, TakesAFullListOfAnyMixWithRoomToReplaceItAndRefusesMore) {
  const std::vector<Mix> mixes = {
      {"IPv4", ipv4},
      {"IPv6 /64", network},
      {"whole IPv6", whole},
      {"all three", [](std::uint32_t i) { return i % 3 == 0   ? ipv4(i)
                                                 : i % 3 == 1 ? network(i)
                                                              : whole(i); }},
  };
  const std::vector<std::string> held = {"127.0.0.5", "2001:db8:1:2::10", "2001:db8:1:3::/64"};
  const auto why = inTestNamespace(GetParam(), [&](std::optional<std::string>&) {
    for (const Mix& mix : mixes) {
      SCOPED_TRACE(mix.name);
      const Descriptor listener(listenAt("::"));
      ASSERT_GE(listener.fd, 0);
      SenderFilter filter(listener.fd);
      const double until = now() + 600;
      std::size_t cost = 0;
      for (const std::string& sender : held) {
        ASSERT_TRUE(filter.block(senderNamed(sender), until)) << sender;
        cost += SenderFilter::costOf(senderNamed(sender));
      }
      std::uint32_t i = 0;
      for (; cost + SenderFilter::costOf(mix.next(i)) <= SenderFilter::capacity; ++i) {
        ASSERT_TRUE(filter.block(mix.next(i), until)) << mix.next(i).text();
        cost += SenderFilter::costOf(mix.next(i));
      }
      // The last room goes to IPv4 addresses, the cheapest.
      for (; cost < SenderFilter::capacity; ++i, ++cost) ASSERT_TRUE(filter.block(ipv4(i), until));
      const std::size_t full = filter.blockedCount();
      EXPECT_FALSE(filter.block(ipv4(i), until));
      EXPECT_FALSE(filter.block(whole(i), until));
      EXPECT_EQ(filter.blockedCount(), full);
      EXPECT_TRUE(filter.working());

      const std::uint16_t port = portOf(listener.fd);
      const Clients blocked({"127.0.0.5", "2001:db8:1:2::10", "2001:db8:1:3::20"}, port);
      const Clients unblocked({"127.0.0.6", "2001:db8:1:2::20", "192.0.2.6"}, port);
      unblocked.expectConnected(connectsMs);
      blocked.expectDiscarded();

      // The kernel takes the full program again while it still holds it:
      // the next change never needs the program off the socket for a moment.
      const int refused = attachAgain(listener.fd);
      EXPECT_EQ(refused, 0) << std::strerror(refused);
    }
  });
  if (why) GTEST_SKIP() << *why;
}

// Far below what one full program needs, so that the kernel refuses one.
constexpr long tinyOptionMemory = 2048;

TEST(SenderFilter, AProgramRefusedForMemoryKeepsTheEarlierBlocksAndTheFilter) {
  const auto why = inTestNamespace(tinyOptionMemory, [&](std::optional<std::string>&) {
    const Descriptor listener(listenAt("::"));
    ASSERT_GE(listener.fd, 0);
    SenderFilter filter(listener.fd);
    const double until = now() + 600;
    ASSERT_TRUE(filter.block(senderNamed("127.0.0.5"), until));
    ASSERT_TRUE(filter.block(senderNamed("2001:db8:1:3::/64"), until));
    std::uint32_t i = 0;
    while (i < SenderFilter::capacity && filter.block(i % 2 == 0 ? whole(i) : ipv4(i), until)) ++i;
    ASSERT_LT(i, SenderFilter::capacity) << "the kernel took every block at " << tinyOptionMemory << " bytes";
    ASSERT_GE(i, 2u);
    const std::size_t held = filter.blockedCount();
    EXPECT_EQ(held, i + 2);
    EXPECT_TRUE(filter.working());
    // Refused again, while one already held is still held.
    EXPECT_FALSE(filter.block(whole(i), until));
    EXPECT_TRUE(filter.block(senderNamed("127.0.0.5"), until + 1));
    EXPECT_EQ(filter.blockedCount(), held);

    const std::uint16_t port = portOf(listener.fd);
    {
      const Clients blocked({"127.0.0.5", "2001:db8:1:3::10"}, port);
      const Clients unblocked({"127.0.0.6", "2001:db8:1:2::10"}, port);
      unblocked.expectConnected(connectsMs);
      blocked.expectDiscarded();
    }

    // Lifting makes room for blocks again.
    const Clients lifted({"127.0.0.5"}, port);
    filter.lift(senderNamed("127.0.0.5"));
    filter.lift(ipv4(1));
    filter.lift(whole(0));
    lifted.expectConnected(connectsMs);
    // Even without those, the list is past what the kernel charges twice:
    // when replacing the program was refused, the longer one went on alone.
    EXPECT_EQ(attachAgain(listener.fd), ENOMEM);
    EXPECT_TRUE(filter.block(senderNamed("192.0.2.5"), until));
    const Clients blocked({"192.0.2.5", "2001:db8:1:3::20"}, port);
    blocked.expectDiscarded();
  });
  if (why) GTEST_SKIP() << *why;
}

TEST_P(SenderFilterAt, ALiftingTheKernelRefusesLeavesNoEndedBlockBehind) {
  const auto why = inTestNamespace(GetParam(), [&](std::optional<std::string>& skip) {
    const Descriptor listener(listenAt("::"));
    ASSERT_GE(listener.fd, 0);
    SenderFilter filter(listener.fd);
    const double start = now();
    ASSERT_TRUE(filter.block(senderNamed("127.0.0.5"), start + 10));
    ASSERT_TRUE(filter.block(senderNamed("2001:db8:1:2::10"), start + 600));
    for (std::uint32_t i = 0; i < 100; ++i) ASSERT_TRUE(filter.block(i % 2 == 0 ? whole(i) : ipv4(i), start + 600));
    const std::uint16_t port = portOf(listener.fd);
    const Clients ended({"127.0.0.5"}, port);
    ended.expectDiscarded();

    // The machine's option memory shrinks under the filter: not even the
    // smaller program fits any more.
    if (!setOptionMemory(256)) {
      skip = "this kernel keeps one socket option memory (net.core.optmem_max) for the whole machine";
      return;
    }
    filter.expire(start + 11);
    ended.expectConnected(connectsMs);
    EXPECT_EQ(filter.blockedCount(), 0u);
    EXPECT_FALSE(filter.nextEnd());
    EXPECT_TRUE(filter.working());
    EXPECT_FALSE(filter.block(senderNamed("127.0.0.6"), start + 600));

    // With room again, blocks go on as before.
    ASSERT_TRUE(setOptionMemory(GetParam()));
    EXPECT_TRUE(filter.block(senderNamed("127.0.0.6"), start + 600));
    const Clients blocked({"127.0.0.6"}, port);
    blocked.expectDiscarded();
  });
  if (why) GTEST_SKIP() << *why;
}

}  // namespace sender_filter_tests
}  // namespace
}  // namespace tolvex::net
