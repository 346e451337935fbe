// Summons on the shipped world: the summon effect, where summons appear, their
// turns, the fights they pick and draw, and their end.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"
#include "game/magic/spell_records.h"
#include "json/json.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;

// A hero on a cleared patch at a game time past every first interval, with
// two small creature cards of its own to call up.
struct Summoning {
  // A case builds its own world, so summons, journal lines and generator draws do not carry over
  // into the next one.
  std::unique_ptr<GameBridge> bridge = newWorld();
  TileCoord centre;

  Summoning() {
    centre = openPatch(*bridge, {-300, 30}, 10);
    placeHero(*bridge, centre);
    // The attack and move times of 100 expected further down are this clock. A creature that has
    // not acted yet still has 0 there.
    bridge->gameTime = 100;
    // Magery is set to 0 because a summon's strength depends on it. From here a card's figures are
    // scaled by 0.7 unless a case raises it.
    setMagery(0);
    // Neither card has the hostile tag, so a creature made from one counts as peaceful until a
    // wild summon is given the tag. With 20 health and an attack of 2 to 3, a scale of 0.7 gives
    // 14 health and an attack of 1 to 2.
    addCard(R"({"id":"pale_pup","name":"Pale Pup","description":"","type":"creature","tags":["beast"],"emoji":"",
        "components":{"health":{"current":20,"max":20},"attack":{"min":2,"max":3},"ai":{"aggro_range":6}}})");
    addCard(R"({"id":"ember_owl","name":"Ember Owl","description":"","type":"creature","tags":["beast"],"emoji":"",
        "components":{"health":{"current":10,"max":10},"attack":{"min":1,"max":1},"ai":{"aggro_range":6}}})");
  }

  void addCard(const std::string& text) {
    auto card = json::decodeText<CardDefinition>(text);
    // The card is stored under its id, so one with an id already in use replaces it in this
    // world's content.
    bridge->content.cards[card.id] = card;
  }
  World& world() { return bridge->world; }
  TileCoord at(std::int64_t dx, std::int64_t dy) const { return {centre.x + dx, centre.y + dy}; }
  TileCoord tileOf(Entity e) const { return bridge->world.getComponent<Position>(e)->tile; }
  void setMagery(double value) {
    // This is a copy, so the change has no effect until the component is written back below. A
    // hero without skills starts from an empty set.
    auto skills = bridge->world.getComponent<Skills>(heroEntity(*bridge)).value_or(Skills{});
    skills.set(SkillID::magery, value);
    bridge->world.setComponent(skills, heroEntity(*bridge));
  }
  std::shared_ptr<Hero> join(const std::string& name, TileCoord tile) {
    auto added = bridge->addHero(name, CharacterTemplate::warrior);
    // Map and tile are set outright, so the new hero stands where the test says, whatever place
    // addHero chose.
    added->currentMap = MapID::Map::overworld;
    bridge->world.setComponent(Position{tile}, *added->entity);
    return added;
  }
  // The summon standing on a tile, if any.
  std::optional<Entity> summonOn(TileCoord tile) const {
    // The search covers the overworld alone and returns the first match, so it suits a tile that
    // holds one summon at most.
    for (const Entity e : bridge->world.entitiesAt(MapID::Map::overworld, tile)) {
      if (bridge->world.hasComponent<Summoned>(e)) return e;
    }
    return std::nullopt;
  }
  // A creature made a summon of `owner` directly, without a cast.
  Entity summonAt(const std::string& card, TileCoord tile, bool wild, const Hero& owner) {
    const Entity e = creatureAt(*bridge, card, tile);
    // The mark holds the owner's id and name. Health and attack stay as on the card and no despawn
    // timer is set, so use this for behaviour and the summon effect itself for scaling.
    bridge->world.setComponent(Summoned{owner.entity->id, owner.name, wild}, e);
    // A wild summon becomes hostile and keeps its plain name; a tame one gets its owner's name in
    // brackets. The first test below expects the same from the real effect, so the two have to
    // change together.
    if (wild) {
      auto tags = bridge->world.getComponent<Tags>(e).value_or(Tags{});
      tags.add("hostile");
      bridge->world.setComponent(tags, e);
    } else {
      bridge->world.setComponent(Name{bridge->content.name(card) + " (" + owner.name + ")"}, e);
    }
    return e;
  }
  bool turn(Entity summon) {
    // The entity must be a summon with a position and an AI, since neither is checked. The AI is
    // read afresh for the turn, so a change to it has to be stored in the world first.
    auto ai = *bridge->world.getComponent<CreatureAI>(summon);
    // The lambda hands this set out by reference, so it has to outlive the call. Without the
    // written return type it would return a copy, and the reference would point at something
    // already gone.
    const TileSet none;
    return bridge->advanceSummon(summon, *bridge->summoned(summon), ai, tileOf(summon),
                                 [&]() -> const TileSet& { return none; });
  }
  std::int64_t health(Entity e) const { return bridge->world.getComponent<Health>(e)->current; }
  void setHealth(Entity e, std::int64_t value) {
    auto h = *bridge->world.getComponent<Health>(e);
    // The maximum stays as it was, so this wounds a creature without making it a smaller one.
    h.current = value;
    bridge->world.setComponent(h, e);
  }
  // An empty journal gives an empty string, so a missing line shows up as a failed comparison and
  // not as a read past the end.
  std::string lastLine(const Hero& of) const { return of.journal.empty() ? std::string() : of.journal.back().text; }
  std::int64_t linesOf(const Hero& of, const std::string& text) const {
    std::int64_t n = 0;
    for (const auto& line : of.journal) n += line.text == text;
    return n;
  }
};

EffectDefinition effect(EffectParams params) { return EffectDefinition{"summon", std::move(params)}; }

TEST(Summon, ScalesHealthAndAttackAndNamesTheSummon) {
  struct Case {
    const char* name;
    double magery;
    // The last share can pull the scale down: 0.7 × (1 - 4/7) = 0.3, so 20 health becomes 6. The
    // middle one raises it: 0.7 × 1.25 = 0.875 gives 17.5 health, rounded to 18.
    SpellPower power;
    EffectParams params;
    std::int64_t health;  // current and max
    // The attack bounds are rounded too and kept at 1 or more: at 0.3 the bounds 2 and 3 come to
    // 0.6 and 0.9, and both end as 1. At 0.875 they come to 1.75 and 2.625, which makes 2 and 3.
    std::int64_t attackMin;
    std::int64_t attackMax;
    // A call without seconds lasts 60. The skill share lengthens the timer itself, 90 × 1.25 =
    // 112.5, and only the line drops the half. A huge value is cut to 1e8, which keeps the end
    // time finite.
    double seconds;
    std::string line;
    std::string floated;
    FloatingTextStyle style;
    std::string entityName;
  };
  const std::string tame = " answers your call for ";
  const Case cases[] = {
      {"tame at a scale of 0.7",
       0,
       {},
       {{"creature", "pale_pup"}, {"seconds", 90}},
       14,
       1,
       2,
       90,
       "A Pale Pup" + tame + "90 seconds.",
       "Pale Pup",
       FloatingTextStyle::gold,
       "Pale Pup (Testland)"},
      {"full strength at magery 90",
       90,
       {},
       {{"creature", "pale_pup"}},
       20,
       2,
       3,
       60,
       "A Pale Pup" + tame + "60 seconds.",
       "Pale Pup",
       FloatingTextStyle::gold,
       "Pale Pup (Testland)"},
      {"never below 1 at a scale of 0.3",
       0,
       {0, 0, -4.0 / 7.0},
       {{"creature", "pale_pup"}, {"seconds", 90}},
       6,
       1,
       1,
       90,
       "A Pale Pup" + tame + "90 seconds.",
       "Pale Pup",
       FloatingTextStyle::gold,
       "Pale Pup (Testland)"},
      {"skill lengthens the call, shown in whole seconds",
       0,
       {30, 0.25, 0},
       {{"creature", "pale_pup"}, {"seconds", 90}},
       18,
       2,
       3,
       112.5,
       "A Pale Pup" + tame + "112 seconds.",
       "Pale Pup",
       FloatingTextStyle::gold,
       "Pale Pup (Testland)"},
      {"a name starting with a vowel",
       0,
       {},
       {{"creature", "ember_owl"}},
       7,
       1,
       1,
       60,
       "An Ember Owl" + tame + "60 seconds.",
       "Ember Owl",
       FloatingTextStyle::gold,
       "Ember Owl (Testland)"},
      {"an endless call is cut to a bounded one",
       0,
       {},
       {{"creature", "pale_pup"}, {"seconds", 1e300}},
       14,
       1,
       2,
       1e8,
       "A Pale Pup" + tame + "100000000 seconds.",
       "Pale Pup",
       FloatingTextStyle::gold,
       "Pale Pup (Testland)"},
      {"wild",
       0,
       {},
       {{"creature", "pale_pup"}, {"wild", true}, {"seconds", 45}},
       14,
       1,
       2,
       45,
       "A Pale Pup claws its way into the world. It answers to no one.",
       "Wild Pale Pup",
       FloatingTextStyle::warning,
       "Pale Pup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Summoning s;
    s.setMagery(c.magery);
    SpellCast cast(c.power, 0);
    // The tile is normally found while the cast is planned. Here it is set by hand, because the
    // effect is called without castSpell.
    cast.summonTile = s.at(2, 0);
    s.bridge->summon(effect(c.params), cast);

    const auto made = s.summonOn(s.at(2, 0));
    ASSERT_TRUE(made);
    const Health health = *s.world().getComponent<Health>(*made);
    EXPECT_EQ(health.current, c.health);
    // Current and maximum are scaled alike, so a summon arrives at full health.
    EXPECT_EQ(health.max, c.health);
    const Attack attack = *s.world().getComponent<Attack>(*made);
    EXPECT_EQ(attack.min, c.attackMin);
    EXPECT_EQ(attack.max, c.attackMax);
    const Summoned summon = *s.world().getComponent<Summoned>(*made);
    EXPECT_EQ(summon.owner, heroEntity(*s.bridge).id);
    EXPECT_EQ(summon.ownerName, "Testland");
    // The warning style is used by the wild case alone, so it can stand in for a separate field.
    const bool wild = c.style == FloatingTextStyle::warning;
    EXPECT_EQ(summon.wild, wild);
    // Only a tame summon counts as a pet. A wild one keeps its caster as the recorded owner all
    // the same.
    EXPECT_EQ(s.bridge->isPet(*made), !wild);
    // The end is a point on the game clock and not a span: the world stands at 100, so a call of
    // 90 seconds ends at 190.
    EXPECT_DOUBLE_EQ(s.world().getComponent<DespawnTimer>(*made)->expiresAt, 100 + c.seconds);
    EXPECT_EQ(s.world().getComponent<Name>(*made)->value, c.entityName);
    EXPECT_EQ(s.world().getComponent<Tags>(*made)->has("hostile"), wild);

    EXPECT_EQ(s.lastLine(*s.bridge->hero), c.line);
    EXPECT_EQ(s.bridge->journal().back().kind, wild ? JournalKind::warning : JournalKind::quest);
    const auto& floated = s.bridge->pendingFloatingTexts.events().back();
    EXPECT_EQ(floated.text, c.floated);
    EXPECT_EQ(floated.style, c.style);
    EXPECT_EQ(floated.tile, s.at(2, 0));
  }
}

TEST(Summon, DrawsEvenlyAmongTheTextsOfItsCreatureList) {
  // These are the entries that can be drawn, in list order and without the number among them.
  const std::vector<std::string> texts = {"pale_pup", "ember_owl", "spirit_wolf"};
  for (std::int64_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    Summoning s;
    // The generator is brought to where its next draw from 0 to 2 gives k. The summon has to make
    // that same draw first, with the same bounds, or another creature appears.
    advanceUntil(s.world().rng, [&](SeededRNG& rng) { return rng.nextInt(0, 2) == k; });
    SpellCast cast({}, 0);
    cast.summonTile = s.at(0, 2);
    // The 5 is skipped before the draw: index 1 is the owl and not the number. The single creature
    // named beside the list is not used as long as the list holds a text.
    s.bridge->summon(effect({{"creatures", AnyCodableValue::Array{"pale_pup", 5, "ember_owl", "spirit_wolf"}},
                             {"creature", "meadow_hare"}}),
                     cast);
    const auto made = s.summonOn(s.at(0, 2));
    ASSERT_TRUE(made);
    EXPECT_EQ(s.world().getComponent<CardIdentity>(*made)->definitionID, texts[static_cast<std::size_t>(k)]);
  }
}

TEST(Summon, WithoutACreatureOrARoomNothingHappens) {
  struct Case {
    const char* name;
    EffectParams params;
    bool withTile;
  };
  // A list without any text counts as no list, and since no single creature is named beside it
  // there is nothing to call. The other cases stop at a missing tile, a missing or wrongly typed
  // name, or an unknown card.
  const Case cases[] = {
      {"no summon tile", {{"creature", "pale_pup"}}, false},
      {"no creature named", {{"seconds", 30}}, true},
      {"a list without texts and no creature", {{"creatures", AnyCodableValue::Array{1, 2.5, true}}}, true},
      {"a creature that is not text", {{"creature", 7}}, true},
      {"an unknown card", {{"creature", "no_such_beast"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Summoning s;
    SpellCast cast({}, 0);
    if (c.withTile) cast.summonTile = s.at(1, 0);
    const auto lines = s.bridge->journal().size();
    // The copy is compared afterwards to show that a summon which comes to nothing takes no draw,
    // so later rolls are not shifted by it.
    const SeededRNG before = s.world().rng;
    s.bridge->summon(effect(c.params), cast);
    EXPECT_FALSE(s.summonOn(s.at(1, 0)));
    EXPECT_EQ(s.bridge->journal().size(), lines);
    EXPECT_TRUE(s.world().rng == before);
  }
}

TEST(PlanSpecialCast, SummonsNeedRoomBesideTheCaster) {
  Summoning s;
  SpellDefinition spell;
  spell.name = "Call Pup";
  spell.target = "summon";
  spell.effects = {effect({{"creature", "pale_pup"}})};

  // The plan has three answers. An empty one means the cast is refused and the reason already
  // told, false means it goes on without a target in the plan, and true means that the plan holds
  // a target.
  CastPlan plan;
  EXPECT_EQ(s.bridge->planSpecialCast(spell, plan), std::optional<bool>(false));
  EXPECT_EQ(plan.summonTile, s.at(0, -1));  // the first open neighbour: up
  EXPECT_FALSE(plan.target);

  // A cave level of one floor tile, the caster's own: no room anywhere.
  s.bridge->hero->currentMap = MapID::Map::cave;
  // Underground only the listed floor tiles can be stood on, so with this single one every
  // neighbour is closed.
  s.bridge->caveFloorTiles() = {s.centre};
  CastPlan cramped;
  const auto lines = s.bridge->journal().size();
  EXPECT_EQ(s.bridge->planSpecialCast(spell, cramped), std::nullopt);
  EXPECT_FALSE(cramped.summonTile);
  // Exactly one line is added, so the refusal is told once.
  ASSERT_EQ(s.bridge->journal().size(), lines + 1);
  EXPECT_EQ(s.bridge->journal().back().text, "There is no room to call anything up here.");
  EXPECT_EQ(s.bridge->journal().back().kind, JournalKind::warning);
  EXPECT_EQ(s.bridge->pendingFloatingTexts.events().back().text, "No room");

  // Words without a plan of their own leave the caster as the target.
  spell.target = "self";
  CastPlan plain;
  // The spell still has its summon effect and the cave is still cramped, yet nothing is refused.
  // It is the target word that asks for room, not the effect.
  EXPECT_EQ(s.bridge->planSpecialCast(spell, plain), std::optional<bool>(false));
  EXPECT_FALSE(plain.summonTile);
}

TEST(PlanSpecialCast, AWildSummonAppearsBesideTheNearestEnemyInReach) {
  struct Case {
    const char* name;
    std::int64_t enemyAt;  // tiles east of the caster
    TileCoord expected;
  };
  // A reach of six tiles includes the sixth: there the summon is put just above the enemy. At
  // seven the enemy is ignored, and the tile above the caster is taken as for a tame summon.
  const Case cases[] = {
      {"an enemy six tiles away", 6, {6, -1}},
      {"an enemy seven tiles away", 7, {0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Summoning s;
    creatureAt(*s.bridge, "meadow_hare", s.at(c.enemyAt, 0));
    SpellDefinition spell;
    spell.target = "summon";
    // The wild mark among the effect's parameters is what sends the summon to the enemy. The
    // spell's own target word is the same as for a tame one.
    spell.effects = {effect({{"creature", "pale_pup"}, {"wild", true}})};
    CastPlan plan;
    EXPECT_EQ(s.bridge->planSpecialCast(spell, plan), std::optional<bool>(false));
    EXPECT_EQ(plan.summonTile, s.at(c.expected.x, c.expected.y));
  }
}

TEST(PlanSpecialCast, AGhostSpellFindsAGhostWithinThreeTiles) {
  struct Case {
    const char* name;
    TileCoord offset;
    bool ghost;
    bool underground;
    bool found;
  };
  // Distance adds the steps along both axes: (2, 1) is three tiles away and found, (2, 2) is four
  // and not.
  const Case cases[] = {
      {"a ghost three tiles away", {2, 1}, true, false, true},
      {"a ghost four tiles away", {2, 2}, true, false, false},
      {"a living hero beside", {1, 0}, false, false, false},
      {"a ghost beside, underground", {1, 0}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Summoning s;
    const auto bryn = s.join("Bryn", s.at(c.offset.x, c.offset.y));
    if (c.ghost) s.world().setComponent(Ghost{std::nullopt, 0}, *bryn->entity);
    // Both heroes go to the cave, so the refusal comes from being underground and not from
    // standing on different maps.
    if (c.underground) {
      s.bridge->hero->currentMap = MapID::Map::cave;
      bryn->currentMap = MapID::Map::cave;
    }
    SpellDefinition spell;
    spell.target = "ghost";
    CastPlan plan;
    const auto answer = s.bridge->planSpecialCast(spell, plan);
    if (c.found) {
      // True tells the caller to use the target in the plan, here the ghost's entity, in place of
      // the caster.
      EXPECT_EQ(answer, std::optional<bool>(true));
      EXPECT_EQ(plan.target, bryn->entity);
      continue;
    }
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_FALSE(plan.target);
    // The spell in this test has no name, so the word at the start of the line is fixed text and
    // not taken from the spell.
    EXPECT_EQ(s.lastLine(*s.bridge->hero), "Resurrect: there is no ghost beside you.");
    EXPECT_EQ(s.bridge->pendingFloatingTexts.events().back().text, "No ghost near");
  }
}

TEST(AdvanceSummon, ATameSummonFollowsItsOwnerWhenIdle) {
  struct Case {
    std::int64_t away;
    bool moves;
  };
  // From five tiles away the summon takes one step and ends at four. Two tiles is close enough, so
  // it stays and its move time keeps its 0.
  for (const Case c : {Case{5, true}, Case{2, false}}) {
    SCOPED_TRACE(c.away);
    Summoning s;
    const Entity pup = s.summonAt("pale_pup", s.at(c.away, 0), false, *s.bridge->hero);
    EXPECT_EQ(s.turn(pup), c.moves);
    EXPECT_EQ(s.tileOf(pup), s.at(c.moves ? c.away - 1 : c.away, 0));
    EXPECT_EQ(s.world().getComponent<CreatureAI>(pup)->lastMoveTime, c.moves ? 100 : 0);
  }
}

TEST(AdvanceSummon, ATameSummonFightsOnlyHostilesNearItsOwner) {
  struct Case {
    const char* name;
    std::string card;
    TileCoord summonAt;
    TileCoord foeAt;
    bool struck;
  };
  // In every case the foe stands right beside the summon, so reach is not what decides. In the
  // last one it is one tile from the summon but eleven from the owner, which shows that the limit
  // is measured from the owner.
  const Case cases[] = {
      {"a hostile beside it", "meadow_hare", {3, 0}, {4, 0}, true},
      {"a creature that is not hostile", "ember_owl", {3, 0}, {4, 0}, false},
      {"a training dummy", "training_dummy", {3, 0}, {4, 0}, false},
      {"a hostile eleven tiles from the owner", "meadow_hare", {10, 0}, {11, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Summoning s;
    const Entity pup = s.summonAt("pale_pup", s.at(c.summonAt.x, c.summonAt.y), false, *s.bridge->hero);
    const Entity foe = creatureAt(*s.bridge, c.card, s.at(c.foeAt.x, c.foeAt.y));
    // The blow is rolled, so the check asks whether health fell and not by how much.
    const auto before = s.health(foe);
    // The returned value is not checked here, because a summon that does not fight may still walk
    // after its owner.
    s.turn(pup);
    EXPECT_EQ(s.health(foe) < before, c.struck);
    EXPECT_EQ(s.world().getComponent<CreatureAI>(pup)->lastAttackTime, c.struck ? 100 : 0);
    if (!c.struck) continue;
    const auto& blow = s.bridge->pendingCreatureAttacks.events().back();
    EXPECT_EQ(blow.creature, foe);
    EXPECT_EQ(blow.note, std::optional<std::string>("spell"));
  }
}

TEST(AdvanceSummon, ATameSummonsKillCountsForItsOwner) {
  Summoning s;
  const auto owner = s.bridge->hero;
  const auto bryn = s.join("Bryn", s.at(-3, 0));
  const Entity pup = s.summonAt("pale_pup", s.at(2, 0), false, *owner);
  const Entity hare = creatureAt(*s.bridge, "meadow_hare", s.at(3, 0));
  // With 1 health left any blow kills, as a blow deals at least 1. The roll does not matter then.
  s.setHealth(hare, 1);

  // The creature pass may give the summon its turn with another hero current.
  s.bridge->acting(bryn, [&] { s.turn(pup); });
  EXPECT_FALSE(s.world().isAlive(hare));
  // The kill line belongs in the journal of the summon's owner, exactly once, whoever was the
  // current hero during the turn.
  EXPECT_EQ(s.linesOf(*owner, "You have slain the Meadow Hare."), 1);
  EXPECT_EQ(s.linesOf(*bryn, "You have slain the Meadow Hare."), 0);
  // Acting as another hero lasts for the callback alone, so the owner has to be the current hero
  // again afterwards.
  EXPECT_EQ(s.bridge->hero, owner);
}

TEST(AdvanceSummon, AWildSummonAttacksTheNearestItsCasterIncluded) {
  for (const bool creatureToo : {false, true}) {
    SCOPED_TRACE(creatureToo);
    Summoning s;
    // The pup stands one tile from its caster, and the hare of the second round is one tile away
    // on the other side, which makes the tie.
    const Entity pup = s.summonAt("pale_pup", s.at(1, 0), true, *s.bridge->hero);
    const auto hare = creatureToo ? std::optional(creatureAt(*s.bridge, "meadow_hare", s.at(2, 0))) : std::nullopt;
    s.turn(pup);
    EXPECT_EQ(s.world().getComponent<CreatureAI>(pup)->lastAttackTime, 100);
    if (hare) {
      // A creature wins a tie with a hero.
      EXPECT_EQ(s.bridge->pendingCreatureAttacks.events().back().creature, *hare);
      EXPECT_FALSE(s.bridge->hero->lastHurtBy);
    } else {
      // The hero is told whose summon struck: the owner's name comes before the plain name a wild
      // summon keeps.
      EXPECT_EQ(s.bridge->hero->lastHurtBy, std::optional<std::string>("Testland's Pale Pup"));
    }
  }
}

TEST(AdvanceSummon, AWildSummonWithNothingNearWanders) {
  Summoning s;
  const Entity pup = s.summonAt("pale_pup", s.at(8, 0), true, *s.bridge->hero);
  auto ai = *s.world().getComponent<CreatureAI>(pup);
  // With an aggro range of 3 the caster, eight tiles away, is out of reach and leaves no prey.
  ai.aggroRange = 3;
  s.world().setComponent(ai, pup);
  EXPECT_TRUE(s.turn(pup));
  EXPECT_EQ(s.world().getComponent<CreatureAI>(pup)->lastMoveTime, 100);
  // The direction of the step is left open, so the check only bounds how far the pup can have
  // gone.
  EXPECT_LE(s.tileOf(pup).distance(s.at(8, 0)), 1);
}

TEST(SummonToFight, AHostileTurnsOnASummonOnlyWhenItIsNearerThanEveryHero) {
  struct Case {
    const char* name;
    std::string card;
    std::int64_t aggroRange;
    // This distance is handed to the call and not measured from the hero on the patch, so a case
    // can choose it freely.
    std::int64_t heroDistance;
    std::vector<std::int64_t> summonsAt;  // distances east of the creature
    // An index into the distances above, empty when the creature should leave the summons alone.
    std::optional<std::size_t> chosen;
  };
  // A summon at 2 is taken before a hero at 3, but at 3 against 3 the hero keeps the creature's
  // attention. Of the summons at 4 and 2 the second is nearer, so index 1 is expected.
  const Case cases[] = {
      {"a summon nearer than the hero", "meadow_hare", 6, 3, {2}, 0},
      {"a summon as near as the hero", "meadow_hare", 6, 3, {3}, std::nullopt},
      {"a summon beyond the aggro range", "meadow_hare", 1, 9, {2}, std::nullopt},
      {"no aggro at all", "meadow_hare", 0, 9, {1}, std::nullopt},
      {"a creature that is not hostile", "ember_owl", 6, 9, {1}, std::nullopt},
      {"the nearest of two", "meadow_hare", 6, 9, {4, 2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Summoning s;
    const TileCoord from = s.at(0, 5);
    const Entity creature = creatureAt(*s.bridge, c.card, from);
    std::vector<Entity> summons;
    for (const auto d : c.summonsAt) {
      summons.push_back(s.summonAt("pale_pup", {from.x + d, from.y}, false, *s.bridge->hero));
    }
    const auto answer = s.bridge->summonToFight(creature, from, c.aggroRange, c.heroDistance);
    EXPECT_EQ(answer, c.chosen ? std::optional(summons[*c.chosen]) : std::nullopt);
  }

  // Two at the same distance: the later one.
  Summoning s;
  const TileCoord from = s.at(0, 5);
  const Entity creature = creatureAt(*s.bridge, "meadow_hare", from);
  // One of the two is wild and the other tame, both two tiles away, so the tie is between summons
  // of either kind.
  s.summonAt("pale_pup", {from.x + 2, from.y}, true, *s.bridge->hero);
  const Entity later = s.summonAt("pale_pup", {from.x, from.y + 2}, false, *s.bridge->hero);
  EXPECT_EQ(s.bridge->summonToFight(creature, from, 6, 9), std::optional(later));
}

TEST(FightSummon, AHostileChasesThenDestroysASummon) {
  Summoning s;
  // Two tiles lie between the pair: the first call can only close in to the tile beside the pup,
  // and the second can strike.
  const Entity pup = s.summonAt("pale_pup", s.at(4, 0), false, *s.bridge->hero);
  const Entity hare = creatureAt(*s.bridge, "meadow_hare", s.at(6, 0));
  s.setHealth(pup, 1);
  const TileSet none;
  const GameBridge::BlockedTiles blocked = [&]() -> const TileSet& { return none; };

  auto ai = *s.world().getComponent<CreatureAI>(hare);
  // True means that the creature moved. The later call strikes without moving and returns false.
  EXPECT_TRUE(s.bridge->fightSummon(hare, ai, s.at(6, 0), pup, s.at(4, 0), blocked));
  EXPECT_EQ(s.tileOf(hare), s.at(5, 0));
  EXPECT_EQ(s.world().getComponent<CreatureAI>(hare)->lastMoveTime, 100);

  // The clock moves on, so the attack time of 105 cannot be mistaken for the 100 left by the step.
  s.bridge->gameTime = 105;
  EXPECT_FALSE(s.bridge->fightSummon(hare, ai, s.at(5, 0), pup, s.at(4, 0), blocked));
  EXPECT_EQ(s.world().getComponent<CreatureAI>(hare)->lastAttackTime, 105);
  EXPECT_FALSE(s.world().isAlive(pup));
  EXPECT_EQ(s.lastLine(*s.bridge->hero), "Pale Pup (Testland) is destroyed.");
  // A destroyed summon is also entered among the recent pickups, as it is when it fades.
  EXPECT_EQ(s.bridge->recentPickups.back(), pup);
}

TEST(CreatureStrike, ArmourAndStatusesShapeTheBlow) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> defense;
    std::vector<std::string> statuses;
    std::int64_t damage;
  };
  // Armour 7 takes 3, half of it with the fraction dropped. The weakened blow of 8 thus lands as
  // 5, the strengthened one is 13 before armour and lands as 10, and with both statuses 9 becomes
  // 6. Armour 100 would take 50, and the blow is held at 1.
  const Case cases[] = {
      {"no armour", std::nullopt, {}, 10},
      {"armour 7 takes 3", 7, {}, 7},
      {"weakened", 7, {"weakened"}, 5},  // 7.5 rounds to 8
      {"strengthened", 7, {"strengthened"}, 10},
      {"both", 7, {"weakened", "strengthened"}, 6},
      {"never below 1", 100, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Summoning s;
    const Entity attacker = creatureAt(*s.bridge, "meadow_hare", s.at(3, 0));
    // Equal bounds take the chance out of the roll, so the statuses and the armour alone change
    // the result.
    s.world().setComponent(Attack{10, 10, 0, 0}, attacker);
    StatusEffects statuses;
    for (const auto& id : c.statuses) statuses.add({id, 5, 1});
    s.world().setComponent(statuses, attacker);
    const Entity target = creatureAt(*s.bridge, "meadow_hare", s.at(4, 0));
    s.world().setComponent(Health{100, 100}, target);
    if (c.defense) s.world().setComponent(Defense{*c.defense, 0, 0}, target);

    s.bridge->creatureStrike(attacker, target, s.at(4, 0));
    EXPECT_EQ(s.health(target), 100 - c.damage);
    // The event has to carry the damage after statuses and armour, the same number the target
    // lost.
    const CreatureAttackEvent expected{target, c.damage, s.at(4, 0), "spell"};
    EXPECT_EQ(s.bridge->pendingCreatureAttacks.events().back(), expected);
  }
}

TEST(SummonStep, TakesTheNearestEnterableNeighbourInNeighbourOrder) {
  struct Case {
    const char* name;
    TileCoord goal;  // relative to the summon
    std::vector<TileCoord> blocked;
    std::optional<TileCoord> to;
  };
  // For a goal at (2, -2) up and right both shorten the way from 4 to 3, and up comes first in
  // neighbour order. For (3, 0) with the right blocked, every other neighbour is 4 away, so the
  // summon stays.
  const Case cases[] = {
      {"up before right when both are nearer", {2, -2}, {}, TileCoord{0, -1}},
      {"right when up is blocked", {2, -2}, {{0, -1}}, TileCoord{1, 0}},
      {"nothing when both nearer tiles are blocked", {2, -2}, {{0, -1}, {1, 0}}, std::nullopt},
      {"never farther from the goal", {3, 0}, {{1, 0}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Summoning s;
    const TileCoord from = s.at(0, 4);
    const Entity pup = s.summonAt("pale_pup", from, false, *s.bridge->hero);
    TileSet blocked;
    // The cases give offsets from the summon, while the step compares tiles of the map, so they
    // are shifted here.
    for (const TileCoord b : c.blocked) blocked.insert({from.x + b.x, from.y + b.y});
    const auto moves = s.bridge->creatureMovements.size();
    s.bridge->summonStep(pup, from, {from.x + c.goal.x, from.y + c.goal.y}, blocked);
    if (!c.to) {
      EXPECT_EQ(s.tileOf(pup), from);
      // A summon that stays put must not announce a move, so the number of movement events is
      // unchanged.
      EXPECT_EQ(s.bridge->creatureMovements.size(), moves);
      continue;
    }
    const TileCoord to{from.x + c.to->x, from.y + c.to->y};
    EXPECT_EQ(s.tileOf(pup), to);
    EXPECT_EQ(s.bridge->creatureMovements.events().back(), (CreatureMoveEvent{pup, from, to}));
  }
}

TEST(DismissSummon, TellsTheOwnerAndClearsEveryTarget) {
  struct Case {
    bool slain;
    bool named;
    std::string line;
  };
  // Whether it was slain chooses between the two endings of the line. Without a Name component the
  // line falls back to the plain word "summon".
  const Case cases[] = {
      {true, true, "Pale Pup (Testland) is destroyed."},
      {false, true, "Pale Pup (Testland) fades away."},
      {false, false, "summon fades away."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Summoning s;
    const auto bryn = s.join("Bryn", s.at(-2, 0));
    const Entity pup = s.summonAt("pale_pup", s.at(2, 0), false, *s.bridge->hero);
    if (!c.named) s.world().removeComponent<Name>(pup);
    s.bridge->hero->currentTarget = pup;
    // The second hero aims at the pup as well, because a target left behind would point at an
    // entity that no longer exists. Clearing the owner's alone is not enough.
    bryn->currentTarget = pup;
    const auto brynLines = bryn->journal.size();

    // The dismissal runs with the other hero current, yet the line has to reach the owner, and the
    // other journal must not grow.
    s.bridge->acting(bryn, [&] { s.bridge->dismissSummon(pup, c.slain); });
    EXPECT_FALSE(s.world().isAlive(pup));
    EXPECT_EQ(s.lastLine(*s.bridge->hero), c.line);
    // The bridge's journal is the current hero's, and by now that is the owner again.
    EXPECT_EQ(s.bridge->journal().back().kind, JournalKind::info);
    EXPECT_EQ(bryn->journal.size(), brynLines);
    EXPECT_FALSE(s.bridge->hero->currentTarget);
    EXPECT_FALSE(bryn->currentTarget);
    EXPECT_EQ(s.bridge->recentPickups.back(), pup);
  }
}

}  // namespace
}  // namespace tolvex
