// Blows between heroes and creatures: the current hero's melee and ranged
// attack, the weapon it fights with, item wear, creatures turning hostile,
// and a creature's blow on the current hero.
//
// The order of the world generator's draws in both directions is part of the
// rules (a replayed world must hit and miss the same way), so every draw
// below happens exactly where the step it belongs to stands, and a step that
// is skipped draws nothing.
#include <algorithm>
#include <array>
#include <cstdint>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/actions/player_action.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/rounding.h"
#include "game/core/scene_events.h"

namespace tolvex {
namespace {

// The ammunition a ranged weapon uses up, one per swing.
constexpr std::string_view arrowCard = "arrow";
// A creature that is not a real creature (no CreatureInfo) still has to be
// rated for hit and gain chances.
constexpr double unratedCombatRating = 5.0;
// A passive creature struck by a hero fights back from this far.
constexpr std::int64_t aggravatedRange = 5;

constexpr double strengthenedFactor = 1.25;
constexpr double weakenedFactor = 0.75;
constexpr double strongFactor = 1.4;
constexpr double weakFactor = 0.6;
constexpr double blockedFactor = 0.25;

double combatRating(const World& world, Entity entity) {
  const CreatureInfo* info = world.findComponent<CreatureInfo>(entity);
  return info != nullptr ? info->combatRating() : unratedCombatRating;
}

bool hasStatus(const World& world, Entity entity, std::string_view statusID) {
  const StatusEffects* statuses = world.findComponent<StatusEffects>(entity);
  return statuses != nullptr && statuses->has(statusID);
}

}  // namespace

std::optional<Equippable> GameBridge::equippedWeapon() const {
  const auto worn = hero->equipped.find(EquipSlot::weapon);
  if (worn == hero->equipped.end()) return std::nullopt;
  const Equippable* piece = world.findComponent<Equippable>(worn->second.entity);
  if (piece == nullptr || piece->isBroken()) return std::nullopt;
  return *piece;
}

SkillID GameBridge::weaponSkill() const {
  const auto weapon = equippedWeapon();
  if (!weapon || !weapon->weaponSkill) return SkillID::swordsmanship;
  return json::enumFromText<SkillID>(*weapon->weaponSkill).value_or(SkillID::swordsmanship);
}

std::int64_t GameBridge::weaponRange() const {
  const auto weapon = equippedWeapon();
  return weapon ? weapon->range : 1;
}

// A broken piece still knows what it was made to fight, so its strong and
// weak lists count even though it gives no bonus.
DamageKind GameBridge::damageKind(const std::set<std::string>& targetTags, EquipSlot slot) const {
  const auto worn = hero->equipped.find(slot);
  if (worn == hero->equipped.end()) return DamageKind::normal;
  const Equippable* piece = world.findComponent<Equippable>(worn->second.entity);
  if (piece == nullptr) return DamageKind::normal;
  const auto matches = [&](const std::vector<std::string>& list) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& tag) { return targetTags.contains(tag); });
  };
  const bool strong = matches(piece->strongVs);
  const bool weak = matches(piece->weakVs);
  if (strong == weak) return DamageKind::normal;
  return strong ? DamageKind::strong : DamageKind::weak;
}

// Only a point actually taken is reported: a piece that never wears, or is
// broken already, must not announce its breaking again with every blow.
void GameBridge::wearItem(EquipSlot slot) {
  const auto worn = hero->equipped.find(slot);
  if (worn == hero->equipped.end()) return;
  const Entity item = worn->second.entity;
  auto piece = world.getComponent<Equippable>(item);
  if (!piece || piece->wearMax <= 0 || piece->wearCurrent <= 0) return;
  piece->wearCurrent -= 1;
  world.setComponent(*piece, item);

  const std::string name = worn->second.name;
  if (piece->isBroken()) {
    hero->pendingItemBrokenMessages.push_back(name + " has broken!");
    log("Your " + name + " has broken! Repair it at the right workstation.", JournalKind::warning);
  } else if (piece->wearMax / 10 == piece->wearCurrent) {
    log("Your " + name + " is badly worn.", JournalKind::warning);
  }
}

void GameBridge::aggravate(Entity creature) {
  auto ai = world.getComponent<CreatureAI>(creature);
  const Attack* attack = world.findComponent<Attack>(creature);
  if (!ai || ai->aggroRange != 0 || attack == nullptr || attack->max <= 0) return;
  ai->aggroRange = aggravatedRange;
  world.setComponent(*ai, creature);
}

// Melee and ranged swings take the same steps; whether an arrow is used
// depends only on the weapon worn, so bumping into a creature with a bow
// costs an arrow as well.
std::optional<GameBridge::AttackOutcome> GameBridge::attack(Entity target, bool /*ranged*/) {
  // Another hero's cave level shares this one's coordinates but is out of
  // reach: nothing there can be struck from here.
  if (!world.hasComponent<Health>(target) || !hero->entity || !onHeroLevel(target)) return std::nullopt;
  const auto attackValues = playerAttack(EquipSlot::weapon);
  if (!attackValues) return std::nullopt;
  const Entity body = *hero->entity;
  const SkillID skill = weaponSkill();

  if (const auto weapon = equippedWeapon(); weapon && weapon->isRanged()) {
    if (!removeFromInventory(std::string(arrowCard), 1)) {
      log("You have no arrows.", JournalKind::warning);
      floatText("No arrows!", std::nullopt, FloatingTextStyle::warning);
      return std::nullopt;
    }
  }

  const double rating = combatRating(world, target);
  const Position* targetPosition = world.findComponent<Position>(target);
  const TileCoord targetTile = targetPosition != nullptr ? targetPosition->tile : TileCoord::origin();

  aggravate(target);
  attemptSkillGain(skill, combatGainChance(baseSkill(skill), rating), false);
  attemptSkillGain(SkillID::tactics, combatGainChance(baseSkill(SkillID::tactics), rating) * 0.8, false);
  wearItem(EquipSlot::weapon);

  if (!world.rng.nextBool(hitChance(skillValue(skill), target))) {
    return AttackOutcome{0, DamageKind::miss, false};
  }

  const Stats stats = playerStats();
  const double multiplier =
      1 + skillValue(SkillID::tactics) / 200 + static_cast<double>(stats.str) / 400 + 0.5 * overmastery(skill);
  double damage = static_cast<double>(attackValues->roll(world.rng)) * multiplier;
  if (hasStatus(world, body, "strengthened")) damage *= strengthenedFactor;
  if (hasStatus(world, body, "weakened")) damage *= weakenedFactor;

  const Tags* tags = world.findComponent<Tags>(target);
  DamageKind kind = damageKind(tags != nullptr ? tags->values : std::set<std::string>{}, EquipSlot::weapon);
  if (kind == DamageKind::weak) damage *= weakFactor;
  if (kind == DamageKind::strong) damage *= strongFactor;

  const double critChance = attackValues->critChance + static_cast<double>(stats.dex) / 1000 + 0.05;
  if (world.rng.nextBool(critChance)) {
    damage *= 2;
    kind = DamageKind::crit;
  }

  std::int64_t dealt = roundedInt(damage);
  if (const Defense* defense = world.findComponent<Defense>(target)) {
    dealt = saturating::subtract(dealt, defense->total());
  }
  dealt = std::max<std::int64_t>(1, dealt);

  // Read again rather than kept from the first test: the steps between
  // write to the world.
  auto health = world.getComponent<Health>(target);
  if (!health) return std::nullopt;
  health->damage(dealt);
  world.setComponent(*health, target);
  noteDamage(dealt, target);

  bool killed = false;
  if (health->isDead()) {
    killCreature(target, targetTile);
    killed = true;
  }
  return AttackOutcome{dealt, kind, killed};
}

bool GameBridge::shoot(Entity target) {
  // A player's device never runs the rule: the host does, and the result
  // there is what counts.
  if (forwardedToHost([&] { return std::optional<PlayerAction>(PlayerAction::shoot(target.id)); })) return true;
  if (isGhost() || isFrozen()) return false;
  const auto from = playerPosition();
  const Position* targetPosition = world.findComponent<Position>(target);
  if (!from || targetPosition == nullptr) return false;
  const TileCoord to = targetPosition->tile;

  // The target id comes from a player's device: only a creature on the
  // shooter's own map (and, underground, its own level) may be shot, never a
  // hero's body (the shooter's own included), and never something standing
  // at the same coordinates on another map or level.
  if (isHero(target)) return false;
  const MapID* targetMap = world.findComponent<MapID>(target);
  if ((targetMap != nullptr ? targetMap->map : MapID::Map::overworld) != hero->currentMap) return false;
  if (!onHeroLevel(target)) return false;

  if (from->distance(to) > weaponRange()) return false;

  hero->currentTarget = target;
  const auto outcome = attack(target, true);
  if (!outcome) return false;
  pendingProjectiles.push_back(
      ProjectileEvent{*from, to, content.art("ui.arrow"), target, outcome->damage, outcome->kind});
  return true;
}

void GameBridge::creatureAttackPlayer(Entity creature, TileCoord at, double scale) {
  // A creature of another hero's cave level never reaches this hero.
  if (!hero->entity || !onHeroLevel(creature)) return;
  const Entity body = *hero->entity;
  if (!world.hasComponent<Health>(body)) return;
  const auto creatureAttack = world.getComponent<Attack>(creature);
  if (!creatureAttack || creatureAttack->max <= 0) return;

  const double rating = combatRating(world, creature);
  hero->lastDamageTakenTime = gameTime;

  const CreatureInfo* info = world.findComponent<CreatureInfo>(creature);
  if (info != nullptr && (info->boss || info->legend)) {
    const Name* name = world.findComponent<Name>(creature);
    hero->lastHurtBy = name != nullptr ? std::optional<std::string>(name->value) : std::nullopt;
    hero->bossFightUntil = gameTime + bossMusicHold;
  } else {
    // Only a boss or a legend is named as the slayer; an ordinary blow
    // afterwards means the death was not theirs.
    hero->lastHurtBy.reset();
  }
  const double poisonChance = info != nullptr ? info->poisonChance : 0.0;
  const std::int64_t level = info != nullptr ? info->level : 1;

  double damage = scale * static_cast<double>(creatureAttack->roll(world.rng));
  if (hasStatus(world, creature, "weakened")) damage *= weakenedFactor;
  if (hasStatus(world, creature, "strengthened")) damage *= strengthenedFactor;

  if (world.rng.nextBool(static_cast<double>(playerStats().dex) / 1000)) {
    pendingCreatureAttacks.push_back(CreatureAttackEvent{creature, 0, at, "Dodge"});
    return;
  }

  std::optional<std::string> note;
  const auto shield = hero->equipped.find(EquipSlot::shield);
  const Equippable* shieldPiece =
      shield != hero->equipped.end() ? world.findComponent<Equippable>(shield->second.entity) : nullptr;
  if (shieldPiece != nullptr && !shieldPiece->isBroken()) {
    attemptSkillGain(SkillID::parrying, combatGainChance(baseSkill(SkillID::parrying), rating) * 0.8, false);
    const double blockChance =
        std::min(1.0, skillValue(SkillID::parrying) / 100) * 0.35 + 0.05 + 0.15 * overmastery(SkillID::parrying);
    if (world.rng.nextBool(blockChance)) {
      damage *= blockedFactor;
      wearItem(EquipSlot::shield);
      note = "Block";
    }
  }

  // No minimum of 1: good armour may turn a weak blow away entirely.
  std::int64_t dealt = std::max<std::int64_t>(0, roundedInt((1 - playerDamageReduction()) * damage));
  auto health = world.getComponent<Health>(body).value_or(Health{});
  if (isTrainingContent(creature)) {
    dealt = std::clamp<std::int64_t>(dealt, 0, std::max<std::int64_t>(0, saturating::subtract(health.current, 1)));
  }
  health.damage(dealt);
  world.setComponent(health, body);

  if (dealt != 0) {
    disturbCast();
    static constexpr std::array<EquipSlot, 3> armour{EquipSlot::head, EquipSlot::body, EquipSlot::shield};
    wearItem(armour[static_cast<std::size_t>(world.rng.nextInt(0, 2))]);
  }

  if (poisonChance > 0 && world.rng.nextBool(poisonChance)) {
    applyStatus("poisoned", body, std::max<std::int64_t>(1, level / 6));
    log("You have been poisoned!", JournalKind::warning);
  }

  pendingCreatureAttacks.push_back(CreatureAttackEvent{creature, dealt, at, note});
}

}  // namespace tolvex
