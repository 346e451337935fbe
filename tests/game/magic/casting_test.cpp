// Casting on the shipped world: the checks and their order, the targets, the
// timed cast, what breaks it, and learning from a scroll.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/magic/mage_fixture.h"
#include "game/magic/spell_records.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;

// A spell without reagents that a test adjusts.
SpellDefinition spellOf(std::string id, std::string target, std::int64_t mana = 4,
                        std::optional<double> castTime = 1.0) {
  SpellDefinition spell;
  // The name is copied before `id` is moved from on the next line. Name and id are therefore the
  // same text unless a test sets another name, and messages show the name.
  spell.name = id;
  spell.id = std::move(id);
  spell.target = std::move(target);
  spell.mana = mana;
  spell.maxSkill = 40;
  spell.castTime = castTime;
  return spell;
}

// The mage with the creatures these tests aim at, as the content makes them.
struct Mage : MageFixture {
  Entity creature(const std::string& card, TileCoord tile) { return creatureAt(*bridge, card, tile); }
};

// ---- Timing ----

TEST(CastTiming, DurationAndInterruptChanceFollowMageryOverTheMinimum) {
  struct Case {
    // Points of magery above the spell's minimum; negative when the caster falls short of it.
    double over;
    std::optional<double> castTime;
    double duration;
    double interrupt;
  };
  // The duration shrinks by 1/150 of the cast time per point, down to half: 20 points over turn 3
  // seconds into 2.6, and 75 or more into 1.5. The interrupt chance starts at 0.65 and loses
  // 0.0125 per point down to 0.05, so 20 points give 0.4. Points below the minimum change neither,
  // and a missing cast time counts as 1 second.
  const Case cases[] = {
      {-10, std::nullopt, 1.0, 0.65},
      {0, 3, 3.0, 0.65},
      {20, 3, 2.6, 0.4},
      {48, 3, 2.04, 0.05},
      {75, 3, 1.5, 0.05},
      {150, 3, 1.5, 0.05},
  };
  Mage m;
  SpellDefinition spell = spellOf("bolt", "enemy");
  // A minimum of 20 leaves room for the case 10 points below it without a negative skill.
  spell.minSkill = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.over);
    spell.castTime = c.castTime;
    m.setMagery(20 + c.over);
    EXPECT_NEAR(m.bridge->castDuration(spell), c.duration, 1e-9);
    EXPECT_NEAR(m.bridge->interruptChance(spell), c.interrupt, 1e-9);
  }
}

TEST(CastTiming, ARequestWithinTheCooldownIsIgnoredSilently) {
  Mage m;
  m.creature("meadow_hare", m.at(3));
  GameBridge& b = *m.bridge;
  b.hero->lastSpellTime = 100;

  // The cooldown is 1.2 seconds from the last spell, so at 1.19 a hundredth is left. A request
  // then starts nothing, writes nothing and shows no floating text.
  b.gameTime = 100 + 1.19;
  EXPECT_NEAR(b.spellCooldownRemaining(), 0.01, 1e-9);
  b.castSpell("spark");
  EXPECT_FALSE(b.hero->casting);
  EXPECT_TRUE(b.hero->journal.empty());
  EXPECT_TRUE(m.floats().empty());

  b.gameTime = 100 + 1.2;
  // The end of the cooldown is inclusive, and what remains must be exactly 0, not a tiny negative
  // number.
  EXPECT_EQ(b.spellCooldownRemaining(), 0);
  b.castSpell("spark");
  ASSERT_TRUE(b.hero->casting);
  EXPECT_EQ(b.hero->casting->spellID, "spark");
  EXPECT_EQ(b.hero->casting->startedAt, b.gameTime);
  // The end is fixed when the cast begins, from the duration at that moment.
  EXPECT_DOUBLE_EQ(b.hero->casting->endsAt, b.gameTime + b.castDuration(m.shipped("spark")));
}

TEST(CastTiming, AShortEnoughCastResolvesWithinTheRequest) {
  struct Case {
    double castTime;
    double over;
    bool atOnce;
  };
  // 0.1 at the halving factor is exactly 0.05, which still counts as instant.
  const Case cases[] = {{0, 0, true}, {0.1, 75, true}, {0.1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.castTime << " at " << c.over << " over");
    Mage m;
    SpellDefinition spell = spellOf("glow", "self", 4, c.castTime);
    // Magery is set straight to `over` below, so this test counts the points from a minimum of 0.
    spell.maxSkill = 0;
    m.teach(spell);
    m.setMagery(c.over);
    m.bridge->castSpell("glow");
    EXPECT_EQ(m.bridge->hero->casting.has_value(), !c.atOnce);
    // A cast resolved at once stamps the current time, 100. One still running leaves the fixture's
    // -10, because the cooldown does not begin with the request.
    EXPECT_EQ(m.bridge->hero->lastSpellTime, c.atOnce ? 100 : -10);
    // Whether it worked or fizzled, a resolved cast has cost mana.
    EXPECT_EQ(m.mana() < 100, c.atOnce);
  }
}

TEST(CastTiming, TheCastCompletesWhenItsTimeIsUp) {
  Mage m;
  GameBridge& b = *m.bridge;
  const Entity hare = m.creature("meadow_hare", m.at(3));
  b.castSpell("spark");
  ASSERT_TRUE(b.hero->casting);
  const double endsAt = b.hero->casting->endsAt;

  // Time is moved by hand and tickCasting called directly, so nothing else in the world runs
  // between the two checks. One hundredth of a second early, the hare must still have its full 23
  // health.
  b.gameTime = endsAt - 0.01;
  b.tickCasting();
  EXPECT_TRUE(b.hero->casting);
  EXPECT_EQ(b.world.getComponent<Health>(hare)->current, 23);

  // Reaching the end time exactly is enough to resolve the cast.
  b.gameTime = endsAt;
  b.tickCasting();
  EXPECT_FALSE(b.hero->casting);
  // The cooldown runs from the end of the cast, not from its start.
  EXPECT_EQ(b.hero->lastSpellTime, endsAt);
  EXPECT_LT(b.world.getComponent<Health>(hare)->current, 23);
}

TEST(CastTiming, ACastLostWithoutABlowCostsNothing) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas below capture nothing and get the
    // bridge passed in.
    void (*lose)(GameBridge&);
    std::string line;
  };
  const Case cases[] = {
      {"frozen",
       [](GameBridge& b) {
         // The frost comes after the cast has begun, so it is the tick that has to notice it and
         // drop the spell.
         b.world.setComponent(StatusEffects{{StatusEffect{"frozen", 3, 1}}}, *b.hero->entity);
         b.tickCasting();
       },
       "Frozen. Your spell slips away."},
      {"walked away", [](GameBridge& b) { b.cancelCast("You stop casting."); }, "You stop casting."},
      {"died", [](GameBridge& b) { b.cancelCast(std::nullopt); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mage m;
    m.creature("meadow_hare", m.at(3));
    m.bridge->castSpell("spark");
    ASSERT_TRUE(m.bridge->hero->casting);
    // Clears what starting the cast may have reported; otherwise the silent case could not expect
    // an empty journal and no floating text.
    m.forgetReports();
    c.lose(*m.bridge);
    EXPECT_FALSE(m.bridge->hero->casting);
    // The time of the last spell is untouched, so no cooldown follows, and below neither mana nor
    // reagents are gone.
    EXPECT_EQ(m.bridge->hero->lastSpellTime, -10);
    EXPECT_EQ(m.mana(), 100);
    EXPECT_EQ(packCount(*m.bridge, "ashroot"), 20);
    EXPECT_EQ(m.lastLine(), c.line);
    // The same text goes to the journal and above the hero's head. A silent loss expects no
    // floating text at all, not an empty one.
    EXPECT_EQ(m.floats(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
  }
}

// ---- Checks ----

TEST(CastChecks, RefusalsComeInTheirOrder) {
  // All obstacles are put in place at once and then removed one by one. At each step the first one
  // left must be reported, which pins the order of the checks.
  Mage m;
  GameBridge& b = *m.bridge;
  // The hare gives the enemy spell a target, so that the last plan does not fail for want of one.
  m.creature("meadow_hare", m.at(2));
  SpellDefinition spell = spellOf("bolt", "enemy", 10);
  spell.name = "Bolt";
  spell.reagents = {ReagentCost{"brimstone", 1}};
  spell.minSkill = 60;
  spell.maxSkill = 100;
  // The spell is made known to the content but not written into the book, since the missing entry
  // is the first refusal expected.
  m.teach(spell, false);
  // Far enough below the minimum, these rules give no chance at all.
  b.content.trades.skills.belowStart = 0;
  b.content.trades.skills.belowFloor = 0;

  b.world.setComponent(Ghost{}, m.body());
  b.world.setComponent(StatusEffects{{StatusEffect{"frozen", 3, 1}}}, m.body());
  b.hero->casting = ActiveCast{"spark", std::nullopt, 100, 101};
  // One point short of the spell's 10.
  m.setMana(9);
  b.inventory().clear();
  b.hero->currentMap = MapID::Map::city;

  struct Step {
    std::string refusal;
    // Each fix must remove its own obstacle and no later one, or the next step would see the wrong
    // refusal.
    void (*fix)(Mage&);
  };
  const Step steps[] = {
      {"Not in spellbook", [](Mage& x) { x.learn("bolt"); }},
      {"You are a ghost", [](Mage& x) { x.world().removeComponent<Ghost>(x.body()); }},
      {"You are frozen", [](Mage& x) { x.world().removeComponent<StatusEffects>(x.body()); }},
      {"Casting\u2026", [](Mage& x) { x.bridge->hero->casting.reset(); }},
      {"Not enough mana", [](Mage& x) { x.setMana(10); }},
      {"Missing reagents", [](Mage& x) { x.bridge->addToInventory("brimstone", 1, 0, false); }},
      {"Magery too low", [](Mage& x) { x.setMagery(60); }},
      {"Not in town", [](Mage& x) { x.bridge->hero->currentMap = MapID::Map::overworld; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.refusal);
    EXPECT_EQ(b.castBlocker(spell), step.refusal);
    // Journal and floating texts start empty at each step, so exactly one new report can be
    // demanded.
    m.forgetReports();
    EXPECT_FALSE(b.planCast(spell, std::nullopt));
    // castBlocker only names the reason. planCast reports it twice: in the journal with the
    // spell's name and a full stop, and as the bare reason in floating text.
    EXPECT_EQ(m.lastLine(), "Bolt: " + step.refusal + ".");
    EXPECT_EQ(b.hero->journal.back().kind, JournalKind::warning);
    ASSERT_EQ(m.floats(), std::vector<std::string>{step.refusal});
    EXPECT_EQ(b.pendingFloatingTexts[0].style, FloatingTextStyle::warning);
    step.fix(m);
  }
  EXPECT_EQ(b.castBlocker(spell), std::nullopt);
  EXPECT_TRUE(b.planCast(spell, std::nullopt));
}

TEST(CastChecks, PlacesLimitWhatMayBeCast) {
  enum class Place { town, training, cave };
  struct Case {
    Place place;
    std::string target;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {Place::town, "enemy", "Not in town"},
      {Place::town, "area", "Not in town"},
      {Place::town, "summon", "Not in town"},
      {Place::town, "blink", "Not in town"},
      {Place::town, "self", std::nullopt},
      {Place::town, "allies", std::nullopt},
      {Place::town, "warp", std::nullopt},
      {Place::town, "ghost", std::nullopt},
      {Place::training, "warp", "Not in the training grounds"},
      {Place::training, "mark", "Not in the training grounds"},
      {Place::training, "gate", "Not in the training grounds"},
      {Place::training, "enemy", std::nullopt},
      {Place::cave, "gate", "Not underground"},
      {Place::cave, "warp", std::nullopt},
  };
  Mage m;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.place));
    SCOPED_TRACE(c.target);
    const SpellDefinition& spell = m.teach(spellOf("word_" + c.target, c.target));
    // The training grounds and the cave share the cave map and differ only in the dungeon id. The
    // town cases carry the id of the old mine as well, so there the map has to decide.
    m.bridge->hero->currentMap = c.place == Place::town ? MapID::Map::city : MapID::Map::cave;
    m.bridge->hero->activeDungeonID = c.place == Place::training ? "training_grounds" : "old_mine";
    EXPECT_EQ(m.bridge->castBlocker(spell), c.refusal);
  }
}

TEST(CastChecks, ReagentsAreMissingInTheSpellsOrderAndFreeInTheTrainingGrounds) {
  Mage m;
  GameBridge& b = *m.bridge;
  SpellDefinition spell = spellOf("brew", "self");
  // The fixture's pack has ashroot and moonpetal but no brimstone, so at first only the middle
  // reagent is missing.
  spell.reagents = {ReagentCost{"ashroot", 2}, ReagentCost{"brimstone", 1}, ReagentCost{"moonpetal", 1}};
  m.teach(spell);

  EXPECT_EQ(b.missingReagents(spell), (std::vector<ReagentCost>{{"brimstone", 1}}));
  // Leaves 1 of the 20 ashroot, one short of the 2 the spell asks for.
  ASSERT_TRUE(b.removeFromInventory("ashroot", 19));
  // A missing reagent is listed with its full cost, not the shortfall: ashroot shows 2 although
  // one is still in the pack.
  EXPECT_EQ(b.missingReagents(spell), (std::vector<ReagentCost>{{"ashroot", 2}, {"brimstone", 1}}));
  EXPECT_EQ(b.castBlocker(spell), "Missing reagents");

  // Both the map and the dungeon id are set, as for a hero really inside. The pack is unchanged,
  // so it is the place alone that waives the reagents.
  b.hero->currentMap = MapID::Map::cave;
  b.hero->activeDungeonID = "training_grounds";
  EXPECT_TRUE(b.missingReagents(spell).empty());
  EXPECT_EQ(b.castBlocker(spell), std::nullopt);
}

// ---- Targets ----

TEST(CastTargets, ThePlayersPickComesFirstButNeverAHero) {
  enum class Pick { groundItem, farItem, peaceful, caster, otherHero, otherMap };
  struct Case {
    const char* name;
    Pick pick;
    bool picked;  // else the nearest armed creature
  };
  const Case cases[] = {
      {"an item on the ground within range", Pick::groundItem, true},
      {"an item beyond range", Pick::farItem, false},
      {"a peaceful creature", Pick::peaceful, true},
      {"the caster", Pick::caster, false},
      {"another hero beside the caster", Pick::otherHero, false},
      {"an entity on another map", Pick::otherMap, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mage m;
    GameBridge& b = *m.bridge;
    // This hare, 6 tiles away, is what the search falls back on whenever the pick is refused.
    const Entity nearest = m.creature("meadow_hare", m.at(6));
    Entity pick = m.body();
    switch (c.pick) {
      case Pick::groundItem:
      case Pick::farItem:
        // Range is inclusive: 7 tiles is in reach and 8 is not. At 7 the item lies farther off
        // than the hare, so its choice shows that the pick wins over distance.
        pick = *b.content.spawnCard("ashroot", m.at(c.pick == Pick::farItem ? 8 : 7), b.world, b.registry);
        break;
      case Pick::peaceful: {
        pick = m.creature("meadow_hare", m.at(0, 2));
        auto ai = *b.world.getComponent<CreatureAI>(pick);
        // Without an aggro range the creature counts as peaceful, yet a deliberate pick still
        // makes it the target.
        ai.aggroRange = 0;
        b.world.setComponent(ai, pick);
        break;
      }
      case Pick::caster:
        break;
      case Pick::otherHero: {
        const auto other = b.addHero("Bryn", CharacterTemplate::warrior);
        // Bryn is nearer than the hare, so both the pick and the search by distance have to pass
        // over a hero.
        b.world.setComponent(Position{m.at(1)}, *other->entity);
        pick = *other->entity;
        break;
      }
      case Pick::otherMap:
        pick = m.creature("meadow_hare", m.at(0, 1));
        // The tile is close by but the map is another one, so distance alone must not let it
        // through.
        b.world.setComponent(MapID{MapID::Map::city}, pick);
        break;
    }
    // The pick is set last, after the entities exist. A refused pick does not end the search; it
    // only yields to the nearest creature.
    b.hero->currentTarget = pick;
    EXPECT_EQ(b.resolveEnemyTarget(GameBridge::spellRange), c.picked ? pick : nearest);
  }
}

TEST(CastTargets, AnEnemySpellAndAPotionNeverHurtTheCasterItPicked) {
  Mage m;
  GameBridge& b = *m.bridge;
  // There is no creature in this world, so once the caster's own body is refused as a target
  // nothing remains to fall back on.
  b.hero->currentTarget = m.body();
  const std::int64_t before = b.world.getComponent<Health>(m.body())->current;

  b.castSpell("spark");
  EXPECT_FALSE(b.hero->casting);
  EXPECT_EQ(m.lastLine(), "There is no target in range.");
  b.throwPotion(m.body(), 10, "poisoned");

  EXPECT_EQ(b.world.getComponent<Health>(m.body())->current, before);
  EXPECT_TRUE(b.world.isAlive(m.body()));
  // The component is looked for first, because a mage without any status has none to read.
  EXPECT_FALSE(b.world.hasComponent<StatusEffects>(m.body()) &&
               b.world.getComponent<StatusEffects>(m.body())->has("poisoned"));
  // Neither the refused spell nor the potion may send anything flying.
  EXPECT_TRUE(b.pendingProjectiles.empty());
}

TEST(CastTargets, TheNearestArmedCreatureOfTheHerosLevelIsTheEnemy) {
  Mage m;
  GameBridge& b = *m.bridge;
  // None of these may be chosen.
  m.creature("training_dummy", m.at(1));  // unarmed
  const Entity pet = m.creature("meadow_hare", m.at(-1));
  // With the last value false the summoned creature counts as the hero's own and is spared. The
  // hostiles test below sets it to true and expects the creature among the enemies.
  b.world.setComponent(Summoned{m.body().id, "Mage", false}, pet);
  const Entity dead = m.creature("meadow_hare", m.at(0, 1));
  // The entity still exists with 0 health, so being present in the world is not enough to be a
  // target.
  b.world.setComponent(Health{0, 23}, dead);
  const Entity elsewhere = m.creature("meadow_hare", m.at(0, -1));
  b.world.setComponent(MapID{MapID::Map::city}, elsewhere);
  m.creature("meadow_hare", m.at(8));
  // With only unsuitable creatures around, the last of them just out of range at 8 tiles, the
  // search must find nothing.
  EXPECT_EQ(b.resolveEnemyTarget(GameBridge::spellRange), std::nullopt);

  const Entity farther = m.creature("meadow_hare", m.at(0, 5));
  const Entity first = m.creature("burrow_rat", m.at(-4));
  const Entity tied = m.creature("burrow_rat", m.at(4));
  // Both rats are 4 tiles away, and the lower id wins a tie. The check makes sure the one placed
  // first really has it, or the next expectation would prove nothing.
  ASSERT_LT(first.id, tied.id);
  EXPECT_EQ(b.resolveEnemyTarget(GameBridge::spellRange), first);
  // Removing the winner each time brings out the next in line: the tied rat, then the hare at 5
  // tiles.
  b.world.destroyEntity(first);
  EXPECT_EQ(b.resolveEnemyTarget(GameBridge::spellRange), tied);
  b.world.destroyEntity(tied);
  EXPECT_EQ(b.resolveEnemyTarget(GameBridge::spellRange), farther);
}

TEST(CastTargets, HostilesNeedNoAttackButLifeTheMapAndNoOwner) {
  Mage m;
  GameBridge& b = *m.bridge;
  const Entity dummy = m.creature("training_dummy", m.at(3));
  const Entity hare = m.creature("meadow_hare", m.at(0, -2));
  const Entity pet = m.creature("meadow_hare", m.at(-1));
  b.world.setComponent(Summoned{m.body().id, "Mage", false}, pet);
  const Entity wild = m.creature("meadow_hare", m.at(1));
  b.world.setComponent(Summoned{m.body().id, "Mage", true}, wild);
  const Entity dead = m.creature("meadow_hare", m.at(0, 1));
  b.world.setComponent(Health{0, 23}, dead);
  m.creature("meadow_hare", m.at(4));

  // The radius is inclusive, as the dummy stands at exactly 3. The list follows the order of
  // creation, not distance: the dummy at 3 comes first and the wild hare at 1 last.
  EXPECT_EQ(b.hostiles(3), (std::vector<Entity>{dummy, hare, wild}));
  // The pet and the dead hare are also one tile away, but neither counts.
  EXPECT_EQ(b.hostiles(1), (std::vector<Entity>{wild}));

  // An area spell counts the unarmed; with nobody in reach it is refused.
  SpellDefinition area = spellOf("ring", "area");
  area.radius = 3;
  m.teach(area);
  EXPECT_TRUE(b.planCast(area, std::nullopt));
  // Only this local copy changes; planCast goes by the definition it is handed, not by the one
  // taught. With radius 0 no creature is reached, as none shares the mage's tile.
  area.radius = 0;
  m.forgetReports();
  EXPECT_FALSE(b.planCast(area, std::nullopt));
  EXPECT_EQ(m.lastLine(), "There are no enemies close enough.");
  EXPECT_EQ(m.floats(), std::vector<std::string>{"No targets"});
}

TEST(CastTargets, OnTheCaveMapOnlyTheHerosOwnLevelCounts) {
  Mage m;
  GameBridge& b = *m.bridge;
  b.hero->currentMap = MapID::Map::cave;
  b.hero->activeDungeonID = "old_mine";
  const TileCoord here = m.at(0);
  const auto caveCreature = [&](TileCoord tile) {
    // The result is an optional and is read without a check, so the spawn has to succeed on the
    // tile given.
    return *b.spawnCreature("meadow_hare", tile, MapID::Map::cave, std::nullopt, std::nullopt, false);
  };
  const Entity stranger = caveCreature({here.x + 1, here.y});
  // currentCaveEntities holds the creatures of the hero's own level. Once erased, the stranger
  // shares map and nearness but must not be found, not even as the player's pick.
  b.hero->currentCaveEntities.erase(stranger);  // another hero's level
  b.hero->currentTarget = stranger;
  EXPECT_EQ(b.resolveEnemyTarget(GameBridge::spellRange), std::nullopt);
  EXPECT_TRUE(b.hostiles(3).empty());

  // This one stays in the set, so it is chosen although the stranger is closer.
  const Entity own = caveCreature({here.x + 3, here.y});
  EXPECT_EQ(b.resolveEnemyTarget(GameBridge::spellRange), own);
  EXPECT_EQ(b.hostiles(3), std::vector<Entity>{own});
}

TEST(CastTargets, AnEnemySpellWithNobodyInRangeIsRefused) {
  Mage m;
  // One tile beyond the spell range, which ends at 7.
  m.creature("meadow_hare", m.at(8));
  m.bridge->castSpell("spark");
  EXPECT_FALSE(m.bridge->hero->casting);
  EXPECT_EQ(m.lastLine(), "There is no target in range.");
  EXPECT_EQ(m.floats(), std::vector<std::string>{"No target"});
}

// ---- Travel choices ----

TEST(CastRequests, ATravelSpellAsksWhereToGoBeforeItIsCast) {
  struct Case {
    const char* name;
    std::string target;
    std::int64_t mana;
    bool casting;
    bool menu;
    std::string line;
    std::vector<std::string> floats;
  };
  // The spell costs 4 mana, so 3 is one short and the refusal comes before any menu. During a
  // running cast only floating text appears: the journal stays empty and the cast goes on.
  const Case cases[] = {
      {"warp", "warp", 100, false, true, "", {}},
      {"gate", "gate", 100, false, true, "", {}},
      {"short of mana", "warp", 3, false, false, "travel: Not enough mana.", {"Not enough mana"}},
      {"while casting", "warp", 100, true, false, "", {"Already casting"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mage m;
    GameBridge& b = *m.bridge;
    m.teach(spellOf("travel", c.target));
    m.setMana(c.mana);
    if (c.casting) b.hero->casting = ActiveCast{"spark", std::nullopt, 99, 101};
    b.castSpell("travel");
    EXPECT_EQ(b.hero->pendingWarpMenu, c.menu);
    // The source is checked only when the menu opens, since it tells the menu whether a gate or a
    // plain spell asked for the destination.
    if (c.menu) {
      EXPECT_EQ(b.hero->warpSource, c.target == "gate" ? WarpSource::gate : WarpSource::spell);
    }
    EXPECT_EQ(m.lastLine(), c.line);
    EXPECT_EQ(m.floats(), c.floats);
    EXPECT_EQ(b.hero->casting.has_value(), c.casting);
  }
}

TEST(CastRequests, ChoosingADestinationClosesTheMenuWhateverFollows) {
  Mage m;
  GameBridge& b = *m.bridge;
  m.teach(spellOf("travel", "warp"));
  b.hero->pendingWarpMenu = true;
  // The stone does not exist, so the cast is refused, but the menu must be closed all the same.
  b.castSpell("travel", TravelTarget::waystone("no_such_stone"));
  EXPECT_FALSE(b.hero->pendingWarpMenu);
  EXPECT_FALSE(b.hero->casting);
  EXPECT_EQ(m.lastLine(), "travel: that place is beyond your reach.");
}

// ---- Blows ----

TEST(CastBlows, ABrokenCastCostsHalfTheManaAndTheReagentsOutsideTheTrainingGrounds) {
  struct Case {
    const char* name;
    bool training;
    std::int64_t ashroot;
  };
  const Case cases[] = {{"outside", false, 19}, {"training grounds", true, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mage m;
    GameBridge& b = *m.bridge;
    if (c.training) {
      b.hero->currentMap = MapID::Map::cave;
      b.hero->activeDungeonID = "training_grounds";
    }
    const TileCoord here = heroTile(b);
    // The running cast is set directly, so no mana or reagent has been spent yet when the blow
    // falls.
    b.hero->casting = ActiveCast{"spark", std::nullopt, 100, 101};
    // At the spell's minimum a blow breaks a cast 65 times in 100.
    m.setMagery(0);

    // Brings the generator to a point where the next draw at 0.65 spares the cast. The chance must
    // match the one the game uses, or the draw could come out differently. A cast that survives
    // costs nothing.
    advanceUntil(b.world.rng, [](SeededRNG& r) { return !r.nextBool(0.65); });
    b.disturbCast();
    EXPECT_TRUE(b.hero->casting);
    EXPECT_EQ(m.mana(), 100);

    // Now the generator is moved on until the next draw at the same chance breaks the cast.
    advanceUntil(b.world.rng, [](SeededRNG& r) { return r.nextBool(0.65); });
    b.gameTime = 100.5;
    b.disturbCast();
    EXPECT_FALSE(b.hero->casting);
    // The cooldown starts when the cast breaks, not at the time it would have ended.
    EXPECT_EQ(b.hero->lastSpellTime, 100.5);
    // Spark costs 4 mana and half of that is lost, so 100 becomes 98. The event below reports the
    // same 2.
    EXPECT_EQ(m.mana(), 98);
    // One ashroot is gone outside, while the training grounds take none.
    EXPECT_EQ(packCount(b, "ashroot"), c.ashroot);
    EXPECT_EQ(m.lastLine(), "The blow breaks your concentration. Spark is lost.");
    EXPECT_EQ(b.hero->journal.back().kind, JournalKind::warning);
    EXPECT_EQ(m.floats(), std::vector<std::string>{"Interrupted"});
    ASSERT_EQ(b.pendingSpellCasts.size(), 1u);
    const SpellCastEvent& smoke = b.pendingSpellCasts[0];
    EXPECT_EQ(smoke.spellArt, b.content.art("ui.smoke"));
    EXPECT_EQ(smoke.spellName, "Spark");
    // The smoke has no target: it is shown at the mage's own tile, and the event is marked as
    // fizzled.
    EXPECT_EQ(smoke.targetTile, std::nullopt);
    EXPECT_EQ(smoke.sourceTile, here);
    EXPECT_EQ(smoke.manaCost, 2);
    EXPECT_TRUE(smoke.fizzled);
  }
}

TEST(CastBlows, ACreaturesBlowCanBreakACast) {
  Mage m;
  GameBridge& b = *m.bridge;
  const Entity hare = m.creature("meadow_hare", m.at(1));
  b.castSpell("spark");
  ASSERT_TRUE(b.hero->casting);
  // Lowered only once the cast is running, so the start is unaffected and each blow has the
  // highest chance, 0.65, to break it.
  m.setMagery(0);
  // The limit keeps the test finite; at 0.65 a cast that outlasts many disturbing blows is very
  // unlikely.
  for (int blow = 0; blow < 200 && b.hero->casting; ++blow) {
    // Health is refilled before each blow, so the cast can only end by being broken and not
    // because the mage died.
    b.world.setComponent(Health{1000, 1000}, m.body());
    b.creatureAttackPlayer(hare, m.at(1));
  }
  EXPECT_FALSE(b.hero->casting);
  EXPECT_EQ(b.hero->lastSpellTime, 100);
  // Half of Spark's 4 mana is gone, which tells a broken cast from one merely cancelled, as that
  // costs nothing.
  EXPECT_EQ(m.mana(), 98);
}

// ---- Scrolls ----

TEST(SpellScrolls, LearningUsesOneScrollAndAKnownSpellKeepsIt) {
  Mage m;
  GameBridge& b = *m.bridge;
  // The fixture's mage already knows Spark, and a known spell cannot be learned again.
  m.forget("spark");
  b.inventory().clear();
  ASSERT_EQ(b.addToInventory("scroll_spark", 2, 0, false), 2);
  ASSERT_EQ(b.addToInventory("ashroot", 1, 0, false), 1);
  // The index is looked up afresh for each use, because learning changes the pack. A card that is
  // not there gives -1.
  const auto indexOf = [&](const std::string& card) {
    for (std::size_t i = 0; i < b.inventory().size(); ++i) {
      if (b.inventory()[i].cardID == card) return static_cast<std::int64_t>(i);
    }
    return std::int64_t{-1};
  };
  EXPECT_TRUE(b.isSpell(b.inventory()[static_cast<std::size_t>(indexOf("scroll_spark"))]));
  EXPECT_FALSE(b.isSpell(b.inventory()[static_cast<std::size_t>(indexOf("ashroot"))]));

  // Neither an index outside the pack nor an item that is no scroll teaches.
  const auto size = static_cast<std::int64_t>(b.inventory().size());
  // The indexes tried are one before the start, one past the end and a valid one holding a
  // reagent. All three must be ignored without a word.
  for (const std::int64_t index : {std::int64_t{-1}, size, indexOf("ashroot")}) {
    SCOPED_TRACE(index);
    b.learnScroll(index);
    EXPECT_FALSE(b.knowsSpell("spark"));
    EXPECT_TRUE(b.hero->journal.empty());
  }

  b.learnScroll(indexOf("scroll_spark"));
  EXPECT_TRUE(b.knowsSpell("spark"));
  EXPECT_TRUE(b.knownSpellIDs().contains("spark"));
  // Two scrolls make one stack, and learning takes a single scroll from it.
  EXPECT_EQ(packCount(b, "scroll_spark"), 1);
  EXPECT_EQ(m.lastLine(), "You inscribe Spark (Circle 1) into your spellbook.");
  EXPECT_EQ(b.hero->journal.back().kind, JournalKind::quest);
  // This stops the test if there is no banner, since the lines below read from it.
  ASSERT_TRUE(b.hero->zoneBanner);
  EXPECT_EQ(b.hero->zoneBanner->title, "New Spell");
  EXPECT_EQ(b.hero->zoneBanner->subtitle, "Spark \u00b7 Circle 1");
  EXPECT_EQ(b.hero->zoneBanner->art, b.content.spellArt("spark"));
  EXPECT_FALSE(b.hero->zoneBanner->danger);

  // The remaining scroll is tried on a spell now known: it stays in the pack and the journal says
  // why.
  b.learnScroll(indexOf("scroll_spark"));
  EXPECT_EQ(packCount(b, "scroll_spark"), 1);
  EXPECT_EQ(m.lastLine(), "Your spellbook already contains Spark.");
  // The book's own list must be as long as the set of known ids, which would show a second entry
  // for Spark.
  EXPECT_EQ(b.world.getComponent<Spellbook>(m.body())->known.size(), b.knownSpellIDs().size());
}

TEST(SpellScrolls, AMageLearnsSparkAndCastsItUntilACreatureFalls) {
  Mage m;
  GameBridge& b = *m.bridge;
  m.forget("spark");
  ASSERT_EQ(b.addToInventory("scroll_spark", 1, 0, false), 1);
  // The size is read again on each pass, because learning takes the only scroll out of the pack
  // while the loop is still running.
  for (std::size_t i = 0; i < b.inventory().size(); ++i) {
    if (b.inventory()[i].cardID == "scroll_spark") b.learnScroll(static_cast<std::int64_t>(i));
  }
  ASSERT_TRUE(b.knowsSpell("spark"));
  const Entity hare = m.creature("meadow_hare", m.at(4));

  int casts = 0;
  // At most 400 steps of 0.1 seconds, 40 seconds of game time, so the loop ends even if the hare
  // never falls.
  for (int step = 0; step < 400 && b.world.isAlive(hare); ++step) {
    if (!b.hero->casting) {
      b.castSpell("spark");
      // A request during the cooldown is ignored silently, so only those that really start a cast
      // are counted.
      if (b.hero->casting) ++casts;
    }
    b.gameTime += 0.1;
    // Only the cast is ticked, not the whole world, so the mage regains no mana and the sums below
    // come out exactly.
    b.tickCasting();
  }
  EXPECT_FALSE(b.world.isAlive(hare));
  // The hare is expected to outlive a single Spark, so the cooldown between casts is exercised as
  // well.
  EXPECT_GE(casts, 2);
  // One ashroot and 4 mana go with each cast: three casts leave 17 ashroot and 88 mana.
  EXPECT_EQ(packCount(b, "ashroot"), 20 - casts);
  EXPECT_EQ(m.mana(), 100 - 4 * casts);
  bool credited = false;
  // The whole journal is searched, since other lines may follow the one about the kill.
  for (const auto& entry : b.hero->journal) credited = credited || entry.text == "You have slain the Meadow Hare.";
  EXPECT_TRUE(credited);
}

}  // namespace
}  // namespace tolvex
