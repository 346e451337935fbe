// Things of the world that the rules treat in a particular way: nodes to
// gather from, creatures, spawners, landmarks, things that vanish at a set
// time, spell scrolls and treasure chests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/components/equipment.h"
#include "ecs/components/skills.h"
#include "ecs/grid.h"
#include "json/json.h"

namespace tolvex {

class SeededRNG;

struct ResourceNode {
  static constexpr std::string_view componentKey = "resource_node";
  std::string skill;
  double minSkill = 0.0;
  double maxSkill = 40.0;
  double respawn = 90.0;
  std::string tool;
  std::string richness = "normal";
  bool hidden = false;

  // Absent when `skill` names no skill: gathering then does nothing.
  std::optional<SkillID> skillID() const { return json::enumFromText<SkillID>(skill); }
  // Absent for an empty `tool` or a word that names no slot: no tool needed.
  std::optional<EquipSlot> requiredSlot() const {
    if (tool.empty()) return std::nullopt;
    return json::enumFromText<EquipSlot>(tool);
  }

  static constexpr auto jsonFields() {
    return json::fields(json::field("skill", &ResourceNode::skill),
                      json::defaultedField("respawn", &ResourceNode::respawn),
                      json::defaultedField("tool", &ResourceNode::tool),
                      json::defaultedField("richness", &ResourceNode::richness),
                      json::defaultedField("hidden", &ResourceNode::hidden),
                      json::defaultedField("min_skill", &ResourceNode::minSkill),
                      json::defaultedField("max_skill", &ResourceNode::maxSkill));
  }
};

// `returningHome` is working state of the creature rules, never coded.
struct CreatureInfo {
  static constexpr std::string_view componentKey = "creature_info";
  std::int64_t level = 1;
  std::string archetype = "beast";
  std::int64_t goldMin = 0;
  std::int64_t goldMax = 0;
  double poisonChance = 0.0;
  bool boss = false;
  bool champion = false;
  bool legend = false;
  std::int64_t legendPhase = 0;
  std::optional<std::string> lairID;
  std::optional<TileCoord> homeTile;
  std::optional<std::uint64_t> spawnerID;
  bool returningHome = false;

  // level × 1.2, plus 8 for a champion, 10 for a boss and 14 for a legend.
  double combatRating() const {
    double r = static_cast<double>(level) * 1.2;
    if (champion) r = r + 8;
    if (boss) r = r + 10;
    if (legend) r = r + 14;
    return r;
  }
  bool givesPersonalLoot() const { return boss || champion || legend; }

  static constexpr auto jsonFields() {
    return json::fields(json::defaultedField("level", &CreatureInfo::level),
                      json::defaultedField("archetype", &CreatureInfo::archetype),
                      json::defaultedField("boss", &CreatureInfo::boss),
                      json::defaultedField("champion", &CreatureInfo::champion),
                      json::defaultedField("legend", &CreatureInfo::legend),
                      json::defaultedField("legend_phase", &CreatureInfo::legendPhase),
                      json::optionalField("lair_id", &CreatureInfo::lairID),
                      json::defaultedField("gold_min", &CreatureInfo::goldMin),
                      json::defaultedField("gold_max", &CreatureInfo::goldMax),
                      json::defaultedField("poison_chance", &CreatureInfo::poisonChance),
                      json::optionalField("home_tile", &CreatureInfo::homeTile),
                      json::optionalField("spawner_id", &CreatureInfo::spawnerID));
  }
};

// `weights` should hold one entry per candidate. A `respawnAt` of 0 means no
// spawn is scheduled.
struct Spawner {
  static constexpr std::string_view componentKey = "spawner";
  std::vector<std::string> candidates;
  std::vector<std::int64_t> weights;
  double respawnAt = 0.0;
  std::optional<std::uint64_t> currentEntityID;

  // The index into `candidates` of the next creature: one weighted pick over
  // `weights`, so all-zero weights pick the first candidate. Absent, without a
  // draw, when there are no candidates. Lists of different lengths (a
  // damaged save or a content slip) pick among the pairs present in both, so
  // the index is always inside `candidates`; no weights at all pick nothing.
  std::optional<std::size_t> pickIndex(SeededRNG& rng) const;

  static constexpr auto jsonFields() {
    return json::fields(json::field("candidates", &Spawner::candidates), json::field("weights", &Spawner::weights),
                      json::field("respawnAt", &Spawner::respawnAt),
                      json::optionalField("currentEntityID", &Spawner::currentEntityID));
  }
};

struct Landmark {
  static constexpr std::string_view componentKey = "landmark";
  std::string kind;
  std::string landmarkID;
  std::optional<std::string> vendor;
  static constexpr auto jsonFields() {
    return json::fields(json::field("kind", &Landmark::kind), json::field("landmarkID", &Landmark::landmarkID),
                      json::optionalField("vendor", &Landmark::vendor));
  }
};

struct DespawnTimer {
  static constexpr std::string_view componentKey = "despawn_timer";
  double expiresAt = 0.0;
  static constexpr auto jsonFields() { return json::fields(json::field("expiresAt", &DespawnTimer::expiresAt)); }
};

struct SpellScroll {
  static constexpr std::string_view componentKey = "spell_scroll";
  std::string spell;
  static constexpr auto jsonFields() { return json::fields(json::field("spell", &SpellScroll::spell)); }
};

struct TreasureChest {
  static constexpr std::string_view componentKey = "treasure_chest";
  std::int64_t level = 0;
  static constexpr auto jsonFields() { return json::fields(json::field("level", &TreasureChest::level)); }
};

}  // namespace tolvex
