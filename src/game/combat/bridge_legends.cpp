// Legends: the named creatures of the world layout's lairs. A legend rises
// when a hero comes within sight of its lair, recovers when the fighting
// stops, calls the land's creatures twice as it weakens, cleaves every hero
// beside it, strikes faster when nearly beaten, and once slain stays down for
// its lair's respawn time.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/combat/called_creature.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/rounding.h"
#include "game/core/scene_events.h"

namespace tolvex {
namespace {

// How far around its lair a legend looks for ground to rise on.
constexpr std::int64_t legendRiseRings = 6;
// A rally calls at most this many creatures, each for this long.
constexpr std::size_t rallyCallCount = 2;
constexpr double rallyLifetime = 150;
// The called creatures come looking for the fight from at least this far.
constexpr std::int64_t rallyAggroRange = 8;
// The health fractions below which a legend in phase 0 and phase 1 rallies.
constexpr double rallyThresholds[] = {2.0 / 3.0, 1.0 / 3.0};

const std::vector<LegendDefinition>& legendDefinitions(const ContentManager& content) {
  static const std::vector<LegendDefinition> none;
  return content.world.legends ? *content.world.legends : none;
}

const LegendDefinition* legendNamed(const ContentManager& content, const std::string& id) {
  for (const auto& legend : legendDefinitions(content)) {
    if (legend.id == id) return &legend;
  }
  return nullptr;
}

// The lair tile, then the rings around it out to legendRiseRings, each ring
// column by column. A lair tile from content may lie at the edge of the
// coordinate range; the rings then stop there instead of wrapping.
std::vector<TileCoord> riseCandidates(TileCoord lair) {
  std::vector<TileCoord> tiles{lair};
  for (std::int64_t r = 1; r <= legendRiseRings; ++r) {
    for (std::int64_t dx = -r; dx <= r; ++dx) {
      for (std::int64_t dy = -r; dy <= r; ++dy) {
        if (std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy) != r) continue;
        tiles.push_back(TileCoord{saturating::add(lair.x, dx), saturating::add(lair.y, dy)});
      }
    }
  }
  return tiles;
}

}  // namespace

void GameBridge::tickLegendLairs(const HeroTiles& outside) {
  for (const auto& legend : legendDefinitions(content)) {
    const auto lair = combat.legendLairs.find(legend.id);
    const bool hasLair = lair != combat.legendLairs.end();

    if (hasLair && lair->second.creatureID && world.isAlive(Entity{*lair->second.creatureID})) {
      const Entity creature{*lair->second.creatureID};
      auto health = world.getComponent<Health>(creature);
      if (!health || health->current >= health->max || health->isDead()) continue;
      const Contributors* contributors = world.findComponent<Contributors>(creature);
      const double lastHit = contributors ? contributors->lastHitAt : -std::numeric_limits<double>::infinity();
      if (gameTime - lastHit < legendRecoverAfter) continue;
      health->heal(std::max<std::int64_t>(1, roundedInt(static_cast<double>(health->max) * legendRecoverRate)));
      world.setComponent(*health, creature);
      dirtyEntities.insert(creature);
      continue;
    }

    const double respawnAt = hasLair ? lair->second.respawnAt : 0;
    if (gameTime < respawnAt || outside.empty()) continue;

    const TileCoord lairTile = legend.tile();
    const auto* nearest = &outside.front();
    for (const auto& pair : outside) {
      if (pair.second.distance(lairTile) < nearest->second.distance(lairTile)) nearest = &pair;
    }
    const std::int64_t d = nearest->second.distance(lairTile);
    if (d > legendWakeRange || d < legendHideRange) continue;

    const auto creature = acting(nearest->first, [&] { return raiseLegend(legend); });
    if (creature) combat.legendLairs[legend.id] = LegendLair{creature->id, respawnAt};
  }
}

std::optional<Entity> GameBridge::raiseLegend(const LegendDefinition& legend) {
  const TileCoord lair = legend.tile();
  generateChunkIfNeeded(ChunkCoord::containing(lair));

  const auto occupied = heroTiles(MapID::Map::overworld);
  const auto usable = [&](TileCoord tile) {
    if (!overworld.map.isPassable(tile)) return false;
    for (const auto& [h, at] : occupied) {
      if (at == tile) return false;
    }
    return !findObstacle(tile, MapID::Map::overworld) && !findHostile(tile);
  };
  std::optional<TileCoord> spawnTile;
  for (const TileCoord tile : riseCandidates(lair)) {
    if (usable(tile)) {
      spawnTile = tile;
      break;
    }
  }
  if (!spawnTile) return std::nullopt;

  const auto creature = spawnCreature(legend.creature, *spawnTile, MapID::Map::overworld, lair, std::nullopt, false);
  if (!creature) return std::nullopt;
  auto info = world.getComponent<CreatureInfo>(*creature);
  if (!info) {
    // Content that names a legend card without creature info: the lair can
    // never hold it, so it is taken away again rather than left to pile up
    // one creature per second.
    world.destroyEntity(*creature);
    return std::nullopt;
  }
  info->lairID = legend.id;
  world.setComponent(*info, *creature);
  dirtyEntities.insert(*creature);

  const Name* name = world.findComponent<Name>(*creature);
  const ZoneDefinition* zone = overworld.map.zone(lair);
  chronicle((name ? name->value : content.name(legend.creature)) + " has risen in " +
                (zone ? zone->name : std::string("the wilds")) + ".",
            ChronicleEntry::Kind::world);
  return creature;
}

void GameBridge::legendSlain(const CreatureInfo* info, const std::string& name,
                             const std::vector<std::shared_ptr<Hero>>& by) {
  if (info && info->lairID) {
    if (const LegendDefinition* legend = legendNamed(content, *info->lairID)) {
      combat.legendLairs[legend->id] = LegendLair{std::nullopt, gameTime + legend->respawnMinutes * 60};
    }
  }
  std::vector<std::string> names;
  names.reserve(by.size());
  for (const auto& h : by) {
    acting(h, [&] { showBanner("Legend Slain!", name, content.art("ui.trophy"), false); });
    names.push_back(h->name);
  }
  chronicle(listNames(names) + " slew " + name + "!", ChronicleEntry::Kind::slay, by);
}

double GameBridge::legendAttackInterval(double base, Entity legend) const {
  const Health* health = world.findComponent<Health>(legend);
  if (health && health->max > 0 &&
      static_cast<double>(health->current) / static_cast<double>(health->max) < legendEnrageBelow) {
    return base * legendEnrageSpeed;
  }
  return base;
}

void GameBridge::legendStrike(Entity legend, TileCoord at) {
  creatureAttackPlayer(legend, at, 1.0);

  const MapID* map = world.findComponent<MapID>(legend);
  for (const auto& [h, tile] : heroTiles(map ? map->map : MapID::Map::overworld)) {
    // The legend may have fallen to what its own blow set off; the dead do not
    // cleave.
    if (!world.isAlive(legend)) return;
    // Ghosts are never struck by creatures, a legend's sweep included.
    if (h == hero || tile.distance(at) != 1 || isGhost(*h)) continue;
    acting(h, [&] { creatureAttackPlayer(legend, at, legendCleaveScale); });
  }
}

void GameBridge::legendRally(Entity legend, TileCoord at) {
  auto info = world.getComponent<CreatureInfo>(legend);
  const Health* health = world.findComponent<Health>(legend);
  if (!info || !info->legend || !health || health->max <= 0) return;
  if (info->legendPhase != 0 && info->legendPhase != 1) return;
  const double fraction = static_cast<double>(health->current) / static_cast<double>(health->max);
  if (!(rallyThresholds[info->legendPhase] > fraction)) return;

  info->legendPhase += 1;
  world.setComponent(*info, legend);

  const Name* nameComponent = world.findComponent<Name>(legend);
  const std::string name = nameComponent ? nameComponent->value : "The legend";

  const ZoneDefinition* zone = overworld.map.zone(at);
  if (!zone) return;
  std::vector<std::string> cards;
  std::vector<std::int64_t> weights;
  const auto listed = [](const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
  };
  for (const auto& candidate : zone->creatures) {
    const CardDefinition* card = content.card(candidate.cardId);
    if (!card || !listed(card->tags, "hostile")) continue;
    if (zone->safeCreatures && listed(*zone->safeCreatures, candidate.cardId)) continue;
    cards.push_back(candidate.cardId);
    weights.push_back(candidate.weight);
  }
  if (cards.empty()) return;

  std::size_t made = 0;
  for (const TileCoord tile : at.neighbors()) {
    if (made >= rallyCallCount) break;
    if (!isTileFree(tile)) continue;
    // A total weight of 0 or less picks the first card; a pick past the end
    // cannot happen, but the index is kept inside the list all the same.
    const std::size_t index = std::min(world.rng.weightedPick(weights), cards.size() - 1);
    const auto called = spawnCreature(cards[index], tile, MapID::Map::overworld, tile, std::nullopt, false);
    if (!called) continue;
    ++made;
    callToFight(world, *called, gameTime + rallyLifetime, rallyAggroRange);
  }
  if (made == 0) return;

  for (const auto& [h, tile] : heroTiles(MapID::Map::overworld)) {
    if (tile.distance(at) > fellowshipRange) continue;
    acting(h, [&] { log(name + " roars, and the land answers!", JournalKind::warning); });
  }
  floatText("Rally!", at, FloatingTextStyle::warning);
}

}  // namespace tolvex
