// The device end of a session: finds the host, sends the player's join,
// builds the device's copy of the world from the welcome, forwards the
// player's actions and applies the host's updates. The host application runs
// none; it is the players' side, and the host's tests play through it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/protocol/net_message.h"
#include "net/session/transport.h"

namespace tolvex {
class GameBridge;
}

namespace tolvex::net {

class ClientSession : public std::enable_shared_from_this<ClientSession> {
 public:
  // A session over a transport connected to a host, whose peer id may be
  // known already. The transport's callbacks hold the session weakly.
  static std::shared_ptr<ClientSession> make(std::shared_ptr<NetTransport> transport,
                                             std::optional<std::string> host = std::nullopt);
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  std::optional<std::string> hostID;
  std::optional<std::string> hostName;
  // The device's world, made from the welcome.
  std::shared_ptr<GameBridge> bridge;
  std::optional<JoinRequest> pendingJoin;
  // Where a received world reads its content; the installation's when empty.
  std::filesystem::path contentFolder;
  // Seconds of system uptime; replaceable for tests.
  std::function<double()> uptime;

  std::function<void(const std::string& worldName)> onHostFound;
  std::function<void(GameBridge& bridge)> onJoined;
  std::function<void(const std::string& reason)> onRefused;
  std::function<void()> onDisconnected;
  std::function<void(bool away)> onHostAway;
  std::function<void()> onIdleWarning;
  std::function<void(const std::string& reason)> onSentHome;
  std::function<void()> onActed;

  // Sends the join now, or keeps it until the host is known.
  void join(const JoinRequest& request);
  void stepAway(bool away);
  // 0 until a world has been built; then the time since the host was heard.
  double secondsSinceHeard() const;
  void resetHeard();

 private:
  explicit ClientSession(std::shared_ptr<NetTransport> transport, std::optional<std::string> host);
  void receive(const NetTransport::Message& bytes, const std::string& peer);
  void welcome(const Welcome& welcome);
  // Nothing is sent without a host or when the message cannot be encoded.
  void send(const NetMessage& message);
  // The device bridge's way to the host: the action, then onActed.
  void sendAction(const PlayerAction& action);

  std::shared_ptr<NetTransport> transport_;
  double lastHeardAt_ = 0;
};

}  // namespace tolvex::net
