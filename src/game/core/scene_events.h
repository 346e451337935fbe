// One-shot visual happenings of a frame that the players' devices animate but
// that leave no state in the world: a creature's blow, a creature's step, a
// heal, a spell, a projectile, a floating text and the outcome of a hero's
// step. They go out with the next world update, wrapped in `SceneEvent`, and
// are never saved.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "content/art.h"
#include "ecs/entity.h"
#include "ecs/grid.h"
#include "json/case_enum.h"
#include "json/json.h"

namespace tolvex {

// How a hit is drawn. Travels as a one-key object: {"crit":{}}.
enum class DamageKind { normal, strong, weak, crit, miss, gather };

// How a floating text is drawn. Travels as a one-key object: {"gold":{}}.
enum class FloatingTextStyle { loot, skill, stat, warning, info, gold };

}  // namespace tolvex

namespace tolvex::json {

template <>
struct CaseNames<DamageKind> {
  static constexpr std::array<std::string_view, 6> names{"normal", "strong", "weak", "crit", "miss", "gather"};
};

template <>
struct CaseNames<FloatingTextStyle> {
  static constexpr std::array<std::string_view, 6> names{"loot", "skill", "stat", "warning", "info", "gold"};
};

}  // namespace tolvex::json

namespace tolvex {

// What one step of a hero did. Travels as a one-key object naming the case,
// holding the payload under its labels: {"moved":{"to":{"x":3,"y":-2}}},
// {"none":{}}.
struct MoveResult {
  // The hero stepped onto `to`.
  struct Moved {
    static constexpr std::string_view caseName = "moved";
    TileCoord to;
    friend bool operator==(const Moved&, const Moved&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("to", &Moved::to)); }
  };
  // The step struck what stood on `target` (`gather` for a resource node).
  struct Bumped {
    static constexpr std::string_view caseName = "bumped";
    TileCoord target;
    Entity hitEntity;
    std::int64_t damage = 0;
    bool destroyed = false;
    DamageKind kind = DamageKind::normal;
    friend bool operator==(const Bumped&, const Bumped&) = default;
    static constexpr auto jsonFields() {
      return json::fields(json::field("target", &Bumped::target), json::field("hitEntity", &Bumped::hitEntity),
                        json::field("damage", &Bumped::damage), json::field("destroyed", &Bumped::destroyed),
                        json::field("kind", &Bumped::kind));
    }
  };
  // The step cast a fishing line at `target`.
  struct Cast {
    static constexpr std::string_view caseName = "cast";
    TileCoord target;
    bool caught = false;
    friend bool operator==(const Cast&, const Cast&) = default;
    static constexpr auto jsonFields() {
      return json::fields(json::field("target", &Cast::target), json::field("caught", &Cast::caught));
    }
  };
  // The step did nothing.
  struct None {
    static constexpr std::string_view caseName = "none";
    friend bool operator==(const None&, const None&) = default;
  };

  std::variant<Moved, Bumped, Cast, None> value = None{};

  MoveResult() = default;
  MoveResult(Moved v) : value(v) {}
  MoveResult(Bumped v) : value(v) {}
  MoveResult(Cast v) : value(v) {}
  MoveResult(None v) : value(v) {}

  static MoveResult moved(TileCoord to) { return Moved{to}; }
  static MoveResult bumped(TileCoord target, Entity hitEntity, std::int64_t damage, bool destroyed, DamageKind kind) {
    return Bumped{target, hitEntity, damage, destroyed, kind};
  }
  static MoveResult cast(TileCoord target, bool caught) { return Cast{target, caught}; }
  static MoveResult none() { return None{}; }

  bool isMoved() const { return std::holds_alternative<Moved>(value); }
  bool isBumped() const { return std::holds_alternative<Bumped>(value); }
  bool isCast() const { return std::holds_alternative<Cast>(value); }
  bool isNone() const { return std::holds_alternative<None>(value); }

  friend bool operator==(const MoveResult&, const MoveResult&) = default;
};

// Every key of every event is required when read, `areaRadius` and `fizzled`
// included; only the optional fields may be missing. Their defaults serve
// events made in code.

struct CreatureAttackEvent {
  Entity creature;
  std::int64_t damage = 0;
  TileCoord tile;
  // A short word shown with the blow ("Dodge", "Block", "status").
  std::optional<std::string> note = std::nullopt;

  friend bool operator==(const CreatureAttackEvent&, const CreatureAttackEvent&) = default;
  static constexpr auto jsonFields() {
    return json::fields(
        json::field("creature", &CreatureAttackEvent::creature), json::field("damage", &CreatureAttackEvent::damage),
        json::field("tile", &CreatureAttackEvent::tile), json::optionalField("note", &CreatureAttackEvent::note));
  }
};

struct CreatureMoveEvent {
  Entity entity;
  TileCoord from;
  TileCoord to;

  friend bool operator==(const CreatureMoveEvent&, const CreatureMoveEvent&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("entity", &CreatureMoveEvent::entity), json::field("from", &CreatureMoveEvent::from),
                      json::field("to", &CreatureMoveEvent::to));
  }
};

struct HealEvent {
  std::int64_t amount = 0;
  // Entity id of the healed hero; absent when the hero has no entity.
  std::optional<EntityID> hero = std::nullopt;

  friend bool operator==(const HealEvent&, const HealEvent&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("amount", &HealEvent::amount), json::optionalField("hero", &HealEvent::hero));
  }
};

struct SpellCastEvent {
  ArtRef spellArt;
  std::string spellName;
  // Absent for a cast that fizzled or had no target tile.
  std::optional<TileCoord> targetTile = std::nullopt;
  TileCoord sourceTile;
  std::int64_t manaCost = 0;
  std::int64_t areaRadius = 0;
  bool fizzled = false;

  friend bool operator==(const SpellCastEvent&, const SpellCastEvent&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("spellArt", &SpellCastEvent::spellArt),
                      json::field("spellName", &SpellCastEvent::spellName),
                      json::optionalField("targetTile", &SpellCastEvent::targetTile),
                      json::field("sourceTile", &SpellCastEvent::sourceTile),
                      json::field("manaCost", &SpellCastEvent::manaCost),
                      json::field("areaRadius", &SpellCastEvent::areaRadius),
                      json::field("fizzled", &SpellCastEvent::fizzled));
  }
};

struct ProjectileEvent {
  TileCoord from;
  TileCoord to;
  ArtRef art;
  Entity target;
  std::int64_t damage = 0;
  DamageKind kind = DamageKind::normal;

  friend bool operator==(const ProjectileEvent&, const ProjectileEvent&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("from", &ProjectileEvent::from),     json::field("to", &ProjectileEvent::to),
                      json::field("art", &ProjectileEvent::art),       json::field("target", &ProjectileEvent::target),
                      json::field("damage", &ProjectileEvent::damage), json::field("kind", &ProjectileEvent::kind));
  }
};

struct FloatingTextEvent {
  std::string text;
  TileCoord tile;
  FloatingTextStyle style = FloatingTextStyle::info;

  friend bool operator==(const FloatingTextEvent&, const FloatingTextEvent&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("text", &FloatingTextEvent::text), json::field("tile", &FloatingTextEvent::tile),
                      json::field("style", &FloatingTextEvent::style));
  }
};

struct HeroActionEvent {
  EntityID hero = 0;
  MoveResult result;

  friend bool operator==(const HeroActionEvent&, const HeroActionEvent&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("hero", &HeroActionEvent::hero), json::field("result", &HeroActionEvent::result));
  }
};

// One scene event as the world update carries it: {"attack":{"_0":{...}}}.
// Each case wraps one event record as its unlabelled value.
struct SceneEvent {
  struct Attack {
    static constexpr std::string_view caseName = "attack";
    CreatureAttackEvent event;
    friend bool operator==(const Attack&, const Attack&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &Attack::event)); }
  };
  struct Move {
    static constexpr std::string_view caseName = "move";
    CreatureMoveEvent event;
    friend bool operator==(const Move&, const Move&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &Move::event)); }
  };
  struct Heal {
    static constexpr std::string_view caseName = "heal";
    HealEvent event;
    friend bool operator==(const Heal&, const Heal&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &Heal::event)); }
  };
  struct Spell {
    static constexpr std::string_view caseName = "spell";
    SpellCastEvent event;
    friend bool operator==(const Spell&, const Spell&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &Spell::event)); }
  };
  struct Projectile {
    static constexpr std::string_view caseName = "projectile";
    ProjectileEvent event;
    friend bool operator==(const Projectile&, const Projectile&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &Projectile::event)); }
  };
  struct FloatingText {
    static constexpr std::string_view caseName = "floatingText";
    FloatingTextEvent event;
    friend bool operator==(const FloatingText&, const FloatingText&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &FloatingText::event)); }
  };
  struct HeroAction {
    static constexpr std::string_view caseName = "heroAction";
    HeroActionEvent event;
    friend bool operator==(const HeroAction&, const HeroAction&) = default;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &HeroAction::event)); }
  };

  std::variant<Attack, Move, Heal, Spell, Projectile, FloatingText, HeroAction> value;

  SceneEvent(CreatureAttackEvent e) : value(Attack{std::move(e)}) {}
  SceneEvent(CreatureMoveEvent e) : value(Move{std::move(e)}) {}
  SceneEvent(HealEvent e) : value(Heal{std::move(e)}) {}
  SceneEvent(SpellCastEvent e) : value(Spell{std::move(e)}) {}
  SceneEvent(ProjectileEvent e) : value(Projectile{std::move(e)}) {}
  SceneEvent(FloatingTextEvent e) : value(FloatingText{std::move(e)}) {}
  SceneEvent(HeroActionEvent e) : value(HeroAction{std::move(e)}) {}
  // There is no empty scene event, so decoding builds one from its case.
  SceneEvent(Attack c) : value(std::move(c)) {}
  SceneEvent(Move c) : value(std::move(c)) {}
  SceneEvent(Heal c) : value(std::move(c)) {}
  SceneEvent(Spell c) : value(std::move(c)) {}
  SceneEvent(Projectile c) : value(std::move(c)) {}
  SceneEvent(FloatingText c) : value(std::move(c)) {}
  SceneEvent(HeroAction c) : value(std::move(c)) {}

  // The case name of the event held ("attack", "floatingText", ...).
  std::string_view caseName() const;

  friend bool operator==(const SceneEvent&, const SceneEvent&) = default;
};

}  // namespace tolvex
