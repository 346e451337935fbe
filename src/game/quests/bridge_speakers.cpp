// Story speakers in town buildings and at landmarks: what a visit opens or
// what is said in passing.
#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/quests/story_records.h"

namespace tolvex {

namespace {

// Chatter in passing changes nothing but a caption, so it draws from a source
// of its own: the world's generator must advance only on draws that shape the
// world, or a replayed seed would stop matching.
std::mt19937& chatterSource() {
  static std::mt19937 source{std::random_device{}()};
  return source;
}

std::optional<std::string> lookUp(const std::map<std::string, std::string>& places, const std::string& key) {
  const auto found = places.find(key);
  if (found == places.end()) return std::nullopt;
  return found->second;
}

// Every dialogue takes a fresh number, so a device can tell a new one from
// the one it already shows.
void openDialogue(GameBridge& bridge, std::vector<StoryLine> pages, std::optional<std::string> questID,
                  DialogueOutcome outcome, std::string acceptLabel, std::optional<std::string> declineLabel) {
  bridge.quests.dialogueCounter = saturating::add(bridge.quests.dialogueCounter, 1);
  Dialogue dialogue;
  dialogue.id = bridge.quests.dialogueCounter;
  dialogue.pages = std::move(pages);
  dialogue.questID = std::move(questID);
  dialogue.outcome = std::move(outcome);
  dialogue.acceptLabel = std::move(acceptLabel);
  dialogue.declineLabel = std::move(declineLabel);
  bridge.dialogue() = std::move(dialogue);
}

bool declinedRecently(const Hero& hero, const std::string& key, double now) {
  const auto found = hero.declinedOffers.find(key);
  return found != hero.declinedOffers.end() && now - found->second < GameBridge::offerCooldown;
}

}  // namespace

std::optional<std::string> GameBridge::npc(const std::string& atBuilding) const {
  return lookUp(story().buildings, atBuilding);
}

std::optional<std::string> GameBridge::npcAtLandmark(const std::string& landmarkID) const {
  return lookUp(story().landmarks, landmarkID);
}

bool GameBridge::meet(const std::string& speaker) {
  // The "book" cue of a visit taken by the story is the player app's; the
  // host plays no sound.
  if (dialogue()) return true;

  std::vector<const StoryQuest*> worldQuests;
  std::vector<const StoryQuest*> personalQuests;
  for (const StoryQuest& quest : story().quests) {
    if (quest.giver != speaker) continue;
    (quest.scope == StoryQuestScope::world ? worldQuests : personalQuests).push_back(&quest);
  }
  std::vector<const StoryQuest*> worldFirst = worldQuests;
  worldFirst.insert(worldFirst.end(), personalQuests.begin(), personalQuests.end());

  for (const StoryQuest* quest : worldFirst) {
    if (status(*quest) != QuestStatus::ready) continue;
    // A ready quest without closing lines still holds the visit, so the
    // building does not open over a reward the hero came to claim.
    if (!quest->complete.empty()) {
      openDialogue(*this, quest->complete, quest->id, DialogueOutcome::complete(quest->id), "Claim Reward",
                   std::nullopt);
    }
    return true;
  }

  // An errand to talk to this speaker comes before anything the speaker
  // wants; when it has no words, the speaker has nothing else to say either.
  bool errandPending = false;
  for (const StoryQuest& quest : story().quests) {
    if (errandPending) break;
    if (status(quest) != QuestStatus::active) continue;
    for (const StoryObjective& objective : quest.objectives) {
      if (objective.kind != StoryObjectiveKind::talk || objective.npc != speaker) continue;
      if (progress(objective, quest) >= objective.count) continue;
      if (objective.lines && !objective.lines->empty()) {
        openDialogue(*this, *objective.lines, quest.id, DialogueOutcome::talked(quest.id, objective.id), "Continue",
                     std::nullopt);
      }
      errandPending = true;
      break;
    }
  }
  if (errandPending && dialogue()) return true;

  if (!errandPending) {
    for (const StoryQuest* quest : worldQuests) {
      if (status(*quest) != QuestStatus::active) continue;
      for (const StoryObjective& objective : quest->objectives) {
        if (objective.kind != StoryObjectiveKind::deliver) continue;
        const auto card = objective.card();
        if (!card) continue;
        if (declinedRecently(*hero, "give." + quest->id + "." + objective.id, gameTime)) continue;
        const std::int64_t needed = saturating::subtract(objective.count, progress(objective, *quest));
        const std::int64_t amount = std::min(needed, carried(*card));
        if (amount <= 0) continue;
        openDialogue(*this, {quest->reminder}, quest->id, DialogueOutcome::donate(quest->id, objective.id, amount),
                     "Give " + std::to_string(amount) + " " + content.name(*card), "Keep Them");
        return true;
      }
    }

    // Main chapters lead, the hero's own errands next, side work last.
    std::vector<const StoryQuest*> candidates;
    for (const StoryQuest* quest : worldQuests) {
      if (quest->chapter) candidates.push_back(quest);
    }
    candidates.insert(candidates.end(), personalQuests.begin(), personalQuests.end());
    for (const StoryQuest* quest : worldQuests) {
      if (!quest->chapter) candidates.push_back(quest);
    }
    for (const StoryQuest* quest : candidates) {
      if (status(*quest) != QuestStatus::available) continue;
      if (declinedRecently(*hero, "offer." + quest->id, gameTime)) continue;
      if (!quest->offer.empty()) {
        const bool world = quest->scope == StoryQuestScope::world;
        openDialogue(*this, quest->offer, quest->id, DialogueOutcome::start(quest->id), world ? "Take It Up" : "Accept",
                     "Not Now");
      }
      return true;
    }

    // Heroes who did not take a world quest up still learn, once, what it is
    // about.
    for (const StoryQuest* quest : worldQuests) {
      if (status(*quest) != QuestStatus::active) continue;
      const std::string key = "brief." + quest->id;
      if (hasHeard(key)) continue;
      markHeard(key);
      if (!quest->offer.empty()) {
        openDialogue(*this, quest->offer, quest->id, DialogueOutcome::none(), "Continue", std::nullopt);
      }
      if (dialogue()) return true;
      break;
    }
  }

  const StoryQuest* reminding = nullptr;
  for (const StoryQuest& quest : story().quests) {
    if (quest.giver == speaker && status(quest) == QuestStatus::active) {
      reminding = &quest;
      break;
    }
  }
  if (reminding && std::bernoulli_distribution{0.5}(chatterSource())) {
    speak(reminding->reminder, false);
    return false;
  }
  const auto barks = story().barks.find(speaker);
  if (barks != story().barks.end() && !barks->second.empty()) {
    std::uniform_int_distribution<std::size_t> pick{0, barks->second.size() - 1};
    speak(barks->second[pick(chatterSource())], false);
  }
  return false;
}

void GameBridge::speak(const StoryLine& line, bool journal) {
  // A line without an id has no recording to name.
  std::optional<std::string> voiceID = line.id.empty() ? std::nullopt : std::optional<std::string>(line.id);
  hero->showCaption(speakerName(line.speaker), line.text, speakerArt(line.speaker), std::move(voiceID));
  if (journal) log(line.text, JournalKind::quest);
  // The voice cue of the local hero is the player app's; the host plays none.
}

void GameBridge::beginStoryIfNeeded() {
  if (dialogue() || hasHeard("prologue") || story().prologue.empty()) return;
  openDialogue(*this, story().prologue, std::nullopt, DialogueOutcome::prologue(), "Begin", std::nullopt);
}

}  // namespace tolvex
