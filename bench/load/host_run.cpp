#include "host_run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "bench_world.h"
#include "child_process.h"
#include "host_meter.h"
#include "host_watch.h"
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
// relay-silent links a thousand players within seconds.
constexpr int relayBacklog = 1024;

// Stops hosting however the run ends, before the host is destroyed.
struct Hosting {
  std::shared_ptr<WorldHost> host;
  ~Hosting() {
    if (host) host->stop();
  }
};

// The relay's listening socket, made here so that the host's relay URL names
// its port from the start, and handed down to the client process, which
// serves it: the descriptor is left open across exec on purpose. The
// host's copy is closed once the client has it.
class RelayListener {
 public:
  RelayListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, relayBacklog) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      close();
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~RelayListener() { close(); }
  RelayListener(const RelayListener&) = delete;
  RelayListener& operator=(const RelayListener&) = delete;

  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace

RunFigures hostRun(const RunPlan& plan) {
  DataFolder folder;
  const std::filesystem::path url = makeWorld();

  HostMeter meter;
  // Before the host, which logs as it stops.
  NeverReadWatch neverRead;
  const bool watchUnread = plan.selection.has(Scenario::neverRead);
  WorldHost::port = 0;
  Hosting hosting{WorldHost::make()};
  WorldHost& host = *hosting.host;
  meter.watch(host);
  if (plan.hostLog || watchUnread) {
    host.onLog = [&neverRead, watchUnread, print = plan.hostLog](const std::string& line) {
      if (print) std::fprintf(stderr, "host: %s\n", line.c_str());
      if (watchUnread) neverRead.take(line, steadySeconds());
    };
  }

  hosting::WorldLibrary::Settings settings;
  settings.localNetwork = true;
  settings.online = false;
  settings.direct = false;
  settings.keepAwake = false;
  settings.maxPlayers = plan.maxPlayers;
  std::unique_ptr<RelayListener> relay;
  if (plan.relay) {
    relay = std::make_unique<RelayListener>();
    if (relay->fd() < 0) throw RunError("The relay's listening socket could not be made.");
    settings.online = true;
    host.relayURL = "ws://127.0.0.1:" + std::to_string(relay->port());
  }
  try {
    host.start(url, settings);
  } catch (const std::exception& error) {
    throw RunError(std::string("The world host did not start: ") + error.what());
  }
  if (host.boundPort() == 0) throw RunError("The world host hosts without naming its port.");
  // The receive listener stores into the run's own data folder.
  std::optional<hosting::WorldLibrary> library;
  std::unique_ptr<OfferDesk> desk;
  if (plan.receiving) {
    library.emplace();
    desk = std::make_unique<OfferDesk>(host, *library);
    if (desk->port() == 0) throw RunError("The host's receive listener did not open.");
  }

  const double joinWithin = joinWithinSeconds(plan.devices);
  ClientPlan clientPlan;
  clientPlan.port = host.boundPort();
  clientPlan.devices = plan.devices;
  clientPlan.hostile = plan.hostile;
  clientPlan.seed = plan.seed;
  clientPlan.oneAddress = plan.oneAddress;
  clientPlan.attacks = plan.selection.attacks;
  clientPlan.scenarios = plan.selection.scenarios;
  clientPlan.ipv6 = plan.ipv6;
  clientPlan.relayListener = relay ? relay->fd() : -1;
  clientPlan.relayDevices = plan.relayDevices;
  clientPlan.receivePort = desk ? desk->port() : 0;
  clientPlan.lifetimeSeconds =
      std::ceil(joinWithin + plan.warmUpSeconds + plan.seconds + reportWithinSeconds + clientEndsWithinSeconds);
  ChildProcess client(clientArguments(clientPlan), ChildProcess::Pipes::stdio);
  if (relay) relay->close();
  if (!client.running()) throw RunError("The client process could not be started.");
  meter.watchDescriptors();
  if (desk) {
    desk->onPort = [&client](std::uint16_t port) {
      writeLine(client.input(), std::string(offerPortCommand) + ' ' + std::to_string(port));
    };
  }
  // relay-silent's players are renewed as the host forgets them.
  std::unique_ptr<RelayPeerWatch> relayWatch;
  if (plan.selection.has(Scenario::relaySilent)) {
    relayWatch = std::make_unique<RelayPeerWatch>(host, [&client](const std::vector<std::string>& peers) {
      constexpr std::size_t perLine = 100;
      for (std::size_t first = 0; first < peers.size(); first += perLine) {
        std::string line(relayForgotCommand);
        for (std::size_t i = first; i < std::min(peers.size(), first + perLine); ++i) line += ' ' + peers[i];
        writeLine(client.input(), line);
      }
    });
  }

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

  // The client's output is read all along: a pipe left unread fills, and
  // the client's next write to it stops its devices until it is read.
  const auto runReading = [&](double seconds) {
    const double until = steadySeconds() + seconds;
    for (double now = steadySeconds(); now < until && client.running(); now = steadySeconds()) {
      runFor(std::min(aliveCheckSeconds, until - now));
      listen();
    }
  };

  writeLine(client.input(), attackCommand);
  runReading(plan.warmUpSeconds);

  meter.start();
  writeLine(client.input(), measureCommand);
  runReading(plan.seconds);
  const HostFigures hostFigures = meter.stop();
  if (!client.running()) throw RunError("The client process ended before the run did.");
  figures.host = hostFigures;
  figures.host.players = static_cast<std::int64_t>(host.players().size());
  figures.maxDescriptors = meter.maxDescriptors();
  figures.descriptorCap = HostMeter::descriptorCap();
  const Tally unreadHost = neverRead.tally(steadySeconds(), neverReadDropSeconds);
  relayWatch.reset();
  if (desk) desk->onPort = nullptr;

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
  if (watchUnread) figures.tallies[std::string(neverReadHostTally)] = unreadHost;
  if (desk) figures.offersStored = desk->stored();
  client.closeInput();
  client.finish(clientEndsWithinSeconds);
  return figures;
}

}  // namespace tolvex::bench::load
