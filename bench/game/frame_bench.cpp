// The frame of a host with many heroes, each beside the same world holding
// one hero, in one run.
//
// The world: the shipped content with the whole overworld generated (its
// spawners bring out their creatures as the chunks are made), the heroes on
// a grid of places 20 tiles apart, 8 hostile creatures 1 to 2 tiles from
// each hero, and the shipped cards filling the world up to 20,000 entities
// on a block far from every hero. The creatures fight for real; a fallen
// hero is made whole before the next frame so that the fight goes on.
//
// A frame is update(1/30). Each side runs `framesPerRound` frames in turn
// with the other, `rounds` times; the counters are the median over rounds
// of the mean frame, its share of one core at 30 frames a second, the worst
// single frame, and the creature blows landed per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_worlds.h"
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/scene_events.h"
#include "side_by_side.h"

namespace tolvex {
namespace {

using bench::median;
using bench::millisecondsOf;
using bench::reviveHeroes;
using bench::rounds;

constexpr std::size_t worldEntities = 20000;
// The places fill a square this wide around the middle of the shipped map
// (about 120 x 100 tiles): 16 places lie 24 tiles apart, 64 places 12.
constexpr std::int64_t gridSpan = 96;
constexpr TileCoord gridMiddle{4, 4};
// How far from its place on the grid a place may move to find free ground.
constexpr std::int64_t placeSearch = 6;
constexpr std::size_t creaturesPerHero = 8;
// The filling reaches this far past the outermost places: as far as a hero's
// blocked tiles reach.
constexpr std::int64_t fillMargin = 23;
constexpr double frameStep = 1.0 / 30;
// Frames before the measure, so that every creature is already in the fight.
constexpr int warmUpFrames = 30;
constexpr int framesPerRound = 13;

bool freeGround(const GameBridge& bridge, TileCoord tile) {
  if (!bridge.overworld.map.isPassable(tile) || bridge.overworld.map.isReserved(tile)) return false;
  return bridge.world.entitiesAt(MapID::Map::overworld, tile).empty();
}

// The nearest free tile to `wanted`, searched in widening squares.
TileCoord freeTileNear(const GameBridge& bridge, TileCoord wanted) {
  for (std::int64_t r = 0; r <= placeSearch; ++r) {
    for (std::int64_t dx = -r; dx <= r; ++dx) {
      for (std::int64_t dy = -r; dy <= r; ++dy) {
        const TileCoord tile{wanted.x + dx, wanted.y + dy};
        if (freeGround(bridge, tile)) return tile;
      }
    }
  }
  return wanted;
}

std::vector<std::string> cardsWhere(const GameBridge& bridge, const auto& accept) {
  std::vector<std::string> ids;
  for (const auto& [id, card] : bridge.content.cards) {
    if (accept(card)) ids.push_back(id);
  }
  return ids;
}

struct Grid {
  std::int64_t columns = 1;
  std::int64_t spacing = 0;

  explicit Grid(int places) {
    while (columns * columns < places) ++columns;
    spacing = gridSpan / columns;
  }
  TileCoord corner() const {
    const std::int64_t half = spacing * (columns - 1) / 2;
    return {gridMiddle.x - half, gridMiddle.y - half};
  }
  TileCoord place(int i) const { return {corner().x + spacing * (i % columns), corner().y + spacing * (i / columns)}; }
};

// A grid of `places` places, each with its creatures, and a hero on each of
// the first `heroes` of them.
std::unique_ptr<GameBridge> frameWorld(int places, int heroes) {
  auto bridge = bench::startedWorld(41, heroes);
  const WorldMap& map = bridge->overworld.map;
  const auto xs = map.chunkXRange();
  const auto ys = map.chunkYRange();
  for (std::int64_t cx = xs.lower; cx <= xs.upper; ++cx) {
    for (std::int64_t cy = ys.lower; cy <= ys.upper; ++cy) bridge->generateChunkIfNeeded({cx, cy});
  }

  const auto hostile = cardsWhere(*bridge, [](const CardDefinition& card) {
    return card.type == CardType::creature && std::ranges::count(card.tags, "hostile") > 0;
  });
  const Grid grid(places);
  std::size_t nextCard = 0;
  for (int i = 0; i < places; ++i) {
    const TileCoord place = freeTileNear(*bridge, grid.place(i));
    if (i < heroes) bridge->world.setComponent(Position{place}, *bridge->heroes[static_cast<std::size_t>(i)]->entity);
    std::size_t placed = 0;
    for (std::int64_t reach = 1; reach <= 2; ++reach) {
      for (std::int64_t dx = -reach; dx <= reach; ++dx) {
        for (std::int64_t dy = -reach; dy <= reach; ++dy) {
          const TileCoord tile{place.x + dx, place.y + dy};
          if (placed == creaturesPerHero || std::abs(dx) + std::abs(dy) != reach || !freeGround(*bridge, tile))
            continue;
          if (bridge->spawnCreature(hostile[nextCard++ % hostile.size()], tile, MapID::Map::overworld, std::nullopt,
                                    std::nullopt, false)) {
            ++placed;
          }
        }
      }
    }
  }

  // The rest of the world is what a played world leaves around its heroes:
  // resource nodes, structures and loose items, spread over the grid's places
  // and everything the creature pass sees from them.
  const auto things = cardsWhere(*bridge, [](const CardDefinition& card) { return card.type != CardType::creature; });
  const TileCoord low{grid.corner().x - fillMargin, grid.corner().y - fillMargin};
  const TileCoord high{grid.place(places - 1).x + fillMargin, grid.place(places - 1).y + fillMargin};
  const std::int64_t width = high.x - low.x + 1;
  const std::int64_t height = high.y - low.y + 1;
  for (std::size_t next = 0; bridge->world.entityCount() < worldEntities; ++next) {
    // A fixed scatter over the block, so that the filling has no rows.
    const auto n = static_cast<std::int64_t>(next * 2654435761u % static_cast<std::uint64_t>(width * height));
    bridge->content.spawnCard(things[next % things.size()], TileCoord{low.x + n % width, low.y + n / width},
                              bridge->world, bridge->registry);
  }
  return bridge;
}

GameBridge& worldWith(int heroes, bool oneHeroOnly) {
  static std::map<std::pair<int, bool>, std::unique_ptr<GameBridge>> worlds;
  auto& made = worlds[{heroes, oneHeroOnly}];
  if (!made) made = frameWorld(heroes, oneHeroOnly ? 1 : heroes);
  return *made;
}

struct FrameRun {
  std::vector<double> roundMeans;
  double worst = 0;
  std::size_t blows = 0;
  int frames = 0;
};

double frame(GameBridge& bridge, FrameRun& run) {
  reviveHeroes(bridge);
  const double ms = millisecondsOf([&] { bridge.update(frameStep); });
  run.blows += bridge.pendingCreatureAttacks.size();
  ++run.frames;
  run.worst = std::max(run.worst, ms);
  bridge.discardSceneEvents();
  return ms;
}

void runRound(GameBridge& bridge, FrameRun& run) {
  double sum = 0;
  for (int i = 0; i < framesPerRound; ++i) sum += frame(bridge, run);
  run.roundMeans.push_back(sum / framesPerRound);
}

void report(benchmark::State& state, const std::string& prefix, const FrameRun& run) {
  const double mean = median(run.roundMeans);
  state.counters[prefix + "MeanMs"] = mean;
  state.counters[prefix + "CorePct"] = 100 * mean / (1000 * frameStep);
  state.counters[prefix + "WorstMs"] = run.worst;
  state.counters[prefix + "BlowsPerFrame"] = static_cast<double>(run.blows) / run.frames;
}

void BM_FrameWithHeroes(benchmark::State& state) {
  const int heroes = static_cast<int>(state.range(0));
  GameBridge& many = worldWith(heroes, false);
  GameBridge& one = worldWith(heroes, true);
  for (int i = 0; i < warmUpFrames; ++i) {
    FrameRun discarded;
    frame(many, discarded);
    frame(one, discarded);
  }
  FrameRun manyRun, oneRun;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      runRound(many, manyRun);
      runRound(one, oneRun);
    }
  }
  report(state, "heroes", manyRun);
  report(state, "oneHero", oneRun);
  state.counters["creatures"] = static_cast<double>(many.world.countOf<CreatureAI>());
  state.counters["entities"] = static_cast<double>(many.world.entityCount());
}
BENCHMARK(BM_FrameWithHeroes)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tolvex
