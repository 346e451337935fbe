// Puts the calling thread into a network namespace of its own for a scope,
// with its loopback up, and back into the one it came from at the end.
// Sockets keep the namespace they were made in, and programs started meanwhile
// (`ip`) inherit it, so a test builds a small network of its own there
// without touching the machine's.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <string>

namespace tolvex::net::testing {

class ScopedNetworkNamespace {
 public:
  ScopedNetworkNamespace() {
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0) {
      problem_ = std::string("cannot note the current network namespace: ") + std::strerror(errno);
      return;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
      problem_ = std::string("cannot make a network namespace: ") + std::strerror(errno);
      return;
    }
    entered_ = true;
    if (!ip({"link", "set", "lo", "up"})) problem_ = "cannot bring the namespace's loopback up";
  }
  ~ScopedNetworkNamespace() {
    if (entered_) ::setns(original_, CLONE_NEWNET);
    if (original_ >= 0) ::close(original_);
  }
  ScopedNetworkNamespace(const ScopedNetworkNamespace&) = delete;
  ScopedNetworkNamespace& operator=(const ScopedNetworkNamespace&) = delete;

  // Empty once the namespace is ready; why not otherwise.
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

}  // namespace tolvex::net::testing
