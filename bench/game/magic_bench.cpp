// Magic, travel and places, each case beside its floor in the same run.
//
// Building a dungeon floor (the deepest of the shipped Cindermaw Depths, with
// its lair): floor, the same number of tiles put into a hash set and the same
// number of bare entities made and destroyed again.
//
// The creature pass underground: 8 heroes in one dungeon, each on a level of
// its own (the levels share coordinates), every level with its drawn
// population and creatures added near its entrance; floor, every level's walk
// from each creature to its own hero.
//
// The creature pass among summons: one hero on the overworld with 50 spirit
// wolves called by the summon effect among 2,000 creatures; floor, every
// creature's distance to the nearest of the hero and its summons.
//
// An area spell among two hundred: a mage resolving Cinder Burst among 200
// hostile creatures and 8 other heroes inside the blast; floor, the same
// distance test and a damage subtraction on every creature and hero. The
// shipped radius of 3 holds only 24 tiles, so this world's own copy of the
// spell reaches 10 (220 tiles); the creatures are too tough to die, so every
// cast resolves the same 200 hits, and what a cast uses up is put back
// between casts without being timed.
//
// A new case is a world maker below (or one of those here) and a BM_ function
// calling sideBySide with the pass and its floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_worlds.h"
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/level_entities.h"
#include "game/core/scene_events.h"
#include "game/magic/cave_generation.h"
#include "game/magic/spell_records.h"
#include "game/world/world_map.h"
#include "side_by_side.h"

// A namespace of its own: the game benchmarks are compiled as one, and their
// busy worlds and counts differ.
namespace tolvex::bench::magic {
namespace {

using bench::creatureCards;
using bench::healHeroes;
using bench::median;
using bench::millisecondsOf;
using bench::rounds;
using bench::sideBySide;
using bench::startedWorld;

constexpr int heroCount = 8;
constexpr double frame = 1.0 / 30;
const std::string benchDungeon = "cindermaw_depths";
// Enough creatures on each level that the pass has work near every hero, as
// on a busy floor where a party has drawn a crowd.
constexpr std::size_t extraCreaturesPerLevel = 120;

// ---- Worlds ----

std::uint64_t dungeonSeed(const GameBridge& bridge, const std::string& id) {
  return GameBridge::stableHash(id) ^ bridge.overworld.map.definition().seed;
}

std::int64_t floorsOf(const GameBridge& bridge, const std::string& id) {
  const DungeonDefinition* dungeon = bridge.overworld.map.dungeonWithID(id);
  return dungeon ? static_cast<std::int64_t>(dungeon->floors.size()) : 0;
}

// The current hero on a floor of a dungeon, standing at the arrival tile.
void sendDown(GameBridge& bridge, const std::string& id, std::int64_t depth) {
  auto& hero = *bridge.hero;
  hero.activeDungeonID = id;
  hero.activeCaveSeed = dungeonSeed(bridge, id);
  hero.caveCurrentDepth = depth;
  hero.caveMaxDepth = floorsOf(bridge, id);
  bridge.clearCaveEntities();
  bridge.buildCaveWorld(hero.activeCaveSeed, depth, hero.caveMaxDepth);
  hero.currentMap = MapID::Map::cave;
  bridge.world.setComponent(Position{TileCoord{0, 0}}, *hero.entity);
}

std::vector<std::string> floorCreatures(const GameBridge& bridge, const std::string& id) {
  std::vector<std::string> cards;
  if (const DungeonDefinition* dungeon = bridge.overworld.map.dungeonWithID(id)) {
    for (const auto& floor : dungeon->floors) {
      for (const auto& card : floor.creatures) cards.push_back(card.cardId);
    }
  }
  return cards;
}

// ---- Building a floor ----

GameBridge& caveBuilder() {
  static const std::unique_ptr<GameBridge> made = [] {
    auto bridge = startedWorld(41, 1);
    sendDown(*bridge, benchDungeon, floorsOf(*bridge, benchDungeon));
    return bridge;
  }();
  return *made;
}

void BM_BuildCaveFloor(benchmark::State& state) {
  GameBridge& bridge = caveBuilder();
  const std::int64_t deepest = floorsOf(bridge, benchDungeon);
  const std::uint64_t seed = dungeonSeed(bridge, benchDungeon);
  const std::vector<TileCoord> tiles(bridge.hero->caveFloorTiles.begin(), bridge.hero->caveFloorTiles.end());
  const std::size_t entities = bridge.hero->currentCaveEntities.size();
  std::vector<Entity> bare;
  bare.reserve(entities);
  std::size_t sink = 0;
  sideBySide(
      state,
      [&] {
        bridge.clearCaveEntities();
        bridge.buildCaveWorld(seed, deepest, deepest);
      },
      [&] {
        std::unordered_set<TileCoord> floor;
        for (const TileCoord tile : tiles) floor.insert(tile);
        for (std::size_t i = 0; i < entities; ++i) bare.push_back(bridge.world.createEntity());
        for (const Entity entity : bare) bridge.world.destroyEntity(entity);
        bare.clear();
        sink += floor.size();
      },
      "floorMs");
  benchmark::DoNotOptimize(sink);
  state.counters["tiles"] = static_cast<double>(tiles.size());
  state.counters["entities"] = static_cast<double>(entities);
}
BENCHMARK(BM_BuildCaveFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- The creature pass underground ----

GameBridge& crowdedCaves() {
  static const std::unique_ptr<GameBridge> made = [] {
    auto bridge = startedWorld(43, heroCount);
    const auto cards = floorCreatures(*bridge, benchDungeon);
    const std::int64_t floors = floorsOf(*bridge, benchDungeon);
    for (int i = 0; i < heroCount; ++i) {
      const auto& hero = bridge->heroes[static_cast<std::size_t>(i)];
      bridge->acting(hero, [&] {
        sendDown(*bridge, benchDungeon, 1 + i % std::max<std::int64_t>(floors, 1));
        // The floor tiles nearest the entrance, outside its safe tiles.
        std::vector<TileCoord> near;
        for (const TileCoord tile : hero->caveFloorTiles) {
          if (!inCaveSafeZone(tile)) near.push_back(tile);
        }
        std::stable_sort(near.begin(), near.end(),
                         [](TileCoord a, TileCoord b) { return a.distanceFromOrigin() < b.distanceFromOrigin(); });
        near.resize(std::min(near.size(), extraCreaturesPerLevel));
        for (std::size_t k = 0; k < near.size() && !cards.empty(); ++k) {
          bridge->spawnCreature(cards[k % cards.size()], near[k], MapID::Map::cave, near[k], std::nullopt, false);
        }
      });
    }
    return bridge;
  }();
  return *made;
}

// Each level's creatures and their distance to the level's own hero.
std::int64_t ownHeroWalk(const GameBridge& bridge) {
  std::int64_t sum = 0;
  for (const auto& hero : bridge.heroes) {
    const TileCoord heroTile = bridge.world.findComponent<Position>(*hero->entity)->tile;
    for (const Entity entity : hero->currentCaveEntities) {
      if (bridge.world.findComponent<CreatureAI>(entity) == nullptr) continue;
      if (const auto* at = bridge.world.findComponent<Position>(entity)) sum += heroTile.distance(at->tile);
    }
  }
  return sum;
}

void BM_CavesCreaturePass(benchmark::State& state) {
  GameBridge& bridge = crowdedCaves();
  std::int64_t sink = 0;
  sideBySide(
      state,
      [&] {
        healHeroes(bridge);
        bridge.gameTime += frame;
        bridge.processCreatureAI();
        bridge.discardSceneEvents();
      },
      [&] { sink += ownHeroWalk(bridge); }, "floorMs");
  benchmark::DoNotOptimize(sink);
  state.counters["creatures"] = static_cast<double>(bridge.world.entities<CreatureAI>().size());
  state.counters["frameShare"] = state.counters["oursMs"] / (1000 * frame);
}
BENCHMARK(BM_CavesCreaturePass)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Shared by the overworld cases ----

// Ours and the other side in turn as sideBySide does, with `restore` run
// untimed before each of our passes: a pass that uses the world up (health,
// mana, reagents) starts every time from the same world.
void sideBySideRestored(benchmark::State& state, const auto& restore, const auto& ours, const auto& other,
                        const std::string& otherName) {
  std::vector<double> oursMs, otherMs;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      restore();
      oursMs.push_back(millisecondsOf(ours));
      otherMs.push_back(millisecondsOf(other));
    }
  }
  state.counters["oursMs"] = median(oursMs);
  state.counters[otherName] = median(otherMs);
  state.counters["ratio"] = median(oursMs) / median(otherMs);
}

// Away from the town, where creatures may be called and fought.
constexpr TileCoord fieldCentre{-60, -20};

// The tiles within `reach` steps of `centre`, nearest first, the centre left out.
std::vector<TileCoord> tilesAround(TileCoord centre, std::int64_t reach) {
  std::vector<TileCoord> tiles;
  for (std::int64_t d = 1; d <= reach; ++d) {
    for (std::int64_t dx = -d; dx <= d; ++dx) {
      const std::int64_t dy = d - std::abs(dx);
      tiles.push_back({centre.x + dx, centre.y + dy});
      if (dy != 0) tiles.push_back({centre.x + dx, centre.y - dy});
    }
  }
  return tiles;
}

TileCoord tileOf(const GameBridge& bridge, Entity entity) { return bridge.world.findComponent<Position>(entity)->tile; }

// ---- The creature pass among summons ----

constexpr std::size_t summonCount = 50;
constexpr std::size_t fieldCreatureCount = 2000;
// About one creature a tile around the hero.
constexpr std::int64_t fieldReach = 32;
const std::string summonSpell = "call_wolf";

GameBridge& summonField() {
  static const std::unique_ptr<GameBridge> made = [] {
    auto bridge = startedWorld(47, 1);
    const Entity body = *bridge->hero->entity;
    bridge->world.setComponent(Position{fieldCentre}, body);
    bridge->generateChunksAround(fieldCentre, 3);
    auto skills = bridge->world.getComponent<Skills>(body).value_or(Skills{});
    skills.set(SkillID::magery, 100);
    bridge->world.setComponent(skills, body);

    // The wolves through the summon effect itself, on the tiles nearest the
    // hero, made to outlast any run.
    const SpellDefinition& spell = *bridge->content.spell(summonSpell);
    const std::vector<TileCoord> beside = tilesAround(fieldCentre, 5);
    for (std::size_t i = 0; i < summonCount && i < beside.size(); ++i) {
      SpellCast cast(bridge->spellPower(spell), 0);
      cast.summonTile = beside[i];
      bridge->summon(spell.effects.front(), cast);
    }
    for (const auto& [entity, summoned] : bridge->world.entities<Summoned>()) {
      bridge->world.setComponent(DespawnTimer{1e9}, entity);
    }

    // The wild ones make up the 2,000 with the wolves and whatever the
    // world had already drawn.
    const auto cards = creatureCards(*bridge);
    const std::vector<TileCoord> field = tilesAround(fieldCentre, fieldReach);
    const std::size_t drawn = bridge->world.entities<CreatureAI>().size();
    for (std::size_t i = 0; drawn + i < fieldCreatureCount; ++i) {
      // Every seventh tile in turn, so that the crowd spreads over the field.
      const TileCoord at = field[(i * 7) % field.size()];
      bridge->spawnCreature(cards[i % cards.size()], at, MapID::Map::overworld, std::nullopt, std::nullopt, false);
    }
    bridge->discardSceneEvents();
    return bridge;
  }();
  return *made;
}

// The hero and its wolves are healed before every pass so that the wolves
// keep fighting however long the run.
void healHeroAndSummons(GameBridge& bridge) {
  healHeroes(bridge);
  for (const auto& [entity, summoned] : bridge.world.entities<Summoned>()) {
    auto health = bridge.world.getComponent<Health>(entity);
    if (health && health->current < health->max) {
      health->current = health->max;
      bridge.world.setComponent(*health, entity);
    }
  }
}

// Every wild creature and the nearest of the hero and its summons.
std::int64_t nearestFriendWalk(const GameBridge& bridge) {
  std::vector<TileCoord> friends{tileOf(bridge, *bridge.hero->entity)};
  bridge.world.eachSorted<Summoned, Position>([&](Entity, const Summoned&, const Position& at) {
    friends.push_back(at.tile);
    return true;
  });
  std::int64_t sum = 0;
  bridge.world.eachSorted<CreatureAI, Position>([&](Entity entity, const CreatureAI&, const Position& at) {
    if (bridge.world.findComponent<Summoned>(entity) != nullptr) return true;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (const TileCoord tile : friends) best = std::min(best, tile.distance(at.tile));
    sum += best;
    return true;
  });
  return sum;
}

void BM_CreaturePassWithSummons(benchmark::State& state) {
  GameBridge& bridge = summonField();
  std::int64_t sink = 0;
  sideBySide(
      state,
      [&] {
        healHeroAndSummons(bridge);
        bridge.gameTime += frame;
        bridge.processCreatureAI();
        bridge.discardSceneEvents();
      },
      [&] { sink += nearestFriendWalk(bridge); }, "floorMs");
  benchmark::DoNotOptimize(sink);
  state.counters["creatures"] = static_cast<double>(bridge.world.entities<CreatureAI>().size());
  state.counters["summons"] = static_cast<double>(bridge.world.entities<Summoned>().size());
  state.counters["frameShare"] = state.counters["oursMs"] / (1000 * frame);
}
BENCHMARK(BM_CreaturePassWithSummons)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- An area spell among two hundred ----

const std::string areaSpell = "cinder_burst";
constexpr std::int64_t blastRadius = 10;
constexpr std::size_t blastCreatureCount = 200;
constexpr int bystanderCount = 8;
// Far more than a run of casts can take away, so that nothing dies.
constexpr std::int64_t toughHealth = 1000000;
constexpr std::int64_t reagentStock = 100;
// The middle of Cinder Burst's roll of 10 to 18.
constexpr std::int64_t floorDamage = 14;

// The mage, its 8 fellows and the 200 creatures on one blast.
GameBridge& blastField() {
  static const std::unique_ptr<GameBridge> made = [] {
    auto bridge = startedWorld(53, 1 + bystanderCount);
    bridge->content.spells.find(areaSpell)->second.radius = blastRadius;
    bridge->generateChunksAround(fieldCentre, 3);
    // Only the 200 placed below stand in the blast.
    for (const auto& [entity, ai, at] : bridge->world.entities<CreatureAI, Position>()) {
      if (!bridge->isHero(entity) && at.tile.distance(fieldCentre) <= blastRadius) {
        bridge->world.destroyEntity(entity);
      }
    }

    const Entity mage = *bridge->hero->entity;
    bridge->world.setComponent(Position{fieldCentre}, mage);
    auto skills = bridge->world.getComponent<Skills>(mage).value_or(Skills{});
    skills.set(SkillID::magery, 100);
    bridge->world.setComponent(skills, mage);
    auto book = bridge->world.getComponent<Spellbook>(mage).value_or(Spellbook{});
    book.known.push_back(areaSpell);
    bridge->world.setComponent(book, mage);
    // No weight limit gets in the way of the reagents.
    auto stats = *bridge->world.getComponent<Stats>(mage);
    stats.str = 100000;
    bridge->world.setComponent(stats, mage);

    // The fellows on the nearest tiles, the creatures on the next ones.
    const std::vector<TileCoord> blast = tilesAround(fieldCentre, blastRadius);
    std::size_t next = 0;
    for (const auto& h : bridge->heroes) {
      if (h == bridge->hero) continue;
      bridge->world.setComponent(Position{blast[next++]}, *h->entity);
    }
    const auto cards = creatureCards(*bridge);
    for (std::size_t i = 0; i < blastCreatureCount && next < blast.size(); ++i, ++next) {
      const auto made = bridge->spawnCreature(cards[i % cards.size()], blast[next], MapID::Map::overworld, std::nullopt,
                                              std::nullopt, false);
      if (made) bridge->world.setComponent(Health{toughHealth, toughHealth}, *made);
    }
    return bridge;
  }();
  return *made;
}

// Back to the world before the first cast: full health and no burning on
// every creature and hero, a full mana pool, reagents in the pack and the
// cooldown run out.
void restoreBlastField(GameBridge& bridge) {
  for (auto [entity, health] : bridge.world.entities<Health>()) {
    if (health.current != health.max) {
      health.current = health.max;
      bridge.world.setComponent(health, entity);
    }
    bridge.world.removeComponent<StatusEffects>(entity);
  }
  bridge.world.setComponent(Mana{1000, 1000}, *bridge.hero->entity);
  if (const SpellDefinition* spell = bridge.content.spell(areaSpell)) {
    for (const ReagentCost& reagent : spell->reagents) {
      if (bridge.count(reagent.id) < reagent.count) bridge.addToInventory(reagent.id, reagentStock, 0, false);
    }
  }
  bridge.gameTime += 2 * GameBridge::spellCooldown;
  bridge.hero->journal.clear();
  bridge.discardSceneEvents();
}

// What a blast must touch at the least: every creature and hero inside the
// radius found by its distance and its health lowered.
std::int64_t blastWalk(GameBridge& bridge, std::int64_t damage) {
  const TileCoord centre = tileOf(bridge, *bridge.hero->entity);
  std::int64_t hit = 0;
  const auto strike = [&](Entity entity, TileCoord at) {
    if (at.distance(centre) > blastRadius) return;
    const Health* found = bridge.world.findComponent<Health>(entity);
    if (found == nullptr) return;
    Health health = *found;
    health.damage(damage);
    bridge.world.setComponent(health, entity);
    ++hit;
  };
  bridge.world.eachSorted<CreatureAI, Position>([&](Entity entity, const CreatureAI&, const Position& at) {
    strike(entity, at.tile);
    return true;
  });
  for (const auto& h : bridge.heroes) {
    if (h != bridge.hero) strike(*h->entity, tileOf(bridge, *h->entity));
  }
  return hit;
}

void BM_AreaSpellAmongTwoHundred(benchmark::State& state) {
  GameBridge& bridge = blastField();
  std::int64_t sink = 0;
  sideBySideRestored(
      state, [&] { restoreBlastField(bridge); },
      [&] {
        bridge.castSpell(areaSpell);
        bridge.finishCast();
      },
      [&] { sink += blastWalk(bridge, floorDamage); }, "floorMs");
  benchmark::DoNotOptimize(sink);
  std::int64_t creaturesHit = 0;
  std::int64_t heroesHit = 0;
  for (const auto& blow : bridge.pendingCreatureAttacks.events()) {
    ++(bridge.isHero(blow.creature) ? heroesHit : creaturesHit);
  }
  // The last cast must have landed on all 200 and all 8, or the figures
  // compare different work.
  state.counters["creaturesHit"] = static_cast<double>(creaturesHit);
  state.counters["heroesHit"] = static_cast<double>(heroesHit);
  state.counters["frameShare"] = state.counters["oursMs"] / (1000 * frame);
}
BENCHMARK(BM_AreaSpellAmongTwoHundred)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tolvex::bench::magic
