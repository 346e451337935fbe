// A hero's quest board: renewing the offers, deliveries, accepting and
// handing in, and the hooks through which deeds count.
#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <variant>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/actions/player_action.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/items/inventory_slot.h"
#include "game/quests/quest_generator.h"
#include "game/quests/quest_records.h"

namespace tolvex {

namespace {

bool isRegular(const Quest& quest) { return !quest.contract.has_value(); }

struct HandInKind {
  std::string_view bannerTitle;
  std::string_view artKey;
};

// A work order is told apart first: it is a regular quest too, but the
// guilds, not the board, keep count of it.
HandInKind handInKind(const Quest& quest) {
  if (quest.isWorkOrder()) return {"Order Filled", "ui.order"};
  if (isRegular(quest)) return {"Quest Complete", "ui.quest"};
  return {"Contract Fulfilled", "ui.bounty"};
}

std::string objectiveDoneLine(const Quest& quest) {
  return "Quest objective complete: " + quest.title + ". Return to the Quest Board.";
}

}  // namespace

void GameBridge::refreshQuestBoardIfNeeded() {
  refreshDeliveries();
  const std::int64_t level = playerLevel();
  if (!QuestGenerator::shouldRefreshBoard(questBoard(), level, gameTime)) return;

  const QuestBoardState& board = questBoard();
  const std::set<std::string> completed(board.completedTemplateIDs.begin(), board.completedTemplateIDs.end());
  std::map<SkillID, double> skills;
  for (const SkillID skill : json::allCases<SkillID>()) skills[skill] = skillValue(skill);
  std::set<std::string> active;
  for (const auto& quest : board.activeQuests) active.insert(quest.templateID);

  std::vector<Quest> offers =
      QuestGenerator::generateBoard(level, skills, overworld.map, content, completed, active, world.rng);
  QuestBoardState& written = questBoard();
  written.availableQuests = std::move(offers);
  written.lastRefreshTier = QuestGenerator::tierForLevel(level);
  written.lastRefreshAt = gameTime;
}

void GameBridge::refreshDeliveries() {
  for (auto& quest : questBoard().activeQuests) {
    for (auto& objective : quest.objectives) {
      const auto* delivery = std::get_if<QuestObjectiveKind::DeliverItem>(&objective.kind.value);
      if (!delivery) continue;
      const std::int64_t held = deliverableCount(delivery->cardID, delivery->exceptional);
      objective.progress = std::min(held, delivery->count);
    }
  }
}

std::vector<InventorySlot> GameBridge::deliverable(const std::string& cardID, bool exceptional) const {
  std::vector<InventorySlot> kept;
  for (const auto& slot : inventory()) {
    if (slot.cardID != cardID || slot.uniqueTier != 0) continue;
    if (exceptional && slot.qualityTier <= 0) continue;
    kept.push_back(slot);
  }
  // The plainest goods go first, so that an ordinary order never eats an
  // exceptional piece while a plain one would do.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const InventorySlot& a, const InventorySlot& b) { return a.qualityTier < b.qualityTier; });
  return kept;
}

std::int64_t GameBridge::deliverableCount(const std::string& cardID, bool exceptional) const {
  // Stack counts of a saved pack are outside input; their sum stops at the
  // limit rather than wrapping to a count that would refuse a full pack.
  std::int64_t total = 0;
  for (const auto& slot : deliverable(cardID, exceptional)) total = saturating::add(total, slot.count);
  return total;
}

std::int64_t GameBridge::takeDeliverable(const std::string& cardID, bool exceptional, std::int64_t amount) {
  std::int64_t taken = 0;
  for (const auto& slot : deliverable(cardID, exceptional)) {
    if (taken >= amount) break;
    const auto index = inventoryIndex(slot.id);
    if (!index) continue;
    const std::int64_t held = inventory()[static_cast<std::size_t>(*index)].count;
    if (held <= 0) continue;
    const std::int64_t take = std::min(held, amount - taken);
    setStack(*index, held - take);
    taken += take;
  }
  return taken;
}

std::int64_t GameBridge::regularActiveQuestCount() const {
  const auto& active = hero->questBoard.activeQuests;
  return static_cast<std::int64_t>(std::count_if(active.begin(), active.end(), isRegular));
}

void GameBridge::acceptQuest(const std::string& id) {
  if (forwardedToHost([&] { return std::optional<PlayerAction>(PlayerAction::acceptQuest(id)); })) return;
  if (regularActiveQuestCount() >= QuestGenerator::maxActive) return;
  QuestBoardState& board = questBoard();
  const auto offer = std::find_if(board.availableQuests.begin(), board.availableQuests.end(),
                                  [&](const Quest& quest) { return quest.id == id; });
  if (offer == board.availableQuests.end()) return;

  Quest quest = std::move(*offer);
  board.availableQuests.erase(offer);
  // Gold earned before the quest was taken must not count toward it.
  for (auto& objective : quest.objectives) {
    if (std::holds_alternative<QuestObjectiveKind::EarnGold>(objective.kind.value)) {
      objective.goldBaseline = board.cumulativeGoldEarned;
    }
  }
  board.activeQuests.push_back(std::move(quest));
}

void GameBridge::handInQuest(const std::string& id) {
  if (forwardedToHost([&] { return std::optional<PlayerAction>(PlayerAction::handInQuest(id)); })) return;
  auto& active = questBoard().activeQuests;
  const auto found = std::find_if(active.begin(), active.end(), [&](const Quest& quest) { return quest.id == id; });
  if (found == active.end()) return;
  const auto position = found - active.begin();
  // Deliveries only change progress, never the list, so the index holds.
  refreshDeliveries();
  const Quest quest = active[static_cast<std::size_t>(position)];
  if (!quest.isCompletable()) return;

  // Every delivery is weighed against the pack before anything is taken, so
  // that a refused hand-in never costs an item.
  for (const auto& objective : quest.objectives) {
    const auto* delivery = std::get_if<QuestObjectiveKind::DeliverItem>(&objective.kind.value);
    if (delivery && deliverableCount(delivery->cardID, delivery->exceptional) < delivery->count) return;
  }
  for (const auto& objective : quest.objectives) {
    const auto* delivery = std::get_if<QuestObjectiveKind::DeliverItem>(&objective.kind.value);
    if (delivery) takeDeliverable(delivery->cardID, delivery->exceptional, delivery->count);
  }

  // Taking items touches only the pack, so the quest is still where it was.
  active.erase(active.begin() + position);
  const HandInKind kind = handInKind(quest);
  if (quest.isWorkOrder()) {
    merchant().ordersFilled = saturating::add(merchant().ordersFilled, 1);
  } else if (isRegular(quest)) {
    auto& completed = questBoard().completedTemplateIDs;
    if (std::find(completed.begin(), completed.end(), quest.templateID) == completed.end()) {
      completed.push_back(quest.templateID);
    }
  }

  const QuestReward& reward = quest.reward;
  grantGold(reward.gold);
  if (reward.itemID && reward.itemCount > 0) giveOrDrop(*reward.itemID, reward.itemCount, 0);
  log("Quest complete: " + quest.title + ". You receive " + std::to_string(reward.gold) + " gold.", JournalKind::quest);
  showBanner(std::string(kind.bannerTitle), quest.title, content.art(kind.artKey), false);
  addStanding(reward.standing.value_or(0));
  if (quest.contract) grantContractRewards(*quest.contract);
  // With nothing left to take, the next visit to the board fills it at once.
  if (questBoard().availableQuests.empty()) questBoard().lastRefreshTier = -1;
}

void GameBridge::recordQuestKill(const std::string& cardID) {
  for (auto& quest : questBoard().activeQuests) {
    for (auto& objective : quest.objectives) {
      if (objective.isComplete() || objective.kind.matchKillID() != cardID) continue;
      objective.progress = saturating::add(objective.progress, 1);
      if (objective.isComplete()) log(objectiveDoneLine(quest), JournalKind::quest);
    }
  }
}

void GameBridge::recordQuestCollect(const std::string& cardID, std::int64_t count) {
  // Only items that reached the pack count; nothing added is nothing to count.
  if (count <= 0) return;
  for (auto& quest : questBoard().activeQuests) {
    for (auto& objective : quest.objectives) {
      if (objective.isComplete() || objective.kind.matchCollectID() != cardID) continue;
      objective.progress = saturating::add(objective.progress, count);
      if (objective.isComplete()) log(objectiveDoneLine(quest), JournalKind::quest);
    }
  }
}

void GameBridge::recordQuestDepth(std::int64_t depth) {
  for (auto& quest : questBoard().activeQuests) {
    for (auto& objective : quest.objectives) {
      const auto* target = std::get_if<QuestObjectiveKind::ReachCaveDepth>(&objective.kind.value);
      if (!target || objective.isComplete()) continue;
      objective.progress = std::min(target->depth, std::max(objective.progress, depth));
    }
  }
}

void GameBridge::recordQuestGoldEarned(std::int64_t amount) {
  // The running total only ever grows: spending never lowers a count.
  if (amount <= 0) return;
  QuestBoardState& board = questBoard();
  board.cumulativeGoldEarned = saturating::add(board.cumulativeGoldEarned, amount);
  for (auto& quest : board.activeQuests) {
    for (auto& objective : quest.objectives) {
      const auto* target = std::get_if<QuestObjectiveKind::EarnGold>(&objective.kind.value);
      if (!target || objective.isComplete()) continue;
      objective.progress =
          std::min(target->amount, saturating::subtract(board.cumulativeGoldEarned, objective.goldBaseline));
    }
  }
}

}  // namespace tolvex
