// The magic and travel rules together in the shipped world, as players meet
// them: a mage's first fight and a cast lost to a blow, a rune marked and
// recalled to, a gate walked both ways until it closes, two heroes on their
// own levels of one dungeon floor, and two heroes sharing the training
// grounds without sharing a dummy.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"
#include "game/items/vendor_records.h"
#include "game/magic/magic_records.h"
#include "game/magic/travel_records.h"
#include "game/world/world_map.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;

constexpr double frame = 1.0 / 30;

TileCoord tileOf(const GameBridge& bridge, Entity entity) { return bridge.world.getComponent<Position>(entity)->tile; }

// Frames until the cooldown of the last cast has run out.
void waitOutCooldown(GameBridge& bridge) {
  for (int f = 0; f < 30 * 5 && bridge.spellCooldownRemaining() > 0; ++f) bridge.update(frame);
  ASSERT_EQ(bridge.spellCooldownRemaining(), 0);
}

// Frames until the current cast resolves.
void finishCasting(GameBridge& bridge) {
  for (int f = 0; f < 30 * 10 && bridge.hero->casting; ++f) bridge.update(frame);
  ASSERT_FALSE(bridge.hero->casting);
}

// Casts a spell through to its end, again after every fizzle; a travel
// spell is asked for first without a destination, which opens the travel
// menu, and then cast with the one chosen from it.
void castThrough(GameBridge& bridge, const std::string& spellID,
                 const std::optional<TravelTarget>& destination = std::nullopt) {
  const std::string fizzle = "The spell fizzles.";
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE(attempt);
    waitOutCooldown(bridge);
    if (destination) {
      bridge.castSpell(spellID);
      ASSERT_TRUE(bridge.hero->pendingWarpMenu);
    }
    bridge.castSpell(spellID, destination);
    EXPECT_FALSE(bridge.hero->pendingWarpMenu);
    ASSERT_TRUE(bridge.hero->casting);
    const std::int64_t fizzles = journalCount(bridge, fizzle);
    finishCasting(bridge);
    if (journalCount(bridge, fizzle) == fizzles) return;
  }
  ADD_FAILURE() << spellID << " fizzled every time.";
}

void learnFromPack(GameBridge& bridge, const std::string& scrollID, const std::string& line) {
  ASSERT_EQ(bridge.addToInventory(scrollID, 1, 0, false), 1);
  bridge.learnScroll(packIndex(bridge, scrollID));
  EXPECT_EQ(bridge.journal().back().text, line);
  EXPECT_EQ(packCount(bridge, scrollID), 0);
}

TEST(MagicInTheShippedWorld, AMagesFightAMarkedRuneARecallAndAGate) {
  auto made = newWorld(CharacterTemplate::mage);
  GameBridge& bridge = *made;
  const Entity body = heroEntity(bridge);
  const TileCoord centre = openPatch(bridge, {-300, 30}, 10);
  placeHero(bridge, centre);
  // Nothing worn, so that every blow that lands is felt; trained to the cap
  // so that magery makes no gain draw; deep reserves for a long day.
  bridge.equipped().clear();
  auto skills = *bridge.world.getComponent<Skills>(body);
  skills.set(SkillID::magery, 100);
  bridge.world.setComponent(skills, body);
  bridge.world.setComponent(Health{1000, 1000}, body);
  bridge.world.setComponent(Mana{1000, 1000}, body);
  bridge.world.setComponent(Gold{2000}, body);
  for (const char* reagent : {"glimmer_pearl", "frost_lotus"}) ASSERT_EQ(bridge.stowInPack(reagent, 20, 0), 20);

  // The wizard sells the blank rune and the reagents of travel.
  bridge.openVendor("mage", std::nullopt);
  for (const char* card : {"rune_blank", "bloodcap", "moonpetal"}) {
    SCOPED_TRACE(card);
    const auto offers = bridge.activeVendorItems();
    const auto offer = std::find_if(offers.begin(), offers.end(), [&](const ShopItem& o) { return o.cardID == card; });
    ASSERT_NE(offer, offers.end());
    const std::int64_t want = std::string(card) == "rune_blank" ? 1 : 20;
    const std::int64_t had = packCount(bridge, card);
    ASSERT_TRUE(bridge.buyShopItem(*offer, want));
    EXPECT_EQ(packCount(bridge, card), had + want);
  }
  bridge.setPendingShopOpen(false);

  learnFromPack(bridge, "scroll_mark", "You inscribe Mark (Circle 4) into your spellbook.");
  learnFromPack(bridge, "scroll_recall", "You inscribe Recall (Circle 4) into your spellbook.");
  learnFromPack(bridge, "scroll_gate_travel", "You inscribe Gate Travel (Circle 6) into your spellbook.");
  ASSERT_TRUE(bridge.knowsSpell("spark"));

  // A brushwolf comes for the mage, who sparks it down; one of its blows is
  // lined up to land on a cast under way and break it.
  const Entity wolf = creatureAt(bridge, "brushwolf", {centre.x + 3, centre.y});
  const std::string broken = "The blow breaks your concentration. Spark is lost.";
  const double breakChance = bridge.interruptChance(*bridge.content.spell("spark"));
  const double dodgeChance = static_cast<double>(bridge.playerStats().dex) / 1000;
  const Attack bite = *bridge.world.getComponent<Attack>(wolf);
  const std::int64_t ashroot = packCount(bridge, "ashroot");
  int casts = 0;
  for (int f = 0; f < 30 * 180 && bridge.world.isAlive(wolf); ++f) {
    if (!bridge.hero->casting && bridge.spellCooldownRemaining() == 0) {
      bridge.castSpell("spark");
      if (bridge.hero->casting) ++casts;
    }
    const auto ai = bridge.world.getComponent<CreatureAI>(wolf);
    const bool biteDue = ai && bridge.gameTime + frame - ai->lastAttackTime >= ai->attackInterval;
    if (journalCount(bridge, broken) == 0 && bridge.hero->casting &&
        bridge.hero->casting->endsAt > bridge.gameTime + frame && biteDue &&
        tileOf(bridge, wolf).manhattan(heroTile(bridge)) == 1) {
      advanceUntil(bridge.world.rng, [&](SeededRNG& r) {
        return r.nextInt(bite.min, bite.max) > 0 && !r.nextBool(dodgeChance) && r.nextBool(breakChance);
      });
    }
    bridge.update(frame);
  }
  ASSERT_FALSE(bridge.world.isAlive(wolf));
  EXPECT_TRUE(journalHas(bridge, "You have slain the Brushwolf."));
  // The chance of a blow breaking a cast at this magery is small; at least
  // the lined-up one did.
  EXPECT_GE(journalCount(bridge, broken), 1);
  EXPECT_GE(casts, 3);
  // Every cast begun took its ashroot, the broken one too.
  EXPECT_EQ(packCount(bridge, "ashroot"), ashroot - casts);
  finishCasting(bridge);

  // The rune takes the name of the place it is marked at.
  castThrough(bridge, "mark");
  EXPECT_EQ(packCount(bridge, "rune_blank"), 0);
  const Entity rune = bridge.inventory()[static_cast<std::size_t>(packIndex(bridge, "rune_marked"))].entity;
  const auto mark = bridge.world.getComponent<RuneMark>(rune);
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->map, MapID::Map::overworld);
  EXPECT_EQ(mark->tile, centre);
  EXPECT_TRUE(journalHas(bridge, "The rune grows warm. It is marked with " + mark->place + "."));

  // Away to the Mirefen waystone, which attunes a hero who walks into it.
  const TileCoord mirefen{4, -20};
  ASSERT_FALSE(bridge.hero->attunedWaystones.contains("ws_mirefen"));
  bridge.generateChunksAround(mirefen, 1);
  placeHero(bridge, {mirefen.x, mirefen.y - 1});
  bridge.movePlayerToward(mirefen);
  ASSERT_TRUE(bridge.hero->attunedWaystones.contains("ws_mirefen"));
  EXPECT_TRUE(journalStartsWith(bridge, "You attune to the Mirefen Waystone"));
  EXPECT_FALSE(bridge.hero->pendingWarpMenu);
  // The marsh's creatures are sent off, so that no blow breaks the casts here.
  std::vector<Entity> marshCreatures;
  bridge.world.tileIndex().forEachNear(MapID::Map::overworld, mirefen, 20, [&](Entity entity, TileCoord) {
    if (bridge.world.hasComponent<CreatureInfo>(entity)) marshCreatures.push_back(entity);
  });
  for (const Entity creature : marshCreatures) {
    if (bridge.world.isAlive(creature)) bridge.world.destroyEntity(creature);
  }

  // Recall: the travel menu lists the rune, and the cast takes the mage home.
  waitOutCooldown(bridge);
  bridge.castSpell("recall");
  ASSERT_TRUE(bridge.hero->pendingWarpMenu);
  EXPECT_EQ(bridge.hero->warpSource, WarpSource::spell);
  const auto runes = bridge.runeDestinations();
  ASSERT_EQ(runes.size(), 1u);
  EXPECT_EQ(runes.front().target, TravelTarget::rune(rune.id));
  castThrough(bridge, "recall", TravelTarget::rune(rune.id));
  EXPECT_EQ(heroTile(bridge), centre);
  EXPECT_EQ(bridge.hero->currentMap, MapID::Map::overworld);
  EXPECT_TRUE(journalHas(bridge, "The world blurs, and you step out at " + mark->place + "."));

  // A gate to the waystone opens beside the mage.
  const std::string opened =
      "A shimmering gate to Mirefen Waystone tears open beside you. It will hold for 30 seconds.";
  castThrough(bridge, "gate_travel", TravelTarget::waystone("ws_mirefen"));
  ASSERT_TRUE(journalHas(bridge, opened));
  const double closesAt = bridge.gameTime + GameBridge::gateSeconds;
  // The near portal is the one that leads to the waystone.
  std::optional<Entity> nearPortal;
  bridge.world.eachSorted<GatePortal, Position>([&](Entity portal, const GatePortal& leads, const Position&) {
    if (leads.destName == "Mirefen Waystone") nearPortal = portal;
  });
  ASSERT_TRUE(nearPortal);
  const TileCoord nearTile = tileOf(bridge, *nearPortal);
  EXPECT_EQ(nearTile.distance(centre), 1);
  EXPECT_EQ(bridge.findGate(nearTile), nearPortal);
  const GatePortal leadsOut = *bridge.world.getComponent<GatePortal>(*nearPortal);
  EXPECT_EQ(leadsOut.destName, "Mirefen Waystone");
  const auto farPortal = bridge.findGate(leadsOut.destTile, MapID::Map::overworld);
  ASSERT_TRUE(farPortal);
  const GatePortal leadsHome = *bridge.world.getComponent<GatePortal>(*farPortal);
  EXPECT_EQ(leadsHome.destTile, nearTile);
  EXPECT_NEAR(leadsHome.closesAt, closesAt, 1e-9);

  // Through it and out by the waystone...
  EXPECT_TRUE(bridge.movePlayerToward(nearTile).isNone());
  EXPECT_EQ(heroTile(bridge).distance(leadsOut.destTile), 1);
  EXPECT_TRUE(journalHas(bridge, "You step through the gate and out at Mirefen Waystone."));
  // ...and back through the far portal, which leads home.
  bridge.update(frame);
  EXPECT_TRUE(bridge.movePlayerToward(leadsOut.destTile).isNone());
  EXPECT_EQ(heroTile(bridge).distance(nearTile), 1);
  EXPECT_TRUE(journalHas(bridge, "You step through the gate and out at " + leadsHome.destName + "."));

  // The gate stands until its thirty seconds are up, and then it is gone.
  while (bridge.gameTime < closesAt - 0.5) bridge.update(frame);
  EXPECT_TRUE(bridge.world.isAlive(*nearPortal));
  EXPECT_TRUE(bridge.world.isAlive(*farPortal));
  while (bridge.gameTime < closesAt + 1.1) bridge.update(frame);
  EXPECT_FALSE(bridge.world.isAlive(*nearPortal));
  EXPECT_FALSE(bridge.world.isAlive(*farPortal));
  EXPECT_EQ(bridge.findGate(nearTile), std::nullopt);
  const TileCoord before = heroTile(bridge);
  bridge.movePlayerToward(nearTile);
  EXPECT_EQ(bridge.hero->currentMap, MapID::Map::overworld);
  EXPECT_LE(heroTile(bridge).distance(before), 1);
}

// The living entities of a hero's level that have a component.
template <class T>
std::vector<Entity> levelWith(const GameBridge& bridge, const Hero& of) {
  std::vector<Entity> out;
  for (const Entity e : of.currentCaveEntities) {
    if (bridge.world.isAlive(e) && bridge.world.hasComponent<T>(e)) out.push_back(e);
  }
  return out;
}

TEST(MagicInTheShippedWorld, TwoHeroesOnOneDungeonFloorEachOnALevelOfItsOwn) {
  auto made = newWorld();
  GameBridge& bridge = *made;
  const std::shared_ptr<Hero> ann = bridge.hero;
  const std::shared_ptr<Hero> bryn = bridge.addHero("Bryn", CharacterTemplate::warrior);

  // Both walk into the entrance of Hollowmere Barrow.
  const DungeonDefinition* barrow = bridge.overworld.map.dungeonWithID("hollowmere_barrow");
  ASSERT_NE(barrow, nullptr);
  const TileCoord entranceTile = barrow->tile();
  bridge.generateChunksAround(entranceTile, 1);
  std::optional<TileCoord> stand;
  for (const TileCoord next : entranceTile.neighbors()) {
    if (!stand && bridge.overworld.map.isPassable(next) && !bridge.findObstacle(next, MapID::Map::overworld) &&
        !bridge.findLandmark(next)) {
      stand = next;
    }
  }
  ASSERT_TRUE(stand);
  for (const auto& h : {ann, bryn}) {
    SCOPED_TRACE(h->name);
    bridge.acting(h, [&] {
      placeHero(bridge, *stand);
      bridge.world.setComponent(Health{5000, 5000}, heroEntity(bridge));
      bridge.movePlayerToward(entranceTile);
      EXPECT_TRUE(journalStartsWith(bridge, "You descend into Hollowmere Barrow ("));
    });
    EXPECT_EQ(h->currentMap, MapID::Map::cave);
    EXPECT_EQ(h->activeDungeonID, "hollowmere_barrow");
    EXPECT_EQ(h->caveCurrentDepth, 1);
  }
  // One floor plan, laid out twice.
  ASSERT_EQ(ann->caveFloorTiles, bryn->caveFloorTiles);
  const TileCoord arrival = tileOf(bridge, *ann->entity);
  EXPECT_EQ(tileOf(bridge, *bryn->entity), arrival);

  const auto holds = [](const Hero& h, std::optional<Entity> e) { return e && h.currentCaveEntities.contains(*e); };
  // Whatever stands on one level is found by its own hero and never by the
  // other, who finds only its own there or nothing.
  for (const auto& pair : {std::pair{ann, bryn}, std::pair{bryn, ann}}) {
    const std::shared_ptr<Hero>& self = pair.first;
    const std::shared_ptr<Hero>& other = pair.second;
    SCOPED_TRACE(self->name);
    const auto creatures = levelWith<CreatureAI>(bridge, *self);
    ASSERT_FALSE(creatures.empty());
    for (const Entity creature : creatures) {
      const TileCoord at = tileOf(bridge, creature);
      EXPECT_TRUE(holds(*self, bridge.acting(self, [&] { return bridge.findHostile(at); })));
      EXPECT_TRUE(holds(*self, bridge.acting(self, [&] { return bridge.cardEntityAt(at); })));
      const auto seen = bridge.acting(other, [&] { return bridge.findHostile(at); });
      EXPECT_TRUE(!seen || holds(*other, seen));
      const auto meant = bridge.acting(other, [&] { return bridge.cardEntityAt(at); });
      EXPECT_TRUE(!meant || holds(*other, meant));
    }
  }

  // Ore Ann drops lies on Ann's level alone.
  const TileCoord dropTile = [&] {
    for (const TileCoord next : arrival.neighbors()) {
      if (ann->caveFloorTiles.contains(next) && bridge.acting(ann, [&] { return bridge.isTileFree(next); }) &&
          bridge.acting(bryn, [&] { return bridge.isTileFree(next); })) {
        return next;
      }
    }
    ADD_FAILURE() << "No free floor beside the arrival.";
    return arrival;
  }();
  bridge.acting(ann, [&] { bridge.dropOnGround("iron_ore", 1, 0, dropTile); });
  const Entity ore = ann->currentCaveEntities.entities().back();
  ASSERT_EQ(bridge.world.getComponent<CardIdentity>(ore)->definitionID, "iron_ore");
  const TileCoord oreTile = tileOf(bridge, ore);
  EXPECT_EQ(bridge.acting(ann, [&] { return bridge.cardEntityAt(oreTile); }), ore);
  EXPECT_EQ(bridge.acting(bryn, [&] { return bridge.cardEntityAt(oreTile); }), std::nullopt);
  const std::int64_t brynOre = bridge.acting(bryn, [&] { return packCount(bridge, "iron_ore"); });
  bridge.acting(bryn, [&] { bridge.pickUpCardsAt(oreTile); });
  EXPECT_EQ(bridge.acting(bryn, [&] { return packCount(bridge, "iron_ore"); }), brynOre);
  EXPECT_TRUE(bridge.world.isAlive(ore));
  const std::int64_t annOre = bridge.acting(ann, [&] { return packCount(bridge, "iron_ore"); });
  bridge.acting(ann, [&] { bridge.pickUpCardsAt(oreTile); });
  EXPECT_EQ(bridge.acting(ann, [&] { return packCount(bridge, "iron_ore"); }), annOre + 1);

  // Each level has its own way down on the same tile; were Bryn's gone,
  // Ann's would not serve him.
  const auto annsWay = levelWith<CaveDescentPassage>(bridge, *ann);
  const auto brynsWay = levelWith<CaveDescentPassage>(bridge, *bryn);
  ASSERT_EQ(annsWay.size(), 1u);
  ASSERT_EQ(brynsWay.size(), 1u);
  const TileCoord way = tileOf(bridge, annsWay.front());
  EXPECT_EQ(tileOf(bridge, brynsWay.front()), way);
  EXPECT_TRUE(bridge.acting(ann, [&] { return bridge.hasCaveDescentPassage(way); }));
  EXPECT_TRUE(bridge.acting(bryn, [&] { return bridge.hasCaveDescentPassage(way); }));
  bridge.world.destroyEntity(brynsWay.front());
  EXPECT_TRUE(bridge.acting(ann, [&] { return bridge.hasCaveDescentPassage(way); }));
  EXPECT_FALSE(bridge.acting(bryn, [&] { return bridge.hasCaveDescentPassage(way); }));

  // With every generated creature gone, a rat of one level beside both
  // heroes bites its own hero only, frame after frame.
  for (const auto& h : {ann, bryn}) {
    for (const Entity creature : levelWith<CreatureAI>(bridge, *h)) bridge.world.destroyEntity(creature);
  }
  for (const auto& pair : {std::pair{ann, bryn}, std::pair{bryn, ann}}) {
    const std::shared_ptr<Hero>& holder = pair.first;
    const std::shared_ptr<Hero>& other = pair.second;
    SCOPED_TRACE(holder->name);
    for (const auto& h : {ann, bryn}) bridge.world.setComponent(Health{5000, 5000}, *h->entity);
    const Entity rat = bridge.acting(holder, [&] {
      return *bridge.spawnCreature("burrow_rat", dropTile, MapID::Map::cave, std::nullopt, std::nullopt, false);
    });
    const Entity otherBody = *other->entity;
    const Health otherHealth = *bridge.world.getComponent<Health>(otherBody);
    const double otherHurt = other->lastDamageTakenTime;
    const double start = bridge.gameTime;
    for (int f = 0; f < 30 * 15; ++f) {
      bridge.update(frame);
      for (const auto& event : bridge.pendingCreatureAttacks) EXPECT_EQ(event.creature, rat);
      bridge.discardSceneEvents();
    }
    EXPECT_GT(holder->lastDamageTakenTime, start);
    EXPECT_EQ(other->lastDamageTakenTime, otherHurt);
    EXPECT_EQ(bridge.world.getComponent<Health>(otherBody)->current, otherHealth.current);
    bridge.world.destroyEntity(rat);
  }
}

TEST(MagicInTheShippedWorld, TwoHeroesInTheTrainingGroundsEachGetTheirOwnDummyBack) {
  auto made = newWorld();
  GameBridge& bridge = *made;
  const std::shared_ptr<Hero> ann = bridge.hero;
  const std::shared_ptr<Hero> bryn = bridge.addHero("Bryn", CharacterTemplate::warrior);
  const TileCoord spot = GameBridge::trainingSpots[0].tile;
  ASSERT_EQ(GameBridge::trainingSpots[0].cardID, "training_dummy");

  // Both go into town and through the training building's door, each
  // striking hard enough to fell a dummy at a blow.
  for (const auto& h : {ann, bryn}) {
    SCOPED_TRACE(h->name);
    bridge.acting(h, [&] {
      bridge.transitionToCity();
      bridge.world.setComponent(Position{{GameBridge::trainingDoorTile.x + 1, GameBridge::trainingDoorTile.y}},
                                heroEntity(bridge));
      EXPECT_TRUE(bridge.movePlayerToward(GameBridge::trainingDoorTile).isNone());
      EXPECT_TRUE(bridge.inTrainingGrounds());
      bridge.world.setComponent(Attack{400, 400, 0, 0.0}, heroEntity(bridge));
    });
  }

  const auto dummyOf = [&](const Hero& h) -> std::optional<Entity> {
    for (const Entity e : levelWith<CreatureInfo>(bridge, h)) {
      const auto info = bridge.world.getComponent<CreatureInfo>(e);
      const auto health = bridge.world.getComponent<Health>(e);
      if (info->homeTile == spot && health && !health->isDead()) return e;
    }
    return std::nullopt;
  };
  const auto fell = [&](const std::shared_ptr<Hero>& h) {
    const Entity dummy = *dummyOf(*h);
    bridge.acting(h, [&] {
      // Down the middle aisle, clear of the practice nodes, then along the
      // row in front of the dummies.
      for (const TileCoord waypoint : {TileCoord{0, spot.y - 1}, TileCoord{spot.x, spot.y - 1}}) {
        for (int step = 0; step < 20 && heroTile(bridge) != waypoint; ++step) bridge.movePlayerToward(waypoint);
        ASSERT_EQ(heroTile(bridge), waypoint);
      }
      for (int blow = 0; blow < 60 && !bridge.world.getComponent<Health>(dummy).value_or(Health{}).isDead(); ++blow) {
        EXPECT_TRUE(bridge.movePlayerToward(spot).isBumped());
      }
      EXPECT_TRUE(journalHas(bridge, "You knock the Training Dummy down. It will be back on its feet shortly."));
    });
    EXPECT_EQ(dummyOf(*h), std::nullopt);
  };
  // Frames until a hero's table first holds the spot: the world second that
  // sees it empty. Its due time, six seconds on.
  const auto seenEmpty = [&](const Hero& h) -> std::optional<double> {
    for (int f = 0; f < 30 * 3; ++f) {
      bridge.update(frame);
      if (const auto due = h.trainingRespawnAt.find(spot); due != h.trainingRespawnAt.end()) {
        EXPECT_DOUBLE_EQ(due->second, bridge.gameTime + GameBridge::trainingRespawnDelay);
        return due->second;
      }
    }
    ADD_FAILURE() << "No world second saw the spot empty.";
    return std::nullopt;
  };

  fell(ann);
  ASSERT_TRUE(dummyOf(*bryn));
  const auto annDue = seenEmpty(*ann);
  ASSERT_TRUE(annDue);
  EXPECT_TRUE(bryn->trainingRespawnAt.empty());
  // Bryn's dummy falls a few seconds after Ann's.
  while (bridge.gameTime < *annDue - 3) bridge.update(frame);
  ASSERT_FALSE(dummyOf(*ann));
  fell(bryn);
  const auto brynDue = seenEmpty(*bryn);
  ASSERT_TRUE(brynDue);
  EXPECT_GT(*brynDue, *annDue);

  // Each dummy comes back at the first world second past its own due time,
  // and not a frame before.
  struct Back {
    std::shared_ptr<Hero> hero;
    double due;
    std::optional<double> at;
  };
  Back backs[] = {{ann, *annDue, std::nullopt}, {bryn, *brynDue, std::nullopt}};
  for (int f = 0; f < 30 * 15 && !(backs[0].at && backs[1].at); ++f) {
    bridge.update(frame);
    for (Back& back : backs) {
      if (!back.at && dummyOf(*back.hero)) back.at = bridge.gameTime;
    }
  }
  for (const Back& back : backs) {
    SCOPED_TRACE(back.hero->name);
    ASSERT_TRUE(back.at);
    EXPECT_GE(*back.at, back.due);
    EXPECT_LT(*back.at, back.due + 1.1);
    const Entity dummy = *dummyOf(*back.hero);
    EXPECT_EQ(tileOf(bridge, dummy), spot);
    EXPECT_EQ(bridge.world.getComponent<CardIdentity>(dummy)->definitionID, "training_dummy");
    EXPECT_FALSE(back.hero->trainingRespawnAt.contains(spot));
  }
  EXPECT_GT(*backs[1].at, *backs[0].at);
}

}  // namespace
}  // namespace tolvex
