// Spells that reach other heroes: mending, friendly fire and resurrection.
//
// The caster stays current throughout; another hero is made current only for
// the step that tells or changes it, so that its own journal, armour and
// cast are the ones concerned.
#include <algorithm>
#include <string>
#include <vector>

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

// The other living heroes within `radius` of the current hero that have a
// body. Underground every hero is alone on its own level, so there are none.
std::vector<std::shared_ptr<Hero>> heroesAround(const GameBridge& bridge, TileCoord at, std::int64_t radius) {
  // The result shares ownership of the heroes, so they stay alive while the caller works through
  // the list, even if an effect changes the bridge's own.
  std::vector<std::shared_ptr<Hero>> out;
  if (bridge.currentMap() == MapID::Map::cave) return out;
  for (auto& other : bridge.otherLivingHeroes(at, radius)) {
    // Callers dereference each hero's entity without a check, so this filter is what makes that
    // valid.
    if (other->entity) out.push_back(std::move(other));
  }
  return out;
}

}  // namespace

void GameBridge::healAllies(const SpellDefinition& spell, SpellCast& cast) {
  if (!hero->entity) return;
  const auto me = playerPosition();
  if (!me) return;
  const Entity caster = *hero->entity;

  // The caster goes in first and is healed even when nobody is near; the ally count below relies
  // on that one extra entry.
  std::vector<Entity> targets{caster};
  for (const auto& ally : heroesAround(*this, *me, spell.radius)) targets.push_back(*ally->entity);
  for (const Entity target : targets) {
    // All effects of the spell run on one target before the next, and every target shares the same
    // cast record.
    for (const auto& effect : spell.effects) executeSpellEffect(effect, spell, target, caster, cast);
  }

  const std::size_t allies = targets.size() - 1;
  if (allies == 0) return;
  log("Your Circle of Mending reaches " + std::to_string(allies) + (allies == 1 ? " friend." : " friends."),
      JournalKind::info);
}

void GameBridge::caughtInBlast(const SpellDefinition& spell, SpellCast& cast) {
  const auto me = playerPosition();
  if (!me) return;
  // Built while the caster is still current; inside acting(victim, ...) hero would be the victim
  // and the name would be wrong.
  const std::string source = hero->name + "'s " + spell.name;

  for (const auto& victim : heroesAround(*this, *me, spell.radius)) {
    std::int64_t total = 0;
    for (const auto& effect : spell.effects) {
      if (effect.type == "deal_damage") {
        const auto [low, high] = effect.areaAmountRange();
        // Rolled anew for each victim and each damage effect, so two heroes in the same blast can
        // take different amounts.
        const std::int64_t roll = world.rng.nextInt(low, high);
        // Scaled by the cast's multiplier before the victim becomes current; the victim's own
        // reduction is applied afterwards, inside hurtHero. A roll of 10 at a multiplier of 1.5
        // passes 15 on.
        const std::int64_t scaled = roundedInt(static_cast<double>(roll) * cast.multiplier());
        const std::int64_t dealt = acting(victim, [&] { return hurtHero(scaled, source); });
        total = saturating::add(total, dealt);
      } else if (effect.type == "apply_status") {
        if (const auto status = effect.stringParam("status")) {
          applyStatus(*status, *victim->entity, 1, effect.intParam("turns"));
        }
      }
    }
    // A victim who only received a status, or whom hurtHero left unharmed, gets no damage message
    // on either side.
    if (total < 1) continue;
    const std::string amount = std::to_string(total);
    log("Your " + spell.name + " also hits " + victim->name + " for " + amount + "!", JournalKind::warning);
    acting(victim, [&] { log(source + " hits you for " + amount + "!", JournalKind::warning); });
  }
}

// Hurts the current hero, so a caller striking someone else must wrap the call in acting().
// Returns the damage after reduction, or 0 when there is no body, no health or the hero is a
// ghost.
std::int64_t GameBridge::hurtHero(std::int64_t amount, const std::string& by) {
  if (!hero->entity || isGhost()) return 0;
  const Entity body = *hero->entity;
  auto health = world.getComponent<Health>(body);
  if (!health) return 0;

  // A hit costs at least 1 however strong the reduction: 20 at a reduction of 0.25 deals 15, while
  // 3 at 0.9 comes to 0.3 and is raised to 1.
  const std::int64_t dealt =
      std::max<std::int64_t>(1, roundedInt(static_cast<double>(amount) * (1 - playerDamageReduction())));
  health->damage(dealt);
  // getComponent gave a copy that was changed locally, so the new health counts only once it is
  // written back.
  world.setComponent(*health, body);
  hero->lastDamageTakenTime = gameTime;
  hero->lastHurtBy = by;
  // Any hit that lands may break the victim's own timed cast, even one that dealt the minimum of
  // 1.
  disturbCast();
  if (const auto at = playerPosition()) {
    pendingCreatureAttacks.push_back(CreatureAttackEvent{body, dealt, *at, "status"});
  }
  return dealt;
}

void GameBridge::resurrectGhost(std::optional<Entity> target) {
  // Without this return an empty target would compare equal to the first hero that has no body,
  // and that hero would be raised.
  if (!target) return;
  const auto found =
      std::find_if(heroes.begin(), heroes.end(), [&](const std::shared_ptr<Hero>& h) { return h->entity == target; });
  if (found == heroes.end()) return;
  const std::shared_ptr<Hero> raised = *found;
  // Copied before the switch, because within acting() the current hero is the one being raised.
  const std::string casterName = hero->name;

  acting(raised, [&] { resurrect(0.4, casterName + "'s prayer calls your spirit back into your body."); });
  log("You call " + raised->name + "'s spirit back into their body.", JournalKind::quest);
  chronicle(casterName + " resurrected " + raised->name + ".", ChronicleEntry::Kind::quest);
}

}  // namespace tolvex
