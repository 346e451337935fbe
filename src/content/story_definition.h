// The authored story of the content file "story": the speakers and where they
// stand, the lines told at zones and by bosses, and the story quests with
// their objectives, dialogue pages and rewards.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/json.h"

namespace tolvex {

// "kill" count creatures of `cards`, "slay" one creature, "deliver" cards,
// "attune" to a waystone, "talk" to a speaker.
enum class StoryObjectiveKind { kill, slay, deliver, attune, talk };

// "world": one progress shared by the whole world; "personal": per hero.
enum class StoryQuestScope { world, personal };

}  // namespace tolvex

namespace tolvex::json {
template <>
struct EnumNames<StoryObjectiveKind> {
  static constexpr std::array<std::string_view, 5> names{"kill", "slay", "deliver", "attune", "talk"};
};
template <>
struct EnumNames<StoryQuestScope> {
  static constexpr std::array<std::string_view, 2> names{"world", "personal"};
};
}  // namespace tolvex::json

namespace tolvex {

// One spoken line. The host also writes it, inside dialogue pages sent to
// the players: always with all three keys, even when a text is empty.
struct StoryLine {
  std::string id;
  std::string speaker;  // a speaker id, or a card id for a creature that speaks
  std::string text;

  friend bool operator==(const StoryLine&, const StoryLine&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &StoryLine::id), json::field("speaker", &StoryLine::speaker),
                      json::field("text", &StoryLine::text));
  }
};

struct StorySpeaker {
  std::string id;
  std::string name;
  std::string title;
  std::string art;  // an art name; empty means none
  std::string place;

  friend bool operator==(const StorySpeaker&, const StorySpeaker&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &StorySpeaker::id), json::field("name", &StorySpeaker::name),
                      json::field("title", &StorySpeaker::title), json::field("art", &StorySpeaker::art),
                      json::field("place", &StorySpeaker::place));
  }
};

struct StoryBossLines {
  StoryLine taunt;  // when the boss is engaged
  StoryLine death;  // when it dies

  friend bool operator==(const StoryBossLines&, const StoryBossLines&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("taunt", &StoryBossLines::taunt), json::field("death", &StoryBossLines::death));
  }
};

struct StoryObjective {
  using Kind = StoryObjectiveKind;

  std::string id;
  Kind kind = Kind::kill;
  std::string text;
  std::optional<std::vector<std::string>> cards;
  std::int64_t count = 0;
  std::optional<std::string> waystone;  // landmark id
  std::optional<std::string> npc;       // speaker id
  std::optional<std::vector<StoryLine>> lines;

  // The first entry of `cards`; what "slay" and "deliver" are about.
  std::optional<std::string> card() const;

  friend bool operator==(const StoryObjective&, const StoryObjective&) = default;

  static constexpr auto jsonFields() {
    return json::fields(
        json::field("id", &StoryObjective::id),           json::field("kind", &StoryObjective::kind),
        json::field("text", &StoryObjective::text),       json::optionalField("cards", &StoryObjective::cards),
        json::field("count", &StoryObjective::count),     json::optionalField("waystone", &StoryObjective::waystone),
        json::optionalField("npc", &StoryObjective::npc), json::optionalField("lines", &StoryObjective::lines));
  }
};

struct StoryReward {
  struct Item {
    std::string cardId;
    std::int64_t count = 0;

    friend bool operator==(const Item&, const Item&) = default;

    static constexpr auto jsonFields() {
      return json::fields(json::field("card_id", &Item::cardId), json::field("count", &Item::count));
    }
  };

  std::int64_t gold = 0;
  std::vector<Item> items;
  std::int64_t standing = 0;

  friend bool operator==(const StoryReward&, const StoryReward&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("gold", &StoryReward::gold), json::field("items", &StoryReward::items),
                      json::field("standing", &StoryReward::standing));
  }
};

struct StoryQuest {
  using Scope = StoryQuestScope;

  std::string id;
  Scope scope = Scope::personal;
  std::string title;
  std::string giver;  // speaker id
  std::string summary;
  std::optional<std::int64_t> chapter;  // main-story chapters have one; side quests none
  std::string group;
  // "requires": quest ids; an id that names no quest does not block.
  std::vector<std::string> requiresQuests;
  std::int64_t minLevel = 0;
  std::vector<StoryObjective> objectives;
  std::vector<StoryLine> offer;
  StoryLine reminder;
  std::vector<StoryLine> complete;
  StoryReward reward;

  bool isMainChapter() const { return chapter.has_value(); }

  friend bool operator==(const StoryQuest&, const StoryQuest&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &StoryQuest::id),
                      json::field("scope", &StoryQuest::scope),
                      json::field("title", &StoryQuest::title),
                      json::field("giver", &StoryQuest::giver),
                      json::field("summary", &StoryQuest::summary),
                      json::optionalField("chapter", &StoryQuest::chapter),
                      json::field("group", &StoryQuest::group),
                      json::field("requires", &StoryQuest::requiresQuests),
                      json::field("min_level", &StoryQuest::minLevel),
                      json::field("objectives", &StoryQuest::objectives),
                      json::field("offer", &StoryQuest::offer),
                      json::field("reminder", &StoryQuest::reminder),
                      json::field("complete", &StoryQuest::complete),
                      json::field("reward", &StoryQuest::reward));
  }
};

struct StoryDefinition {
  std::string title;
  std::vector<StorySpeaker> speakers;
  std::map<std::string, std::string> buildings;  // town building key to speaker id
  std::map<std::string, std::string> landmarks;  // landmark id to speaker id
  std::vector<StoryLine> prologue;
  std::map<std::string, StoryLine> zones;               // zone id to its entry line
  std::map<std::string, StoryBossLines> bosses;         // boss card id to its lines
  std::map<std::string, std::vector<StoryLine>> barks;  // speaker id to small talk
  std::vector<StoryQuest> quests;                       // in file order, duplicates kept

  static const StoryDefinition& empty();

  friend bool operator==(const StoryDefinition&, const StoryDefinition&) = default;

  static constexpr auto jsonFields() {
    return json::fields(
        json::field("title", &StoryDefinition::title),         json::field("speakers", &StoryDefinition::speakers),
        json::field("buildings", &StoryDefinition::buildings), json::field("landmarks", &StoryDefinition::landmarks),
        json::field("prologue", &StoryDefinition::prologue),   json::field("zones", &StoryDefinition::zones),
        json::field("bosses", &StoryDefinition::bosses),       json::field("barks", &StoryDefinition::barks),
        json::field("quests", &StoryDefinition::quests));
  }
};

}  // namespace tolvex
