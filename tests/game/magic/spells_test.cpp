// Resolving casts on the shipped world: the second check, the costs, the
// success roll, every effect, the report and the thrown potion.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/magic/mage_fixture.h"
#include "game/magic/spell_records.h"
#include "json/json.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;

// Parsing the text keeps a case free to leave fields out, so the tests can also show what an
// effect falls back to when its JSON gives no amount or duration.
EffectDefinition effectOf(const std::string& text) { return EffectDefinition::fromJson(json::parse(text)); }

// A spell without reagents that completes the moment it is asked for.
SpellDefinition instantSpell(std::string id, std::string target, std::vector<std::string> effects) {
  SpellDefinition spell;
  // The name is copied before the id is moved on the next line. In the other order the name would
  // be taken from a string whose contents are no longer specified.
  spell.name = id;
  spell.id = std::move(id);
  spell.target = std::move(target);
  spell.mana = 10;
  // The minimum skill keeps its default, so the margin over it that a test hands to arrange is
  // simply the caster's magery.
  spell.maxSkill = 40;
  spell.castTime = 0;
  for (const auto& text : effects) spell.effects.push_back(effectOf(text));
  return spell;
}

// The mage with what resolving casts need: plain wits, bare creatures and
// arranged draws.
struct Mage : MageFixture {
  // Intelligence adds to a spell's power; without it the multipliers are
  // round numbers.
  void dullWits() { world().setComponent(Stats{25, 25, 0}, body()); }
  // The component is read without a check, so the entity must be alive and have Health. After a
  // killing blow, ask isAlive instead.
  std::int64_t health(Entity entity) const { return bridge->world.getComponent<Health>(entity)->current; }

  // A creature of the card with a health of its own and no armour.
  Entity creature(const std::string& card, TileCoord tile, std::int64_t hp = 100) {
    const Entity entity = creatureAt(*bridge, card, tile);
    // Current and maximum health are set together, so the damage a test expects is the difference
    // from this number.
    world().setComponent(Health{hp, hp}, entity);
    // Without Defense the damage dealt equals the scaled roll. A case about armour has to set the
    // component again after this call.
    world().removeComponent<Defense>(entity);
    return entity;
  }

  // Sets the generator so that a resolving cast succeeds or fizzles as told,
  // reaches `tier` at a skill margin, and then draws what `then` accepts.
  void arrange(
      bool works, double chance, double margin, std::int64_t tier,
      std::function<bool(SeededRNG&)> then = [](SeededRNG&) { return true; }) {
    // The predicate below repeats the draws of a resolving cast in their order: success,
    // masterwork, exceptional, then whatever the effects draw. If the resolver gains, loses or
    // reorders a draw, this must follow. Call arrange last before the cast, because a draw in
    // between would shift the sequence.
    const auto& crafting = bridge->craftTuning();
    advanceUntil(world().rng, [&](SeededRNG& r) {
      if (r.nextBool(chance) != works) return false;
      // A fizzle has no quality to roll, so `then` sees the draw right after the success roll, and
      // the margin and tier are not used.
      if (!works) return then(r);
      const bool masterwork = r.nextBool(crafting.masterworkChance(margin));
      // Tier 4 stands for a masterwork, 1 for exceptional and 0 for neither. For tier 1 the
      // masterwork draw has to fail first and the exceptional draw has to succeed.
      if (masterwork != (tier == 4)) return false;
      // The exceptional draw is made only after a failed masterwork draw. Drawing it regardless
      // would leave the generator one step off for a masterwork.
      if (!masterwork && r.nextBool(crafting.exceptionalChance(margin)) != (tier == 1)) return false;
      return then(r);
    });
  }
};

bool slain(const Mage& m, const std::string& name) {
  // The whole journal is searched, so the kill line may stand before or after other reports of the
  // same blow.
  for (const auto& line : m.lines()) {
    if (line == "You have slain the " + name + ".") return true;
  }
  return false;
}

// ---- Resolution ----

TEST(SpellResolution, AnAreaSpellAddsUpEveryFoeItHits) {
  Mage m;
  GameBridge& b = *m.bridge;
  m.setMagery(30);
  m.dullWits();
  SpellDefinition spell = instantSpell("Blast", "area", {R"({"type":"deal_damage","min":5,"max":7})"});
  // The third foe stands exactly three tiles away, so the test also holds the edge of the radius
  // to be inside it.
  spell.radius = 3;
  // The maximum equals the caster's magery of 30, which goes with the chance of 1.0 given to
  // arrange.
  spell.maxSkill = 30;
  m.teach(spell);
  const std::vector<Entity> foes = {m.creature("brushwolf", m.at(1)), m.creature("brushwolf", m.at(0, 2)),
                                    m.creature("brushwolf", m.at(-3))};
  // 30 over the minimum is a multiplier of 1.2: 5, 6 and 7 become 6, 7 and 8.
  m.arrange(true, 1.0, 30, 0,
            [](SeededRNG& r) { return r.nextInt(5, 7) == 5 && r.nextInt(5, 7) == 6 && r.nextInt(5, 7) == 7; });

  b.castSpell("Blast");

  EXPECT_FALSE(b.hero->casting);
  // A cast that does not resolve leaves this at -10, as the lost target test below shows, so 100
  // means that the cast was counted.
  EXPECT_EQ(b.hero->lastSpellTime, 100);
  // The cost of 10 is taken once for the cast and not once for each foe.
  EXPECT_EQ(m.mana(), 90);
  // The draws of 5, 6 and 7 go to the foes in the order of the list, which is also nearest first.
  // Scaled to 6, 7 and 8 they leave 94, 93 and 92, so walking the area in another order fails here
  // even though the total stays the same.
  EXPECT_EQ(m.health(foes[0]), 94);
  EXPECT_EQ(m.health(foes[1]), 93);
  EXPECT_EQ(m.health(foes[2]), 92);
  for (const Entity foe : foes) {
    // The scaled damage is credited to the caster's entity id, so a foe that took 8 has 8 under
    // the mage.
    EXPECT_EQ(b.world.getComponent<Contributors>(foe)->damage.at(m.body().id), 100 - m.health(foe));
  }
  ASSERT_FALSE(b.hero->journal.empty());
  // The base adds up the raw draws, 5 + 6 + 7 = 18, and the total adds up the scaled ones, 6 + 7 +
  // 8 = 21. The bonus shown is their difference, and the three hits share one line.
  EXPECT_EQ(b.hero->journal.front().text, "Blast: 18 base + 3 = 21 damage across 3 foes.");
  EXPECT_EQ(b.hero->journal.front().kind, JournalKind::combat);
  ASSERT_FALSE(b.pendingFloatingTexts.empty());
  EXPECT_EQ(b.pendingFloatingTexts[0].text, "18 +3");
  EXPECT_EQ(b.pendingFloatingTexts[0].style, FloatingTextStyle::info);
  ASSERT_EQ(b.pendingCreatureAttacks.size(), 3u);
  // The blow shows the scaled 8 and not the drawn 7.
  EXPECT_EQ(b.pendingCreatureAttacks[2], (CreatureAttackEvent{foes[2], 8, m.at(-3), "spell"}));
  ASSERT_EQ(b.pendingSpellCasts.size(), 1u);
  // An area spell has no target tile, so that field stays empty. The 10 is the mana really taken;
  // the fizzle below reports 4 in the same place.
  EXPECT_EQ(b.pendingSpellCasts[0],
            (SpellCastEvent{b.content.spellArt("Blast"), "Blast", std::nullopt, m.centre, 10, 3, false}));
}

TEST(SpellResolution, AFizzleUsesTheReagentsAndHalfTheMana) {
  struct Case {
    const char* name;
    bool training;
    std::int64_t ashroot;
  };
  // The reagent is spared in the training grounds, so the pack keeps its 20 there and drops to 19
  // outside. Mana, spell time and report are expected to be the same in both places.
  const Case cases[] = {{"outside", false, 19}, {"training grounds", true, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mage m;
    GameBridge& b = *m.bridge;
    if (c.training) {
      b.hero->currentMap = MapID::Map::cave;
      b.hero->activeDungeonID = "training_grounds";
    }
    // At the skill cap no gain is tried, so the first draw is the success
    // roll, which at the spell's minimum works one time in five.
    m.setMagery(100);
    SpellDefinition spell = instantSpell("Fumble", "self", {R"({"type":"heal","amount":5})"});
    // An odd cost shows the rounding: half of 9 is 4.5, 4 is charged, and 96 of the 100 mana are
    // left.
    spell.mana = 9;
    // The minimum equals the caster's skill, so the margin is 0 and the success chance is the 0.2
    // that arrange is told.
    spell.minSkill = 100;
    spell.maxSkill = 140;
    spell.reagents = {ReagentCost{"ashroot", 1}};
    m.teach(spell);
    m.arrange(false, 0.2, 0, 0);

    b.castSpell("Fumble");

    EXPECT_EQ(m.mana(), 96);
    EXPECT_EQ(packCount(b, "ashroot"), c.ashroot);
    // A fizzle sets the spell time just as a success does, so failing does not let the caster skip
    // the wait.
    EXPECT_EQ(b.hero->lastSpellTime, 100);
    EXPECT_EQ(m.lines(), std::vector<std::string>{"The spell fizzles."});
    EXPECT_EQ(b.hero->journal.back().kind, JournalKind::warning);
    EXPECT_TRUE(m.floats().empty());
    ASSERT_EQ(b.pendingSpellCasts.size(), 1u);
    // The event carries smoke instead of the spell's own art, the 4 mana really taken and the
    // fizzle mark.
    EXPECT_EQ(b.pendingSpellCasts[0],
              (SpellCastEvent{b.content.art("ui.smoke"), "Fumble", std::nullopt, m.centre, 4, 0, true}));
  }
}

TEST(SpellResolution, ACastWhoseTargetIsGoneAtTheEndCostsNothing) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. They get the world,
    // the target and a tile out of range, and may ignore what they don't need.
    void (*lose)(World&, Entity, TileCoord);
  };
  const Case cases[] = {
      {"walked out of range", [](World& w, Entity e, TileCoord far) { w.setComponent(Position{far}, e); }},
      {"slain by someone else", [](World& w, Entity e, TileCoord) { w.destroyEntity(e); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mage m;
    GameBridge& b = *m.bridge;
    const Entity hare = m.creature("meadow_hare", m.at(3));
    // Unlike the instant spells made above, this one leaves a cast in progress, which gives the
    // case time to lose the target before the end.
    b.castSpell("spark");
    ASSERT_TRUE(b.hero->casting);
    c.lose(b.world, hare, m.at(10));
    // What was reported when the cast began is dropped, so the checks below see the lines and
    // floats of its end alone.
    m.forgetReports();
    // The clock is set exactly to the end time, so a cast has to complete at that moment and not
    // only after it.
    b.gameTime = b.hero->casting->endsAt;
    b.tickCasting();

    EXPECT_FALSE(b.hero->casting);
    EXPECT_EQ(m.lines(), std::vector<std::string>{"There is no target in range."});
    EXPECT_EQ(m.floats(), std::vector<std::string>{"No target"});
    EXPECT_EQ(m.mana(), 100);
    // Reagents and mana are still whole because they are charged when the cast resolves, not when
    // it begins.
    EXPECT_EQ(packCount(b, "ashroot"), 20);
    EXPECT_EQ(b.hero->lastSpellTime, -10);
    EXPECT_TRUE(b.pendingSpellCasts.empty());
  }
}

TEST(SpellResolution, TheReportNamesTheTierAndWhatTheCastDid) {
  struct Case {
    const char* name;
    std::string target;
    std::string effect;
    // The tier is passed to arrange. The exceptional hit has both factors: 5 × 1.2667 × 1.2 = 7.6,
    // which rounds to 8 and is told as 5 + 3.
    std::int64_t tier;
    // The weakened status lasts 15 × 1.2667 = 19 seconds, told as 15 + 4. The heal is 10 × 1.2667
    // = 12.67, rounded to 13, and it is reported in full although the caster had nothing to
    // regain.
    std::vector<std::string> lines;
    // An effect that yields no figures writes no line, but a quality above the ordinary still
    // floats by itself.
    std::vector<std::string> floats;
    FloatingTextStyle style;
  };
  // Magery 40 over a minimum of 0: amounts × 1.2667 (× 1.2 when exceptional),
  // turns × 1.2667.
  const Case cases[] = {
      {"a status",
       "enemy",
       R"({"type":"apply_status","status":"weakened","turns":15})",
       0,
       {"Hex: Weakened for 15s + 4s = 19s."},
       {"Weakened 19s"},
       FloatingTextStyle::info},
      {"one exceptional hit",
       "enemy",
       R"({"type":"deal_damage","min":5,"max":5})",
       1,
       {"Hex \u00b7 Exceptional: 5 base + 3 = 8 damage."},
       {"Exceptional 5 +3"},
       FloatingTextStyle::gold},
      {"a heal at full health",
       "self",
       R"({"type":"heal","min":10,"max":10})",
       0,
       {"Hex: 10 base + 3 = 13 healed."},
       {"10 +3"},
       FloatingTextStyle::info},
      {"nothing to tell", "self", R"({"type":"glimmer"})", 0, {}, {}, FloatingTextStyle::info},
      {"nothing to tell but the quality",
       "self",
       R"({"type":"glimmer"})",
       1,
       {},
       {"Exceptional"},
       FloatingTextStyle::gold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mage m;
    GameBridge& b = *m.bridge;
    m.dullWits();
    m.teach(instantSpell("Hex", c.target, {c.effect}));
    // The hare stands there in every case but is the target only of the enemy spells. Its 100
    // health outlasts the hit of 8, so no kill line gets into the report.
    m.creature("meadow_hare", m.at(2));
    m.arrange(true, 1.0, 40, c.tier);

    b.castSpell("Hex");

    EXPECT_EQ(m.lines(), c.lines);
    // Reading the last entry of an empty list is undefined, so the cases with nothing to tell skip
    // the check of the kind.
    if (!c.lines.empty()) {
      // The kind follows the quality: an ordinary cast is told as combat, an exceptional one as
      // quest.
      EXPECT_EQ(b.hero->journal.back().kind, c.tier == 0 ? JournalKind::combat : JournalKind::quest);
    }
    EXPECT_EQ(m.floats(), c.floats);
    if (!c.floats.empty()) {
      EXPECT_EQ(b.pendingFloatingTexts[0].style, c.style);
    }
    ASSERT_EQ(b.pendingSpellCasts.size(), 1u);
    EXPECT_FALSE(b.pendingSpellCasts[0].fizzled);
    EXPECT_EQ(b.pendingSpellCasts[0].targetTile,
              c.target == "enemy" ? std::optional<TileCoord>(m.at(2)) : std::nullopt);
  }
}

// ---- Effects ----

TEST(SpellEffects, DamageRollsBetweenItsBoundsAndArmourTakesHalfItsTotal) {
  struct Case {
    const char* name;
    std::string effect;
    // Half of this total is taken off the blow with the fraction dropped: 7 takes 3, so 10 becomes
    // 7. A blow of 2 would fall below zero and is held at 1.
    std::int64_t armour;  // the Defense total
    double skill;         // the power's skill share
    std::int64_t base;
    // This is the amount after the power and before armour. With a skill share of 0.2, a base of 5
    // becomes 5 × 1.2 = 6.
    std::int64_t scaled;
    std::int64_t dealt;
  };
  // When the maximum lies below the minimum, the minimum is dealt. An effect without parameters
  // has a base of 0 but still takes 1 health, because that floor is applied to the blow and not to
  // the figures of the report.
  const Case cases[] = {
      {"a max below the min", R"({"type":"deal_damage","min":4,"max":2})", 0, 0, 4, 4, 4},
      {"an amount alone", R"({"type":"deal_damage","amount":6})", 0, 0, 6, 6, 6},
      {"no parameters", R"({"type":"deal_damage"})", 0, 0, 0, 0, 1},
      {"scaled and rounded", R"({"type":"deal_damage","amount":5})", 0, 0.2, 5, 6, 6},
      {"armour 7 on 10", R"({"type":"deal_damage","amount":10})", 7, 0, 10, 10, 7},
      {"armour 7 on 2", R"({"type":"deal_damage","amount":2})", 7, 0, 2, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mage m;
    GameBridge& b = *m.bridge;
    const Entity hare = m.creature("meadow_hare", m.at(2));
    if (c.armour != 0) b.world.setComponent(Defense{c.armour, 0, 0}, hare);
    SpellCast cast(SpellPower{0, c.skill, 0}, 0);
    const EffectDefinition effect = effectOf(c.effect);
    // One cast record is used for all three blows, so the checks after the loop show that its
    // figures add up instead of being replaced.
    for (int time = 1; time <= 3; ++time) {
      b.executeSpellEffect(effect, SpellDefinition{}, hare, m.body(), cast);
      EXPECT_EQ(m.health(hare), 100 - time * c.dealt);
    }
    EXPECT_EQ(cast.base, 3 * c.base);
    // The total leaves armour out. For armour 7 on 10 it reaches 30 while the hare has lost only
    // 21.
    EXPECT_EQ(cast.total, 3 * c.scaled);
    EXPECT_EQ(cast.hits, 3);
    EXPECT_FALSE(cast.healed);
    ASSERT_EQ(b.pendingCreatureAttacks.size(), 3u);
    // The event shows what the target really lost, so here armour and the floor of 1 are included.
    EXPECT_EQ(b.pendingCreatureAttacks[0], (CreatureAttackEvent{hare, c.dealt, m.at(2), "spell"}));
  }
}

TEST(SpellEffects, DamageKillsWhatStandsOnTheBoardAndNeedsHealth) {
  Mage m;
  GameBridge& b = *m.bridge;
  const EffectDefinition bolt = effectOf(R"({"type":"deal_damage","amount":3})");
  SpellCast cast(SpellPower{}, 0);

  // The health equals the bolt's damage, so the case shows that reaching exactly 0 is enough to
  // kill.
  const Entity hare = m.creature("meadow_hare", m.at(2), 3);
  b.executeSpellEffect(bolt, SpellDefinition{}, hare, m.body(), cast);
  EXPECT_FALSE(b.world.isAlive(hare));
  EXPECT_TRUE(slain(m, "Meadow Hare"));

  // Off the board there is no blow to show and nothing to kill.
  const Entity lifted = m.creature("meadow_hare", m.at(3), 3);
  // Taking the position away lifts the creature off the board while it stays alive and keeps its
  // health.
  b.world.removeComponent<Position>(lifted);
  m.forgetReports();
  b.executeSpellEffect(bolt, SpellDefinition{}, lifted, m.body(), cast);
  EXPECT_TRUE(b.world.isAlive(lifted));
  // The damage is still written, so the creature is left at 0 health without being killed.
  EXPECT_EQ(m.health(lifted), 0);
  EXPECT_TRUE(b.pendingCreatureAttacks.empty());

  // No target, or one without health: nothing, and nothing counted.
  const Entity rock = *b.content.spawnCard("ashroot", m.at(4), b.world, b.registry);
  b.executeSpellEffect(bolt, SpellDefinition{}, std::nullopt, m.body(), cast);
  b.executeSpellEffect(bolt, SpellDefinition{}, rock, m.body(), cast);
  // The hare and the lifted creature were counted. The cast without a target and the one at a
  // thing without health added nothing.
  EXPECT_EQ(cast.hits, 2);
}

TEST(SpellEffects, OnlyTheCastersOwnRiseFromAHealIsShown) {
  struct Case {
    const char* name;
    bool caster;
    std::int64_t hp;
    std::int64_t after;
    // This is the rise that is shown, empty when no event is expected: the caster did not gain
    // health, or someone else did.
    std::optional<std::int64_t> shown;
  };
  const Case cases[] = {
      {"the caster, hurt", true, 50, 55, 5},
      {"the caster, at full health", true, 100, 100, std::nullopt},
      {"another hero, hurt", false, 50, 55, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mage m;
    GameBridge& b = *m.bridge;
    Entity target = m.body();
    if (!c.caster) target = *b.addHero("Bryn", CharacterTemplate::warrior)->entity;
    b.world.setComponent(Health{c.hp, 100}, target);
    SpellCast cast(SpellPower{}, 0);
    b.executeSpellEffect(effectOf(R"({"type":"heal","amount":5})"), SpellDefinition{}, target, m.body(), cast);
    EXPECT_EQ(m.health(target), c.after);
    EXPECT_EQ(cast.hits, 1);
    EXPECT_TRUE(cast.healed);
    // The total is the amount of the spell and not the health regained, so it is 5 even at full
    // health.
    EXPECT_EQ(cast.total, 5);
    if (c.shown) {
      ASSERT_EQ(b.pendingHealEvents.size(), 1u);
      EXPECT_EQ(b.pendingHealEvents[0], (HealEvent{*c.shown, m.body().id}));
    } else {
      EXPECT_TRUE(b.pendingHealEvents.empty());
    }
  }
}

TEST(SpellEffects, StatusesTakeTheirStacksFromMageryAndTheFirstIsReported) {
  struct Case {
    const char* name;
    // Magery is read from the hero and sets the stacks: 44 and 40 give two poison stacks, 10 gives
    // one. The skill share beside it belongs to the cast and lengthens the duration, so a case can
    // vary one without the other.
    double magery;
    double skill;
    std::vector<std::string> effects;
    std::string status;
    std::int64_t stacks;
    std::int64_t turns;
    StatusTurns reported;
  };
  // Without turns of its own the effect takes the definition's 10, and a skill share of 0.5 makes
  // them 15. The unknown status starts from 1, and 1 × 1.6 rounds to 2.
  const Case cases[] = {
      {"poison from magery 44",
       44,
       0,
       {R"({"type":"apply_status","status":"poisoned","turns":8})"},
       "poisoned",
       2,
       8,
       {"Poisoned", 8, 8}},
      {"poison from magery 10",
       10,
       0,
       {R"({"type":"apply_status","status":"poisoned","turns":8})"},
       "poisoned",
       1,
       8,
       {"Poisoned", 8, 8}},
      {"the definition's duration, lengthened",
       40,
       0.5,
       {R"({"type":"apply_status","status":"poisoned"})"},
       "poisoned",
       2,
       15,
       {"Poisoned", 10, 15}},
      {"two statuses",
       40,
       0,
       {R"({"type":"apply_status","status":"weakened","turns":5})",
        R"({"type":"apply_status","status":"poisoned","turns":8})"},
       "poisoned",
       2,
       8,
       {"Weakened", 5, 5}},
      // Unknown to the content: nothing is applied, and the report names the id.
      {"an unknown status", 40, 0.6, {R"({"type":"apply_status","status":"dazed"})"}, "", 0, 0, {"dazed", 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mage m;
    GameBridge& b = *m.bridge;
    m.setMagery(c.magery);
    const Entity hare = m.creature("meadow_hare", m.at(2));
    SpellCast cast(SpellPower{0, c.skill, 0}, 0);
    for (const auto& text : c.effects) {
      b.executeSpellEffect(effectOf(text), SpellDefinition{}, hare, m.body(), cast);
    }
    if (!c.status.empty()) {
      const auto statuses = b.world.getComponent<StatusEffects>(hare);
      ASSERT_TRUE(statuses);
      // The loop alone would pass if the status were missing, so finding it is checked separately.
      bool found = false;
      for (const auto& entry : statuses->active) {
        // With two statuses applied, the hare carries one that this case does not compare.
        if (entry.statusID != c.status) continue;
        found = true;
        EXPECT_EQ(entry.stacks, c.stacks);
        EXPECT_EQ(entry.remainingTurns, c.turns);
      }
      EXPECT_TRUE(found);
    }
    ASSERT_TRUE(cast.statusTurns);
    EXPECT_EQ(cast.statusTurns->name, c.reported.name);
    EXPECT_EQ(cast.statusTurns->base, c.reported.base);
    EXPECT_EQ(cast.statusTurns->turns, c.reported.turns);
    // Applying a status is not a hit, which keeps it out of the damage and healing figures.
    EXPECT_EQ(cast.hits, 0);
  }
}

TEST(SpellEffects, PurifyingTellsTheHeroWheneverThereAreStatusesToLookAt) {
  struct Case {
    const char* name;
    std::optional<StatusEffects> statuses;
    bool told;
  };
  // The message depends on the component being there and not on a status being removed: a hero who
  // is merely weakened is told too.
  const Case cases[] = {
      {"poisoned", StatusEffects{{StatusEffect{"poisoned", 5, 2}, StatusEffect{"weakened", 5, 1}}}, true},
      {"other statuses only", StatusEffects{{StatusEffect{"weakened", 5, 1}}}, true},
      {"no statuses at all", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mage m;
    GameBridge& b = *m.bridge;
    if (c.statuses) b.world.setComponent(*c.statuses, m.body());
    SpellCast cast(SpellPower{}, 0);
    b.executeSpellEffect(effectOf(R"({"type":"remove_status","status":"poisoned"})"), SpellDefinition{}, m.body(),
                         m.body(), cast);
    EXPECT_EQ(m.lines(), c.told ? std::vector<std::string>{"You feel purified."} : std::vector<std::string>{});
    if (c.statuses) {
      const auto after = b.world.getComponent<StatusEffects>(m.body());
      EXPECT_FALSE(after->has("poisoned"));
      EXPECT_TRUE(after->has("weakened"));
    }
  }
}

TEST(SpellEffects, TravelEffectsGoWhereThePlanSaysAndNowhereWithoutOne) {
  Mage m;
  GameBridge& b = *m.bridge;
  SpellCast cast(SpellPower{}, 0);
  b.executeSpellEffect(effectOf(R"({"type":"warp"})"), SpellDefinition{}, m.body(), m.body(), cast);
  b.executeSpellEffect(effectOf(R"({"type":"open_gate"})"), SpellDefinition{}, m.body(), m.body(), cast);
  // The record has no travel spot yet, so both effects leave the hero in place without a word.
  EXPECT_EQ(heroTile(b), m.centre);
  EXPECT_TRUE(m.lines().empty());

  // The spot holds the map, the tile and the name that ends the arrival line.
  cast.spot = TravelSpot{MapID::Map::overworld, m.at(5), "the Old Stones"};
  b.executeSpellEffect(effectOf(R"({"type":"warp"})"), SpellDefinition{}, m.body(), m.body(), cast);
  EXPECT_EQ(heroTile(b), m.at(5));
  bool arrived = false;
  for (const auto& line : m.lines()) {
    arrived = arrived || line == "The world blurs, and you step out at the Old Stones.";
  }
  EXPECT_TRUE(arrived);
}

// ---- Thrown potions ----

TEST(ThrownPotions, AlchemyAddsToTheBlowAndTheStatusComesInThrees) {
  struct Case {
    const char* name;
    double alchemy;
    std::int64_t damage;
    std::optional<std::string> status;
    std::int64_t dealt;
  };
  // At alchemy 100 a base of 10 becomes 15. At 15 the gain is less than a whole point and is
  // dropped, so 10 stays 10. A base of 0 still deals 1.
  const Case cases[] = {
      {"no base damage", 0, 0, std::nullopt, 1},
      {"alchemy 100", 100, 10, "poisoned", 15},
      {"alchemy 15, truncated", 15, 10, std::nullopt, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mage m;
    GameBridge& b = *m.bridge;
    m.setSkill(SkillID::alchemy, c.alchemy);
    const Entity hare = m.creature("meadow_hare", m.at(3));
    b.throwPotion(hare, c.damage, c.status);
    EXPECT_EQ(m.health(hare), 100 - c.dealt);
    // The status counts as a share of the kill of its own.
    EXPECT_EQ(b.world.getComponent<Contributors>(hare)->damage.at(m.body().id), c.dealt + (c.status ? 1 : 0));
    ASSERT_EQ(b.pendingProjectiles.size(), 1u);
    // The projectile carries the damage after alchemy, so it shows the same number the target
    // loses.
    EXPECT_EQ(b.pendingProjectiles[0],
              (ProjectileEvent{m.centre, m.at(3), b.content.art("ui.bomb"), hare, c.dealt, DamageKind::crit}));
    if (c.status) {
      const auto statuses = b.world.getComponent<StatusEffects>(hare);
      ASSERT_TRUE(statuses);
      ASSERT_EQ(statuses->active.size(), 1u);
      EXPECT_EQ(statuses->active[0].stacks, 3);
    }
  }
}

TEST(ThrownPotions, APotionKillsAndCreditsTheThrower) {
  Mage m;
  GameBridge& b = *m.bridge;
  // The potion deals more than the 2 health left, so the blow goes past zero and has to kill all
  // the same.
  const Entity hare = m.creature("meadow_hare", m.at(3), 2);
  b.throwPotion(hare, 5, std::nullopt);
  EXPECT_FALSE(b.world.isAlive(hare));
  EXPECT_TRUE(slain(m, "Meadow Hare"));
}

}  // namespace
}  // namespace tolvex
