// One host pump with a world change in every pump, for 8 and 64 joined
// players over loopback links, beside the floor of encoding the very update
// messages that pump sends: what the session adds on top (each hero's saved
// state written and compared, journal, banner, caption and screens checked,
// the delta taken) is the difference.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "../game/bench_worlds.h"
#include "../game/side_by_side.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "net/protocol/net_codec.h"
#include "net/session/host_session.h"
#include "net/session/loopback_transport.h"

namespace tolvex {
namespace {

using bench::sideBySide;
using net::HostSession;
using net::LoopbackTransport;
namespace NetCodec = net::NetCodec;
using net::NetMessage;

// A little over the update interval, so that every pump sends whatever
// rounding does to the sum of the clock.
constexpr double pumpStep = HostSession::updateInterval * 1.05;
// Enough pumps per pass that one pass takes well over a millisecond.
constexpr int pumpsPerPass = 60;

struct HostedWorld {
  std::unique_ptr<GameBridge> bridge;
  std::shared_ptr<LoopbackTransport> host = std::make_shared<LoopbackTransport>("host");
  std::vector<std::shared_ptr<LoopbackTransport>> devices;
  std::shared_ptr<HostSession> session;
  double now = 0;
  std::int64_t step = 0;

  explicit HostedWorld(int players) : bridge(bench::startedWorld(11, 1)) {
    session = HostSession::start(*bridge, host);
    for (int i = 0; i < players; ++i) {
      const std::string id = "device" + std::to_string(i);
      devices.push_back(std::make_shared<LoopbackTransport>(id));
      LoopbackTransport::connect(host, devices.back());
      const NetMessage join = NetMessage::Join{
          net::JoinRequest{NetMessage::protocolVersion, "player-" + id, "Hero " + id, CharacterTemplate::warrior}};
      devices.back()->send(NetCodec::encode(join), "host", true);
    }
    host->deliver();
    // Joins past the burst of welcomes wait for theirs: pumped until every
    // join is served, then past the joins' own changes.
    std::int64_t joined = -1;
    for (int quiet = 0; quiet < 3;) {
      pump();
      quiet = session->playerCount() == joined ? quiet + 1 : 0;
      joined = session->playerCount();
      if (quiet == 0) {
        for (int i = 0; i < 30; ++i) pump();
      }
    }
  }

  ~HostedWorld() {
    session.reset();
    host->onPeerLeft = nullptr;
    while (!host->peers().empty()) host->disconnect(host->peers().begin()->first);
  }

  // The first hero paces between two tiles, so every pump has a change.
  void changeWorld() {
    ++step;
    bridge->world.setComponent(Position{{step % 2, 2}}, *bridge->heroes.front()->entity);
  }

  void pump() {
    changeWorld();
    now += pumpStep;
    session->pump(now);
    for (const auto& device : devices) device->deliver();
  }

  // What one pump sends, decoded, for the floor to encode again.
  std::vector<NetMessage> oneUpdateRound() {
    changeWorld();
    now += pumpStep;
    session->pump(now);
    std::vector<NetMessage> sent;
    for (const auto& device : devices) {
      for (const auto& pending : device->inbox()) sent.push_back(NetCodec::decode(pending.message));
      device->deliver();
    }
    return sent;
  }
};

void pumpBeside(benchmark::State& state) {
  HostedWorld world(static_cast<int>(state.range(0)));
  const std::vector<NetMessage> sent = world.oneUpdateRound();
  std::size_t bytes = 0;
  sideBySide(
      state,
      [&] {
        for (int i = 0; i < pumpsPerPass; ++i) world.pump();
      },
      [&] {
        for (int i = 0; i < pumpsPerPass; ++i) {
          for (const auto& message : sent) bytes += NetCodec::encode(message).size();
        }
      },
      "encodeOnlyMs");
  benchmark::DoNotOptimize(bytes);
  state.counters["players"] = static_cast<double>(world.session->playerCount());
  state.counters["messagesPerPump"] = static_cast<double>(sent.size());
  state.counters["pumpsPerPass"] = pumpsPerPass;
}
BENCHMARK(pumpBeside)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvex
