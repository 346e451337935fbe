// Spells among heroes on the shipped world: mending friends, friendly fire
// and raising a ghost.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"
#include "game/magic/spell_records.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;

// A caster on a cleared patch, with friends placed around it.
struct Party {
  std::unique_ptr<GameBridge> bridge = newWorld();
  TileCoord centre;

  // The patch has to be found before the hero is placed, because `at` counts its offsets from
  // `centre`. The clock is set to 100, the value the tests later expect in lastDamageTakenTime.
  Party() {
    centre = openPatch(*bridge, {-300, 30}, 8);
    placeHero(*bridge, centre);
    bridge->gameTime = 100;
  }

  World& world() { return bridge->world; }
  TileCoord at(std::int64_t dx, std::int64_t dy) const { return {centre.x + dx, centre.y + dy}; }
  // The map is written to the Hero and the tile to its entity's Position, so a friend can stand on
  // a near tile and still be out of reach on another map.
  std::shared_ptr<Hero> join(const std::string& name, TileCoord tile, MapID::Map map = MapID::Map::overworld) {
    auto added = bridge->addHero(name, CharacterTemplate::warrior);
    added->currentMap = map;
    bridge->world.setComponent(Position{tile}, *added->entity);
    return added;
  }
  // The Ghost component and zero health are set together. The maximum is kept, since raising a
  // ghost works out its new health from it.
  void makeGhost(const Hero& h) {
    bridge->world.setComponent(Ghost{std::nullopt, 0}, *h.entity);
    auto health = *bridge->world.getComponent<Health>(*h.entity);
    health.current = 0;
    bridge->world.setComponent(health, *h.entity);
  }
  Health health(const Hero& h) const { return *bridge->world.getComponent<Health>(*h.entity); }
  // The hero's worn armour becomes exactly `armour`.
  void setArmour(const std::shared_ptr<Hero>& h, std::int64_t armour) {
    // The first piece carries the whole bonus and the others get 0, so the sum is `armour` however
    // many pieces are worn. With nothing equipped the loop changes nothing, and the check below
    // then shows whether the wanted value holds anyway.
    bool first = true;
    for (auto& [slot, item] : h->equipped) {
      auto piece = *bridge->world.getComponent<Equippable>(item.entity);
      piece.defenseBonus = first ? armour : 0;
      first = false;
      bridge->world.setComponent(piece, item.entity);
    }
    // playerDefenseBonus takes no hero, so it is asked through `acting` on behalf of `h`. A failed
    // ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(bridge->acting(h, [&] { return bridge->playerDefenseBonus(); }), armour);
  }
  // An empty journal gives an empty string, because back() may not be called on an empty
  // container.
  std::string lastLine(const Hero& of) const { return of.journal.empty() ? std::string() : of.journal.back().text; }
};

EffectDefinition effect(std::string type, EffectParams params) {
  return EffectDefinition{std::move(type), std::move(params)};
}

SpellDefinition spellOf(std::string name, std::int64_t radius, std::vector<EffectDefinition> effects) {
  SpellDefinition spell;
  // The id takes its copy before `name` is moved from on the next line; swapped, the id could end
  // up empty.
  spell.id = name;
  spell.name = std::move(name);
  spell.radius = radius;
  spell.effects = std::move(effects);
  return spell;
}

// Each case builds its own party, wounds everyone alike, and works out from ghost state, map and
// distance who should be mended. Health, the hit count and the caster's journal must then all
// agree with that.
TEST(HealAllies, MendsTheCasterAndEveryFriendInReach) {
  struct Other {
    TileCoord offset;
    bool ghost = false;
    MapID::Map map = MapID::Map::overworld;
  };
  struct Case {
    const char* name;
    std::vector<Other> others;
    bool underground;
    // Without a value the caster's journal must not grow at all, which is the case whenever no
    // friend is reached.
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {"nobody near", {}, false, std::nullopt},
      {"one friend", {{{2, 1}}}, false, "Your Circle of Mending reaches 1 friend."},
      {"three friends", {{{1, 0}}, {{0, 3}}, {{-2, -1}}}, false, "Your Circle of Mending reaches 3 friends."},
      {"a ghost, a friend in town and one too far",
       {{{1, 0}, true}, {{0, 1}, false, MapID::Map::city}, {{4, 0}}},
       false,
       std::nullopt},
      {"underground every level is its own", {{{1, 0}, false, MapID::Map::cave}}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Party p;
    // The friend in the underground case is also on the cave map and one tile away, yet must stay
    // unmended: sharing the cave map is not enough to be in reach.
    if (c.underground) p.bridge->hero->currentMap = MapID::Map::cave;
    // Everyone starts 20 short of full health; a mended hero gets 12 back.
    const auto wound = [&](const Hero& h) {
      auto health = p.health(h);
      // With a maximum of 50 this leaves 30, and 12 back makes 42, which is the maximum less 8.
      // The clamp keeps health from going negative, but the figures checked below need a maximum
      // of at least 20.
      health.current = std::max<std::int64_t>(0, health.max - 20);
      p.world().setComponent(health, *h.entity);
    };
    wound(*p.bridge->hero);
    std::vector<std::pair<std::shared_ptr<Hero>, bool>> others;  // with whether it is reached
    int n = 0;
    for (const Other& o : c.others) {
      const auto h = p.join("Friend" + std::to_string(++n), p.at(o.offset.x, o.offset.y), o.map);
      wound(*h);
      // This has to follow the wound, which would otherwise lift the ghost's health from 0 to 20
      // below its maximum.
      if (o.ghost) p.makeGhost(*h);
      // The offset is measured from the caster, who stands at offset 0, 0. A friend at 2, 1 is in
      // reach, while 4, 0 is one tile too far.
      const bool reached = !o.ghost && o.map == MapID::Map::overworld && !c.underground && o.offset.distance({}) <= 3;
      others.emplace_back(h, reached);
    }
    // The shipped spell, whose reach the cases below are laid out around.
    const SpellDefinition& spell = *p.bridge->content.spell("circle_of_mending");
    ASSERT_EQ(spell.radius, 3);
    SpellCast cast({}, 0);
    // Counted after the friends have joined, so that only lines written by the spell itself can
    // make a difference.
    const auto lines = p.bridge->journal().size();
    // Calling the effect directly leaves out the checks, costs and timing of a real cast; the next
    // test goes through those.
    p.bridge->healAllies(spell, cast);

    EXPECT_EQ(p.health(*p.bridge->hero).current, p.health(*p.bridge->hero).max - 8);
    // The caster is mended too and counts as the first hit, so three friends in reach make 4 hits.
    std::int64_t reached = 1;
    for (const auto& [h, mended] : others) {
      SCOPED_TRACE(h->name);
      const Health health = p.health(*h);
      EXPECT_EQ(health.current, h->entity && p.world().hasComponent<Ghost>(*h->entity) ? 0
                                : mended                                               ? health.max - 8
                                                                                       : health.max - 20);
      // `mended` adds 1 when true and 0 when false.
      reached += mended;
    }
    // One hit per hero mended.
    EXPECT_EQ(cast.hits, reached);
    // The caster's own mending is not announced: with no friend reached the cast still scores one
    // hit but writes nothing.
    if (!c.line) {
      EXPECT_EQ(p.bridge->journal().size(), lines);
      continue;
    }
    EXPECT_EQ(p.lastLine(*p.bridge->hero), *c.line);
    EXPECT_EQ(p.bridge->journal().back().kind, JournalKind::info);
  }
}

// The whole road of a cast: a mage learns the shipped spell from its scroll
// and casts it with a wounded friend on the next tile.
TEST(HealAllies, TheShippedCircleOfMendingReachesAFriendBeside) {
  auto made = newWorld(CharacterTemplate::mage);
  GameBridge& bridge = *made;
  const TileCoord centre = openPatch(bridge, {-300, 30}, 8);
  placeHero(bridge, centre);
  const Entity body = heroEntity(bridge);
  // Trained past the spell's ceiling, so that it never fizzles.
  auto skills = *bridge.world.getComponent<Skills>(body);
  skills.set(SkillID::magery, 100);
  bridge.world.setComponent(skills, body);
  bridge.world.setComponent(Mana{100, 100}, body);
  // The return value is the number of items that went in, so 1 proves the scroll is in the pack
  // before its index is looked up.
  ASSERT_EQ(bridge.addToInventory("scroll_circle_of_mending", 1, 0, false), 1);
  bridge.learnScroll(packIndex(bridge, "scroll_circle_of_mending"));
  ASSERT_TRUE(bridge.knowsSpell("circle_of_mending"));
  ASSERT_EQ(bridge.stowInPack("moonpetal", 2, 0), 2);
  ASSERT_EQ(bridge.stowInPack("silkweed", 1, 0), 1);

  // Bryn beside the mage; Cora, alike in all else, just out of reach, so
  // that what both regain while the cast runs cancels out.
  const auto friendAt = [&](const std::string& name, std::int64_t dx) {
    const auto h = bridge.addHero(name, CharacterTemplate::warrior);
    h->currentMap = MapID::Map::overworld;
    bridge.world.setComponent(Position{{centre.x + dx, centre.y}}, *h->entity);
    // A maximum of 500 leaves 400 points of room, so neither the healing nor any regained health
    // is cut off at the top, which would spoil the comparison of the two friends.
    bridge.world.setComponent(Health{100, 500}, *h->entity);
    return h;
  };
  const auto bryn = friendAt("Bryn", 1);
  const auto cora = friendAt("Cora", 4);
  const auto health = [&](const Hero& h) { return bridge.world.getComponent<Health>(*h.entity)->current; };

  bridge.castSpell("circle_of_mending");
  ASSERT_TRUE(bridge.hero->casting);
  // Runs the world at 30 frames a second until the cast ends. The limit of 300 frames, 10 seconds
  // of game time, turns a cast that never ends into a failed check instead of an endless loop.
  for (int f = 0; f < 30 * 10 && bridge.hero->casting; ++f) bridge.update(1.0 / 30);
  ASSERT_FALSE(bridge.hero->casting);

  EXPECT_TRUE(journalHas(bridge, "Your Circle of Mending reaches 1 friend."));
  // At least the spell's 12, more with the caster's power.
  EXPECT_GE(health(*bryn) - health(*cora), 12);
}

// Bryn is inside the radius of 3, Cora one tile outside it, and Dara inside it but a ghost. Only
// Bryn may be hurt.
TEST(CaughtInBlast, FriendlyFireHurtsNearbyHeroesAndTellsBothSides) {
  Party p;
  const auto bryn = p.join("Bryn", p.at(2, 1));
  const auto cora = p.join("Cora", p.at(4, 0));
  const auto dara = p.join("Dara", p.at(0, 1));
  p.makeGhost(*dara);
  // Without armour the rolled amount arrives undiminished, so it can be compared directly with the
  // roll foretold below.
  p.setArmour(bryn, 0);
  const Health brynBefore = p.health(*bryn);
  const Health coraBefore = p.health(*cora);
  const auto coraLines = cora->journal.size();

  const SpellDefinition* burst = p.bridge->content.spell("cinder_burst");
  ASSERT_NE(burst, nullptr);
  ASSERT_EQ(burst->radius, 3);
  // This is a copy of the world's generator, so drawing from it foretells the next number without
  // using it up. It only works while the damage roll is the first draw caughtInBlast makes, and
  // nothing between here and the call may draw from the world's generator.
  SeededRNG probe = p.world().rng;
  const std::int64_t expected = probe.nextInt(10, 18);
  SpellCast cast({}, 0);
  p.bridge->caughtInBlast(*burst, cast);

  EXPECT_EQ(p.health(*bryn).current, brynBefore.current - expected);
  // The source is built from the caster's name and the spell's name, the same wording the victim's
  // journal line uses.
  EXPECT_EQ(bryn->lastHurtBy, std::optional<std::string>("Testland's Cinder Burst"));
  EXPECT_DOUBLE_EQ(bryn->lastDamageTakenTime, 100);
  const auto statuses = p.world().getComponent<StatusEffects>(*bryn->entity);
  ASSERT_TRUE(statuses);
  EXPECT_TRUE(statuses->has("burning"));
  const std::string amount = std::to_string(expected);
  EXPECT_EQ(p.lastLine(*bryn), "Testland's Cinder Burst hits you for " + amount + "!");
  EXPECT_EQ(bryn->journal.back().kind, JournalKind::warning);
  EXPECT_EQ(p.lastLine(*p.bridge->hero), "Your Cinder Burst also hits Bryn for " + amount + "!");
  // The blow is queued as a creature attack on Bryn's body at Bryn's tile, carrying the damage
  // really dealt.
  const CreatureAttackEvent blow{*bryn->entity, expected, p.at(2, 1), "status"};
  EXPECT_EQ(p.bridge->pendingCreatureAttacks.events().back(), blow);
  // The cast's own tally counts only what it did to the hostiles.
  EXPECT_EQ(cast.hits, 0);
  EXPECT_EQ(cast.total, 0);

  EXPECT_EQ(p.health(*cora).current, coraBefore.current);
  EXPECT_EQ(cora->journal.size(), coraLines);
  EXPECT_EQ(p.health(*dara).current, 0);
  // A ghost is passed over completely: its health stays at 0 and no source of harm is recorded.
  EXPECT_FALSE(dara->lastHurtBy);
}

TEST(CaughtInBlast, WhatEachKindOfEffectDoesToAHero) {
  struct Case {
    const char* name;
    std::vector<EffectDefinition> effects;
    // No value means that no blow is struck, which is different from a blow of 0: that one would
    // be raised to 1.
    std::optional<std::int64_t> hit;
    std::optional<std::string> status;
  };
  // In the second case the range 4 to 4 gives 4, and a minimum of 3 without a maximum gives 3.
  // They land as one blow of 7 with one journal line, not as two.
  const Case cases[] = {
      {"an amount alone rolls 0 against heroes, and deals 1",
       {effect("deal_damage", {{"amount", 25}})},
       1,
       std::nullopt},
      {"damage effects add up",
       {effect("deal_damage", {{"min", 4}, {"max", 4}}), effect("deal_damage", {{"min", 3}})},
       7,
       std::nullopt},
      {"a status alone hurts no one and says nothing",
       {effect("apply_status", {{"status", "weakened"}, {"turns", 3}})},
       std::nullopt,
       "weakened"},
      {"other effects are skipped", {effect("heal", {{"amount", 9}})}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Party p;
    const auto bryn = p.join("Bryn", p.at(1, 0));
    p.setArmour(bryn, 0);
    const Health before = p.health(*bryn);
    const auto casterLines = p.bridge->journal().size();
    SpellCast cast({}, 0);
    p.bridge->caughtInBlast(spellOf("Test Blast", 2, c.effects), cast);

    EXPECT_EQ(p.health(*bryn).current, before.current - c.hit.value_or(0));
    if (c.hit) {
      const std::string amount = std::to_string(*c.hit);
      EXPECT_EQ(p.lastLine(*p.bridge->hero), "Your Test Blast also hits Bryn for " + amount + "!");
      EXPECT_EQ(p.lastLine(*bryn), "Testland's Test Blast hits you for " + amount + "!");
    } else {
      EXPECT_EQ(p.bridge->journal().size(), casterLines);
    }
    const auto statuses = p.world().getComponent<StatusEffects>(*bryn->entity);
    // The middle test keeps an empty status from being dereferenced in the cases that expect none.
    EXPECT_EQ(statuses && c.status && statuses->has(*c.status), c.status.has_value());
  }
}

// hurtHero returns the damage really dealt, and health, source, time and queued event must all
// agree with that number, not with the amount asked for.
TEST(HurtHero, ArmourReducesTheBlowButNeverBelowOne) {
  struct Case {
    const char* name;
    std::int64_t armour;
    std::int64_t amount;
    bool ghost;
    std::int64_t dealt;
  };
  // A blow of 10 against armour 7 keeps 81%, or 8.1, and deals 8; against armour 13 it keeps 70%
  // and deals 7. An amount of 0 is raised to 1, but a ghost takes 0.
  const Case cases[] = {
      {"no armour", 0, 10, false, 10},
      {"armour 7 takes 19%", 7, 10, false, 8},
      {"armour 13 takes 30%", 13, 10, false, 7},
      {"nothing still hurts", 0, 0, false, 1},
      {"a ghost is past hurting", 0, 10, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Party p;
    p.setArmour(p.bridge->hero, c.armour);
    if (c.ghost) p.makeGhost(*p.bridge->hero);
    // Read after the hero may have become a ghost, so that for a ghost the starting health is
    // already 0.
    const Health before = p.health(*p.bridge->hero);
    const auto blows = p.bridge->pendingCreatureAttacks.size();

    EXPECT_EQ(p.bridge->hurtHero(c.amount, "Bryn's Cinder Burst"), c.dealt);
    EXPECT_EQ(p.health(*p.bridge->hero).current, before.current - c.dealt);
    if (c.ghost) {
      EXPECT_FALSE(p.bridge->hero->lastHurtBy);
      EXPECT_EQ(p.bridge->pendingCreatureAttacks.size(), blows);
      // A ghost's blow queues no event, so the checks on the latest event below do not apply to
      // it.
      continue;
    }
    EXPECT_EQ(p.bridge->hero->lastHurtBy, std::optional<std::string>("Bryn's Cinder Burst"));
    EXPECT_DOUBLE_EQ(p.bridge->lastDamageTakenTime(), 100);
    const CreatureAttackEvent blow{heroEntity(*p.bridge), c.dealt, p.centre, "status"};
    EXPECT_EQ(p.bridge->pendingCreatureAttacks.events().back(), blow);
  }
}

TEST(ResurrectGhost, RaisesAGhostAndChroniclesIt) {
  Party p;
  const auto bryn = p.join("Bryn", p.at(1, 0));
  p.makeGhost(*bryn);
  const std::int64_t max = p.health(*bryn).max;

  p.bridge->resurrectGhost(*bryn->entity);
  EXPECT_FALSE(p.world().hasComponent<Ghost>(*bryn->entity));
  // A raised hero gets 40% of the maximum, rounded, and never less than 1. A maximum of 64 gives
  // 25.6, so 26.
  EXPECT_EQ(p.health(*bryn).current, std::max<std::int64_t>(1, std::llround(0.4 * static_cast<double>(max))));
  // The whole journal is searched, because the line need not be the last one written to Bryn.
  bool told = false;
  for (const auto& line : bryn->journal)
    told |= line.text == "Testland's prayer calls your spirit back into your body.";
  EXPECT_TRUE(told);
  EXPECT_EQ(p.lastLine(*p.bridge->hero), "You call Bryn's spirit back into their body.");
  EXPECT_EQ(p.bridge->journal().back().kind, JournalKind::quest);
  ASSERT_FALSE(p.bridge->chronicle().empty());
  EXPECT_EQ(p.bridge->chronicle().back().text, "Testland resurrected Bryn.");
  // The caster, first in the party, must be the active hero once the call has returned.
  EXPECT_EQ(p.bridge->hero, p.bridge->heroes.front());

  // Nobody's body, or no target at all: nothing happens.
  const Entity hare = creatureAt(*p.bridge, "meadow_hare", p.at(3, 0));
  // Counted after the hare is placed, so that only the two calls below could change the numbers.
  const auto lines = p.bridge->journal().size();
  const auto chronicled = p.bridge->chronicle().size();
  p.bridge->resurrectGhost(hare);
  p.bridge->resurrectGhost(std::nullopt);
  EXPECT_EQ(p.bridge->journal().size(), lines);
  EXPECT_EQ(p.bridge->chronicle().size(), chronicled);
}

}  // namespace
}  // namespace tolvex
