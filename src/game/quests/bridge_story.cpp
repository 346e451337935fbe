// The story's rule core: a quest's status for the current hero, objective
// progress, credit and the ready announcement; starting, completing and
// paying story quests.
#include <algorithm>
#include <set>
#include <string_view>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/core/chronicle_records.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/quests/story_records.h"

namespace tolvex {

namespace {

// The progress record of the quest's scope: the world's for a world quest,
// the current hero's for a personal one.
const QuestProgress* progressRecord(const GameBridge& bridge, const StoryQuest& quest) {
  // Both branches are lvalues, so this binds to the live map without copying it. The pointer
  // returned below therefore points into that map and goes stale once the quest's entry is erased.
  const auto& active =
      quest.scope == StoryQuestScope::world ? bridge.quests.storyWorld.active : bridge.hero->story.active;
  const auto found = active.find(quest.id);
  return found == active.end() ? nullptr : &found->second;
}

// The writable counterpart of progressRecord. A record's mere presence is what status() reads as
// "started", so callers look up with find and reserve operator[] for startQuest; indexing with an
// unstarted quest's id would start it silently.
std::map<std::string, QuestProgress>& activeRecords(GameBridge& bridge, const StoryQuest& quest) {
  return quest.scope == StoryQuestScope::world ? bridge.quests.storyWorld.active : bridge.hero->story.active;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

ArtRef questArt(const ContentManager& content, const StoryQuest& quest) {
  return content.art(quest.scope == StoryQuestScope::world ? "ui.world" : "ui.story");
}

}  // namespace

const StoryDefinition& GameBridge::story() const { return content.story; }

// An id missing from the speaker table is looked up as a content name instead, which is how a
// creature card can speak under its own name.
std::string GameBridge::speakerName(const std::string& id) const {
  const auto speaker = content.speakers.find(id);
  if (speaker != content.speakers.end()) return speaker->second.name;
  return content.name(id);
}

ArtRef GameBridge::speakerArt(const std::string& id) const {
  // A creature card that speaks (a boss's lines) shows its own picture.
  const auto speaker = content.speakers.find(id);
  // A listed speaker whose art is empty also falls through to the card picture.
  if (speaker != content.speakers.end() && !speaker->second.art.empty()) return content.art(speaker->second.art);
  return content.cardArt(id);
}

// Passes the same false flag as takeDeliverable in completeQuest, so what is counted and what is
// taken follow one setting.
std::int64_t GameBridge::carried(const std::string& cardID) const { return deliverableCount(cardID, false); }

// Kills, talks and deliveries yield a number capped at the objective's count, while attunements
// and a world's slain boss yield only 0 or 1. Since status() asks for progress >= count, those
// yes-or-no objectives can be met only with a count of 1 or less.
std::int64_t GameBridge::progress(const StoryObjective& objective, const StoryQuest& quest) const {
  const bool world = quest.scope == StoryQuestScope::world;
  const auto recorded = [&] {
    const QuestProgress* record = progressRecord(*this, quest);
    if (!record) return std::int64_t{0};
    const auto entry = record->counts.find(objective.id);
    // The cap is applied on reading too, so a stored 12 against a count of 10 reads as 10.
    return entry == record->counts.end() ? std::int64_t{0} : std::min(entry->second, objective.count);
  };
  switch (objective.kind) {
    case StoryObjectiveKind::kill:
    case StoryObjectiveKind::talk:
      return recorded();
    case StoryObjectiveKind::slay: {
      // A world's boss falls once for everyone: its fall, not a count, is
      // what the objective asks for.
      const auto card = objective.card();
      // A world slay objective that names no card has nothing to look up in the slain list and
      // falls back to the recorded count.
      if (world && card) return contains(quests.storyWorld.slain, *card) ? 1 : 0;
      return recorded();
    }
    case StoryObjectiveKind::deliver: {
      if (world) return recorded();
      // A personal delivery follows the pack: nothing is counted until it
      // is handed over.
      const auto card = objective.card();
      // With a count of 5, carrying 7 reads as 5; after dropping four the hero carries 3 and it
      // reads as 3. A ready quest can thus become active again.
      return card ? std::min(carried(*card), objective.count) : 0;
    }
    case StoryObjectiveKind::attune: {
      if (!objective.waystone) return 0;
      if (!world) return hero->attunedWaystones.contains(*objective.waystone) ? 1 : 0;
      // Asked afresh each time of the heroes now in the list, with empty entries skipped. One hero
      // who knows the waystone meets the objective for the whole world.
      const bool anyone = std::any_of(heroes.begin(), heroes.end(), [&](const std::shared_ptr<Hero>& h) {
        return h && h->attunedWaystones.contains(*objective.waystone);
      });
      return anyone ? 1 : 0;
    }
  }
  return 0;
}

// Nothing here is stored: the status is derived on each call, for the current hero. The order of
// the checks matters. Completion comes first, then a running record, and only then requirements
// and level, so a quest already begun is never locked again. An id the content does not know reads
// as done, which keeps it from being offered, started or paid.
QuestStatus GameBridge::status(const StoryQuest& quest) const {
  if (!content.storyQuests.contains(quest.id)) return QuestStatus::done;
  const auto& storyWorld = quests.storyWorld;
  const auto& mine = hero->story;
  const auto isDone = [&](const StoryQuest& q) {
    return q.scope == StoryQuestScope::world ? storyWorld.isComplete(q.id) : contains(mine.completed, q.id);
  };
  if (isDone(quest)) return QuestStatus::done;
  if (progressRecord(*this, quest)) {
    // A quest without objectives passes this test trivially and is ready as soon as it has a
    // record.
    const bool allMet = std::all_of(quest.objectives.begin(), quest.objectives.end(),
                                    [&](const StoryObjective& o) { return progress(o, quest) >= o.count; });
    return allMet ? QuestStatus::ready : QuestStatus::active;
  }
  for (const auto& required : quest.requiresQuests) {
    const auto found = content.storyQuests.find(required);
    // A requirement absent from the content is skipped, since it could never be completed and
    // would lock this quest forever. Requirements are tested with isDone rather than status(), so
    // a chain or circle of them causes no recursion.
    if (found == content.storyQuests.end()) continue;
    if (!isDone(found->second)) return QuestStatus::locked;
  }
  return characterLevel() < quest.minLevel ? QuestStatus::locked : QuestStatus::available;
}

std::int64_t GameBridge::mainChapterCount() const {
  return std::count_if(content.storyQuests.begin(), content.storyQuests.end(),
                       [](const auto& entry) { return entry.second.chapter.has_value(); });
}

std::int64_t GameBridge::mainChaptersDone() const {
  // One pass over the records: a saved world's list may be long.
  std::set<std::string_view> finished;
  // The set holds views into the records' own ids, so the completed list must not change while it
  // is in use.
  for (const auto& record : quests.storyWorld.completed) finished.insert(record.id);
  // Counting content quests rather than records means duplicate records and unknown ids add
  // nothing. The result cannot exceed mainChapterCount(), which the equality test in completeQuest
  // relies on.
  return std::count_if(content.storyQuests.begin(), content.storyQuests.end(), [&](const auto& entry) {
    return entry.second.chapter.has_value() && finished.contains(entry.second.id);
  });
}

void GameBridge::markHeard(const std::string& key) {
  auto& heard = hero->story.heard;
  // Each key is kept once, so repeated calls do not lengthen the list.
  if (!contains(heard, key)) heard.push_back(key);
}

bool GameBridge::hasHeard(const std::string& key) const { return contains(hero->story.heard, key); }

// For a quest of chapter 2 this gives the words "chapter 2 of", the story's title, a comma and the
// quoted quest title; without a chapter, only the quoted title.
std::string GameBridge::questLabel(const StoryQuest& quest) const {
  const std::string quoted = "\"" + quest.title + "\"";
  if (!quest.chapter) return quoted;
  return "chapter " + std::to_string(*quest.chapter) + " of " + content.story.title + ", " + quoted;
}

// Works for the current hero: a personal record is looked up in that hero's story and a world
// share is booked under that hero's name, so callers crediting someone else wrap the call in
// acting(). An unknown quest, an unknown objective or a quest not under way is ignored silently.
void GameBridge::credit(const std::string& questID, const std::string& objectiveID, std::int64_t amount,
                        std::optional<std::int64_t> points) {
  const auto found = content.storyQuests.find(questID);
  if (found == content.storyQuests.end()) return;
  const StoryQuest& quest = found->second;
  const auto objective = std::find_if(quest.objectives.begin(), quest.objectives.end(),
                                      [&](const StoryObjective& o) { return o.id == objectiveID; });
  if (objective == quest.objectives.end()) return;

  auto& active = activeRecords(*this, quest);
  const auto record = active.find(questID);
  if (record == active.end()) return;
  // The first credit creates the entry at zero.
  std::int64_t& count = record->second.counts[objectiveID];
  // With 9 of 10 recorded, an amount of 3 leaves 10.
  count = std::min(saturating::add(count, amount), objective->count);
  if (quest.scope == StoryQuestScope::world) {
    // Points are not capped: deeds past the objective's count still lift the
    // hero among those credited when the quest is finished.
    std::int64_t& share = quests.storyWorld.contributions[questID][hero->name];
    // Points may differ from the amount: a boss kill arrives as amount 1 with 5 points, raising
    // the count by 1 and the share by 5. Without points the amount itself is used.
    share = saturating::add(share, points.value_or(amount));
  }
  announceIfReady(quest);
}

// May be called after any deed: it does nothing unless the quest is ready, and the record's
// announcedReady flag stops a second announcement.
void GameBridge::announceIfReady(const StoryQuest& quest) {
  if (status(quest) != QuestStatus::ready) return;
  const std::string giver = speakerName(quest.giver);
  const auto speaker = content.speakers.find(quest.giver);
  const std::string place = speaker != content.speakers.end() ? speaker->second.place : "town";

  auto& active = activeRecords(*this, quest);
  const auto record = active.find(quest.id);
  if (record == active.end() || record->second.announcedReady) return;

  if (quest.scope == StoryQuestScope::world) {
    // The world's record is shared, so this one flag covers every hero. A personal quest has its
    // flag in each hero's own record.
    record->second.announcedReady = true;
    // The loop walks a copy, so a change to heroes during acting() cannot invalidate the
    // iteration.
    const auto everyone = heroes;
    for (const auto& h : everyone) {
      if (!h) continue;
      acting(h, [&] {
        log("World quest ready: " + quest.title + ". Anyone can report to " + giver + " at " + place + ".",
            JournalKind::quest);
        showBanner("World Quest Ready", quest.title + ": report to " + giver, content.art("ui.world"), false);
      });
    }
    return;
  }
  // A delivery's readiness comes and goes with the pack, so it is never
  // announced.
  const bool delivers = std::any_of(quest.objectives.begin(), quest.objectives.end(),
                                    [](const StoryObjective& o) { return o.kind == StoryObjectiveKind::deliver; });
  // One deliver objective silences the whole personal quest, even if its others are kills. The
  // flag stays unset.
  if (delivers) return;
  record->second.announcedReady = true;
  log("Quest ready: " + quest.title + ". Return to " + giver + " at " + place + ".", JournalKind::quest);
}

void GameBridge::startQuest(const std::string& questID) {
  const auto found = content.storyQuests.find(questID);
  if (found == content.storyQuests.end()) return;
  const StoryQuest& quest = found->second;
  // This also refuses a second start, because the record written below makes the quest active or
  // ready.
  if (status(quest) != QuestStatus::available) return;

  const QuestProgress record{{}, gameTime, hero->name, false};
  const bool world = quest.scope == StoryQuestScope::world;
  if (world) {
    // The record must be in place before announceIfReady runs at the end, as both the status and
    // the announced flag are read from it.
    quests.storyWorld.active[questID] = record;
    // The hero who takes it up needs no briefing on it later.
    markHeard("brief." + questID);
    chronicle(hero->name + " took up " + questLabel(quest) + ".", ChronicleEntry::Kind::quest);
    const std::string starter = record.startedBy.value_or("Someone");
    const auto starterHero = hero;
    const auto everyone = heroes;
    for (const auto& h : everyone) {
      // Heroes are compared by pointer, not by name, so a namesake of the starter still gets the
      // news.
      if (!h || h == starterHero) continue;
      acting(h, [&] { log(starter + " took up a world quest: " + quest.title + ".", JournalKind::quest); });
    }
  } else {
    hero->story.active[questID] = record;
  }

  const std::string firstStep = quest.objectives.empty() ? std::string{} : quest.objectives.front().text;
  log(std::string(world ? "World quest" : "Quest") + " begun: " + quest.title + ". " + firstStep, JournalKind::quest);
  showBanner(world ? "World Quest" : "New Quest", quest.title, questArt(content, quest), false);
  // Objectives met before the start (a waystone already known) are told at
  // once.
  announceIfReady(quest);
}

// Readiness is checked again here, which matters for personal deliveries because the pack may have
// changed. Once the quest is recorded as completed, a further call finds it done and pays nothing.
void GameBridge::completeQuest(const std::string& questID) {
  const auto found = content.storyQuests.find(questID);
  if (found == content.storyQuests.end()) return;
  const StoryQuest& quest = found->second;
  if (status(quest) != QuestStatus::ready) return;

  if (quest.scope == StoryQuestScope::personal) {
    for (const auto& objective : quest.objectives) {
      const auto card = objective.card();
      if (objective.kind != StoryObjectiveKind::deliver || !card) continue;
      // Asks for the objective's count, not everything carried: with 7 in the pack and a count of
      // 5, it requests 5. World deliveries take nothing here, as their progress is a recorded
      // count.
      takeDeliverable(*card, false, objective.count);
    }
    // The quest moves from active to completed before the reward is paid. The id is read again
    // after the erase, so a caller must not pass a reference to the map's own key.
    hero->story.active.erase(questID);
    hero->story.completed.push_back(questID);
    grant(quest.reward, quest, "Quest Complete");
    return;
  }

  // Contributions and heroes meet by name: two heroes of one name share a
  // share and are both rewarded.
  std::vector<std::pair<std::string, std::int64_t>> shares;
  const auto contributions = quests.storyWorld.contributions.find(questID);
  if (contributions != quests.storyWorld.contributions.end()) {
    for (const auto& [name, points] : contributions->second) {
      if (points >= worldQuestMinimumShare) shares.emplace_back(name, points);
    }
  }
  // Highest share first, ties by name: Ann 5, Bea 8 and Cid 5 become Bea, Ann, Cid. The record and
  // the chronicle name finishers in this order.
  std::stable_sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  std::vector<std::string> finishers;
  for (const auto& share : shares) finishers.push_back(share.first);
  // Whoever reports the quest counts as a finisher even with too small a share or none, and then
  // comes last. The list is therefore never empty.
  if (!contains(finishers, hero->name)) finishers.push_back(hero->name);

  quests.storyWorld.active.erase(questID);
  quests.storyWorld.completed.push_back(WorldQuestRecord{questID, finishers, hero->name, gameTime});

  const auto everyone = heroes;
  std::vector<std::shared_ptr<Hero>> participants;
  for (const auto& h : everyone) {
    // Only finishers now in heroes are paid below; one who is not there is still named in the
    // record and the chronicle.
    if (h && contains(finishers, h->name)) participants.push_back(h);
  }
  const std::string bannerTitle = quest.chapter ? "Chapter Complete" : "World Quest Complete";
  // Each participant receives the full reward; it is not divided by share.
  for (const auto& h : participants) acting(h, [&] { grant(quest.reward, quest, bannerTitle); });
  const std::string names = listNames(finishers);
  for (const auto& h : everyone) {
    if (!h || contains(finishers, h->name)) continue;
    acting(h, [&] { log("World quest finished by " + names + ": " + quest.title + ".", JournalKind::quest); });
  }
  const std::string line = names + " finished " + questLabel(quest) + ".";
  // Happens only when no finisher, not even the current hero, is found in heroes.
  if (participants.empty()) {
    chronicle(line, ChronicleEntry::Kind::quest);
  } else {
    chronicle(line, ChronicleEntry::Kind::quest, participants);
  }
  // The record added above is already counted, so the last chapter makes the two numbers equal.
  // Testing for a chapter first keeps side quests finished later from repeating the line.
  if (quest.chapter && mainChaptersDone() == mainChapterCount()) {
    chronicle("The Sevenfold Ward is whole again.", ChronicleEntry::Kind::world);
  }
}

// Pays the current hero, so a world quest calls it once per participant inside acting().
void GameBridge::grant(const StoryReward& reward, const StoryQuest& quest, const std::string& bannerTitle) {
  grantGold(reward.gold);
  // The text starts with the gold even when it is 0; 50 gold and two of one card read as "50 gold,
  // 2×" and the card's name.
  std::string received = std::to_string(reward.gold) + " gold";
  for (const auto& item : reward.items) {
    giveOrDrop(item.cardId, item.count, 0);
    received += ", " + std::to_string(item.count) + "\u00D7 " + content.name(item.cardId);
  }
  addStanding(reward.standing);
  log(bannerTitle + ": " + quest.title + ". You receive " + received + ".", JournalKind::quest);
  showBanner(bannerTitle, quest.title, questArt(content, quest), false);
  // The "coins" cue for the local hero belongs to the player's app: the host
  // plays no sound.
}

}  // namespace tolvex
