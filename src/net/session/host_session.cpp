#include "net/session/host_session.h"

#include "game/core/game_bridge.h"
#include "game/core/hero.h"

namespace tolvex::net {

std::shared_ptr<HostSession> HostSession::start(GameBridge& bridge, std::shared_ptr<NetTransport> transport) {
  return std::shared_ptr<HostSession>(new HostSession(bridge, std::move(transport)));
}

HostSession::HostSession(GameBridge& bridge, std::shared_ptr<NetTransport> transport)
    : bridge_(bridge), transport_(std::move(transport)), replication_(bridge) {}

HostSession::~HostSession() = default;

void HostSession::pump(double) {}

void HostSession::stop() {}

std::vector<std::string> HostSession::playerNames() const { return {}; }

void HostSession::announceHostAway(bool) {}

}  // namespace tolvex::net
