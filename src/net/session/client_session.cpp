#include "net/session/client_session.h"

#include "game/core/game_bridge.h"

namespace tolvex::net {

std::shared_ptr<ClientSession> ClientSession::make(std::shared_ptr<NetTransport> transport,
                                                   std::optional<std::string> host) {
  return std::shared_ptr<ClientSession>(new ClientSession(std::move(transport), std::move(host)));
}

ClientSession::ClientSession(std::shared_ptr<NetTransport> transport, std::optional<std::string> host)
    : hostID(std::move(host)), transport_(std::move(transport)) {}

ClientSession::~ClientSession() = default;

void ClientSession::join(const JoinRequest&) {}

void ClientSession::stepAway(bool) {}

double ClientSession::secondsSinceHeard() const { return 0; }

void ClientSession::resetHeard() {}

}  // namespace tolvex::net
