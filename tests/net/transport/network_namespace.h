// A network of the test's own: a thread that has left the process's network
// namespace for a new one, where only `lo` exists (for a scope of the calling
// thread, or a thread of its own). A namespace belongs to a
// thread, so the test's other threads and the machine's network never see
// what the test does there, and sockets made on that thread live in it. The
// namespace goes away with the thread and the last of its sockets.
//
// The socket option memory (net.core.optmem_max) is one value per namespace
// from Linux 6.9 on. Before (Debian 12 boots 6.1) it is one value for the
// whole machine, and a new namespace has no file for it: a test that needs a
// value runs there only when the machine already has it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace tolvex::net::testing {

inline constexpr const char* optionMemoryPath = "/proc/sys/net/core/optmem_max";

// The value in a /proc/sys file, as the calling thread's namespace sees it.
inline std::optional<long> readSetting(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[32] = {};
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end == text ? std::nullopt : std::optional<long>(value);
}

// Sets the option memory of the calling thread's namespace. False where the
// kernel keeps one value for the machine (or will not take this one).
inline bool setOptionMemory(long bytes) {
  const int fd = ::open(optionMemoryPath, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::string text = std::to_string(bytes) + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written && readSetting(optionMemoryPath) == bytes;
}

// Puts the IPv4 or IPv6 address `text` on `lo`, from the namespaced thread,
// and waits until a socket can be bound to it. IPv4 ones go on labels of
// their own (lo:1, lo:2, ...), which add to 127.0.0.1 instead of replacing it.
inline bool addLoopbackAddress(const std::string& text) {
  static thread_local int labels = 0;
  const bool ipv6 = text.find(':') != std::string::npos;
  const int control = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (control < 0) return false;
  bool added = false;
  sockaddr_storage bindable{};
  socklen_t length = 0;
  if (ipv6) {
    // The kernel's in6_ifreq, which its header cannot be included beside
    // the C library's for.
    struct {
      in6_addr address;
      std::uint32_t prefixLength;
      int index;
    } request{};
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    added = ::inet_pton(AF_INET6, text.c_str(), &in6.sin6_addr) == 1;
    request.address = in6.sin6_addr;
    request.prefixLength = 128;
    request.index = static_cast<int>(::if_nametoindex("lo"));
    added = added && request.index > 0 && ::ioctl(control, SIOCSIFADDR, &request) == 0;
    std::memcpy(&bindable, &in6, sizeof in6);
    length = sizeof in6;
  } else {
    ifreq request{};
    const std::string label = "lo:" + std::to_string(++labels);
    std::strncpy(request.ifr_name, label.c_str(), IFNAMSIZ - 1);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    added = ::inet_pton(AF_INET, text.c_str(), &in.sin_addr) == 1;
    std::memcpy(&request.ifr_addr, &in, sizeof in);
    added = added && ::ioctl(control, SIOCSIFADDR, &request) == 0;
    std::memcpy(&bindable, &in, sizeof in);
    length = sizeof in;
  }
  ::close(control);
  if (!added) return false;
  // An IPv6 address may be tentative for a moment; `lo` skips duplicate
  // detection, but the kernel marks the address usable from a work queue,
  // which a loaded machine runs late.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < giveUp) {
    const int probe = ::socket(bindable.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool bound = ::bind(probe, reinterpret_cast<const sockaddr*>(&bindable), length) == 0;
    ::close(probe);
    if (bound) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Puts the calling thread into a new network namespace for a scope, with its
// `lo` up, and back into the one it came from at the end. Sockets keep the
// namespace they were made in, and programs started meanwhile (`ip`)
// inherit it.
class ScopedNetworkNamespace {
 public:
  ScopedNetworkNamespace() {
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0 || ::unshare(CLONE_NEWNET) != 0) {
      problem_ = std::string("network namespaces are not allowed here (") + std::strerror(errno) + ")";
      return;
    }
    entered_ = true;
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = control >= 0 && ::ioctl(control, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(control, SIOCSIFFLAGS, &request) == 0);
    if (!up) problem_ = std::string("lo cannot be brought up in a new namespace: ") + std::strerror(errno);
    if (control >= 0) ::close(control);
  }
  ~ScopedNetworkNamespace() {
    if (entered_) ::setns(original_, CLONE_NEWNET);
    if (original_ >= 0) ::close(original_);
  }
  ScopedNetworkNamespace(const ScopedNetworkNamespace&) = delete;
  ScopedNetworkNamespace& operator=(const ScopedNetworkNamespace&) = delete;

  // Whether the thread is in the new namespace, and why it is not ready
  // (empty once it is).
  bool entered() const { return entered_; }
  const std::string& problem() const { return problem_; }

  // Runs `ip` with `arguments` in the namespace; whether it succeeded.
  bool ip(const QStringList& arguments) {
    for (const char* program : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
      if (::access(program, X_OK) != 0) continue;
      QProcess process;
      process.start(QString::fromLatin1(program), arguments);
      // Generous: a loaded machine starts programs slowly.
      return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
             process.exitCode() == 0;
    }
    return false;
  }

 private:
  int original_ = -1;
  bool entered_ = false;
  std::string problem_;
};

// Runs `body` on a thread of its own in a new network namespace whose `lo`
// is up, with the option memory at `optionMemory` bytes. Gives why that
// cannot be had on this machine, for the test to skip, and runs nothing
// then; `body` reports its own failures, and so does a namespace without a
// working `lo`.
inline std::optional<std::string> inNetworkNamespace(long optionMemory, const std::function<void()>& body) {
  const std::optional<long> machines = readSetting(optionMemoryPath);
  std::optional<std::string> unavailable;
  std::thread runner([&] {
    const ScopedNetworkNamespace lab;
    if (!lab.entered()) {
      unavailable = lab.problem();
      return;
    }
    if (!lab.problem().empty()) {
      ADD_FAILURE() << lab.problem();
      return;
    }
    if (!setOptionMemory(optionMemory) && machines != optionMemory) {
      unavailable = "this kernel keeps one socket option memory for the whole machine (net.core.optmem_max, " +
                    (machines ? std::to_string(*machines) : std::string("unreadable")) +
                    " bytes), not per namespace, and the test needs " + std::to_string(optionMemory);
      return;
    }
    body();
  });
  runner.join();
  return unavailable;
}

}  // namespace tolvex::net::testing
