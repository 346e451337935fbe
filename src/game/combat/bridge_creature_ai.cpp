// Creature behaviour: every frame each creature near a hero takes one turn
// (idle, wander, chase, strike, or run home when drawn off its leash), paced
// by its own intervals.
//
// The pass runs every frame, so it avoids whole-store scans: the creatures
// are found around the heroes (the world's index of creatures by place), the
// tiles that stop a step are kept per hero (BlockedTileCache) and asked for
// only when a creature actually needs them, a creature measures itself
// only against the heroes near enough to wake it (NearestInReach), and one
// whose intervals have not run out is passed over (resting).
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/combat/nearest_in_reach.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {
namespace {

// A creature farther than this from every hero on its map idles, timers and
// all.
constexpr std::int64_t wakeRange = 16;
// A wanderer with a home never strays farther than this from it.
constexpr std::int64_t wanderRadius = 4;
// Leashes: how far from home a creature follows before it turns back.
constexpr std::int64_t legendLeash = 8;
constexpr std::int64_t bossLeash = 6;
constexpr std::int64_t ordinaryLeash = 9;

std::int64_t leashOf(const CreatureInfo& info) {
  return info.legend ? legendLeash : info.boss ? bossLeash : ordinaryLeash;
}

// A homecoming creature counts as home this close to its home tile.
constexpr std::int64_t homeReach = 1;

// The creatures around the heroes are looked up in blocks of this many tiles
// a side, aligned to multiples of it: one cell each of the world's index of
// creatures by place.
constexpr int blockShift = 4;
constexpr std::int64_t blockSide = std::int64_t{1} << blockShift;

constexpr std::int64_t noTarget = std::numeric_limits<std::int64_t>::max();

// The wander directions, in the order the draw picks them.
constexpr TileCoord wanderDirections[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

TileCoord offset(TileCoord tile, TileCoord by) {
  return {saturating::add(tile.x, by.x), saturating::add(tile.y, by.y)};
}

// |v| without the overflow of std::abs at the lowest value.
std::uint64_t magnitude(std::int64_t v) {
  return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

std::int64_t sign(std::int64_t v) { return (v > 0) - (v < 0); }

void moveCreature(GameBridge& bridge, Entity creature, TileCoord from, TileCoord to) {
  bridge.creatureMovements.push_back(CreatureMoveEvent{creature, from, to});
  bridge.world.setComponent(Position{to}, creature);
}

// One random step. `blocked` is asked for the blocked set only once the
// home radius allows the destination, so a wanderer whose draw points away
// from home never costs a set.
template <class Blocked>
void wanderStep(GameBridge& bridge, Entity creature, TileCoord from, std::optional<TileCoord> home, Blocked&& blocked) {
  const auto direction = bridge.world.rng.nextInt(0, 3);
  const TileCoord to = offset(from, wanderDirections[direction]);
  if (home && home->manhattan(to) > wanderRadius) return;
  if (!bridge.creatureCanEnter(to, blocked())) return;
  moveCreature(bridge, creature, from, to);
}

// The tiles of a list of heroes, in list order.
std::vector<TileCoord> tilesOf(const GameBridge::HeroTiles& list) {
  std::vector<TileCoord> tiles;
  tiles.reserve(list.size());
  for (const auto& entry : list) tiles.push_back(entry.second);
  return tiles;
}

// One creature's turn with the bridge's current hero as its target (when
// `target` is set) or as the nearest hero; true when the caller must forget
// its blocked sets.
bool creatureTurn(GameBridge& bridge, Entity creature, TileCoord at, std::optional<TileCoord> target,
                  const GameBridge::BlockedTiles& blocked) {
  World& world = bridge.world;
  const CreatureAI* stored = world.findComponent<CreatureAI>(creature);
  if (stored == nullptr) return false;
  CreatureAI ai = *stored;

  if (const auto summon = bridge.summoned(creature)) {
    return bridge.advanceSummon(creature, *summon, ai, at, blocked);
  }

  const double startMove = ai.lastMoveTime;
  const double startAttack = ai.lastAttackTime;
  const auto keepTimes = [&] {
    if (ai.lastMoveTime == startMove && ai.lastAttackTime == startAttack) return;
    // Merged into what is stored now, so that a rule run during the turn
    // (a rally, a summon fight) keeps its own changes to the creature.
    auto now = world.getComponent<CreatureAI>(creature);
    if (!now) return;
    now->lastMoveTime = ai.lastMoveTime;
    now->lastAttackTime = ai.lastAttackTime;
    world.setComponent(*now, creature);
  };

  const std::int64_t d = target ? at.manhattan(*target) : noTarget;
  if (target) {
    if (const auto prey = bridge.summonToFight(creature, at, ai.aggroRange, d)) {
      if (const Position* preyAt = world.findComponent<Position>(*prey)) {
        const TileCoord preyTile = preyAt->tile;
        const bool moved = bridge.fightSummon(creature, ai, at, *prey, preyTile, blocked);
        keepTimes();
        return moved;
      }
    }
  }

  const double now = bridge.gameTime;
  const CreatureInfo* info = world.findComponent<CreatureInfo>(creature);
  const std::optional<TileCoord> home = info ? info->homeTile : std::nullopt;
  bool moved = false;

  if (home) {
    const std::int64_t leash = leashOf(*info);
    const std::int64_t fromHome = home->manhattan(at);
    if (fromHome > leash || info->returningHome) {
      if (fromHome > homeReach) {
        if (now - ai.lastMoveTime >= ai.chaseInterval) {
          if (!info->returningHome) {
            CreatureInfo turning = *info;
            turning.returningHome = true;
            world.setComponent(turning, creature);
          }
          ai.lastMoveTime = now;
          bridge.stepCreature(creature, at, *home, blocked());
          moved = true;
        }
      } else {
        CreatureInfo settled = *info;
        settled.returningHome = false;
        world.setComponent(settled, creature);
        if (auto health = world.getComponent<Health>(creature)) {
          health->current = health->max;
          world.setComponent(*health, creature);
        }
        bridge.dirtyEntities.insert(creature);
        bridge.forgetContributors(creature);
      }
      keepTimes();
      return moved;
    }
  }

  const bool legend = info != nullptr && info->legend;
  if (legend) bridge.legendRally(creature, at);

  if (!target || ai.aggroRange < d) {
    if (now - ai.lastMoveTime >= ai.wanderInterval) {
      ai.lastMoveTime = now;
      wanderStep(bridge, creature, at, home, blocked);
      moved = true;
    }
  } else if (d == 1) {
    const double interval = legend ? bridge.legendAttackInterval(ai.attackInterval, creature) : ai.attackInterval;
    if (now - ai.lastAttackTime >= interval) {
      ai.lastAttackTime = now;
      if (legend) {
        bridge.legendStrike(creature, at);
      } else {
        bridge.creatureAttackPlayer(creature, at, 1.0);
      }
    }
  } else if (now - ai.lastMoveTime >= ai.chaseInterval) {
    ai.lastMoveTime = now;
    bridge.stepCreature(creature, at, *target, blocked());
    moved = true;
  }

  keepTimes();
  return moved;
}

// Whether a creature's turn, in a world without summons, would change
// nothing and draw nothing because none of the intervals it waits on has run
// out: creatureTurn's choices, with `targetDistance` the distance of the
// living hero it would target. Most creatures near a hero rest in a given
// frame. A legend rallies at every turn and never rests.
bool resting(const CreatureAI& ai, const CreatureInfo* info, TileCoord at, std::optional<std::int64_t> targetDistance,
             double now) {
  const bool moveDue = now - ai.lastMoveTime >= ai.chaseInterval;
  if (info != nullptr) {
    if (info->legend) return false;
    if (info->homeTile) {
      const std::int64_t leash = leashOf(*info);
      const std::int64_t fromHome = info->homeTile->manhattan(at);
      if (fromHome > leash || info->returningHome) return fromHome > homeReach && !moveDue;
    }
  }
  if (!targetDistance || ai.aggroRange < *targetDistance) return !(now - ai.lastMoveTime >= ai.wanderInterval);
  if (*targetDistance == 1) return !(now - ai.lastAttackTime >= ai.attackInterval);
  return !moveDue;
}

}  // namespace

void GameBridge::processCreatureAI() {
  const HeroTiles overworldHeroes = heroTiles(MapID::Map::overworld);
  // Every hero underground, each for the creatures of its own level (the
  // cave map's heroTiles lists the current hero alone).
  HeroTiles caveHeroes;
  for (const auto& h : heroes) {
    if (h->currentMap != MapID::Map::cave) continue;
    if (const auto tile = position(*h)) caveHeroes.emplace_back(h, *tile);
  }
  if (overworldHeroes.empty() && caveHeroes.empty()) return;

  HeroTiles overworldLiving;
  for (const auto& entry : overworldHeroes) {
    if (!isGhost(*entry.first)) overworldLiving.push_back(entry);
  }

  // Only a hero within wakeRange matters to a creature, nearest first.
  const NearestInReach overworldWaking(tilesOf(overworldHeroes), wakeRange);
  const NearestInReach livingWaking(tilesOf(overworldLiving), wakeRange);

  BlockedTileCache& cache = combat.blockedTiles;
  cache.startPass(*this);
  const BlockedTiles blocked = [this, &cache]() -> const TileSet& { return cache.current(*this); };

  // `overworldNearest` is the nearest overworld hero when nobody is
  // underground, found by the caller.
  const auto turnOf = [&](Entity creature, TileCoord at, const std::optional<NearestInReach::Found>& overworldNearest) {
    const MapID* mapID = world.findComponent<MapID>(creature);
    const MapID::Map map = mapID ? mapID->map : MapID::Map::overworld;
    if (map == MapID::Map::city) return;

    // The hero whose turn it is, and whether that hero is the target.
    const std::pair<std::shared_ptr<Hero>, TileCoord>* turn = nullptr;
    bool targeted = false;
    if (map == MapID::Map::cave) {
      // A creature underground sees only the hero whose level holds it,
      // however near another hero's level puts that hero.
      for (const auto& entry : caveHeroes) {
        if (onLevelOf(*entry.first, creature)) {
          turn = &entry;
          break;
        }
      }
      if (turn == nullptr || at.manhattan(turn->second) > wakeRange) return;
    } else {
      const auto nearest = overworldNearest ? *overworldNearest : overworldWaking.find(at);
      if (!nearest) return;
      turn = &overworldHeroes[nearest->first];
    }

    const Health* health = world.findComponent<Health>(creature);
    if (health == nullptr || health->isDead()) return;
    const StatusEffects* statuses = world.findComponent<StatusEffects>(creature);
    if (statuses != nullptr && statuses->has("frozen")) return;

    if (map == MapID::Map::cave) {
      targeted = !isGhost(*turn->first);
    } else if (const auto target = livingWaking.find(at)) {
      turn = &overworldLiving[target->first];
      targeted = true;
    }

    const auto& [turnHero, turnTile] = *turn;
    cache.turnFor(turnHero.get(), map, turnTile);
    const std::optional<TileCoord> targetTile = targeted ? std::optional<TileCoord>(turnTile) : std::nullopt;
    const bool moved = acting(turnHero, [&] { return creatureTurn(*this, creature, at, targetTile, blocked); });
    if (moved) cache.forgetAfterMove();
  };

  if (!caveHeroes.empty() || cache.rebuildEveryTime) {
    world.eachSorted<CreatureAI, Position>([&](Entity creature, const CreatureAI&, const Position& position) {
      const TileCoord at = position.tile;
      // With nobody underground only an overworld hero can wake a creature,
      // on whatever map it stands: one far from them all is done with before
      // its map is looked up.
      std::optional<NearestInReach::Found> overworldNearest;
      if (caveHeroes.empty()) {
        overworldNearest = overworldWaking.find(at);
        if (!*overworldNearest) return;
      }
      turnOf(creature, at, overworldNearest);
    });
    return;
  }
  // With nobody underground only an overworld creature within wakeRange of
  // an overworld hero does anything at its turn, and nothing in the pass
  // moves a creature but its own turn: the creatures are looked up around
  // the heroes instead of walked all, and take their turns in id order as
  // the walk would.
  // Heroes close together share most of their ground, so the ground is
  // asked for in blocks, each block once. A block is listed with every hero
  // whose waking range reaches into it, in roster order: a creature in the
  // block can be woken by those heroes alone, and the first of them at the
  // smallest distance is the one overworldWaking would find.
  auto& blocks = combat.creaturePassLists.blocks;
  auto& near = combat.creaturePassLists.near;
  auto& order = combat.creaturePassLists.order;
  blocks.clear();
  near.clear();
  order.clear();
  for (std::size_t i = 0; i < overworldHeroes.size(); ++i) {
    const TileCoord tile = overworldHeroes[i].second;
    const std::int64_t fromX = saturating::subtract(tile.x, wakeRange) >> blockShift;
    const std::int64_t toX = saturating::add(tile.x, wakeRange) >> blockShift;
    const std::int64_t fromY = saturating::subtract(tile.y, wakeRange) >> blockShift;
    const std::int64_t toY = saturating::add(tile.y, wakeRange) >> blockShift;
    for (std::int64_t bx = fromX; bx <= toX; ++bx) {
      for (std::int64_t by = fromY; by <= toY; ++by) blocks.push_back({bx, by, i});
    }
  }
  std::sort(blocks.begin(), blocks.end());

  world.indexPlacesOf<CreatureAI>();
  const TileIndex* creatures = world.placesOf<CreatureAI>();
  for (auto group = blocks.begin(); group != blocks.end();) {
    auto end = group;
    while (end != blocks.end() && end->bx == group->bx && end->by == group->by) ++end;
    const TileCoord first{group->bx << blockShift, group->by << blockShift};
    const TileCoord last{first.x + blockSide - 1, first.y + blockSide - 1};
    creatures->forEachInRect(MapID::Map::overworld, first, last, [&](Entity creature, TileCoord at) {
      NearestInReach::Found nearest;
      for (auto it = group; it != end; ++it) {
        const std::int64_t d = at.manhattan(overworldHeroes[it->hero].second);
        if (d <= wakeRange && (!nearest || d < nearest->second)) nearest = {it->hero, d};
      }
      if (nearest) near.push_back({creature, at, *nearest});
    });
    group = end;
  }
  std::sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.creature < b.creature; });
  for (const auto& n : near) order.push_back(n.creature);
  auto next = near.begin();
  world.eachOf<CreatureAI, Position>(order, [&](Entity creature, const CreatureAI& ai, const Position& position) {
    while (next != near.end() && next->creature < creature) ++next;
    const bool placed = next != near.end() && next->creature == creature && next->at == position.tile;
    const NearestInReach::Found nearest =
        placed ? NearestInReach::Found(next->nearest) : overworldWaking.find(position.tile);
    if (!nearest) return;
    if (world.countOf<Summoned>() == 0) {
      const auto target = livingWaking.find(position.tile);
      if (resting(ai, world.findComponent<CreatureInfo>(creature), position.tile,
                  target ? std::optional<std::int64_t>(target->second) : std::nullopt, gameTime)) {
        return;
      }
    }
    turnOf(creature, position.tile, nearest);
  });
}

void GameBridge::stepCreature(Entity creature, TileCoord from, TileCoord toward, const TileSet& blocked) {
  const std::int64_t dx = saturating::subtract(toward.x, from.x);
  const std::int64_t dy = saturating::subtract(toward.y, from.y);
  const std::optional<TileCoord> alongX =
      dx != 0 ? std::optional<TileCoord>(offset(from, {sign(dx), 0})) : std::nullopt;
  const std::optional<TileCoord> alongY =
      dy != 0 ? std::optional<TileCoord>(offset(from, {0, sign(dy)})) : std::nullopt;
  const bool yFirst = magnitude(dx) < magnitude(dy);
  for (const auto& candidate : yFirst ? std::array{alongY, alongX} : std::array{alongX, alongY}) {
    if (candidate && creatureCanEnter(*candidate, blocked)) {
      moveCreature(*this, creature, from, *candidate);
      return;
    }
  }
}

void GameBridge::wanderCreature(Entity creature, TileCoord from, std::optional<TileCoord> home,
                                const TileSet& blocked) {
  wanderStep(*this, creature, from, home, [&]() -> const TileSet& { return blocked; });
}

bool GameBridge::creatureCanEnter(TileCoord tile, const TileSet& blocked) const {
  if (blocked.contains(tile)) return false;
  const MapID::Map map = hero->currentMap;
  for (const auto& other : heroes) {
    if (meets(*other) && other->currentMap == map && position(*other) == tile && !isGhost(*other)) return false;
  }
  if (findGate(tile, map)) return false;
  switch (map) {
    case MapID::Map::overworld:
      return overworld.map.isPassable(tile) && !cityEntranceTile(tile);
    case MapID::Map::cave:
      return hero->caveFloorTiles.contains(tile) && !hasCaveExit(tile) && !hasCaveDescentPassage(tile);
    case MapID::Map::city:
      return false;
  }
  return false;
}

}  // namespace tolvex
