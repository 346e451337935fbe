#include "bench_devices.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "bench_folders.h"
#include "content/art.h"
#include "ecs/components/all.h"
#include "game/actions/player_action.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "net/protocol/net_message.h"
#include "net/session/client_session.h"
#include "net/transport/socket_transport.h"

namespace tolvex::bench {
namespace {

// Longer than any run of the benchmark: a device process whose host never
// closes (a benchmark stopped in a debugger) must not linger for good.
constexpr int lifetimeLimitMs = 120'000;

struct Device {
  std::shared_ptr<net::ClientSession> session;
  QTimer* stepper = nullptr;
  std::optional<TileCoord> home;
  bool gone = false;
};

// Closing screens first matters: the world stands still while every hero on
// the board looks at one, and the story opens dialogues by itself.
void step(Device& device) {
  const auto& bridge = device.session->bridge;
  if (!bridge || !bridge->hero || !bridge->hero->entity) return;
  if (bridge->hero->isAnyOverlayOpen()) bridge->perform(PlayerAction::closeScreens());
  const auto at = bridge->world.getComponent<Position>(*bridge->hero->entity);
  if (!at) return;
  if (!device.home) device.home = at->tile;
  bridge->perform(PlayerAction::step(nextStep(at->tile, *device.home)));
}

void fail(const std::string& why) {
  std::fprintf(stderr, "bench devices: %s\n", why.c_str());
  QCoreApplication::exit(1);
}

}  // namespace

int runDevices(std::uint16_t port) {
  // Ends with the benchmark even when it is killed before closing the host.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() == 1) return 1;

  ArtThemeDefinition::useContentFolder(tolvex::bench::shippedContent());
  QObject context;
  std::vector<Device> devices(deviceCount);
  int gone = 0;
  for (int i = 0; i < deviceCount; ++i) {
    Device& device = devices[static_cast<std::size_t>(i)];
    device.session = net::ClientSession::make(net::SocketTransport::connect("127.0.0.1", port));
    device.session->contentFolder = tolvex::bench::shippedContent();
    device.stepper = new QTimer(&context);
    device.stepper->setTimerType(Qt::PreciseTimer);
    device.stepper->setInterval(static_cast<int>(stepSeconds * 1000));
    QObject::connect(device.stepper, &QTimer::timeout, &context, [&device] { step(device); });
    // Spread over the step interval, as players' steps are, rather than all
    // arriving in one tick.
    const int phaseMs = static_cast<int>(stepSeconds * 1000) * i / deviceCount;
    device.session->onJoined = [&device, &context, phaseMs](GameBridge&) {
      QTimer::singleShot(phaseMs, &context, [&device] {
        if (!device.gone) device.stepper->start();
      });
    };
    device.session->onRefused = [](const std::string& reason) { fail("refused: " + reason); };
    device.session->onSentHome = [](const std::string& reason) { fail("sent home: " + reason); };
    device.session->onDisconnected = [&device, &gone] {
      if (device.gone) return;
      device.gone = true;
      device.stepper->stop();
      if (++gone == deviceCount) QCoreApplication::exit(0);
    };
    device.session->join(
        net::JoinRequest{net::wireProtocolVersion, playerID(i), heroName(i), CharacterTemplate::warrior});
  }
  QTimer::singleShot(lifetimeLimitMs, &context, [] { fail("the host never closed the connections."); });
  const int result = QCoreApplication::exec();
  // The sessions' transports may still hold callbacks into `devices`.
  for (auto& device : devices) {
    device.session->onDisconnected = nullptr;
    device.session.reset();
  }
  return result;
}

}  // namespace tolvex::bench
