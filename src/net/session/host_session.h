// The host end of a multiplayer session, one per hosted world: greets every
// device that connects, admits players and gives each a hero, runs their
// actions, sends idle players home, and every update sends each player the
// world's changes and its own hero's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/json.h"
#include "net/protocol/hero_screens.h"
#include "net/protocol/net_message.h"
#include "net/replication/replication_host.h"
#include "net/session/allowance.h"
#include "net/session/transport.h"

namespace tolvex {
class GameBridge;
class Hero;
}  // namespace tolvex

namespace tolvex::net {

class HostSession : public std::enable_shared_from_this<HostSession> {
 public:
  // The shortest time between two world updates.
  static constexpr double updateInterval = 1.0 / 15.0;
  // The longest a connected player goes without any message.
  static constexpr double heartbeatInterval = 1.0;

  // Makes the session over a started world and its transport: the bridge
  // takes the host role, replication starts, the transport's callbacks (which
  // hold the session weakly) are installed, and every peer already connected
  // is greeted. The bridge must outlive the session.
  static std::shared_ptr<HostSession> start(GameBridge& bridge, std::shared_ptr<NetTransport> transport);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Set by the owner after creation.
  std::optional<std::string> hostName;
  double idleLimit = 600;
  double idleWarningBefore = 60;
  std::int64_t maxPlayers = std::numeric_limits<std::int64_t>::max();
  std::function<void(const std::string& line)> onLog;

  // One tick, after each frame update; `now` is the host's uptime in seconds.
  void pump(double now);
  // Every player leaves the world, replication stops and the bridge goes
  // back to solo play. Nothing is sent; closing the transport is the owner's.
  void stop();

  // The connected players' hero names, ascending.
  std::vector<std::string> playerNames() const;
  std::int64_t playerCount() const { return static_cast<std::int64_t>(players_.size()); }
  // Sends hostAway with the flag to every player.
  void announceHostAway(bool away);

 private:
  struct Player {
    std::shared_ptr<Hero> hero;
    // The hero's save as the device last had it.
    std::optional<HeroSave> lastSave;
    // Where the hero's converted save fields are written each update, kept
    // so that writing them allocates nothing while they stay the same.
    HeroSaveRefs saveRefs;
    std::int64_t journalSent = 0;
    std::int64_t bannerSent = 0;
    std::int64_t captionSent = 0;
    HeroScreens screensSent;
    double lastSentAt = -std::numeric_limits<double>::infinity();
    double lastActiveAt = 0;
    bool warnedIdle = false;
    // A part of this player's update was dropped as unwritable; told once.
    bool unwritableLogged = false;
  };

  // What one connected peer may still make the host do (net/limits.h).
  struct PeerBudget {
    explicit PeerBudget(double now);
    Allowance messages;
    Allowance bytes;
    Allowance excess;
    Allowance failures;
    // Whether the peer's first message was a join; until then anything else
    // ends the connection.
    bool joined = false;
  };
  // A join that passed the checks that hold at once but found no welcome
  // left: it waits for one, and its steps run when it is served.
  struct WaitingJoin {
    std::string peer;
    JoinRequest request;
    // Ties are served in the order the joins came.
    std::uint64_t arrival = 0;
    // Counted against the world's new heroes while it waits.
    bool holdsNewHero = false;
  };
  // A world delta taken for a join between two updates: it goes to the
  // players who were there, first thing at the next update.
  struct HeldUpdate {
    NetTransport::Message bytes;
    std::vector<std::string> recipients;
  };

  HostSession(GameBridge& bridge, std::shared_ptr<NetTransport> transport);

  void receive(const NetTransport::Message& bytes, const std::string& peer);
  // Whether the peer's budget admits a message of this size; a peer far past
  // it is disconnected.
  bool admit(const std::string& peer, std::size_t bytes);
  // A message that did not decode, or a first message that was no join.
  void refuseUndecodable(const std::string& peer);
  // Ends the peer's connection and forgets it; its hero leaves as for any
  // player who goes.
  void cutOff(const std::string& peer, const std::string& why);
  // The checks a join meets at once (version, room, new heroes, the wait's
  // bounds); one that passes waits for a welcome, served at once when one is
  // left.
  void join(const JoinRequest& request, const std::string& peer);
  // Sends the refusal. A peer without a player record is then forgotten and
  // its connection closed once the refusal is out; a player keeps its record,
  // its updates and its connection.
  void refuseJoin(const std::string& peer, const std::string& reason);
  // Forgets the peer's waiting join, if any.
  void dropWaiting(const std::string& peer);
  // Serves waiting joins while welcomes are left: known heroes first, then
  // players that have not lately fallen behind, from connections not yet
  // playing, then the player id welcomed longest ago, then the first to
  // come. A player id welcomed within its spacing waits on.
  void serveWaiting();
  // The join's steps, from the room check on: the hero, the saved world and
  // the welcome.
  void welcome(const JoinRequest& request, const std::string& peer);
  // Whether a hero of the world belongs to this player id.
  bool isKnownPlayer(const std::string& playerID) const;
  // When a player was last welcomed, or last fell behind: never is the
  // earliest of all. Remembered at the session's clock, for a bounded
  // number of players.
  static double timeOf(const std::map<std::string, double>& times, const std::string& playerID);
  void remember(std::map<std::string, double>& times, const std::string& playerID) const;
  std::string fullText() const;
  void announce(const std::string& peer);
  void sendIdlePlayersHome(double now);
  // Takes one world delta and sends every player its update (skipping one
  // with nothing new that heard from the host within the heartbeat), after
  // the updates held for joins since the last one.
  void sendUpdates(double now);
  // Takes what changed so far for the players already here, to be sent with
  // the next update. A player whose welcome then goes out is left off every
  // held update, since the welcome carries the world as it is now; one whose
  // join is refused keeps them.
  void holdUpdate();
  std::optional<HeroUpdate> heroUpdate(const std::string& peer);
  // False when the message could not be encoded; nothing is sent then.
  bool send(const NetMessage& message, const std::string& peer);
  // Removes the peer's record and lets its hero leave the world, with the
  // " left" line; nothing for a peer without a record.
  void dropPlayer(const std::string& peer);
  // Whether any record plays this hero.
  bool isDriven(const std::shared_ptr<Hero>& hero) const;
  void log(const std::string& line) const;
  void installCallbacks();
  // The transport callbacks: named types, so that the session can tell its
  // own from ones set after it.
  struct ReceiveHook;
  struct LeftHook;
  struct JoinedHook;
  struct FellBehindHook;
  // The ids of the player table, ascending; walked instead of the table
  // itself, which sending and leaving may change.
  std::vector<std::string> peers() const;

  GameBridge& bridge_;
  std::shared_ptr<NetTransport> transport_;
  ReplicationHost replication_;
  std::map<std::string, Player> players_;
  std::map<std::string, PeerBudget> budgets_;
  std::vector<HeldUpdate> held_;
  // Welcomes and new heroes for the whole world (net/limits.h).
  Allowance welcomes_;
  Allowance newHeroes_;
  std::vector<WaitingJoin> waiting_;
  std::uint64_t arrivals_ = 0;
  // New heroes counted for waiting joins: the allowance never holds less.
  std::size_t newHeroesHeld_ = 0;
  bool serving_ = false;
  std::map<std::string, double> lastWelcomeAt_;
  // Players whose connection was ended for not taking what was sent to it.
  std::map<std::string, double> fellBehindAt_;
  // Peers refused and not yet reported left: nothing more is read from them,
  // so that the budget forgotten with the refusal renews nothing.
  std::set<std::string> closing_;
  // Refusals as encoded, by sentence; the world's player limit is the only
  // thing that changes one, so a handful covers every sentence in use.
  static constexpr std::size_t maxCachedRefusals = 8;
  std::map<std::string, NetTransport::Message> refusals_;
  // The greeting as last encoded: every connection gets it, so it is made
  // again only when its names change.
  std::optional<NetMessage::Hosting> greeting_;
  NetTransport::Message greetingBytes_;
  double lastSentAt_ = -std::numeric_limits<double>::infinity();
  double clock_ = 0;
  // False until the first pump tells the session the owner's clock.
  bool clockKnown_ = false;
  double nextChunksAt_ = 0;
  bool stopped_ = false;
  // This session as its transport callbacks hold it; compared by owner with
  // what the transport holds when the session goes.
  std::weak_ptr<HostSession> self_;
};

}  // namespace tolvex::net
