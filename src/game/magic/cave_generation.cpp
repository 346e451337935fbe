// One floor of a dungeon: its layout from the dungeon's seed and the floor
// number, and what stands on it.
#include "game/magic/cave_generation.h"

#include <algorithm>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/level_entities.h"

namespace tolvex {
namespace {

// Large constants spread the floors of one dungeon, and dungeons whose seeds
// differ by a little, far apart in the generator's seeds.
constexpr std::uint64_t levelSeedOffset = 0xCAFEBABE;
constexpr std::uint64_t levelSeedPerDepth = 0xDEADBEEF;

struct Reach {
  std::int64_t lower;
  std::int64_t upper;
};

// The main corridor leads south from the entrance to the end room; it starts
// straight so that the way down is plain from the door, then wanders east or
// west within a band, so that the end room always lies below the entrance.
constexpr Reach corridorSteps{30, 40};
constexpr std::int64_t corridorStartY = 2;
constexpr std::int64_t corridorStraightSteps = 5;
constexpr double corridorDriftChance = 0.15;
constexpr std::int64_t corridorMaxDrift = 8;
constexpr double corridorChamberChance = 0.12;
constexpr std::int64_t endRoomHalf = 3;
constexpr std::int64_t endRoomOffset = 4;

constexpr Reach branchSteps{20, 30};
constexpr Reach branchStartRow{1, 3};
constexpr std::int64_t branchStraightSteps = 4;
constexpr double branchDriftChance = 0.2;
constexpr double branchChamberChance = 0.1;

constexpr double thirdBranchChance = 0.7;
constexpr Reach thirdBranchSteps{15, 25};
constexpr std::int64_t thirdBranchStraightSteps = 5;
constexpr double thirdBranchDriftChance = 0.25;
constexpr double thirdBranchChamberChance = 0.1;

// The lair's chest stands just south of its boss.
constexpr TileCoord hoardOffset{0, 2};
// The guards stand across the way down, one on each side.
constexpr TileCoord guardOffsets[] = {{-2, 1}, {2, -1}};

std::int64_t drawStep(SeededRNG& rng) { return rng.nextBool() ? 1 : -1; }

// An east (+1) or west (−1) branch from beside the entrance room.
void carveBranch(SeededRNG& rng, std::int64_t way, CaveLayout& layout) {
  const std::int64_t steps = rng.nextInt(branchSteps.lower, branchSteps.upper);
  std::int64_t y = rng.nextInt(branchStartRow.lower, branchStartRow.upper);
  std::int64_t x = way;
  for (std::int64_t i = 0; i < steps; ++i) {
    if (i >= branchStraightSteps && rng.nextBool(branchDriftChance)) y += drawStep(rng);
    x += way;
    for (std::int64_t dy = -1; dy <= 1; ++dy) layout.floor.insert(TileCoord{x, y + dy});
    if (rng.nextBool(branchChamberChance)) GameBridge::caveCarveRoom(x, y, 2, 1, layout.floor);
  }
  GameBridge::caveCarveRoom(x + 2 * way, y, 2, 2, layout.floor);
}

struct FloorPlan {
  const DungeonDefinition* dungeon = nullptr;
  const DungeonFloorDefinition* floor = nullptr;
};

std::vector<std::int64_t> weightsOf(const std::vector<WeightedCard>& cards) {
  std::vector<std::int64_t> weights;
  weights.reserve(cards.size());
  for (const auto& card : cards) weights.push_back(card.weight);
  return weights;
}

// A card drawn by weight from a list that is not empty.
const std::string& pickCard(SeededRNG& rng, const std::vector<WeightedCard>& cards,
                            const std::vector<std::int64_t>& weights) {
  const std::size_t index = rng.weightedPick(weights);
  return cards[std::min(index, cards.size() - 1)].cardId;
}

}  // namespace

std::uint64_t caveLevelSeed(std::uint64_t dungeonSeed, std::int64_t depth) {
  return dungeonSeed + levelSeedOffset + static_cast<std::uint64_t>(depth) * levelSeedPerDepth;
}

CaveLayout caveLayout(std::uint64_t dungeonSeed, std::int64_t depth) {
  SeededRNG rng(caveLevelSeed(dungeonSeed, depth));
  CaveLayout layout;
  layout.floor.insert(caveExitTile);
  GameBridge::caveCarveRoom(0, 2, 2, 2, layout.floor);

  const std::int64_t corridor = rng.nextInt(corridorSteps.lower, corridorSteps.upper);
  std::int64_t x = 0;
  std::int64_t y = corridorStartY;
  for (std::int64_t i = 0; i < corridor; ++i) {
    if (i >= corridorStraightSteps && rng.nextBool(corridorDriftChance)) {
      x = std::clamp(x + drawStep(rng), -corridorMaxDrift, corridorMaxDrift);
    }
    ++y;
    for (std::int64_t dx = -1; dx <= 1; ++dx) layout.floor.insert(TileCoord{x + dx, y});
    if (rng.nextBool(corridorChamberChance)) GameBridge::caveCarveRoom(x, y, 2, 2, layout.floor);
  }

  layout.centre = TileCoord{x, y + endRoomOffset};
  GameBridge::caveCarveRoom(layout.centre.x, layout.centre.y, endRoomHalf, endRoomHalf, layout.floor);
  for (std::int64_t k = 1; k <= endRoomOffset; ++k) {
    for (std::int64_t dx = -1; dx <= 1; ++dx) layout.floor.insert(TileCoord{x + dx, y + k});
  }
  GameBridge::caveCarveRoom(layout.centre.x, layout.centre.y, endRoomHalf, endRoomHalf, layout.endRoom);

  carveBranch(rng, 1, layout);
  carveBranch(rng, -1, layout);

  if (rng.nextBool(thirdBranchChance)) {
    const std::int64_t way = drawStep(rng);
    const std::int64_t steps = rng.nextInt(thirdBranchSteps.lower, thirdBranchSteps.upper);
    std::int64_t bx = way;
    std::int64_t by = corridorStartY;
    for (std::int64_t i = 0; i < steps; ++i) {
      bx += way;
      ++by;
      if (i >= thirdBranchStraightSteps && rng.nextBool(thirdBranchDriftChance)) by += drawStep(rng);
      for (const TileCoord tile : {TileCoord{bx - 1, by}, TileCoord{bx, by}, TileCoord{bx + 1, by},
                                   TileCoord{bx, by - 1}, TileCoord{bx, by + 1}}) {
        layout.floor.insert(tile);
      }
      if (rng.nextBool(thirdBranchChamberChance)) GameBridge::caveCarveRoom(bx, by, 2, 1, layout.floor);
    }
    GameBridge::caveCarveRoom(bx, by + 2, 2, 2, layout.floor);
  }
  return layout;
}

void GameBridge::buildCaveWorld(std::uint64_t seed, std::int64_t depth, std::int64_t maxDepth) {
  const CaveLayout layout = caveLayout(seed, depth);
  hero->caveFloorTiles = std::set<TileCoord>(layout.floor.begin(), layout.floor.end());
  const bool hasWayDown = depth < maxDepth;

  // Walked in the order of the saved set, so that one layout always gives its
  // tiles the same order of entity ids.
  for (const TileCoord tile : hero->caveFloorTiles) {
    const Entity entity = world.createEntity();
    world.addComponent(Position{tile}, entity);
    world.addComponent(TileInfo{"cave_floor", true}, entity);
    world.addComponent(MapID{MapID::Map::cave}, entity);
    if (tile == caveExitTile) world.addComponent(CaveExit{}, entity);
    if (layout.endRoom.contains(tile)) world.addComponent(CaveTreasureRoom{}, entity);
    if (hasWayDown && tile == layout.centre) world.addComponent(CaveDescentPassage{}, entity);
    hero->currentCaveEntities.push_back(entity);
  }

  FloorPlan plan;
  if (hero->activeDungeonID) plan.dungeon = overworld.map.dungeonWithID(*hero->activeDungeonID);
  if (plan.dungeon != nullptr && !plan.dungeon->floors.empty()) {
    // Floors beyond the last listed reuse the last; a depth below 1 (only
    // from a damaged save) takes the first.
    const auto listed = static_cast<std::int64_t>(plan.dungeon->floors.size());
    const std::int64_t index = std::clamp<std::int64_t>(depth, 1, listed) - 1;
    plan.floor = &plan.dungeon->floors[static_cast<std::size_t>(index)];
  }
  const DungeonFloorDefinition noFloor;
  const DungeonFloorDefinition& floor = plan.floor != nullptr ? *plan.floor : noFloor;
  const auto nodeWeights = weightsOf(floor.nodes);
  const auto creatureWeights = weightsOf(floor.creatures);

  for (const TileCoord tile : hero->caveFloorTiles) {
    if (inCaveSafeZone(tile) || layout.endRoom.contains(tile) || tile == caveExitTile) continue;
    if (!floor.nodes.empty() && world.rng.nextBool(floor.nodeDensity)) {
      if (const auto node = spawnNode(pickCard(world.rng, floor.nodes, nodeWeights), tile, MapID::Map::cave)) {
        hero->currentCaveEntities.push_back(*node);
      }
      continue;
    }
    if (!floor.creatures.empty() && world.rng.nextBool(floor.creatureDensity)) {
      spawnCreature(pickCard(world.rng, floor.creatures, creatureWeights), tile, MapID::Map::cave, tile, std::nullopt,
                    true);
    }
  }

  if (hasWayDown && !floor.creatures.empty()) {
    for (const TileCoord offset : guardOffsets) {
      const TileCoord tile{layout.centre.x + offset.x, layout.centre.y + offset.y};
      spawnCreature(pickCard(world.rng, floor.creatures, creatureWeights), tile, MapID::Map::cave, tile, std::nullopt,
                    true);
    }
  }

  if (depth != maxDepth || plan.dungeon == nullptr) return;
  const auto cooldown = combat.bossCooldowns.find(plan.dungeon->id);
  const double returnsAt = cooldown != combat.bossCooldowns.end() ? cooldown->second : 0;
  if (gameTime < returnsAt) {
    log("The lair is quiet. Its master has not yet returned.", JournalKind::info);
    return;
  }
  spawnCreature(plan.dungeon->boss, layout.centre, MapID::Map::cave, layout.centre, std::nullopt, false);
  const TileCoord hoardTile{layout.centre.x + hoardOffset.x, layout.centre.y + hoardOffset.y};
  const auto chest = content.spawnCard("treasure_chest", hoardTile, world, registry);
  if (!chest) return;
  world.addComponent(MapID{MapID::Map::cave}, *chest);
  world.addComponent(Landmark{"chest", "hoard", std::nullopt}, *chest);
  world.addComponent(TreasureChest{plan.dungeon->levelMax}, *chest);
  hero->currentCaveEntities.push_back(*chest);
}

void GameBridge::caveCarveRoom(std::int64_t cx, std::int64_t cy, std::int64_t hw, std::int64_t hh, TileSet& to) {
  for (std::int64_t x = cx - hw; x <= cx + hw; ++x) {
    for (std::int64_t y = cy - hh; y <= cy + hh; ++y) to.insert(TileCoord{x, y});
  }
}

}  // namespace tolvex
