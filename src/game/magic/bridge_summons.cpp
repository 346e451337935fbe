// Summoned creatures: where they appear, their turns, the fights they pick
// and draw, and their end.
//
// A summon's owner is looked up by entity id every time it is needed, never
// held: the owner may leave, die or change maps while the summon lives.
#include <algorithm>
#include <cctype>
#include <cmath>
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
#include "json/text.h"

namespace tolvex {
namespace {

// A "ghost" spell reaches a ghost this close to the caster.
constexpr std::int64_t ghostReach = 3;
// A wild summon appears beside an enemy this close to the caster.
constexpr std::int64_t wildSummonReach = 6;
// Seconds a summon lasts before the duration multiplier, when its effect
// names none.
constexpr double defaultSummonSeconds = 60;
// The longest a summon lasts (about three years of play): "seconds" comes
// from content, and an endless timer could not be written to a saved game.
constexpr double maxSummonSeconds = 1e8;
// A tame summon takes on only the hostiles this close to its owner, so that
// it guards the owner instead of roaming off after distant fights.
constexpr std::int64_t petGuardReach = 10;
// A tame summon with nothing to fight walks back once farther than this.
constexpr std::int64_t petLeash = 2;

MapID::Map mapOf(const World& world, Entity entity) {
  const MapID* map = world.findComponent<MapID>(entity);
  return map ? map->map : MapID::Map::overworld;
}

// The hero whose body has the id; null when none has.
std::shared_ptr<Hero> heroWithBody(const GameBridge& bridge, std::uint64_t id) {
  for (const auto& h : bridge.heroes) {
    if (h->entity && h->entity->id == id) return h;
  }
  return nullptr;
}

// Every hero underground is alone on its own level: another hero on the
// cave map never shares the current hero's place.
bool sharesPlace(const GameBridge& bridge, const Hero& other) {
  return other.currentMap != MapID::Map::cave || &other == bridge.hero.get();
}

std::string capitalised(std::string_view word) {
  std::string out(word);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// What a summon goes for: a creature, or for a wild summon a hero.
struct Foe {
  std::int64_t distance = 0;
  TileCoord tile;
  std::optional<Entity> creature;
  std::shared_ptr<Hero> hero;
};

}  // namespace

std::optional<bool> GameBridge::planSpecialCast(const SpellDefinition& spell, CastPlan& plan) {
  if (spell.target == "ghost") {
    for (const auto& other : ghosts(ghostReach)) {
      if (!other->entity || !sharesPlace(*this, *other) || !onHeroLevel(*other->entity)) continue;
      plan.target = *other->entity;
      return true;
    }
    log("Resurrect: there is no ghost beside you.", JournalKind::warning);
    floatText("No ghost near", std::nullopt, FloatingTextStyle::warning);
    return std::nullopt;
  }
  if (spell.target == "summon") {
    const bool wild = std::any_of(spell.effects.begin(), spell.effects.end(),
                                  [](const EffectDefinition& effect) { return effect.boolParam("wild") == true; });
    const auto tile = summonTile(wild);
    if (!tile) {
      log("There is no room to call anything up here.", JournalKind::warning);
      floatText("No room", std::nullopt, FloatingTextStyle::warning);
      return std::nullopt;
    }
    plan.summonTile = tile;
    return false;
  }
  return false;
}

std::optional<TileCoord> GameBridge::summonTile(bool wild) {
  const auto me = playerPosition();
  if (!me) return std::nullopt;
  const MapID::Map map = currentMap();
  if (wild) {
    if (const auto enemy = resolveEnemyTarget(wildSummonReach)) {
      if (const Position* at = world.findComponent<Position>(*enemy)) {
        if (const auto beside = openGround(at->tile, map, false)) return beside;
      }
    }
  }
  return openGround(*me, map, false);
}

void GameBridge::summon(const EffectDefinition& effect, SpellCast& cast) {
  if (!cast.summonTile || !hero->entity) return;
  const Entity caster = *hero->entity;
  const TileCoord tile = *cast.summonTile;

  std::optional<std::string> cardID;
  if (const auto list = effect.arrayParam("creatures")) {
    std::vector<std::string> candidates;
    for (const auto& value : *list) {
      if (auto text = value.stringValue()) candidates.push_back(std::move(*text));
    }
    if (!candidates.empty()) {
      const auto pick = world.rng.nextInt(0, static_cast<std::int64_t>(candidates.size()) - 1);
      cardID = candidates[static_cast<std::size_t>(pick)];
    }
  }
  if (!cardID) cardID = effect.stringParam("creature");
  if (!cardID) return;
  const bool wild = effect.boolParam("wild").value_or(false);

  const auto made = spawnCreature(*cardID, tile, currentMap(), std::nullopt, std::nullopt, false);
  if (!made) return;
  const Entity entity = *made;

  const double scale = (0.7 + skillValue(SkillID::magery) / 300) * cast.multiplier();
  if (auto health = world.getComponent<Health>(entity)) {
    health->max = std::max<std::int64_t>(1, roundedInt(static_cast<double>(health->max) * scale));
    health->current = health->max;
    world.setComponent(*health, entity);
  }
  if (auto attack = world.getComponent<Attack>(entity)) {
    attack->min = std::max<std::int64_t>(1, roundedInt(static_cast<double>(attack->min) * scale));
    attack->max = std::max(attack->min, roundedInt(static_cast<double>(attack->max) * scale));
    world.setComponent(*attack, entity);
  }

  const double asked = effect.doubleParam("seconds").value_or(defaultSummonSeconds) * cast.durationMultiplier();
  const double duration = std::isnan(asked) ? 0 : std::min(asked, maxSummonSeconds);
  world.setComponent(Summoned{caster.id, hero->name, wild}, entity);
  world.setComponent(DespawnTimer{gameTime + duration}, entity);

  const Name* named = world.findComponent<Name>(entity);
  const std::string name = named ? named->value : content.name(*cardID);
  const std::string a = capitalised(text::article(name));
  if (wild) {
    Tags tags = world.getComponent<Tags>(entity).value_or(Tags{});
    tags.add("hostile");
    world.setComponent(std::move(tags), entity);
    log(a + " " + name + " claws its way into the world. It answers to no one.", JournalKind::warning);
    floatText("Wild " + name, tile, FloatingTextStyle::warning);
  } else {
    world.setComponent(Name{name + " (" + hero->name + ")"}, entity);
    log(a + " " + name + " answers your call for " + std::to_string(truncatedInt(duration)) + " seconds.",
        JournalKind::quest);
    floatText(name, tile, FloatingTextStyle::gold);
  }
}

std::optional<Summoned> GameBridge::summoned(Entity entity) const { return world.getComponent<Summoned>(entity); }

bool GameBridge::isPet(Entity entity) const {
  const Summoned* summon = world.findComponent<Summoned>(entity);
  return summon && !summon->wild;
}

bool GameBridge::advanceSummon(Entity creature, const Summoned& summon, CreatureAI& ai, TileCoord at,
                               const BlockedTiles& blocked) {
  const double now = gameTime;
  const MapID::Map map = mapOf(world, creature);
  const std::shared_ptr<Hero> ownerHero = heroWithBody(*this, summon.owner);
  // Underground the summon stands on its owner's level, whoever's turn the
  // creature pass is taking: that level decides what it can see and enter.
  const std::shared_ptr<Hero> levelHero =
      map == MapID::Map::cave && ownerHero && ownerHero->currentMap == MapID::Map::cave ? ownerHero : hero;

  return acting(levelHero, [&] {
    const bool ownerCounts =
        ownerHero && ownerHero->currentMap == map && !isGhost(*ownerHero) && sharesPlace(*this, *ownerHero);
    const std::optional<TileCoord> ownerTile = ownerCounts ? position(*ownerHero) : std::nullopt;

    // The nearest foe, the lowest id among equals: what a walk in ascending
    // id order keeping only strictly nearer finds, without walking the store.
    std::optional<Foe> foe;
    world.tileIndex().forEachNear(map, at, ai.aggroRange, [&](Entity other, TileCoord tile) {
      if (other == creature || !world.hasComponent<CreatureAI>(other)) return;
      const std::int64_t d = at.distance(tile);
      if (d > ai.aggroRange) return;
      if (foe && (d > foe->distance || (d == foe->distance && *foe->creature < other))) return;
      const Health* health = world.findComponent<Health>(other);
      if (health == nullptr || health->isDead() || !onHeroLevel(other)) return;
      if (!summon.wild) {
        const Tags* tags = world.findComponent<Tags>(other);
        if (tags == nullptr || !tags->has("hostile") || isTrainingContent(other)) return;
        if (ownerTile && ownerTile->distance(tile) > petGuardReach) return;
      }
      foe = Foe{d, tile, other, nullptr};
    });
    if (summon.wild) {
      for (const auto& [target, tile] : heroTiles(map)) {
        if (isGhost(*target) || !sharesPlace(*this, *target)) continue;
        const std::int64_t d = at.distance(tile);
        if (d > ai.aggroRange || (foe && d >= foe->distance)) continue;
        foe = Foe{d, tile, std::nullopt, target};
      }
    }

    const double startMove = ai.lastMoveTime;
    const double startAttack = ai.lastAttackTime;
    bool moved = false;
    if (foe && foe->distance > 1) {
      if (now - ai.lastMoveTime >= ai.chaseInterval) {
        summonStep(creature, at, foe->tile, blocked());
        ai.lastMoveTime = now;
        moved = true;
      }
    } else if (foe) {
      if (now - ai.lastAttackTime >= ai.attackInterval) {
        if (foe->creature) {
          creatureStrike(creature, *foe->creature, foe->tile);
        } else {
          const CardIdentity* identity = world.findComponent<CardIdentity>(creature);
          const std::string cardName = content.name(identity ? identity->definitionID : std::string());
          acting(foe->hero, [&] {
            creatureAttackPlayer(creature, at, 1.0);
            hero->lastHurtBy = summon.ownerName + "'s " + cardName;
          });
        }
        ai.lastAttackTime = now;
      }
    } else if (!summon.wild) {
      if (ownerTile && at.distance(*ownerTile) > petLeash && now - ai.lastMoveTime >= ai.chaseInterval) {
        summonStep(creature, at, *ownerTile, blocked());
        ai.lastMoveTime = now;
        moved = true;
      }
    } else if (now - ai.lastMoveTime >= ai.wanderInterval) {
      wanderCreature(creature, at, std::nullopt, blocked());
      ai.lastMoveTime = now;
      moved = true;
    }

    // Only the times are this turn's: a rule run during it (a blow that
    // aggravated the summon, say) keeps its own changes to the rest.
    if (ai.lastMoveTime != startMove || ai.lastAttackTime != startAttack) {
      if (auto stored = world.getComponent<CreatureAI>(creature)) {
        stored->lastMoveTime = ai.lastMoveTime;
        stored->lastAttackTime = ai.lastAttackTime;
        world.setComponent(*stored, creature);
      }
    }
    return moved;
  });
}

std::optional<Entity> GameBridge::summonToFight(Entity creature, TileCoord at, std::int64_t aggroRange,
                                                std::int64_t heroDistance) const {
  // Every creature asks on every turn; most worlds hold no summon.
  if (aggroRange < 1 || world.countOf<Summoned>() == 0) return std::nullopt;
  const Tags* tags = world.findComponent<Tags>(creature);
  if (tags == nullptr || !tags->has("hostile")) return std::nullopt;

  const std::int64_t reach = std::min(saturating::subtract(heroDistance, 1), aggroRange);
  // The nearest summon within reach, the highest id among equals: what a
  // walk in ascending id order keeping every one not farther finds.
  std::optional<std::pair<std::int64_t, Entity>> best;
  const MapID::Map map = mapOf(world, creature);
  const auto consider = [&](Entity other, TileCoord tile) {
    if (other == creature) return;
    const std::int64_t d = at.distance(tile);
    if (d > reach) return;
    if (best && (d > best->first || (d == best->first && other < best->second))) return;
    if (!world.hasComponent<Summoned>(other) || !onHeroLevel(other)) return;
    best = {d, other};
  };
  // A few summons are found faster by name than by searching the ground
  // around the creature.
  const std::int64_t side = 2 * std::clamp<std::int64_t>(reach, 0, 1000) + 1;
  if (static_cast<std::int64_t>(world.countOf<Summoned>()) < side * side / 2) {
    world.each<Summoned, Position>([&](Entity other, const Summoned&, const Position& position) {
      if (mapOf(world, other) == map) consider(other, position.tile);
      return true;
    });
  } else {
    world.tileIndex().forEachNear(map, at, reach, consider);
  }
  if (!best) return std::nullopt;
  return best->second;
}

bool GameBridge::fightSummon(Entity creature, CreatureAI& ai, TileCoord at, Entity target, TileCoord targetTile,
                             const BlockedTiles& blocked) {
  const double now = gameTime;
  bool moved = false;
  if (targetTile.distance(at) > 1) {
    if (now - ai.lastMoveTime >= ai.chaseInterval) {
      stepCreature(creature, at, targetTile, blocked());
      ai.lastMoveTime = now;
      moved = true;
    }
  } else if (now - ai.lastAttackTime >= ai.attackInterval) {
    creatureStrike(creature, target, targetTile);
    ai.lastAttackTime = now;
  }
  if (auto stored = world.getComponent<CreatureAI>(creature)) {
    stored->lastMoveTime = ai.lastMoveTime;
    stored->lastAttackTime = ai.lastAttackTime;
    world.setComponent(*stored, creature);
  }
  return moved;
}

void GameBridge::creatureStrike(Entity attacker, Entity target, TileCoord at) {
  auto health = world.getComponent<Health>(target);
  if (!health || health->isDead()) return;
  const auto attack = world.getComponent<Attack>(attacker);
  if (!attack || attack->max < 1) return;

  double raw = static_cast<double>(attack->roll(world.rng));
  if (const StatusEffects* statuses = world.findComponent<StatusEffects>(attacker)) {
    if (statuses->has("weakened")) raw *= 0.75;
    if (statuses->has("strengthened")) raw *= 1.25;
  }
  const Defense* defense = world.findComponent<Defense>(target);
  const std::int64_t armour = defense ? defense->total() / 2 : 0;
  const std::int64_t damage = std::max<std::int64_t>(1, saturating::subtract(roundedInt(raw), armour));

  health->damage(damage);
  world.setComponent(*health, target);
  aggravate(target);
  pendingCreatureAttacks.push_back(CreatureAttackEvent{target, damage, at, "spell"});

  std::shared_ptr<Hero> owner;
  if (const Summoned* summon = world.findComponent<Summoned>(attacker); summon && !summon->wild) {
    owner = heroWithBody(*this, summon->owner);
  }
  if (owner) acting(owner, [&] { noteDamage(damage, target); });

  if (!health->isDead()) return;
  if (world.hasComponent<Summoned>(target)) {
    dismissSummon(target, true);
  } else if (owner) {
    acting(owner, [&] { killCreature(target, at); });
  } else {
    killCreature(target, at);
  }
}

void GameBridge::summonStep(Entity creature, TileCoord from, TileCoord toward, const TileSet& blocked) {
  const std::int64_t start = toward.distance(from);
  std::vector<TileCoord> candidates;
  for (const TileCoord next : from.neighbors()) {
    if (toward.distance(next) <= start && creatureCanEnter(next, blocked)) candidates.push_back(next);
  }
  if (candidates.empty()) return;
  const auto nearest = std::min_element(candidates.begin(), candidates.end(), [&](TileCoord a, TileCoord b) {
    return toward.distance(a) < toward.distance(b);
  });
  creatureMovements.push_back(CreatureMoveEvent{creature, from, *nearest});
  world.setComponent(Position{*nearest}, creature);
}

void GameBridge::dismissSummon(Entity creature, bool slain) {
  if (!world.isAlive(creature)) return;
  const Name* named = world.findComponent<Name>(creature);
  const std::string name = named ? named->value : std::string("summon");
  if (const auto summon = world.getComponent<Summoned>(creature)) {
    if (const auto owner = heroWithBody(*this, summon->owner)) {
      acting(owner, [&] { log(name + (slain ? " is destroyed." : " fades away."), JournalKind::info); });
    }
  }
  for (const auto& h : heroes) {
    if (h->currentTarget == creature) h->currentTarget.reset();
    h->currentCaveEntities.erase(creature);
  }
  recentPickups.push_back(creature);
  world.destroyEntity(creature);
}

}  // namespace tolvex
