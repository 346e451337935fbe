// Players come and go while their heroes stay in the world: joining finds or
// makes a player's hero, leaving takes it off the board, returning puts it
// back where it left.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/core/bridge_fixture.h"
#include "game/core/game_bridge.h"
#include "game/core/game_save.h"
#include "game/core/hero.h"
#include "game/core/roster_entry.h"

namespace tolvex {
namespace {

using testing::newWorld;

std::unique_ptr<GameBridge> reopen(const GameSave& save) { return testing::opened(save); }

std::vector<std::string> chronicleTexts(const GameBridge& bridge) {
  std::vector<std::string> out;
  for (const auto& line : bridge.chronicle()) out.push_back(line.text);
  return out;
}

// Each test starts from its own fresh world, which already holds one hero without a player. A hero
// who joins is therefore at index 1, and the sizes expected below count that first hero too.
class Joining : public ::testing::Test {
 protected:
  std::unique_ptr<GameBridge> bridge = newWorld();

  // Empty while the hero has no Position, so the tests also use it to tell whether a hero is on
  // the board.
  std::optional<TileCoord> tileOf(const Hero& h) const { return bridge->position(h); }
  // Writes the component straight onto the entity, with no move played out. The hero must have a
  // body, because the entity is dereferenced unchecked.
  void place(const Hero& h, TileCoord at) { bridge->world.setComponent(Position{at}, *h.entity); }
};

TEST_F(Joining, ANewPlayerGetsANewHeroOfItsOwn) {
  // Drops the lines written so far, so that the exact comparison below sees the joining line
  // alone.
  bridge->forgetChronicle();
  const auto joined = bridge->heroForJoining("p1", "Ysolde", CharacterTemplate::mage);
  ASSERT_EQ(bridge->heroes.size(), 2u);
  EXPECT_EQ(bridge->heroes.back(), joined);
  EXPECT_EQ(joined->playerID, "p1");
  EXPECT_EQ(joined->name, "Ysolde");
  EXPECT_EQ(joined->characterTemplate, CharacterTemplate::mage);
  EXPECT_TRUE(tileOf(*joined));
  EXPECT_EQ(chronicleTexts(*bridge), std::vector<std::string>{"Ysolde the Mage has joined the world."});
  // Joining appends to the list but leaves the bridge's current hero as it was.
  EXPECT_EQ(bridge->hero, bridge->heroes.front());

  // The world's first hero has no player: even an empty id does not match it.
  const auto other = bridge->heroForJoining("", "Brann", CharacterTemplate::ranger);
  EXPECT_NE(other, bridge->heroes.front());
  EXPECT_EQ(other->playerID, "");
  EXPECT_EQ(bridge->heroes.size(), 3u);
}

TEST_F(Joining, AnAwayHeroReturnsToItsTileWhateverTheRequestSays) {
  const auto h = bridge->heroForJoining("p1", "Ysolde", CharacterTemplate::mage);
  place(*h, {5, 3});
  bridge->forgetChronicle();

  bridge->heroLeft(h);
  // Leaving takes away just the Position: the entity stays alive with its other state, and
  // awayTile remembers where to put it back. A hero counts as away while awayTile is set.
  EXPECT_TRUE(h->isAway());
  EXPECT_EQ(h->awayTile, (TileCoord{5, 3}));
  EXPECT_FALSE(bridge->world.hasComponent<Position>(*h->entity));
  EXPECT_TRUE(bridge->world.isAlive(*h->entity));
  // Leaving twice: the second call finds the hero away and does nothing.
  bridge->heroLeft(h);
  EXPECT_EQ(h->awayTile, (TileCoord{5, 3}));
  ASSERT_EQ(bridge->chronicle().size(), 1u);
  EXPECT_EQ(bridge->chronicle()[0].text, "Ysolde has left for now.");
  EXPECT_EQ(bridge->chronicle()[0].kind, ChronicleEntry::Kind::arrival);
  EXPECT_EQ(bridge->chronicle()[0].heroes, std::vector<std::string>{"Ysolde"});

  // The request carries another name and template on purpose. The player id alone finds the hero,
  // so neither value may overwrite what the hero already has.
  const auto back = bridge->heroForJoining("p1", "Impostor", CharacterTemplate::ranger);
  EXPECT_EQ(back, h);
  EXPECT_EQ(bridge->heroes.size(), 2u);
  EXPECT_EQ(h->name, "Ysolde");
  EXPECT_EQ(h->characterTemplate, CharacterTemplate::mage);
  EXPECT_FALSE(h->isAway());
  EXPECT_EQ(tileOf(*h), (TileCoord{5, 3}));
  ASSERT_EQ(bridge->chronicle().size(), 2u);
  EXPECT_EQ(bridge->chronicle()[1].text, "Ysolde has returned.");
  EXPECT_EQ(bridge->chronicle()[1].kind, ChronicleEntry::Kind::arrival);
  EXPECT_EQ(bridge->chronicle()[1].heroes, std::vector<std::string>{"Ysolde"});
  EXPECT_EQ(bridge->hero, bridge->heroes.front());

  // Joining again while the hero is still on board (the old connection not
  // yet gone): the same hero, where it stands, without a line.
  place(*h, {6, 3});
  EXPECT_EQ(bridge->heroForJoining("p1", "Ysolde", CharacterTemplate::mage), h);
  EXPECT_EQ(tileOf(*h), (TileCoord{6, 3}));
  EXPECT_EQ(bridge->chronicle().size(), 2u);
}

TEST_F(Joining, AHeroWithoutPositionLeavesFromItsLastOverworldTile) {
  const auto h = bridge->heroForJoining("p1", "Ysolde", CharacterTemplate::mage);
  // With no Position to read, leaving has to take the tile from this field. The value is unlike
  // any tile set elsewhere in the test, so a match on {8, -4} can come from here alone.
  h->overworldPlayerPosition = {8, -4};
  bridge->world.removeComponent<Position>(*h->entity);

  bridge->heroLeft(h);
  EXPECT_EQ(h->awayTile, (TileCoord{8, -4}));
  bridge->heroReturned(h);
  EXPECT_FALSE(h->isAway());
  EXPECT_EQ(tileOf(*h), (TileCoord{8, -4}));
  EXPECT_EQ(chronicleTexts(*bridge).back(), "Ysolde has returned.");
}

TEST_F(Joining, LeavingClosesEveryScreenAndDropsTheCastAndTarget) {
  const auto h = bridge->heroForJoining("p1", "Ysolde", CharacterTemplate::mage);
  h->casting = ActiveCast{"fireball", std::nullopt, 1.0, 3.0};
  // Any entity serves as a target here; the first carried item is at hand, which relies on the
  // starting inventory not being empty.
  h->currentTarget = bridge->inventory().front().entity;
  h->pendingDeathPopup = true;
  h->goldLostOnDeath = 40;
  h->itemsLostOnDeath = 2;
  h->pendingShopOpen = true;
  h->activeVendorID = "smith";
  h->activeVendorKey = "smith_2";
  h->pendingBankOpen = true;
  h->pendingQuestBoardOpen = true;
  h->pendingWarpMenu = true;
  h->warpSource = WarpSource::gate;
  h->dialogue = Dialogue{};
  h->dialogue->id = 3;
  // Guards the setup: if no overlay counted as open here, the checks for closed ones after leaving
  // would prove nothing.
  ASSERT_TRUE(h->isAnyOverlayOpen());

  bridge->heroLeft(h);
  EXPECT_FALSE(h->casting);
  EXPECT_FALSE(h->currentTarget);
  EXPECT_FALSE(h->dialogue);
  EXPECT_FALSE(h->pendingDeathPopup);
  EXPECT_EQ(h->goldLostOnDeath, 0);
  EXPECT_EQ(h->itemsLostOnDeath, 0);
  EXPECT_FALSE(h->pendingShopOpen);
  // The vendor fields and the warp source go back to their resting values, "general" and waystone,
  // rather than to an empty text. Both differ from what was set above, so a forgotten reset shows.
  EXPECT_EQ(h->activeVendorID, "general");
  EXPECT_EQ(h->activeVendorKey, "general");
  EXPECT_FALSE(h->pendingBankOpen);
  EXPECT_FALSE(h->pendingQuestBoardOpen);
  EXPECT_FALSE(h->pendingWarpMenu);
  EXPECT_EQ(h->warpSource, WarpSource::waystone);

  bridge->heroReturned(h);
  // Returning restores the place on the board but reopens nothing that leaving closed.
  EXPECT_FALSE(h->isAnyOverlayOpen());
  EXPECT_FALSE(h->casting);
}

TEST_F(Joining, SteppingAwayAndBackIsQuietAndReachesTheChangeLog) {
  const auto h = bridge->heroForJoining("p1", "Ysolde", CharacterTemplate::mage);
  place(*h, {4, 4});
  bridge->forgetChronicle();
  // The log is attached after joining and placing, so the touches those steps cause are not in it
  // and cannot satisfy the first check below.
  bridge->world.changes = std::make_shared<WorldChanges>();
  const WorldChanges::Touch positionTouch{*h->entity, componentTypeID<Position>()};

  // The second argument makes the step quiet: the hero leaves and returns as usual, but no
  // chronicle line is written, which the empty chronicle at the end confirms.
  bridge->heroLeft(h, true);
  EXPECT_TRUE(h->isAway());
  EXPECT_FALSE(tileOf(*h));
  // The players see the hero vanish through the removal of its position.
  EXPECT_TRUE(bridge->world.changes->drain().touched.contains(positionTouch));

  bridge->heroReturned(h, true);
  EXPECT_FALSE(h->isAway());
  EXPECT_EQ(tileOf(*h), (TileCoord{4, 4}));
  EXPECT_TRUE(bridge->world.changes->drain().touched.contains(positionTouch));
  EXPECT_TRUE(bridge->chronicle().empty());
  bridge->world.changes.reset();
}

TEST_F(Joining, HeroesThatAreNotAwayOrHaveNoBodyAreLeftAlone) {
  const auto h = bridge->heroForJoining("p1", "Ysolde", CharacterTemplate::mage);
  place(*h, {2, 2});
  // The list is copied, changed and handed back through setHeroes, because a hero made directly,
  // unlike one made by joining, is not yet known to the bridge.
  auto list = bridge->heroes;
  // Constructed without the bridge, so it has no entity in the world.
  const auto bodiless = std::make_shared<Hero>("Wisp", CharacterTemplate::artisan);
  list.push_back(bodiless);
  bridge->setHeroes(list);
  bridge->forgetChronicle();

  bridge->heroReturned(h);  // not away
  bridge->heroLeft(bodiless);
  bridge->heroReturned(bodiless);
  bridge->heroLeft(nullptr);
  bridge->heroReturned(nullptr);
  // None of the five calls above may move a hero, mark one as away or write a line; null is
  // accepted and ignored.
  EXPECT_EQ(tileOf(*h), (TileCoord{2, 2}));
  EXPECT_FALSE(h->isAway());
  EXPECT_FALSE(bodiless->isAway());

  // Away, but the body is gone: returning cannot put anything on the board.
  bodiless->awayTile = TileCoord{1, 1};
  bridge->heroReturned(bodiless);
  // The tile is kept rather than cleared, so the hero still counts as away and its place is not
  // lost.
  EXPECT_EQ(bodiless->awayTile, (TileCoord{1, 1}));
  EXPECT_TRUE(bridge->chronicle().empty());
}

TEST_F(Joining, TwoHeroesOfOnePlayerGiveTheFirstBack) {
  const auto first = bridge->addHero("Ysolde", CharacterTemplate::mage);
  const auto second = bridge->addHero("Brann", CharacterTemplate::ranger);
  // Heroes made by addHero get their player id by hand here, which is how two of them come to
  // share one.
  for (const auto& h : {first, second}) {
    h->playerID = "twin";
    bridge->heroLeft(h, true);
  }

  // The request describes the second hero, yet the first in list order comes back. The second
  // stays away, and no new hero is made: three is the world's own plus these two.
  EXPECT_EQ(bridge->heroForJoining("twin", "Brann", CharacterTemplate::ranger), first);
  EXPECT_FALSE(first->isAway());
  EXPECT_TRUE(second->isAway());
  EXPECT_EQ(bridge->heroes.size(), 3u);
}

TEST_F(Joining, TheRosterListsEveryHeroWithABodyAwayOrNot) {
  const auto away = bridge->heroForJoining("p1", "Ysolde", CharacterTemplate::mage);
  const auto below = bridge->heroForJoining("p2", "Brann", CharacterTemplate::ranger);
  below->currentMap = MapID::Map::cave;
  auto list = bridge->heroes;
  // The bodiless hero goes between the first hero and the others, so the roster has to skip it in
  // the middle and still keep the list order of the rest.
  list.insert(list.begin() + 1, std::make_shared<Hero>("Wisp", CharacterTemplate::artisan));
  bridge->setHeroes(list);
  bridge->heroLeft(away);

  const Hero& first = *bridge->heroes.front();
  const std::vector<RosterEntry> expected = {
      {first.entity->id, "Testland", CharacterTemplate::warrior, MapID::Map::overworld},
      {away->entity->id, "Ysolde", CharacterTemplate::mage, MapID::Map::overworld},
      {below->entity->id, "Brann", CharacterTemplate::ranger, MapID::Map::cave},
  };
  EXPECT_EQ(bridge->roster(), expected);
}

// A hero restored from a save whose body did not live would be refused on
// every join; its player gets it back in a new body on the overworld.
TEST(JoiningBodiless, AHeroWhoseBodyIsGoneGetsAFreshOneOnTheOverworld) {
  // The expected tile depends on where the hero was. An away tile counts if the hero was on the
  // overworld, giving {9, 6}. A tile in a cave means nothing there, so {3, 4} is passed over for
  // the last overworld tile, {12, -7}, which also serves when there is no away tile.
  struct Case {
    const char* name;
    std::string currentMap;
    std::optional<TileCoord> awayTile;
    TileCoord expected;
  } cases[] = {
      {"away on the overworld", "overworld", TileCoord{9, 6}, TileCoord{9, 6}},
      {"away in a cave", "cave", TileCoord{3, 4}, TileCoord{12, -7}},
      {"not away", "overworld", std::nullopt, TileCoord{12, -7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bridge = newWorld();
    const auto h = bridge->heroForJoining("p2", "Ysolde", CharacterTemplate::mage);
    // A copy taken while the body still lives, to be looked for after the hero has got its new
    // one.
    const std::vector<InventorySlot> pack = h->inventory;
    // A creature standing in a cave. Every case records it below as belonging to this hero's cave,
    // but it may disappear just when the hero was in that cave.
    const Entity rat = bridge->world.createEntity();
    bridge->world.addComponent(MapID{MapID::Map::cave}, rat);
    bridge->world.addComponent(Position{{3, 5}}, rat);
    // With the entity destroyed before saving, the record refers to a body that is not in the
    // saved world, and the hero is restored without one.
    bridge->world.destroyEntity(*h->entity);

    GameSave save = bridge->createSave();
    HeroSave& record = save.bridge.heroes->at(1);
    record.currentMap = c.currentMap;
    record.awayTile = c.awayTile;
    record.overworldPlayerPosition = {12, -7};
    record.currentCaveEntityIDs = {rat.id};
    auto opened = reopen(save);
    const auto restored = opened->heroes.at(1);
    ASSERT_FALSE(restored->entity);
    // Until it gets a body the restored hero is missing from the roster, which lists the first
    // hero alone.
    ASSERT_EQ(opened->roster().size(), 1u);
    opened->forgetChronicle();

    EXPECT_EQ(opened->heroForJoining("p2", "Impostor", CharacterTemplate::warrior), restored);
    EXPECT_EQ(opened->heroes.size(), 2u);
    ASSERT_TRUE(restored->entity);
    EXPECT_TRUE(opened->world.isAlive(*restored->entity));
    EXPECT_NE(restored->entity, opened->heroes.front()->entity);
    EXPECT_EQ(opened->position(*restored), c.expected);
    EXPECT_FALSE(restored->isAway());
    EXPECT_EQ(restored->currentMap, MapID::Map::overworld);
    // The remembered overworld tile follows the new body. In the first case it changes from the
    // recorded {12, -7} to {9, 6}.
    EXPECT_EQ(restored->overworldPlayerPosition, c.expected);
    EXPECT_EQ(restored->characterTemplate, CharacterTemplate::mage);
    EXPECT_EQ(opened->world.isAlive(rat), c.currentMap != "cave");
    // Shows that the hero's HUD was filled in for the new body and not left at its default of
    // zero.
    EXPECT_GT(restored->hud.maxHP, 0);
    EXPECT_EQ(chronicleTexts(*opened), std::vector<std::string>{"Ysolde has returned."});
    EXPECT_EQ(opened->chronicle().back().heroes, std::vector<std::string>{"Ysolde"});
    EXPECT_EQ(opened->hero, opened->heroes.front());

    // Its belongings are still its own beside the new body's kit.
    for (const auto& slot : pack) {
      // Items are matched by slot id, not by card, so a like item from the new kit does not count.
      // Each may be in the pack or worn, since either place still means the hero has it.
      const bool carried = std::any_of(restored->inventory.begin(), restored->inventory.end(),
                                       [&](const InventorySlot& s) { return s.id == slot.id; }) ||
                           std::any_of(restored->equipped.begin(), restored->equipped.end(),
                                       [&](const auto& worn) { return worn.second.id == slot.id; });
      EXPECT_TRUE(carried) << slot.cardID;
    }

    const std::vector<RosterEntry> roster = opened->roster();
    ASSERT_EQ(roster.size(), 2u);
    EXPECT_EQ(roster[1], (RosterEntry{restored->entity->id, "Ysolde", CharacterTemplate::mage, MapID::Map::overworld}));

    // From here on it leaves and returns like any hero.
    opened->heroLeft(restored);
    EXPECT_EQ(restored->awayTile, c.expected);
    EXPECT_EQ(opened->heroForJoining("p2", "Ysolde", CharacterTemplate::mage), restored);
    EXPECT_EQ(opened->position(*restored), c.expected);
  }
}

}  // namespace
}  // namespace tolvex
