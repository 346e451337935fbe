#include "hosting/world_host.h"

#include <QObject>
#include <QTimer>

#include "game/core/game_bridge.h"
#include "hosting/machine_name.h"
#include "net/session/host_session.h"
#include "net/transport/relay_transport.h"
#include "net/transport/socket_transport.h"

namespace tolvex::hosting {

class KeepAwake {};

std::uint16_t WorldHost::port = net::SocketTransport::port;

const std::string& WorldHost::macName() {
  static const std::string name = machineName().toStdString();
  return name;
}

std::shared_ptr<WorldHost> WorldHost::make() { return std::shared_ptr<WorldHost>(new WorldHost()); }

WorldHost::WorldHost() : context_(std::make_unique<QObject>()) {}

WorldHost::~WorldHost() = default;

void WorldHost::start(const std::filesystem::path&, const WorldLibrary::Settings&) {
  throw HostError("Turn on at least one way for players to join.");
}

void WorldHost::stop() {}

void WorldHost::note(const std::string& text) {
  ++lineCount_;
  log_.push_back({lineCount_, std::chrono::system_clock::now(), text});
  if (onLog) onLog(text);
}

void WorldHost::autosave() {}

void WorldHost::tick() {}

int WorldHost::lock(const std::filesystem::path&) { return -1; }

void WorldHost::writeWorld() {}

void WorldHost::releaseLock() {}

void WorldHost::installRelayCallbacks() {}

}  // namespace tolvex::hosting
