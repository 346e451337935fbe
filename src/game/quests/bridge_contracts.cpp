// Bounty contracts: bought with gold, timed on the wall clock, handed in at
// the quest board for gold and a step on the unique hunt.
#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/quests/quest_records.h"

namespace tolvex {

std::vector<Quest> GameBridge::activeContracts() const { return {}; }

bool GameBridge::canBuyContract() const { return false; }

std::int64_t GameBridge::contractCost() const { return 0; }

std::vector<std::pair<const CardDefinition*, std::int64_t>> GameBridge::bountyCandidates() const { return {}; }

GameBridge::ContractResult GameBridge::buyBountyContract() { return ContractResult::full(); }

void GameBridge::grantContractRewards(const BountyContract&) {}

void GameBridge::expireBountyContracts(const json::Date&) {}

}  // namespace tolvex
