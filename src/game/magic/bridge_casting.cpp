// Casting a spell: the checks, the target, the timed cast and what breaks it.
//
// A cast is checked twice, when it is asked for and again when it completes
// (bridge_spells.cpp), so that whatever changed while the hero chanted (a
// target gone, mana or reagents spent elsewhere) refuses it at the end with
// the same words and costs nothing.
#include <algorithm>
#include <array>
#include <string_view>
#include <variant>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/actions/player_action.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/magic/spell_records.h"

namespace tolvex {
namespace {

// Warp and gate spells ask the player where to go before they are cast.
bool isTravelChoice(const SpellDefinition& spell) { return spell.target == "warp" || spell.target == "gate"; }

// Matches whole words exactly and by case.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// An entity without a MapID counts as standing on the overworld, so creatures there need not carry
// the component.
MapID::Map mapOf(const World& world, Entity entity) {
  const MapID* mapID = world.findComponent<MapID>(entity);
  return mapID ? mapID->map : MapID::Map::overworld;
}

// Half a mana cost, truncated; a cost below zero in the content never pays
// the hero.
std::int64_t halfMana(const SpellDefinition& spell) { return std::max<std::int64_t>(0, spell.mana / 2); }

}  // namespace

// ---- Requests ----

void GameBridge::castSpell(const std::string& spellID, const std::optional<TravelTarget>& destination) {
  // When the request is forwarded, nothing below runs on this side. The destination decides which
  // of the two actions is sent, so a chosen place is not lost on the way.
  if (forwardedToHost([&] {
        return std::optional<PlayerAction>(destination ? PlayerAction::castSpellAt(spellID, *destination)
                                                       : PlayerAction::castSpell(spellID));
      })) {
    return;
  }
  const SpellDefinition* spell = content.spell(spellID);
  if (spell == nullptr || !hero->entity) return;

  const bool travelChoice = isTravelChoice(*spell);
  // The device closes its travel menu once a destination is picked, whatever
  // becomes of the cast.
  if (travelChoice && destination) setPendingWarpMenu(false);
  // Refuses without a word, unlike the check for a running cast below. A cast exactly at the end
  // of the cooldown is allowed.
  if (hero->lastSpellTime + spellCooldown > gameTime) return;
  if (hero->casting) {
    floatText("Already casting", std::nullopt, FloatingTextStyle::warning);
    return;
  }

  if (travelChoice && !destination) {
    // Refused before the travel menu opens, so the player does not pick a place for a spell that
    // cannot be cast. planCast is called only for its messages: it meets the same refusal, reports
    // it and returns before it looks at a destination.
    if (castBlocker(*spell)) {
      planCast(*spell, std::nullopt);
      return;
    }
    // Recorded before the menu opens, to tell a gate from a plain warp once the player chooses.
    hero->warpSource = spell->target == "gate" ? WarpSource::gate : WarpSource::spell;
    setPendingWarpMenu(true);
    return;
  }

  // The plan is dropped: the cast is planned again when it completes.
  if (planCast(*spell, destination)) beginCast(*spell, destination);
}

void GameBridge::learnScroll(std::int64_t inventoryIndex) {
  if (forwardedToHost([&]() -> std::optional<PlayerAction> {
        // The pack index is turned into an item id before it is sent; an index that names no item
        // gives no action.
        if (const auto id = packItemID(inventoryIndex)) return PlayerAction::learn(*id);
        return std::nullopt;
      })) {
    return;
  }
  if (inventoryIndex < 0 || inventoryIndex >= static_cast<std::int64_t>(hero->inventory.size())) return;
  if (!hero->entity) return;
  const Entity body = *hero->entity;
  // A copy, so the entity and count used below do not depend on the pack, which setStack changes.
  const InventorySlot slot = hero->inventory[static_cast<std::size_t>(inventoryIndex)];
  const SpellScroll* scroll = world.findComponent<SpellScroll>(slot.entity);
  if (scroll == nullptr) return;
  const SpellDefinition* spell = content.spell(scroll->spell);
  if (spell == nullptr) return;

  // Checked before anything is spent, so a scroll of a known spell stays in the pack.
  if (knowsSpell(spell->id)) {
    log("Your spellbook already contains " + spell->name + ".", JournalKind::info);
    return;
  }
  // A hero without a spellbook starts an empty one here, and it is stored with its first spell
  // already in it.
  Spellbook book = world.getComponent<Spellbook>(body).value_or(Spellbook{});
  book.known.push_back(spell->id);
  world.setComponent(std::move(book), body);
  // Uses up one scroll of the stack: a count of 3 becomes 2.
  setStack(inventoryIndex, saturating::subtract(slot.count, 1));

  const std::string circle = std::to_string(spell->circle);
  log("You inscribe " + spell->name + " (Circle " + circle + ") into your spellbook.", JournalKind::quest);
  showBanner("New Spell", spell->name + " \u00b7 Circle " + circle, content.spellArt(spell->id), false);
}

// ---- The timed cast ----

void GameBridge::beginCast(const SpellDefinition& spell, const std::optional<TravelTarget>& destination) {
  const double duration = castDuration(spell);
  // The cast is recorded before the duration is judged, so an instant spell takes the same path
  // through finishCast as a timed one, only within this call.
  hero->casting = ActiveCast{spell.id, destination, gameTime, gameTime + duration};
  if (SpellDefinition::completesAtOnce(duration)) finishCast();
}

void GameBridge::tickCasting() {
  if (!hero->casting) return;
  // Tested before the end time, so a hero frozen in the very tick the cast falls due still loses
  // it. No mana, reagents or cooldown are charged.
  if (isFrozen()) {
    hero->casting.reset();
    const std::string text = "Frozen. Your spell slips away.";
    log(text, JournalKind::info);
    floatText(text, std::nullopt, FloatingTextStyle::info);
    return;
  }
  if (gameTime >= hero->casting->endsAt) finishCast();
}

// Ends a cast free of charge, unlike disturbCast. Without a message it ends silently; without a
// running cast even a given message is not shown.
void GameBridge::cancelCast(const std::optional<std::string>& message) {
  if (!hero->casting) return;
  hero->casting.reset();
  if (!message) return;
  log(*message, JournalKind::info);
  floatText(*message, std::nullopt, FloatingTextStyle::info);
}

// Called for each hit that lands. If the roll breaks the cast, the hero pays the reagents, half
// the mana and a fresh cooldown; otherwise the cast goes on untouched.
void GameBridge::disturbCast() {
  if (!hero->casting) return;
  // Looked up before the reset below, which destroys the stored spell id.
  const SpellDefinition* spell = content.spell(hero->casting->spellID);
  if (spell == nullptr) return;
  if (!world.rng.nextBool(interruptChance(*spell))) return;

  hero->casting.reset();
  hero->lastSpellTime = gameTime;
  // Reagents are free in the training grounds, as in missingReagents, so none are taken for a
  // broken cast there either.
  if (!inTrainingGrounds()) {
    for (const ReagentCost& reagent : spell->reagents) removeFromInventory(reagent.id, reagent.count);
  }
  spendHalfMana(*spell);
  log("The blow breaks your concentration. " + spell->name + " is lost.", JournalKind::warning);
  floatText("Interrupted", std::nullopt, FloatingTextStyle::warning);
  // The event carries the nominal half cost, which can exceed what was taken if the hero had less
  // mana left.
  pendingSpellCasts.push_back(SpellCastEvent{content.art("ui.smoke"), spell->name, std::nullopt,
                                             playerPosition().value_or(TileCoord::origin()), halfMana(*spell), 0,
                                             true});
}

// ---- Targets ----

std::optional<Entity> GameBridge::resolveEnemyTarget(std::int64_t range) const {
  const auto from = playerPosition();
  if (!from) return std::nullopt;
  const MapID::Map map = hero->currentMap;

  // A hero is never an enemy, the caster least of all: a spell or a thrown
  // potion would hurt it past hurtHero, and a kill would take its body. A
  // peaceful creature the player picked stays a fair target.
  if (const auto picked = hero->currentTarget;
      picked && world.isAlive(*picked) && !isHero(*picked) && onHeroLevel(*picked)) {
    // A picked target needs only a position on the hero's map within range. The tests for health,
    // pets and attack belong to the search below, which also takes over when the pick fails here.
    const Position* at = world.findComponent<Position>(*picked);
    if (at != nullptr && mapOf(world, *picked) == map && at->tile.distance(*from) <= range) return *picked;
  }

  std::optional<Entity> best;
  std::int64_t bestDistance = 0;
  world.eachSorted<CreatureAI, Position>([&](Entity entity, const CreatureAI&, const Position& at) {
    const Health* health = world.findComponent<Health>(entity);
    if (health == nullptr || health->isDead() || isPet(entity) || isHero(entity)) return;
    if (mapOf(world, entity) != map || !onHeroLevel(entity)) return;
    const Attack* attack = world.findComponent<Attack>(entity);
    // The automatic choice passes over creatures that cannot deal damage, so a spell does not hit
    // a peaceful one unless the player picked it.
    if (attack == nullptr || attack->max < 1) return;
    const std::int64_t distance = at.tile.distance(*from);
    if (distance > range) return;
    // Strictly nearer wins, so ties keep the creature visited first: distances 5, 3, 3 give the
    // second. The sorted walk makes that choice repeatable.
    if (!best || distance < bestDistance) {
      best = entity;
      bestDistance = distance;
    }
  });
  return best;
}

// Living creatures on the current hero's map and level within the given distance, without pets and
// heroes. Unlike the search in resolveEnemyTarget it does not ask for an attack, so peaceful
// creatures are included.
std::vector<Entity> GameBridge::hostiles(std::int64_t within) const {
  std::vector<Entity> found;
  const auto from = playerPosition();
  if (!from) return found;
  const MapID::Map map = hero->currentMap;
  world.eachSorted<CreatureAI, Position>([&](Entity entity, const CreatureAI&, const Position& at) {
    if (mapOf(world, entity) != map || !onHeroLevel(entity) || isHero(entity)) return;
    if (at.tile.distance(*from) > within || isPet(entity)) return;
    const Health* health = world.findComponent<Health>(entity);
    if (health == nullptr || health->isDead()) return;
    found.push_back(entity);
  });
  return found;
}

// ---- Checks and the plan ----

std::optional<std::string> GameBridge::castBlocker(const SpellDefinition& spell) const {
  // The order of the checks decides which reason the player sees when several apply; the first one
  // found is returned.
  if (!knowsSpell(spell.id)) return "Not in spellbook";
  if (isGhost()) return "You are a ghost";
  if (isFrozen()) return "You are frozen";
  // Refuses for as long as hero->casting is set, so planning a cast that has just completed
  // requires clearing it first.
  if (hero->casting) return "Casting\u2026";
  if (playerMana() < spell.mana) return "Not enough mana";
  if (!missingReagents(spell).empty()) return "Missing reagents";
  // Written as a negation so that a NaN chance is refused as well as zero.
  if (!(spellSuccessChance(spell) > 0)) return "Magery too low";
  // The two place rules work in opposite ways: the town permits only the listed targets, while the
  // training grounds forbid only the listed ones.
  if (hero->currentMap == MapID::Map::city && !listed(townSpellTargets, spell.target)) return "Not in town";
  if (inTrainingGrounds() && listed(travelSpellTargets, spell.target)) return "Not in the training grounds";
  if (spell.target == "mark") {
    if (auto refusal = markBlocker()) return refusal;
  }
  if (spell.target == "gate" && hero->currentMap == MapID::Map::cave) return "Not underground";
  return std::nullopt;
}

// Checks everything a cast needs and gathers what it will act on, or tells the player why not and
// returns nothing. It spends no mana or reagents, so it can run both at the request and at the
// end.
std::optional<CastPlan> GameBridge::planCast(const SpellDefinition& spell,
                                             const std::optional<TravelTarget>& destination) {
  if (!hero->entity) return std::nullopt;
  if (const auto refusal = castBlocker(spell)) {
    log(spell.name + ": " + *refusal + ".", JournalKind::warning);
    floatText(*refusal, std::nullopt, FloatingTextStyle::warning);
    return std::nullopt;
  }

  CastPlan plan;
  if (destination) {
    plan.spot = travelSpot(*destination);
    if (!plan.spot) {
      log(spell.name + ": that place is beyond your reach.", JournalKind::warning);
      return std::nullopt;
    }
    if (spell.target == "gate") {
      // Yields either a plan or a problem; the problem branch returns, so the std::get below
      // cannot meet the wrong alternative.
      auto gate = gatePlan(*destination);
      if (const GateProblem* problem = std::get_if<GateProblem>(&gate)) {
        log(std::string(gateProblemText(*problem)), JournalKind::warning);
        floatText("No room", std::nullopt, FloatingTextStyle::warning);
        return std::nullopt;
      }
      plan.gatePlan = std::get<GatePlan>(gate);
    }
  }

  if (spell.target == "enemy") {
    plan.target = resolveEnemyTarget(spellRange);
    if (!plan.target) {
      log("There is no target in range.", JournalKind::warning);
      floatText("No target", std::nullopt, FloatingTextStyle::warning);
      return std::nullopt;
    }
  } else if (spell.target == "area") {
    // Only asks whether somebody is in reach; the list is not kept and plan.target stays empty for
    // area spells.
    if (hostiles(spell.radius).empty()) {
      log("There are no enemies close enough.", JournalKind::warning);
      floatText("No targets", std::nullopt, FloatingTextStyle::warning);
      return std::nullopt;
    }
  } else {
    // Three outcomes: empty means the cast was refused, true means the special case is settled,
    // and false means there was none, so the spell falls on the caster.
    const auto planned = planSpecialCast(spell, plan);
    if (!planned) return std::nullopt;
    if (!*planned) plan.target = *hero->entity;
  }
  return plan;
}

// ---- Costs and odds ----

void GameBridge::spendHalfMana(const SpellDefinition& spell) {
  if (!hero->entity) return;
  auto mana = world.getComponent<Mana>(*hero->entity);
  if (!mana) return;
  // Truncated and never below zero: a cost of 15 takes 7 from 30 and leaves 23, while a cost of 20
  // with 6 mana left leaves 0.
  mana->current = std::max<std::int64_t>(0, saturating::subtract(mana->current, halfMana(spell)));
  world.setComponent(*mana, *hero->entity);
}

double GameBridge::castDuration(const SpellDefinition& spell) const {
  return spell.castDuration(skillValue(SkillID::magery));
}

double GameBridge::interruptChance(const SpellDefinition& spell) const {
  // At the spell's minimum skill or below, the chance is 0.65, and each point above takes off
  // 1/80. With a minimum of 50, a magery of 90 gives 0.65 - 0.5 = 0.15; from 48 points above the
  // minimum it stays at 0.05.
  return std::clamp(0.65 - (skillValue(SkillID::magery) - spell.minSkill) / 80, 0.05, 0.65);
}

double GameBridge::spellSuccessChance(const SpellDefinition& spell) const {
  return skillRules().chance(skillValue(SkillID::magery), spell.minSkill, spell.maxSkill, 1.0);
}

std::vector<ReagentCost> GameBridge::missingReagents(const SpellDefinition& spell) const {
  std::vector<ReagentCost> missing;
  if (inTrainingGrounds()) return missing;
  for (const ReagentCost& reagent : spell.reagents) {
    // An entry carries the full count the spell asks for, not the shortfall: with 1 of 3 in the
    // pack it still says 3.
    if (count(reagent.id) < reagent.count) missing.push_back(reagent);
  }
  return missing;
}

double GameBridge::spellCooldownRemaining() const {
  // Zero exactly when the cooldown test in castSpell lets a cast through.
  return std::max(0.0, hero->lastSpellTime + spellCooldown - gameTime);
}

// ---- The spellbook ----

std::set<std::string> GameBridge::knownSpellIDs() const {
  if (!hero->entity) return {};
  const Spellbook* book = world.findComponent<Spellbook>(*hero->entity);
  if (book == nullptr) return {};
  // The set sorts the ids and drops any duplicates the book may hold.
  return std::set<std::string>(book->known.begin(), book->known.end());
}

// Searches the book directly instead of building the set of knownSpellIDs; a hero without a body
// or a book knows nothing.
bool GameBridge::knowsSpell(const std::string& spellID) const {
  if (!hero->entity) return false;
  const Spellbook* book = world.findComponent<Spellbook>(*hero->entity);
  return book != nullptr && std::find(book->known.begin(), book->known.end(), spellID) != book->known.end();
}

bool GameBridge::isSpell(const InventorySlot& slot) const { return world.hasComponent<SpellScroll>(slot.entity); }

}  // namespace tolvex
