/*
 * Derives what a quest board shows and tests from its stored records: targets, completion,
 * remaining time and short display texts. An objective's target comes from whichever case its
 * variant holds, progress is measured against that target, and a quest's own answers are built
 * from those of its objectives. No record is changed here, so a result holds only until the record
 * or the time passed in changes.
 */
#include "game/quests/quest_records.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "json/overloaded.h"

namespace tolvex {

namespace {

std::string number(std::int64_t value) { return std::to_string(value); }

// "Slay 3× Wolfs": the plural "s" is appended to the name as stored.
std::string counted(std::string_view verb, std::int64_t count, const std::string& name, bool plural) {
  std::string out = std::string(verb) + " " + number(count) + "\u00d7 " + name;
  if (plural && count >= 2) out += "s";
  return out;
}

}  // namespace

std::int64_t QuestObjectiveKind::required() const {
  // With one lambda per case and no catch-all, a case added to the variant stops this from
  // compiling until its target is given.
  return std::visit(
      Overloaded{[](const KillCreature& k) { return k.count; }, [](const CollectItem& k) { return k.count; },
                 [](const ReachCaveDepth& k) { return k.depth; }, [](const EarnGold& k) { return k.amount; },
                 [](const DeliverItem& k) { return k.count; }},
      value);
}

std::optional<std::string> QuestObjectiveKind::matchKillID() const {
  if (const auto* k = std::get_if<KillCreature>(&value)) return k->cardID;
  return std::nullopt;
}

// A delivery names a card too, yet yields nothing here; only `subjectCardID` takes it in.
std::optional<std::string> QuestObjectiveKind::matchCollectID() const {
  if (const auto* k = std::get_if<CollectItem>(&value)) return k->cardID;
  return std::nullopt;
}

std::string QuestObjectiveKind::displayText() const {
  return std::visit(Overloaded{[](const KillCreature& k) { return counted("Slay", k.count, k.name, true); },
                               [](const CollectItem& k) { return counted("Gather", k.count, k.name, true); },
                               [](const ReachCaveDepth& k) { return "Reach cave floor " + number(k.depth); },
                               [](const EarnGold& k) { return "Earn " + number(k.amount) + " gold"; },
                               [](const DeliverItem& k) {
                                 // The inner parentheses are needed: `+` binds tighter than `?:`,
                                 // so without them an exceptional item would lose its name.
                                 return counted("Deliver", k.count, (k.exceptional ? "Exceptional " : "") + k.name,
                                                false);
                               }},
                    value);
}

std::string QuestObjective::progressText() const {
  if (const auto* depth = std::get_if<QuestObjectiveKind::ReachCaveDepth>(&kind.value)) {
    return progress < depth->depth ? "Not yet" : "\u2713 Done";
  }
  const std::int64_t target = required();
  // Progress may run past the target, so 7 of 5 is shown as "5/5".
  const std::string shown = number(std::min(progress, target)) + "/" + number(target);
  // Depth has already returned, so whatever is not a kill, collect or delivery must be earn-gold
  // and takes the suffix.
  return kind.matchKillID() || kind.matchCollectID() || kind.isDelivery() ? shown : shown + " gold";
}

double BountyContract::remaining(json::Date from) const {
  const double left = expiresAt.secondsSince1970 - from.secondsSince1970;
  // A NaN (never from a decoded date, but cheap to rule out) counts as expired.
  return left > 0 ? left : 0.0;
}

std::string BountyContract::remainingText(json::Date from) const {
  const double left = std::floor(remaining(from));
  // Dates from outside may lie absurdly far ahead; the count stops at the
  // largest integer rather than overflowing.
  constexpr double int64Ceiling = 9.2e18;
  // The comparison has to come before the cast, because converting a double outside the integer's
  // range is undefined.
  const std::int64_t seconds =
      left >= int64Ceiling ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(left);
  if (seconds < 60) return number(seconds) + "s left";
  // Whole minutes, rounded down, are the largest unit: 119 seconds give "1m left", two hours "120m
  // left".
  return number(seconds / 60) + "m left";
}

bool Quest::isCompletable() const {
  return std::all_of(objectives.begin(), objectives.end(), [](const QuestObjective& o) { return o.isComplete(); });
}

bool Quest::isWorkOrder() const {
  return std::any_of(objectives.begin(), objectives.end(), [](const QuestObjective& o) { return o.kind.isDelivery(); });
}

std::optional<std::string> Quest::subjectCardID() const {
  // Gold and depth objectives name no card and are passed over.
  for (const auto& objective : objectives) {
    const auto& v = objective.kind.value;
    if (const auto* k = std::get_if<QuestObjectiveKind::KillCreature>(&v)) return k->cardID;
    if (const auto* k = std::get_if<QuestObjectiveKind::CollectItem>(&v)) return k->cardID;
    if (const auto* k = std::get_if<QuestObjectiveKind::DeliverItem>(&v)) return k->cardID;
  }
  return std::nullopt;
}

std::string Quest::tierName() const { return "Lv " + number(tier); }

}  // namespace tolvex
