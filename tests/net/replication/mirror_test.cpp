// A device built from the host's saved world and fed every delta since holds
// the same components as the host.
#include "net/replication/mirror.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "ecs/components/all.h"
#include "game/actions/player_action.h"
#include "game/core/bridge_fixture.h"
#include "game/core/game_bridge.h"
#include "game/core/game_save.h"
#include "game/core/hero.h"
#include "net/protocol/net_codec.h"
#include "net/protocol/net_message.h"
#include "net/replication/device_updates.h"
#include "net/replication/replication_host.h"

namespace tolvex::net {
namespace {

using tolvex::net::testing::mirrorMismatches;
using tolvex::testing::newWorld;

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < 20; ++i) text += lines[i] + "\n";
  if (lines.size() > 20) text += "... " + std::to_string(lines.size() - 20) + " more\n";
  return text;
}

std::unique_ptr<GameBridge> deviceFrom(const GameSave& save) { return tolvex::testing::opened(save); }

// What the deltas of a run carried, to be sure the rules really moved.
struct Traffic {
  std::size_t created = 0;
  std::size_t destroyed = 0;
  std::size_t patches = 0;
  std::size_t removals = 0;
  std::size_t events = 0;
};

// The update as it travels: through the codec, both ways.
void deliver(const WorldDelta& delta, GameBridge& device, Traffic* traffic = nullptr) {
  const NetMessage received = NetCodec::decode(NetCodec::encode(NetMessage(NetMessage::Update{delta, std::nullopt})));
  const WorldDelta& arrived = std::get<NetMessage::Update>(received.value).delta;
  if (traffic) {
    traffic->created += arrived.created.size();
    traffic->destroyed += arrived.destroyed.size();
    traffic->patches += arrived.patches.size();
    for (const auto& p : arrived.patches) traffic->removals += p.data ? 0 : 1;
    traffic->events += arrived.events.size();
  }
  applyWorldDelta(device, arrived);
}

TEST(ReplicationMirror, ADeviceFedEveryDeltaMirrorsTheHost) {
  auto host = newWorld(CharacterTemplate::ranger, 11);
  ReplicationHost replication(*host);

  // Before anyone joins, deltas are taken and go nowhere.
  for (int i = 0; i < 30; ++i) {
    host->update(1.0 / 15);
    replication.takeDelta();
  }
  auto device = deviceFrom(host->createSave());
  ASSERT_EQ(mirrorMismatches(*host, *device), std::vector<std::string>{}) << "the welcome's world is the host's";

  // Changes of every kind, made by hand and by the rules, with an update per
  // pump as the host session sends them.
  const Entity made = host->world.createEntity();
  host->world.addComponent(Health{3, 8}, made);
  host->world.addComponent(Position{TileCoord{2, 3}}, made);
  host->world.addComponent(Spawner{{"wolf"}, {1}, 5.0, std::nullopt}, made);
  Entity stripped{0};
  Entity destroyed{0};
  for (const Entity e : host->world.livingEntities()) {
    if (e == host->hero->entity || e == made) continue;
    if (!host->world.hasComponent<Position>(e)) continue;
    if (stripped.id == 0) {
      stripped = e;
    } else if (destroyed.id == 0) {
      destroyed = e;
    }
  }
  ASSERT_NE(stripped.id, 0u);
  ASSERT_NE(destroyed.id, 0u);
  host->world.removeComponent<Position>(stripped);
  host->world.destroyEntity(destroyed);

  Traffic traffic;
  const TileCoord start = *host->position(*host->hero);
  for (int i = 0; i < 300; ++i) {
    if (i % 10 == 0) host->perform(PlayerAction::step(TileCoord{start.x + 1 + i / 10, start.y}));
    host->update(1.0 / 15);
    deliver(replication.takeDelta(), *device, &traffic);
  }
  host->world.addComponent(Health{4, 8}, made);
  deliver(replication.takeDelta(), *device, &traffic);

  // The rules did move the world: creatures walked and struck, things
  // came and went.
  EXPECT_GT(host->gameTime, 20.0);
  EXPECT_GT(traffic.patches, 50u);
  EXPECT_GT(traffic.removals, 0u);
  EXPECT_GT(traffic.created, 0u);
  EXPECT_GT(traffic.destroyed, 0u);
  EXPECT_GT(traffic.events, 0u);

  const auto differences = mirrorMismatches(*host, *device);
  EXPECT_TRUE(differences.empty()) << joined(differences);
  EXPECT_FALSE(device->world.isAlive(destroyed));
  EXPECT_FALSE(device->world.hasComponent<Position>(stripped));
  EXPECT_FALSE(device->world.hasComponent<Spawner>(made)) << "host-only components stay on the host";
  EXPECT_EQ(device->chronicle().back().id, host->chronicle().back().id);
  EXPECT_EQ(device->overworld.generatedChunks, host->overworld.generatedChunks);
}

TEST(ReplicationMirror, TheComparisonSeesWhatADeviceMissed) {
  auto host = newWorld();
  ReplicationHost replication(*host);
  auto device = deviceFrom(host->createSave());
  ASSERT_TRUE(mirrorMismatches(*host, *device).empty());

  const Entity made = host->world.createEntity();
  host->world.addComponent(Health{3, 8}, made);
  host->world.addComponent(Health{1, 1}, *host->hero->entity);
  const auto differences = mirrorMismatches(*host, *device);
  ASSERT_EQ(differences.size(), 2u) << joined(differences);
  EXPECT_EQ(differences[0].find("entity " + std::to_string(made.id) + " lives only on the host"), 0u);
  EXPECT_NE(differences[1].find("'health'"), std::string::npos);

  // Host-only keys are not compared.
  host->world.addComponent(DespawnTimer{1.0}, *host->hero->entity);
  deliver(replication.takeDelta(), *device);
  EXPECT_TRUE(mirrorMismatches(*host, *device).empty()) << joined(mirrorMismatches(*host, *device));
}

}  // namespace
}  // namespace tolvex::net
