// What a hero is told and shown apart from the world itself: the lines of its
// journal, the banner across its screen and the numbers of its status bar.
// Journal entries and banners travel to the hero's player; the snapshot stays
// on the host.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/art.h"
#include "ecs/components/combat.h"
#include "json/json.h"

namespace tolvex {

// The kind of a journal line. Travels as a one-key object: {"loot":{}}.
enum class JournalKind { info, combat, loot, skill, warning, system, quest };

}  // namespace tolvex

namespace tolvex::json {
template <>
struct CaseNames<JournalKind> {
  static constexpr std::array<std::string_view, 7> names{"info",    "combat", "loot", "skill",
                                                         "warning", "system", "quest"};
};
}  // namespace tolvex::json

namespace tolvex {

// One journal line; `id` is the hero's journal counter after it was raised,
// so a receiver takes only ids above the last it has.
struct JournalEntry {
  std::int64_t id = 0;
  std::string text;
  JournalKind kind = JournalKind::info;
  // Game time in seconds when the line was written.
  double time = 0;

  friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &JournalEntry::id), json::field("text", &JournalEntry::text),
                      json::field("kind", &JournalEntry::kind), json::field("time", &JournalEntry::time));
  }
};

// The banner shown across a hero's screen. Every key, "danger" included, is
// required when read; the default of `danger` serves banners made in code.
struct ZoneBanner {
  std::int64_t id = 0;
  std::string title;
  std::string subtitle;
  ArtRef art;
  bool danger = false;

  friend bool operator==(const ZoneBanner&, const ZoneBanner&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("id", &ZoneBanner::id), json::field("title", &ZoneBanner::title),
                      json::field("subtitle", &ZoneBanner::subtitle), json::field("art", &ZoneBanner::art),
                      json::field("danger", &ZoneBanner::danger));
  }
};

// The numbers of a hero's status bar, refreshed every frame from its entity;
// 0 (or no statuses) for whatever the entity lacks. No JSON form.
struct HUDSnapshot {
  std::int64_t hp = 0;
  std::int64_t maxHP = 0;
  std::int64_t mana = 0;
  std::int64_t maxMana = 0;
  std::int64_t gold = 0;
  std::int64_t level = 1;
  std::vector<StatusEffect> statuses{};

  friend bool operator==(const HUDSnapshot&, const HUDSnapshot&) = default;
};

// A hero keeps the newest lines of its journal, no more.
inline constexpr std::size_t journalLength = 60;

}  // namespace tolvex
