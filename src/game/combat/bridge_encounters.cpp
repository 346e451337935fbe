// Road encounters: now and then a living hero's step on the overworld meets
// an ambush, a wandering trader, a half-buried chest or a wayside shrine,
// placed on free ground a few tiles away. Which kinds a zone offers, and how
// often, is the zone's content; the spacing and the chances are the rules'.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/combat/called_creature.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {
namespace {

// The quiet zone around the town reaches this far past a zone's safe radius.
constexpr std::int64_t safeMargin = 4;
// A hero meets at most one encounter in this many seconds of game time.
constexpr double encounterSpacing = 75;
// Roads are watched, so less happens on them.
constexpr double roadChance = 0.005;
constexpr double wildChance = 0.012;
// Close enough to be seen at once, far enough not to start on top of the hero.
constexpr std::int64_t nearestRing = 3;
constexpr std::int64_t farthestRing = 5;

constexpr std::int64_t ambushLevelAllowance = 1;
constexpr std::int64_t ambushMinAggro = 8;
constexpr double ambushLifetime = 150;
constexpr double traderLifetime = 120;
constexpr double chestLifetime = 180;
constexpr double guardianChance = 0.5;
constexpr std::int64_t guardianLevelAllowance = 2;

// Rings are asked for a few tiles around a hero or a wreck; a radius past this
// would only ask for an unbounded list.
constexpr std::int64_t maxRingRadius = 1 << 16;

std::vector<std::int64_t> weightsOf(const std::vector<WeightedCard>& cards) {
  std::vector<std::int64_t> weights;
  weights.reserve(cards.size());
  for (const auto& card : cards) weights.push_back(card.weight);
  return weights;
}

}  // namespace

std::vector<TileCoord> GameBridge::ringTiles(TileCoord around, std::int64_t radius) {
  if (radius < 0 || radius > maxRingRadius) return {};
  if (radius == 0) return {around};
  std::vector<TileCoord> tiles;
  tiles.reserve(static_cast<std::size_t>(4 * radius));
  for (std::int64_t dx = -radius; dx <= radius; ++dx) {
    const std::int64_t x = saturating::add(around.x, dx);
    const std::int64_t dy = radius - (dx < 0 ? -dx : dx);
    tiles.push_back({x, saturating::add(around.y, dy)});
    if (dy != 0) tiles.push_back({x, saturating::subtract(around.y, dy)});
  }
  return tiles;
}

void GameBridge::maybeTriggerEncounter(TileCoord at) {
  // The map is not changed below, so the zone it hands out stays valid.
  const ZoneDefinition* zone = overworld.map.zone(at);
  if (zone == nullptr || zone->encounters.empty()) return;
  if (zone->safeRadius && at.distanceFromOrigin() <= saturating::add(*zone->safeRadius, safeMargin)) return;
  if (gameTime - hero->lastEncounterTime <= encounterSpacing) return;
  if (!world.rng.nextBool(overworld.map.isRoad(at) ? roadChance : wildChance)) return;

  hero->lastEncounterTime = gameTime;
  const std::string kind = zone->encounters[world.rng.weightedPick(weightsOf(zone->encounters))].cardId;
  const std::int64_t level = overworld.map.allowedLevel(at.chunkCoord(), *zone);

  std::vector<TileCoord> free;
  for (std::int64_t radius = nearestRing; radius <= farthestRing; ++radius) {
    for (const TileCoord tile : ringTiles(at, radius)) {
      if (isTileFree(tile)) free.push_back(tile);
    }
  }
  if (free.empty()) return;

  const auto creaturesUpTo = [&](std::int64_t limit) {
    std::vector<WeightedCard> fitting;
    for (const auto& candidate : zone->creatures) {
      if (creatureLevel(candidate.cardId) <= limit) fitting.push_back(candidate);
    }
    return fitting;
  };

  if (kind == "ambush") {
    const auto candidates = creaturesUpTo(saturating::add(level, ambushLevelAllowance));
    if (candidates.empty()) return;
    const std::string cardID = candidates[world.rng.weightedPick(weightsOf(candidates))].cardId;
    const std::int64_t count = world.rng.nextInt(2, 3);
    world.rng.shuffle(free);
    std::int64_t made = 0;
    for (const TileCoord tile : free) {
      if (made >= count) break;
      const auto creature = spawnCreature(cardID, tile, MapID::Map::overworld, std::nullopt, std::nullopt, true);
      if (!creature) continue;
      ++made;
      callToFight(world, *creature, gameTime + ambushLifetime, ambushMinAggro);
    }
    const std::string name = content.name(cardID);
    const std::string number = std::to_string(made);
    log("Ambush! " + number + " " + name + (made >= 2 ? "s" : "") + " burst from cover!", JournalKind::warning);
    showBanner("Ambush!", number + "× " + name, content.art("ui.encounter"), true);
  } else if (kind == "merchant") {
    const auto trader = content.spawnCard("trader", free.front(), world, registry);
    if (!trader) return;
    world.setComponent(MapID{MapID::Map::overworld}, *trader);
    world.setComponent(Landmark{"trader", "wandering_trader", "outpost"}, *trader);
    world.setComponent(DespawnTimer{gameTime + traderLifetime}, *trader);
    world.setComponent(Name{"Wandering Trader"}, *trader);
    log("A wandering trader waves you over.", JournalKind::info);
    showBanner("Wandering Trader", "Here for a short while", content.art("ui.trader"), false);
  } else if (kind == "treasure") {
    const TileCoord chestTile = free.front();
    const auto chest = content.spawnCard("treasure_chest", chestTile, world, registry);
    if (!chest) return;
    world.setComponent(MapID{MapID::Map::overworld}, *chest);
    world.setComponent(Landmark{"chest", "chest", std::nullopt}, *chest);
    world.setComponent(TreasureChest{level}, *chest);
    world.setComponent(DespawnTimer{gameTime + chestLifetime}, *chest);
    log("You spot a half-buried chest nearby!", JournalKind::quest);
    showBanner("Hidden Treasure", "A chest lies nearby", content.art("ui.treasure"), false);

    if (!world.rng.nextBool(guardianChance) || free.size() < 2) return;
    const auto candidates = creaturesUpTo(saturating::add(level, guardianLevelAllowance));
    const auto pick = world.rng.randomIndex(candidates.size());
    if (!pick) return;
    const auto guardian =
        spawnCreature(candidates[*pick].cardId, free[1], MapID::Map::overworld, chestTile, std::nullopt, true);
    if (guardian) world.setComponent(DespawnTimer{gameTime + chestLifetime}, *guardian);
  } else if (kind == "shrine") {
    if (!hero->entity) return;
    applyStatus("blessed", *hero->entity, 1);
    applyStatus("regenerating", *hero->entity, 1);
    log("You pass a wayside shrine. A warm light settles on you. (Blessed: faster skill gains)", JournalKind::quest);
    showBanner("Wayside Shrine", "Blessed for 5 minutes", content.art("ui.shrine"), false);
  }
}

}  // namespace tolvex
