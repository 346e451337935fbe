// A completed cast: reagents, the success roll, every effect and the report.
//
// Costs follow how far a cast got: nothing when the second check refuses it,
// reagents and the cooldown for every attempt past that check, and the whole
// mana on success or half of it on a fizzle.
#include <algorithm>
#include <string>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/rounding.h"
#include "game/core/scene_events.h"
#include "game/magic/spell_records.h"

namespace tolvex {
namespace {

// Poison bites harder from a stronger mage: one stack per this much magery.
constexpr double mageryPerPoisonStack = 15;
// Alchemy strengthens a thrown potion: 200 points double its blow.
constexpr double alchemyPerPotionBonus = 200;
// A status on a thrown potion lands with this many stacks, whatever the thrower's alchemy.
constexpr std::int64_t thrownStatusStacks = 3;

}  // namespace

// Takes the running cast through the second check, the costs, the success roll, the effects and
// the report, in that order. The order decides what a cast that stops early has cost.
void GameBridge::finishCast() {
  if (!hero->casting) return;
  // A copy, because the reset below destroys the original.
  const ActiveCast active = *hero->casting;
  const SpellDefinition* found = content.spell(active.spellID);
  // Cleared before anything else: the second check below must not see a
  // running cast, nor may an effect that moves the hero.
  hero->casting.reset();
  if (found == nullptr || !hero->entity) return;
  const SpellDefinition& spell = *found;
  const Entity caster = *hero->entity;

  // The second check also settles the target, travel spot, gate plan and summon tile that the
  // effects use later. A refusal returns before the cooldown and reagents are touched.
  const auto plan = planCast(spell, active.destination);
  if (!plan) return;

  hero->lastSpellTime = gameTime;
  // Casting in the training grounds uses up no reagents; the cooldown and mana still apply.
  if (!inTrainingGrounds()) {
    for (const ReagentCost& reagent : spell.reagents) removeFromInventory(reagent.id, reagent.count);
  }
  // Worked out once, before the skill attempt, so a gain from this cast can't change its own roll.
  const double chance = spellSuccessChance(spell);
  // Every attempt teaches, whatever the roll below gives.
  attemptSkillGain(SkillID::magery, practiceGainChance(baseSkill(SkillID::magery), spell.maxSkill, chance), false);

  const TileCoord sourceTile = playerPosition().value_or(TileCoord::origin());
  std::optional<TileCoord> targetTile;
  // The tile is noted before any effect runs, since an effect may kill the target and its position
  // with it. A spell on the caster has no target tile.
  if (plan->target && *plan->target != caster) {
    if (const Position* at = world.findComponent<Position>(*plan->target)) targetTile = at->tile;
  }

  if (!world.rng.nextBool(chance)) {
    spendHalfMana(spell);
    log("The spell fizzles.", JournalKind::warning);
    // The halved mana is a whole-number division: a spell of 9 mana reports 4. The last field is
    // true for a fizzle and false for a successful cast.
    pendingSpellCasts.push_back(SpellCastEvent{content.art("ui.smoke"), spell.name, std::nullopt, sourceTile,
                                               std::max<std::int64_t>(0, spell.mana / 2), 0, true});
    return;
  }

  // getComponent gives a copy, so the lowered mana must be written back. A caster without Mana
  // pays none.
  if (auto mana = world.getComponent<Mana>(caster)) {
    mana->spend(spell.mana);
    world.setComponent(*mana, caster);
  }

  const SpellPower power = spellPower(spell);
  const std::int64_t tier = rollCraftQuality(power.margin);
  // One record serves the whole cast: each effect on each target adds to it, and the report below
  // reads the sums.
  SpellCast cast(power, tier);
  cast.spot = plan->spot;
  cast.gatePlan = plan->gatePlan;
  cast.summonTile = plan->summonTile;

  if (spell.target == "allies") {
    healAllies(spell, cast);
  } else if (spell.target == "area") {
    // Each hostile in the radius takes all the spell's effects before the next one's turn.
    for (const Entity hostile : hostiles(spell.radius)) {
      for (const EffectDefinition& effect : spell.effects) executeSpellEffect(effect, spell, hostile, caster, cast);
    }
    caughtInBlast(spell, cast);
  } else {
    for (const EffectDefinition& effect : spell.effects) executeSpellEffect(effect, spell, plan->target, caster, cast);
  }

  const std::string quality(ItemQuality::displayName(tier));
  const bool fine = tier >= 1;
  const std::string label = fine ? spell.name + " \u00b7 " + quality : spell.name;
  const JournalKind kind = fine ? JournalKind::quest : JournalKind::combat;
  const FloatingTextStyle style = fine ? FloatingTextStyle::gold : FloatingTextStyle::info;
  const std::string prefix = fine ? quality + " " : "";
  // Amounts come first in the report, and a status is mentioned only when nothing was damaged or
  // healed. A base of 10 and a total of 14 read "10 base + 4 = 14 damage", with the number of foes
  // added unless there was exactly one hit.
  if (cast.hits >= 1) {
    const std::int64_t extra = saturating::subtract(cast.total, cast.base);
    const std::string word = cast.healed ? "healed" : "damage";
    const std::string across = !cast.healed && cast.hits != 1 ? " across " + std::to_string(cast.hits) + " foes" : "";
    log(label + ": " + std::to_string(cast.base) + " base + " + std::to_string(extra) + " = " +
            std::to_string(cast.total) + " " + word + across + ".",
        kind);
    floatText(prefix + std::to_string(cast.base) + " +" + std::to_string(extra), std::nullopt, style);
  } else if (cast.statusTurns) {
    const StatusTurns& status = *cast.statusTurns;
    log(label + ": " + status.name + " for " + std::to_string(status.base) + "s + " +
            std::to_string(saturating::subtract(status.turns, status.base)) + "s = " + std::to_string(status.turns) +
            "s.",
        kind);
    floatText(prefix + status.name + " " + std::to_string(status.turns) + "s", std::nullopt, style);
  } else if (fine) {
    floatText(quality, std::nullopt, FloatingTextStyle::gold);
  }

  pendingSpellCasts.push_back(SpellCastEvent{content.spellArt(spell.id), spell.name, targetTile, sourceTile, spell.mana,
                                             spell.target == "area" ? spell.radius : 0, false});
}

// Applies one effect to at most one target, chosen by the effect's type string; an unknown type
// does nothing. Results for the report are gathered in cast.
void GameBridge::executeSpellEffect(const EffectDefinition& effect, const SpellDefinition&,
                                    std::optional<Entity> target, Entity caster, SpellCast& cast) {
  const std::string& type = effect.type;
  if (type == "deal_damage" || type == "heal") {
    if (!target) return;
    auto health = world.getComponent<Health>(*target);
    if (!health) return;
    const auto [lo, hi] = effect.spellAmountRange();
    // Rolled anew for each target, so foes in one area spell can take different amounts.
    const std::int64_t roll = world.rng.nextInt(lo, hi);
    // A roll of 10 with a multiplier of 1.5 gives 15. The report's total takes this figure, before
    // armour is subtracted.
    const std::int64_t scaled = roundedInt(static_cast<double>(roll) * cast.multiplier());
    cast.base = saturating::add(cast.base, roll);
    cast.total = saturating::add(cast.total, scaled);
    cast.hits = saturating::add(cast.hits, 1);

    if (type == "heal") {
      cast.healed = true;
      const std::int64_t before = health->current;
      health->heal(scaled);
      world.setComponent(*health, *target);
      // Measured from the health before and after, so the event carries what was really restored.
      // It is sent only when the caster itself gained health.
      const std::int64_t healed = saturating::subtract(health->current, before);
      if (healed > 0 && *target == caster) pendingHealEvents.push_back(HealEvent{healed, caster.id});
      return;
    }

    const Defense* defense = world.findComponent<Defense>(*target);
    // Half the defence is taken off, rounded down: a defence of 7 blocks 3, so 15 becomes 12. Even
    // heavy armour lets 1 point through.
    const std::int64_t armour = defense ? defense->total() / 2 : 0;
    const std::int64_t damage = std::max<std::int64_t>(1, saturating::subtract(scaled, armour));
    health->damage(damage);
    world.setComponent(*health, *target);
    noteDamage(damage, *target);
    aggravate(*target);
    const Position* at = world.findComponent<Position>(*target);
    if (at == nullptr) return;
    // Copied because killCreature may remove the Position this pointer leads to.
    const TileCoord tile = at->tile;
    pendingCreatureAttacks.push_back(CreatureAttackEvent{*target, damage, tile, "spell"});
    if (health->isDead()) killCreature(*target, tile);
    return;
  }

  if (type == "apply_status") {
    const auto statusID = effect.stringParam("status");
    // An earlier damage effect of the same spell may have killed the target, so it must still be
    // alive here.
    if (!target || !world.isAlive(*target) || !statusID) return;
    // Magery 50 gives 50 / 15 = 3.33, cut to 3 stacks; below 30 it is 1. Other statuses get a
    // single stack.
    const std::int64_t stacks =
        *statusID == "poisoned"
            ? std::max<std::int64_t>(1, truncatedInt(skillValue(SkillID::magery) / mageryPerPoisonStack))
            : 1;
    const StatusDefinition* definition = content.status(*statusID);
    // The effect's own turns win over the status's usual duration, and 1 is used when neither is
    // known.
    const std::int64_t base = effect.intParam("turns").value_or(definition ? definition->duration : 1);
    const std::int64_t turns =
        std::max<std::int64_t>(1, roundedInt(static_cast<double>(base) * cast.durationMultiplier()));
    applyStatus(*statusID, *target, stacks, turns);
    // Only the first status is kept for the report, so an area spell doesn't overwrite it with
    // each foe.
    if (!cast.statusTurns) cast.statusTurns = StatusTurns{definition ? definition->name : *statusID, base, turns};
    return;
  }

  if (type == "remove_status") {
    const auto statusID = effect.stringParam("status");
    if (!target || !statusID) return;
    auto statuses = world.getComponent<StatusEffects>(*target);
    if (!statuses) return;
    statuses->remove(*statusID);
    world.setComponent(std::move(*statuses), *target);
    log("You feel purified.", JournalKind::info);
    return;
  }

  if (type == "warp") {
    if (!cast.spot) return;
    const TravelSpot spot = *cast.spot;
    if (spot.map == MapID::Map::overworld) prepareOverworld(spot.tile);
    // If neither the spot nor a neighbour is open, the hero lands on the spot itself.
    const TileCoord tile = openGround(spot.tile, spot.map, true).value_or(spot.tile);
    teleport(spot.map, tile, "The world blurs, and you step out at " + spot.name + ".");
    return;
  }

  if (type == "mark_rune") {
    markRune();
  } else if (type == "open_gate") {
    if (cast.gatePlan) openGate(*cast.gatePlan);
  } else if (type == "summon") {
    summon(effect, cast);
  } else if (type == "resurrect") {
    resurrectGhost(target);
  }
}

// The acting hero is the thrower. Everything the blow needs is checked before any damage, so a
// target without health or position is left untouched.
void GameBridge::throwPotion(Entity target, std::int64_t damage, const std::optional<std::string>& status) {
  // A potion is thrown at enemies only; a hero is hurt through hurtHero, and
  // its body is never a kill.
  if (isHero(target)) return;
  auto health = world.getComponent<Health>(target);
  const Position* at = world.findComponent<Position>(target);
  const auto from = playerPosition();
  if (!health || at == nullptr || !from) return;
  const TileCoord tile = at->tile;

  const double scale = 1 + skillValue(SkillID::alchemy) / alchemyPerPotionBonus;
  // Alchemy 100 gives a scale of 1.5, so a potion of 15 deals 22.5, cut to 22. The blow is never
  // below 1.
  const std::int64_t dealt = std::max<std::int64_t>(1, truncatedInt(scale * static_cast<double>(damage)));
  health->damage(dealt);
  world.setComponent(*health, target);
  noteDamage(dealt, target);
  aggravate(target);
  if (status) applyStatus(*status, target, thrownStatusStacks);
  pendingProjectiles.push_back(ProjectileEvent{*from, tile, content.art("ui.bomb"), target, dealt, DamageKind::crit});
  // Killing comes last, after the status and the projectile event, which still need the target.
  if (health->isDead()) killCreature(target, tile);
}

}  // namespace tolvex
