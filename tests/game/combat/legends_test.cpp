// Legends on the shipped world: Old Bristleback's lair at (-36, 28), its
// rising, recovery, rallies, rage, cleave and fall.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/combat/combat_fixture.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;

// Runs the shipped world's legend rules through a game bridge: lair ticks that raise and heal the
// legend, rallies, its strikes, and its death. Progress lives in two places, the lair record in
// combat.legendLairs, which holds the creature and the respawn time, and the components of the
// legend entity itself. The lair tests work through that record, while the rally and strike tests
// place a legend by hand and call the bridge directly. Tables of cases share one world, so each
// case resets or destroys what it left behind before the next begins.
constexpr TileCoord lairTile{-36, 28};
const std::string lairID = "legend_bristleback";
// Journal entries are compared with this text in full, so it must match the shipped wording to the
// letter.
const std::string roar = "Old Bristleback roars, and the land answers!";

// Requires the shipped world to list this lair: the search result is dereferenced without a
// fallback.
const LegendDefinition& bristleback(const GameBridge& bridge) {
  const auto& legends = *bridge.content.world.legends;
  return *std::find_if(legends.begin(), legends.end(), [](const auto& legend) { return legend.id == lairID; });
}

// Empty both when the lair has no record yet and when its record holds no creature, as while it
// waits to respawn. It reads only the record, so it does not tell whether that entity still lives.
std::optional<Entity> risen(const GameBridge& bridge) {
  const auto lair = bridge.combat.legendLairs.find(lairID);
  if (lair == bridge.combat.legendLairs.end() || !lair->second.creatureID) return std::nullopt;
  return Entity{*lair->second.creatureID};
}

void tickLairs(GameBridge& bridge) { bridge.tickLegendLairs(bridge.heroTiles(MapID::Map::overworld)); }

// placeHero takes no hero of its own, so the move runs inside acting, which makes the given hero
// the current one for its duration.
void putHero(GameBridge& bridge, const std::shared_ptr<Hero>& who, TileCoord tile) {
  bridge.acting(who, [&] { placeHero(bridge, tile); });
}

void setHealth(GameBridge& bridge, Entity entity, std::int64_t current, std::int64_t max) {
  bridge.world.setComponent(Health{current, max}, entity);
}

std::int64_t journalCount(const Hero& hero, const std::string& text) {
  return std::count_if(hero.journal.begin(), hero.journal.end(), [&](const auto& entry) { return entry.text == text; });
}

TEST(LegendLairs, ALegendRisesOnlyWithinSightOfItsLair) {
  auto bridge = newWorld();
  ASSERT_NE(bridge->overworld.map.zone(lairTile), nullptr);
  ASSERT_EQ(bridge->overworld.map.zone(lairTile)->name, "Thornwick Wood");
  struct Case {
    std::int64_t distance;
    bool rises;
  };
  // The band includes both ends: a legend rises with a hero 10 to 40 tiles away, but not at 41,
  // nor at 9, where it would appear too close.
  const Case cases[] = {{41, false}, {40, true}, {10, true}, {9, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    // Drops the record of the previous case, so each distance starts from a lair that has never
    // raised anything.
    bridge->combat.legendLairs.clear();
    // West of the lair: the other shipped lairs stay out of sight.
    placeHero(*bridge, offset(lairTile, -c.distance, 0));
    const auto chronicleBefore = bridge->chronicle().size();
    tickLairs(*bridge);

    const auto legend = risen(*bridge);
    ASSERT_EQ(legend.has_value(), c.rises);
    if (!legend) continue;
    // Zero means no wait is pending; raising a legend does not set a respawn time.
    EXPECT_EQ(bridge->combat.legendLairs.at(lairID).respawnAt, 0);
    const auto info = *bridge->world.getComponent<CreatureInfo>(*legend);
    EXPECT_EQ(info.lairID, lairID);
    EXPECT_EQ(info.homeTile, lairTile);
    EXPECT_FALSE(info.champion);
    // The legend may stand off the lair tile, but its home stays the lair tile itself.
    EXPECT_LE(bridge->world.getComponent<Position>(*legend)->tile.distance(lairTile), 12);
    EXPECT_TRUE(bridge->dirtyEntities.contains(*legend));
    ASSERT_EQ(bridge->chronicle().size(), chronicleBefore + 1);
    const auto& line = bridge->chronicle().back();
    EXPECT_EQ(line.text, "Old Bristleback has risen in Thornwick Wood.");
    EXPECT_EQ(line.kind, ChronicleEntry::Kind::world);
    EXPECT_TRUE(line.heroes.empty());

    // A risen legend does not rise twice.
    tickLairs(*bridge);
    EXPECT_EQ(risen(*bridge), legend);
    // Removes the creature too, since clearing the lair records at the top of the loop would leave
    // it standing in the world.
    bridge->world.destroyEntity(*legend);
  }
}

TEST(LegendLairs, ASlainLegendWaitsOutItsTimeAndAVanishedOneRisesAgain) {
  auto bridge = newWorld();
  placeHero(*bridge, offset(lairTile, -20, 0));
  bridge->gameTime = 2799.5;
  // A record without a creature and with a future time is the state a slain legend leaves behind.
  // The time is inclusive: nothing rises at 2799.5, and the legend does at exactly 2800.
  bridge->combat.legendLairs[lairID] = LegendLair{std::nullopt, 2800};
  tickLairs(*bridge);
  EXPECT_FALSE(risen(*bridge));

  bridge->gameTime = 2800;
  tickLairs(*bridge);
  const auto first = risen(*bridge);
  ASSERT_TRUE(first);
  EXPECT_EQ(bridge->combat.legendLairs.at(lairID).respawnAt, 2800);

  // Destroying the entity directly bypasses legendSlain, so the record still names a creature that
  // is gone and no new wait is set. The next tick must notice this and raise another at once, as
  // 2800 has already been reached.
  bridge->world.destroyEntity(*first);
  tickLairs(*bridge);
  const auto second = risen(*bridge);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
}

TEST(LegendLairs, TheNearestHeroRaisesItTheEarlierOnATie) {
  auto bridge = newWorld();
  const auto aria = bridge->hero;
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  // The ground must exist and be clear before the ticks, because the outcome is read from whether
  // the legend lands exactly on the lair tile.
  bridge->generateChunkIfNeeded(ChunkCoord::containing(lairTile));
  clearAround(*bridge, lairTile, 1);
  ASSERT_TRUE(bridge->overworld.map.isPassable(lairTile));

  // Aria is in a cave where a creature stands on the lair's coordinates:
  // raising as Aria keeps the legend off that tile, raising as Bryn does not.
  aria->currentMap = MapID::Map::cave;
  const Entity caveWolf =
      *bridge->spawnCreature("brushwolf", lairTile, MapID::Map::cave, std::nullopt, std::nullopt, false);
  // Confirms the premise of the test: while Aria acts, the cave wolf counts as standing on the
  // lair's coordinates.
  ASSERT_TRUE(bridge->acting(aria, [&] { return bridge->findHostile(lairTile); }));
  ASSERT_TRUE(bridge->world.isAlive(caveWolf));

  struct Case {
    const char* name;
    bool ariaFirst;
  };
  for (const Case c : {Case{"Aria first", true}, Case{"Bryn first", false}}) {
    SCOPED_TRACE(c.name);
    bridge->combat.legendLairs.clear();
    // Both heroes are 20 tiles from the lair, one along each axis, so distance cannot decide and
    // only the order of the list can.
    const GameBridge::HeroTiles ariaPair{{aria, offset(lairTile, -20, 0)}};
    const GameBridge::HeroTiles brynPair{{bryn, offset(lairTile, 0, -20)}};
    GameBridge::HeroTiles pairs = c.ariaFirst ? ariaPair : brynPair;
    pairs.push_back(c.ariaFirst ? brynPair.front() : ariaPair.front());
    // The pairs are passed in directly instead of through tickLairs, which keeps their order under
    // the test's control.
    bridge->tickLegendLairs(pairs);
    const auto legend = risen(*bridge);
    ASSERT_TRUE(legend);
    EXPECT_EQ(bridge->world.getComponent<Position>(*legend)->tile == lairTile, !c.ariaFirst);
    // Raising as another hero must hand the current hero back afterwards.
    EXPECT_EQ(bridge->hero, aria);
    bridge->world.destroyEntity(*legend);
  }
}

TEST(LegendLairs, ARisenLegendRecoversOnceTheFightingStops) {
  auto bridge = newWorld();
  bridge->gameTime = 100;
  struct Case {
    const char* name;
    std::int64_t current, max;
    std::optional<double> lastHitAt;
    std::int64_t after;
  };
  // With the clock at 100, a last hit at 92.1 is too recent and one at 92 is just old enough. A
  // tick then restores 2 % of the maximum, rounded down: 610 gives 12, so 300 becomes 312. For a
  // maximum of 20 that would be 0.4, so the floor of 1 applies and 10 becomes 11. A legend at 0
  // health is not revived.
  const Case cases[] = {
      {"hit 7.9 s ago", 300, 610, 92.1, 300},
      {"hit 8 s ago: 2 %", 300, 610, 92, 312},
      {"never hit", 300, 610, std::nullopt, 312},
      {"never above the maximum", 605, 610, 0, 610},
      {"at least 1", 10, 20, 0, 11},
      {"dead", 0, 610, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bridge->dirtyEntities.clear();
    const Entity legend = creatureAt(*bridge, "old_bristleback", {5, 5});
    // Ties the hand-placed creature to the lair, so the tick treats it as the risen legend instead
    // of raising a new one.
    bridge->combat.legendLairs[lairID] = LegendLair{legend.id, 0};
    setHealth(*bridge, legend, c.current, c.max);
    // Without this component the legend counts as never hit and may recover straight away.
    if (c.lastHitAt) bridge->world.setComponent(Contributors{{}, *c.lastHitAt}, legend);
    tickLairs(*bridge);
    EXPECT_EQ(bridge->world.getComponent<Health>(legend)->current, c.after);
    // The entity is marked for update only when its health really changed.
    EXPECT_EQ(bridge->dirtyEntities.contains(legend), c.after != c.current);
    EXPECT_EQ(risen(*bridge), legend);
    bridge->world.destroyEntity(legend);
  }
}

TEST(LegendRally, RalliesOncePerPhaseBelowEachThreshold) {
  auto bridge = newWorld();
  const TileCoord at = openPatch(*bridge, lairTile, 2);
  placeHero(*bridge, offset(at, 2, 0));
  struct Case {
    const char* name;
    const char* card;
    std::int64_t phase, current, max, phaseAfter;
  };
  // The first rally comes at 66 % but not at 67 %, the second at 33 % but not at 34 %. Phase 2 is
  // the last, so even 1 health brings no third rally, and a maximum of 0 must not trigger one.
  const Case cases[] = {
      {"66 of 100", "old_bristleback", 0, 66, 100, 1}, {"67 of 100", "old_bristleback", 0, 67, 100, 0},
      {"33 of 100", "old_bristleback", 1, 33, 100, 2}, {"34 of 100", "old_bristleback", 1, 34, 100, 1},
      {"phase 2", "old_bristleback", 2, 1, 100, 2},    {"no maximum", "old_bristleback", 0, 0, 0, 0},
      {"not a legend", "brushwolf", 0, 1, 100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Entity legend = creatureAt(*bridge, c.card, at);
    // This is a copy, so the changed phase has to be written back with setComponent to take
    // effect.
    auto info = *bridge->world.getComponent<CreatureInfo>(legend);
    info.legendPhase = c.phase;
    bridge->world.setComponent(info, legend);
    setHealth(*bridge, legend, c.current, c.max);
    bridge->legendRally(legend, at);
    EXPECT_EQ(bridge->world.getComponent<CreatureInfo>(legend)->legendPhase, c.phaseAfter);
    bridge->world.destroyEntity(legend);
  }
}

TEST(LegendRally, CallsTheLandsCreaturesAndWarnsHeroesNearby) {
  auto bridge = newWorld();
  const TileCoord at = openPatch(*bridge, lairTile, 2);
  const ZoneDefinition* zone = bridge->overworld.map.zone(at);
  ASSERT_NE(zone, nullptr);
  const auto aria = bridge->hero;
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  const auto cato = bridge->addHero("Cato", CharacterTemplate::warrior);
  // Aria stands two tiles off so that she does not occupy a neighbouring tile the called creatures
  // need. Bryn at 24 tiles is the farthest who still hears the roar; Cato at 25 does not.
  putHero(*bridge, aria, offset(at, 2, 0));
  putHero(*bridge, bryn, offset(at, 0, 24));
  putHero(*bridge, cato, offset(at, 0, -25));
  bridge->gameTime = 500;

  const Entity legend = creatureAt(*bridge, "old_bristleback", at);
  // 60 of 100 is below the first threshold only, so this is a single rally from phase 0.
  setHealth(*bridge, legend, 60, 100);
  bridge->legendRally(legend, at);

  const auto neighbours = at.neighbors();
  for (std::size_t i = 0; i < neighbours.size(); ++i) {
    SCOPED_TRACE(neighbours[i].description());
    std::optional<Entity> called;
    for (const Entity entity : bridge->world.entitiesAt(MapID::Map::overworld, neighbours[i])) {
      if (bridge->world.hasComponent<CreatureInfo>(entity)) called = entity;
    }
    // Up and right are free, and two creatures answer.
    ASSERT_EQ(called.has_value(), i < 2);
    if (!called) continue;
    // Called creatures are temporary: 150 seconds after the rally at 500 gives 650.
    EXPECT_EQ(bridge->world.getComponent<DespawnTimer>(*called)->expiresAt, 650);
    EXPECT_GE(bridge->world.getComponent<CreatureAI>(*called)->aggroRange, 8);
    EXPECT_EQ(bridge->world.getComponent<CreatureInfo>(*called)->homeTile, neighbours[i]);
    // The creatures must come from the zone's own list, whichever cards were drawn.
    const std::string card = bridge->world.getComponent<CardIdentity>(*called)->definitionID;
    EXPECT_TRUE(std::any_of(zone->creatures.begin(), zone->creatures.end(),
                            [&](const WeightedCard& candidate) { return candidate.cardId == card; }));
  }
  EXPECT_EQ(journalCount(*aria, roar), 1);
  EXPECT_EQ(journalCount(*bryn, roar), 1);
  EXPECT_EQ(journalCount(*cato, roar), 0);
  const FloatingTextEvent rally{"Rally!", at, FloatingTextStyle::warning};
  EXPECT_NE(std::find(bridge->pendingFloatingTexts.begin(), bridge->pendingFloatingTexts.end(), rally),
            bridge->pendingFloatingTexts.end());
}

TEST(LegendRally, WithNoFreeGroundTheCallGoesUnansweredButThePhaseIsSpent) {
  auto bridge = newWorld();
  const TileCoord at = openPatch(*bridge, lairTile, 2);
  placeHero(*bridge, offset(at, 2, 0));
  // An entity with durability on each neighbouring tile blocks every place a called creature could
  // appear.
  for (const TileCoord tile : at.neighbors()) {
    const Entity rock = bridge->world.createEntity();
    bridge->world.addComponent(Position{tile}, rock);
    bridge->world.addComponent(Durability{5, 5, 0}, rock);
  }
  const Entity legend = creatureAt(*bridge, "old_bristleback", at);
  setHealth(*bridge, legend, 50, 100);
  // Counted after the legend and the rocks exist, so any later rise could only come from the
  // rally.
  const auto entities = bridge->world.entityCount();
  bridge->legendRally(legend, at);

  // The phase advances even though nobody came, so the same threshold will not try again on later
  // calls. The roar and the floating text are left out.
  EXPECT_EQ(bridge->world.getComponent<CreatureInfo>(legend)->legendPhase, 1);
  EXPECT_EQ(bridge->world.entityCount(), entities);
  EXPECT_EQ(journalCount(*bridge->hero, roar), 0);
  EXPECT_TRUE(std::none_of(bridge->pendingFloatingTexts.begin(), bridge->pendingFloatingTexts.end(),
                           [](const FloatingTextEvent& event) { return event.text == "Rally!"; }));
}

TEST(LegendStrikes, EnragedBelowThirtyPercent) {
  auto bridge = newWorld();
  const Entity legend = creatureAt(*bridge, "old_bristleback", {5, 5});
  struct Case {
    std::int64_t current, max;
    double factor;
  };
  // Rage starts strictly below 30 %: at 29 of 100 the interval of 1.2 shrinks to 0.72, at 30 it
  // stays 1.2. A maximum of 0 counts as not enraged.
  for (const Case c : {Case{29, 100, 0.6}, Case{30, 100, 1.0}, Case{0, 0, 1.0}}) {
    SCOPED_TRACE(c.current);
    setHealth(*bridge, legend, c.current, c.max);
    EXPECT_DOUBLE_EQ(bridge->legendAttackInterval(1.2, legend), 1.2 * c.factor);
  }
}

TEST(LegendStrikes, TheCleaveHitsOtherAdjacentHeroesForHalfButNeverGhosts) {
  auto bridge = newWorld();
  const TileCoord at = openPatch(*bridge, lairTile, 3);
  const auto aria = bridge->hero;
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  const auto cato = bridge->addHero("Cato", CharacterTemplate::warrior);
  const auto dara = bridge->addHero("Dara", CharacterTemplate::warrior);
  // Aria, Bryn and Cato are adjacent to the legend; Dara is two tiles away, out of the cleave's
  // reach.
  const std::pair<std::shared_ptr<Hero>, TileCoord> places[] = {
      {aria, offset(at, 0, -1)}, {bryn, offset(at, 1, 0)}, {cato, offset(at, 0, 1)}, {dara, offset(at, -2, 0)}};
  for (const auto& [who, tile] : places) {
    putHero(*bridge, who, tile);
    // Bare heroes with equal stats and a fixed attack of 20 make the damage exact, so the health
    // checks below need no ranges.
    who->equipped.clear();
    bridge->world.setComponent(Stats{10, 0, 10}, *who->entity);
    setHealth(*bridge, *who->entity, 100, 100);
  }
  bridge->world.addComponent(Ghost{std::nullopt, 0}, *cato->entity);
  const Entity legend = creatureAt(*bridge, "old_bristleback", at);
  bridge->world.setComponent(Attack{20, 20, 0, 0}, legend);

  bridge->legendStrike(legend, at);
  ASSERT_FALSE(bridge->pendingCreatureAttacks.empty());

  const auto health = [&](const std::shared_ptr<Hero>& who) {
    return bridge->world.getComponent<Health>(*who->entity)->current;
  };
  // The main target takes the full 20 and the other adjacent hero half of it, 10. The ghost and
  // the distant hero keep all 100, and only the two hits are queued as attacks.
  EXPECT_EQ(health(aria), 80);
  EXPECT_EQ(health(bryn), 90);
  EXPECT_EQ(health(cato), 100);
  EXPECT_EQ(health(dara), 100);
  EXPECT_EQ(bridge->pendingCreatureAttacks.size(), 2u);
  EXPECT_EQ(bridge->hero, aria);
}

TEST(LegendLairs, ASlainLegendWaitsItsTimeAndIsAnnounced) {
  auto bridge = newWorld();
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  bridge->gameTime = 1000;
  // The lair starts out holding a creature, so the check below proves that the slaying clears it.
  bridge->combat.legendLairs[lairID] = LegendLair{42, 0};
  const std::vector<std::shared_ptr<Hero>> slayers{bridge->heroes[0], bryn};

  struct Case {
    const char* name;
    std::string lair;
  };
  // The second case keeps the record from the first. A lair the world does not define must neither
  // add a record nor alter the existing one, yet the banners and the chronicle line still appear.
  for (const auto& c : {Case{"its own lair", lairID}, Case{"a lair the world no longer has", "legend_gone"}}) {
    SCOPED_TRACE(c.name);
    bridge->forgetChronicle();
    CreatureInfo info;
    info.legend = true;
    info.lairID = c.lair;
    bridge->legendSlain(&info, "Old Bristleback", slayers);

    EXPECT_EQ(bridge->combat.legendLairs.size(), 1u);
    // The wait is 30 minutes, or 1800 seconds, counted from the death at 1000, which gives 2800.
    EXPECT_EQ(bridge->combat.legendLairs.at(lairID), (LegendLair{std::nullopt, 2800}));
    for (const auto& who : slayers) {
      ASSERT_TRUE(who->zoneBanner);
      EXPECT_EQ(who->zoneBanner->title, "Legend Slain!");
      EXPECT_EQ(who->zoneBanner->subtitle, "Old Bristleback");
      EXPECT_EQ(who->zoneBanner->art, bridge->content.art("ui.trophy"));
      EXPECT_FALSE(who->zoneBanner->danger);
      // Cleared so that the next case has to set the banner itself.
      who->zoneBanner.reset();
    }
    ASSERT_EQ(bridge->chronicle().size(), 1u);
    EXPECT_EQ(bridge->chronicle().back().text, "Testland and Bryn slew Old Bristleback!");
    EXPECT_EQ(bridge->chronicle().back().kind, ChronicleEntry::Kind::slay);
    EXPECT_EQ(bridge->chronicle().back().heroes, (std::vector<std::string>{"Testland", "Bryn"}));
  }
  // Pins the shipped wait that the 2800 above is derived from; changing the content means changing
  // both.
  EXPECT_EQ(bristleback(*bridge).respawnMinutes, 30);
}

}  // namespace
}  // namespace tolvex
