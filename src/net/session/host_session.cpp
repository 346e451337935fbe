#include "net/session/host_session.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <variant>

#include "ecs/grid.h"
#include "game/core/game_bridge.h"
#include "game/core/game_save.h"
#include "game/core/hero.h"
#include "net/limits.h"
#include "net/protocol/net_codec.h"

namespace tolvex::net {

namespace {

const std::string wrongVersionText =
    "This world is running a different version of Tolvex. Update both devices and try again.";
const std::string notSentText = "The world couldn't be sent. Try again.";
const std::string tooManyJoinsText = "Too many joins from your network just now. Wait a minute and try again.";
const std::string tooManyNewHeroesText =
    "Too many new heroes have joined this world just now. Try again in a few minutes.";

// Refused peers whose connections have not been reported closed, past which
// those no longer connected are looked for: far more than close at once.
constexpr std::size_t maxClosingPeers = 1024;

// The chunks generated around each player's hero reach this far in each
// direction, so a hero never walks to the edge of what exists.
constexpr std::int64_t chunkRing = 3;
// Game seconds between two rounds of chunk generation.
constexpr double chunkPeriod = 0.25;

// The parts of a player's update that can be written, each on its own;
// none when nothing can.
std::optional<HeroUpdate> writableParts(const HeroUpdate& own) {
  HeroUpdate kept;
  const auto keep = [&](auto part) {
    if (!(own.*part)) return;
    HeroUpdate alone;
    alone.*part = own.*part;
    if (NetCodec::canWrite(alone)) kept.*part = own.*part;
  };
  keep(&HeroUpdate::save);
  keep(&HeroUpdate::banner);
  keep(&HeroUpdate::screens);
  keep(&HeroUpdate::caption);
  for (const JournalEntry& entry : own.journal) {
    HeroUpdate alone;
    alone.journal.push_back(entry);
    if (NetCodec::canWrite(alone)) kept.journal.push_back(entry);
  }
  if (kept.isEmpty()) return std::nullopt;
  return kept;
}

// The bridge takes the host role before the replication is made over it.
GameBridge& asHost(GameBridge& bridge) {
  bridge.role = NetRole::host;
  return bridge;
}

}  // namespace

struct HostSession::ReceiveHook {
  std::weak_ptr<HostSession> session;
  void operator()(const NetTransport::Message& message, const std::string& peer) const {
    if (auto held = session.lock()) held->receive(message, peer);
  }
};

struct HostSession::LeftHook {
  std::weak_ptr<HostSession> session;
  void operator()(const std::string& peer) const {
    auto held = session.lock();
    if (!held || held->stopped_) return;
    held->budgets_.erase(peer);
    held->closing_.erase(peer);
    held->dropWaiting(peer);
    held->dropPlayer(peer);
  }
};

HostSession::PeerBudget::PeerBudget(double now)
    : messages(peerMessagesPerSecond, peerMessageBurst, now),
      bytes(peerBytesPerSecond, peerByteBurst, now),
      excess(peerExcessPerSecond, peerExcessBurst, now),
      failures(peerFailuresPerSecond, peerFailureBurst, now) {}

struct HostSession::FellBehindHook {
  std::weak_ptr<HostSession> session;
  void operator()(const std::string& peer) const {
    auto held = session.lock();
    if (!held || held->stopped_) return;
    const auto found = held->players_.find(peer);
    if (found == held->players_.end() || !found->second.hero || !found->second.hero->playerID) return;
    held->remember(held->fellBehindAt_, *found->second.hero->playerID);
  }
};

struct HostSession::JoinedHook {
  std::weak_ptr<HostSession> session;
  void operator()(const std::string& peer) const {
    auto held = session.lock();
    if (!held || held->stopped_) return;
    // A new connection under the id of one that was closing.
    held->closing_.erase(peer);
    held->announce(peer);
  }
};

std::shared_ptr<HostSession> HostSession::start(GameBridge& bridge, std::shared_ptr<NetTransport> transport) {
  std::shared_ptr<HostSession> session(new HostSession(bridge, std::move(transport)));
  session->installCallbacks();
  for (const auto& peer : session->transport_->connectedPeers()) session->announce(peer);
  return session;
}

HostSession::HostSession(GameBridge& bridge, std::shared_ptr<NetTransport> transport)
    : bridge_(bridge),
      transport_(std::move(transport)),
      replication_(asHost(bridge)),
      welcomes_(worldWelcomesPerSecond, worldWelcomeBurst, 0),
      newHeroes_(worldNewHeroesPerSecond, worldNewHeroBurst, 0) {}

void HostSession::installCallbacks() {
  self_ = weak_from_this();
  transport_->onReceive = ReceiveHook{self_};
  transport_->onPeerLeft = LeftHook{self_};
  transport_->onPeerJoined = JoinedHook{self_};
  transport_->onPeerFellBehind = FellBehindHook{self_};
}

HostSession::~HostSession() {
  if (!stopped_) stop();
  // A transport handed on to a later session keeps that session's callbacks.
  const auto ours = [this](const auto* hook) {
    return hook != nullptr && !hook->session.owner_before(self_) && !self_.owner_before(hook->session);
  };
  if (ours(transport_->onReceive.target<ReceiveHook>())) transport_->onReceive = nullptr;
  if (ours(transport_->onPeerLeft.target<LeftHook>())) transport_->onPeerLeft = nullptr;
  if (ours(transport_->onPeerJoined.target<JoinedHook>())) transport_->onPeerJoined = nullptr;
  if (ours(transport_->onPeerFellBehind.target<FellBehindHook>())) transport_->onPeerFellBehind = nullptr;
}

void HostSession::log(const std::string& line) const {
  if (onLog) onLog(line);
}

std::vector<std::string> HostSession::peers() const {
  std::vector<std::string> ids;
  ids.reserve(players_.size());
  for (const auto& [peer, player] : players_) ids.push_back(peer);
  return ids;
}

bool HostSession::isDriven(const std::shared_ptr<Hero>& hero) const {
  return std::any_of(players_.begin(), players_.end(), [&](const auto& entry) { return entry.second.hero == hero; });
}

bool HostSession::send(const NetMessage& message, const std::string& peer) {
  NetTransport::Message bytes;
  try {
    bytes = NetCodec::encode(message);
  } catch (const std::exception&) {
    return false;
  }
  transport_->send(bytes, peer, true);
  return true;
}

void HostSession::announce(const std::string& peer) {
  std::string shownName = bridge_.gameName;
  if (hostName) {
    shownName = *hostName;
  } else if (!bridge_.heroes.empty() && bridge_.heroes.front()) {
    shownName = bridge_.heroes.front()->name;
  }
  NetMessage::Hosting greeting{bridge_.gameName, shownName};
  if (!greeting_ || greeting_->worldName != greeting.worldName || greeting_->hostName != greeting.hostName) {
    try {
      greetingBytes_ = NetCodec::encode(NetMessage(greeting));
    } catch (const std::exception&) {
      greeting_.reset();
      return;
    }
    greeting_ = std::move(greeting);
  }
  transport_->send(greetingBytes_, peer, true);
}

bool HostSession::admit(const std::string& peer, std::size_t bytes) {
  auto found = budgets_.find(peer);
  if (found == budgets_.end()) found = budgets_.emplace(peer, PeerBudget(clock_)).first;
  PeerBudget& budget = found->second;
  if (budget.messages.take(1, clock_) && budget.bytes.take(static_cast<double>(bytes), clock_)) return true;
  if (!budget.excess.take(1, clock_)) cutOff(peer, "sent far more than a device sends");
  return false;
}

void HostSession::refuseUndecodable(const std::string& peer) {
  const auto found = budgets_.find(peer);
  if (found == budgets_.end() || !found->second.joined || !found->second.failures.take(1, clock_)) {
    cutOff(peer, "sent messages that could not be read");
  }
}

void HostSession::cutOff(const std::string& peer, const std::string& why) {
  if (const auto player = players_.find(peer); player != players_.end() && player->second.hero) {
    log(player->second.hero->name + " " + why + ", so the connection was closed");
  }
  budgets_.erase(peer);
  // The transport reports the peer as left, now or later; the record goes
  // now either way, so nothing more is done for it.
  dropWaiting(peer);
  dropPlayer(peer);
  transport_->disconnect(peer);
}

void HostSession::receive(const NetTransport::Message& bytes, const std::string& peer) {
  if (stopped_ || closing_.contains(peer)) return;
  if (!admit(peer, bytes.size())) return;
  std::optional<NetMessage> message;
  try {
    // Nothing a device sends is larger, compressed or inflated; the bytes
    // are refused before any inflating.
    if (bytes.size() <= maxDeviceMessageBytes) message.emplace(NetCodec::decode(bytes, maxDeviceMessageBytes));
  } catch (const std::exception&) {
  }
  if (!message) {
    refuseUndecodable(peer);
    return;
  }
  const auto* joining = std::get_if<NetMessage::Join>(&message->value);
  if (auto budget = budgets_.find(peer); budget != budgets_.end() && !budget->second.joined) {
    // A device joins first; a connection that starts with anything else is
    // no device.
    if (!joining) {
      cutOff(peer, "sent messages that could not be read");
      return;
    }
    budget->second.joined = true;
  }

  const auto* stepAway = std::get_if<NetMessage::StepAway>(&message->value);
  if (auto it = players_.find(peer); it != players_.end() && !(stepAway && stepAway->away)) {
    it->second.lastActiveAt = clock_;
    it->second.warnedIdle = false;
  }

  if (joining) {
    join(joining->request, peer);
  } else if (const auto* action = std::get_if<NetMessage::Action>(&message->value)) {
    if (auto it = players_.find(peer); it != players_.end()) {
      const auto hero = it->second.hero;
      bridge_.performForRemote(action->action, hero);
    }
  } else if (stepAway) {
    if (auto it = players_.find(peer); it != players_.end()) {
      const auto hero = it->second.hero;
      if (stepAway->away) {
        bridge_.heroLeft(hero, true);
      } else {
        bridge_.heroReturned(hero, true);
      }
    }
  }
}

std::string HostSession::fullText() const {
  return "This world is full right now (" + std::to_string(maxPlayers) + " players). Try again later.";
}

bool HostSession::isKnownPlayer(const std::string& playerID) const {
  return std::any_of(bridge_.heroes.begin(), bridge_.heroes.end(),
                     [&](const auto& hero) { return hero && hero->playerID && *hero->playerID == playerID; });
}

double HostSession::timeOf(const std::map<std::string, double>& times, const std::string& playerID) {
  const auto found = times.find(playerID);
  return found == times.end() ? -std::numeric_limits<double>::infinity() : found->second;
}

void HostSession::remember(std::map<std::string, double>& times, const std::string& playerID) const {
  if (!times.contains(playerID) && times.size() >= maxRememberedWelcomes) {
    // The oldest, forgotten, counts as never seen, which only moves it where
    // it stood anyway: first among welcomes, past among players that fell
    // behind.
    times.erase(std::min_element(times.begin(), times.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
  times.insert_or_assign(playerID, clock_);
}

void HostSession::refuseJoin(const std::string& peer, const std::string& reason) {
  // A refusal is one of a few sentences, sent again and again to whoever
  // keeps joining past a limit: each is encoded once.
  auto cached = refusals_.find(reason);
  if (cached == refusals_.end()) {
    NetTransport::Message bytes;
    try {
      bytes = NetCodec::encode(NetMessage(NetMessage::Refused{reason}));
    } catch (const std::exception&) {
    }
    if (refusals_.size() >= maxCachedRefusals) refusals_.clear();
    cached = refusals_.emplace(reason, std::move(bytes)).first;
  }
  if (!cached->second.empty()) transport_->send(cached->second, peer, true);
  dropWaiting(peer);
  // A device already playing only asked for the world again: it keeps its
  // record, its updates and its connection.
  if (players_.contains(peer)) return;
  budgets_.erase(peer);
  // A peer reported left is forgotten by the left hook; one a transport
  // never reports (gone before it was closed) must not stay for good.
  if (closing_.size() >= maxClosingPeers) {
    const auto connected = transport_->connectedPeers();
    const std::set<std::string> open(connected.begin(), connected.end());
    std::erase_if(closing_, [&](const std::string& id) { return !open.contains(id); });
  }
  // Marked before the call, which may report the peer as left at once.
  closing_.insert(peer);
  transport_->disconnectAfterSending(peer);
}

void HostSession::dropWaiting(const std::string& peer) {
  const auto found =
      std::find_if(waiting_.begin(), waiting_.end(), [&](const WaitingJoin& entry) { return entry.peer == peer; });
  if (found == waiting_.end()) return;
  if (found->holdsNewHero) --newHeroesHeld_;
  waiting_.erase(found);
}

void HostSession::join(const JoinRequest& request, const std::string& peer) {
  // A second join from a peer that waits takes the place of its first.
  dropWaiting(peer);
  if (request.protocolVersion != NetMessage::protocolVersion) {
    refuseJoin(peer, wrongVersionText);
    return;
  }
  if (static_cast<std::int64_t>(players_.size()) >= maxPlayers) {
    refuseJoin(peer, fullText());
    return;
  }
  const bool newHero = !isKnownPlayer(request.playerID);
  if (static_cast<double>(maxPlayers) <= maxWorldNewHeroBurst) {
    newHeroes_.raiseBurst(static_cast<double>(maxPlayers), clock_);
  }
  // A new hero waits while the allowance refills for it and the new heroes
  // waiting before it soon enough; past that it is refused.
  if (newHero &&
      newHeroes_.secondsUntil(static_cast<double>(newHeroesHeld_) + 1, clock_) > maxNewHeroWaitSeconds) {
    refuseJoin(peer, tooManyNewHeroesText);
    return;
  }
  const auto samePlayer = std::count_if(waiting_.begin(), waiting_.end(), [&](const WaitingJoin& entry) {
    return entry.request.playerID == request.playerID;
  });
  if (static_cast<std::size_t>(samePlayer) >= maxWaitingJoinsPerPlayer || waiting_.size() >= maxWaitingJoins) {
    refuseJoin(peer, tooManyJoinsText);
    return;
  }
  waiting_.push_back(WaitingJoin{peer, request, arrivals_++, newHero});
  if (newHero) ++newHeroesHeld_;
  // A join that comes while others wait goes behind them by their order, not
  // ahead of them with a welcome refilled since the last pump.
  serveWaiting();
}

void HostSession::serveWaiting() {
  // A transport that reports events from inside a call would come back here.
  if (serving_) return;
  serving_ = true;
  while (!waiting_.empty() && !stopped_ && welcomes_.has(1, clock_)) {
    struct Rank {
      bool known;
      // A player that fell behind lately, or a connection already playing
      // that asks for the whole world again.
      bool again;
      double lastWelcome;
      std::uint64_t arrival;
    };
    const auto rank = [&](const WaitingJoin& entry) {
      const std::string& id = entry.request.playerID;
      const bool again =
          clock_ - timeOf(fellBehindAt_, id) < fellBehindLastSeconds || players_.contains(entry.peer);
      return Rank{isKnownPlayer(id), again, timeOf(lastWelcomeAt_, id), entry.arrival};
    };
    const auto before = [](const Rank& a, const Rank& b) {
      if (a.known != b.known) return a.known;
      if (a.again != b.again) return b.again;
      if (a.lastWelcome != b.lastWelcome) return a.lastWelcome < b.lastWelcome;
      return a.arrival < b.arrival;
    };
    // A new hero waits on until the world's allowance has one for it.
    const bool newHeroReady = newHeroes_.has(1, clock_);
    auto chosen = waiting_.end();
    std::optional<Rank> best;
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      const Rank candidate = rank(*it);
      if (!candidate.known && !newHeroReady) continue;
      if (clock_ - candidate.lastWelcome < playerWelcomeSpacingSeconds) continue;
      if (!best || before(candidate, *best)) {
        chosen = it;
        best = candidate;
      }
    }
    if (chosen == waiting_.end()) break;
    WaitingJoin served = std::move(*chosen);
    waiting_.erase(chosen);
    if (served.holdsNewHero) --newHeroesHeld_;
    welcome(served.request, served.peer);
  }
  serving_ = false;
}

void HostSession::welcome(const JoinRequest& request, const std::string& peer) {
  // Room may have gone while the join waited.
  if (static_cast<std::int64_t>(players_.size()) >= maxPlayers) {
    refuseJoin(peer, fullText());
    return;
  }
  // Whether the hero is new is asked again: the first of a player's two
  // waiting joins makes it, and the second finds it. A hero made stays in the
  // world even when its welcome fails, so it is counted when made; a new
  // hero is only served with one left in the allowance.
  if (!isKnownPlayer(request.playerID)) newHeroes_.take(1, clock_);

  const std::shared_ptr<Hero> hero = bridge_.heroForJoining(request.playerID, request.name, request.characterTemplate);
  // A hero that nobody will play must not stand on the board for good.
  const auto refuseUnsent = [&] {
    if (hero && !isDriven(hero)) bridge_.heroLeft(hero, true);
    refuseJoin(peer, notSentText);
  };
  if (!hero || !hero->entity) {
    refuseUnsent();
    return;
  }
  const EntityID heroID = hero->entity->id;

  // What changed so far is taken for the players already here, so that the
  // saved game below is exactly the state replication has taken: a component
  // changed and changed back before the next update would otherwise stay at
  // the in-between value the welcome carried. They get it with the next
  // update, so joins never send updates faster than the update interval; the
  // joining peer gets the welcome in place of it.
  holdUpdate();

  // The saved world is the cost that welcomes are paced for, whether or not
  // it is sent.
  welcomes_.take(1, clock_);
  std::optional<GameSave> save;
  try {
    save.emplace(bridge_.createSave());
  } catch (const std::exception&) {
    refuseUnsent();
    return;
  }
  if (save->bridge.heroes) {
    for (auto& heroSave : *save->bridge.heroes) {
      if (heroSave.entityID != heroID) heroSave.playerID.reset();
    }
  }
  NetMessage welcome(NetMessage::Welcome{Welcome{heroID, std::move(*save)}});
  NetTransport::Message bytes;
  try {
    bytes = NetCodec::encode(welcome);
  } catch (const std::exception&) {
    // A world past what a message may carry: the peer gets no record that
    // updates would go to without a world to apply them to.
    refuseUnsent();
    return;
  }

  // A peer that switches heroes must not leave its former one on the board
  // with no player.
  if (auto it = players_.find(peer); it != players_.end() && it->second.hero != hero) {
    const std::shared_ptr<Hero> former = it->second.hero;
    players_.erase(it);
    if (former && !isDriven(former)) {
      log(former->name + " left");
      bridge_.heroLeft(former);
    }
  }

  // Any other record of this hero stays: a second device of the same player
  // plays it beside the first, each gets its own updates, and either one
  // leaving takes the hero off the board.
  Player record;
  record.hero = hero;
  record.journalSent = hero->journal.empty() ? 0 : hero->journal.back().id;
  record.bannerSent = hero->zoneBanner ? hero->zoneBanner->id : 0;
  record.lastActiveAt = clock_;
  players_.insert_or_assign(peer, std::move(record));

  transport_->send(bytes, peer, true);
  for (auto& held : held_) std::erase(held.recipients, peer);
  remember(lastWelcomeAt_, request.playerID);
  transport_->vouchFor(peer);
  log(hero->name + " joined (" + std::to_string(bridge_.heroes.size()) + " heroes in this world)");

  const GameSave& sent = std::get<NetMessage::Welcome>(welcome.value).welcome.world;
  std::optional<HeroSave> own;
  if (sent.bridge.heroes) {
    const auto& saves = *sent.bridge.heroes;
    const auto found =
        std::find_if(saves.begin(), saves.end(), [&](const HeroSave& s) { return s.entityID == heroID; });
    if (found != saves.end()) own = *found;
  }
  if (auto it = players_.find(peer); it != players_.end() && it->second.hero == hero) {
    it->second.lastSave = std::move(own);
  }
}

void HostSession::holdUpdate() {
  WorldDelta delta = replication_.takeDelta();
  // The next update carries the clock and the next id in any case.
  if (delta.isEmpty()) return;
  HeldUpdate held;
  for (const auto& [peer, player] : players_) held.recipients.push_back(peer);
  if (held.recipients.empty()) return;
  try {
    held.bytes = NetCodec::encode(NetMessage(NetMessage::Update{std::move(delta), std::nullopt}));
  } catch (const std::exception&) {
    return;
  }
  held_.push_back(std::move(held));
}

void HostSession::dropPlayer(const std::string& peer) {
  auto it = players_.find(peer);
  if (it == players_.end()) return;
  const std::shared_ptr<Hero> hero = it->second.hero;
  players_.erase(it);
  if (!hero) return;
  log(hero->name + " left");
  bridge_.heroLeft(hero);
}

void HostSession::pump(double now) {
  if (stopped_) return;
  if (!clockKnown_) {
    // The owner's clock is learnt from its first pump: a player who joined
    // before it has been idle since the session began, not since the
    // owner's clock stood at 0.
    clockKnown_ = true;
    for (auto& [peer, player] : players_) player.lastActiveAt = now;
  }
  clock_ = now;
  sendIdlePlayersHome(now);
  serveWaiting();

  if (bridge_.gameTime >= nextChunksAt_) {
    nextChunksAt_ = bridge_.gameTime + chunkPeriod;
    for (const auto& peer : peers()) {
      const auto it = players_.find(peer);
      if (it == players_.end() || !it->second.hero) continue;
      const Hero& hero = *it->second.hero;
      if (hero.currentMap != MapID::Map::overworld) continue;
      const auto tile = bridge_.position(hero);
      if (!tile) continue;
      const ChunkCoord centre = ChunkCoord::containing(*tile);
      for (std::int64_t cx = centre.cx - chunkRing; cx <= centre.cx + chunkRing; ++cx) {
        for (std::int64_t cy = centre.cy - chunkRing; cy <= centre.cy + chunkRing; ++cy) {
          bridge_.generateChunkIfNeeded(ChunkCoord{cx, cy});
        }
      }
    }
  }

  if (now - lastSentAt_ < updateInterval) return;
  lastSentAt_ = now;
  sendUpdates(now);
}

void HostSession::sendUpdates(double now) {
  for (const auto& held : std::exchange(held_, {})) {
    for (const auto& peer : held.recipients) {
      const auto it = players_.find(peer);
      if (it == players_.end()) continue;
      transport_->send(held.bytes, peer, true);
      it->second.lastSentAt = now;
    }
  }

  const WorldDelta delta = replication_.takeDelta();
  const bool deltaEmpty = delta.isEmpty();
  // The world's part is written once for all players, when the first of
  // them needs it; players with nothing of their own get the same bytes.
  bool encoderMade = false;
  std::optional<NetCodec::UpdateEncoder> encoder;
  bool plainEncoded = false;
  std::optional<NetTransport::Message> plain;
  const auto sendUpdate = [&](const std::optional<HeroUpdate>& own, const std::string& peer) {
    if (!encoderMade) {
      encoderMade = true;
      try {
        encoder.emplace(delta);
      } catch (const std::exception&) {
      }
    }
    if (!encoder) return false;
    if (!own) {
      if (!plainEncoded) {
        plainEncoded = true;
        try {
          plain = encoder->encode(std::nullopt);
        } catch (const std::exception&) {
        }
      }
      if (plain) transport_->send(*plain, peer, true);
      return plain.has_value();
    }
    NetTransport::Message bytes;
    try {
      bytes = encoder->encode(own);
    } catch (const std::exception&) {
      return false;
    }
    transport_->send(bytes, peer, true);
    return true;
  };
  for (const auto& peer : peers()) {
    auto it = players_.find(peer);
    if (it == players_.end()) continue;
    const std::int64_t journalSent = it->second.journalSent;
    const std::int64_t bannerSent = it->second.bannerSent;
    const std::int64_t captionSent = it->second.captionSent;
    HeroScreens screensSent = it->second.screensSent;
    const std::optional<HeroUpdate> own = heroUpdate(peer);
    it = players_.find(peer);
    if (it == players_.end()) continue;
    if (deltaEmpty && !own && now - it->second.lastSentAt < heartbeatInterval) continue;
    bool sent = sendUpdate(own, peer);
    if (!sent && own && encoder) {
      // The world's part was written and the player's was not: a number
      // that is no number, say, stays in the hero for as long as it likes,
      // and offering the part again would cut the player off from every
      // update until then. What cannot be written is dropped, for good, and
      // the rest goes.
      Player& player = it->second;
      if (!player.unwritableLogged) {
        player.unwritableLogged = true;
        log((player.hero ? player.hero->name : std::string()) +
            " could not be sent part of the hero's state, so that part was left out");
      }
      sent = sendUpdate(writableParts(*own), peer) || sendUpdate(std::nullopt, peer);
    }
    if (sent) {
      it->second.lastSentAt = now;
    } else {
      // Not even the world's part could be written, so nothing went: the
      // player's part is offered again with the next update. The device's
      // copy of the save is then unknown: it goes whole.
      Player& player = it->second;
      if (own && own->save) player.lastSave.reset();
      player.journalSent = journalSent;
      player.bannerSent = bannerSent;
      player.captionSent = captionSent;
      player.screensSent = std::move(screensSent);
    }
  }
}

void HostSession::sendIdlePlayersHome(double now) {
  // Most ticks nobody is near the limit: checked before the list is copied.
  const bool anyDue = std::any_of(players_.begin(), players_.end(), [&](const auto& entry) {
    const double idle = now - entry.second.lastActiveAt;
    return idle >= idleLimit || (idle >= idleLimit - idleWarningBefore && !entry.second.warnedIdle);
  });
  if (!anyDue) return;
  for (const auto& peer : peers()) {
    auto it = players_.find(peer);
    if (it == players_.end()) continue;
    const double idle = now - it->second.lastActiveAt;
    if (idle >= idleLimit) {
      log((it->second.hero ? it->second.hero->name : std::string()) + " sat idle and was sent home");
      send(NetMessage::SentHome{"You sat idle in " + bridge_.gameName +
                                " for a while, so you've been sent home to make room. Your hero waits there; ask to "
                                "be invited back whenever you like."},
           peer);
      dropPlayer(peer);
    } else if (idle >= idleLimit - idleWarningBefore && !it->second.warnedIdle) {
      it->second.warnedIdle = true;
      send(NetMessage::IdleWarning{}, peer);
    }
  }
}

std::optional<HeroUpdate> HostSession::heroUpdate(const std::string& peer) {
  const auto it = players_.find(peer);
  if (it == players_.end() || !it->second.hero) return std::nullopt;
  Player& player = it->second;
  const std::shared_ptr<Hero> hero = player.hero;
  HeroUpdate update;
  bool changed = false;

  // Compared in place, and copied only when it changed: the hero's fields
  // saved as they are, then the converted rest.
  HeroSaveRefs& refs = player.saveRefs;
  bridge_.acting(hero, [&] { bridge_.fillHeroSaveRefs(refs); });
  const bool same =
      player.lastSave &&
      static_cast<const HeroSavedFields&>(*hero) == static_cast<const HeroSavedFields&>(*player.lastSave) &&
      refs == static_cast<const HeroSaveRefs&>(*player.lastSave);
  if (!same) {
    HeroSave save(*hero, refs);
    update.save = save;
    player.lastSave = std::move(save);
    changed = true;
  }

  const auto firstNew = std::find_if(hero->journal.begin(), hero->journal.end(),
                                     [&](const JournalEntry& entry) { return entry.id > player.journalSent; });
  if (firstNew != hero->journal.end()) {
    // Ids grow along the journal, but only those above the mark count.
    for (auto entry = firstNew; entry != hero->journal.end(); ++entry) {
      if (entry->id > player.journalSent) update.journal.push_back(*entry);
    }
    player.journalSent = update.journal.back().id;
    changed = true;
  }

  if (hero->zoneBanner && hero->zoneBanner->id > player.bannerSent) {
    update.banner = hero->zoneBanner;
    player.bannerSent = hero->zoneBanner->id;
    changed = true;
  }
  if (hero->caption && hero->caption->id > player.captionSent) {
    update.caption = hero->caption;
    player.captionSent = hero->caption->id;
    changed = true;
  }

  HeroScreens screens = HeroScreens::of(*hero);
  if (screens != player.screensSent) {
    update.screens = screens;
    player.screensSent = std::move(screens);
    changed = true;
  }

  if (!changed) return std::nullopt;
  return update;
}

void HostSession::stop() {
  if (stopped_) return;
  stopped_ = true;
  for (const auto& peer : peers()) dropPlayer(peer);
  held_.clear();
  waiting_.clear();
  newHeroesHeld_ = 0;
  closing_.clear();
  replication_.stop();
  bridge_.role = NetRole::solo;
}

std::vector<std::string> HostSession::playerNames() const {
  std::vector<std::string> names;
  names.reserve(players_.size());
  for (const auto& [peer, player] : players_) {
    if (player.hero) names.push_back(player.hero->name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void HostSession::announceHostAway(bool away) {
  for (const auto& peer : peers()) send(NetMessage::HostAway{away}, peer);
}

}  // namespace tolvex::net
