// A hosted world and players' devices in one process, joined by loopback
// transports: everything a player does goes through the device's world, the
// wire and the host session, and comes back as the host's updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ecs/component_bootstrap.h"
#include "game/combat/combat_fixture.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "net/limits.h"
#include "net/protocol/net_codec.h"
#include "net/protocol/net_message.h"
#include "net/replication/mirror.h"
#include "net/replication/replication_host.h"
#include "net/session/client_session.h"
#include "net/session/host_session.h"
#include "net/session/loopback_transport.h"

namespace tolvex::net {
namespace {

using namespace tolvex::testing;
using testing::mirrorMismatches;

constexpr double frame = 1.0 / 30;
// Longer than the shortest time between two updates.
constexpr double syncFrame = 0.07;
static_assert(syncFrame > HostSession::updateInterval);

// One player's device: its transport, its session and what the session
// reported to its owner.
struct Device {
  std::shared_ptr<LoopbackTransport> transport;
  std::shared_ptr<ClientSession> session;
  std::vector<std::string> events;

  GameBridge& bridge() const { return *session->bridge; }
  Entity body() const { return *session->bridge->hero->entity; }
  TileCoord tile() const { return session->bridge->world.getComponent<Position>(body()).value().tile; }
  void perform(const PlayerAction& action) const { session->bridge->perform(action); }
};

// Checking the mirror by encoding every component of every entity on both
// sides costs about 4.5 ms a device in this world, too much for three
// devices after each of 2,000 frames. So the values are compared first, the
// way their encoding sees them: field by field through the coding's own
// field table, doubles bit for bit, and whatever the walk does not know by
// its encoding. Equal that way means equal encodings; only a difference
// falls back to mirrorMismatches, whose encodings decide.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsSequence : std::false_type {};
template <class T>
struct IsSequence<std::vector<T>> : std::true_type {};
template <class K, class V>
struct IsSequence<std::map<K, V>> : std::true_type {};
template <class T>
struct IsSequence<std::set<T>> : std::true_type {};

template <class T>
bool same(const T& a, const T& b);

template <class A, class B>
bool same(const std::pair<A, B>& a, const std::pair<A, B>& b) {
  return same(a.first, b.first) && same(a.second, b.second);
}

template <class T>
bool same(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string>) {
    return a == b;
  } else if constexpr (json::Record<T> && !json::CustomJson<T>) {
    bool equal = true;
    json::detail::forEachField(T::jsonFields(),
                               [&](const auto& f) { equal = equal && same(a.*(f.member), b.*(f.member)); });
    return equal;
  } else if constexpr (IsOptional<T>::value) {
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
  } else if constexpr (IsSequence<T>::value) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return same(x, y); });
  } else {
    return json::dump(json::Codec<T>::encode(a)) == json::dump(json::Codec<T>::encode(b));
  }
}

template <class T>
bool sameStore(const World& host, const World& device) {
  if (ReplicationHost::hostOnly().contains(std::string(T::componentKey))) return true;
  const auto* a = dynamic_cast<const ComponentStore<T>*>(host.store(componentTypeID<T>()));
  const auto* b = dynamic_cast<const ComponentStore<T>*>(device.store(componentTypeID<T>()));
  const std::size_t aCount = a ? a->storage.size() : 0;
  const std::size_t bCount = b ? b->storage.size() : 0;
  if (aCount != bCount) return false;
  if (aCount == 0) return true;
  for (const auto& [entity, value] : a->storage) {
    const auto found = b->storage.find(entity);
    if (found == b->storage.end() || !same(value, found->second)) return false;
  }
  return true;
}

template <std::size_t... I>
bool sameStores(const World& host, const World& device, std::index_sequence<I...>) {
  return (sameStore<RegisteredComponents::At<I>>(host, device) && ...);
}

std::vector<std::string> mismatches(const GameBridge& host, const GameBridge& device) {
  if (host.world.livingEntities() == device.world.livingEntities() &&
      sameStores(host.world, device.world, std::make_index_sequence<RegisteredComponents::size>{})) {
    return {};
  }
  return mirrorMismatches(host, device);
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    session = HostSession::start(*host, hostTransport);
    session->onLog = [this](const std::string& line) { hostLog.push_back(line); };
    // The host's first frames, before anyone joins.
    for (int f = 0; f < 3; ++f) step();
  }

  void TearDown() override {
    for (const auto& device : devices) device->session.reset();
    session->stop();
    session.reset();
    hostTransport->onPeerLeft = nullptr;
    for (const auto& device : devices) device->transport->onPeerLeft = nullptr;
    while (!hostTransport->peers().empty()) hostTransport->disconnect(hostTransport->peers().begin()->first);
  }

  // A device connects to the host, which greets it as the transport reports it.
  Device& connect(const std::string& id) {
    auto device = std::make_unique<Device>();
    device->transport = std::make_shared<LoopbackTransport>(id);
    LoopbackTransport::connect(hostTransport, device->transport);
    device->session = ClientSession::make(device->transport);
    device->session->contentFolder = shippedContent();
    auto& events = device->events;
    device->session->onJoined = [&events](GameBridge&) { events.push_back("joined"); };
    device->session->onRefused = [&events](const std::string& why) { events.push_back("refused " + why); };
    device->session->onIdleWarning = [&events] { events.push_back("idleWarning"); };
    device->session->onSentHome = [&events](const std::string& why) { events.push_back("sentHome " + why); };
    device->session->onDisconnected = [&events] { events.push_back("disconnected"); };
    devices.push_back(std::move(device));
    if (hostTransport->onPeerJoined) hostTransport->onPeerJoined(id);
    deliver();
    return *devices.back();
  }

  Device& join(const std::string& id, const std::string& playerID, const std::string& name,
               CharacterTemplate characterTemplate = CharacterTemplate::warrior,
               std::int64_t version = wireProtocolVersion) {
    Device& device = connect(id);
    device.session->join(JoinRequest{version, playerID, name, characterTemplate});
    deliver();
    return device;
  }

  // Moves every message waiting anywhere, answers included.
  void deliver() {
    for (int round = 0; round < 16; ++round) {
      bool moved = !hostTransport->inbox().empty();
      hostTransport->deliver();
      for (const auto& device : devices) {
        moved = moved || !device->transport->inbox().empty();
        device->transport->deliver();
      }
      if (!moved) return;
    }
    ADD_FAILURE() << "Messages kept coming after 16 rounds.";
  }

  // One frame: what the devices sent arrives, the host's world moves on, its
  // session pumps, and the updates arrive.
  void step(double seconds = frame) {
    closeScreens();
    deliver();
    host->update(seconds);
    now += seconds;
    session->pump(now);
    deliver();
    for (const auto& device : devices) {
      if (device->session->bridge) device->session->bridge->update(seconds);
    }
  }

  // The world stands still while every hero on the board looks at a screen,
  // and the story's speakers open dialogues: the players close whatever their
  // devices show, and so does the host's own player.
  void closeScreens() {
    for (const auto& device : devices) {
      const auto& bridge = device->session->bridge;
      if (bridge && bridge->hero->isAnyOverlayOpen()) bridge->perform(PlayerAction::closeScreens());
    }
    const auto& own = host->heroes.front();
    if (own->isAnyOverlayOpen()) host->acting(own, [&] { host->perform(PlayerAction::closeScreens()); });
  }

  // A frame long enough that its pump surely sends the updates, so that
  // afterwards every device is as up to date as the host.
  void sync() { step(syncFrame); }

  // A frame whose pump comes at the uptime `at`, however long after the last.
  void pumpAt(double at) {
    deliver();
    host->update(frame);
    now = at;
    session->pump(now);
    deliver();
  }

  void frames(int count) {
    for (int f = 0; f < count; ++f) step();
  }

  std::shared_ptr<Hero> hostHero(const std::string& playerID) const {
    for (const auto& hero : host->heroes) {
      if (hero->playerID == playerID) return hero;
    }
    return nullptr;
  }

  TileCoord hostTile(const std::string& playerID) const {
    return host->world.getComponent<Position>(*hostHero(playerID)->entity).value().tile;
  }

  // Sets a player's hero down on a tile of the host's overworld; the move
  // reaches the device with the next update.
  void putOnHost(const std::string& playerID, TileCoord tile) {
    const auto hero = hostHero(playerID);
    host->acting(hero, [&] { placeHero(*host, tile); });
    sync();
  }

  void expectMirrored(const Device& device) {
    const auto differences = mismatches(*host, device.bridge());
    EXPECT_TRUE(differences.empty()) << differences.size() << " differences, first: " << differences.front();
  }

  std::unique_ptr<GameBridge> host = newWorld(CharacterTemplate::warrior, 11, "Havenfold");
  std::shared_ptr<LoopbackTransport> hostTransport = std::make_shared<LoopbackTransport>("host");
  std::shared_ptr<HostSession> session;
  std::vector<std::unique_ptr<Device>> devices;
  std::vector<std::string> hostLog;
  double now = 100;
};

TEST_F(EndToEnd, AJoiningDeviceGetsTheWorldWithOnlyItsOwnPlayerID) {
  Device& aria = join("device-a", "player-a", "Aria");
  Device& brann = join("device-b", "player-b", "Brann", CharacterTemplate::ranger);
  ASSERT_EQ(aria.events, (std::vector<std::string>{"joined"}));
  ASSERT_EQ(brann.events, (std::vector<std::string>{"joined"}));
  EXPECT_EQ(aria.session->hostID, "host");
  EXPECT_EQ(hostLog, (std::vector<std::string>{"Aria joined (2 heroes in this world)",
                                               "Brann joined (3 heroes in this world)"}));

  const GameBridge& device = brann.bridge();
  EXPECT_EQ(device.role, NetRole::client);
  ASSERT_EQ(device.heroes.size(), 3u);
  EXPECT_EQ(device.hero, device.heroes.front());
  std::vector<std::string> names;
  for (const auto& hero : device.heroes) names.push_back(hero->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Brann", "Havenfold", "Aria"}));
  EXPECT_EQ(device.hero->entity, hostHero("player-b")->entity);
  for (const auto& hero : device.heroes) {
    SCOPED_TRACE(hero->name);
    EXPECT_EQ(hero->playerID, hero == device.hero ? std::optional<std::string>("player-b") : std::nullopt);
  }
  // The host keeps every player's id.
  EXPECT_EQ(hostHero("player-a")->name, "Aria");

  sync();
  expectMirrored(aria);
  expectMirrored(brann);
}

TEST_F(EndToEnd, StepsArePacedAndReachEveryDevice) {
  Device& aria = join("device-a", "player-a", "Aria");
  Device& brann = join("device-b", "player-b", "Brann");
  const TileCoord centre = openPatch(*host, {-300, 30}, 8);
  putOnHost("player-a", centre);
  ASSERT_EQ(aria.tile(), centre);

  // Two steps sent in one frame move the hero once.
  aria.perform(PlayerAction::step({centre.x + 5, centre.y}));
  aria.perform(PlayerAction::step({centre.x + 5, centre.y}));
  sync();
  EXPECT_EQ(hostTile("player-a"), (TileCoord{centre.x + 1, centre.y}));
  EXPECT_EQ(aria.tile(), (TileCoord{centre.x + 1, centre.y}));

  // Once the pause is over the next step goes ahead.
  frames(10);
  aria.perform(PlayerAction::step({centre.x + 5, centre.y}));
  sync();
  EXPECT_EQ(hostTile("player-a"), (TileCoord{centre.x + 2, centre.y}));
  // Another player's device sees the hero where the host has it.
  EXPECT_EQ(brann.bridge().world.getComponent<Position>(aria.body())->tile, (TileCoord{centre.x + 2, centre.y}));
  expectMirrored(aria);
  expectMirrored(brann);
}

TEST_F(EndToEnd, AFightFromTheDevice) {
  Device& aria = join("device-a", "player-a", "Aria");
  const TileCoord centre = openPatch(*host, {-300, 30}, 8);
  putOnHost("player-a", centre);
  const Entity wolf = creatureAt(*host, "brushwolf", {centre.x + 1, centre.y});
  const std::int64_t full = host->world.getComponent<Health>(wolf)->max;
  sync();
  ASSERT_TRUE(aria.bridge().world.isAlive(wolf));

  // The player walks into the wolf, where the device shows it, until it
  // falls; the device sees its wounds on the way.
  bool sawWounded = false;
  for (int f = 0; f < 30 * 60 && host->world.isAlive(wolf); ++f) {
    const auto at = aria.bridge().world.getComponent<Position>(wolf);
    if (at) aria.perform(PlayerAction::step(at->tile));
    const auto health = aria.bridge().world.getComponent<Health>(wolf);
    sawWounded = sawWounded || (health && health->current < full);
    step();
  }
  ASSERT_FALSE(host->world.isAlive(wolf));
  sync();
  EXPECT_TRUE(sawWounded);
  EXPECT_FALSE(aria.bridge().world.isAlive(wolf));
  EXPECT_TRUE(journalHas(aria.bridge(), "You have slain the Brushwolf."));
  expectMirrored(aria);
}

TEST_F(EndToEnd, CraftingFromTheDevice) {
  Device& rook = join("device-r", "player-r", "Rook", CharacterTemplate::ranger);
  const auto hero = hostHero("player-r");
  ASSERT_EQ(host->acting(hero, [&] { return host->stowInPack("pine_log", 20, 0); }), 20);
  sync();
  const std::int64_t arrows = packCount(rook.bridge(), "arrow");
  ASSERT_EQ(packCount(rook.bridge(), "pine_log"), 20);

  // A try can fail and lose the logs; the player tries again until arrows
  // come out. Each try shows on the device as logs gone.
  for (int attempt = 0; attempt < 10 && packCount(rook.bridge(), "arrow") == arrows; ++attempt) {
    const std::int64_t logs = packCount(rook.bridge(), "pine_log");
    ASSERT_GE(logs, 2);
    rook.perform(PlayerAction::craft("carve_arrows", 1));
    for (int f = 0; f < 30 * 5 && packCount(rook.bridge(), "pine_log") == logs; ++f) step();
    sync();
    ASSERT_LT(packCount(rook.bridge(), "pine_log"), logs);
  }
  EXPECT_GT(packCount(rook.bridge(), "arrow"), arrows);
  EXPECT_EQ(host->acting(hero, [&] { return packCount(*host, "arrow"); }), packCount(rook.bridge(), "arrow"));
  EXPECT_EQ(host->acting(hero, [&] { return packCount(*host, "pine_log"); }), packCount(rook.bridge(), "pine_log"));
  expectMirrored(rook);
}

TEST_F(EndToEnd, CastingFromTheDevice) {
  Device& mira = join("device-m", "player-m", "Mira", CharacterTemplate::mage);
  const TileCoord centre = openPatch(*host, {-300, 30}, 8);
  putOnHost("player-m", centre);
  const Entity wolf = creatureAt(*host, "brushwolf", {centre.x + 3, centre.y});
  sync();
  const std::int64_t ashroot = packCount(mira.bridge(), "ashroot");
  const std::int64_t mana = mira.bridge().world.getComponent<Mana>(mira.body())->current;

  mira.perform(PlayerAction::target(wolf.id));
  mira.perform(PlayerAction::castSpell("spark"));
  sync();
  EXPECT_TRUE(hostHero("player-m")->casting);
  EXPECT_TRUE(mira.bridge().hero->casting);
  frames(45);
  sync();
  EXPECT_FALSE(mira.bridge().hero->casting);
  // The cast took its reagent and mana on the host; the device shows it.
  EXPECT_EQ(packCount(mira.bridge(), "ashroot"), ashroot - 1);
  EXPECT_LT(mira.bridge().world.getComponent<Mana>(mira.body())->current, mana);
  expectMirrored(mira);
}

TEST_F(EndToEnd, AnIdlePlayerIsWarnedThenSentHome) {
  Device& aria = join("device-a", "player-a", "Aria");
  const double joinedAt = now;
  hostLog.clear();

  pumpAt(joinedAt + 540 - 0.5);
  EXPECT_EQ(aria.events, (std::vector<std::string>{"joined"}));
  pumpAt(joinedAt + 540);
  EXPECT_EQ(aria.events, (std::vector<std::string>{"joined", "idleWarning"}));
  pumpAt(joinedAt + 600 - 0.5);
  EXPECT_EQ(aria.events.size(), 2u);
  EXPECT_TRUE(hostLog.empty());

  pumpAt(joinedAt + 600);
  EXPECT_EQ(aria.events, (std::vector<std::string>{
                             "joined", "idleWarning",
                             "sentHome You sat idle in Havenfold for a while, so you've been sent home to make "
                             "room. Your hero waits there; ask to be invited back whenever you like."}));
  EXPECT_EQ(hostLog, (std::vector<std::string>{"Aria sat idle and was sent home", "Aria left"}));
  EXPECT_EQ(session->playerCount(), 0);
  EXPECT_TRUE(hostHero("player-a")->isAway());
}

// The host opens no prologue; a device opens its own, and its closing of it
// is the prologue heard out on the host, whose news comes back. A second
// tap on the closed dialogue sends nothing.
TEST_F(EndToEnd, ADevicesOwnPrologueIsHeardOutOnTheHost) {
  const std::string line =
      "The Sevenfold Ward is failing. Warden Maera, at the Quest Board in town, is asking for help.";
  Device& aria = join("device-a", "player-a", "Aria");
  frames(40);
  const auto hero = hostHero("player-a");
  EXPECT_FALSE(hero->dialogue);
  GameBridge& device = aria.bridge();
  EXPECT_FALSE(device.hero->dialogue);

  device.beginStoryIfNeeded();
  ASSERT_TRUE(device.hero->dialogue);
  EXPECT_EQ(device.hero->dialogue->outcome, DialogueOutcome::prologue());
  std::size_t acted = 0;
  aria.session->onActed = [&] { ++acted; };
  device.finishDialogue(true);
  device.finishDialogue(true);
  EXPECT_EQ(acted, 1u);
  sync();

  const auto& heard = hero->story.heard;
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "prologue"), 1);
  const auto& told = device.heroStory().heard;
  EXPECT_EQ(std::count(told.begin(), told.end(), "prologue"), 1);
  EXPECT_EQ(journalCount(device, line), 1);
  ASSERT_TRUE(device.hero->zoneBanner);
  EXPECT_EQ(device.hero->zoneBanner->subtitle, "Speak to Warden Maera at the Quest Board");
  EXPECT_FALSE(device.hero->dialogue);
  expectMirrored(aria);
}

TEST_F(EndToEnd, RefusedJoinsReachTheDevice) {
  struct Case {
    const char* name;
    std::int64_t players;
    std::int64_t version;
    std::string expected;
  };
  const Case cases[] = {
      {"a full world", 8, wireProtocolVersion, "refused This world is full right now (8 players). Try again later."},
      {"another version", 0, wireProtocolVersion - 1,
       "refused This world is running a different version of Tolvex. Update both devices and try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session->maxPlayers = 8;
    // Players who only join, without building worlds of their own.
    for (std::int64_t p = 0; p < c.players; ++p) {
      const std::string id = std::string(c.name) + " peer " + std::to_string(p);
      auto peer = std::make_shared<LoopbackTransport>(id);
      LoopbackTransport::connect(hostTransport, peer);
      std::string name = "Player ";
      name += std::to_string(p);
      const NetMessage request =
          NetMessage::Join{JoinRequest{wireProtocolVersion, id, name, CharacterTemplate::warrior}};
      peer->send(NetCodec::encode(request), "host", true);
      hostTransport->deliver();
    }
    ASSERT_EQ(session->playerCount(), c.players);
    const auto heroes = host->heroes.size();
    Device& late = join(std::string(c.name) + " device", "late", "Late", CharacterTemplate::warrior, c.version);
    // The refusal arrives whole, then the host closes the connection.
    EXPECT_EQ(late.events, (std::vector<std::string>{c.expected, "disconnected"}));
    EXPECT_EQ(late.session->bridge, nullptr);
    EXPECT_EQ(host->heroes.size(), heroes);

    // Everyone leaves before the next case.
    for (const auto& peer : hostTransport->connectedPeers()) hostTransport->disconnect(peer);
    ASSERT_EQ(session->playerCount(), 0);
  }
}

TEST_F(EndToEnd, ALeavingPlayerGetsItsHeroBackOnReturn) {
  Device& aria = join("device-a", "player-a", "Aria");
  const TileCoord centre = openPatch(*host, {-300, 30}, 8);
  putOnHost("player-a", centre);
  aria.perform(PlayerAction::step({centre.x, centre.y + 1}));
  frames(3);
  const Entity body = aria.body();
  const TileCoord left = aria.tile();
  ASSERT_EQ(left, (TileCoord{centre.x, centre.y + 1}));
  hostLog.clear();

  aria.transport->disconnect("host");
  EXPECT_EQ(aria.events, (std::vector<std::string>{"joined", "disconnected"}));
  EXPECT_EQ(hostLog, (std::vector<std::string>{"Aria left"}));
  EXPECT_TRUE(hostHero("player-a")->isAway());
  frames(3);
  // Back a few seconds later, as a device reconnecting after a drop.
  pumpAt(now + playerWelcomeSpacingSeconds);

  const auto heroes = host->heroes.size();
  Device& back = join("device-a2", "player-a", "Someone Else", CharacterTemplate::mage);
  ASSERT_EQ(back.events, (std::vector<std::string>{"joined"}));
  EXPECT_EQ(host->heroes.size(), heroes);
  EXPECT_EQ(back.body(), body);
  EXPECT_EQ(back.bridge().hero->name, "Aria");
  EXPECT_EQ(back.bridge().hero->characterTemplate, CharacterTemplate::warrior);
  EXPECT_EQ(back.tile(), left);
  EXPECT_FALSE(hostHero("player-a")->isAway());
  sync();
  expectMirrored(back);
}

// Three players walk, fight and cast for 2,000 frames; after every frame each
// device's copy of the world equals the host's.
TEST_F(EndToEnd, ThreeDevicesMirrorTheHostThroughScriptedPlay) {
  Device& aria = join("device-a", "player-a", "Aria");
  Device& mira = join("device-m", "player-m", "Mira", CharacterTemplate::mage);
  Device& rook = join("device-r", "player-r", "Rook", CharacterTemplate::ranger);
  const std::vector<Device*> players{&aria, &mira, &rook};
  const TileCoord centre = openPatch(*host, {-300, 30}, 10);
  putOnHost("player-a", {centre.x - 2, centre.y});
  putOnHost("player-m", {centre.x, centre.y - 2});
  putOnHost("player-r", {centre.x + 2, centre.y});
  std::vector<TileCoord> starts;
  for (const Device* device : players) starts.push_back(device->tile());
  for (int i = 0; i < 4; ++i) creatureAt(*host, "brushwolf", {centre.x - 6 + 4 * i, centre.y + 5});
  ASSERT_EQ(host->acting(hostHero("player-r"), [&] { return host->stowInPack("pine_log", 20, 0); }), 20);

  const TileCoord turns[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  double checking = 0;
  for (int f = 0; f < 2000; ++f) {
    for (std::size_t p = 0; p < players.size(); ++p) {
      Device& device = *players[p];
      if ((f + static_cast<int>(p) * 3) % 9 == 0) {
        const TileCoord turn = turns[(f / 120 + p) % 4];
        const TileCoord at = device.tile();
        device.perform(PlayerAction::step({at.x + 3 * turn.x, at.y + 3 * turn.y}));
      }
    }
    if (f % 150 == 20) {
      // The mage sparks the nearest wolf it can see.
      std::optional<Entity> nearest;
      std::int64_t best = 0;
      const GameBridge& view = mira.bridge();
      const TileCoord from = mira.tile();
      view.world.eachSorted<CreatureInfo, Position>([&](Entity entity, const CreatureInfo&, const Position& at) {
        const std::int64_t distance = at.tile.manhattan(from);
        if (!nearest || distance < best) {
          nearest = entity;
          best = distance;
        }
      });
      if (nearest) mira.perform(PlayerAction::target(nearest->id));
      mira.perform(PlayerAction::castSpell("spark"));
    }
    if (f % 400 == 50) rook.perform(PlayerAction::craft("carve_arrows", 1));
    sync();

    const auto started = std::chrono::steady_clock::now();
    for (const Device* device : players) {
      SCOPED_TRACE("frame " + std::to_string(f) + ", " + device->bridge().hero->name);
      const auto differences = mismatches(*host, device->bridge());
      ASSERT_TRUE(differences.empty()) << differences.size() << " differences, first: " << differences.front();
    }
    checking += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  RecordProperty("mirrorCheckSeconds", std::to_string(checking));
  // The play really played: the world never stood still, and every hero went
  // somewhere.
  EXPECT_GT(host->gameTime, 0.9 * 2000 * syncFrame);
  for (std::size_t p = 0; p < players.size(); ++p) {
    SCOPED_TRACE(players[p]->bridge().hero->name);
    EXPECT_NE(players[p]->tile(), starts[p]);
  }
}

}  // namespace
}  // namespace tolvex::net
