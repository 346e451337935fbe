// The kernel-side block of senders, on real listening sockets on loopback:
// a blocked sender's handshake is discarded, everyone else connects, and the
// blocked sender's own retry gets through once the block is lifted.
#include "net/transport/sender_filter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "net/transport/limits.h"

namespace tolvex::net {
namespace {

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
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), lengthOf(address)) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A connection from `from` to `to`:`port`, left in progress.
int startConnect(const std::string& from, const std::string& to, std::uint16_t port) {
  const sockaddr_storage source = addressOf(from);
  const sockaddr_storage target = addressOf(to, port);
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

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Case {
  const char* name;
  const char* listener;
  const char* blocked;
  // A client of the blocked sender, and one of a sender that is not.
  const char* blockedFrom;
  const char* blockedTo;
  const char* otherFrom;
  const char* otherTo;
};

TEST(SenderFilter, DiscardsOnlyTheBlockedSendersHandshakesUntilLifted) {
  if (!SenderFilter::available()) GTEST_SKIP() << "This system refuses socket filters.";
  const std::vector<Case> cases = {
      {"IPv4", "127.0.0.1", "127.0.0.5", "127.0.0.5", "127.0.0.1", "127.0.0.6", "127.0.0.1"},
      {"IPv4 on a dual-stack listener", "::", "::ffff:127.0.0.5", "127.0.0.5", "127.0.0.1", "127.0.0.6",
       "127.0.0.1"},
      {"IPv6 beside IPv4", "::", "::1", "::1", "::1", "127.0.0.6", "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Descriptor listener(listenAt(c.listener));
    ASSERT_GE(listener.fd, 0) << "cannot listen at " << c.listener;
    const std::uint16_t port = portOf(listener.fd);
    SenderFilter filter(listener.fd);
    ASSERT_TRUE(filter.block(addressOf(c.blocked), now() + 60));
    EXPECT_EQ(filter.blockedCount(), 1u);

    const Descriptor blocked(startConnect(c.blockedFrom, c.blockedTo, port));
    const Descriptor other(startConnect(c.otherFrom, c.otherTo, port));
    ASSERT_GE(blocked.fd, 0);
    ASSERT_GE(other.fd, 0);
    EXPECT_TRUE(connectsWithin(other.fd, 5000));
    EXPECT_FALSE(connectsWithin(blocked.fd, 300));

    // Lifted: the sender's own retry of its handshake now gets through.
    filter.expire(now() + 61);
    EXPECT_EQ(filter.blockedCount(), 0u);
    EXPECT_FALSE(filter.nextEnd());
    EXPECT_TRUE(connectsWithin(blocked.fd, 10000));
  }
}

TEST(SenderFilter, EndsAreKeptPerSenderAndNothingElseIsBlocked) {
  if (!SenderFilter::available()) GTEST_SKIP() << "This system refuses socket filters.";
  const Descriptor listener(listenAt("127.0.0.1"));
  ASSERT_GE(listener.fd, 0);
  SenderFilter filter(listener.fd);
  const double start = now();
  ASSERT_TRUE(filter.block(addressOf("127.0.0.5"), start + 10));
  ASSERT_TRUE(filter.block(addressOf("127.0.0.7"), start + 5));
  // Blocking again moves the end only later.
  ASSERT_TRUE(filter.block(addressOf("127.0.0.5"), start + 2));
  EXPECT_EQ(filter.nextEnd(), start + 5);
  filter.expire(start + 6);
  EXPECT_EQ(filter.blockedCount(), 1u);
  EXPECT_EQ(filter.nextEnd(), start + 10);

  // Devices of the same IPv6 network count as one sender; other families none.
  ASSERT_TRUE(filter.block(addressOf("2001:db8:1:2::10"), start + 10));
  ASSERT_TRUE(filter.block(addressOf("2001:db8:1:2::20"), start + 10));
  EXPECT_EQ(filter.blockedCount(), 2u);
  sockaddr_storage unix{};
  unix.ss_family = AF_UNIX;
  EXPECT_FALSE(filter.block(unix, start + 10));

  const Descriptor client(startConnect("127.0.0.7", "127.0.0.1", portOf(listener.fd)));
  EXPECT_TRUE(connectsWithin(client.fd, 5000));

  // Past its room the filter blocks nobody more and says so.
  std::size_t blocked = filter.blockedCount();
  for (int i = 0; blocked < maxSocketBlockedSenders; ++i, ++blocked) {
    ASSERT_TRUE(filter.block(addressOf("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)),
                             start + 10));
  }
  EXPECT_FALSE(filter.block(addressOf("10.9.9.9"), start + 10));
  EXPECT_EQ(filter.blockedCount(), maxSocketBlockedSenders);
}

}  // namespace
}  // namespace tolvex::net
