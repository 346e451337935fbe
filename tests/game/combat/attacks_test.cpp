/*
 * Tests combat in a freshly built game world: the hero's shots and swings, the wear on gear, and
 * creatures striking the hero. The base fixture prepares a hero with no gear, capped combat skills
 * and a fixed damage roll, and a derived one adds creatures with a fixed blow. A test sets
 * components, calls the bridge, and reads health, wear, journal lines and pending events back.
 * Chance runs through bridge->world.rng, so several checks depend on the exact order of draws:
 * they steer the generator just before the call, or compare it with a saved copy to show which
 * draws were made.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;


// Uses up one draw whatever the answer, so a predicate that calls it moves the generator it is
// given.
bool draws(SeededRNG& rng, double below) { return rng.nextDouble() < below; }

// Hit chances lie between 0.01 and 0.95, so these decide any hit roll.
void nextHits(GameBridge& bridge) {
  // Call this directly before the swing. Anything that draws in between would take the chosen
  // number, and the hit roll would get the one after it.
  advanceUntil(bridge.world.rng, [](SeededRNG& r) { return draws(r, 0.005); });
}
void nextMisses(GameBridge& bridge) {
  advanceUntil(bridge.world.rng, [](SeededRNG& r) { return !draws(r, 0.99); });
}

// An empty journal is simply no match; the check comes first because back() needs at least one
// line.
bool journalEndsWith(const GameBridge& bridge, const std::string& line) {
  const auto& journal = bridge.hero->journal;
  return !journal.empty() && journal.back().text == line;
}

class Fighting : public ::testing::Test {
 protected:
  // Runs before each test, so no test sees another's world. The scene events are dropped last, so
  // that the pending lists hold only what the test itself causes.
  void SetUp() override {
    bridge = newWorld();
    bridge->equipped().clear();
    bridge->inventory().clear();
    // At the cap the combat skills take no practice roll, so the first draw
    // of a swing is its hit roll.
    setSkills(100, 100);
    setStats(0, 0);
    setAttack(1);
    bridge->world.setComponent(Health{100, 100}, body());
    bridge->discardSceneEvents();
  }

  Entity body() const { return heroEntity(*bridge); }

  // Replaces the whole Skills component, so a call that leaves out parrying sets it back to 0.
  // Swordsmanship and archery get the same value, which keeps bows, swords and bare hands
  // comparable.
  void setSkills(double weapon, double tactics, double parrying = 0) {
    Skills skills;
    skills.set(SkillID::swordsmanship, weapon);
    skills.set(SkillID::archery, weapon);
    skills.set(SkillID::tactics, tactics);
    skills.set(SkillID::parrying, parrying);
    bridge->world.setComponent(skills, body());
  }

  void setStats(std::int64_t str, std::int64_t dex) { bridge->world.setComponent(Stats{str, dex, 0}, body()); }

  // A fixed roll; the crit chance cancels the base 5 % so that only DEX
  // brings criticals.
  void setAttack(std::int64_t roll, double critChance = -0.05) {
    bridge->world.setComponent(Attack{roll, roll, 0, critChance}, body());
  }

  // Wears an item of a card in a slot, optionally with its Equippable
  // replaced.
  Entity equip(const std::string& card, EquipSlot slot, std::optional<Equippable> piece = std::nullopt) {
    // The card must exist in the content, as the result is dereferenced unchecked. Position is
    // removed next because a worn item no longer lies on the map.
    const Entity item = *bridge->content.spawnCard(card, TileCoord::origin(), bridge->world, bridge->registry);
    bridge->world.removeComponent<Position>(item);
    if (piece) bridge->world.setComponent(*piece, item);
    // Only the slot entry is overwritten. An item worn there before stays in the world as an
    // entity without a slot.
    bridge->equipped()[slot] = *bridge->makeSlot(item.id);
    return item;
  }

  // Returns a copy. To change a worn piece, edit the copy and put it back with setComponent, as
  // the tests with broken gear do.
  Equippable worn(Entity item) const { return *bridge->world.getComponent<Equippable>(item); }

  // Empties the whole pack first, so the count is exact and 0 means no arrows at all. A failed
  // ASSERT here leaves only this helper, and the calling test carries on.
  void giveArrows(std::int64_t count) {
    bridge->inventory().clear();
    if (count > 0) {
      ASSERT_EQ(bridge->addToInventory("arrow", count, 0, false), count);
    }
  }

  std::int64_t health(Entity entity) const { return bridge->world.getComponent<Health>(entity)->current; }
  std::int64_t aggro(Entity entity) const { return bridge->world.getComponent<CreatureAI>(entity)->aggroRange; }

  std::unique_ptr<GameBridge> bridge;
};

// ---- Shooting ----

TEST_F(Fighting, ShootReachesAsFarAsTheWeaponAndNoFarther) {
  // Distance is the sum of both offsets: 3 + 2 is within a reach of 5 and 3 + 3 is not, and bare
  // hands with reach 1 do not strike diagonally. A bow that fires uses one of the three arrows,
  // while bare hands use none.
  struct Case {
    const char* name;
    std::optional<std::string> weapon;
    std::int64_t dx;
    std::int64_t dy;
    bool fires;
    std::int64_t arrowsLeft;
  };
  const Case cases[] = {
      {"bow of range 5 at 5", "shortbow", 5, 0, true, 2},      {"bow of range 5 at 6", "shortbow", 6, 0, false, 3},
      {"bow of range 5 at 3 + 2", "shortbow", -3, 2, true, 2}, {"bow of range 5 at 3 + 3", "shortbow", 3, -3, false, 3},
      {"no weapon at 1", std::nullopt, 0, 1, true, 3},         {"no weapon at 1 + 1", std::nullopt, 1, 1, false, 3},
  };
  const TileCoord start = heroTile(*bridge);
  std::int64_t row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge->equipped().clear();
    if (c.weapon) equip(*c.weapon, EquipSlot::weapon);
    giveArrows(3);
    bridge->hero->currentTarget.reset();
    bridge->discardSceneEvents();
    // Every case far from the others, so that no earlier target is in reach.
    const TileCoord from = offset(start, 0, 20 * ++row);
    testing::placeHero(*bridge, from);
    const TileCoord at = offset(from, c.dx, c.dy);
    const Entity hare = creatureAt(*bridge, "meadow_hare", at);
    // A copy of the generator. If it still equals the world's after a refused shot, the refusal
    // came before any draw. The outcome of a shot that fires is not steered, as the checks do not
    // ask whether it hit.
    const SeededRNG before = bridge->world.rng;

    EXPECT_EQ(bridge->shoot(hare), c.fires);
    EXPECT_EQ(packCount(*bridge, "arrow"), c.arrowsLeft);
    if (c.fires) {
      EXPECT_EQ(bridge->hero->currentTarget, hare);
      ASSERT_EQ(bridge->pendingProjectiles.size(), 1u);
      const ProjectileEvent& shot = bridge->pendingProjectiles[0];
      EXPECT_EQ(shot.from, from);
      EXPECT_EQ(shot.to, at);
      EXPECT_EQ(shot.target, hare);
      EXPECT_EQ(shot.art, bridge->content.art("ui.arrow"));
      EXPECT_EQ(aggro(hare), 5);
    } else {
      EXPECT_FALSE(bridge->hero->currentTarget);
      EXPECT_TRUE(bridge->pendingProjectiles.empty());
      EXPECT_EQ(bridge->world.rng, before);
      EXPECT_EQ(aggro(hare), 0);
    }
    if (!c.weapon) {
      EXPECT_EQ(bridge->weaponSkill(), SkillID::swordsmanship);
    }
  }
}

TEST_F(Fighting, ShootTakesOnlyACreatureOnTheShootersMap) {
  const TileCoord from = heroTile(*bridge);
  const auto bryn = bridge->addHero("Bryn", CharacterTemplate::warrior);
  // One tile away is within reach of bare hands, so distance cannot be the reason why Bryn is
  // refused.
  bridge->world.setComponent(Position{offset(from, 1)}, *bryn->entity);

  // The function does more than pick a target: some rows also change the map or the shooter's
  // state, so it must run inside the loop and not while the table is built.
  struct Case {
    const char* name;
    std::function<Entity()> target;
  };
  const Case cases[] = {
      {"another hero's body", [&] { return *bryn->entity; }},
      {"the shooter's own body", [&] { return body(); }},
      {"a creature in a cave at the same coordinates",
       [&] {
         const Entity hare = creatureAt(*bridge, "meadow_hare", offset(from, 0, 1));
         bridge->world.setComponent(MapID{MapID::Map::cave}, hare);
         return hare;
       }},
      {"an overworld creature while the shooter is in the town",
       [&] {
         bridge->hero->currentMap = MapID::Map::city;
         return creatureAt(*bridge, "meadow_hare", offset(from, -1));
       }},
      {"a frozen shooter",
       [&] {
         bridge->applyStatus("frozen", body(), 1);
         return creatureAt(*bridge, "meadow_hare", offset(from, 0, -1));
       }},
      {"a ghost",
       [&] {
         bridge->world.setComponent(Ghost{}, body());
         return creatureAt(*bridge, "meadow_hare", offset(from, 1, 1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what earlier rows left behind, such as the town map, the frozen status or the ghost.
    // This has to come before c.target(), which sets up the state of the current row.
    bridge->hero->currentMap = MapID::Map::overworld;
    bridge->world.removeComponent<StatusEffects>(body());
    bridge->world.removeComponent<Ghost>(body());
    const Entity target = c.target();
    const std::int64_t healthBefore = health(target);
    const SeededRNG before = bridge->world.rng;

    EXPECT_FALSE(bridge->shoot(target));
    EXPECT_FALSE(bridge->hero->currentTarget);
    EXPECT_TRUE(bridge->pendingProjectiles.empty());
    EXPECT_EQ(bridge->world.rng, before);
    EXPECT_EQ(health(target), healthBefore);
  }
}

TEST_F(Fighting, ARangedWeaponUsesAnArrowPerSwingEvenInMelee) {
  const Entity bow = equip("shortbow", EquipSlot::weapon);
  giveArrows(1);
  const TileCoord from = heroTile(*bridge);

  const Entity first = creatureAt(*bridge, "meadow_hare", offset(from, 1));
  // The target is on the next tile and attack is called instead of shoot, yet the only arrow is
  // spent and the bow loses a point of wear.
  EXPECT_TRUE(bridge->attack(first, false));
  EXPECT_EQ(packCount(*bridge, "arrow"), 0);
  EXPECT_EQ(worn(bow).wearCurrent, 79);

  // Out of arrows: told so, and nothing else happens.
  const Entity second = creatureAt(*bridge, "meadow_hare", offset(from, -1));
  bridge->discardSceneEvents();
  const SeededRNG before = bridge->world.rng;
  // Both ways to attack are refused for lack of arrows. The checks that follow cover the two calls
  // together: no draw, no wear, no projectile and a hare that stays passive.
  EXPECT_FALSE(bridge->attack(second, false));
  EXPECT_FALSE(bridge->shoot(second));
  EXPECT_TRUE(journalEndsWith(*bridge, "You have no arrows."));
  EXPECT_EQ(bridge->hero->journal.back().kind, JournalKind::warning);
  ASSERT_FALSE(bridge->pendingFloatingTexts.empty());
  EXPECT_EQ(bridge->pendingFloatingTexts[0].text, "No arrows!");
  EXPECT_EQ(bridge->pendingFloatingTexts[0].style, FloatingTextStyle::warning);
  EXPECT_EQ(bridge->world.rng, before);
  EXPECT_EQ(worn(bow).wearCurrent, 79);
  EXPECT_EQ(aggro(second), 0);
  EXPECT_TRUE(bridge->pendingProjectiles.empty());

  // A broken bow is no bow: no arrow, reach 1, swordsmanship; but it still
  // knows what it is weak against.
  Equippable broken = worn(bow);
  broken.wearCurrent = 0;
  broken.weakVs = {"beast"};
  bridge->world.setComponent(broken, bow);
  EXPECT_FALSE(bridge->equippedWeapon());
  EXPECT_EQ(bridge->weaponRange(), 1);
  EXPECT_EQ(bridge->weaponSkill(), SkillID::swordsmanship);
  EXPECT_EQ(bridge->damageKind({"beast"}, EquipSlot::weapon), DamageKind::weak);
  // The pack is still without arrows, so this swing can succeed only because the broken bow no
  // longer asks for one.
  EXPECT_TRUE(bridge->attack(second, false));
}

// ---- The swing ----

TEST_F(Fighting, DamageFollowsTheFactorsInOrder) {
  // The base is roll × (1.5 + STR / 400): STR 400 gives 2.5 and so 3, STR 360 gives 2.4 and so 2,
  // and roll 10 at STR 0 gives 15. Strong and weak turn that 15 into 21 and 9, and a critical
  // doubles it to 30, or 42 and 18 with them. Both statuses together give 14, so they do not
  // cancel, whereas strong and weak do. A critical also decides the reported kind, even against a
  // strong or weak match.
  struct Case {
    const char* name;
    std::int64_t roll;
    std::int64_t str;
    std::int64_t dex;
    std::int64_t defence;
    std::vector<std::string> statuses;
    std::vector<std::string> strongVs;
    std::vector<std::string> weakVs;
    std::int64_t damage;
    DamageKind kind;
  };
  // Tactics 100 gives × 1.5 before strength; STR adds STR / 400.
  const Case cases[] = {
      {"2.5 rounds up", 1, 400, 0, 0, {}, {}, {}, 3, DamageKind::normal},
      {"2.4 rounds down", 1, 360, 0, 0, {}, {}, {}, 2, DamageKind::normal},
      {"roll 0 against high defence still hurts", 0, 0, 0, 50, {}, {}, {}, 1, DamageKind::normal},
      {"defence comes off after rounding", 10, 0, 0, 5, {}, {}, {}, 10, DamageKind::normal},
      {"strengthened", 10, 0, 0, 0, {"strengthened"}, {}, {}, 19, DamageKind::normal},
      {"weakened", 10, 0, 0, 0, {"weakened"}, {}, {}, 11, DamageKind::normal},
      {"strengthened and weakened", 10, 0, 0, 0, {"strengthened", "weakened"}, {}, {}, 14, DamageKind::normal},
      {"strong", 10, 0, 0, 0, {}, {"training"}, {}, 21, DamageKind::strong},
      {"weak", 10, 0, 0, 0, {}, {}, {"training"}, 9, DamageKind::weak},
      {"strong and weak at once", 10, 0, 0, 0, {}, {"training"}, {"hostile"}, 15, DamageKind::normal},
      {"critical", 10, 0, 1000, 0, {}, {}, {}, 30, DamageKind::crit},
      {"critical strong", 10, 0, 1000, 0, {}, {"training"}, {}, 42, DamageKind::crit},
      {"critical weak", 10, 0, 1000, 0, {}, {}, {"training"}, 18, DamageKind::crit},
  };
  const TileCoord from = heroTile(*bridge);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setAttack(c.roll);
    setStats(c.str, c.dex);
    bridge->world.removeComponent<StatusEffects>(body());
    for (const auto& status : c.statuses) bridge->applyStatus(status, body(), 1);
    bridge->equipped().clear();
    if (!c.strongVs.empty() || !c.weakVs.empty()) {
      // Worn for its two lists of tags only, with its numbers at 0. Rows without tags fight with
      // bare hands, which use swordsmanship too, so the skill is the same in every row.
      Equippable sword(EquipSlot::weapon, 0, 0, 0, 0, c.strongVs, c.weakVs);
      sword.weaponSkill = "swordsmanship";
      equip("training_sword", EquipSlot::weapon, sword);
    }
    const Entity dummy = creatureAt(*bridge, "training_dummy", offset(from, 1));
    // Far more than the largest damage in the table, 42, so no row kills the dummy and health can
    // be checked exactly.
    bridge->world.setComponent(Health{1000, 1000}, dummy);
    bridge->world.setComponent(Defense{c.defence, 0, 0.0}, dummy);

    // Comes after all the setup, so that nothing else can use the chosen draw before the swing
    // does.
    nextHits(*bridge);
    const auto outcome = bridge->attack(dummy, false);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->damage, c.damage);
    EXPECT_EQ(outcome->kind, c.kind);
    EXPECT_FALSE(outcome->killed);
    EXPECT_EQ(health(dummy), 1000 - c.damage);
    bridge->world.destroyEntity(dummy);
  }
}

TEST_F(Fighting, AHitThatEmptiesHealthKills) {
  setAttack(10);
  const Entity dummy = creatureAt(*bridge, "training_dummy", offset(heroTile(*bridge), 1));
  bridge->world.setComponent(Health{3, 40}, dummy);
  nextHits(*bridge);
  const auto outcome = bridge->attack(dummy, false);
  ASSERT_TRUE(outcome);
  // The roll of 10 times 1.5. The outcome reports the full damage of the blow and not the 3 points
  // of health that were left.
  EXPECT_EQ(outcome->damage, 15);
  EXPECT_TRUE(outcome->killed);
  // A killed creature may already be gone from the world, and health() needs the component to
  // exist. If it is still there, its health must stop at 0 and not go below.
  if (bridge->world.isAlive(dummy)) {
    EXPECT_EQ(health(dummy), 0);
  }
}

TEST_F(Fighting, AMissStillTrainsWearsAndAggravates) {
  // In the training grounds a practice roll of a skill the grounds no longer
  // teach is only noted, without a draw: the note shows that both skills
  // were practised, and the hit roll stays the swing's first draw.
  bridge->hero->currentMap = MapID::Map::cave;
  bridge->hero->activeDungeonID = "training_grounds";
  // Below the cap, so that practice is attempted at all. With the values from SetUp neither skill
  // would practise and nothing would be noted.
  setSkills(20, 20);
  const Entity sword = equip("training_sword", EquipSlot::weapon);
  const Entity hare = creatureAt(*bridge, "meadow_hare", offset(heroTile(*bridge), 1));
  const std::int64_t healthBefore = health(hare);

  nextMisses(*bridge);
  const auto outcome = bridge->attack(hare, false);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->damage, 0);
  EXPECT_EQ(outcome->kind, DamageKind::miss);
  EXPECT_FALSE(outcome->killed);
  EXPECT_EQ(health(hare), healthBefore);
  EXPECT_TRUE(bridge->hero->trainingOutgrown.contains(SkillID::swordsmanship));
  EXPECT_TRUE(bridge->hero->trainingOutgrown.contains(SkillID::tactics));
  EXPECT_EQ(worn(sword).wearCurrent, 79);
  EXPECT_EQ(aggro(hare), 5);
}

TEST_F(Fighting, AnAttackNeedsHealthOnTheTargetAndAttackOnTheHero) {
  const Entity hare = creatureAt(*bridge, "meadow_hare", offset(heroTile(*bridge), 1));
  // Has a position next to the hero but no Health, so it cannot be a target. The second refusal
  // takes a proper target and removes the hero's Attack instead.
  const Entity rock = bridge->world.createEntity();
  bridge->world.addComponent(Position{offset(heroTile(*bridge), -1)}, rock);
  const SeededRNG before = bridge->world.rng;
  EXPECT_FALSE(bridge->attack(rock, false));
  bridge->world.removeComponent<Attack>(body());
  EXPECT_FALSE(bridge->attack(hare, false));
  EXPECT_EQ(bridge->world.rng, before);
  EXPECT_EQ(aggro(hare), 0);
}

TEST_F(Fighting, OnlyAPassiveCreatureThatCanFightIsAggravated) {
  struct Case {
    const char* card;
    std::optional<Attack> attack;
    std::int64_t aggroAfter;
  };
  // The hare goes from 0 to 5, while the brushwolf reads 6 and keeps its own range. An Attack of 0
  // to 0 counts as unable to fight, just like having no Attack at all.
  const Case cases[] = {
      {"meadow_hare", Attack{2, 4, 0, 0.0}, 5},
      {"brushwolf", Attack{4, 8, 0, 0.0}, 6},
      {"training_dummy", Attack{0, 0, 0, 0.0}, 0},
      {"meadow_hare", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.card) + (c.attack ? "" : " without attack"));
    const Entity creature = creatureAt(*bridge, c.card, offset(heroTile(*bridge), 3));
    if (c.attack) {
      bridge->world.setComponent(*c.attack, creature);
    } else {
      bridge->world.removeComponent<Attack>(creature);
    }
    bridge->aggravate(creature);
    EXPECT_EQ(aggro(creature), c.aggroAfter);
    bridge->world.destroyEntity(creature);
  }
}

TEST_F(Fighting, WearSpeaksOnlyWhenAPointIsTaken) {
  struct Case {
    const char* name;
    std::int64_t wearMax;
    std::int64_t wearBefore;
    std::int64_t wearAfter;
    std::optional<std::string> line;
    bool broken;
  };
  // The warning comes when wear arrives at a tenth of the maximum: 4 to 3 of 30 warns, 10 to 9
  // does not. With a maximum of 9 the last point takes the piece to 0, and only the message about
  // breaking appears. A piece at 0 loses nothing more and stays silent, so the break is announced
  // once.
  const Case cases[] = {
      {"an ordinary point", 30, 10, 9, std::nullopt, false},
      {"down to a tenth", 30, 4, 3, "Your Dagger is badly worn.", false},
      {"the last point", 30, 1, 0, "Your Dagger has broken! Repair it at the right workstation.", true},
      {"already broken", 30, 0, 0, std::nullopt, false},
      {"never wears", 0, 0, 0, std::nullopt, false},
      {"tiny piece at its tenth", 9, 1, 0, "Your Dagger has broken! Repair it at the right workstation.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Equippable piece(EquipSlot::weapon, 0, 0, 0, 0, {}, {}, c.wearMax);
    piece.wearCurrent = c.wearBefore;
    const Entity dagger = equip("dagger", EquipSlot::weapon, piece);
    bridge->discardSceneEvents();
    const std::size_t linesBefore = bridge->hero->journal.size();

    bridge->wearItem(EquipSlot::weapon);
    EXPECT_EQ(worn(dagger).wearCurrent, c.wearAfter);
    if (c.line) {
      ASSERT_EQ(bridge->hero->journal.size(), linesBefore + 1);
      EXPECT_EQ(bridge->hero->journal.back().text, *c.line);
      EXPECT_EQ(bridge->hero->journal.back().kind, JournalKind::warning);
    } else {
      EXPECT_EQ(bridge->hero->journal.size(), linesBefore);
    }
    // The broken message is a separate, shorter text beside the journal line. It is empty in every
    // other row, which relies on the events being discarded before each call.
    EXPECT_EQ(bridge->pendingItemBrokenMessages(),
              c.broken ? std::vector<std::string>{"Dagger has broken!"} : std::vector<std::string>{});
  }
  // With nothing in the slot the call only has to return.
  bridge->equipped().clear();
  bridge->wearItem(EquipSlot::weapon);
}

// ---- Creatures striking the hero ----

class CreatureBlows : public Fighting {
 protected:
  Entity striker(const std::string& card, std::int64_t blow) {
    // Every striker stands on the same tile beside the hero, so tests that loop over creatures
    // destroy each one before making the next. The Attack set below replaces the card's own, with
    // equal bounds for a fixed blow and no critical chance.
    const Entity creature = creatureAt(*bridge, card, offset(heroTile(*bridge), 1));
    bridge->world.setComponent(Attack{blow, blow, 0, 0.0}, creature);
    return creature;
  }
  TileCoord strikerTile(Entity creature) const { return bridge->world.getComponent<Position>(creature)->tile; }
};

TEST_F(CreatureBlows, ArmourTakesItsShareAndMayLeaveNothing) {
  struct Case {
    std::int64_t blow;
    std::int64_t armour;
    std::int64_t taken;
  };
  // Armour lowers a blow of 3 to 2 at 10. A blow of 1 still lands in full against 30 and comes to
  // nothing against 90.
  const Case cases[] = {{10, 0, 10}, {3, 10, 2}, {1, 30, 1}, {1, 90, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.blow << " against armour " << c.armour);
    bridge->world.setComponent(Health{100, 100}, body());
    bridge->equipped().clear();
    const Entity armour =
        equip("leather_armor", EquipSlot::body, Equippable(EquipSlot::body, 0, 0, c.armour, 0, {}, {}, 100));
    const Entity wolf = striker("brushwolf", c.blow);
    bridge->discardSceneEvents();
    // A copy moved on by hand through the draws a blow makes, with the same calls in the same
    // order. It matches the world's generator afterwards only if the blow drew nothing further.
    SeededRNG expected = bridge->world.rng;
    expected.nextInt(c.blow, c.blow);
    expected.nextDouble();  // the dodge at DEX 0

    bridge->creatureAttackPlayer(wolf, strikerTile(wolf));
    EXPECT_EQ(health(body()), 100 - c.taken);
    ASSERT_EQ(bridge->pendingCreatureAttacks.size(), 1u);
    // The event carries the damage after armour and not the strength of the blow, and it is sent
    // even when that damage is 0.
    EXPECT_EQ(bridge->pendingCreatureAttacks[0], (CreatureAttackEvent{wolf, c.taken, strikerTile(wolf), std::nullopt}));
    if (c.taken == 0) {
      // No blow, no wear: not even the draw of the piece to wear.
      EXPECT_EQ(bridge->world.rng, expected);
      EXPECT_EQ(worn(armour).wearCurrent, 100);
    }
    bridge->world.destroyEntity(wolf);
  }
}

TEST_F(CreatureBlows, NimbleHeroesDodgeAndTrainingCreaturesNeverFinish) {
  // At this DEX every blow is dodged, so the loop needs no steering of the generator. Each dodge
  // still sends an event, with damage 0 and a note.
  setStats(0, 1000);
  const Entity wolf = striker("brushwolf", 8);
  for (int i = 0; i < 20; ++i) bridge->creatureAttackPlayer(wolf, strikerTile(wolf));
  EXPECT_EQ(health(body()), 100);
  ASSERT_EQ(bridge->pendingCreatureAttacks.size(), 20u);
  for (const auto& event : bridge->pendingCreatureAttacks) {
    EXPECT_EQ(event.damage, 0);
    EXPECT_EQ(event.note, "Dodge");
  }

  setStats(0, 0);
  bridge->discardSceneEvents();
  const Entity rat = striker("sparring_rat", 50);
  // Of the blow of 50 only 9 points are taken, since the rat must leave the hero at 1. The second
  // blow finds health at 1 and takes 0, and both events report what was really taken.
  bridge->world.setComponent(Health{10, 100}, body());
  bridge->creatureAttackPlayer(rat, strikerTile(rat));
  EXPECT_EQ(health(body()), 1);
  bridge->creatureAttackPlayer(rat, strikerTile(rat));
  EXPECT_EQ(health(body()), 1);
  ASSERT_EQ(bridge->pendingCreatureAttacks.size(), 2u);
  EXPECT_EQ(bridge->pendingCreatureAttacks[0].damage, 9);
  EXPECT_EQ(bridge->pendingCreatureAttacks[1].damage, 0);

  // A creature with nothing to strike with does nothing at all.
  const Entity dummy = creatureAt(*bridge, "training_dummy", offset(heroTile(*bridge), -1));
  bridge->discardSceneEvents();
  // An arbitrary mark that shows whether the call writes the time. The dummy comes from creatureAt
  // because striker() would give it an Attack.
  bridge->hero->lastDamageTakenTime = -100;
  bridge->creatureAttackPlayer(dummy, strikerTile(dummy));
  EXPECT_TRUE(bridge->pendingCreatureAttacks.empty());
  EXPECT_EQ(bridge->hero->lastDamageTakenTime, -100);
}

TEST_F(CreatureBlows, PoisonStacksGrowWithTheCreaturesLevel) {
  struct Case {
    std::int64_t level;
    std::int64_t armour;
    std::int64_t stacks;
  };
  // The last case's blow is turned away entirely: poison still takes.
  const Case cases[] = {{1, 0, 1}, {11, 0, 1}, {12, 0, 2}, {18, 0, 3}, {60, 0, 5}, {6, 90, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.level);
    // Poison from the row before would otherwise still be on the hero and mix with the stacks
    // counted here.
    bridge->world.removeComponent<StatusEffects>(body());
    bridge->world.setComponent(Health{100, 100}, body());
    bridge->equipped().clear();
    if (c.armour > 0) {
      equip("leather_armor", EquipSlot::body, Equippable(EquipSlot::body, 0, 0, c.armour));
    }
    const Entity spider = striker("moss_spider", 1);
    // Works on a copy of the component, so the new level and the certain poison take effect only
    // through setComponent below.
    auto info = *bridge->world.getComponent<CreatureInfo>(spider);
    info.level = c.level;
    info.poisonChance = 1.0;
    bridge->world.setComponent(info, spider);

    bridge->creatureAttackPlayer(spider, strikerTile(spider));
    const auto statuses = bridge->world.getComponent<StatusEffects>(body());
    ASSERT_TRUE(statuses);
    ASSERT_EQ(statuses->active.size(), 1u);
    EXPECT_EQ(statuses->active[0], (StatusEffect{"poisoned", 10, c.stacks}));
    EXPECT_TRUE(journalEndsWith(*bridge, "You have been poisoned!"));
    bridge->world.destroyEntity(spider);
  }
}

TEST_F(CreatureBlows, OnlyBossesAndLegendsAreRememberedAsTheSlayer) {
  struct Case {
    const char* card;
    std::optional<std::string> hurtBy;
    bool holdsBossMusic;
  };
  const Case cases[] = {
      {"lantern_warden", "The Lantern Warden", true},
      {"old_bristleback", "Old Bristleback", true},
      {"brushwolf", std::nullopt, false},
  };
  setStats(0, 1000);  // every blow dodged: the names are noted before the dodge
  bridge->gameTime = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    // A name left from an earlier blow. The brushwolf row shows that an ordinary creature clears
    // it instead of leaving the old one standing.
    bridge->hero->lastHurtBy = "Someone";
    bridge->hero->bossFightUntil = 0;
    const Entity creature = striker(c.card, 5);
    bridge->creatureAttackPlayer(creature, strikerTile(creature));
    EXPECT_EQ(bridge->hero->lastHurtBy, c.hurtBy);
    EXPECT_EQ(bridge->hero->bossFightUntil, c.holdsBossMusic ? 50 + GameBridge::bossMusicHold : 0);
    // The time is set for the brushwolf as well, and although the blow was dodged and took no
    // health.
    EXPECT_EQ(bridge->hero->lastDamageTakenTime, 50);
    bridge->world.destroyEntity(creature);
  }
}

TEST_F(CreatureBlows, AShieldBlocksAQuarterThroughAndOnlyWhenWhole) {
  setSkills(100, 100, 100);  // parrying at the cap takes no practice roll
  const Entity shield =
      equip("wooden_shield", EquipSlot::shield, Equippable(EquipSlot::shield, 0, 0, 0, 0, {}, {}, 60));
  const Entity wolf = striker("brushwolf", 8);
  // Draws: the roll, the dodge (DEX 0), the block, then the piece to wear:
  // index 0, the empty head slot, so only the block wears the shield.
  advanceUntil(bridge->world.rng, [](SeededRNG& r) {
    r.nextInt(8, 8);
    r.nextDouble();
    if (!(r.nextDouble() < 0.3)) return false;
    return r.nextInt(0, 2) == 0;
  });
  bridge->creatureAttackPlayer(wolf, strikerTile(wolf));
  // A quarter of the blow of 8 gets through, so health falls from 100 to 98.
  EXPECT_EQ(health(body()), 98);
  ASSERT_EQ(bridge->pendingCreatureAttacks.size(), 1u);
  EXPECT_EQ(bridge->pendingCreatureAttacks[0].damage, 2);
  EXPECT_EQ(bridge->pendingCreatureAttacks[0].note, "Block");
  EXPECT_EQ(worn(shield).wearCurrent, 59);

  // A broken shield neither blocks nor trains: no practice or block draw.
  Equippable broken = worn(shield);
  broken.wearCurrent = 0;
  bridge->world.setComponent(broken, shield);
  // Parrying is now below the cap, so a practice roll would take a draw and the comparison of
  // generators would fail if the broken shield still trained.
  setSkills(100, 100, 50);
  bridge->discardSceneEvents();
  SeededRNG expected = bridge->world.rng;
  expected.nextInt(8, 8);
  expected.nextDouble();
  // The draw for the piece to wear remains, because the blow lands. It follows the dodge directly,
  // with no block draw between them.
  expected.nextInt(0, 2);
  bridge->creatureAttackPlayer(wolf, strikerTile(wolf));
  EXPECT_EQ(bridge->world.rng, expected);
  // Health was not reset after the first blow: 98 less the full 8.
  EXPECT_EQ(health(body()), 90);
  EXPECT_EQ(bridge->pendingCreatureAttacks[0].note, std::nullopt);
}

}  // namespace
}  // namespace tolvex
