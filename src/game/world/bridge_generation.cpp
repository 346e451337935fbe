// Filling the overworld one chunk of 8 x 8 tiles at a time: the places the
// world layout fixes, resource nodes scattered by noise and the zone's
// density, guards beside rich nodes, and the chunk's creature spawners; and
// the starting area of a new world.
//
// Generation always works on the overworld, whatever map the current hero
// stands on, so that a chunk is the same whoever's presence triggered it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/world/terrain_noise.h"

namespace tolvex {
namespace {

// Added to the world layout's seed for the per-chunk generators and for the
// node noise field.
constexpr std::uint64_t chunkSeedOffset = 5340353;
constexpr std::uint64_t nodeNoiseSeedOffset = 404;
// The node noise varies over about four tiles; a tile's chance of a node is
// (1.4 n + 0.3) x the zone's density.
constexpr double nodeNoiseScale = 0.23;
constexpr double nodeNoiseWeight = 1.4;
constexpr double nodeNoiseBase = 0.3;
// Tries to find a free tile for one spawner before it is given up.
constexpr int spawnerTries = 12;
// A chunk has 64 tiles: content asking for more spawners than that per chunk
// is pinned there rather than looping for ever.
constexpr std::int64_t maxSpawnersPerChunk = 64;
// Skill points between two tiers of a resource kind in depthWeights.
constexpr double skillTierWidth = 25.0;
// A node this close to the origin beyond a zone's safe radius gets no guard.
constexpr std::int64_t guardSafeMargin = 2;
// Guards are made of the strongest candidates, at most this many.
constexpr std::size_t guardCandidates = 2;
// The starting area: chunks -2...2 on both axes.
constexpr std::int64_t startRadius = 2;
// Chunks generated around a hero are never asked for farther out than this.
constexpr std::int64_t maxGenerationRadius = 16;

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  const __int128 sum = static_cast<__int128>(a) + b;
  if (sum > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (sum < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(sum);
}

// The node skill and minimum skill a resource card declares.
struct NodeSkill {
  std::string skill;
  double minSkill = 0;
};

NodeSkill nodeSkill(const ContentManager& content, const std::string& cardID) {
  NodeSkill out;
  const CardDefinition* card = content.card(cardID);
  if (card == nullptr || !card->components) return out;
  const auto found = card->components->find("resource_node");
  if (found == card->components->end()) return out;
  const auto* object = found->second.asObject();
  if (object == nullptr) return out;
  if (const auto skill = object->find("skill"); skill != object->end()) {
    if (const auto* text = skill->second.asString()) out.skill = *text;
  }
  if (const auto min = object->find("min_skill"); min != object->end()) {
    out.minSkill = min->second.doubleValue().value_or(0.0);
  }
  return out;
}

// A weight rounded half away from zero, at least 1; beyond the 64-bit range
// (and NaN from bad tuning) pinned.
std::int64_t weightOf(double value) {
  const double rounded = std::round(value);
  if (!(rounded >= 1.0)) return 1;
  if (rounded >= 9.2e18) return std::int64_t{9'200'000'000'000'000'000};
  return static_cast<std::int64_t>(rounded);
}

}  // namespace

std::uint64_t GameBridge::stableHash(std::string_view text) { return terrain::stableHash(text); }

void GameBridge::generateChunkIfNeeded(ChunkCoord chunk) {
  if (role == NetRole::client) return;
  if (overworld.generatedChunks.contains(chunk)) return;
  generateChunk(chunk);
}

void GameBridge::generateChunksAround(TileCoord tile, std::int64_t radius) {
  radius = std::clamp<std::int64_t>(radius, 0, maxGenerationRadius);
  const ChunkCoord centre = tile.chunkCoord();
  for (std::int64_t dx = -radius; dx <= radius; ++dx) {
    for (std::int64_t dy = -radius; dy <= radius; ++dy) {
      generateChunkIfNeeded(ChunkCoord{saturatingAdd(centre.cx, dx), saturatingAdd(centre.cy, dy)});
    }
  }
}

void GameBridge::generateAroundHeroes(std::int64_t radius) {
  for (const auto& [who, tile] : heroTiles(MapID::Map::overworld)) generateChunksAround(tile, radius);
}

void GameBridge::generateChunk(ChunkCoord chunk) {
  if (!overworld.generatedChunks.insert(chunk).second) return;
  if (!overworld.map.isInsideWorld(chunk)) return;
  const ZoneDefinition* chunkZone = overworld.map.zone(chunk);
  if (chunkZone == nullptr) return;

  const std::uint64_t seed = overworld.map.definition().seed;
  SeededRNG rng(WorldMap::hash(chunk.cx, chunk.cy, seed + chunkSeedOffset));
  const std::vector<TileCoord> tiles = chunk.allTiles();

  for (const TileCoord tile : tiles) {
    if (const LandmarkDefinition* landmark = overworld.map.landmarkAt(tile)) spawnLandmark(*landmark);
    if (const DungeonDefinition* dungeon = overworld.map.dungeonAt(tile)) spawnDungeonEntrance(*dungeon);
  }

  const std::int64_t allowed = overworld.map.allowedLevel(chunk, *chunkZone);

  std::unordered_map<std::string, std::vector<std::int64_t>> weightsByZone;
  for (const TileCoord tile : tiles) {
    const Terrain terrain = overworld.map.terrain(tile);
    if (!terrain.passable || terrain.isRoad || overworld.map.isReserved(tile) || terrain.zone == nullptr) continue;
    const ZoneDefinition& zone = *terrain.zone;
    const double n = WorldMap::valueNoise(nodeNoiseScale * static_cast<double>(tile.x),
                                          nodeNoiseScale * static_cast<double>(tile.y), seed + nodeNoiseSeedOffset);
    if (!rng.nextBool((nodeNoiseWeight * n + nodeNoiseBase) * zone.resourceDensity)) continue;
    if (zone.resources.empty()) continue;
    auto memo = weightsByZone.find(zone.id);
    if (memo == weightsByZone.end()) {
      memo = weightsByZone.emplace(zone.id, depthWeights(zone, zoneDepth(tile, MapID::Map::overworld))).first;
    }
    const std::size_t index = rng.weightedPick(memo->second);
    if (index >= zone.resources.size()) continue;
    const auto node = spawnNode(zone.resources[index].cardId, tile, MapID::Map::overworld);
    if (!node) continue;
    postGuard(*node, tile, zone, allowed, rng);
  }

  // A negative or non-finite count is content nobody meant: no spawners, but
  // the fraction roll is still drawn so that the draws that follow stay put.
  double perChunk = chunkZone->spawnersPerChunk;
  if (!std::isfinite(perChunk) || perChunk < 0) perChunk = 0;
  const double whole = std::floor(std::min(perChunk, static_cast<double>(maxSpawnersPerChunk)));
  std::int64_t count = static_cast<std::int64_t>(whole);
  if (rng.nextBool(perChunk - std::floor(perChunk))) ++count;
  count = std::min(count, maxSpawnersPerChunk);

  const auto [xs, ys] = chunk.tileRange();
  for (std::int64_t k = 0; k < count; ++k) {
    for (int attempt = 0; attempt < spawnerTries; ++attempt) {
      const std::int64_t x = xs.lower + rng.nextInt(0, 7);
      const std::int64_t y = ys.lower + rng.nextInt(0, 7);
      const TileCoord tile{x, y};
      const Terrain terrain = overworld.map.terrain(tile);
      if (!terrain.passable || overworld.map.isReserved(tile) || terrain.zone == nullptr) continue;
      if (findObstacle(tile, MapID::Map::overworld)) continue;
      const auto candidates = spawnCandidates(*terrain.zone, tile, allowed);
      if (candidates.empty()) break;
      Spawner spawner;
      for (const auto& candidate : candidates) {
        spawner.candidates.push_back(candidate.cardId);
        spawner.weights.push_back(candidate.weight);
      }
      const Entity entity = world.createEntity();
      world.addComponent(Position{tile}, entity);
      world.addComponent(MapID{MapID::Map::overworld}, entity);
      world.addComponent(spawner, entity);
      spawnFromSpawner(entity, rng);
      break;
    }
  }
}

void GameBridge::spawnLandmark(const LandmarkDefinition& landmark) {
  const auto cardID = landmark.cardID();
  if (!cardID) return;
  const auto entity = content.spawnCard(*cardID, landmark.tile(), world, registry);
  if (!entity) return;
  world.addComponent(MapID{MapID::Map::overworld}, *entity);
  world.addComponent(Landmark{landmark.kind, landmark.id, landmark.vendor}, *entity);
  if (landmark.name) world.setComponent(Name{*landmark.name}, *entity);
}

void GameBridge::spawnDungeonEntrance(const DungeonDefinition& dungeon) {
  const auto entity = content.spawnCard("dungeon_entrance", dungeon.tile(), world, registry);
  if (!entity) return;
  world.addComponent(MapID{MapID::Map::overworld}, *entity);
  world.addComponent(Landmark{"dungeon", dungeon.id, std::nullopt}, *entity);
  world.setComponent(Name{dungeon.name}, *entity);
  world.setComponent(Description{dungeon.entranceDescription(content.name(dungeon.boss))}, *entity);
  world.addComponent(CaveMaxDepth(static_cast<std::int64_t>(dungeon.floors.size())), *entity);
}

std::vector<std::int64_t> GameBridge::depthWeights(const ZoneDefinition& zone, double depth) const {
  std::vector<NodeSkill> skills;
  skills.reserve(zone.resources.size());
  std::unordered_map<std::string, double> lowest;
  for (const auto& entry : zone.resources) {
    skills.push_back(nodeSkill(content, entry.cardId));
    const NodeSkill& s = skills.back();
    const auto [it, inserted] = lowest.try_emplace(s.skill, s.minSkill);
    if (!inserted) it->second = std::min(it->second, s.minSkill);
  }
  const double depthBias = gatherTuning().depthBias;
  std::vector<std::int64_t> weights;
  weights.reserve(zone.resources.size());
  for (std::size_t i = 0; i < zone.resources.size(); ++i) {
    const double tier = (skills[i].minSkill - lowest[skills[i].skill]) / skillTierWidth;
    const double weight = (depthBias * depth * tier + 1.0) * static_cast<double>(zone.resources[i].weight) * 100.0;
    weights.push_back(weightOf(weight));
  }
  return weights;
}

void GameBridge::postGuard(Entity node, TileCoord tile, const ZoneDefinition& zone, std::int64_t allowedLevel,
                           SeededRNG& rng) {
  const ResourceNode* resource = world.findComponent<ResourceNode>(node);
  if (resource == nullptr) return;
  const auto& guarded = gatherTuning().guarded;
  if (std::find(guarded.begin(), guarded.end(), resource->richness) == guarded.end()) return;
  if (zone.safeRadius && TileCoord::origin().distance(tile) <= saturatingAdd(*zone.safeRadius, guardSafeMargin)) {
    return;
  }

  auto candidates = spawnCandidates(zone, tile, saturatingAdd(allowedLevel, gatherTuning().guardLevelBonus));
  if (candidates.empty()) return;
  std::vector<std::pair<std::int64_t, WeightedCard>> byLevel;
  byLevel.reserve(candidates.size());
  for (auto& candidate : candidates) byLevel.emplace_back(creatureLevel(candidate.cardId), std::move(candidate));
  std::stable_sort(byLevel.begin(), byLevel.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  for (const TileCoord spot : tile.neighbors()) {
    if (!overworld.map.isPassable(spot) || overworld.map.isReserved(spot)) continue;
    if (findObstacle(spot, MapID::Map::overworld)) continue;
    Spawner spawner;
    for (std::size_t i = 0; i < byLevel.size() && i < guardCandidates; ++i) {
      spawner.candidates.push_back(byLevel[i].second.cardId);
      spawner.weights.push_back(byLevel[i].second.weight);
    }
    const Entity entity = world.createEntity();
    world.addComponent(Position{spot}, entity);
    world.addComponent(MapID{MapID::Map::overworld}, entity);
    world.addComponent(spawner, entity);
    spawnFromSpawner(entity, rng);
    return;
  }
}

std::vector<WeightedCard> GameBridge::spawnCandidates(const ZoneDefinition& zone, TileCoord tile,
                                                      std::int64_t allowedLevel) const {
  std::vector<WeightedCard> out;
  if (zone.safeRadius && TileCoord::origin().distance(tile) <= *zone.safeRadius) {
    if (!zone.safeCreatures) return out;
    for (const auto& creature : zone.creatures) {
      const auto& safe = *zone.safeCreatures;
      if (std::find(safe.begin(), safe.end(), creature.cardId) != safe.end()) out.push_back(creature);
    }
    return out;
  }
  const std::int64_t ceiling = saturatingAdd(allowedLevel, 1);
  for (const auto& creature : zone.creatures) {
    if (creatureLevel(creature.cardId) <= ceiling) out.push_back(creature);
  }
  if (out.empty() && !zone.creatures.empty()) {
    const WeightedCard* weakest = &zone.creatures.front();
    std::int64_t weakestLevel = creatureLevel(weakest->cardId);
    for (const auto& creature : zone.creatures) {
      const std::int64_t level = creatureLevel(creature.cardId);
      if (level < weakestLevel) {
        weakest = &creature;
        weakestLevel = level;
      }
    }
    out.push_back(*weakest);
  }
  return out;
}

std::int64_t GameBridge::creatureLevel(std::string_view cardID) const {
  const CardDefinition* card = content.card(cardID);
  if (card == nullptr || !card->components) return 1;
  const auto found = card->components->find("creature_info");
  if (found == card->components->end()) return 1;
  const auto* object = found->second.asObject();
  if (object == nullptr) return 1;
  const auto level = object->find("level");
  if (level == object->end()) return 1;
  return level->second.intValue().value_or(1);
}

std::optional<Entity> GameBridge::spawnNode(const std::string& cardID, TileCoord at, MapID::Map map) {
  const auto node = content.spawnCard(cardID, at, world, registry);
  if (!node) return std::nullopt;
  world.addComponent(MapID{map}, *node);
  applyRichness(*node, at, map);
  return node;
}

void GameBridge::generateStartingWorld() {
  for (std::int64_t cx = -startRadius; cx <= startRadius; ++cx) {
    for (std::int64_t cy = -startRadius; cy <= startRadius; ++cy) generateChunk(ChunkCoord{cx, cy});
  }
  spawnHeroCharacter(TileCoord{0, -1});

  const std::string templateName(displayName(hero->characterTemplate));
  chronicle(hero->name + " the " + templateName + " set out from Havenbrook.", ChronicleEntry::Kind::arrival);
  log("Welcome to Havenbrook, " + gameName + " the " + templateName + ".", JournalKind::system);
  // The host never runs on a television, so the touch controls are named.
  log("Tap to walk. Walk into trees, rocks and plants to gather. Walk into monsters to fight.", JournalKind::system);
  log("Every skill improves with use. Warden Maera, at the Quest Board in town, has work for you.",
      JournalKind::system);

  const auto& zones = content.world.zones;
  showBanner("Havenbrook Meadows", "Lv 1–5 · A safe place to begin",
             zones.empty() ? ArtRef::unknown() : content.zoneArt(zones.front()), false);
}

}  // namespace tolvex
