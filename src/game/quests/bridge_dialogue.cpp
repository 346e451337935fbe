// Closing a story dialogue, and what its outcome does.
#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/actions/player_action.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/quests/story_records.h"

namespace tolvex {

namespace {

// Items handed over for a world quest, one donation at a time. The dialogue
// only offered an amount: the pack and the world may have changed since, so
// everything is looked at again and a stale offer does nothing.
void handOver(GameBridge& bridge, const DialogueOutcome::Donate& donation) {
  const auto found = bridge.content.storyQuests.find(donation.quest);
  if (found == bridge.content.storyQuests.end()) return;
  const StoryQuest& quest = found->second;
  if (bridge.status(quest) != QuestStatus::active) return;
  const auto objective = std::find_if(quest.objectives.begin(), quest.objectives.end(),
                                      [&](const StoryObjective& each) { return each.id == donation.objective; });
  if (objective == quest.objectives.end()) return;
  const auto card = objective->card();
  if (!card) return;

  const std::int64_t needed = saturating::subtract(objective->count, bridge.progress(*objective, quest));
  const std::int64_t given = bridge.takeDeliverable(*card, false, std::min(needed, donation.count));
  if (given < 1) return;

  bridge.credit(quest.id, objective->id, given, std::nullopt);
  const std::string name = bridge.content.name(*card);
  bridge.log("You hand " + bridge.speakerName(quest.giver) + " " + std::to_string(given) + " " + name + " for " +
                 quest.title + " (" + std::to_string(bridge.progress(*objective, quest)) + "/" +
                 std::to_string(objective->count) + ").",
             JournalKind::quest);
  // Built piece by piece: "+" + std::to_string(...) trips a false
  // -Wstringop-overflow in g++ 12 at -O3.
  std::string gained = "+";
  gained += std::to_string(given);
  gained += ' ';
  gained += name;
  bridge.floatText(std::move(gained), std::nullopt, FloatingTextStyle::loot);
  // The "coins" cue of the local hero is the player app's; the host plays none.
}

// The prologue heard out: the story tells the hero where it begins.
void closePrologue(GameBridge& bridge) {
  bridge.markHeard("prologue");
  bridge.log("The Sevenfold Ward is failing. Warden Maera, at the Quest Board in town, is asking for help.",
             JournalKind::quest);
  bridge.showBanner(bridge.story().title, "Speak to Warden Maera at the Quest Board", bridge.content.art("ui.story"),
                    false);
}

}  // namespace

void GameBridge::finishDialogue(bool accepted) {
  // A device answers only a dialogue it shows: a second tap on a closed one
  // would carry out whatever the host offered next, unread.
  if (forwardedToHost([&] {
        return dialogue() ? std::optional<PlayerAction>(PlayerAction::finishDialogue(accepted)) : std::nullopt;
      })) {
    // The device closes its own copy at once rather than wait for the
    // host's answer to close it.
    dialogue().reset();
    return;
  }
  if (!dialogue()) {
    // The one dialogue a device opens by itself is the prologue, which the
    // host never holds: closing something the host has not opened, from a
    // hero who has not heard the prologue, is the prologue heard out there.
    // Without this the hero would never get zone narration.
    if (role == NetRole::host && !story().prologue.empty() && !hasHeard("prologue")) closePrologue(*this);
    return;
  }
  // The closing sound of the local hero is the player app's; the host plays
  // none. Closed before anything else, so that whatever the outcome does (and
  // whether it still applies) the dialogue never stays open.
  const Dialogue closed = std::move(*dialogue());
  dialogue().reset();

  if (!accepted && closed.declineLabel) {
    if (const auto* start = std::get_if<DialogueOutcome::Start>(&closed.outcome.value)) {
      hero->declinedOffers["offer." + start->quest] = gameTime;
    } else if (const auto* donation = std::get_if<DialogueOutcome::Donate>(&closed.outcome.value)) {
      hero->declinedOffers["give." + donation->quest + "." + donation->objective] = gameTime;
    }
    return;
  }

  std::visit(
      [&](const auto& outcome) {
        using Case = std::decay_t<decltype(outcome)>;
        if constexpr (std::is_same_v<Case, DialogueOutcome::Prologue>) {
          closePrologue(*this);
        } else if constexpr (std::is_same_v<Case, DialogueOutcome::Start>) {
          startQuest(outcome.quest);
        } else if constexpr (std::is_same_v<Case, DialogueOutcome::Complete>) {
          completeQuest(outcome.quest);
        } else if constexpr (std::is_same_v<Case, DialogueOutcome::Talked>) {
          credit(outcome.quest, outcome.objective, 1, std::nullopt);
        } else if constexpr (std::is_same_v<Case, DialogueOutcome::Donate>) {
          handOver(*this, outcome);
        }
        // A briefing (none) only informs.
      },
      closed.outcome.value);
}

}  // namespace tolvex
