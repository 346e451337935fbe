/*
 * Decodes what the transport delivers, applies it to a client-side GameBridge or passes it to the
 * owner's callbacks, and sends the player's messages back. make() ties the transport to receive(),
 * which filters by sender and then dispatches on the message's type. A greeting fills hostID,
 * which send() needs, and releases a join kept in pendingJoin; a Welcome then yields the bridge,
 * and an Update that comes before one is dropped. lastHeardAt_ moves with each decodable message
 * from the known host, so the owner can poll secondsSinceHeard() to notice silence.
 */
#include "net/session/client_session.h"

#include <chrono>
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

#include "game/core/game_bridge.h"
#include "net/protocol/net_codec.h"
#include "net/replication/device_updates.h"

namespace tolvex::net {

namespace {

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::shared_ptr<ClientSession> ClientSession::make(std::shared_ptr<NetTransport> transport,
                                                   std::optional<std::string> host) {
  // The constructor is private, so make_shared can't reach it. The callbacks are set here and not
  // in the constructor because weak_from_this() is empty until a shared_ptr owns the object.
  std::shared_ptr<ClientSession> session(new ClientSession(std::move(transport), std::move(host)));
  // Weak, so that a transport outliving its session never calls into it.
  const std::weak_ptr<ClientSession> weak = session->weak_from_this();
  if (session->transport_) {
    session->transport_->onReceive = [weak](const NetTransport::Message& bytes, const std::string& peer) {
      if (const auto self = weak.lock()) self->receive(bytes, peer);
    };
    session->transport_->onPeerLeft = [weak](const std::string& peer) {
      const auto self = weak.lock();
      // Other peers leaving mean nothing to the session. When the host leaves, hostID and bridge
      // stay as they were.
      if (!self || !self->hostID || *self->hostID != peer) return;
      if (self->onDisconnected) self->onDisconnected();
    };
  }
  return session;
}

ClientSession::ClientSession(std::shared_ptr<NetTransport> transport, std::optional<std::string> host)
    : hostID(std::move(host)), uptime(steadySeconds), transport_(std::move(transport)) {
  // Read from the steady clock. An owner that replaces uptime afterwards needs resetHeard(), or a
  // message from the host, before the two times can be compared.
  lastHeardAt_ = uptime();
}

ClientSession::~ClientSession() {
  if (!transport_) return;
  transport_->onReceive = nullptr;
  transport_->onPeerLeft = nullptr;
}

void ClientSession::join(const JoinRequest& request) {
  if (hostID) {
    send(NetMessage::Join{request});
  } else {
    // A second join before the host is known replaces the first.
    pendingJoin = request;
  }
}

void ClientSession::stepAway(bool away) {
  // Unlike a join, this is not kept for later: without a world or a host it is dropped.
  if (bridge && hostID) send(NetMessage::StepAway{away});
}

double ClientSession::secondsSinceHeard() const {
  if (!bridge) return 0;
  return uptime() - lastHeardAt_;
}

void ClientSession::resetHeard() { lastHeardAt_ = uptime(); }

void ClientSession::receive(const NetTransport::Message& bytes, const std::string& peer) {
  std::optional<NetMessage> decoded;
  try {
    decoded.emplace(NetCodec::decode(bytes));
  } catch (const std::exception&) {
    // Whatever the host sent that is not a message goes unanswered.
    return;
  }
  // The greeting that first names the host comes too early to count here, as hostID is still
  // empty; the Welcome that follows does count.
  if (hostID && *hostID == peer) lastHeardAt_ = uptime();
  // Only the host found through its greeting speaks for the world: another
  // peer of the same transport could otherwise hand the device a world,
  // updates or a refusal of its own.
  if (!std::holds_alternative<NetMessage::Hosting>(decoded->value) && (!hostID || *hostID != peer)) return;

  std::visit(
      [&](auto& message) {
        using Case = std::decay_t<decltype(message)>;
        if constexpr (std::is_same_v<Case, NetMessage::Hosting>) {
          // The first peer to greet becomes the host, unless one was given to make(); greetings
          // from others are then ignored.
          if (hostID && *hostID != peer) return;
          hostID = peer;
          hostName = message.hostName;
          // hostID is already set, so a join() made inside this callback goes out at once.
          if (onHostFound) onHostFound(message.worldName);
          if (pendingJoin) {
            const JoinRequest request = std::move(*pendingJoin);
            // Emptied before sending, so that a repeated greeting doesn't send the same join
            // again.
            pendingJoin.reset();
            send(NetMessage::Join{request});
          }
        } else if constexpr (std::is_same_v<Case, NetMessage::Welcome>) {
          welcome(message.welcome);
        } else if constexpr (std::is_same_v<Case, NetMessage::Refused>) {
          if (onRefused) onRefused(message.reason);
        } else if constexpr (std::is_same_v<Case, NetMessage::Update>) {
          if (!bridge) return;
          applyWorldDelta(*bridge, message.delta);
          if (message.hero) applyHeroUpdate(*bridge, *message.hero);
        } else if constexpr (std::is_same_v<Case, NetMessage::HostAway>) {
          if (onHostAway) onHostAway(message.away);
        } else if constexpr (std::is_same_v<Case, NetMessage::IdleWarning>) {
          if (onIdleWarning) onIdleWarning();
        } else if constexpr (std::is_same_v<Case, NetMessage::SentHome>) {
          if (onSentHome) onSentHome(message.reason);
        }
        // join, action, stepAway, offerWorld and worldTaken travel the other
        // way; a host that sends them is ignored.
      },
      decoded->value);
}

void ClientSession::welcome(const Welcome& welcome) {
  std::shared_ptr<GameBridge> built;
  try {
    built = std::make_shared<GameBridge>(welcome.world);
    // Must come before bootstrapForLoad(), so that the folder is in place while the world loads.
    if (!contentFolder.empty()) built->contentFolder = contentFolder;
    built->bootstrapForLoad(welcome.world);
  } catch (const std::exception& error) {
    // The bridge the session had, if any, goes on as it was.
    if (onRefused) onRefused(std::string("The world couldn't be opened: ") + error.what());
    return;
  }
  built->becomeClient(welcome.heroEntityID);
  const std::weak_ptr<ClientSession> weak = weak_from_this();
  // Weak because the session owns the bridge: a shared pointer here would form a cycle that keeps
  // both alive.
  built->sendAction = [weak](const PlayerAction& action) {
    if (const auto self = weak.lock()) self->sendAction(action);
  };
  bridge = std::move(built);
  // The owner may replace the bridge from inside the callback.
  const std::shared_ptr<GameBridge> joined = bridge;
  if (onJoined) onJoined(*joined);
}

void ClientSession::sendAction(const PlayerAction& action) {
  send(NetMessage::Action{action});
  // Runs even when send() dropped the action, since send() reports nothing back.
  if (onActed) onActed();
}

void ClientSession::send(const NetMessage& message) {
  if (!hostID || !transport_) return;
  NetTransport::Message bytes;
  try {
    bytes = NetCodec::encode(message);
  } catch (const std::exception&) {
    return;
  }
  transport_->send(bytes, *hostID, true);
}

}  // namespace tolvex::net
