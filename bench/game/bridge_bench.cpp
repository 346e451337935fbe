// The frame update of a busy world (8 heroes and 20,000 entities made from
// the shipped content), and saving and reopening a large one (100,000), each
// beside what nlohmann-json takes for the same document and bytes.
//
// The comparisons run both sides in turn in one process, 7 rounds, and give
// the medians: on a shared machine the load changes from second to second.
// The single runs give the memory one pass adds at its peak; run them alone
// (--benchmark_filter) for a figure that no earlier run has inflated.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_folders.h"
#include "bench_worlds.h"
#include "content/art.h"
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/game_save.h"
#include "game/core/hero.h"
#include "side_by_side.h"

namespace tolvex {
namespace {

using bench::reviveHeroes;
using bench::sideBySide;

constexpr std::size_t busyEntities = 20000;
constexpr std::size_t largeEntities = 100000;
constexpr int heroCount = 8;

// Built once per size and kept for the whole run.
GameBridge& busyWorld(std::size_t entities = busyEntities) {
  static std::map<std::size_t, std::unique_ptr<GameBridge>> worlds;
  auto& bridge = worlds[entities];
  if (bridge) return *bridge;
  ArtThemeDefinition::useContentFolder(tolvex::bench::shippedContent());
  bridge = std::make_unique<GameBridge>(99, "Benchland");
  bridge->contentFolder = tolvex::bench::shippedContent();
  bridge->bootstrap();
  const CharacterTemplate templates[] = {CharacterTemplate::mage, CharacterTemplate::ranger, CharacterTemplate::artisan,
                                         CharacterTemplate::warrior};
  for (int i = 1; i < heroCount; ++i) bridge->addHero("Hero " + std::to_string(i), templates[i % 4]);

  // Creatures, resource nodes, structures and loose items, as a world that
  // has been played a while holds them.
  std::vector<std::string> cards;
  for (const auto& [id, card] : bridge->content.cards) {
    if (id != "villager") cards.push_back(id);
  }
  std::size_t next = 0;
  while (bridge->world.entityCount() < entities && !cards.empty()) {
    const auto i = static_cast<std::int64_t>(bridge->world.entityCount());
    bridge->content.spawnCard(cards[next++ % cards.size()], TileCoord{i % 300 - 150, i / 300 - 35}, bridge->world,
                              bridge->registry);
  }
  return *bridge;
}

GameBridge& largeWorld() { return busyWorld(largeEntities); }

const json::Bytes& largeWorldFile() {
  static const json::Bytes file = largeWorld().writeSave(json::DateStyle::iso8601, maxSavedGameBytes);
  return file;
}

// ---- Measuring ----

// Resident memory of the process (Linux): now, and the high-water mark since
// the last reset.
struct Resident {
  double now = 0;
  double peak = 0;
};

Resident resident() {
  Resident r;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    const auto bytes = [&] { return std::strtod(line.c_str() + line.find(':') + 1, nullptr) * 1024; };
    if (line.rfind("VmRSS:", 0) == 0) r.now = bytes();
    if (line.rfind("VmHWM:", 0) == 0) r.peak = bytes();
  }
  return r;
}

// Runs the benchmark loop and reports the most memory a pass added on top of
// what the process held before; the heap's free pages are handed back first,
// or a pass would reuse them unseen.
template <class Fn>
void measured(benchmark::State& state, Fn&& pass) {
  ::malloc_trim(0);
  const Resident before = resident();
  std::ofstream("/proc/self/clear_refs") << "5";
  for (auto _ : state) pass();
  state.counters["peakMB"] = (resident().peak - before.now) / (1024.0 * 1024.0);
}

// ---- The frame ----

void BM_Update(benchmark::State& state) {
  GameBridge& bridge = busyWorld();
  for (auto _ : state) {
    reviveHeroes(bridge);
    bridge.update(1.0 / 30);
    bridge.discardSceneEvents();
  }
  state.counters["entities"] = static_cast<double>(bridge.world.entityCount());
}
BENCHMARK(BM_Update)->Unit(benchmark::kMicrosecond);

// ---- Saving 100,000 entities ----

// The world file's bytes, every store written straight from the world,
// against nlohmann-json dumping the same document built beforehand.
void BM_SaveAndWriteBesideNlohmannDump(benchmark::State& state) {
  GameBridge& bridge = largeWorld();
  const json::Value document = encodeGameSaveValue(bridge.createSave(), json::DateStyle::iso8601);
  sideBySide(
      state, [&] { benchmark::DoNotOptimize(bridge.writeSave(json::DateStyle::iso8601, maxSavedGameBytes).data()); },
      [&] { benchmark::DoNotOptimize(document.dump().data()); }, "nlohmannMs");
  state.counters["bytes"] = static_cast<double>(largeWorldFile().size());
  state.counters["bytesPerEntity"] =
      static_cast<double>(largeWorldFile().size()) / static_cast<double>(bridge.world.entityCount());
}
BENCHMARK(BM_SaveAndWriteBesideNlohmannDump)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SaveAndWrite(benchmark::State& state) {
  GameBridge& bridge = largeWorld();
  measured(state,
           [&] { benchmark::DoNotOptimize(bridge.writeSave(json::DateStyle::iso8601, maxSavedGameBytes).data()); });
}
BENCHMARK(BM_SaveAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NlohmannDumpOfTheSameDocument(benchmark::State& state) {
  const json::Value document = encodeGameSaveValue(largeWorld().createSave(), json::DateStyle::iso8601);
  measured(state, [&] { benchmark::DoNotOptimize(document.dump().data()); });
}
BENCHMARK(BM_NlohmannDumpOfTheSameDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes through a GameSave holding every store's JSON.
void BM_CreateSaveThenEncode(benchmark::State& state) {
  GameBridge& bridge = largeWorld();
  measured(state,
           [&] { benchmark::DoNotOptimize(encodeGameSave(bridge.createSave(), json::DateStyle::iso8601).data()); });
}
BENCHMARK(BM_CreateSaveThenEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Reading 100,000 entities ----

// The world file read and opened as a running world (content, map, every
// store, every hero), against nlohmann-json parsing the same bytes.
void readAndReopen(const json::Bytes& file) {
  const GameSave save = decodeGameSave(file, json::DateStyle::iso8601);
  GameBridge opened(save);
  opened.contentFolder = tolvex::bench::shippedContent();
  opened.bootstrapForLoad(save);
  benchmark::DoNotOptimize(opened.world.entityCount());
}

void BM_ReadAndReopenBesideNlohmannParse(benchmark::State& state) {
  const json::Bytes& file = largeWorldFile();
  sideBySide(
      state, [&] { readAndReopen(file); },
      [&] { benchmark::DoNotOptimize(json::Value::parse(file.begin(), file.end())); }, "nlohmannMs");
}
BENCHMARK(BM_ReadAndReopenBesideNlohmannParse)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadAndReopen(benchmark::State& state) {
  const json::Bytes& file = largeWorldFile();
  measured(state, [&] { readAndReopen(file); });
}
BENCHMARK(BM_ReadAndReopen)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts apart: reading the document, and opening a world without any
// saved store (content and map only).
void BM_Read(benchmark::State& state) {
  const json::Bytes& file = largeWorldFile();
  measured(state, [&] { benchmark::DoNotOptimize(decodeGameSave(file, json::DateStyle::iso8601)); });
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReopenWithoutStores(benchmark::State& state) {
  GameSave save = decodeGameSave(largeWorldFile(), json::DateStyle::iso8601);
  save.world.components.clear();
  for (auto _ : state) {
    GameBridge opened(save);
    opened.contentFolder = tolvex::bench::shippedContent();
    opened.bootstrapForLoad(save);
    benchmark::DoNotOptimize(opened.world.entityCount());
  }
}
BENCHMARK(BM_ReopenWithoutStores)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NlohmannParseOfTheSameBytes(benchmark::State& state) {
  const json::Bytes& file = largeWorldFile();
  measured(state, [&] { benchmark::DoNotOptimize(json::Value::parse(file.begin(), file.end())); });
}
BENCHMARK(BM_NlohmannParseOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tolvex
