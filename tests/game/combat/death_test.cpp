/*
 * Plays a hero's fall through to its end: what it costs, the corpse and ghost it leaves, taking
 * the belongings back, the body's decay and the ways to live again. A Fallen builds the world, and
 * its kill sets the health to 0 and runs checkPlayerDeath; the tests then follow the ghost's link
 * to the corpse and compare item ids, gold, journal and chronicle. Gold and health are components
 * of the hero's body, while pack and worn items are read through the bridge for the current hero,
 * so other heroes are set up inside acting. Order matters: a ghost gets nothing from its body, so
 * resurrect comes before touchCorpse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;

// A world of the given options with its hero on a cleared patch holding
// `gold` gold and its starting kit.
struct Fallen {
  std::unique_ptr<GameBridge> bridge;
  TileCoord centre;

  // Mode and rule are options of the world itself, so they are passed when it is made. With the
  // defaults, 1 of the 7 gold is lost in a fall and the other 6 go into the corpse.
  explicit Fallen(GameMode mode = GameMode::standard, DeathRule rule = DeathRule::corpse, std::int64_t gold = 7)
      : bridge(newWorld(CharacterTemplate::warrior, 7, "Testland", WorldPace::standard, mode, rule)) {
    // Radius 4 gives a 9 by 9 open square, cleared out to 10 tiles, which leaves room for a corpse
    // and a ghost beside it.
    centre = openPatch(*bridge, {-300, 30}, 4);
    placeHero(*bridge, centre);
    // Greeted here already, so a fall nearby enters no new zone.
    bridge->updateZone(centre);
    // Due times in the tests are counted from this 500, such as 500 + 600 for an item dropped on
    // the ground.
    bridge->gameTime = 500;
    setGold(gold);
  }

  World& world() { return bridge->world; }
  Entity body() const { return heroEntity(*bridge); }
  void setGold(std::int64_t amount) { bridge->world.setComponent(Gold{amount}, body()); }
  std::int64_t gold() const { return bridge->world.getComponent<Gold>(body())->amount; }
  // Only the current health changes here; the fall itself is the work of checkPlayerDeath.
  // Whatever the fall should take into account, such as lastHurtBy, has to be set before this
  // call.
  void kill() {
    auto health = *bridge->world.getComponent<Health>(body());
    health.current = 0;
    bridge->world.setComponent(health, body());
    bridge->checkPlayerDeath();
  }
  std::optional<Ghost> ghost() const { return bridge->world.getComponent<Ghost>(body()); }
  // Empty for a living hero and also for a ghost whose body has rotted, so dereferencing it needs
  // a fall whose corpse still lies there. After a second fall it gives the newer corpse only.
  std::optional<Entity> corpse() const {
    const auto g = ghost();
    return g && g->corpse ? std::optional(Entity{*g->corpse}) : std::nullopt;
  }
  // A copy, so it can still be read after the corpse is destroyed. It needs a corpse to be there.
  Corpse corpseRecord() const { return *bridge->world.getComponent<Corpse>(*corpse()); }
  // `from` is a journal size read before the action under test, so the result holds just the lines
  // that action added.
  std::vector<std::string> journalSince(std::size_t from) const {
    std::vector<std::string> out;
    const auto& lines = bridge->journal();
    for (std::size_t i = from; i < lines.size(); ++i) out.push_back(lines[i].text);
    return out;
  }
  std::string lastFloat() const {
    const auto& texts = bridge->pendingFloatingTexts;
    return texts.empty() ? std::string() : texts[texts.size() - 1].text;
  }
  // Every item entity the hero holds, pack and worn.
  std::vector<EntityID> belongings() const {
    std::vector<EntityID> ids;
    for (const auto& slot : bridge->inventory()) ids.push_back(slot.id);
    for (const auto& [slot, item] : bridge->equipped()) ids.push_back(item.id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

// A fall ends the journal with this line, followed by belongingsLine only when the items went into
// the corpse.
const std::string diedLine =
    "You have died. As a ghost, find the temple, a shrine or a healer, or a friend who can resurrect you.";
const std::string belongingsLine = "Your belongings lie with your body. Come back for them once you live again.";

TEST(Fall, WhatAFallCostsByModeAndRule) {
  struct Case {
    GameMode mode;
    DeathRule rule;
    std::int64_t goldLost;
    std::int64_t heroGold;
    std::int64_t corpseGold;
    bool belongingsInCorpse;
    std::optional<std::string> chronicle;
  };
  const std::string hardcoreLine = "Testland has fallen, and everything they carried lies with their body.";
  // Each row splits the same 7 gold into lost, kept and left in the corpse: 1 + 6 + 0 for standard
  // with keep, 1 + 0 + 6 for standard with corpse, 0 + 0 + 7 for carefree with corpse. Hardcore
  // overrides the rule: even with keep, all 7 are lost and the belongings go into the corpse.
  const Case cases[] = {
      {GameMode::standard, DeathRule::keep, 1, 6, 0, false, std::nullopt},
      {GameMode::standard, DeathRule::corpse, 1, 0, 6, true, std::nullopt},
      {GameMode::hardcore, DeathRule::keep, 7, 0, 0, true, hardcoreLine},
      {GameMode::hardcore, DeathRule::corpse, 7, 0, 0, true, hardcoreLine},
      {GameMode::carefree, DeathRule::corpse, 0, 0, 7, true, std::nullopt},
      {GameMode::carefree, DeathRule::keep, 0, 7, 0, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(json::toText(c.mode)) + " " + std::string(json::toText(c.rule)));
    Fallen f(c.mode, c.rule);
    const auto held = f.belongings();
    // With nothing held, the comparisons of belongings below would hold whatever the fall did.
    ASSERT_FALSE(held.empty());
    const auto chronicled = f.bridge->chronicle().size();
    f.kill();

    ASSERT_TRUE(f.ghost());
    // A corpse is left under the keep rule as well; it is just empty.
    ASSERT_TRUE(f.corpse());
    const Corpse corpse = f.corpseRecord();
    EXPECT_EQ(f.bridge->goldLostOnDeath(), c.goldLost);
    EXPECT_EQ(f.gold(), c.heroGold);
    EXPECT_EQ(corpse.gold, c.corpseGold);

    // The corpse stores pack items and worn items apart, so both are joined and sorted to match
    // the form of belongings().
    std::vector<EntityID> inCorpse = corpse.items;
    for (const auto& [slot, id] : corpse.equipped) inCorpse.push_back(id);
    std::sort(inCorpse.begin(), inCorpse.end());
    EXPECT_EQ(inCorpse, c.belongingsInCorpse ? held : std::vector<EntityID>{});
    EXPECT_EQ(f.belongings(), c.belongingsInCorpse ? std::vector<EntityID>{} : held);
    EXPECT_EQ(f.bridge->itemsLostOnDeath(), c.belongingsInCorpse ? static_cast<std::int64_t>(held.size()) : 0);
    // Whether kept or in the corpse, an item has no tile of its own, so none of them lies on the
    // ground to be picked up.
    for (const EntityID id : held) EXPECT_FALSE(f.world().hasComponent<Position>(Entity{id}));

    std::vector<std::string> expected{diedLine};
    if (c.belongingsInCorpse) expected.push_back(belongingsLine);
    const auto& lines = f.bridge->journal();
    // The sizes are unsigned, so without this check the subtraction below could wrap round.
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(f.journalSince(lines.size() - expected.size()), expected);

    if (c.chronicle) {
      // Has to stop the test on failure, since back() may not be called on an empty chronicle.
      ASSERT_EQ(f.bridge->chronicle().size(), chronicled + 1);
      EXPECT_EQ(f.bridge->chronicle().back().text, *c.chronicle);
      EXPECT_EQ(f.bridge->chronicle().back().kind, ChronicleEntry::Kind::fall);
    } else {
      EXPECT_EQ(f.bridge->chronicle().size(), chronicled);
    }
  }
}

TEST(Fall, DeathInACaveLeavesTheGhostAtTheEntrance) {
  Fallen f;
  GameBridge& b = *f.bridge;
  const TileCoord entrance = f.centre;
  placeHero(b, {3, 4});
  // placeHero sets the map to the overworld, so the cave can be entered only after it.
  b.hero->currentMap = MapID::Map::cave;
  b.hero->caveFloorTiles = {{3, 4}, {3, 5}};
  b.hero->caveCurrentDepth = 3;
  b.hero->caveMaxDepth = 3;
  b.hero->activeDungeonID = "old_mine";
  b.hero->caveEntranceOverworldTile = entrance;
  // Deliberately not the entrance, so that the check further down shows the fall itself moved this
  // position.
  b.hero->overworldPlayerPosition = {0, 0};
  const Entity caveRat = *b.spawnCreature("burrow_rat", {3, 5}, MapID::Map::cave, std::nullopt, std::nullopt, false);
  b.world.setComponent(StatusEffects{{StatusEffect{"poisoned", 5, 1}}}, f.body());
  b.currentTarget() = caveRat;
  const auto before = b.journal().size();
  f.kill();

  // The cave's creature goes with the cave when the hero is drawn out of it.
  EXPECT_FALSE(b.world.isAlive(caveRat));
  EXPECT_EQ(b.currentMap(), MapID::Map::overworld);
  // Both depths were 3; leaving resets them to 1, not to 0.
  EXPECT_EQ(b.caveCurrentDepth(), 1);
  EXPECT_EQ(b.caveMaxDepth(), 1);
  EXPECT_EQ(b.activeDungeonID(), std::nullopt);
  EXPECT_EQ(b.overworldPlayerPosition(), entrance);
  EXPECT_EQ(b.lastDeathTileCoord(), entrance);

  const Entity corpse = *f.corpse();
  EXPECT_EQ(b.world.getComponent<Position>(corpse)->tile, entrance);
  EXPECT_EQ(b.world.getComponent<MapID>(corpse)->map, MapID::Map::overworld);
  EXPECT_EQ(b.world.getComponent<Name>(corpse)->value, "Corpse of Testland");
  EXPECT_EQ(b.world.getComponent<Description>(corpse)->value,
            "Testland's body, still holding their belongings. Only they can take them back.");
  const Corpse record = f.corpseRecord();
  EXPECT_EQ(record.owner, f.body().id);
  EXPECT_EQ(record.ownerName, "Testland");
  EXPECT_EQ(record.decaysAt, 500 + GameBridge::corpseLifetime);
  EXPECT_EQ(b.findCorpse(entrance), corpse);

  // The corpse takes the entrance tile itself and the ghost stands next to it.
  EXPECT_EQ(heroTile(b).manhattan(entrance), 1);
  EXPECT_EQ(f.ghost()->diedAt, 500);
  // A ghost stays at 0 health until it is raised; its status effects, though, are cleared by the
  // fall.
  EXPECT_EQ(b.world.getComponent<Health>(f.body())->current, 0);
  EXPECT_TRUE(b.world.getComponent<StatusEffects>(f.body())->active.empty());
  EXPECT_TRUE(b.dirtyEntities.contains(f.body()));
  EXPECT_EQ(b.currentTarget(), std::nullopt);
  EXPECT_TRUE(b.pendingMapTransition());
  EXPECT_TRUE(b.playerJustDied());
  EXPECT_TRUE(b.pendingDeathPopup());
  EXPECT_EQ(f.journalSince(before),
            (std::vector<std::string>{"Your spirit is drawn up out of the depths.", diedLine, belongingsLine}));
}

TEST(Fall, AHeroAwayFallsWhereItLeftAndWaitsThereWithItsBody) {
  // Wren's player has left; the poison Wren carries ticks on while Testland
  // plays, and Wren falls away from the board.
  struct Case {
    const char* name;
    bool inCave;
  };
  for (const Case c : {Case{"left on the overworld", false}, Case{"left in a cave", true}}) {
    SCOPED_TRACE(c.name);
    Fallen f;
    GameBridge& b = *f.bridge;
    const TileCoord left = offset(f.centre, 3);
    const auto wren = b.addHero("Wren", CharacterTemplate::warrior);
    b.acting(wren, [&] {
      // The position comes first because placeHero also puts the hero on the overworld; the cave
      // map set after it would otherwise be undone.
      placeHero(b, c.inCave ? TileCoord{3, 4} : left);
      if (c.inCave) {
        b.hero->currentMap = MapID::Map::cave;
        b.hero->caveFloorTiles = {{3, 4}, {3, 5}};
        b.hero->activeDungeonID = "old_mine";
        b.hero->caveEntranceOverworldTile = left;
      }
    });
    const Entity body = *wren->entity;
    std::vector<EntityID> held;
    // Read from Wren directly, since belongings() would list the current hero's items.
    for (const auto& slot : wren->inventory) held.push_back(slot.id);
    for (const auto& [slot, item] : wren->equipped) held.push_back(item.id);
    ASSERT_FALSE(held.empty());
    b.heroLeft(wren);
    ASSERT_TRUE(wren->isAway());
    // A single point of health, so that the poison is enough to kill. Nothing here calls
    // checkPlayerDeath: the fall has to come out of update on its own.
    b.world.setComponent(Health{1, 100}, body);
    b.world.setComponent(StatusEffects{{StatusEffect{"poisoned", 30, 3}}}, body);
    // At most 600 frames of 1/30 s, which is 20 s of play; the loop ends as soon as Wren is a
    // ghost.
    for (int frame = 0; frame < 30 * 20 && !b.isGhost(*wren); ++frame) b.update(1.0 / 30);
    ASSERT_TRUE(b.isGhost(*wren));

    // Its body lies where it left from (the cave's entrance, from a cave),
    // and the ghost stays off the board beside it.
    const Entity corpse = Entity{*b.world.getComponent<Ghost>(body)->corpse};
    EXPECT_EQ(b.world.getComponent<Position>(corpse)->tile, left);
    EXPECT_EQ(b.world.getComponent<MapID>(corpse)->map, MapID::Map::overworld);
    EXPECT_EQ(wren->lastDeathTileCoord, left);
    EXPECT_EQ(wren->currentMap, MapID::Map::overworld);
    EXPECT_TRUE(wren->isAway());
    // A hero away has no Position at all, and its place is kept in awayTile instead.
    EXPECT_FALSE(b.world.hasComponent<Position>(body));
    ASSERT_TRUE(wren->awayTile);
    EXPECT_EQ(wren->awayTile->manhattan(left), 1);
    for (const auto& [who, at] : b.heroTiles(MapID::Map::overworld)) EXPECT_NE(who, wren);
    EXPECT_TRUE(wren->pendingDeathPopup);

    // However long the player stays away, nothing in the body rots.
    const double due = b.world.getComponent<Corpse>(corpse)->decaysAt;
    // Five lifetimes past the due time, so only the owner's absence can be keeping the body.
    b.gameTime = due + 5 * GameBridge::corpseLifetime;
    b.tickCorpses();
    ASSERT_TRUE(b.world.isAlive(corpse));
    for (const EntityID id : held) EXPECT_TRUE(b.world.isAlive(Entity{id}));

    // Back beside its body, with a whole lifetime to reach it, after which
    // the body rots as any other.
    const TileCoord ghostTile = *wren->awayTile;
    b.heroReturned(wren);
    // The ghost comes back on the tile that was kept for it, one step from the corpse.
    EXPECT_EQ(b.position(*wren), ghostTile);
    const double restarted = b.world.getComponent<Corpse>(corpse)->decaysAt;
    // The decay is counted anew from the return: the old due time is long past, and keeping it
    // would let the body rot at the next tick.
    EXPECT_EQ(restarted, b.gameTime + GameBridge::corpseLifetime);
    b.gameTime = restarted - 0.001;
    b.tickCorpses();
    EXPECT_TRUE(b.world.isAlive(corpse));
    b.gameTime = restarted;
    b.tickCorpses();
    EXPECT_FALSE(b.world.isAlive(corpse));
  }
}

TEST(Fall, AFallInTheTrainingGroundsEndsByTheirDoorInTown) {
  struct Case {
    const char* name;
    std::optional<TileCoord> door;
  };
  for (const Case c :
       {Case{"by the training building", TileCoord{3, -2}}, Case{"at the town's origin", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    Fallen f;
    GameBridge& b = *f.bridge;
    // The world's own training buildings are removed, so that the door of the case is the only
    // one, or there is none. They are gathered first and destroyed afterwards, so the walk over
    // the entities is not disturbed.
    std::vector<Entity> doors;
    b.world.eachSorted<CityBuilding>([&](Entity e, const CityBuilding& building) {
      if (building.buildingType == "training") doors.push_back(e);
    });
    for (const Entity e : doors) b.world.destroyEntity(e);
    if (c.door) {
      // A training building elsewhere than the town does not count.
      for (const auto& [map, tile] :
           {std::pair{MapID::Map::overworld, TileCoord{1, 1}}, std::pair{MapID::Map::city, *c.door}}) {
        const Entity building = b.world.createEntity();
        b.world.addComponent(Position{tile}, building);
        b.world.addComponent(MapID{map}, building);
        b.world.addComponent(CityBuilding{"training", "", "Training Grounds"}, building);
      }
    }
    // Sets the stored overworld position and keeps a copy of it in one go. A fall in the training
    // grounds must leave that position alone, unlike a cave fall, which moves it to the entrance.
    const TileCoord overworldSpot = b.overworldPlayerPosition() = {12, 13};
    placeHero(b, {2, 2});
    b.hero->currentMap = MapID::Map::cave;
    b.hero->caveFloorTiles = {{2, 2}};
    // The set-up differs from the cave fall above in this id and in naming no entrance tile on the
    // overworld.
    b.hero->activeDungeonID = "training_grounds";
    const Entity dummy =
        *b.spawnCreature("training_dummy", {2, 2}, MapID::Map::cave, std::nullopt, std::nullopt, false);
    f.kill();

    const TileCoord door = c.door.value_or(TileCoord::origin());
    EXPECT_FALSE(b.world.isAlive(dummy));
    EXPECT_EQ(b.currentMap(), MapID::Map::city);
    EXPECT_EQ(b.activeDungeonID(), std::nullopt);
    EXPECT_EQ(b.caveCurrentDepth(), 1);
    EXPECT_EQ(b.caveMaxDepth(), 1);
    EXPECT_EQ(b.overworldPlayerPosition(), overworldSpot);
    // The fall ends in town, so no tile of death is recorded.
    EXPECT_EQ(b.lastDeathTileCoord(), std::nullopt);
    const Entity corpse = *f.corpse();
    EXPECT_EQ(b.world.getComponent<MapID>(corpse)->map, MapID::Map::city);
    EXPECT_LE(b.world.getComponent<Position>(corpse)->tile.manhattan(door), 1);
    // One more than for the corpse: the corpse may lie a tile from the door, and the ghost a tile
    // from the corpse.
    EXPECT_LE(heroTile(b).manhattan(door), 2);
    EXPECT_EQ(b.findCorpse(b.world.getComponent<Position>(corpse)->tile), corpse);
  }
}

TEST(Fall, TheChronicleNamesTheSlayer) {
  struct Case {
    std::optional<std::string> slayer;
    std::optional<std::string> line;
  };
  // Names that begin with the word The, or hold a comma, a possessive or a "the" in the middle,
  // are used as they are. Plain ones get an article by their first letter: a Wolf, an Ogre.
  // Theodric only shares its first letters with The, so it takes the article. With no slayer
  // known, a standard world's chronicle gets no entry.
  const Case cases[] = {
      {"The Hollow King", "Testland was slain by The Hollow King."},
      {"Wolf", "Testland was slain by a Wolf."},
      {"Ogre", "Testland was slain by an Ogre."},
      {"Old Bristleback the Boar", "Testland was slain by Old Bristleback the Boar."},
      {"Grubnak, Goblin Chief", "Testland was slain by Grubnak, Goblin Chief."},
      {"Grubnak's Brute", "Testland was slain by Grubnak's Brute."},
      {"Theodric", "Testland was slain by a Theodric."},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slayer.value_or("nobody"));
    Fallen f;
    // Has to be set before the kill, as the entry is written during the fall.
    f.bridge->hero->lastHurtBy = c.slayer;
    const auto before = f.bridge->chronicle().size();
    f.kill();
    if (c.line) {
      ASSERT_EQ(f.bridge->chronicle().size(), before + 1);
      EXPECT_EQ(f.bridge->chronicle().back().text, *c.line);
      EXPECT_EQ(f.bridge->chronicle().back().heroes, std::vector<std::string>{"Testland"});
    } else {
      EXPECT_EQ(f.bridge->chronicle().size(), before);
    }
  }
}

TEST(Fall, ASecondFallLeavesASecondCorpse) {
  Fallen f;
  f.kill();
  // Read before the second fall, after which the ghost links to the newer body only.
  const Entity first = *f.corpse();
  f.bridge->resurrect(1.0, "Back.");
  f.kill();
  const Entity second = *f.corpse();
  EXPECT_NE(first, second);
  // The older corpse stays in the world although no ghost points to it any more.
  EXPECT_TRUE(f.world().hasComponent<Corpse>(first));
  EXPECT_TRUE(f.world().hasComponent<Corpse>(second));
  // Nothing was left to lose the second time.
  EXPECT_EQ(f.bridge->itemsLostOnDeath(), 0);
  // The first corpse still holds everything, because the hero was raised without touching it.
  EXPECT_TRUE(f.corpseRecord().items.empty());

  // Already a ghost: no third fall.
  f.bridge->checkPlayerDeath();
  // The health is still 0 here, so it is being a ghost that prevents another fall.
  EXPECT_EQ(f.corpse(), second);
}

TEST(TouchCorpse, OnlyTheLivingOwnerTakesTheBelongingsBack) {
  Fallen f;
  GameBridge& b = *f.bridge;
  // Ids and the count of worn items are taken before the fall, to show later that the very same
  // items came back and as many of them are worn.
  const auto held = f.belongings();
  const auto worn = b.equipped().size();
  f.kill();
  const Entity corpse = *f.corpse();
  const TileCoord corpseTile = b.world.getComponent<Position>(corpse)->tile;

  // Another hero only learns whose body it is.
  const auto bryn = b.addHero("Bryn", CharacterTemplate::warrior);
  // Acting makes Bryn the one who touches; the same call outside it is the owner's.
  b.acting(bryn, [&] { b.touchCorpse(corpse); });
  EXPECT_EQ(b.pendingFloatingTexts[b.pendingFloatingTexts.size() - 1],
            (FloatingTextEvent{"Corpse of Testland", corpseTile, FloatingTextStyle::info}));

  // The owner is still a ghost, so the body keeps everything and stays where it is.
  b.touchCorpse(corpse);
  EXPECT_EQ(f.lastFloat(), "Your body");
  EXPECT_EQ(b.journal().back().text, "You can't take anything from your body until you live again.");
  EXPECT_TRUE(b.world.isAlive(corpse));
  EXPECT_TRUE(f.belongings().empty());

  b.resurrect(0.5, "Alive.");
  const auto journalBefore = b.journal().size();
  b.touchCorpse(corpse);
  EXPECT_FALSE(b.world.isAlive(corpse));
  // An emptied corpse is destroyed and also noted among the recent pickups, as a rotted one is.
  EXPECT_NE(std::find(b.recentPickups.begin(), b.recentPickups.end(), corpse), b.recentPickups.end());
  EXPECT_EQ(f.belongings(), held);
  EXPECT_EQ(b.equipped().size(), worn);
  // The fall took 1 of the 7 gold, and the corpse gave back the other 6.
  EXPECT_EQ(f.gold(), 6);
  EXPECT_EQ(f.journalSince(journalBefore),
            std::vector<std::string>{"You take back your belongings and 6 gold from your body."});
}

TEST(TouchCorpse, AnEmptyBodyHasNothingOnIt) {
  // With keep in a standard world both the gold and the items stay with the hero, so the corpse
  // holds neither.
  Fallen f(GameMode::standard, DeathRule::keep);
  f.kill();
  const Entity corpse = *f.corpse();
  f.bridge->resurrect(1.0, "Alive.");
  f.bridge->touchCorpse(corpse);
  EXPECT_EQ(f.lastFloat(), "Nothing on it");
  // Touching it with nothing to take does not use the body up; it is left to rot in its time.
  EXPECT_TRUE(f.world().isAlive(corpse));
}

TEST(TouchCorpse, WornClashesGoToThePackAndTheTooHeavyToTheGround) {
  struct Case {
    const char* name;
    bool corpseHasTile;
  };
  for (const Case c : {Case{"dropped by the body", true}, Case{"carried when the body has no tile", false}}) {
    SCOPED_TRACE(c.name);
    Fallen f;
    GameBridge& b = *f.bridge;
    // The dagger can clash only if a weapon is already worn. The head slot is emptied further down
    // for the opposite case, so the cap can go straight on.
    ASSERT_TRUE(b.equipped().contains(EquipSlot::weapon));
    const Entity sword = *b.spawnItemEntity("dagger");
    const Entity cap = *b.spawnItemEntity("leather_cap");
    const Entity ore = *b.spawnItemEntity("iron_ore");
    // A full stack of ore is what makes the load too heavy.
    b.world.setComponent(StackCount{GameBridge::maxStack}, ore);
    b.equipped().erase(EquipSlot::head);

    const TileCoord tile = f.centre;
    // Built by hand without a fall: the hero is alive and may take things at once, and the record
    // holds no gold, so the journal line names none.
    const Entity corpse = b.world.createEntity();
    if (c.corpseHasTile) b.world.addComponent(Position{{tile.x + 2, tile.y}}, corpse);
    Corpse record;
    record.owner = f.body().id;
    record.ownerName = "Testland";
    // No slot is called "nowhere", so the ore listed there cannot be worn and has to be treated
    // like a pack item.
    record.equipped = {{"weapon", sword.id}, {"head", cap.id}, {"nowhere", ore.id}};
    // The ore appears twice more, next to an id that belongs to no entity. The ore must still be
    // handled once and the unknown id passed over, which the counts below would show otherwise.
    record.items = {ore.id, ore.id, 999999};
    b.world.addComponent(record, corpse);
    const auto packBefore = b.inventory().size();
    const auto journalBefore = b.journal().size();
    b.touchCorpse(corpse);

    EXPECT_EQ(b.equipped().at(EquipSlot::head).entity, cap);
    EXPECT_NE(b.equipped().at(EquipSlot::weapon).entity, sword);
    // Counts rather than finds, so an item put into the pack twice would give 2.
    const auto inPack = [&](Entity e) {
      return std::count_if(b.inventory().begin(), b.inventory().end(),
                           [&](const InventorySlot& slot) { return slot.entity == e; });
    };
    EXPECT_EQ(inPack(sword), 1);
    // The ore is dropped on the corpse's tile; where the corpse has none there is nowhere to drop
    // it, and it goes into the pack in spite of its weight.
    EXPECT_EQ(inPack(ore), c.corpseHasTile ? 0 : 1);
    // The dagger always adds one slot, and the ore a second one only when it is carried. The cap
    // adds none, since it is worn.
    EXPECT_EQ(b.inventory().size(), packBefore + (c.corpseHasTile ? 1 : 2));
    std::vector<std::string> lines{"You take back your belongings from your body."};
    if (c.corpseHasTile) {
      EXPECT_EQ(b.world.getComponent<Position>(ore)->tile, (TileCoord{tile.x + 2, tile.y}));
      EXPECT_EQ(b.world.getComponent<MapID>(ore)->map, MapID::Map::overworld);
      // An item on the ground is given 600 from the clock's 500, so what was too heavy can be
      // fetched for a while.
      EXPECT_EQ(b.world.getComponent<DespawnTimer>(ore)->expiresAt, 500 + 600);
      lines.push_back("1 items were too heavy to carry and lie on the ground.");
    } else {
      EXPECT_FALSE(b.world.hasComponent<Position>(ore));
    }
    EXPECT_EQ(f.journalSince(journalBefore), lines);
  }
}

TEST(TickCorpses, ABodyRotsAtExactlyItsTime) {
  struct Case {
    const char* name;
    bool withItems;
  };
  for (const Case c : {Case{"holding items", true}, Case{"holding only gold", false}}) {
    SCOPED_TRACE(c.name);
    Fallen f;
    GameBridge& b = *f.bridge;
    const auto held = f.belongings();
    if (!c.withItems) {
      // Both lists have to be emptied before the fall, so that the corpse gets only the 6 gold.
      b.inventory().clear();
      b.equipped().clear();
    }
    f.kill();
    const Entity corpse = *f.corpse();
    const double decaysAt = f.corpseRecord().decaysAt;
    const auto journalBefore = b.journal().size();

    // Just short of the due time the body must still be there; at exactly that time it goes.
    b.gameTime = decaysAt - 0.001;
    b.tickCorpses();
    EXPECT_TRUE(b.world.isAlive(corpse));

    b.gameTime = decaysAt;
    b.tickCorpses();
    EXPECT_FALSE(b.world.isAlive(corpse));
    EXPECT_NE(std::find(b.recentPickups.begin(), b.recentPickups.end(), corpse), b.recentPickups.end());
    if (c.withItems) {
      // Items inside the corpse are destroyed along with it and are not dropped.
      for (const EntityID id : held) EXPECT_FALSE(b.world.isAlive(Entity{id}));
    }
    // Gold alone rots away without a word; the line is written only when items were lost.
    EXPECT_EQ(f.journalSince(journalBefore),
              c.withItems ? std::vector<std::string>{"Your old body has rotted away, and everything on it is gone."}
                          : std::vector<std::string>{});
    ASSERT_TRUE(f.ghost());
    // The link is cleared with the corpse, so the ghost does not point to a destroyed entity, and
    // it stays a ghost until it is raised.
    EXPECT_EQ(f.ghost()->corpse, std::nullopt);
    EXPECT_TRUE(b.world.isAlive(f.body()));
  }
}

TEST(Resurrect, AGhostLivesAgainWithAShareOfItsHealth) {
  struct Case {
    double share;
    std::int64_t health;
  };
  // Of 100 health, 0.335 gives 33.5, which is rounded to 34. A share of 0 still gives 1, because a
  // living hero at 0 would fall again at the next check.
  for (const Case c : {Case{0.5, 50}, Case{1.0, 100}, Case{0.335, 34}, Case{0.0, 1}}) {
    SCOPED_TRACE(c.share);
    Fallen f;
    GameBridge& b = *f.bridge;
    b.hero->lastHurtBy = "Wolf";
    f.kill();
    // Set after the fall, so that the maximum is 100 whatever the template gives and each share
    // reads as a percentage.
    b.world.setComponent(Health{0, 100}, f.body());
    // Different from the 500 of the fall, so that the damage time checked below can only come from
    // the resurrection.
    b.gameTime = 640;
    b.resurrect(c.share, "You breathe again.");

    EXPECT_FALSE(f.ghost());
    EXPECT_EQ(b.world.getComponent<Health>(f.body())->current, c.health);
    EXPECT_EQ(b.lastDamageTakenTime(), 640);
    // If it were kept, a later fall from another cause would be blamed on the old slayer.
    EXPECT_EQ(b.hero->lastHurtBy, std::nullopt);
    EXPECT_EQ(b.journal().back().text, "You breathe again.");
    EXPECT_EQ(b.journal().back().kind, JournalKind::quest);
    ASSERT_TRUE(b.hero->zoneBanner);
    EXPECT_EQ(b.hero->zoneBanner->title, "Resurrected");
    EXPECT_EQ(b.hero->zoneBanner->subtitle, "You live again");
    EXPECT_FALSE(b.hero->zoneBanner->danger);
    const auto& last = b.pendingFloatingTexts[b.pendingFloatingTexts.size() - 1];
    EXPECT_EQ(last.text, "Resurrected");
    EXPECT_EQ(last.style, FloatingTextStyle::gold);
  }

  // The living are left as they are.
  Fallen alive;
  const auto lines = alive.bridge->journal().size();
  alive.bridge->resurrect(1.0, "Nothing.");
  EXPECT_EQ(alive.bridge->journal().size(), lines);
}

TEST(VisitHealer, RaisesGhostsAndRestoresTheLiving) {
  struct Case {
    const char* name;
    bool ghost;
    bool fully;
    std::string line;
    std::int64_t health;  // of 100, for a ghost
  };
  // The flag for a full healing picks both the share and the voice: half the health in the
  // healer's name, or all of it in the name of the priests, even though the same healer is passed
  // in.
  const Case cases[] = {
      {"a shrine raises a ghost", true, false, "Mother Ilse calls your spirit back into your body.", 50},
      {"the temple raises a ghost", true, true, "The priests call your spirit back into your body.", 100},
      {"the living are restored", false, false, "Mother Ilse restores you.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fallen f;
    GameBridge& b = *f.bridge;
    if (c.ghost) f.kill();
    // Must follow the kill, which needs the hero alive; it fixes the maximum at 100 for the
    // shares.
    b.world.setComponent(Health{c.ghost ? 0 : 100, 100}, f.body());
    b.visitHealer("Mother Ilse", c.fully);
    EXPECT_FALSE(f.ghost());
    EXPECT_EQ(b.journal().back().text, c.line);
    if (c.ghost) {
      EXPECT_EQ(b.world.getComponent<Health>(f.body())->current, c.health);
    } else {
      // Being restored is plain information, whereas coming back to life is written as a quest
      // line.
      EXPECT_EQ(b.journal().back().kind, JournalKind::info);
      EXPECT_EQ(f.lastFloat(), "Restored");
    }
  }
}

TEST(HeroQueries, LivingHeroesAndGhostsAround) {
  Fallen f;
  GameBridge& b = *f.bridge;
  const TileCoord c = f.centre;
  struct Other {
    const char* name;
    TileCoord offset;
    MapID::Map map;
    bool ghost;
  };
  // By Manhattan distance from the hero, Bryn is at 2, Cora at 3, and Dane and Gus at 9. Eve and
  // Finn are near enough but in a cave, so they must turn up in neither list.
  const Other others[] = {{"Bryn", {2, 0}, MapID::Map::overworld, false}, {"Cora", {0, 3}, MapID::Map::overworld, true},
                          {"Dane", {9, 0}, MapID::Map::overworld, false}, {"Eve", {1, 0}, MapID::Map::cave, false},
                          {"Finn", {1, 1}, MapID::Map::cave, true},       {"Gus", {8, 1}, MapID::Map::overworld, true}};
  std::vector<std::shared_ptr<Hero>> made;
  for (const Other& o : others) {
    const auto h = b.addHero(o.name, CharacterTemplate::warrior);
    b.acting(h, [&] { placeHero(b, {c.x + o.offset.x, c.y + o.offset.y}); });
    // Comes after placeHero, which would set the map back to the overworld.
    h->currentMap = o.map;
    if (o.ghost) b.world.setComponent(Ghost{std::nullopt, 0}, *h->entity);
    made.push_back(h);
  }
  const auto names = [](const std::vector<std::shared_ptr<Hero>>& list) {
    std::vector<std::string> out;
    for (const auto& h : list) out.push_back(h->name);
    return out;
  };
  EXPECT_EQ(names(b.otherLivingHeroes(c, 5)), (std::vector<std::string>{"Bryn"}));
  // The radius is inclusive: Dane stands at exactly 9. The current hero, on the centre tile
  // itself, is left out.
  EXPECT_EQ(names(b.otherLivingHeroes(c, 9)), (std::vector<std::string>{"Bryn", "Dane"}));
  EXPECT_EQ(names(b.otherLivingHeroes({c.x + 9, c.y}, 0)), (std::vector<std::string>{"Dane"}));
  // This query takes no tile and measures from the current hero; Cora at exactly 3 is still
  // counted.
  EXPECT_EQ(names(b.ghosts(3)), (std::vector<std::string>{"Cora"}));
  EXPECT_EQ(names(b.ghosts(9)), (std::vector<std::string>{"Cora", "Gus"}));
  // Seen from Bryn, the current hero is one of the others.
  EXPECT_EQ(b.acting(made[0], [&] { return names(b.otherLivingHeroes(c, 2)); }),
            (std::vector<std::string>{"Testland"}));
  // Without a position nobody is near.
  b.world.removeComponent<Position>(f.body());
  EXPECT_TRUE(b.ghosts(100).empty());
}

}  // namespace
}  // namespace tolvex
