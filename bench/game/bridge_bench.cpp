// The frame update and a whole-world save of a busy world: 8 heroes and
// 20,000 entities made from the shipped content.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "content/art.h"
#include "content/content_manager.h"
#include "ecs/component_registry.h"
#include "ecs/components/all.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/core/game_bridge.h"
#include "game/core/game_save.h"

namespace tolvex {
namespace {

constexpr std::size_t kEntities = 20000;
constexpr int kHeroes = 8;

GameBridge& busyWorld() {
  static std::unique_ptr<GameBridge> bridge = [] {
    ArtThemeDefinition::useContentFolder(TOLVEX_BENCH_RESOURCES);
    auto b = std::make_unique<GameBridge>(99, "Benchland");
    b->contentFolder = TOLVEX_BENCH_RESOURCES;
    b->bootstrap();
    const CharacterTemplate templates[] = {CharacterTemplate::mage, CharacterTemplate::ranger,
                                           CharacterTemplate::artisan, CharacterTemplate::warrior};
    for (int i = 1; i < kHeroes; ++i) b->addHero("Hero " + std::to_string(i), templates[i % 4]);

    // Creatures, resource nodes, structures and loose items, as a world
    // that has been played a while holds them.
    std::vector<std::string> cards;
    for (const auto& [id, card] : b->content.cards) {
      if (id != "villager") cards.push_back(id);
    }
    std::size_t next = 0;
    while (b->world.entityCount() < kEntities && !cards.empty()) {
      const auto i = static_cast<std::int64_t>(b->world.entityCount());
      b->content.spawnCard(cards[next++ % cards.size()], TileCoord{i % 300 - 150, i / 300 - 35}, b->world, b->registry);
    }
    return b;
  }();
  return *bridge;
}

void BM_Update(benchmark::State& state) {
  GameBridge& bridge = busyWorld();
  for (auto _ : state) {
    bridge.update(1.0 / 30);
    bridge.discardSceneEvents();
  }
  state.counters["entities"] = static_cast<double>(bridge.world.entityCount());
}
BENCHMARK(BM_Update)->Unit(benchmark::kMicrosecond);

void BM_CreateSaveAndWrite(benchmark::State& state) {
  GameBridge& bridge = busyWorld();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const GameSave save = bridge.createSave();
    const json::Bytes file = encodeGameSave(save, json::DateStyle::iso8601);
    bytes = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CreateSaveAndWrite)->Unit(benchmark::kMillisecond);

// The two halves apart: building the document, and writing it as a file.
void BM_CreateSave(benchmark::State& state) {
  GameBridge& bridge = busyWorld();
  for (auto _ : state) benchmark::DoNotOptimize(bridge.createSave());
}
BENCHMARK(BM_CreateSave)->Unit(benchmark::kMillisecond);

void BM_WriteSave(benchmark::State& state) {
  GameBridge& bridge = busyWorld();
  const GameSave save = bridge.createSave();
  for (auto _ : state) benchmark::DoNotOptimize(encodeGameSave(save, json::DateStyle::iso8601));
}
BENCHMARK(BM_WriteSave)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvex
