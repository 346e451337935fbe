// Dungeons: entering, floors down and up, leaving, and the level of each hero
// underground kept apart from every other hero's on the shared cave map.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"
#include "game/world/world_map.h"

namespace tolvex::testing {
namespace {

using Map = MapID::Map;

// Three floors, "Lv 8–15".
constexpr const char* delvings = "greyhollow_delvings";
constexpr const char* delvingsName = "The Greyhollow Delvings";

// The members are initialised in the order they are declared, and each needs the ones before it:
// the world, then the reference to it, then the open ground searched for in it. SetUp runs after
// that and puts the hero on that ground.
class Caves : public ::testing::Test {
 protected:
  std::unique_ptr<GameBridge> bridge = newWorld();
  GameBridge& b = *bridge;
  TileCoord from = openPatch(b, {-300, 30}, 2);
  // Accepted by enterDungeon, never used.
  Entity entrance = b.world.createEntity();

  void SetUp() override { placeHero(b, from); }

  void enter(const std::string& dungeonID = delvings) { b.enterDungeon(dungeonID, entrance, from); }

  // The passage of the current hero's level: one per level above the last.
  std::optional<TileCoord> passage() const {
    // Searches the hero's own list, so the answer follows whichever hero is current. Without a
    // passage, as in the lair, it stays empty.
    std::optional<TileCoord> found;
    for (const Entity entity : b.hero->currentCaveEntities) {
      if (b.world.hasComponent<CaveDescentPassage>(entity)) found = b.world.getComponent<Position>(entity)->tile;
    }
    return found;
  }

  // Changes a copy of the world's definition and builds a new map from it. A level already built
  // is not touched.
  void reshape(const std::string& id, const std::function<void(DungeonDefinition&)>& change) {
    WorldDefinition definition = b.overworld.map.definition();
    for (auto& d : definition.dungeons) {
      if (d.id == id) change(d);
    }
    b.overworld.map = WorldMap(std::move(definition));
  }

  // True for an empty list. Callers copy the level's entities before moving, because the hero's
  // own list is emptied or refilled by the move.
  bool allDead(const std::vector<Entity>& entities) const {
    for (const Entity entity : entities) {
      if (b.world.isAlive(entity)) return false;
    }
    return true;
  }
};

TEST_F(Caves, EnteringTakesTheHeroToTheMouthOfFloorOne) {
  // A target on the overworld, so that the empty target after entering shows it was dropped.
  const Entity overworldHare = creatureAt(b, "meadow_hare", {from.x + 1, from.y});
  b.currentTarget() = overworldHare;
  const auto lines = b.journal().size();
  enter();

  EXPECT_EQ(b.currentMap(), Map::cave);
  EXPECT_EQ(heroTile(b), TileCoord::origin());
  EXPECT_EQ(b.activeDungeonID(), delvings);
  // The seed joins the dungeon's name and the world's seed, and nothing of the visit or the hero.
  EXPECT_EQ(b.hero->activeCaveSeed, GameBridge::stableHash(delvings) ^ b.overworld.map.definition().seed);
  EXPECT_EQ(b.caveCurrentDepth(), 1);
  EXPECT_EQ(b.caveMaxDepth(), 3);
  EXPECT_EQ(b.overworldPlayerPosition(), from);
  EXPECT_EQ(b.hero->caveEntranceOverworldTile, from);
  EXPECT_EQ(b.currentTarget(), std::nullopt);
  EXPECT_TRUE(b.pendingMapTransition());
  EXPECT_TRUE(b.hero->caveFloorTiles.contains(TileCoord::origin()));
  EXPECT_TRUE(b.hasCaveExit({0, -1}));
  EXPECT_TRUE(passage().has_value());

  ASSERT_EQ(b.journal().size(), lines + 1);
  EXPECT_EQ(b.journal().back().text, "You descend into The Greyhollow Delvings (Lv 8\u201315).");
  EXPECT_EQ(b.journal().back().kind, JournalKind::system);
  ASSERT_TRUE(b.hero->zoneBanner.has_value());
  EXPECT_EQ(b.hero->zoneBanner->title, delvingsName);
  EXPECT_EQ(b.hero->zoneBanner->subtitle, "Lv 8\u201315 \u00B7 Floor 1 of 3");
  EXPECT_EQ(b.hero->zoneBanner->art, b.content.dungeonArt(*b.overworld.map.dungeonWithID(delvings)));
}

// Two ways for entering to be refused, then the three moves out of a floor by a hero without a
// body. None of them may destroy the level, change the depth or write to the journal.
TEST_F(Caves, AnUnknownDungeonOrAMissingBodyChangesNothing) {
  const auto lines = b.journal().size();
  enter("no_such_dungeon");
  EXPECT_EQ(b.currentMap(), Map::overworld);
  EXPECT_EQ(b.activeDungeonID(), std::nullopt);

  const auto body = b.hero->entity;
  // Only the hero's link to the body is cut. The entity stays in the world, so putting the link
  // back restores the hero.
  b.hero->entity.reset();
  enter();
  EXPECT_EQ(b.currentMap(), Map::overworld);
  EXPECT_TRUE(b.hero->currentCaveEntities.empty());
  b.hero->entity = body;

  enter();
  b.hero->entity.reset();
  const std::int64_t before = b.hero->currentCaveEntities.size();
  const std::pair<const char*, std::function<void()>> moves[] = {{"out", [&] { b.transitionToOverworldFromCave(); }},
                                                                 {"deeper", [&] { b.transitionCaveDeeper(); }},
                                                                 {"shallower", [&] { b.transitionCaveShallower(); }}};
  for (const auto& [name, go] : moves) {
    SCOPED_TRACE(name);
    go();
    EXPECT_EQ(b.caveCurrentDepth(), 1);
    EXPECT_EQ(b.currentMap(), Map::cave);
    EXPECT_EQ(static_cast<std::int64_t>(b.hero->currentCaveEntities.size()), before);
  }
  // The one new line comes from the single entry that succeeded.
  EXPECT_EQ(b.journal().size(), lines + 1);
}

TEST_F(Caves, TheBannerWarnsAHeroMoreThanSixLevelsShortOfTheDungeon) {
  const std::int64_t level = b.characterLevel();
  // The limit itself is still without danger: a hero of level 1 gets no warning at a minimum of 7,
  // but does at 8.
  for (const auto& [levelMin, danger] : {std::pair{level + 6, false}, std::pair{level + 7, true}}) {
    SCOPED_TRACE(levelMin);
    // Sets the minimum outright, so the second pass does not build on the first. The hero enters
    // again without leaving, which writes the banner anew.
    reshape(delvings, [&](DungeonDefinition& d) { d.levelMin = levelMin; });
    enter();
    ASSERT_TRUE(b.hero->zoneBanner.has_value());
    EXPECT_EQ(b.hero->zoneBanner->danger, danger);
  }
}

TEST_F(Caves, GoingDownToTheLair) {
  enter();
  struct Case {
    std::int64_t depth;
    std::string line;
    std::string subtitle;
    std::string art;
    bool danger;
  };
  // The cases run in sequence, each starting from the floor the one before reached, so their order
  // matters.
  for (const Case& c :
       {Case{2, "You descend to floor 2 of The Greyhollow Delvings.", delvingsName, "place.descend", false},
        Case{3, "You descend to floor 3 of The Greyhollow Delvings. Something vast stirs ahead...", "The lair",
             "place.lair", true}}) {
    SCOPED_TRACE(c.depth);
    const std::vector<Entity> above = b.hero->currentCaveEntities.entities();
    // Moves the hero off the origin. Otherwise standing there after the descent would prove
    // nothing.
    b.world.setComponent(Position{{3, 3}}, heroEntity(b));
    b.currentTarget() = above.back();
    // Entering, or the pass before, has already raised the flag; lowering it shows that this
    // descent raises it again.
    b.pendingMapTransition() = false;
    b.transitionCaveDeeper();

    EXPECT_EQ(b.caveCurrentDepth(), c.depth);
    EXPECT_EQ(heroTile(b), TileCoord::origin());
    EXPECT_EQ(b.currentTarget(), std::nullopt);
    EXPECT_TRUE(b.pendingMapTransition());
    EXPECT_TRUE(allDead(above));
    EXPECT_FALSE(b.hero->currentCaveEntities.empty());
    // Floor 2 of 3 has a way further down, floor 3 has none.
    EXPECT_EQ(passage().has_value(), c.depth < 3);
    EXPECT_EQ(b.journal().back().text, c.line);
    EXPECT_EQ(b.journal().back().kind, JournalKind::system);
    ASSERT_TRUE(b.hero->zoneBanner.has_value());
    EXPECT_EQ(b.hero->zoneBanner->title, "Floor " + std::to_string(c.depth));
    EXPECT_EQ(b.hero->zoneBanner->subtitle, c.subtitle);
    EXPECT_EQ(b.hero->zoneBanner->art, b.content.art(c.art));
    EXPECT_EQ(b.hero->zoneBanner->danger, c.danger);
  }

  // No way on from the lair.
  const auto lines = b.journal().size();
  // The same entities afterwards mean the refused move did not even rebuild the floor.
  const std::vector<Entity> lair = b.hero->currentCaveEntities.entities();
  b.transitionCaveDeeper();
  EXPECT_EQ(b.caveCurrentDepth(), 3);
  EXPECT_EQ(b.journal().size(), lines);
  EXPECT_EQ(b.hero->currentCaveEntities.entities(), lair);
}

TEST_F(Caves, ADungeonTheMapNoLongerKnowsIsTheCave) {
  enter();
  // The name is lost after entering, but the depth limit of 3 was stored on the hero then, so
  // going deeper still works. Journal and banner fall back to a general name.
  b.activeDungeonID() = "forgotten_pit";
  b.transitionCaveDeeper();
  EXPECT_EQ(b.journal().back().text, "You descend to floor 2 of the cave.");
  EXPECT_EQ(b.hero->zoneBanner->subtitle, "the cave");
}

TEST_F(Caves, ClimbingUpArrivesBesideTheWayBackDown) {
  enter();
  // Kept as a tile, since the passage entity dies with the floor. The rebuilt floor has the same
  // shape, so its new passage must lie on this tile again.
  const TileCoord down = *passage();
  b.transitionCaveDeeper();
  const std::vector<Entity> floorTwo = b.hero->currentCaveEntities.entities();
  const auto lines = b.journal().size();
  const auto banner = b.hero->zoneBanner;
  b.pendingMapTransition() = false;

  b.transitionCaveShallower();
  EXPECT_EQ(b.caveCurrentDepth(), 1);
  EXPECT_TRUE(allDead(floorTwo));
  EXPECT_EQ(*passage(), down);
  // One tile short of the passage: for a passage at (0, 36) the hero arrives at (0, 35). Stepping
  // on the passage leads down, as the move below shows.
  EXPECT_EQ(b.caveDescentArrival(), (TileCoord{down.x, down.y - 1}));
  EXPECT_EQ(heroTile(b), (TileCoord{down.x, down.y - 1}));
  EXPECT_TRUE(b.pendingMapTransition());
  EXPECT_EQ(b.journal().size(), lines);
  EXPECT_EQ(b.hero->zoneBanner, banner);

  // Straight back down: floor 2 again, rebuilt.
  EXPECT_EQ(b.movePlayerToward(down), MoveResult::none());
  EXPECT_EQ(b.caveCurrentDepth(), 2);
  EXPECT_EQ(heroTile(b), TileCoord::origin());
  EXPECT_FALSE(b.hero->currentCaveEntities.empty());
  // The rebuilt floor has new entities; the old ones do not come back to life.
  EXPECT_TRUE(allDead(floorTwo));
}

TEST_F(Caves, ClimbingToAFloorWithoutAWayDownArrivesAtTheMouth) {
  enter();
  b.transitionCaveDeeper();
  // The dungeon shrank to one floor since: floor 1 is now its last.
  b.hero->caveMaxDepth = 1;
  b.transitionCaveShallower();
  EXPECT_EQ(passage(), std::nullopt);
  EXPECT_EQ(b.caveDescentArrival(), std::nullopt);
  EXPECT_EQ(heroTile(b), TileCoord::origin());
}

TEST_F(Caves, LeavingFromFloorOneReturnsToTheTileSteppedFrom) {
  enter();
  const std::vector<Entity> level = b.hero->currentCaveEntities.entities();
  b.currentTarget() = level.back();
  // Forgetting the zone makes the return count as entering it, which sets it again and writes the
  // one journal line expected below.
  b.hero->currentZoneID.reset();
  const auto lines = b.journal().size();

  // The exit is next to the origin, where the hero stands after entering, so a single step leaves
  // the dungeon.
  EXPECT_EQ(b.movePlayerToward({0, -1}), MoveResult::none());
  EXPECT_EQ(b.currentMap(), Map::overworld);
  EXPECT_EQ(heroTile(b), from);
  EXPECT_EQ(b.activeDungeonID(), std::nullopt);
  EXPECT_EQ(b.currentTarget(), std::nullopt);
  EXPECT_TRUE(allDead(level));
  EXPECT_TRUE(b.hero->currentCaveEntities.empty());
  EXPECT_TRUE(b.hero->caveFloorTiles.empty());
  // The rest of the cave state waits for the next dungeon.
  EXPECT_EQ(b.caveMaxDepth(), 3);
  EXPECT_EQ(b.hero->caveEntranceOverworldTile, from);

  const ZoneDefinition* zone = b.overworld.map.zone(from);
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(b.hero->currentZoneID, zone->id);
  ASSERT_EQ(b.journal().size(), lines + 1);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // allows further text after the zone's name.
  EXPECT_EQ(b.journal().back().text.rfind("You have entered " + zone->name, 0), 0u);
}

TEST_F(Caves, ClearingTheLevelSparesWhatIsNotOnTheCaveMap) {
  enter();
  const Entity target = b.hero->currentCaveEntities.entities().front();
  b.currentTarget() = target;
  // A damaged save may list a hero's body or a carried item as part of the
  // level.
  const Entity carried = b.world.createEntity();
  // The carried item gets neither a position nor a map here. Being on the hero's list must not be
  // enough to have it destroyed.
  b.hero->currentCaveEntities.push_back(carried);
  b.hero->currentCaveEntities.push_back(heroEntity(b));
  // Copied after the two strays were added and before clearing empties the list.
  const std::vector<Entity> level = b.hero->currentCaveEntities.entities();

  b.clearCaveEntities();
  EXPECT_EQ(b.currentTarget(), std::nullopt);
  EXPECT_TRUE(b.hero->currentCaveEntities.empty());
  EXPECT_TRUE(b.hero->caveFloorTiles.empty());
  for (const Entity entity : level) {
    const bool kept = entity == carried || entity == heroEntity(b);
    EXPECT_EQ(b.world.isAlive(entity), kept) << entity.id;
  }
}

TEST_F(Caves, EachHeroUndergroundSeesOnlyItsOwnLevel) {
  // Held separately because b.hero points to Bryn while Bryn is acting.
  const std::shared_ptr<Hero> ann = b.hero;
  const std::shared_ptr<Hero> bryn = b.addHero("Bryn", CharacterTemplate::warrior);
  enter();
  // Makes Bryn the current hero for the length of the call. Afterwards Ann is current again, so
  // unwrapped calls in this test are Ann's.
  b.acting(bryn, [&] {
    placeHero(b, from);
    enter();
  });
  // The same layout, made of different entities.
  EXPECT_EQ(ann->caveFloorTiles, bryn->caveFloorTiles);
  for (const Entity entity : bryn->currentCaveEntities) EXPECT_FALSE(ann->currentCaveEntities.contains(entity));

  // Bryn in the lair: Ann's way down is not Bryn's.
  b.acting(bryn, [&] {
    // Two floors down, from 1 to 3, where there is no passage. Ann stays on floor 1, which has
    // one.
    b.transitionCaveDeeper();
    b.transitionCaveDeeper();
  });
  const TileCoord down = *passage();
  EXPECT_TRUE(b.hasCaveDescentPassage(down));
  EXPECT_TRUE(b.caveDescentArrival().has_value());
  b.acting(bryn, [&] {
    EXPECT_EQ(b.caveCurrentDepth(), 3);
    // The passage is still in the world on that tile of the shared map, but it belongs to Ann's
    // level, so it is not found for Bryn.
    EXPECT_FALSE(b.hasCaveDescentPassage(down));
    EXPECT_EQ(b.caveDescentArrival(), std::nullopt);
    EXPECT_TRUE(b.hasCaveExit({0, -1}));
  });

  // Ann leaving destroys Ann's level only; the exit Bryn stands by remains
  // Bryn's alone.
  const std::vector<Entity> brynsLevel = bryn->currentCaveEntities.entities();
  b.transitionToOverworldFromCave();
  for (const Entity entity : brynsLevel) EXPECT_TRUE(b.world.isAlive(entity)) << entity.id;
  // Bryn's exit still exists on this very tile, so the lookup must go by the hero's level and not
  // by the tile alone.
  EXPECT_FALSE(b.hasCaveExit({0, -1}));
  b.acting(bryn, [&] { EXPECT_TRUE(b.hasCaveExit({0, -1})); });
}

TEST_F(Caves, TheEntranceOnATileIsTheFirstOfTheHerosLevel) {
  const std::shared_ptr<Hero> bryn = b.addHero("Bryn", CharacterTemplate::warrior);
  const TileCoord tile{2, 2};
  // Makes an entrance on the shared cave map and hands it to one hero. The place on that hero's
  // list is the one thing that tells the two entrances apart.
  const auto caveEntrance = [&](const std::shared_ptr<Hero>& of) {
    const Entity entity = b.world.createEntity();
    b.world.addComponent(Position{tile}, entity);
    b.world.addComponent(MapID{Map::cave}, entity);
    b.world.addComponent(CaveEntrance{}, entity);
    of->currentCaveEntities.push_back(entity);
    return entity;
  };
  // Bryn's is made first, so a search that took the first entrance on the tile in order of
  // creation would give Ann the wrong one.
  const Entity bryns = caveEntrance(bryn);
  const Entity anns = caveEntrance(b.hero);
  // Sets the map directly instead of entering a dungeon, so the levels hold nothing but these
  // entrances.
  b.hero->currentMap = Map::cave;
  bryn->currentMap = Map::cave;
  EXPECT_EQ(b.caveEntranceEntity(tile), anns);
  EXPECT_EQ(b.caveEntranceEntity({2, 3}), std::nullopt);
  b.acting(bryn, [&] { EXPECT_EQ(b.caveEntranceEntity(tile), bryns); });
}

}  // namespace
}  // namespace tolvex::testing
