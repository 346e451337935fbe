// A hosted world with eight players, each stepping four times a second: what
// hosting costs the computer (the host process's CPU seconds per wall
// second) and how steady its 30 ticks a second stay (how late each tick
// comes after the one before). The players' devices run in a second process
// over TCP on 127.0.0.1, so that their decoding never counts as the host's.
//
// Beside it, the floor: the same world, joins and steps through loopback
// links, driven tick by tick without sockets or an event loop. What the
// transports, the timers and the event loop add is the difference between
// the two CPU shares.
#include <benchmark/benchmark.h>

#include <QObject>
#include <QTimer>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "bench_devices.h"
#include "bench_world.h"
#include "child_process.h"
#include "ecs/components/all.h"
#include "game/actions/player_action.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "hosting/world_host.h"
#include "hosting/world_library.h"
#include "net/protocol/net_codec.h"
#include "net/protocol/net_message.h"
#include "net/session/host_session.h"
#include "net/session/loopback_transport.h"

namespace tolvex::bench {
namespace {

using hosting::WorldHost;
using hosting::WorldLibrary;

// Long enough for the joins' own work (eight welcomes, eight heroes placed)
// to have passed before measuring.
constexpr double warmUpSeconds = 1;
// 150 ticks and 160 steps: enough for a 99th percentile of lateness, short
// enough that the whole program stays well under half a minute.
constexpr double windowSeconds = 5;
// The device process builds eight worlds from their welcomes first.
constexpr double joinWithinSeconds = 30;
// After the host closed their connections the devices end at once; this is
// only for one that does not.
constexpr double devicesEndWithinSeconds = 3;
// Often enough to see every step of every hero (one each 0.25 s), rarely
// enough to be lost in the host's CPU figure.
constexpr int moveSampleMs = 100;
constexpr double tickSeconds = WorldHost::tickInterval;

// Counts the steps the players' heroes take, from where they stand.
class MoveCounter {
 public:
  void watch(const GameBridge& bridge) {
    bridge_ = &bridge;
    heroes_.clear();
    for (const auto& hero : bridge.heroes) {
      if (hero->playerID && hero->entity) heroes_.push_back({hero, tileOf(*hero)});
    }
  }
  void sample() {
    for (auto& [hero, last] : heroes_) {
      const auto now = tileOf(*hero);
      if (now != last) ++moves_;
      last = now;
    }
  }
  std::int64_t moves() const { return moves_; }
  void reset() { moves_ = 0; }

 private:
  std::optional<TileCoord> tileOf(const Hero& hero) const {
    if (!hero.entity) return std::nullopt;
    const auto position = bridge_->world.getComponent<Position>(*hero.entity);
    return position ? std::optional<TileCoord>(position->tile) : std::nullopt;
  }

  const GameBridge* bridge_ = nullptr;
  std::vector<std::pair<std::shared_ptr<Hero>, std::optional<TileCoord>>> heroes_;
  std::int64_t moves_ = 0;
};

void BM_WorldHost8DevicesOverTcp(benchmark::State& state) {
  DataFolder folder;
  const std::filesystem::path url = makeWorld();

  // Declared before the host, whose clock writes into them.
  std::vector<double> tickTimes;
  tickTimes.reserve(static_cast<std::size_t>(2 * windowSeconds / tickSeconds));
  bool recording = false;

  WorldHost::port = 0;
  const std::shared_ptr<WorldHost> host = WorldHost::make();
  // The host reads its clock once per tick, first thing: the time of that
  // read is the tick's time.
  host->uptime = [&tickTimes, &recording, clock = host->uptime] {
    const double now = clock ? clock() : steadySeconds();
    if (recording) tickTimes.push_back(steadySeconds());
    return now;
  };

  WorldLibrary::Settings settings;
  settings.localNetwork = true;
  settings.online = false;
  settings.direct = false;
  settings.keepAwake = false;
  settings.maxPlayers = deviceCount;
  try {
    host->start(url, settings);
  } catch (const std::exception& error) {
    state.SkipWithError((std::string("The world host did not start: ") + error.what()).c_str());
    return;
  }
  if (host->boundPort() == 0) {
    host->stop();
    state.SkipWithError("The world host hosts without naming its port.");
    return;
  }

  ChildProcess devices({std::string(devicesArgument) + std::to_string(host->boundPort())});
  const auto allJoined = [&] { return host->players().size() == static_cast<std::size_t>(deviceCount); };
  runUntil([&] { return allJoined() || !devices.running(); }, joinWithinSeconds);
  if (!allJoined()) {
    const std::string joined = std::to_string(host->players().size());
    host->stop();
    state.SkipWithError(("Only " + joined + " of the devices joined.").c_str());
    return;
  }
  runFor(warmUpSeconds);

  MoveCounter moves;
  moves.watch(*host->bridge());
  QObject context;
  QTimer sampler;
  sampler.setTimerType(Qt::PreciseTimer);
  QObject::connect(&sampler, &QTimer::timeout, &context, [&] { moves.sample(); });

  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    tickTimes.clear();
    moves.sample();
    moves.reset();
    sampler.start(moveSampleMs);
    recording = true;
    const double cpuBefore = cpuSeconds();
    const double wallBefore = steadySeconds();
    runFor(windowSeconds);
    wall = steadySeconds() - wallBefore;
    cpu = cpuSeconds() - cpuBefore;
    recording = false;
    sampler.stop();
    state.SetIterationTime(wall);
  }

  const Spread late = spreadOf(latenessMs(tickTimes, tickSeconds));
  state.counters["cpu_share"] = cpu / wall;
  state.counters["tick_late_mean_ms"] = late.mean;
  state.counters["tick_late_p99_ms"] = late.p99;
  state.counters["tick_late_max_ms"] = late.max;
  state.counters["ticks_per_s"] = static_cast<double>(tickTimes.size()) / wall;
  state.counters["moves_per_s"] = static_cast<double>(moves.moves()) / wall;
  state.counters["players"] = static_cast<double>(host->players().size());

  host->stop();
  devices.finish(devicesEndWithinSeconds);
}
BENCHMARK(BM_WorldHost8DevicesOverTcp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: the host's tick (update, pump, scene events, player names) over
// loopback links, as fast as it goes, on a clock that advances 1/30 s a tick;
// the devices' steps are the same messages at the same game times.
void BM_Floor8DevicesWithoutSockets(benchmark::State& state) {
  DataFolder folder;
  const std::filesystem::path url = makeWorld();
  const std::unique_ptr<GameBridge> bridge = WorldLibrary::open(url);
  // As hosting does: heroes come back on the board when their players join.
  for (const auto& hero : bridge->heroes) {
    if (!hero->isAway()) bridge->heroLeft(hero, true);
  }

  const auto link = std::make_shared<net::LoopbackTransport>("host");
  std::shared_ptr<net::HostSession> session = net::HostSession::start(*bridge, link);
  session->hostName = "Bench";
  session->maxPlayers = deviceCount;

  std::vector<std::shared_ptr<net::LoopbackTransport>> devices;
  for (int i = 0; i < deviceCount; ++i) {
    const std::string id = "device" + std::to_string(i);
    devices.push_back(std::make_shared<net::LoopbackTransport>(id));
    net::LoopbackTransport::connect(link, devices.back());
    if (link->onPeerJoined) link->onPeerJoined(id);
    const net::NetMessage join = net::NetMessage::Join{
        net::JoinRequest{net::wireProtocolVersion, playerID(i), heroName(i), CharacterTemplate::warrior}};
    devices.back()->send(net::NetCodec::encode(join), "host", true);
  }

  double now = 0;
  std::vector<std::string> players;
  std::vector<std::shared_ptr<Hero>> heroes(deviceCount);
  std::vector<std::optional<TileCoord>> homes(deviceCount);
  std::vector<double> nextStepAt(deviceCount);
  for (int i = 0; i < deviceCount; ++i) nextStepAt[static_cast<std::size_t>(i)] = stepSeconds * i / deviceCount;

  const auto act = [&](std::size_t device, const PlayerAction& action) {
    devices[device]->send(net::NetCodec::encode(net::NetMessage::Action{action}), "host", true);
  };
  const auto stepDevices = [&] {
    for (std::size_t i = 0; i < heroes.size(); ++i) {
      if (!heroes[i] || !heroes[i]->entity || now < nextStepAt[i]) continue;
      nextStepAt[i] += stepSeconds;
      if (heroes[i]->isAnyOverlayOpen()) act(i, PlayerAction::closeScreens());
      const auto at = bridge->world.getComponent<Position>(*heroes[i]->entity);
      if (!at) continue;
      if (!homes[i]) homes[i] = at->tile;
      act(i, PlayerAction::step(nextStep(at->tile, *homes[i])));
    }
  };
  const auto tick = [&] {
    stepDevices();
    link->deliver();
    now += tickSeconds;
    bridge->update(tickSeconds);
    session->pump(now);
    bridge->discardSceneEvents();
    std::vector<std::string> names = session->playerNames();
    if (names != players) players = std::move(names);
    // Nobody reads the devices' side: their inboxes are emptied unread.
    for (const auto& device : devices) device->deliver();
  };

  tick();
  for (const auto& hero : bridge->heroes) {
    for (int i = 0; i < deviceCount; ++i) {
      if (hero->playerID == playerID(i)) heroes[static_cast<std::size_t>(i)] = hero;
    }
  }
  for (int t = 0; t < static_cast<int>(warmUpSeconds / tickSeconds); ++t) tick();

  MoveCounter moves;
  moves.watch(*bridge);
  const int ticks = static_cast<int>(std::lround(windowSeconds / tickSeconds));
  const int ticksPerSample = static_cast<int>(std::lround(moveSampleMs / 1000.0 / tickSeconds));
  std::vector<double> tickMs;
  double cpu = 0;
  for (auto _ : state) {
    tickMs.clear();
    moves.sample();
    moves.reset();
    const double cpuBefore = cpuSeconds();
    const double wallBefore = steadySeconds();
    for (int t = 0; t < ticks; ++t) {
      const double tickBefore = steadySeconds();
      tick();
      tickMs.push_back((steadySeconds() - tickBefore) * 1000);
      if (t % ticksPerSample == 0) moves.sample();
    }
    state.SetIterationTime(steadySeconds() - wallBefore);
    cpu = cpuSeconds() - cpuBefore;
  }

  const Spread cost = spreadOf(tickMs);
  const double played = ticks * tickSeconds;
  state.counters["cpu_share"] = cpu / played;
  state.counters["tick_cost_mean_ms"] = cost.mean;
  state.counters["tick_cost_p99_ms"] = cost.p99;
  state.counters["tick_cost_max_ms"] = cost.max;
  state.counters["moves_per_s"] = static_cast<double>(moves.moves()) / played;
  state.counters["players"] = static_cast<double>(players.size());

  session.reset();
  link->onPeerLeft = nullptr;
  while (!link->peers().empty()) link->disconnect(link->peers().begin()->first);
}
BENCHMARK(BM_Floor8DevicesWithoutSockets)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvex::bench
