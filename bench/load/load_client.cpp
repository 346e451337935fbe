#include "load_client.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <memory>
#include <random>
#include <string_view>

#include "bench_clock.h"
#include "bench_folders.h"
#include "content/art.h"
#include "hostile_crowd.h"
#include "playing_device.h"
#include "process_talk.h"

namespace tolvex::bench::load {

namespace {

// A player stepping steadily sends four steps a second, one strolling one.
constexpr int fastestStepMs = 250;
constexpr int slowestStepMs = 1000;
constexpr int joinedPollMs = 50;

template <class Number>
bool parse(std::string_view text, Number& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

void say(std::string_view line) {
  // The host waits for these lines; a host that has gone is seen on input.
  writeLine(STDOUT_FILENO, line);
}

}  // namespace

std::string deviceAddress(int index, bool oneAddress) {
  return oneAddress ? "127.0.0.1" : "127.0.0." + std::to_string(1 + index % 254);
}

std::vector<std::string> clientArguments(const ClientPlan& plan) {
  return {std::string(clientArgument),  std::to_string(plan.port),
          std::to_string(plan.devices), std::to_string(plan.hostile),
          std::to_string(plan.seed),    std::to_string(static_cast<std::int64_t>(plan.lifetimeSeconds)),
          plan.oneAddress ? "1" : "0"};
}

std::optional<ClientPlan> clientPlanFrom(std::span<char* const> arguments) {
  if (arguments.size() != 7 || arguments[0] != clientArgument) return std::nullopt;
  ClientPlan plan;
  std::int64_t lifetime = 0;
  int oneAddress = 0;
  if (!parse(arguments[1], plan.port) || !parse(arguments[2], plan.devices) || !parse(arguments[3], plan.hostile) ||
      !parse(arguments[4], plan.seed) || !parse(arguments[5], lifetime) || !parse(arguments[6], oneAddress)) {
    return std::nullopt;
  }
  if (plan.port == 0 || plan.devices < 0 || plan.hostile < 0 || lifetime <= 0) return std::nullopt;
  plan.lifetimeSeconds = static_cast<double>(lifetime);
  plan.oneAddress = oneAddress != 0;
  return plan;
}

int runClient(const ClientPlan& plan) {
  // Ends with the host even when the host is killed.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) return 1;
  ArtThemeDefinition::useContentFolder(tolvex::bench::shippedContent());

  const double until = steadySeconds() + plan.lifetimeSeconds;
  std::unique_ptr<HostileCrowd> crowd;
  if (plan.hostile > 0) crowd = std::make_unique<HostileCrowd>(plan.hostile, plan.port, plan.seed, until);

  QObject context;
  std::mt19937 random(plan.seed);
  std::uniform_int_distribution<int> stepMs(fastestStepMs, slowestStepMs);
  std::vector<std::unique_ptr<PlayingDevice>> devices;
  for (int i = 0; i < plan.devices; ++i) {
    devices.push_back(std::make_unique<PlayingDevice>(i, deviceAddress(i, plan.oneAddress), plan.port,
                                                      stepMs(random) / 1000.0, context));
  }

  QTimer joinedWatch;
  QObject::connect(&joinedWatch, &QTimer::timeout, &context, [&] {
    for (const auto& device : devices) {
      if (!device->joined()) return;
    }
    if (crowd && !crowd->ready()) return;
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
      if (line == attackCommand && crowd) {
        crowd->attack();
      } else if (line == measureCommand) {
        const double now = steadySeconds();
        for (const auto& device : devices) device->startMeasuring(now);
      } else if (line == stopCommand) {
        report();
        stopped = true;
        QCoreApplication::exit(0);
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
  devices.clear();
  crowd.reset();
  return result;
}

}  // namespace tolvex::bench::load
