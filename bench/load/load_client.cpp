#include "load_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <random>
#include <sstream>
#include <string_view>

#include "agent_loop.h"
#include "bench_clock.h"
#include "bench_folders.h"
#include "content/art.h"
#include "hostile_crowd.h"
#include "household.h"
#include "join_agents.h"
#include "load_relay.h"
#include "never_read.h"
#include "offer_agents.h"
#include "offer_payloads.h"
#include "own_network.h"
#include "playing_device.h"
#include "process_talk.h"
#include "refused_loop.h"
#include "scenario.h"
#include "slow_holders.h"

namespace tolvex::bench::load {

namespace {

// A player stepping steadily sends four steps a second, one strolling one.
constexpr int deviceFastestStepMs = 250;
constexpr int deviceSlowestStepMs = 1000;
constexpr int joinedPollMs = 50;

// The scenarios' addresses: one each for the households, ranges of their own
// for the rotating kinds and refused-loop (127.0.18-20.x), none shared with
// the devices (127.0.0.x), the hostile peers (127.0.1.x), the probes
// (127.0.0.250, 127.0.10.x) or the seeds (127.0.0.230 and on).
constexpr std::uint32_t householdAddress = loopback(0, 200);
constexpr std::uint32_t reconnectingAddress = loopback(0, 201);
constexpr std::uint32_t seedAddress = loopback(0, 230);
// The offer kinds' ranges and never-read's players, each from an address of
// its own.
constexpr std::uint32_t offerBombFirst = loopback(11, 1);
constexpr std::uint32_t offerBombLast = loopback(12, 254);
constexpr std::uint32_t offerVersionFirst = loopback(13, 1);
constexpr std::uint32_t offerVersionLast = loopback(14, 254);
constexpr std::uint32_t offerTrickleFirst = loopback(15, 1);
constexpr std::uint32_t offerTrickleLast = loopback(16, 254);
constexpr std::uint32_t neverReadFirst = loopback(17, 1);
// More peer ids than any relay names in one line are no command.
constexpr std::size_t maxForgottenPerLine = 1000;

template <class Number>
bool parse(std::string_view text, Number& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

// Where the report lines go: the pipe to the host, which holds nothing else
// (keepReportChannel).
int reportFd = STDOUT_FILENO;

void say(std::string_view line) {
  // The host waits for these lines; a host that has gone is seen on input.
  writeLine(reportFd, line);
}

// The game's code prints to standard output (a line for every world a
// device builds from a welcome). On the host's pipe those lines would pass
// for reports, and the host reads the pipe only before and after the run:
// once it is full, the next line stops the devices' event loop until the
// run ends. The pipe keeps a descriptor of its own for the reports, and
// standard output goes where standard error goes.
void keepReportChannel() {
  const int own = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (own < 0) return;
  std::fflush(stdout);
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    ::close(own);
    return;
  }
  reportFd = own;
}

std::string dotted(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
         std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

// A household's routes: all from one IPv4 address, or in the IPv6 mode every
// other one from a link-local address and the rest from the /64.
std::vector<Route> routesOf(int count, std::uint32_t address, AddressGroup group, bool ipv6) {
  std::vector<Route> routes;
  for (int i = 0; i < count; ++i) {
    if (!ipv6) {
      routes.push_back({dotted(address), "127.0.0.1"});
      continue;
    }
    const std::string from = i % 2 == 0 ? linkLocalAddress(group, i) : globalAddress(group, i);
    routes.push_back({from, hostAddressFor(from)});
  }
  return routes;
}

// The client's descriptors: refused-open alone holds well over a thousand.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

bool rawScenarios(const ClientPlan& plan) {
  const Selection selection{plan.attacks, plan.scenarios};
  return selection.has(Scenario::slowRotating) || selection.has(Scenario::joinRotating) ||
         selection.has(Scenario::rejoinRotating) || selection.has(Scenario::refusedOpen) ||
         selection.has(Scenario::refusedLoop) || selection.has(Scenario::neverRead);
}

AgentLoop::Agents scenarioAgents(const ClientPlan& plan) {
  const Selection selection{plan.attacks, plan.scenarios};
  AgentLoop::Agents agents;
  if (selection.has(Scenario::slowRotating)) {
    agents.push_back(std::make_unique<SlowHolders>(slowConnections, loopback(2, 1), loopback(3, 254), plan.port));
  }
  if (selection.has(Scenario::joinRotating)) {
    agents.push_back(
        std::make_unique<JoinStorm>(JoinStorm::Who::newHeroes, loopback(4, 1), loopback(5, 254), plan.port));
  }
  if (selection.has(Scenario::rejoinRotating)) {
    agents.push_back(std::make_unique<JoinStorm>(JoinStorm::Who::oneHero, loopback(6, 1), loopback(7, 254), plan.port));
  }
  if (selection.has(Scenario::refusedOpen)) {
    agents.push_back(
        std::make_unique<JoinStorm>(JoinStorm::Who::wrongVersion, loopback(8, 1), loopback(9, 254), plan.port));
  }
  if (selection.has(Scenario::refusedLoop)) agents.push_back(std::make_unique<RefusedLoop>(plan.port));
  if (selection.has(Scenario::neverRead)) {
    agents.push_back(std::make_unique<NeverReaders>(neverReadPlayers, neverReadFirst, plan.port));
  }
  return agents;
}

// The offer kinds' floods, each with its payload, made here on the loop's
// thread while the devices join: offer-version's takes seconds. A payload
// that cannot be made leaves its kind out, said on standard error.
AgentLoop::Agents offerAgents(const ClientPlan& plan, const std::shared_ptr<const Bytes>& honest,
                              const std::shared_ptr<const ListenerPort>& port) {
  const Selection selection{plan.attacks, plan.scenarios};
  AgentLoop::Agents agents;
  const auto add = [&](Scenario kind, std::uint32_t first, std::uint32_t last, auto make) {
    if (!selection.has(kind)) return;
    try {
      agents.push_back(std::make_unique<OfferFlood>(kind, make(), port, first, last));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "tolvex-load client: %s: %s\n", std::string(nameOf(kind)).c_str(), error.what());
    }
  };
  add(Scenario::offerBomb, offerBombFirst, offerBombLast, [] { return bombOffer(); });
  add(Scenario::offerVersion, offerVersionFirst, offerVersionLast, [&] { return versionOffer(*honest); });
  add(Scenario::offerTrickle, offerTrickleFirst, offerTrickleLast, [] { return trickleOffer(); });
  return agents;
}

AgentLoop::Agents probeAgents(const ClientPlan& plan, const std::shared_ptr<const Bytes>& honest,
                              const std::shared_ptr<const ListenerPort>& port) {
  AgentLoop::Agents agents;
  agents.push_back(std::make_unique<JoinProbe>(plan.port));
  if (honest) agents.push_back(std::make_unique<OfferProbe>(honest, port));
  if (Selection{plan.attacks, plan.scenarios}.has(Scenario::reconnecting)) {
    std::vector<std::pair<std::string, std::string>> heroes;
    for (int i = 0; i < reconnectingDevices; ++i) heroes.emplace_back(reconnectingPlayerID(i), reconnectingHeroName(i));
    agents.push_back(std::make_unique<Seeder>(heroes, seedAddress, plan.port));
  }
  return agents;
}

// What the scenario and probe agents counted, by name.
void collect(const AgentLoop& loop, RunFigures& figures) {
  for (const auto& agent : loop.agents()) {
    if (const auto* storm = dynamic_cast<const JoinStorm*>(agent.get())) {
      figures.tallies[std::string(storm->kind())] = storm->tally();
    } else if (const auto* slow = dynamic_cast<const SlowHolders*>(agent.get())) {
      figures.tallies[std::string(nameOf(Scenario::slowRotating))] = slow->tally();
    } else if (const auto* probe = dynamic_cast<const JoinProbe*>(agent.get())) {
      figures.tallies[std::string(probeKnownTally)] = probe->known();
      figures.tallies[std::string(probeNewTally)] = probe->fresh();
      figures.newHeroProbes = probe->freshJoins();
    } else if (const auto* offers = dynamic_cast<const OfferFlood*>(agent.get())) {
      figures.tallies[std::string(nameOf(offers->kind()))] = offers->tally();
      figures.offerFrameBytes = std::max(figures.offerFrameBytes, offers->frameBytes());
      figures.offerSizes[std::string(nameOf(offers->kind()))] = {offers->frameBytes(), offers->inflatedBytes()};
    } else if (const auto* offerProbe = dynamic_cast<const OfferProbe*>(agent.get())) {
      figures.tallies[std::string(probeOfferTally)] = offerProbe->tally();
      figures.offerProbes = offerProbe->offers();
    } else if (const auto* unread = dynamic_cast<const NeverReaders*>(agent.get())) {
      figures.tallies[std::string(nameOf(Scenario::neverRead))] = unread->tally();
    } else if (const auto* loop = dynamic_cast<const RefusedLoop*>(agent.get())) {
      figures.tallies[std::string(nameOf(Scenario::refusedLoop))] = loop->loopers();
      figures.tallies[std::string(refusedLoopHouseholdTally)] = loop->household();
      figures.loopRounds = loop->rounds();
    }
  }
}

// The relay's URL from its listening socket, before the relay takes it.
std::string relayURL(int listener) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (listener < 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  return "ws://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// "relay-forgot ID ID ...": the ids, or nothing for any other line.
std::optional<std::vector<std::string>> forgottenIn(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  if (!(in >> word) || word != relayForgotCommand) return std::nullopt;
  std::vector<std::string> peers;
  while (peers.size() < maxForgottenPerLine && in >> word) peers.push_back(word);
  return peers;
}

// "offer-port N": the port, or nothing for any other line.
std::optional<std::uint16_t> offerPortIn(const std::string& line) {
  const std::string_view text(line);
  if (!text.starts_with(offerPortCommand) || text.size() <= offerPortCommand.size() + 1 ||
      text[offerPortCommand.size()] != ' ') {
    return std::nullopt;
  }
  std::uint16_t port = 0;
  if (!parse(text.substr(offerPortCommand.size() + 1), port)) return std::nullopt;
  return port;
}

}  // namespace

std::string deviceAddress(int index, bool oneAddress, bool ipv6) {
  if (ipv6) {
    if (oneAddress) return globalAddress(AddressGroup::honest, 0);
    return index % 2 == 0 ? linkLocalAddress(AddressGroup::honest, index) : globalAddress(AddressGroup::honest, index);
  }
  return oneAddress ? "127.0.0.1" : "127.0.0." + std::to_string(1 + index % 254);
}

std::vector<std::string> clientArguments(const ClientPlan& plan) {
  return {std::string(clientArgument),        std::to_string(plan.port),
          std::to_string(plan.devices),       std::to_string(plan.hostile),
          std::to_string(plan.seed),          std::to_string(static_cast<std::int64_t>(plan.lifetimeSeconds)),
          plan.oneAddress ? "1" : "0",        std::to_string(plan.attacks),
          std::to_string(plan.scenarios),     plan.ipv6 ? "1" : "0",
          std::to_string(plan.relayListener), plan.relayDevices ? "1" : "0",
          std::to_string(plan.receivePort)};
}

std::optional<ClientPlan> clientPlanFrom(std::span<char* const> arguments) {
  if (arguments.size() != 13 || arguments[0] != clientArgument) return std::nullopt;
  ClientPlan plan;
  std::int64_t lifetime = 0;
  int oneAddress = 0;
  int ipv6 = 0;
  int relayDevices = 0;
  if (!parse(arguments[1], plan.port) || !parse(arguments[2], plan.devices) || !parse(arguments[3], plan.hostile) ||
      !parse(arguments[4], plan.seed) || !parse(arguments[5], lifetime) || !parse(arguments[6], oneAddress) ||
      !parse(arguments[7], plan.attacks) || !parse(arguments[8], plan.scenarios) || !parse(arguments[9], ipv6) ||
      !parse(arguments[10], plan.relayListener) || !parse(arguments[11], relayDevices) ||
      !parse(arguments[12], plan.receivePort)) {
    return std::nullopt;
  }
  plan.relayDevices = relayDevices != 0;
  if (plan.relayDevices && plan.relayListener < 0) return std::nullopt;
  if (plan.port == 0 || plan.devices < 0 || plan.hostile < 0 || lifetime <= 0 || plan.relayListener < -1) {
    return std::nullopt;
  }
  plan.lifetimeSeconds = static_cast<double>(lifetime);
  plan.oneAddress = oneAddress != 0;
  plan.ipv6 = ipv6 != 0;
  return plan;
}

int runClient(const ClientPlan& plan) {
  // Ends with the host even when the host is killed.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) return 1;
  keepReportChannel();
  raiseDescriptorLimit();
  ArtThemeDefinition::useContentFolder(tolvex::bench::shippedContent());
  const Selection selection{plan.attacks, plan.scenarios};

  const double until = steadySeconds() + plan.lifetimeSeconds;
  std::unique_ptr<HostileCrowd> crowd;
  if (plan.hostile > 0 && selection.anyAttack()) {
    crowd = std::make_unique<HostileCrowd>(plan.hostile, plan.attacks, plan.port, plan.seed, until);
  }
  std::unique_ptr<AgentLoop> scenarioLoop;
  if (rawScenarios(plan)) scenarioLoop = std::make_unique<AgentLoop>([plan] { return scenarioAgents(plan); }, until);
  // The honest world offer, made here: the world library's work is the main
  // thread's. The receive listener's port is the host's to change.
  const auto receivePort = std::make_shared<ListenerPort>(plan.receivePort);
  std::shared_ptr<const Bytes> honest;
  if (plan.receivePort != 0) {
    try {
      honest = honestOffer();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "tolvex-load client: the honest offer could not be made: %s\n", error.what());
      return 5;
    }
  }
  // The offer kinds' floods send hundreds of MiB: a thread of their own.
  std::unique_ptr<AgentLoop> offerLoop;
  if (selection.anyOffers() && honest) {
    offerLoop = std::make_unique<AgentLoop>(
        [plan, honest, receivePort] { return offerAgents(plan, honest, receivePort); }, until);
  }
  // The probes have a thread of their own, so that their timings never wait
  // for the scenarios' floods on this side.
  AgentLoop probeLoop([plan, honest, receivePort] { return probeAgents(plan, honest, receivePort); }, until);
  std::unique_ptr<RelayRig> relay;
  const std::string relayAt = plan.relayDevices ? relayURL(plan.relayListener) : std::string();
  if (plan.relayListener >= 0) {
    RelayCast cast;
    cast.rejoining = selection.has(Scenario::relayRejoin);
    cast.oversized = selection.has(Scenario::relayOversized);
    cast.silent = selection.has(Scenario::relaySilent);
    cast.probe = plan.relayDevices;
    relay = std::make_unique<RelayRig>(plan.relayListener, cast, until);
  }

  QObject context;
  std::mt19937 random(plan.seed);
  std::uniform_int_distribution<int> stepMs(deviceFastestStepMs, deviceSlowestStepMs);
  std::vector<std::unique_ptr<PlayingDevice>> devices;
  for (int i = 0; i < plan.devices; ++i) {
    const std::string from = deviceAddress(i, plan.oneAddress, plan.ipv6);
    const std::string to = plan.ipv6 ? hostAddressFor(from) : "127.0.0.1";
    devices.push_back(std::make_unique<PlayingDevice>(honestIdentity(i, from, to), plan.port, stepMs(random) / 1000.0,
                                                      context, relayAt));
  }
  std::unique_ptr<Household> household;
  if (selection.has(Scenario::household)) {
    household =
        std::make_unique<Household>(routesOf(householdDevices, householdAddress, AddressGroup::household, plan.ipv6),
                                    plan.port, plan.seed, context);
  }
  std::unique_ptr<Reconnecting> reconnecting;
  if (selection.has(Scenario::reconnecting)) {
    reconnecting = std::make_unique<Reconnecting>(
        routesOf(reconnectingDevices, reconnectingAddress, AddressGroup::reconnecting, plan.ipv6), plan.port, plan.seed,
        context);
  }

  QTimer joinedWatch;
  QObject::connect(&joinedWatch, &QTimer::timeout, &context, [&] {
    for (const auto& device : devices) {
      if (!device->joined()) return;
    }
    if (crowd && !crowd->ready()) return;
    if (scenarioLoop && !scenarioLoop->ready()) return;
    if (offerLoop && !offerLoop->ready()) return;
    if (!probeLoop.ready()) return;
    if (relay && !relay->failure().empty()) {
      std::fprintf(stderr, "tolvex-load client: %s\n", relay->failure().c_str());
      QCoreApplication::exit(4);
      return;
    }
    if (relay && !relay->ready()) return;
    say(joinedLine);
    joinedWatch.stop();
  });
  joinedWatch.start(joinedPollMs);

  const auto report = [&] {
    const double now = steadySeconds();
    RunFigures figures;
    for (const auto& device : devices) figures.devices.push_back(device->figures(now));
    if (crowd) {
      crowd->stop();
      figures.attacks = crowd->counts();
      figures.bombBytes = crowd->bombBytes();
    }
    if (scenarioLoop) {
      scenarioLoop->stop();
      collect(*scenarioLoop, figures);
    }
    if (offerLoop) {
      offerLoop->stop();
      collect(*offerLoop, figures);
    }
    probeLoop.stop();
    collect(probeLoop, figures);
    if (relay) {
      relay->stop();
      const auto& tallies = relay->tallies();
      for (const Scenario kind : {Scenario::relayRejoin, Scenario::relayOversized, Scenario::relaySilent}) {
        const auto found = tallies.find(std::string(nameOf(kind)));
        if (selection.has(kind) && found != tallies.end()) figures.tallies[found->first] = found->second;
      }
      if (plan.relayDevices) {
        const auto found = tallies.find(std::string(probeRelayTally));
        if (found != tallies.end()) figures.tallies[found->first] = found->second;
      }
      figures.relayRelinks = relay->relinks();
      figures.relayHostLinked = relay->hostLinked();
    }
    if (household) {
      figures.household = household->figures(now);
      figures.tallies[std::string(nameOf(Scenario::household))] = household->tally();
    }
    if (reconnecting) figures.tallies[std::string(nameOf(Scenario::reconnecting))] = reconnecting->tally(now);
    for (const auto& line : reportLines(figures)) say(line);
    say(endLine);
  };

  LineReader commands(STDIN_FILENO);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  bool stopped = false;
  QObject::connect(&input, &QSocketNotifier::activated, &context, [&] {
    std::vector<std::string> lines;
    const bool open = commands.read(lines);
    for (const auto& line : lines) {
      if (stopped) break;
      if (line == attackCommand) {
        const double now = steadySeconds();
        if (crowd) crowd->attack();
        if (scenarioLoop) scenarioLoop->start();
        if (offerLoop) offerLoop->start();
        probeLoop.start();
        if (relay) relay->start();
        if (household) household->begin(now);
        if (reconnecting) reconnecting->begin(now);
      } else if (line == measureCommand) {
        const double now = steadySeconds();
        for (const auto& device : devices) device->startMeasuring(now);
        if (household) household->startMeasuring(now);
      } else if (line == stopCommand) {
        report();
        stopped = true;
        QCoreApplication::exit(0);
      } else if (const auto port = offerPortIn(line)) {
        receivePort->store(*port);
      } else if (auto peers = forgottenIn(line)) {
        if (relay) relay->forgotten(std::move(*peers));
      }
    }
    if (!open && !stopped) {
      input.setEnabled(false);
      std::fputs("tolvex-load client: the host has gone.\n", stderr);
      QCoreApplication::exit(1);
    }
  });

  QTimer::singleShot(static_cast<int>(plan.lifetimeSeconds * 1000), &context, [] {
    std::fputs("tolvex-load client: the run outlived the client's lifetime.\n", stderr);
    ::_exit(3);
  });

  const int result = QCoreApplication::exec();
  household.reset();
  reconnecting.reset();
  devices.clear();
  crowd.reset();
  scenarioLoop.reset();
  offerLoop.reset();
  relay.reset();
  return result;
}

}  // namespace tolvex::bench::load
