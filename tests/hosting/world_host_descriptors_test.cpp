// A host whose connections reach the cap still has descriptors for its own
// files: the process's descriptor limit is lowered for the test, connections
// from another process fill the cap, and the world still saves on stop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <memory>

#include "hosting/host_fixture.h"
#include "net/transport/event_loop.h"
#include "net/transport/limits.h"
#include "net/transport/socket_transport.h"

namespace tolvex::hosting {
namespace {

using net::testing::runFor;
using net::testing::runUntil;
using WorldHostDescriptorsTest = testing::HostFixture;

// Far past the cap the lowered limit leaves, so that without the cap the
// accepted connections alone would take every descriptor.
constexpr int clientCount = 300;
constexpr rlim_t loweredLimit = 256;

// In a child process, which holds the client ends: connects `clientCount`
// times from addresses 127.0.5.1 onwards, a few at a time, each sending one
// whole message, and keeps every connection open until it is killed. Only
// system calls, no allocation, since the parent has threads.
[[noreturn]] void connectAndHold(std::uint16_t port) {
  std::array<int, clientCount> fds{};
  const unsigned char frame[] = {0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'};
  for (int i = 0; i < clientCount; ++i) {
    fds[static_cast<std::size_t>(i)] = -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) continue;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl((127u << 24) | ((5u + static_cast<unsigned>(i) / 250) << 8) |
                                 (static_cast<unsigned>(i) % 250 + 1));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
      (void)!::write(fd, frame, sizeof frame);
    }
    fds[static_cast<std::size_t>(i)] = fd;
    // A few at a time, so that each message arrives while its connection
    // still holds a slot among the unfinished ones.
    if (i % 8 == 7) ::usleep(50 * 1000);
  }
  while (true) ::pause();
}

TEST_F(WorldHostDescriptorsTest, AWorldStillSavesWithTheConnectionCapReached) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_cur < loweredLimit) GTEST_SKIP() << "This process may open fewer descriptors than the test needs.";
  rlimit lowered = before;
  lowered.rlim_cur = loweredLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{before};

  host->start(makeWorld(), testing::ways(true, false, false));
  ASSERT_TRUE(host->isHosting());
  // Finished connections count against the cap whichever listener of the
  // process holds them: a plain one keeps every connection that sent a
  // message, where the world's session would close strangers.
  const auto listener =
      net::SocketTransport::listen(0, std::nullopt, net::SocketTransport::serviceType, QHostAddress::LocalHost);
  std::size_t received = 0;
  listener->setOnReceive([&](const net::NetTransport::Message&, const std::string&) { ++received; });
  const std::size_t cap = listener->connectionCap();
  ASSERT_EQ(cap, loweredLimit - net::socketReservedDescriptors);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) connectAndHold(listener->listeningPort());
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{child};

  // Generous: the child's connections arrive a few at a time.
  EXPECT_TRUE(runUntil([&] { return listener->openCount() >= cap; }, 60000));
  runFor(1000);
  EXPECT_EQ(listener->openCount(), cap);
  EXPECT_GE(received, cap);

  host->stop();
  EXPECT_FALSE(host->lastSaveError()) << *host->lastSaveError();
  listener->close();
}

}  // namespace
}  // namespace tolvex::hosting
