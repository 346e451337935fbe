// The records of a hero's quest board: the board, its quests, their
// objectives and rewards, and the bounty part of a bought contract. Saved
// with the hero and sent to its player inside the hero's saved state. The
// board is changed only as a whole value: a rule copies it, changes the copy
// and writes it back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "json/case_enum.h"
#include "json/json.h"

namespace tolvex {

// What an objective counts, and its target amount. Travels as a one-key
// object naming the case, holding the values under their labels:
// {"killCreature":{"cardID":"wolf","name":"Wolf","emoji":"","count":3}}.
struct QuestObjectiveKind {
  struct KillCreature {
    static constexpr std::string_view caseName = "killCreature";
    std::string cardID;
    std::string name;
    std::string emoji;
    std::int64_t count = 0;
    friend bool operator==(const KillCreature&, const KillCreature&) = default;
    static constexpr auto jsonFields() {
      return json::fields(json::field("cardID", &KillCreature::cardID), json::field("name", &KillCreature::name),
                          json::field("emoji", &KillCreature::emoji), json::field("count", &KillCreature::count));
    }
  };
  struct CollectItem {
    static constexpr std::string_view caseName = "collectItem";
    std::string cardID;
    std::string name;
    std::string emoji;
    std::int64_t count = 0;
    friend bool operator==(const CollectItem&, const CollectItem&) = default;
    static constexpr auto jsonFields() {
      return json::fields(json::field("cardID", &CollectItem::cardID), json::field("name", &CollectItem::name),
                          json::field("emoji", &CollectItem::emoji), json::field("count", &CollectItem::count));
    }
  };
  struct ReachCaveDepth {
    static constexpr std::string_view caseName = "reachCaveDepth";
    std::int64_t depth = 0;
    friend bool operator==(const ReachCaveDepth&, const ReachCaveDepth&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("depth", &ReachCaveDepth::depth)); }
  };
  struct EarnGold {
    static constexpr std::string_view caseName = "earnGold";
    std::int64_t amount = 0;
    friend bool operator==(const EarnGold&, const EarnGold&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("amount", &EarnGold::amount)); }
  };
  struct DeliverItem {
    static constexpr std::string_view caseName = "deliverItem";
    std::string cardID;
    std::string name;
    std::int64_t count = 0;
    bool exceptional = false;
    friend bool operator==(const DeliverItem&, const DeliverItem&) = default;
    static constexpr auto jsonFields() {
      return json::fields(json::field("cardID", &DeliverItem::cardID), json::field("name", &DeliverItem::name),
                          json::field("count", &DeliverItem::count),
                          json::field("exceptional", &DeliverItem::exceptional));
    }
  };

  std::variant<KillCreature, CollectItem, ReachCaveDepth, EarnGold, DeliverItem> value = EarnGold{};

  QuestObjectiveKind() = default;
  QuestObjectiveKind(KillCreature v) : value(std::move(v)) {}
  QuestObjectiveKind(CollectItem v) : value(std::move(v)) {}
  QuestObjectiveKind(ReachCaveDepth v) : value(v) {}
  QuestObjectiveKind(EarnGold v) : value(v) {}
  QuestObjectiveKind(DeliverItem v) : value(std::move(v)) {}

  static QuestObjectiveKind killCreature(std::string cardID, std::string name, std::string emoji, std::int64_t count) {
    return KillCreature{std::move(cardID), std::move(name), std::move(emoji), count};
  }
  static QuestObjectiveKind collectItem(std::string cardID, std::string name, std::string emoji, std::int64_t count) {
    return CollectItem{std::move(cardID), std::move(name), std::move(emoji), count};
  }
  static QuestObjectiveKind reachCaveDepth(std::int64_t depth) { return ReachCaveDepth{depth}; }
  static QuestObjectiveKind earnGold(std::int64_t amount) { return EarnGold{amount}; }
  static QuestObjectiveKind deliverItem(std::string cardID, std::string name, std::int64_t count, bool exceptional) {
    return DeliverItem{std::move(cardID), std::move(name), count, exceptional};
  }

  // The target amount: the count, depth or gold amount of the case.
  std::int64_t required() const;
  bool isDelivery() const { return std::holds_alternative<DeliverItem>(value); }
  // The card id a kill (or collect) counter matches, absent for other kinds.
  std::optional<std::string> matchKillID() const;
  std::optional<std::string> matchCollectID() const;
  // "Slay 3× Wolfs", "Reach cave floor 4", "Deliver 2× Exceptional Iron Sword".
  std::string displayText() const;

  friend bool operator==(const QuestObjectiveKind&, const QuestObjectiveKind&) = default;
};

struct QuestObjective {
  // Unique within its quest ("o1" for the single objective of a contract).
  std::string id;
  QuestObjectiveKind kind;
  std::int64_t progress = 0;
  // The board's `cumulativeGoldEarned` when the quest was accepted.
  std::int64_t goldBaseline = 0;

  std::int64_t required() const { return kind.required(); }
  bool isComplete() const { return progress >= required(); }
  // "2/5", "40/100 gold", "Not yet" / "✓ Done"; never shows more than the
  // target.
  std::string progressText() const;

  friend bool operator==(const QuestObjective&, const QuestObjective&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &QuestObjective::id), json::field("kind", &QuestObjective::kind),
                        json::field("progress", &QuestObjective::progress),
                        json::field("goldBaseline", &QuestObjective::goldBaseline));
  }
};

struct QuestReward {
  std::int64_t gold = 0;
  // Card id of an item given, with `itemCount` (0 when there is no item).
  std::optional<std::string> itemID = std::nullopt;
  std::int64_t itemCount = 0;
  std::optional<std::int64_t> standing = std::nullopt;

  friend bool operator==(const QuestReward&, const QuestReward&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("gold", &QuestReward::gold), json::optionalField("itemID", &QuestReward::itemID),
                        json::field("itemCount", &QuestReward::itemCount),
                        json::optionalField("standing", &QuestReward::standing));
  }
};

// The bounty part of a bought contract. Its expiry is a wall-clock date, so a
// contract's time runs on while the world is not hosted.
struct BountyContract {
  json::Date expiresAt;
  std::int64_t cost = 0;
  // The loot tier whose unique hunt the contract feeds.
  std::int64_t uniqueTier = 0;
  // Pity added to that tier when the contract is handed in.
  std::int64_t pityBonus = 0;
  // Chance, 0 to 1, of a unique from the bounty cache on hand-in.
  double cacheChance = 0;

  // Seconds from `from` until expiry, never below 0.
  double remaining(json::Date from = json::Date::now()) const;
  // "59s left", "1m left"; "0s left" once expired.
  std::string remainingText(json::Date from = json::Date::now()) const;

  friend bool operator==(const BountyContract&, const BountyContract&) = default;
  static constexpr auto jsonFields() {
    return json::fields(
        json::field("expiresAt", &BountyContract::expiresAt), json::field("cost", &BountyContract::cost),
        json::field("uniqueTier", &BountyContract::uniqueTier), json::field("pityBonus", &BountyContract::pityBonus),
        json::field("cacheChance", &BountyContract::cacheChance));
  }
};

struct Quest {
  // Generated offers, work orders and contracts take a fresh upper-case UUID.
  std::string id;
  // Contracts use "contract_" and the target's card id.
  std::string templateID;
  std::string title;
  std::string flavorText;
  std::int64_t tier = 0;
  std::vector<QuestObjective> objectives{};
  QuestReward reward;
  // Present only on bounty contracts.
  std::optional<BountyContract> contract = std::nullopt;

  // Every objective complete; true for a quest without objectives.
  bool isCompletable() const;
  // Some objective is a delivery.
  bool isWorkOrder() const;
  // The card id of the first kill, collect or delivery objective.
  std::optional<std::string> subjectCardID() const;
  // "Lv 3"
  std::string tierName() const;

  friend bool operator==(const Quest&, const Quest&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &Quest::id), json::field("templateID", &Quest::templateID),
                        json::field("title", &Quest::title), json::field("flavorText", &Quest::flavorText),
                        json::field("tier", &Quest::tier), json::field("objectives", &Quest::objectives),
                        json::field("reward", &Quest::reward), json::optionalField("contract", &Quest::contract));
  }
};

// One hero's quest board. Deliberately without equality: a hero's board
// counts as changed on every write.
struct QuestBoardState {
  // Offers not yet accepted.
  std::vector<Quest> availableQuests{};
  // Accepted quests and bought contracts, in the order they were taken.
  std::vector<Quest> activeQuests{};
  // Template ids of quests handed in.
  std::vector<std::string> completedTemplateIDs{};
  // The quest tier the board was last filled for.
  std::int64_t lastRefreshTier = 0;
  // Running total of gold earned, against which earn-gold objectives count.
  std::int64_t cumulativeGoldEarned = 0;
  // Game time of the last refresh; absent before the first.
  std::optional<double> lastRefreshAt = std::nullopt;

  // The board of a new hero: nothing on it, tier 0, never refreshed.
  static QuestBoardState empty() { return {}; }

  friend bool operator==(const QuestBoardState&, const QuestBoardState&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("availableQuests", &QuestBoardState::availableQuests),
                        json::field("activeQuests", &QuestBoardState::activeQuests),
                        json::field("completedTemplateIDs", &QuestBoardState::completedTemplateIDs),
                        json::field("lastRefreshTier", &QuestBoardState::lastRefreshTier),
                        json::field("cumulativeGoldEarned", &QuestBoardState::cumulativeGoldEarned),
                        json::optionalField("lastRefreshAt", &QuestBoardState::lastRefreshAt));
  }
};

// What buying a bounty contract came to.
struct ContractResult {
  enum class Kind { bought, cannotAfford, full, noTargets, requested };
  Kind kind = Kind::requested;
  // The new contract, only for `bought`.
  std::optional<Quest> quest = std::nullopt;

  static ContractResult bought(Quest quest) { return {Kind::bought, std::move(quest)}; }
  static ContractResult cannotAfford() { return {Kind::cannotAfford}; }
  static ContractResult full() { return {Kind::full}; }
  static ContractResult noTargets() { return {Kind::noTargets}; }
  static ContractResult requested() { return {Kind::requested}; }

  friend bool operator==(const ContractResult&, const ContractResult&) = default;
};

}  // namespace tolvex
