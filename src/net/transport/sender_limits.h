// How often each sender may open a new connection, and which senders are
// known players' addresses. A stranger gets a household's burst and then a
// steady pace; an address from which a player has been welcomed gets far
// more, and is never blocked in the kernel, so that a household's devices
// reconnecting after their network dropped are never held off by a device
// of theirs that reconnects without pause.
#pragma once

#include <cstddef>
#include <map>
#include <optional>

#include "net/session/allowance.h"
#include "net/transport/limits.h"
#include "net/transport/sender.h"

namespace tolvex::net {

class SenderLimits {
 public:
  struct Settings {
    double connectsPerSecond = socketSenderConnectsPerSecond;
    double connectBurst = socketSenderConnectBurst;
    double knownConnectsPerSecond = socketKnownSenderConnectsPerSecond;
    double knownConnectBurst = socketKnownSenderConnectBurst;
    // A stranger past its pace is blocked in the kernel until this many
    // connections are back in its allowance, for at most maxBlockSeconds.
    double blockedUntilConnects = socketSenderBlockedUntilConnects;
    double maxBlockSeconds = maxSocketBlockSeconds;
    // How long an address stays known after its last welcomed player left.
    double knownSeconds = socketKnownSenderSeconds;
    std::size_t rememberedSenders = maxSocketRememberedSenders;
    std::size_t knownSenders = maxSocketKnownSenders;
    // Strangers turned away share one allowance for this long after.
    double turnedAwaySeconds = socketTurnedAwaySeconds;
    double turnedAwayConnectsPerSecond = socketTurnedAwayConnectsPerSecond;
    double turnedAwayConnectBurst = socketTurnedAwayConnectBurst;
    // The part of that allowance one sender may draw on, and the part of it
    // kept for senders that have not drawn on it lately.
    double turnedAwaySenderShare = socketTurnedAwaySenderShare;
    double turnedAwayReservedShare = socketTurnedAwayReservedShare;
  };

  struct Pace {
    // Whether this connection is within the sender's pace.
    bool admitted = true;
    // When set, the sender has used its allowance and should be blocked at
    // the listener until then (steady seconds).
    std::optional<double> blockUntil;
  };

  Settings settings;

  // Counts one new connection from `sender` at `now`.
  Pace pace(const Sender& sender, double now);
  // A player was welcomed over a connection from `sender`: the address is
  // known while that connection lasts and for knownSeconds after.
  void vouch(const Sender& sender, double now);
  // A connection that was vouched for has ended.
  void vouchedClosed(const Sender& sender, double now);
  // The host refused a join from `sender`: a stranger's new connections
  // draw on the allowance shared by all such senders for a while, each
  // sender on its own part of it.
  void turnedAway(const Sender& sender, double now);
  bool known(const Sender& sender, double now) const;

 private:
  struct Known {
    std::size_t open = 0;
    double lastSeen = 0;
  };
  struct Connects {
    Allowance allowance;
    bool known = false;
  };

  struct TurnedAway {
    double at = 0;
    // The sender's part of the shared allowance, made on its first draw.
    std::optional<Allowance> share;
  };

  // Draws one connection of a stranger turned away on the shared allowance.
  // Refused, it is told how long to block the sender for, unless the sender
  // had not drawn lately: one of a crowd that came back once is closed at
  // accept, as blocking each of a crowd would cost a kernel program each.
  Pace drawTurnedAway(TurnedAway& sender, double now);

  std::map<Sender, Connects> connects_;
  std::map<Sender, Known> known_;
  // When each stranger was last turned away, and the allowance they share,
  // made on first use.
  std::map<Sender, TurnedAway> turnedAway_;
  std::optional<Allowance> turnedAwayConnects_;
};

}  // namespace tolvex::net
