/*
 * Puts the process into a fresh network namespace and gives one interface there the addresses of
 * the host and of each device group. enterOwnNetwork() unshares first, then builds one text of ip
 * commands with the address helpers and runs it as a single batch. The helpers are public as well,
 * so addresses asked for later match the ones assigned here. These failures come back in the
 * result, with made left false.
 */
#include "own_network.h"

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "scenario.h"

extern char** environ;

namespace tolvex::bench::load {

namespace {

// IPv6 fields are written in hexadecimal without a prefix, so 200 becomes "c8".
std::string hex(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

std::string ipTool() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

// Runs `ip -batch` on the commands; the exit status, or -1 when it could not
// be started.
int runBatch(const std::string& tool, const std::string& commands) {
  char pattern[] = "/tmp/tolvex_load_ip_XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd < 0) return -1;
  // A short write counts as a failure, since a cut-off batch could still run and set up only some
  // of the addresses.
  const bool written = ::write(fd, commands.data(), commands.size()) == static_cast<ssize_t>(commands.size());
  ::close(fd);
  int status = -1;
  if (written) {
    std::vector<std::string> arguments = {tool, "-batch", pattern};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) == 0) {
      int raw = 0;
      // A signal can interrupt the wait before the child has ended; without the retry its exit
      // status would be lost.
      while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
      }
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
  }
  ::unlink(pattern);
  return status;
}

}  // namespace

// The group fills the seventh field and index + 1 the eighth: honest device 15 gets
// 2001:db8:77::1:10. No group is 0, so none of these equals the host's ::1.
std::string globalAddress(AddressGroup group, int index) {
  return "2001:db8:77::" + hex(static_cast<int>(group)) + ":" + hex(index + 1);
}

std::string linkLocalAddress(AddressGroup group, int index) {
  return "fe80::" + hex(static_cast<int>(group)) + ":" + hex(index + 1) + "%" + ownInterface;
}

std::string hostAddressFor(const std::string& from) {
  if (from.starts_with("fe80:")) return std::string(hostLinkLocalAddress) + "%" + ownInterface;
  return hostGlobalAddress;
}

OwnNetwork enterOwnNetwork() {
  OwnNetwork result;
  if (::unshare(CLONE_NEWNET) != 0) {
    // Kept at once, because building the message below may change errno.
    const int error = errno;
    result.notPermitted = error == EPERM || error == EINVAL || error == ENOSYS || error == EACCES;
    result.why = std::string("unshare(CLONE_NEWNET): ") + std::strerror(error);
    return result;
  }
  const std::string tool = ipTool();
  if (tool.empty()) {
    result.why = "the ip tool (iproute2) is not installed";
    return result;
  }
  // Without nodad the kernel would hold each address as tentative while it looks for duplicates,
  // and a bind to it could fail meanwhile.
  const std::string dev = std::string(" dev ") + ownInterface + " nodad\n";
  std::string commands = "link set lo up\n";
  // A veth pair rather than a dummy interface: every kernel that has network
  // namespaces has veth, while dummy is a module that may be missing. Its
  // other end stays in the namespace too, up only so that the link is.
  commands += std::string("link add ") + ownInterface + " type veth peer name " + ownInterface + "p\n";
  commands += std::string("link set ") + ownInterface + "p up\n";
  commands += std::string("link set ") + ownInterface + " up\n";
  commands += std::string("addr add ") + hostGlobalAddress + "/64" + dev;
  commands += std::string("addr add ") + hostLinkLocalAddress + "/64" + dev;
  const std::pair<AddressGroup, int> groups[] = {
      {AddressGroup::honest, devicesPerGroup},
      {AddressGroup::household, householdDevices},
      {AddressGroup::reconnecting, reconnectingDevices},
  };
  for (const auto& [group, count] : groups) {
    for (int i = 0; i < count; ++i) {
      commands += "addr add " + globalAddress(group, i) + "/64" + dev;
      std::string local = linkLocalAddress(group, i);
      // The %scope is for sockets; here the dev argument names the interface instead.
      local.erase(local.find('%'));
      commands += "addr add " + local + "/64" + dev;
    }
  }
  const int status = runBatch(tool, commands);
  if (status != 0) {
    result.why = "setting up the namespace's interface failed (ip -batch exited with " + std::to_string(status) + ")";
    return result;
  }
  result.made = true;
  return result;
}

}  // namespace tolvex::bench::load
