#include "host_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "bench_world.h"
#include "child_process.h"
#include "host_meter.h"
#include "hosting/world_host.h"
#include "hosting/world_library.h"
#include "load_client.h"
#include "process_talk.h"

namespace tolvex::bench::load {

namespace {

using hosting::WorldHost;

// Each device builds its world from the welcome, and the host makes each
// welcome in a tick of its own; meanwhile the client makes the bomb, which
// takes seconds.
double joinWithinSeconds(int devices) { return 30 + 2.0 * devices; }
// The client stops its peers (a poll turn) and writes a few dozen lines.
constexpr double reportWithinSeconds = 10;
// After its report the client ends at once; this is only for one that does not.
constexpr double clientEndsWithinSeconds = 3;
// How often the host looks whether the client still runs while measuring.
constexpr double aliveCheckSeconds = 1;

// Stops hosting however the run ends, before the host is destroyed.
struct Hosting {
  std::shared_ptr<WorldHost> host;
  ~Hosting() {
    if (host) host->stop();
  }
};

}  // namespace

RunFigures hostRun(const RunPlan& plan) {
  DataFolder folder;
  const std::filesystem::path url = makeWorld();

  HostMeter meter;
  WorldHost::port = 0;
  Hosting hosting{WorldHost::make()};
  WorldHost& host = *hosting.host;
  meter.watch(host);
  if (plan.hostLog) {
    host.onLog = [](const std::string& line) { std::fprintf(stderr, "host: %s\n", line.c_str()); };
  }

  hosting::WorldLibrary::Settings settings;
  settings.localNetwork = true;
  settings.online = false;
  settings.direct = false;
  settings.keepAwake = false;
  settings.maxPlayers = plan.maxPlayers;
  try {
    host.start(url, settings);
  } catch (const std::exception& error) {
    throw RunError(std::string("The world host did not start: ") + error.what());
  }
  if (host.boundPort() == 0) throw RunError("The world host hosts without naming its port.");

  const double joinWithin = joinWithinSeconds(plan.devices);
  ClientPlan clientPlan;
  clientPlan.port = host.boundPort();
  clientPlan.devices = plan.devices;
  clientPlan.hostile = plan.hostile;
  clientPlan.seed = plan.seed;
  clientPlan.oneAddress = plan.oneAddress;
  clientPlan.lifetimeSeconds =
      std::ceil(joinWithin + plan.warmUpSeconds + plan.seconds + reportWithinSeconds + clientEndsWithinSeconds);
  ChildProcess client(clientArguments(clientPlan), ChildProcess::Pipes::stdio);
  if (!client.running()) throw RunError("The client process could not be started.");

  LineReader fromClient(client.output());
  RunFigures figures;
  bool joined = false;
  bool ended = false;
  const auto listen = [&] {
    std::vector<std::string> lines;
    fromClient.read(lines);
    for (const auto& line : lines) {
      if (line == joinedLine) {
        joined = true;
      } else if (line == endLine) {
        ended = true;
      } else {
        readReportLine(line, figures);
      }
    }
  };
  const auto devicesIn = [&] { return joined && host.players().size() >= static_cast<std::size_t>(plan.devices); };

  runUntil(
      [&] {
        listen();
        return devicesIn() || !client.running();
      },
      joinWithin);
  if (!devicesIn() && host.players().size() >= static_cast<std::size_t>(plan.devices)) {
    throw RunError("The client process did not get ready within " + std::to_string(static_cast<int>(joinWithin)) +
                   " seconds.");
  }
  if (!devicesIn()) {
    throw RunError("Only " + std::to_string(host.players().size()) + " of the " + std::to_string(plan.devices) +
                   " devices joined within " + std::to_string(static_cast<int>(joinWithin)) + " seconds.");
  }

  if (plan.hostile > 0) writeLine(client.input(), attackCommand);
  runFor(plan.warmUpSeconds);

  meter.start();
  writeLine(client.input(), measureCommand);
  const double end = steadySeconds() + plan.seconds;
  for (double now = steadySeconds(); now < end && client.running(); now = steadySeconds()) {
    runFor(std::min(aliveCheckSeconds, end - now));
  }
  const HostFigures hostFigures = meter.stop();
  if (!client.running()) throw RunError("The client process ended before the run did.");
  figures.host = hostFigures;
  figures.host.players = static_cast<std::int64_t>(host.players().size());

  writeLine(client.input(), stopCommand);
  runUntil(
      [&] {
        listen();
        return ended || !client.running();
      },
      reportWithinSeconds);
  listen();
  if (!ended) throw RunError("The client process did not report its figures.");
  if (figures.devices.size() != static_cast<std::size_t>(plan.devices)) {
    throw RunError("The client process reported " + std::to_string(figures.devices.size()) + " devices, not " +
                   std::to_string(plan.devices) + ".");
  }
  client.closeInput();
  client.finish(clientEndsWithinSeconds);
  return figures;
}

}  // namespace tolvex::bench::load
