// A hero's and the world's story progress: saved with the world and sent to
// the players.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace tolvex {

// One story quest taken up by a hero or by the world.
struct QuestProgress {
  // Objective id to the amount done so far.
  std::map<std::string, std::int64_t> counts{};
  // Game time when the quest was taken up.
  double startedAt = 0;
  // Name of the hero who took it up.
  std::optional<std::string> startedBy = std::nullopt;
  // Set once the rules announced that every objective is met.
  bool announcedReady = false;

  friend bool operator==(const QuestProgress&, const QuestProgress&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("counts", &QuestProgress::counts),
                        json::field("startedAt", &QuestProgress::startedAt),
                        json::optionalField("startedBy", &QuestProgress::startedBy),
                        json::field("announcedReady", &QuestProgress::announcedReady));
  }
};

// One finished world quest.
struct WorldQuestRecord {
  std::string id;
  // Credited heroes: most contribution points first (ties by name), then the
  // finisher when not already among them.
  std::vector<std::string> heroes{};
  std::string finishedBy;
  double time = 0;

  friend bool operator==(const WorldQuestRecord&, const WorldQuestRecord&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &WorldQuestRecord::id), json::field("heroes", &WorldQuestRecord::heroes),
                        json::field("finishedBy", &WorldQuestRecord::finishedBy),
                        json::field("time", &WorldQuestRecord::time));
  }
};

// The story progress all heroes of a world share.
struct WorldStoryState {
  std::map<std::string, QuestProgress> active{};
  // Quest id to hero name to contribution points; kept after the quest ends.
  std::map<std::string, std::map<std::string, std::int64_t>> contributions{};
  // In the order finished.
  std::vector<WorldQuestRecord> completed{};
  // Card ids of the big creatures fallen in this world, each once, in order.
  std::vector<std::string> slain{};

  // Whether `completed` holds the quest, whatever `active` says.
  bool isComplete(std::string_view questID) const;

  friend bool operator==(const WorldStoryState&, const WorldStoryState&) = default;
  static constexpr auto jsonFields() {
    return json::fields(
        json::field("active", &WorldStoryState::active), json::field("contributions", &WorldStoryState::contributions),
        json::field("completed", &WorldStoryState::completed), json::field("slain", &WorldStoryState::slain));
  }
};

// One hero's story progress.
struct HeroStoryState {
  std::map<std::string, QuestProgress> active{};
  std::vector<std::string> completed{};
  // Keys of one-time texts already told: "prologue", "zone.<id>", "brief.<id>".
  std::vector<std::string> heard{};

  friend bool operator==(const HeroStoryState&, const HeroStoryState&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("active", &HeroStoryState::active),
                        json::field("completed", &HeroStoryState::completed),
                        json::field("heard", &HeroStoryState::heard));
  }
};

}  // namespace tolvex
