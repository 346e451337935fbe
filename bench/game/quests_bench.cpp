// Quests, story and loot, each case beside its floor in the same run.
//
// Building a quest board: a level-12 hero with every skill at 40 has the
// shipped world's board generated 200 times over; floor, 200 walks over the
// zones' creature and resource lists, the dungeons and the recipes, looking
// up the same cards and reading the same component fields.
//
// The hooks of one kill: 8 heroes share a brushwolf kill 200 times, each
// with a full board (3 regular quests and 2 contracts, every quest with
// three kill objectives, one of them after the brushwolf) and the world's
// wolf cull taken up; recordQuestKill acting as each hero, then
// recordStoryKill with all 8; floor, the same boards' objectives walked and
// their card ids compared, and the story's kill objectives likewise for
// each member.
//
// The contract sweep: expireBountyContracts for 64 heroes holding a
// regular quest and 2 contracts each, 100 sweeps a pass, once with none due
// and once with every eighth hero's first contract run out (those 8 boards
// are put back before every sweep, on both sides); floor, the same boards'
// contracts walked and their dates compared.
//
// A new case is a world maker below and a BM_ function calling sideBySide
// with the pass and its floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "bench_worlds.h"
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/quests/progress_records.h"
#include "game/quests/quest_generator.h"
#include "game/quests/quest_records.h"
#include "game/world/world_map.h"
#include "side_by_side.h"

namespace tolvex {
namespace {

using bench::sideBySide;
using bench::startedWorld;

constexpr std::int64_t boardLevel = 12;
constexpr double boardSkill = 40;
constexpr int boardsPerPass = 200;
constexpr int killHeroes = 8;
constexpr int killsPerPass = 200;
constexpr int sweepHeroes = 64;
constexpr int sweepsPerPass = 100;
const std::string killedCard = "brushwolf";
// Far beyond any count a pass reaches, so that no objective completes and
// every kill does the same work.
constexpr std::int64_t endlessCount = 1'000'000'000;

std::map<SkillID, double> evenSkills(double value) {
  std::map<SkillID, double> skills;
  for (const SkillID skill : json::allCases<SkillID>()) skills[skill] = value;
  return skills;
}

// ---- Building a quest board ----

GameBridge& boardWorld() {
  static const std::unique_ptr<GameBridge> made = startedWorld(51, 1);
  return *made;
}

const AnyCodableValue::Object* componentObject(const CardDefinition& card, const std::string& key) {
  if (!card.components) return nullptr;
  const auto found = card.components->find(key);
  return found == card.components->end() ? nullptr : found->second.asObject();
}

// What the generator reads, read once over: each zone's creature cards and
// levels, its resource nodes' skill fields and first outputs, each dungeon's
// boss card and floors, and each recipe's product.
std::int64_t contentWalk(const WorldDefinition& layout, const ContentManager& content) {
  std::int64_t sum = 0;
  for (const ZoneDefinition& zone : layout.zones) {
    sum += zone.levelMin + zone.levelMax;
    for (const auto& entry : zone.creatures) {
      const CardDefinition* card = content.card(entry.cardId);
      if (card == nullptr) continue;
      if (const auto* info = componentObject(*card, "creature_info")) {
        const auto level = info->find("level");
        if (level != info->end()) sum += level->second.intValue().value_or(1);
      }
      sum += static_cast<std::int64_t>(card->name.size() + card->emoji.size()) + entry.weight;
    }
    for (const auto& entry : zone.resources) {
      const CardDefinition* card = content.card(entry.cardId);
      if (card == nullptr) continue;
      if (const auto* node = componentObject(*card, "resource_node")) {
        const auto skill = node->find("skill");
        if (skill != node->end()) sum += static_cast<std::int64_t>(skill->second.stringValue().value_or("").size());
        const auto minSkill = node->find("min_skill");
        if (minSkill != node->end()) sum += static_cast<std::int64_t>(minSkill->second.doubleValue().value_or(0));
      }
      if (card->onHarvest && !card->onHarvest->outputs.empty()) {
        if (const CardDefinition* item = content.card(card->onHarvest->outputs.front().cardId)) {
          sum += item->resolvedValue() + static_cast<std::int64_t>(item->name.size());
        }
      }
    }
  }
  for (const DungeonDefinition& dungeon : layout.dungeons) {
    if (const CardDefinition* boss = content.card(dungeon.boss)) sum += static_cast<std::int64_t>(boss->name.size());
    sum += dungeon.levelMin + dungeon.levelMax + static_cast<std::int64_t>(dungeon.floors.size());
  }
  for (const InteractionRule& recipe : content.interactions) {
    if (recipe.alsoRequires || !recipe.skillID() || recipe.outputs.empty()) continue;
    const CardDefinition* product = content.card(recipe.outputs.front().cardId);
    if (product == nullptr) continue;
    for (const auto& input : recipe.inputs) sum += input.id ? 1 : 0;
    sum += product->resolvedValue() + static_cast<std::int64_t>(recipe.resolvedMinSkill());
  }
  return sum;
}

void BM_QuestBoardGeneration(benchmark::State& state) {
  GameBridge& bridge = boardWorld();
  const std::map<SkillID, double> skills = evenSkills(boardSkill);
  const std::set<std::string> none;
  SeededRNG rng(51);
  std::size_t offers = 0;
  std::int64_t sink = 0;
  sideBySide(
      state,
      [&] {
        for (int i = 0; i < boardsPerPass; ++i) {
          offers +=
              QuestGenerator::generateBoard(boardLevel, skills, bridge.overworld.map, bridge.content, none, none, rng)
                  .size();
        }
      },
      [&] {
        for (int i = 0; i < boardsPerPass; ++i) sink += contentWalk(bridge.overworld.map.definition(), bridge.content);
      },
      "floorMs");
  benchmark::DoNotOptimize(sink);
  state.counters["offersPerBoard"] =
      static_cast<double>(offers) /
      static_cast<double>(std::max<std::int64_t>(1, state.iterations()) * bench::rounds * boardsPerPass);
}
BENCHMARK(BM_QuestBoardGeneration)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- The hooks of one kill ----

// "Q12": built by appending, which keeps GCC's string-overflow check quiet
// where "Q" + std::to_string(n) trips it.
std::string questID(char prefix, int n) {
  std::string id(1, prefix);
  id += std::to_string(n);
  return id;
}

Quest killQuest(std::string id, const std::vector<std::string>& cards, bool contract) {
  const std::string& subject = cards.front();
  Quest quest;
  quest.id = std::move(id);
  quest.templateID = contract ? std::string("contract_") : std::string("hunt_");
  quest.templateID.append(subject);
  quest.title = std::string("Hunt: ").append(subject);
  const char* objectiveIDs[] = {"o1", "o2", "o3"};
  for (std::size_t i = 0; i < cards.size() && i < std::size(objectiveIDs); ++i) {
    quest.objectives.push_back(
        QuestObjective{objectiveIDs[i], QuestObjectiveKind::killCreature(cards[i], cards[i], "", endlessCount)});
  }
  if (contract) {
    quest.contract = BountyContract{json::Date::now(), 40, 1, 25, 0.1};
    quest.contract->expiresAt.secondsSince1970 += 24 * 3600;
  }
  return quest;
}

GameBridge& partyWorld() {
  static const std::unique_ptr<GameBridge> made = [] {
    auto bridge = startedWorld(53, killHeroes);
    int n = 0;
    for (const auto& hero : bridge->heroes) {
      QuestBoardState board;
      for (int q = 0; q < 5; ++q) {
        // The killed card sits at a different place in each quest.
        std::vector<std::string> cards = {"timber_wolf", "burrow_rat", "bog_leech"};
        cards[static_cast<std::size_t>(q % 3)] = killedCard;
        board.activeQuests.push_back(killQuest(questID('Q', ++n), cards, q >= 3));
      }
      hero->questBoard = board;
    }
    QuestProgress cull;
    cull.startedBy = bridge->heroes.front()->name;
    bridge->quests.storyWorld.active["wolf_cull"] = cull;
    return bridge;
  }();
  return *made;
}

// The boards' kill objectives and the story's kill and slay objectives that
// name the card.
std::int64_t killWalk(const GameBridge& bridge, const std::string& cardID) {
  std::int64_t matches = 0;
  for (const auto& hero : bridge.heroes) {
    for (const Quest& quest : hero->questBoard.activeQuests) {
      for (const QuestObjective& objective : quest.objectives) {
        const auto* kill = std::get_if<QuestObjectiveKind::KillCreature>(&objective.kind.value);
        if (kill != nullptr && kill->cardID == cardID && objective.progress < kill->count) ++matches;
      }
    }
  }
  for (std::size_t member = 0; member < bridge.heroes.size(); ++member) {
    for (const StoryQuest& quest : bridge.story().quests) {
      for (const StoryObjective& objective : quest.objectives) {
        if (!objective.cards) continue;
        for (const std::string& card : *objective.cards) matches += card == cardID ? 1 : 0;
      }
    }
  }
  return matches;
}

void BM_QuestKillHooks(benchmark::State& state) {
  GameBridge& bridge = partyWorld();
  const std::vector<std::shared_ptr<Hero>> members = bridge.heroes;
  const auto credited = [&] {
    std::int64_t sum = 0;
    for (const auto& hero : bridge.heroes) {
      for (const Quest& quest : hero->questBoard.activeQuests) {
        for (const QuestObjective& objective : quest.objectives) sum += objective.progress;
      }
    }
    return sum;
  };
  const std::int64_t before = credited();
  std::int64_t kills = 0;
  std::int64_t sink = 0;
  sideBySide(
      state,
      [&] {
        for (int k = 0; k < killsPerPass; ++k) {
          for (const auto& member : members) bridge.acting(member, [&] { bridge.recordQuestKill(killedCard); });
          bridge.recordStoryKill(killedCard, members, false);
        }
        kills += killsPerPass;
      },
      [&] {
        for (int k = 0; k < killsPerPass; ++k) sink += killWalk(bridge, killedCard);
      },
      "floorMs");
  benchmark::DoNotOptimize(sink);
  state.counters["heroes"] = killHeroes;
  state.counters["killsPerPass"] = killsPerPass;
  // 40 when every kill reached all five quests of all eight boards.
  state.counters["creditsPerKill"] =
      static_cast<double>(credited() - before) / static_cast<double>(std::max<std::int64_t>(1, kills));
}
BENCHMARK(BM_QuestKillHooks)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- The contract sweep ----

struct SweepWorld {
  std::unique_ptr<GameBridge> bridge;
  std::vector<QuestBoardState> boards;
  json::Date now;
};

// Every hero with one regular quest and two contracts due in a day; with
// `someDue`, every eighth hero's first contract ran out a minute ago.
SweepWorld sweepWorld(bool someDue) {
  SweepWorld made{startedWorld(57, sweepHeroes), {}, json::Date::now()};
  int n = 0;
  for (std::size_t i = 0; i < made.bridge->heroes.size(); ++i) {
    QuestBoardState board;
    board.activeQuests.push_back(killQuest(questID('R', ++n), {"burrow_rat"}, false));
    for (int c = 0; c < 2; ++c) {
      Quest contract = killQuest(questID('C', ++n), {"timber_wolf"}, true);
      contract.contract->expiresAt = made.now;
      contract.contract->expiresAt.secondsSince1970 += (someDue && c == 0 && i % 8 == 0) ? -60 : 24 * 3600;
      board.activeQuests.push_back(contract);
    }
    made.boards.push_back(board);
  }
  return made;
}

// The boards a sweep changed, as they were; only the heroes holding a
// contract that ran out lose anything.
void putBoardsBack(SweepWorld& made) {
  for (std::size_t i = 0; i < made.bridge->heroes.size(); i += 8) made.bridge->heroes[i]->questBoard = made.boards[i];
}

std::int64_t contractWalk(const GameBridge& bridge, const json::Date& now) {
  std::int64_t due = 0;
  for (const auto& hero : bridge.heroes) {
    for (const Quest& quest : hero->questBoard.activeQuests) {
      if (quest.contract && quest.contract->expiresAt <= now && !quest.isCompletable()) ++due;
    }
  }
  return due;
}

void sweepSideBySide(benchmark::State& state, bool someDue) {
  static SweepWorld worlds[2] = {sweepWorld(false), sweepWorld(true)};
  SweepWorld& made = worlds[someDue ? 1 : 0];
  GameBridge& bridge = *made.bridge;
  for (std::size_t i = 0; i < bridge.heroes.size(); ++i) bridge.heroes[i]->questBoard = made.boards[i];
  std::int64_t sink = 0;
  sideBySide(
      state,
      [&] {
        for (int s = 0; s < sweepsPerPass; ++s) {
          if (someDue) putBoardsBack(made);
          for (const auto& hero : bridge.heroes) bridge.acting(hero, [&] { bridge.expireBountyContracts(made.now); });
        }
      },
      [&] {
        for (int s = 0; s < sweepsPerPass; ++s) {
          if (someDue) putBoardsBack(made);
          sink += contractWalk(bridge, made.now);
        }
      },
      "floorMs");
  benchmark::DoNotOptimize(sink);
  state.counters["heroes"] = sweepHeroes;
  state.counters["sweepsPerPass"] = sweepsPerPass;
  // What one sweep removes from boards fresh from their copies, so that a
  // sweep that does nothing cannot pass for a fast one.
  putBoardsBack(made);
  std::size_t held = 0;
  for (const auto& hero : bridge.heroes) {
    bridge.acting(hero, [&] { bridge.expireBountyContracts(made.now); });
    held += hero->questBoard.activeQuests.size();
  }
  std::size_t posted = 0;
  for (const QuestBoardState& board : made.boards) posted += board.activeQuests.size();
  state.counters["expiredPerSweep"] = static_cast<double>(posted - held);
}

void BM_QuestContractSweepNoneDue(benchmark::State& state) { sweepSideBySide(state, false); }
BENCHMARK(BM_QuestContractSweepNoneDue)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QuestContractSweepSomeDue(benchmark::State& state) { sweepSideBySide(state, true); }
BENCHMARK(BM_QuestContractSweepSomeDue)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tolvex
