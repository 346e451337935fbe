// tolvex-load: what hosting a world costs while devices play over TCP on
// 127.0.0.1, alone and beside hostile peers, printed side by side. The tool
// is the host; it re-executes itself as the client process that plays the
// devices and the peers (load_client.h). It exits 0 whatever it measured,
// and 1 only when a run could not be made.
#include <malloc.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "host_run.h"
#include "load_client.h"
#include "load_options.h"
#include "load_table.h"
#include "net/transport/epoll_event_dispatcher.h"
#include "own_network.h"
#include "process_talk.h"

using namespace tolvex::bench::load;

namespace {

// The host's soft limit of open descriptors, as a service started without a
// limit of its own gets it; the client raises its own again.
void capDescriptors(std::int64_t cap) {
  rlimit limit{};
  if (cap <= 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = std::min<rlim_t>(static_cast<rlim_t>(cap), limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  // A listener that announces itself talks to Avahi over the system bus; the
  // machine's own daemon would announce the tool's world on the real network.
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tolvex-load-has-no-system-bus", 1);
  // A client that has died must show as a failed write, not end the host.
  std::signal(SIGPIPE, SIG_IGN);

  const std::span<char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
  const bool client = !arguments.empty() && arguments[0] == clientArgument;
  ParsedOptions parsed;
  if (!client) {
    parsed = parseOptions(arguments);
    if (parsed.help) {
      std::fputs(parsed.error.c_str(), stdout);
      return 0;
    }
    if (!parsed.plan) {
      std::fputs(parsed.error.c_str(), stderr);
      if (!parsed.error.ends_with('\n')) std::fputc('\n', stderr);
      return 2;
    }
    // Before any thread: the namespace is the whole process's, and the
    // client started later is in it too.
    if (parsed.plan->ipv6) {
      const OwnNetwork network = enterOwnNetwork();
      if (network.notPermitted) {
        std::printf(
            "tolvex-load: --ipv6 skipped: this system does not let the tool make a network namespace of its "
            "own (%s); it needs root.\n",
            network.why.c_str());
        return 0;
      }
      if (!network.made) {
        std::fprintf(stderr, "tolvex-load: --ipv6: %s.\n", network.why.c_str());
        return 1;
      }
    }
    capDescriptors(parsed.fdCap);
  }

  // The headless host's loop (src/ui/main.cpp), in the client process too,
  // so that the tool measures what a server runs.
  QCoreApplication::setEventDispatcher(new tolvex::net::EpollEventDispatcher);
  QCoreApplication app(argc, argv);

  if (client) {
    const auto plan = clientPlanFrom(arguments);
    if (!plan) {
      std::fputs("tolvex-load: the client process's arguments are not the host's.\n", stderr);
      return 2;
    }
    return runClient(*plan);
  }
  RunPlan plan = *parsed.plan;

  try {
    std::fprintf(stderr, "tolvex-load: the quiet run, %.0f s...\n", plan.seconds);
    plan.hostile = 0;
    plan.selection = Selection{0, 0};
    const RunFigures quiet = hostRun(plan);
    // What the quiet run freed goes back to the system, so that the loaded
    // run's memory starts where a fresh host's would.
    ::malloc_trim(0);
    std::fprintf(stderr, "tolvex-load: the loaded run, %.0f s...\n", plan.seconds);
    plan.hostile = parsed.plan->hostile;
    plan.selection = parsed.plan->selection;
    const RunFigures loaded = hostRun(plan);
    printTable(stdout, plan, quiet, loaded);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tolvex-load: %s\n", error.what());
    return 1;
  }
  return 0;
}
