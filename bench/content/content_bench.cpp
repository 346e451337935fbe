// Loading the shipped content, as every world start does, and spawning cards
// from it.
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

#include "bench_folders.h"
#include "content/content_manager.h"
#include "ecs/component_bootstrap.h"
#include "ecs/component_registry.h"
#include "ecs/world.h"

namespace tolvex {
namespace {

// The catalogue prints its count line on every load; keep the benchmark's
// own report readable.
class QuietStdout {
 public:
  QuietStdout() : previous_(std::cout.rdbuf(sink_.rdbuf())) {}
  ~QuietStdout() { std::cout.rdbuf(previous_); }

 private:
  std::ostringstream sink_;
  std::streambuf* previous_;
};

void BM_LoadAllShippedContent(benchmark::State& state) {
  const QuietStdout quiet;
  std::size_t cards = 0;
  for (auto _ : state) {
    ContentManager content;
    content.loadAll(tolvex::bench::shippedContent());
    cards = content.cards.size();
    benchmark::DoNotOptimize(content);
  }
  state.counters["cards"] = static_cast<double>(cards);
}
BENCHMARK(BM_LoadAllShippedContent)->Unit(benchmark::kMillisecond);

// Every card of the shipped content spawned once per iteration into a fresh
// world: the cost of filling a chunk or a cave is a multiple of this.
void BM_SpawnEveryShippedCard(benchmark::State& state) {
  const QuietStdout quiet;
  ComponentRegistry registry;
  ComponentBootstrap::registerAll(registry);
  ContentManager content;
  content.loadAll(tolvex::bench::shippedContent());
  std::vector<std::string> ids;
  for (const auto& [id, card] : content.cards) ids.push_back(id);
  for (auto _ : state) {
    World world(1);
    std::int64_t x = 0;
    for (const auto& id : ids) benchmark::DoNotOptimize(content.spawnCard(id, TileCoord{x++, 0}, world, registry));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ids.size()));
}
BENCHMARK(BM_SpawnEveryShippedCard)->Unit(benchmark::kMicrosecond);

void BM_SkillChance(benchmark::State& state) {
  const TradesDefinition trades;
  double skill = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(trades.skills.chance(skill, 40, 80, 0.95));
    skill = skill > 120 ? 0 : skill + 0.37;
  }
}
BENCHMARK(BM_SkillChance);

}  // namespace
}  // namespace tolvex
