// Private cave levels: two heroes underground on the same coordinates, each
// on a level of its own, never see, touch or meet what is on the other's.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"

namespace tolvex {
namespace {

using testing::newWorld;
using testing::packCount;

// Where both heroes stand, and the tile beside them where things are put.
constexpr TileCoord spot{0, 0};
constexpr TileCoord beside{1, 0};

struct TwoLevels {
  std::unique_ptr<GameBridge> bridge = newWorld();
  std::shared_ptr<Hero> ann;
  std::shared_ptr<Hero> bryn;

  TwoLevels() {
    ann = bridge->hero;
    bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
    goDown(*ann, spot);
    goDown(*bryn, spot);
    bridge->gameTime = 100;
  }

  GameBridge& b() { return *bridge; }

  // The hero underground on a floor of 9 × 9 tiles around the spot.
  void goDown(Hero& h, TileCoord at) {
    h.currentMap = MapID::Map::cave;
    h.activeDungeonID = "greenwood_den";
    h.caveFloorTiles.clear();
    for (std::int64_t x = -4; x <= 4; ++x) {
      for (std::int64_t y = -4; y <= 4; ++y) h.caveFloorTiles.insert({x, y});
    }
    bridge->world.setComponent(Position{at}, *h.entity);
  }

  // A bare entity on the cave map, on a hero's level.
  Entity thing(const std::shared_ptr<Hero>& of, TileCoord tile) {
    const Entity entity = bridge->world.createEntity();
    bridge->world.addComponent(Position{tile}, entity);
    bridge->world.addComponent(MapID{MapID::Map::cave}, entity);
    of->currentCaveEntities.push_back(entity);
    return entity;
  }

  Entity wolf(const std::shared_ptr<Hero>& of, TileCoord tile) {
    return bridge->acting(of, [&] {
      return *bridge->spawnCreature("brushwolf", tile, MapID::Map::cave, std::nullopt, std::nullopt, false);
    });
  }

  // An item lying on a hero's level, put down by the item rules.
  Entity lying(const std::shared_ptr<Hero>& of, const std::string& card, TileCoord tile) {
    bridge->acting(of, [&] { bridge->dropOnGround(card, 1, 0, tile); });
    return of->currentCaveEntities.entities().back();
  }

  TileCoord tileOf(Entity entity) const { return bridge->world.getComponent<Position>(entity)->tile; }

  template <class Work>
  decltype(auto) as(const std::shared_ptr<Hero>& who, Work&& work) {
    return bridge->acting(who, std::forward<Work>(work));
  }
};

TEST(PrivateLevels, AnEntityBelongsToTheLevelThatHoldsIt) {
  TwoLevels t;
  GameBridge& b = t.b();
  const Entity anns = t.thing(t.ann, beside);
  const Entity bryns = t.thing(t.bryn, beside);
  const Entity stray = b.world.createEntity();
  b.world.addComponent(Position{beside}, stray);
  b.world.addComponent(MapID{MapID::Map::cave}, stray);
  const Entity above = b.world.createEntity();
  b.world.addComponent(Position{beside}, above);
  b.world.addComponent(MapID{MapID::Map::overworld}, above);
  const Entity unmapped = b.world.createEntity();
  b.world.addComponent(Position{beside}, unmapped);

  struct Case {
    const char* name;
    Entity entity;
    bool forAnn;
    bool forBryn;
    std::shared_ptr<Hero> holder;
  };
  const Case cases[] = {
      {"Ann's level", anns, true, false, t.ann},
      {"Bryn's level", bryns, false, true, t.bryn},
      {"no hero's level", stray, false, false, nullptr},
      {"the overworld", above, true, true, nullptr},
      {"no map at all", unmapped, true, true, nullptr},
      // Bodies carry no MapID: each stands on its own hero's level.
      {"Ann's body", *t.ann->entity, true, false, nullptr},
      {"Bryn's body", *t.bryn->entity, false, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t.as(t.ann, [&] { return b.onHeroLevel(c.entity); }), c.forAnn);
    EXPECT_EQ(t.as(t.bryn, [&] { return b.onHeroLevel(c.entity); }), c.forBryn);
    EXPECT_EQ(b.levelHolder(c.entity), c.holder);
  }

  // Back on the overworld, Ann's body is there for anyone to see, and her
  // old level no longer answers to her.
  t.ann->currentMap = MapID::Map::overworld;
  EXPECT_TRUE(t.as(t.bryn, [&] { return b.onHeroLevel(*t.ann->entity); }));
  EXPECT_EQ(b.levelHolder(anns), nullptr);
}

TEST(PrivateLevels, TileLookupsFindOnlyTheActingHerosLevel) {
  using Make = std::function<Entity(TwoLevels&, const std::shared_ptr<Hero>&)>;
  using Find = std::function<std::optional<Entity>(GameBridge&)>;
  struct Case {
    const char* name;
    Make make;
    Find find;
    bool blocks;  // keeps the tile from being free
  };
  const auto rock = [](TwoLevels& t, const std::shared_ptr<Hero>& of) {
    const Entity e = t.thing(of, beside);
    t.b().world.addComponent(Durability{5, 5, 0}, e);
    return e;
  };
  const auto shrine = [](TwoLevels& t, const std::shared_ptr<Hero>& of) {
    const Entity e = t.thing(of, beside);
    t.b().world.addComponent(Landmark{"healer", "shrine", std::nullopt}, e);
    return e;
  };
  const auto corpse = [](TwoLevels& t, const std::shared_ptr<Hero>& of) {
    const Entity e = t.thing(of, beside);
    t.b().world.addComponent(Corpse{}, e);
    return e;
  };
  const Case cases[] = {
      {"an obstacle", rock, [](GameBridge& b) { return b.findObstacle(beside); }, true},
      {"a landmark as a landmark", shrine, [](GameBridge& b) { return b.findLandmark(beside); }, true},
      {"a landmark as an obstacle", shrine, [](GameBridge& b) { return b.findObstacle(beside); }, true},
      {"a hostile creature", [](TwoLevels& t, const std::shared_ptr<Hero>& of) { return t.wolf(of, beside); },
       [](GameBridge& b) { return b.findHostile(beside); }, true},
      {"the card a player means: a creature",
       [](TwoLevels& t, const std::shared_ptr<Hero>& of) { return t.wolf(of, beside); },
       [](GameBridge& b) { return b.cardEntityAt(beside); }, true},
      {"the card a player means: an item",
       [](TwoLevels& t, const std::shared_ptr<Hero>& of) { return t.lying(of, "iron_ore", beside); },
       [](GameBridge& b) { return b.cardEntityAt(beside); }, false},
      {"a corpse", corpse, [](GameBridge& b) { return b.findCorpse(beside); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoLevels t;
    GameBridge& b = t.b();
    // Ann's is made first: the lower id, which a lookup by lowest id would
    // otherwise hand to Bryn.
    const Entity anns = c.make(t, t.ann);
    EXPECT_EQ(t.as(t.ann, [&] { return c.find(b); }), anns);
    EXPECT_EQ(t.as(t.bryn, [&] { return c.find(b); }), std::nullopt);
    EXPECT_EQ(t.as(t.ann, [&] { return b.isTileFree(beside); }), !c.blocks);
    EXPECT_TRUE(t.as(t.bryn, [&] { return b.isTileFree(beside); }));

    const Entity bryns = c.make(t, t.bryn);
    EXPECT_EQ(t.as(t.ann, [&] { return c.find(b); }), anns);
    EXPECT_EQ(t.as(t.bryn, [&] { return c.find(b); }), bryns);
  }
}

TEST(PrivateLevels, StepsPassThroughWhatStandsOnAnotherLevel) {
  TwoLevels t;
  GameBridge& b = t.b();
  const Entity wolf = t.wolf(t.ann, beside);
  const Entity anns = t.lying(t.ann, "iron_ore", {0, 1});
  t.lying(t.bryn, "iron_ore", {0, 1});
  const std::int64_t annOre = t.as(t.ann, [&] { return packCount(b, "iron_ore"); });
  const std::int64_t brynOre = t.as(t.bryn, [&] { return packCount(b, "iron_ore"); });

  // Bryn walks onto the wolf's tile: on her level it is empty ground.
  EXPECT_EQ(t.as(t.bryn, [&] { return b.movePlayerToward(beside); }), MoveResult::moved(beside));
  // Ann runs into it.
  const MoveResult bump = t.as(t.ann, [&] { return b.movePlayerToward(beside); });
  EXPECT_FALSE(bump.isMoved());
  EXPECT_EQ(t.tileOf(*t.ann->entity), spot);
  EXPECT_EQ(t.ann->currentTarget, wolf);

  // Stepping onto the ore picks up one's own, never the other level's.
  t.as(t.bryn, [&] { b.movePlayerToward({1, 1}); });
  t.as(t.bryn, [&] { b.movePlayerToward({0, 1}); });
  EXPECT_EQ(t.tileOf(*t.bryn->entity), (TileCoord{0, 1}));
  EXPECT_EQ(t.as(t.bryn, [&] { return packCount(b, "iron_ore"); }), brynOre + 1);
  EXPECT_TRUE(b.world.isAlive(anns));
  EXPECT_EQ(t.tileOf(anns), (TileCoord{0, 1}));
  EXPECT_TRUE(t.ann->currentCaveEntities.contains(anns));

  t.as(t.ann, [&] { b.pickUpCardsAt({0, 1}); });
  EXPECT_EQ(t.as(t.ann, [&] { return packCount(b, "iron_ore"); }), annOre + 1);
  EXPECT_FALSE(t.ann->currentCaveEntities.contains(anns));
}

TEST(PrivateLevels, ACreatureActsOnlyTowardTheHeroOfItsLevel) {
  struct Case {
    const char* name;
    bool annsWolf;
  };
  const Case cases[] = {{"Ann's wolf", true}, {"Bryn's wolf", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoLevels t;
    GameBridge& b = t.b();
    const auto& holder = c.annsWolf ? t.ann : t.bryn;
    const auto& other = c.annsWolf ? t.bryn : t.ann;
    const Entity wolf = t.wolf(holder, beside);

    b.processCreatureAI();
    EXPECT_EQ(holder->lastDamageTakenTime, b.gameTime);
    EXPECT_LT(other->lastDamageTakenTime, 0);
    ASSERT_EQ(b.pendingCreatureAttacks.size(), 1u);
    EXPECT_EQ(b.pendingCreatureAttacks[0].creature, wolf);

    // Even asked to strike the other hero directly, it cannot reach it.
    const auto health = b.world.getComponent<Health>(*other->entity)->current;
    t.as(other, [&] { b.creatureAttackPlayer(wolf, beside); });
    EXPECT_EQ(b.pendingCreatureAttacks.size(), 1u);
    EXPECT_EQ(b.world.getComponent<Health>(*other->entity)->current, health);
    EXPECT_LT(other->lastDamageTakenTime, 0);
  }
}

TEST(PrivateLevels, ACreatureChasesItsHeroPastAnotherLevelsHeroAndObstacles) {
  TwoLevels t;
  GameBridge& b = t.b();
  // Ann three tiles off; Bryn, and a rock of Bryn's level, on the one tile
  // the wolf can take toward her.
  t.goDown(*t.ann, {4, 0});
  t.goDown(*t.bryn, {2, 0});
  const Entity rock = t.thing(t.bryn, {2, 0});
  b.world.addComponent(Durability{5, 5, 0}, rock);
  const Entity wolf = t.wolf(t.ann, beside);

  b.processCreatureAI();
  EXPECT_EQ(t.tileOf(wolf), (TileCoord{2, 0}));
  EXPECT_TRUE(b.pendingCreatureAttacks.empty());

  // Next to Bryn with Ann out of reach, it does not strike Bryn.
  t.goDown(*t.ann, {-20, 0});
  t.ann->caveFloorTiles.insert({-20, 0});
  t.goDown(*t.bryn, {3, 0});
  b.gameTime += 10;
  b.processCreatureAI();
  EXPECT_TRUE(b.pendingCreatureAttacks.empty());
  EXPECT_LT(t.bryn->lastDamageTakenTime, 0);
}

TEST(PrivateLevels, HeroesUndergroundNeverMeet) {
  struct Case {
    const char* name;
    MapID::Map map;
    bool meet;
  };
  const Case cases[] = {{"on the overworld", MapID::Map::overworld, true}, {"underground", MapID::Map::cave, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoLevels t;
    GameBridge& b = t.b();
    const auto cara = b.addHero("Cara", CharacterTemplate::warrior);
    // Ann a step away from the others, so that their tile is not hers.
    for (const auto& h : {t.ann, t.bryn, cara}) {
      t.goDown(*h, h == t.ann ? TileCoord{0, -1} : spot);
      h->currentMap = c.map;
    }
    b.world.setComponent(Ghost{std::nullopt, 0}, *cara->entity);

    const auto names = [](const std::vector<std::shared_ptr<Hero>>& list) {
      std::vector<std::string> out;
      for (const auto& h : list) out.push_back(h->name);
      return out;
    };
    const std::vector<std::string> others = c.meet ? std::vector<std::string>{"Bryn"} : std::vector<std::string>{};
    const std::vector<std::string> spirits = c.meet ? std::vector<std::string>{"Cara"} : std::vector<std::string>{};
    EXPECT_EQ(names(b.otherLivingHeroes(spot, 5)), others);
    EXPECT_EQ(names(b.ghosts(5)), spirits);
    EXPECT_EQ(b.heroTiles(c.map).size(), c.meet ? 3u : 1u);
    EXPECT_EQ(b.heroTiles(c.map).front().first, t.ann);
    EXPECT_EQ(b.meets(*t.bryn), c.meet);
    // Underground a creature of Ann's level may step where Bryn stands.
    if (!c.meet) {
      EXPECT_TRUE(b.creatureCanEnter(spot, TileSet{}));
    }
    EXPECT_EQ(b.onHeroLevel(*t.bryn->entity), c.meet);

    // A kill underground is shared with no one from another level, whatever
    // the creature's record of who hurt it says.
    const Entity wolf = c.meet ? *b.spawnCreature("brushwolf", beside, c.map, std::nullopt, std::nullopt, false)
                               : t.wolf(t.ann, beside);
    Contributors hurt;
    hurt.damage[t.ann->entity->id] = 5;
    hurt.damage[t.bryn->entity->id] = 5;
    b.world.setComponent(hurt, wolf);
    EXPECT_EQ(b.killParticipants(wolf, beside).size(), c.meet ? 2u : 1u);
  }
}

TEST(PrivateLevels, LootThatFallsUndergroundLiesOnTheLevel) {
  struct Case {
    const char* name;
    const char* card;
  };
  const Case cases[] = {{"a stack", "iron_ore"}, {"a piece of equipment", "iron_sword"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoLevels t;
    GameBridge& b = t.b();
    // Too laden to take anything more.
    t.as(t.ann, [&] { b.stowInPack("iron_ore", 1000, 0); });
    const std::size_t before = t.ann->currentCaveEntities.size();
    t.as(t.ann, [&] { b.awardLoot(c.card, 1, 1, false, beside); });

    ASSERT_EQ(t.ann->currentCaveEntities.size(), before + 1);
    const Entity fallen = t.ann->currentCaveEntities.entities().back();
    EXPECT_EQ(b.world.getComponent<CardIdentity>(fallen)->definitionID, c.card);
    EXPECT_EQ(t.tileOf(fallen), spot);
    EXPECT_EQ(t.as(t.ann, [&] { return b.cardEntityAt(spot); }), fallen);
    EXPECT_EQ(t.as(t.bryn, [&] { return b.cardEntityAt(spot); }), std::nullopt);
  }
}

TEST(PrivateLevels, WhatIsPutDownUndergroundLiesOnTheLevelAndStationsServeTheirOwn) {
  TwoLevels t;
  GameBridge& b = t.b();
  // Stowed by a laden hero: it falls at the hero's feet, on the hero's level.
  t.as(t.ann, [&] { b.stowInPack("iron_ore", 1000, 0); });
  const Entity pearl = *b.spawnItemEntity("glimmer_pearl");
  t.as(t.ann, [&] { b.stowOrDrop(pearl, beside); });
  EXPECT_TRUE(t.ann->currentCaveEntities.contains(pearl));
  EXPECT_EQ(t.tileOf(pearl), spot);
  EXPECT_EQ(t.as(t.bryn, [&] { return b.cardEntityAt(spot); }), std::nullopt);

  // A campfire on Ann's level warms no pot of Bryn's.
  const Entity fire = t.thing(t.ann, beside);
  b.world.addComponent(Tags{{"campfire"}}, fire);
  EXPECT_TRUE(t.as(t.ann, [&] { return b.isNearWorldEntity("campfire", spot); }));
  EXPECT_FALSE(t.as(t.bryn, [&] { return b.isNearWorldEntity("campfire", spot); }));
}

TEST(PrivateLevels, EveryHeroInTheTrainingGroundsGetsItsCreaturesBack) {
  TwoLevels t;
  GameBridge& b = t.b();
  for (const auto& h : {t.ann, t.bryn}) t.as(h, [&] { b.enterTrainingGrounds(); });

  const auto creatures = [&](const Hero& h) {
    std::vector<Entity> out;
    for (const Entity e : h.currentCaveEntities) {
      if (b.world.isAlive(e) && b.world.hasComponent<CreatureInfo>(e)) out.push_back(e);
    }
    return out;
  };
  const std::size_t full = creatures(*t.ann).size();
  ASSERT_GT(full, 0u);
  ASSERT_EQ(creatures(*t.bryn).size(), full);
  const auto knockDown = [&](const Hero& h) {
    for (const Entity e : creatures(h)) b.world.destroyEntity(e);
  };
  // Each creature is back on its own spot, whatever stands there on the
  // other level.
  const auto backHome = [&](const Hero& h) {
    const auto back = creatures(h);
    EXPECT_EQ(back.size(), full);
    for (const Entity e : back) {
      EXPECT_EQ(t.tileOf(e), b.world.getComponent<CreatureInfo>(e)->homeTile);
    }
  };
  const auto twoSeconds = [&] {
    b.tickWorldSimulation();
    b.gameTime += GameBridge::trainingRespawnDelay + 1;
    b.tickWorldSimulation();
  };

  {
    SCOPED_TRACE("both levels emptied");
    knockDown(*t.ann);
    knockDown(*t.bryn);
    twoSeconds();
    backHome(*t.ann);
    backHome(*t.bryn);
  }
  {
    SCOPED_TRACE("Ann's level emptied, Bryn's full");
    knockDown(*t.ann);
    twoSeconds();
    backHome(*t.ann);
    backHome(*t.bryn);
  }
}

}  // namespace
}  // namespace tolvex
