#include "net/transport/descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>

#include "net/transport/limits.h"

namespace tolvex::net {

namespace {

// No more than this, however high the hard limit: past it nothing the host
// holds needs more, and some system calls size their work by the limit.
constexpr rlim_t mostWanted = 65536;

}  // namespace

std::optional<std::string> raiseDescriptorLimit() {
  constexpr auto wanted = static_cast<rlim_t>(maxSocketConnections + socketReservedDescriptors);
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < mostWanted) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? mostWanted : std::min(limit.rlim_max, mostWanted);
    if (raised.rlim_cur > limit.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return std::nullopt;
  const rlim_t room = limit.rlim_cur > socketReservedDescriptors ? limit.rlim_cur - socketReservedDescriptors : 0;
  return "This system lets Tolvex Host open only " + std::to_string(limit.rlim_cur) +
         " files and connections at once, so it keeps at most " + std::to_string(room) +
         " connections from devices. Raise the limit on open files (ulimit -n) to serve more.";
}

}  // namespace tolvex::net
