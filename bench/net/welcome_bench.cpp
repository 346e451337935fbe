// What one whole-world welcome costs the host, on the world the load tool
// hosts (bench/hosting's makeWorld: seed 11, "Isle", standard pace, heroes
// kept at death, its maker's hero away): a join from the device of a player
// already in the world, answered with the saved world, encoded, deflated and
// sent over a loopback link. The world-wide pace of welcomes in net/limits.h
// is read against this figure. With players spread out, the chunks generated
// around each of them make the world, and so every welcome, larger.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_folders.h"
#include "content/art.h"
#include "ecs/components/all.h"
#include "ecs/grid.h"
#include "game/core/game_bridge.h"
#include "game/core/game_save.h"
#include "game/core/hero.h"
#include "net/limits.h"
#include "net/protocol/net_codec.h"
#include "net/session/host_session.h"
#include "net/session/loopback_transport.h"

namespace tolvex {
namespace {

using net::HostSession;
using net::LoopbackTransport;
namespace NetCodec = net::NetCodec;
using net::NetMessage;

// Made as the world library makes a new world, then opened from its save as
// the world host opens it.
std::unique_ptr<GameBridge> loadToolWorld() {
  ArtThemeDefinition::useContentFolder(bench::shippedContent());
  GameBridge made(11, "Isle", GameMode::standard, CharacterTemplate::warrior, WorldPace::standard, DeathRule::keep,
                  ClothWear::repair);
  made.contentFolder = bench::shippedContent();
  made.bootstrap();
  made.forgetChronicle();
  if (!made.heroes.empty()) made.heroLeft(made.heroes.front(), true);
  const GameSave save = made.createSave();
  auto opened = std::make_unique<GameBridge>(save);
  opened->contentFolder = bench::shippedContent();
  opened->bootstrapForLoad(save);
  return opened;
}

struct WelcomingHost {
  std::unique_ptr<GameBridge> bridge = loadToolWorld();
  std::shared_ptr<LoopbackTransport> host = std::make_shared<LoopbackTransport>("host");
  std::vector<std::shared_ptr<LoopbackTransport>> devices;
  std::shared_ptr<HostSession> session;
  double now = 0;

  WelcomingHost() { session = HostSession::start(*bridge, host); }

  ~WelcomingHost() {
    session.reset();
    host->onPeerLeft = nullptr;
    while (!host->peers().empty()) host->disconnect(host->peers().begin()->first);
  }

  LoopbackTransport& connect(const std::string& id) {
    devices.push_back(std::make_shared<LoopbackTransport>(id));
    LoopbackTransport::connect(host, devices.back());
    return *devices.back();
  }

  void join(LoopbackTransport& device, const std::string& playerID) {
    const NetMessage join = NetMessage::Join{
        net::JoinRequest{NetMessage::protocolVersion, playerID, "Hero " + playerID, CharacterTemplate::warrior}};
    device.send(NetCodec::encode(join), "host", true);
    host->deliver();
  }

  // Far enough that welcomes have come back, for the joiner's id too, and
  // whatever was sent dropped.
  void settle() {
    now += std::max(1 / net::worldWelcomesPerSecond, net::playerWelcomeSpacingSeconds);
    session->pump(now);
    for (const auto& device : devices) device->deliver();
  }
};

void welcomeCost(benchmark::State& state) {
  WelcomingHost world;
  // Players spread far apart, each with the chunks around it generated.
  const auto players = static_cast<int>(state.range(0));
  for (int i = 0; i < players; ++i) {
    const std::string id = "spread " + std::to_string(i);
    world.join(world.connect(id), id);
    world.settle();
  }
  for (std::int64_t i = 0; i < players; ++i) {
    const auto& hero = world.bridge->heroes[static_cast<std::size_t>(i) + 1];
    const TileCoord tile{i * 240 - 2000, 1500 - i * 190};
    if (hero->entity) world.bridge->world.setComponent(Position{tile}, *hero->entity);
    world.bridge->generateChunksAround(tile);
  }
  world.settle();

  LoopbackTransport& joiner = world.connect("joiner");
  world.join(joiner, "joiner");
  world.settle();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    world.settle();
    state.ResumeTiming();
    world.join(joiner, "joiner");
    state.PauseTiming();
    const auto& inbox = joiner.inbox();
    if (inbox.size() != 1) {
      state.SkipWithError("The join was not welcomed at once.");
      break;
    }
    bytes = static_cast<std::int64_t>(inbox.front().message.size());
    state.ResumeTiming();
  }
  state.counters["welcomeBytes"] = static_cast<double>(bytes);
  state.counters["heroes"] = static_cast<double>(world.bridge->heroes.size());
  state.counters["chunks"] = static_cast<double>(world.bridge->overworld.generatedChunks.size());
}
BENCHMARK(welcomeCost)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvex
