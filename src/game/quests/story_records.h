// The authored story's records: the dialogue open on a hero's screen and the
// caption spoken to it, and the derived state of a quest for a hero. A hero's
// and the world's progress are in progress_records.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "content/art.h"
#include "content/story_definition.h"
#include "game/quests/progress_records.h"
#include "json/case_enum.h"
#include "json/json.h"

namespace tolvex {

// The state of a story quest for the current hero, derived afresh on every
// call and never stored.
enum class QuestStatus { locked, available, active, ready, done };

// What accepting a dialogue does. Travels as a one-key object naming the
// case: {"none":{}}, {"donate":{"quest":"q","objective":"o","count":3}}.
struct DialogueOutcome {
  struct None {
    static constexpr std::string_view caseName = "none";
    friend bool operator==(const None&, const None&) = default;
  };
  struct Prologue {
    static constexpr std::string_view caseName = "prologue";
    friend bool operator==(const Prologue&, const Prologue&) = default;
  };
  struct Start {
    static constexpr std::string_view caseName = "start";
    std::string quest;
    friend bool operator==(const Start&, const Start&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("quest", &Start::quest)); }
  };
  struct Complete {
    static constexpr std::string_view caseName = "complete";
    std::string quest;
    friend bool operator==(const Complete&, const Complete&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("quest", &Complete::quest)); }
  };
  struct Talked {
    static constexpr std::string_view caseName = "talked";
    std::string quest;
    std::string objective;
    friend bool operator==(const Talked&, const Talked&) = default;
    static constexpr auto jsonFields() {
      return json::fields(json::field("quest", &Talked::quest), json::field("objective", &Talked::objective));
    }
  };
  struct Donate {
    static constexpr std::string_view caseName = "donate";
    std::string quest;
    std::string objective;
    std::int64_t count = 0;
    friend bool operator==(const Donate&, const Donate&) = default;
    static constexpr auto jsonFields() {
      return json::fields(json::field("quest", &Donate::quest), json::field("objective", &Donate::objective),
                          json::field("count", &Donate::count));
    }
  };

  std::variant<None, Prologue, Start, Complete, Talked, Donate> value = None{};

  DialogueOutcome() = default;
  DialogueOutcome(None v) : value(v) {}
  DialogueOutcome(Prologue v) : value(v) {}
  DialogueOutcome(Start v) : value(std::move(v)) {}
  DialogueOutcome(Complete v) : value(std::move(v)) {}
  DialogueOutcome(Talked v) : value(std::move(v)) {}
  DialogueOutcome(Donate v) : value(std::move(v)) {}

  static DialogueOutcome none() { return None{}; }
  static DialogueOutcome prologue() { return Prologue{}; }
  static DialogueOutcome start(std::string quest) { return Start{std::move(quest)}; }
  static DialogueOutcome complete(std::string quest) { return Complete{std::move(quest)}; }
  static DialogueOutcome talked(std::string quest, std::string objective) {
    return Talked{std::move(quest), std::move(objective)};
  }
  static DialogueOutcome donate(std::string quest, std::string objective, std::int64_t count) {
    return Donate{std::move(quest), std::move(objective), count};
  }

  friend bool operator==(const DialogueOutcome&, const DialogueOutcome&) = default;
};

// A short conversation open on a hero's screen. `outcome` and `acceptLabel`
// default only in code: both keys are required when read.
struct Dialogue {
  // The world's dialogue counter after it was raised.
  std::int64_t id = 0;
  std::vector<StoryLine> pages{};
  std::optional<std::string> questID = std::nullopt;
  DialogueOutcome outcome;
  std::string acceptLabel = "Continue";
  // Absent when the dialogue offers no decline.
  std::optional<std::string> declineLabel = std::nullopt;

  friend bool operator==(const Dialogue&, const Dialogue&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &Dialogue::id), json::field("pages", &Dialogue::pages),
                        json::optionalField("questID", &Dialogue::questID), json::field("outcome", &Dialogue::outcome),
                        json::field("acceptLabel", &Dialogue::acceptLabel),
                        json::optionalField("declineLabel", &Dialogue::declineLabel));
  }
};

// One spoken line shown over the game for `duration` seconds.
struct Caption {
  // The hero's caption counter after it was raised.
  std::int64_t id = 0;
  std::string speaker;
  std::string text;
  ArtRef art;
  double duration = 0;
  // Id of the story line spoken, when it has one.
  std::optional<std::string> voiceID = std::nullopt;

  friend bool operator==(const Caption&, const Caption&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &Caption::id), json::field("speaker", &Caption::speaker),
                        json::field("text", &Caption::text), json::field("art", &Caption::art),
                        json::field("duration", &Caption::duration), json::optionalField("voiceID", &Caption::voiceID));
  }
};

// How long a caption of `text` stays: its user-perceived characters / 12
// seconds, at least 5. An accented letter, a flag or a joined emoji counts
// once.
double captionDuration(std::string_view text);

// User-perceived characters of UTF-8 text: combining marks, variation
// selectors, emoji modifiers and whatever a zero-width joiner joins count
// with the character before them, and two regional indicators make one flag.
// Invalid bytes count one each.
std::size_t perceivedCharacterCount(std::string_view text);

}  // namespace tolvex
