// The item rules a player's screens ask for most, each beside its floor in
// the same run: the craft list for a hero with a full pack (floor: counting
// the pack and testing every recipe's inputs against the counts), the quote
// for a whole 60,000 stack (floor: the per-item walk of a falling price), and
// the regrowth pass over 5,000 waiting nodes (floor: the walk over the
// records testing their time).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_folders.h"
#include "content/art.h"
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/items/crafting_records.h"
#include "game/items/inventory_slot.h"
#include "game/items/items_records.h"
#include "game/items/vendor_records.h"
#include "side_by_side.h"

namespace tolvex {
namespace {

using bench::sideBySide;

constexpr std::size_t packSlots = 100;
constexpr std::int64_t fullStack = GameBridge::maxStack;
constexpr std::size_t waitingNodes = 5000;

std::unique_ptr<GameBridge> startedWorld() {
  ArtThemeDefinition::useContentFolder(tolvex::bench::shippedContent());
  auto bridge = std::make_unique<GameBridge>(31, "Benchland");
  bridge->contentFolder = tolvex::bench::shippedContent();
  bridge->bootstrap();
  // No weight limit gets in the way of filling the pack.
  auto stats = *bridge->world.getComponent<Stats>(*bridge->hero->entity);
  stats.str = 100000;
  bridge->world.setComponent(stats, *bridge->hero->entity);
  return bridge;
}

// A pack of 100 slots of different resource and equipment cards.
GameBridge& fullPack() {
  static const std::unique_ptr<GameBridge> made = [] {
    auto bridge = startedWorld();
    for (const auto& [id, card] : bridge->content.cards) {
      if (bridge->inventory().size() >= packSlots) break;
      if (card.type == CardType::resource) bridge->addToInventory(id, 5, 0, false);
      if (card.type == CardType::equipment) bridge->addToInventory(id, 1, 0, false);
    }
    return bridge;
  }();
  return *made;
}

void BM_AllRecipesWithAFullPack(benchmark::State& state) {
  GameBridge& bridge = fullPack();
  std::size_t rows = 0;
  std::size_t craftable = 0;
  sideBySide(
      state, [&] { rows += bridge.allRecipes(std::nullopt).size(); },
      [&] {
        std::map<std::string, std::int64_t> counts;
        for (const auto& slot : bridge.inventory()) counts[slot.cardID] += slot.count;
        for (const auto& rule : bridge.content.interactions) {
          bool all = true;
          for (const auto& input : rule.inputs) {
            const auto held = input.id ? counts.find(*input.id) : counts.end();
            all = all && held != counts.end() && held->second >= input.resolvedCount();
          }
          craftable += all ? 1 : 0;
        }
      },
      "floorMs");
  benchmark::DoNotOptimize(rows);
  benchmark::DoNotOptimize(craftable);
  state.counters["packSlots"] = static_cast<double>(bridge.inventory().size());
  state.counters["recipes"] = static_cast<double>(bridge.content.interactions.size());
}
BENCHMARK(BM_AllRecipesWithAFullPack)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaleQuoteOfAFullStack(benchmark::State& state) {
  static const std::unique_ptr<GameBridge> made = [] {
    auto bridge = startedWorld();
    bridge->inventory().clear();
    bridge->addToInventory("iron_ore", fullStack, 0, false);
    bridge->openVendor("general", std::nullopt);
    return bridge;
  }();
  GameBridge& bridge = *made;
  const InventorySlot slot = bridge.inventory().front();
  std::int64_t total = 0;
  double floorTotal = 0;
  sideBySide(
      state, [&] { total += bridge.saleQuote(slot, fullStack).total; },
      [&] {
        // One price per item, each a little lower than the last.
        double price = 10;
        for (std::int64_t i = 0; i < fullStack; ++i) {
          floorTotal += price;
          price = price * 0.9999 + 0.0001;
        }
      },
      "floorMs");
  benchmark::DoNotOptimize(total);
  benchmark::DoNotOptimize(floorTotal);
  state.counters["stack"] = static_cast<double>(slot.count);
}
BENCHMARK(BM_SaleQuoteOfAFullStack)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RegrowNodesWithWaitingRecords(benchmark::State& state) {
  static const std::unique_ptr<GameBridge> made = [] {
    auto bridge = startedWorld();
    for (std::size_t i = 0; i < waitingNodes; ++i) {
      const auto n = static_cast<std::int64_t>(i);
      bridge->items.nodeRespawns.push_back(NodeRespawn{"iron_ore_node", TileCoord{n % 100 - 50, n / 100 - 25}, 1e9});
    }
    return bridge;
  }();
  GameBridge& bridge = *made;
  const std::vector<TileCoord> heroes{TileCoord{0, 0}, TileCoord{5, 5}};
  std::size_t due = 0;
  sideBySide(
      state, [&] { bridge.regrowNodes(heroes); },
      [&] {
        for (const auto& record : bridge.items.nodeRespawns) due += record.at <= bridge.gameTime ? 1 : 0;
      },
      "floorMs");
  benchmark::DoNotOptimize(due);
  state.counters["records"] = static_cast<double>(bridge.items.nodeRespawns.size());
}
BENCHMARK(BM_RegrowNodesWithWaitingRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tolvex
