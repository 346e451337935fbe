// Bounty contracts: bought with gold, timed on the wall clock, handed in at
// the quest board for gold and a step on the unique hunt.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/actions/player_action.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/rounding.h"
#include "game/core/scene_events.h"
#include "game/quests/loot_records.h"
#include "game/quests/quest_records.h"
#include "json/text.h"

namespace tolvex {

namespace {

// The search for targets widens by these many levels on each side, so that a
// hero between the content's level bands still finds something to hunt
// before the whole bestiary is offered.
constexpr std::array<std::int64_t, 4> levelWidenings{0, 4, 10, 60};

// Saved dates are written as four-digit years; an expiry beyond them would
// come back from a save as another date.
constexpr double latestExpiry = 253402300799.0;    // 9999-12-31T23:59:59Z
constexpr double earliestExpiry = -62135596800.0;  // 0001-01-01T00:00:00Z

bool isBoss(const CardDefinition& card) {
  return std::find(card.tags.begin(), card.tags.end(), "boss") != card.tags.end();
}

// The first zone in file order that lists the creature.
const ZoneDefinition* homeZone(const std::vector<ZoneDefinition>& zones, const std::string& cardID) {
  for (const ZoneDefinition& zone : zones) {
    const auto& creatures = zone.creatures;
    if (std::any_of(creatures.begin(), creatures.end(), [&](const WeightedCard& c) { return c.cardId == cardID; })) {
      return &zone;
    }
  }
  return nullptr;
}

// Content may ask for any duration, negative or beyond any calendar; the
// expiry is kept to dates a save can write, so that a reopened world reads
// back the same moment instead of a clamped or unreadable one.
json::Date expiryAfter(const json::Date& start, std::int64_t minutes) {
  const double seconds = start.secondsSince1970 + static_cast<double>(minutes) * 60.0;
  return json::Date{std::clamp(seconds, earliestExpiry, latestExpiry)};
}

}  // namespace

std::vector<Quest> GameBridge::activeContracts() const {
  std::vector<Quest> contracts;
  for (const Quest& quest : hero->questBoard.activeQuests) {
    if (quest.contract) contracts.push_back(quest);
  }
  return contracts;
}

bool GameBridge::canBuyContract() const {
  const auto& active = hero->questBoard.activeQuests;
  const auto held =
      std::count_if(active.begin(), active.end(), [](const Quest& quest) { return quest.contract.has_value(); });
  return static_cast<std::int64_t>(held) < loot().bounty.maxActive;
}

std::int64_t GameBridge::contractCost() const { return loot().bounty.cost(playerLevel()); }

std::vector<std::pair<const CardDefinition*, std::int64_t>> GameBridge::bountyCandidates() const {
  const auto& bounty = loot().bounty;
  const std::int64_t level = playerLevel();
  const auto& zones = overworld.map.definition().zones;
  for (const std::int64_t widening : levelWidenings) {
    const std::int64_t lowest = saturating::subtract(saturating::subtract(level, bounty.levelBelow), widening);
    const std::int64_t highest = saturating::add(saturating::add(level, bounty.levelAbove), widening);
    std::vector<std::pair<const CardDefinition*, std::int64_t>> found;
    std::set<std::string> taken;
    for (const ZoneDefinition& zone : zones) {
      for (const WeightedCard& creature : zone.creatures) {
        if (taken.contains(creature.cardId)) continue;
        const CardDefinition* card = content.card(creature.cardId);
        if (card == nullptr || isBoss(*card)) continue;
        const std::int64_t targetLevel = creatureLevel(creature.cardId);
        if (targetLevel < lowest || targetLevel > highest) continue;
        found.emplace_back(card, targetLevel);
        taken.insert(creature.cardId);
      }
    }
    if (!found.empty()) return found;
  }
  return {};
}

GameBridge::ContractResult GameBridge::buyBountyContract() {
  if (forwardedToHost([] { return std::optional<PlayerAction>(PlayerAction::buyContract()); })) {
    return ContractResult::requested();
  }
  const auto& bounty = loot().bounty;
  if (!canBuyContract()) return ContractResult::full();
  const auto candidates = bountyCandidates();
  if (candidates.empty()) return ContractResult::noTargets();
  // The price saturates; one that content pushed below zero would pay the
  // hero for buying, and spendGold refuses it like any unaffordable one.
  const std::int64_t price = contractCost();
  if (!spendGold(price)) return ContractResult::cannotAfford();

  const auto last = static_cast<std::int64_t>(candidates.size()) - 1;
  const auto& [card, targetLevel] = candidates[static_cast<std::size_t>(world.rng.nextInt(0, last))];
  const std::int64_t kills = world.rng.nextInt(bounty.killsMin, std::max(bounty.killsMin, bounty.killsMax));

  // Content numbers are not checked for sense: a reward rate that overflows
  // 64 bits stops at the limit instead of wrapping into a negative reward.
  const std::int64_t gold =
      saturating::add(truncatedInt(bounty.rewardMult * static_cast<double>(price)),
                      saturating::multiply(saturating::multiply(targetLevel, kills), bounty.rewardPerKillLevel));
  const auto tier = loot().tierForLevel(targetLevel);
  const ZoneDefinition* zone = homeZone(overworld.map.definition().zones, card->id);

  std::string flavor = "The guild has marked the " + text::lowercased(card->name) + "s";
  if (zone != nullptr) flavor += " of " + zone->name;
  flavor += ". Slay them before the seal fades.";

  Quest quest;
  quest.id = makeUUIDText();
  quest.templateID = "contract_" + card->id;
  quest.title = "Contract: " + card->name;
  quest.flavorText = std::move(flavor);
  quest.tier = targetLevel;
  quest.objectives = {
      QuestObjective{"o1", QuestObjectiveKind::killCreature(card->id, card->name, card->emoji, kills), 0, 0}};
  quest.reward = QuestReward{gold, std::nullopt, 0, std::nullopt};
  quest.contract = BountyContract{expiryAfter(json::Date::now(), bounty.durationMinutes), price, tier ? tier->tier : 1,
                                  bounty.pityBonus, bounty.cacheChance};

  hero->questBoard.activeQuests.push_back(quest);
  log("Bounty contract sealed: slay " + std::to_string(kills) + " " + card->name + "s within " +
          std::to_string(bounty.durationMinutes) + " minutes.",
      JournalKind::quest);
  return ContractResult::bought(std::move(quest));
}

void GameBridge::grantContractRewards(const BountyContract& contract) {
  const auto tier = loot().tier(contract.uniqueTier);
  if (!tier) return;
  LootProgress& progress = hero->lootProgress;
  const std::int64_t pity = saturating::add(progress.pity(tier->tier), contract.pityBonus);
  progress.pityKills[std::to_string(tier->tier)] = pity;
  log("Your Tier " + tier->numeral() + " unique hunt advances by " + std::to_string(contract.pityBonus) + ".",
      JournalKind::quest);
  if (pity < pityThreshold(*tier) && !world.rng.nextBool(contract.cacheChance)) return;
  awardUnique(*tier, playerPosition().value_or(TileCoord{0, 0}), "It was in the bounty cache.");
}

void GameBridge::expireBountyContracts(const json::Date& now) {
  auto& active = hero->questBoard.activeQuests;
  std::vector<Quest> expired;
  std::set<std::string> expiredIDs;
  for (const Quest& quest : active) {
    if (!quest.contract || quest.contract->expiresAt > now || quest.isCompletable()) continue;
    expired.push_back(quest);
    expiredIDs.insert(quest.id);
  }
  if (expired.empty()) return;

  std::erase_if(active, [&](const Quest& quest) { return expiredIDs.contains(quest.id); });
  for (const Quest& quest : expired) {
    log("Your bounty contract has expired: " + quest.title + ".", JournalKind::warning);
  }
  showBanner("Contract Expired", expired.front().title, content.art("ui.bounty"), true);
}

}  // namespace tolvex
