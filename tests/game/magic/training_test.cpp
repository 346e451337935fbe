// The training grounds: the practice level behind the town's door, leaving it,
// and the creatures that come back to their spots, for every hero inside on
// a level of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"

namespace tolvex::testing {
namespace {

using Map = MapID::Map;

// A spot inside the floor with floor on all four sides, which lets the tests close its neighbours
// one at a time.
constexpr TileCoord firstDummy{-3, 7};

// Starts each test with a fresh world and its hero in town at time 100. The helpers work on
// whichever hero is current, so inside acting they look at that hero's level and tick with that
// hero.
class Training : public ::testing::Test {
 protected:
  std::unique_ptr<GameBridge> bridge = newWorld();
  // Must stay declared after the pointer, since members are initialised in order and this one
  // refers to what the pointer holds.
  GameBridge& b = *bridge;

  void SetUp() override {
    b.transitionToCity();
    // Gives the return times a round base: a spot seen empty at 100.5 is due at 106.5.
    b.gameTime = 100;
  }

  // The current hero's training creature whose home is a spot.
  std::optional<Entity> creatureOf(TileCoord home) const {
    // Searches by home tile and not by where the creature stands, so one that came back beside its
    // spot is still found. Only the current hero's list is read, which keeps another hero's
    // creature of the same home out.
    for (const Entity entity : b.hero->currentCaveEntities) {
      const CreatureInfo* info = b.world.findComponent<CreatureInfo>(entity);
      if (info && info->homeTile == home) return entity;
    }
    return std::nullopt;
  }
  // The entity must have a position, as the result is dereferenced unchecked.
  TileCoord tileOf(Entity entity) const { return b.world.getComponent<Position>(entity)->tile; }

  // Something solid on a tile of the current hero's level.
  void block(TileCoord tile) {
    const Entity entity = b.world.createEntity();
    b.world.addComponent(Position{tile}, entity);
    b.world.addComponent(MapID{Map::cave}, entity);
    b.world.addComponent(Durability{5, 5, 0}, entity);
    // Belonging to the hero's list is what puts the obstacle on this hero's level, since all
    // levels share the cave map and its coordinates. It also makes the obstacle go when the level
    // is rebuilt.
    b.hero->currentCaveEntities.push_back(entity);
  }

  // Sets the clock to an absolute time, which may also lie earlier, and runs only the training
  // tick, so nothing else in the game moves on.
  void tickAt(double time) {
    b.gameTime = time;
    b.tickTrainingGrounds();
  }
};

// Enters once and checks the hero's state, then the level tile by tile against the game's own
// tables, then the banner and the two journal lines.
TEST_F(Training, EnteringBuildsThePracticeLevel) {
  // Any target will do; entering has to clear it.
  b.currentTarget() = b.world.createEntity();
  const auto lines = b.journal().size();
  b.enterTrainingGrounds();

  EXPECT_TRUE(b.inTrainingGrounds());
  EXPECT_EQ(b.activeDungeonID(), "training_grounds");
  EXPECT_EQ(b.caveCurrentDepth(), 1);
  EXPECT_EQ(b.caveMaxDepth(), 1);
  EXPECT_EQ(b.currentMap(), Map::cave);
  EXPECT_EQ(heroTile(b), TileCoord::origin());
  EXPECT_EQ(b.currentTarget(), std::nullopt);
  EXPECT_TRUE(b.pendingMapTransition());

  std::set<TileCoord> floor;
  // Keyed by tile, so each card is expected to have a tile of its own.
  std::map<TileCoord, std::string> cards;
  for (const Entity entity : b.hero->currentCaveEntities) {
    EXPECT_EQ(b.world.getComponent<MapID>(entity)->map, Map::cave);
    const TileCoord tile = tileOf(entity);
    // Whatever is not a floor tile must be a card, and the other branch relies on that when it
    // dereferences the identity.
    if (const TileInfo* info = b.world.findComponent<TileInfo>(entity)) {
      EXPECT_EQ(info->biomeID, "plains");
      EXPECT_TRUE(info->explored);
      // True for the one tile {0, -1} and false for the rest, so a second exit would fail too.
      EXPECT_EQ(b.world.hasComponent<CaveExit>(entity), (tile == TileCoord{0, -1}));
      floor.insert(tile);
    } else {
      cards[tile] = b.world.getComponent<CardIdentity>(entity)->definitionID;
    }
  }
  // Columns -4 to 4 and rows 0 to 9 make 9 x 10 = 90 tiles, and the exit at {0, -1} is the last
  // one.
  EXPECT_EQ(floor.size(), 91u);
  // The set that walking relies on must agree with the floor entities, exit included.
  EXPECT_EQ(b.hero->caveFloorTiles, floor);
  EXPECT_TRUE(floor.contains({-4, 0}) && floor.contains({4, 9}) && floor.contains({0, -1}));
  EXPECT_TRUE(b.hasCaveExit({0, -1}));

  std::map<TileCoord, std::string> expected;
  // Expected cards come from the game's tables, so adding a node or a spot there needs no change
  // here.
  for (const auto& node : GameBridge::practiceNodes) expected[node.tile] = node.cardID;
  for (const auto& spot : GameBridge::trainingSpots) {
    expected[spot.tile] = spot.cardID;
    const auto creature = creatureOf(spot.tile);
    ASSERT_TRUE(creature.has_value()) << spot.tile.description();
    EXPECT_EQ(tileOf(*creature), spot.tile);
    // Creatures of the practice level are always the plain kind.
    EXPECT_FALSE(b.world.getComponent<CreatureInfo>(*creature)->champion);
  }
  // Comparing whole maps catches a card too many as well as one missing or misplaced.
  EXPECT_EQ(cards, expected);

  ASSERT_TRUE(b.hero->zoneBanner.has_value());
  EXPECT_EQ(b.hero->zoneBanner->title, "Training Grounds");
  EXPECT_EQ(b.hero->zoneBanner->subtitle, "Practise any skill up to 15");
  EXPECT_EQ(b.hero->zoneBanner->art, b.content.art("building.training"));
  EXPECT_FALSE(b.hero->zoneBanner->danger);
  // The greeting comes first and the explanation second, at the two indexes from the old size
  // onwards.
  ASSERT_EQ(b.journal().size(), lines + 2);
  EXPECT_EQ(b.journal()[lines].text,
            "The training master nods you in. \"Practise here until you're fit for the real thing: we can take any "
            "skill to 15, no further.\"");
  EXPECT_EQ(b.journal()[lines].kind, JournalKind::system);
  EXPECT_EQ(b.journal()[lines + 1].text,
            "Dummies and sparring rats drop nothing and won't finish you off. Posts, rocks, shrubs and the pool never "
            "run dry. The practice circle supplies your reagents, and the CRAFT tab has practice recipes for the junk "
            "you gather.");
  EXPECT_EQ(b.journal()[lines + 1].kind, JournalKind::info);
}

// Entering while already inside replaces the level instead of adding to it: the same number of
// entities, none of them the old ones.
TEST_F(Training, EnteringAgainLeavesOneSetOfEverything) {
  b.enterTrainingGrounds();
  // A copy, because the hero's own list is emptied and filled again by the second entry.
  const std::vector<Entity> first = b.hero->currentCaveEntities.entities();
  b.enterTrainingGrounds();
  EXPECT_EQ(b.hero->currentCaveEntities.size(), first.size());
  for (const Entity entity : first) EXPECT_FALSE(b.world.isAlive(entity)) << entity.id;
}

// Leaves by walking, checks that the level is gone and the state reset, then walks back in through
// the door.
TEST_F(Training, StepsOntoTheExitLeadBackBesideTheDoor) {
  b.enterTrainingGrounds();
  const std::vector<Entity> level = b.hero->currentCaveEntities.entities();
  // Entering raised the flag; it is lowered so that the check below sees the one raised by
  // leaving.
  b.pendingMapTransition() = false;
  EXPECT_EQ(b.movePlayerToward({0, -1}), MoveResult::none());

  EXPECT_EQ(b.currentMap(), Map::city);
  // One tile east of the door, so the hero does not stand on it and a single step leads back in.
  EXPECT_EQ(heroTile(b), (TileCoord{-4, -6}));
  EXPECT_EQ(b.activeDungeonID(), std::nullopt);
  EXPECT_FALSE(b.inTrainingGrounds());
  EXPECT_TRUE(b.pendingMapTransition());
  EXPECT_TRUE(b.hero->currentCaveEntities.empty());
  for (const Entity entity : level) EXPECT_FALSE(b.world.isAlive(entity)) << entity.id;
  // The door it came out of leads back in.
  EXPECT_EQ(b.movePlayerToward(GameBridge::trainingDoorTile), MoveResult::none());
  EXPECT_TRUE(b.inTrainingGrounds());
}

// The wait starts when a tick finds the spot empty, not when the creature is lost.
TEST_F(Training, AFallenDummyReturnsSixSecondsAfterItsSpotIsSeenEmpty) {
  b.enterTrainingGrounds();
  b.world.destroyEntity(*creatureOf(firstDummy));
  tickAt(100.5);
  // The dummy went at time 100, but the tick at 100.5 noticed it: 100.5 + 6 = 106.5.
  EXPECT_EQ(b.hero->trainingRespawnAt, (std::map<TileCoord, double>{{firstDummy, 106.5}}));
  tickAt(106.4);
  EXPECT_EQ(creatureOf(firstDummy), std::nullopt);

  // The moment itself counts as due, while 0.1 seconds earlier the spot was still empty.
  tickAt(106.5);
  const auto back = creatureOf(firstDummy);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(tileOf(*back), firstDummy);
  EXPECT_EQ(b.world.getComponent<CardIdentity>(*back)->definitionID, "training_dummy");
  EXPECT_TRUE(b.hero->trainingRespawnAt.empty());

  // A dummy knocked down to nothing no longer holds its spot, even before it
  // is taken away.
  Health health = *b.world.getComponent<Health>(*back);
  // Works on a copy, so the change takes effect only once it is written back. The entity stays
  // alive with no health left.
  health.current = 0;
  b.world.setComponent(health, *back);
  tickAt(107);
  EXPECT_TRUE(b.hero->trainingRespawnAt.contains(firstDummy));
}

// With the hero on the spot, the neighbours are tried in a fixed order, and each case closes one
// more than the last.
TEST_F(Training, TheCreatureReturnsBesideATakenSpot) {
  struct Case {
    const char* name;
    std::vector<TileCoord> blocked;
    TileCoord returnsAt;
  };
  const TileCoord up{-3, 6}, right{-2, 7}, down{-3, 8}, left{-4, 7};
  for (const Case& c :
       {Case{"up first", {}, up}, Case{"then right", {up}, right}, Case{"then down", {up, right}, down},
        Case{"then left", {up, right, down}, left}, Case{"else the spot", {up, right, down, left}, firstDummy}}) {
    SCOPED_TRACE(c.name);
    // A fresh level drops the previous case's obstacles and return times, which is also why the
    // clock can go back to 200 each time.
    b.enterTrainingGrounds();
    b.world.destroyEntity(*creatureOf(firstDummy));
    b.world.setComponent(Position{firstDummy}, heroEntity(b));
    for (const TileCoord tile : c.blocked) block(tile);
    tickAt(200);
    // Seen empty at 200 and due at 206, so this tick places the creature.
    tickAt(206);
    const auto back = creatureOf(firstDummy);
    ASSERT_TRUE(back.has_value());
    // In the last case nothing beside the spot is free, and the creature comes back on the spot
    // although the hero stands there.
    EXPECT_EQ(tileOf(*back), c.returnsAt);
  }

  // A neighbour off the floor is never used.
  b.enterTrainingGrounds();
  b.world.destroyEntity(*creatureOf({-2, 9}));
  b.world.setComponent(Position{{-2, 9}}, heroEntity(b));
  // From {-2, 9}, up and right are closed by hand and down would be {-2, 10}, past the last row,
  // which leaves left at {-3, 9}.
  block({-2, 8});
  block({-1, 9});
  tickAt(300);
  tickAt(306);
  EXPECT_EQ(tileOf(*creatureOf({-2, 9})), (TileCoord{-3, 9}));
}

// Two heroes train at once with the same spot empty, and each must keep a separate table and get a
// separate creature back.
TEST_F(Training, EveryHeroInsideGetsItsOwnCreaturesBack) {
  const std::shared_ptr<Hero> ann = b.hero;
  const std::shared_ptr<Hero> bryn = b.addHero("Bryn", CharacterTemplate::warrior);
  b.enterTrainingGrounds();
  b.acting(bryn, [&] {
    // The setup moved only the first hero to town, so Bryn makes the trip before entering.
    b.transitionToCity();
    b.enterTrainingGrounds();
  });

  // Each loses the dummy of the same spot; Ann's loss is seen a second later.
  b.acting(bryn, [&] { b.world.destroyEntity(*creatureOf(firstDummy)); });
  // Bryn's tick at 100 sets 106 and Ann's at 101 sets 107; neither tick may touch the other's
  // entry.
  b.acting(bryn, [&] { tickAt(100); });
  b.world.destroyEntity(*creatureOf(firstDummy));
  tickAt(101);
  EXPECT_EQ(bryn->trainingRespawnAt, (std::map<TileCoord, double>{{firstDummy, 106}}));
  EXPECT_EQ(ann->trainingRespawnAt, (std::map<TileCoord, double>{{firstDummy, 107}}));
  // The world-wide table follows the first hero of the roster inside.
  EXPECT_EQ(b.magic.trainingRespawnAt, ann->trainingRespawnAt);

  // Ann coming in again starts Ann's table afresh, not Bryn's.
  b.enterTrainingGrounds();
  EXPECT_TRUE(ann->trainingRespawnAt.empty());
  EXPECT_EQ(bryn->trainingRespawnAt.size(), 1u);
  // The new level has a dummy again, so it is removed once more and seen at 101, which makes it
  // due at 107 as before.
  b.world.destroyEntity(*creatureOf(firstDummy));
  tickAt(101);

  // Bryn's is due at the first time and Ann's at the second; both heroes tick at both.
  for (const double time : {106.0, 107.0}) {
    for (const auto& h : {ann, bryn}) b.acting(h, [&] { tickAt(time); });
  }
  for (const auto& h : {ann, bryn}) {
    SCOPED_TRACE(h->name);
    b.acting(h, [&] {
      const auto back = creatureOf(firstDummy);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(tileOf(*back), firstDummy);
      EXPECT_TRUE(h->trainingRespawnAt.empty());
    });
  }

  // Once Ann is out, the world-wide table is Bryn's.
  b.acting(bryn, [&] { b.world.destroyEntity(*creatureOf(firstDummy)); });
  b.leaveTrainingGrounds();
  b.acting(bryn, [&] { tickAt(110); });
  // Ann has left, so this tick copies Bryn's table, now holding the loss seen at 110, into the
  // shared one.
  EXPECT_EQ(b.magic.trainingRespawnAt, bryn->trainingRespawnAt);
  EXPECT_EQ(bryn->trainingRespawnAt.size(), 1u);
}

// Being in a cave is not enough: the active dungeon decides, and without the right one the tick
// does nothing.
TEST_F(Training, ACaveOfAnotherDungeonIsNotTheTrainingGrounds) {
  b.enterTrainingGrounds();
  b.world.destroyEntity(*creatureOf(firstDummy));
  b.activeDungeonID() = "greyhollow_delvings";
  EXPECT_FALSE(b.inTrainingGrounds());
  tickAt(100);
  // Far more than six seconds pass between the ticks, so a return would have happened had the
  // first one noted the empty spot.
  tickAt(200);
  EXPECT_TRUE(b.hero->trainingRespawnAt.empty());
  EXPECT_EQ(creatureOf(firstDummy), std::nullopt);
}

// The hero is still in town here; the note depends on the skill alone and remembers that it has
// been given.
TEST_F(Training, PracticeOutgrownIsToldOncePerSkill) {
  const auto lines = b.journal().size();
  b.noteTrainingOutgrown(SkillID::swordsmanship);
  b.noteTrainingOutgrown(SkillID::swordsmanship);
  ASSERT_EQ(b.journal().size(), lines + 1);
  EXPECT_EQ(b.journal().back().text,
            "You have learned all the training grounds can teach you about Swordsmanship. Go out into the world to "
            "improve it further.");
  EXPECT_EQ(b.journal().back().kind, JournalKind::skill);
}

}  // namespace
}  // namespace tolvex::testing
