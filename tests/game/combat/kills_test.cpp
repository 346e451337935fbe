/*
 * Checks what happens when a creature dies: who gets credit, and which gold, items, journal lines,
 * banners and chronicle entries follow. Damage is tallied per hero in the creature's Contributors
 * component; killParticipants turns the tally into the heroes to reward, and killCreature pays
 * them and removes the body. The gold, drop, loot and quality steps are also called on their own,
 * with fixed inputs. Many tests compare the world's random generator with a copy advanced by hand,
 * which fixes how many draws a step may take. Bridge calls work for the current hero, so tests
 * wrap them in acting to speak for another one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "content/harvest_definition.h"
#include "game/combat/combat_fixture.h"

namespace tolvex {
namespace {

using namespace testing;

// Each test gets its own world with one hero, `first`, who is the current hero and stands on a
// cleared patch around `centre`. Further heroes come from join.
class Kills : public ::testing::Test {
 protected:
  void SetUp() override {
    centre = openPatch(*bridge, {12, 6}, 6);
    placeHero(*bridge, centre);
    first = bridge->hero;
    // Emptied so that tests can compare the whole list with the one entity they killed.
    bridge->recentPickups.clear();
  }

  // placeHero works on the current hero, so the newcomer has to be acting while it runs.
  // Afterwards `first` is the current hero again.
  std::shared_ptr<Hero> join(const std::string& name, TileCoord tile) {
    auto added = bridge->addHero(name, CharacterTemplate::warrior);
    bridge->acting(added, [&] { placeHero(*bridge, tile); });
    return added;
  }

  Entity creature(const std::string& card, TileCoord tile) { return creatureAt(*bridge, card, tile); }

  // Replaces the whole tally instead of adding to it, so a second call on the same creature starts
  // afresh. Each hero listed must have an entity, since its id is the key.
  void credit(Entity creature, const std::map<std::shared_ptr<Hero>, std::int64_t>& damage) {
    Contributors contributors;
    for (const auto& [who, amount] : damage) contributors.damage[who->entity->id] = amount;
    bridge->world.setComponent(contributors, creature);
  }

  // The component is read into a copy, so a change reaches the world only through setComponent.
  void edit(Entity creature, const std::function<void(CreatureInfo&)>& change) {
    auto info = *bridge->world.getComponent<CreatureInfo>(creature);
    change(info);
    bridge->world.setComponent(info, creature);
  }

  // A hero without a Gold component counts as having 0.
  std::int64_t goldOf(const Hero& who) const {
    const auto gold = bridge->world.getComponent<Gold>(*who.entity);
    return gold ? gold->amount : 0;
  }

  // Counts exact matches of the whole text, so a test can tell one line from a repeated one, or
  // show with 0 that a line never came.
  static std::int64_t linesOf(const Hero& who, const std::string& text) {
    return std::count_if(who.journal.begin(), who.journal.end(),
                         [&](const JournalEntry& entry) { return entry.text == text; });
  }

  static bool hasLine(const Hero& who, const std::string& text, JournalKind kind) {
    return std::any_of(who.journal.begin(), who.journal.end(),
                       [&](const JournalEntry& entry) { return entry.text == text && entry.kind == kind; });
  }

  std::vector<FloatingTextEvent> floats() const { return bridge->pendingFloatingTexts.events(); }

  // Filters one kind and keeps the chronicle's own order, so entries can be checked by index.
  std::vector<ChronicleEntry> chronicleOf(ChronicleEntry::Kind kind) const {
    std::vector<ChronicleEntry> out;
    for (const auto& entry : bridge->chronicle()) {
      if (entry.kind == kind) out.push_back(entry);
    }
    return out;
  }

  // packCount looks at the current hero's pack, hence the switch to `who` for the count.
  std::int64_t packOf(const std::shared_ptr<Hero>& who, const std::string& card) {
    return bridge->acting(who, [&] { return packCount(*bridge, card); });
  }

  // Initialised before SetUp runs, which needs the world to clear the patch and place the hero.
  std::unique_ptr<GameBridge> bridge = newWorld();
  TileCoord centre;
  std::shared_ptr<Hero> first;
};

// ---- Kill credit ----

TEST_F(Kills, NoteDamageCreditsEveryHitAndHoldsTheBossMusic) {
  auto bryn = join("Bryn", offset(centre, 0, 2));
  struct Case {
    const char* card;
    bool champion;
    bool holdsMusic;
  };
  const Case cases[] = {
      {"lantern_warden", false, true},   // boss
      {"old_bristleback", false, true},  // legend
      {"bandit_cutpurse", true, false},  // champions are no boss fight
      {"bandit_cutpurse", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.card) + (c.champion ? " champion" : ""));
    const Entity target = creature(c.card, offset(centre, 2, 0));
    if (c.champion) edit(target, [](CreatureInfo& info) { info.champion = true; });
    // Both timers go back to 0 for each case, or a boss in one row would make the next row look as
    // if it held the music too.
    first->bossFightUntil = 0;
    bryn->bossFightUntil = 0;
    bridge->gameTime = 100;

    // A hit for 0 is still credited, as 1, so a hero who only lands blocked hits is on the tally.
    bridge->noteDamage(0, target);
    auto tally = *bridge->world.getComponent<Contributors>(target);
    EXPECT_EQ(tally.damage, (std::map<EntityID, std::int64_t>{{first->entity->id, 1}}));
    EXPECT_EQ(tally.lastHitAt, 100);

    bridge->gameTime = 103;
    bridge->noteDamage(7, target);
    // A negative amount counts as 1 as well: 1 + 7 + 1 makes the 9 expected for the first hero,
    // while Bryn's 5 stays under his own id.
    bridge->noteDamage(-4, target);
    bridge->acting(bryn, [&] { bridge->noteDamage(5, target); });
    tally = *bridge->world.getComponent<Contributors>(target);
    EXPECT_EQ(tally.damage, (std::map<EntityID, std::int64_t>{{first->entity->id, 9}, {bryn->entity->id, 5}}));
    EXPECT_EQ(tally.lastHitAt, 103);
    // 117 is the last hit at 103 plus 14 seconds. A later hit pushes the end further out.
    EXPECT_EQ(first->bossFightUntil, c.holdsMusic ? 117 : 0);
    EXPECT_EQ(bryn->bossFightUntil, c.holdsMusic ? 117 : 0);
    bridge->world.destroyEntity(target);
  }

  // Not a creature, or a hero without a body: nothing is noted.
  const Entity body = *bryn->entity;
  bridge->noteDamage(5, body);
  EXPECT_FALSE(bridge->world.hasComponent<Contributors>(body));
  const Entity bandit = creature("bandit_cutpurse", offset(centre, 2, 0));
  // This hero was never added to the world and has no entity, so there is no id to credit. The
  // bandit is fresh, so even an empty tally would show.
  auto stranger = std::make_shared<Hero>("Nobody", CharacterTemplate::warrior);
  bridge->acting(stranger, [&] { bridge->noteDamage(5, bandit); });
  EXPECT_FALSE(bridge->world.hasComponent<Contributors>(bandit));
}

// For bosses, legends and champions a hero needs 3% of the damage or the killing blow, and
// distance and map do not matter. The threshold is inclusive: 3 of 100 qualifies, 2 of 100 does
// not. If nobody qualifies, the killer alone is returned with a damage of 1.
TEST_F(Kills, PersonalLootNeedsThreePercentOrTheKillingBlow) {
  // Far away and on another map: neither counts for a big fight.
  auto bryn = join("Bryn", offset(centre, 60, 0));
  bryn->currentMap = MapID::Map::cave;
  const auto stranger = std::make_shared<Hero>("Nobody", CharacterTemplate::warrior);
  // An id that belongs to no joined hero. Its 98 points still count towards the total, so the
  // first hero's 2 stay at 2% and the reward falls back to the killer.
  stranger->entity = Entity{999999};

  using Expected = std::vector<std::pair<std::shared_ptr<Hero>, std::int64_t>>;
  struct Case {
    const char* name;
    const char* card;
    std::map<std::shared_ptr<Hero>, std::int64_t> damage;
    std::shared_ptr<Hero> killer;
    Expected expected;
  };
  const Case cases[] = {
      {"97 and 3", "lantern_warden", {{first, 97}, {bryn, 3}}, first, {{first, 97}, {bryn, 3}}},
      {"98 and 2", "lantern_warden", {{first, 98}, {bryn, 2}}, first, {{first, 98}}},
      {"98 and 2, legend", "old_bristleback", {{first, 98}, {bryn, 2}}, first, {{first, 98}}},
      {"small share but the killing blow", "lantern_warden", {{first, 98}, {bryn, 2}}, bryn, {{first, 98}, {bryn, 2}}},
      {"killer who never hit", "lantern_warden", {{first, 100}}, bryn, {{first, 100}}},
      {"nobody qualifies", "lantern_warden", {{first, 2}, {stranger, 98}}, bryn, {{bryn, 1}}},
      {"no contributors", "lantern_warden", {}, first, {{first, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Entity target = creature(c.card, offset(centre, 1, 0));
    // With an empty map the component is left off, which tests a creature that has no tally at all
    // rather than an empty one.
    if (!c.damage.empty()) credit(target, c.damage);
    // The current hero counts as the killer, so acting picks who struck the last blow.
    const auto participants = bridge->acting(c.killer, [&] { return bridge->killParticipants(target, centre); });
    Expected got;
    for (const auto& p : participants) got.emplace_back(p.hero, p.damage);
    EXPECT_EQ(got, c.expected);
    bridge->world.destroyEntity(target);
  }

  // A champion gives personal loot too.
  const Entity champion = creature("bandit_cutpurse", offset(centre, 1, 0));
  edit(champion, [](CreatureInfo& info) { info.champion = true; });
  credit(champion, {{first, 97}, {bryn, 3}});
  EXPECT_EQ(bridge->killParticipants(champion, centre).size(), 2u);
}

// Ordinary creatures use another rule than bosses: a hero shares the kill by having dealt damage
// and being alive, on the same map and within 24 tiles. The distance is counted along both axes,
// so an offset of (10, 14) is 24 and joins, while (10, 15) is 25 and does not.
TEST_F(Kills, SharedKillTakesTheLivingHeroesNearby) {
  auto bryn = join("Bryn", offset(centre, 2, 2));
  struct Case {
    const char* name;
    std::function<void()> place;
    std::int64_t brynDamage;
    bool brynJoins;
  };
  const Case cases[] = {
      {"24 tiles away", [&] { placeHero(*bridge, offset(centre, 10, 14)); }, 10, true},
      {"25 tiles away", [&] { placeHero(*bridge, offset(centre, 10, 15)); }, 10, false},
      {"on another map", [&] { bryn->currentMap = MapID::Map::cave; }, 10, false},
      {"without a position", [&] { bridge->world.removeComponent<Position>(*bryn->entity); }, 10, false},
      {"dead",
       [&] {
         bridge->world.setComponent(Health{0, 30}, *bryn->entity);
       },
       10, false},
      {"no damage", [] {}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the previous case, which may have moved Bryn, taken his position or set his health to
    // 0.
    bridge->acting(bryn, [&] { placeHero(*bridge, offset(centre, 2, 2)); });
    bridge->world.setComponent(Health{30, 30}, *bryn->entity);
    // The case's change runs with Bryn as the current hero, because placeHero moves whoever is
    // acting.
    bridge->acting(bryn, c.place);
    const Entity target = creature("bandit_cutpurse", offset(centre, 1, 0));
    // In the last case Bryn stands close by but is credited with 0, which shows that an entry
    // without damage earns no share.
    credit(target, {{first, 10}, {bryn, c.brynDamage}});
    const auto participants = bridge->killParticipants(target, centre);
    ASSERT_EQ(participants.size(), c.brynJoins ? 2u : 1u);
    EXPECT_EQ(participants[0].hero, first);
    if (c.brynJoins) {
      EXPECT_EQ(participants[1].hero, bryn);
    }

    // When only a hero who cannot share it hit the creature, the killer
    // stands alone with 1.
    if (c.brynDamage > 0) {
      // This replaces the earlier tally, so the first hero now has no damage of his own and can
      // only appear as the killer.
      credit(target, {{bryn, c.brynDamage}});
      const auto alone = bridge->killParticipants(target, centre);
      ASSERT_EQ(alone.size(), 1u);
      EXPECT_EQ(alone[0].hero, c.brynJoins ? bryn : first);
      EXPECT_EQ(alone[0].damage, c.brynJoins ? c.brynDamage : 1);
    }
    bridge->world.destroyEntity(target);
  }

  // A creature in a cave counts the hero whose level holds it.
  bridge->acting(bryn, [&] { placeHero(*bridge, offset(centre, 2, 2)); });
  // The cave needs both facts set: Bryn's current map, and the creature in his list of cave
  // entities. The first hero dealt the same damage but stays on the overworld, so he is left out
  // although he is the killer.
  bryn->currentMap = MapID::Map::cave;
  const Entity caveBat = creature("bandit_cutpurse", offset(centre, 1, 0));
  bridge->world.setComponent(MapID{MapID::Map::cave}, caveBat);
  bryn->currentCaveEntities.push_back(caveBat);
  credit(caveBat, {{first, 10}, {bryn, 10}});
  const auto cave = bridge->killParticipants(caveBat, centre);
  ASSERT_EQ(cave.size(), 1u);
  EXPECT_EQ(cave[0].hero, bryn);
}

// The bonus is 1 + 0.25 × (members - 1) and never below 1, so 3 members give 1.5. The smallest
// integer is included because subtracting 1 from it would overflow. Quarters are exact in binary,
// so plain equality works.
TEST(KillCredit, FellowshipBonusGrowsAQuarterPerAlly) {
  const std::pair<std::int64_t, double> cases[] = {
      {std::numeric_limits<std::int64_t>::min(), 1.0}, {-3, 1.0}, {0, 1.0}, {1, 1.0}, {2, 1.25}, {3, 1.5}, {4, 1.75}};
  for (const auto& [members, bonus] : cases) {
    SCOPED_TRACE(members);
    EXPECT_EQ(GameBridge::fellowshipBonus(members), bonus);
  }
}

TEST_F(Kills, LootRecipientIsWeightedByDamage) {
  auto bryn = join("Bryn", offset(centre, 2, 2));
  const auto before = bridge->world.rng;
  // A single candidate is returned without touching the generator, which keeps solo kills from
  // using up a random number.
  EXPECT_EQ(bridge->lootRecipient({{bryn, 5}}), bryn);
  EXPECT_EQ(bridge->world.rng, before);  // one hero: no draw

  int firstPicks = 0;
  for (int i = 0; i < 4000; ++i) {
    if (bridge->lootRecipient({{first, 3}, {bryn, 1}}) == first) ++firstPicks;
  }
  // Weights of 3 to 1 give 3000 expected picks out of 4000. The standard deviation is about 27, so
  // a margin of 150 leaves little room for a chance failure.
  EXPECT_GT(firstPicks, 2850);
  EXPECT_LT(firstPicks, 3150);
}

// ---- Kill rewards ----

TEST_F(Kills, SlayingLineNamesOnlyBossesAndLegendsBare) {
  struct Case {
    const char* card;
    bool champion;
    bool nameless;
    const char* line;
  };
  const Case cases[] = {
      {"bandit_cutpurse", false, false, "You have slain the Bandit Cutpurse."},
      {"bandit_cutpurse", true, false, "You have slain the Champion Bandit Cutpurse."},
      {"bandit_cutpurse", false, true, "You have slain the creature."},
      {"lantern_warden", false, false, "You have slain The Lantern Warden."},
      {"old_bristleback", false, false, "You have slain Old Bristleback."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Entity target = creature(c.card, offset(centre, 1, 0));
    if (c.champion) {
      edit(target, [](CreatureInfo& info) { info.champion = true; });
      // Setting the champion flag does not rename the creature, so the test gives it the champion
      // name itself.
      bridge->world.setComponent(Name{"Champion Bandit Cutpurse"}, target);
    }
    // Without a Name the line falls back to "the creature".
    if (c.nameless) bridge->world.removeComponent<Name>(target);
    credit(target, {{first, 5}});
    first->currentTarget = target;
    bridge->recentPickups.clear();

    bridge->killCreature(target, offset(centre, 1, 0));
    EXPECT_TRUE(hasLine(*first, c.line, JournalKind::combat));
    EXPECT_FALSE(bridge->world.isAlive(target));
    // The killed entity is recorded once in recentPickups, and the hero's target is cleared so
    // that it does not point at a dead entity.
    EXPECT_EQ(bridge->recentPickups, std::vector<Entity>{target});
    EXPECT_FALSE(first->currentTarget);
  }
}

// The dummy is removed like any other kill and lets go of the target, but it gives no gold and no
// items, and it writes one line of its own in place of the slaying line.
TEST_F(Kills, TrainingDummyIsKnockedDownWithoutReward) {
  const Entity dummy = creature("training_dummy", offset(centre, 1, 0));
  credit(dummy, {{first, 5}});
  first->currentTarget = dummy;
  const auto gold = goldOf(*first);
  const auto packSize = first->inventory.size();
  const auto journalSize = first->journal.size();

  bridge->killCreature(dummy, offset(centre, 1, 0));
  ASSERT_EQ(first->journal.size(), journalSize + 1);
  EXPECT_EQ(first->journal.back().text, "You knock the Training Dummy down. It will be back on its feet shortly.");
  EXPECT_EQ(first->journal.back().kind, JournalKind::combat);
  EXPECT_EQ(goldOf(*first), gold);
  EXPECT_EQ(first->inventory.size(), packSize);
  EXPECT_FALSE(first->currentTarget);
  EXPECT_FALSE(bridge->world.isAlive(dummy));
  EXPECT_EQ(bridge->recentPickups, std::vector<Entity>{dummy});
}

TEST_F(Kills, SummonsAreDismissedAndHeroBodiesAreNeverKilled) {
  auto bryn = join("Bryn", offset(centre, 2, 2));
  const Entity wolf = creature("bandit_cutpurse", offset(centre, 1, 0));
  // This component ties the bandit to a hero as its summoner. The kill then ends the creature
  // without a slaying line or gold, even though damage was credited.
  bridge->world.setComponent(Summoned{first->entity->id, first->name, false}, wolf);
  credit(wolf, {{first, 5}});
  const auto gold = goldOf(*first);
  bridge->killCreature(wolf, offset(centre, 1, 0));
  EXPECT_FALSE(bridge->world.isAlive(wolf));
  EXPECT_EQ(linesOf(*first, "You have slain the Bandit Cutpurse."), 0);
  EXPECT_EQ(goldOf(*first), gold);

  // A hero's fall is the death rules' business, whoever's body it is.
  for (const auto& who : {first, bryn}) {
    SCOPED_TRACE(who->name);
    const Entity body = *who->entity;
    const auto journalSize = who->journal.size();
    bridge->recentPickups.clear();
    // The call must return before it changes anything: the body keeps its position, no journal
    // line is added and nothing is recorded as picked up.
    bridge->killCreature(body, centre);
    EXPECT_TRUE(bridge->world.isAlive(body));
    EXPECT_TRUE(bridge->world.hasComponent<Position>(body));
    EXPECT_EQ(who->journal.size(), journalSize);
    EXPECT_TRUE(bridge->recentPickups.empty());
  }

  // Killed twice: the second time nothing happens.
  const Entity bandit = creature("bandit_cutpurse", offset(centre, 1, 0));
  bridge->killCreature(bandit, centre);
  const auto journalSize = first->journal.size();
  // The handle now refers to a dead entity, so a second kill in the same moment cannot pay twice.
  bridge->killCreature(bandit, centre);
  EXPECT_EQ(first->journal.size(), journalSize);
}

TEST_F(Kills, SharedKillSplitsOneGoldDraw) {
  auto bryn = join("Bryn", offset(centre, 2, 2));
  auto cato = join("Cato", offset(centre, -2, 2));
  const Entity bandit = creature("bandit_cutpurse", offset(centre, 1, 0));
  // Equal bounds take the chance out of the gold draw, so the shares can be checked to the coin.
  edit(bandit, [](CreatureInfo& info) {
    info.goldMin = 10;
    info.goldMax = 10;
  });
  // The damage is uneven on purpose: 10, 1 and 1 still lead to equal shares, since gold is split
  // by head and not by damage.
  credit(bandit, {{first, 10}, {bryn, 1}, {cato, 1}});
  const std::map<std::shared_ptr<Hero>, std::int64_t> before{
      {first, goldOf(*first)}, {bryn, goldOf(*bryn)}, {cato, goldOf(*cato)}};
  // Clears floating texts left by the setup, so the count below covers this kill alone.
  bridge->discardSceneEvents();

  // 1.5 × 10 for three heroes: 5 each.
  bridge->killCreature(bandit, offset(centre, 1, 0));
  for (const auto& [who, gold] : before) {
    SCOPED_TRACE(who->name);
    EXPECT_EQ(goldOf(*who), gold + 5);
    EXPECT_EQ(linesOf(*who, "Your share of the spoils: 5 gold."), 1);
    EXPECT_EQ(linesOf(*who, "You have slain the Bandit Cutpurse."), 1);
  }
  const auto texts = floats();
  EXPECT_EQ(std::count(texts.begin(), texts.end(),
                       FloatingTextEvent{"+5 gold", offset(centre, 1, 0), FloatingTextStyle::gold}),
            1);
  EXPECT_TRUE(chronicleOf(ChronicleEntry::Kind::slay).empty());  // ordinary creatures are not chronicled
}

// The drawn amount is scaled, rounded, then split with the share rounded up, so two heroes get 3
// each out of 5. A champion triples it (4 becomes 12), and the swift pace turns 5 into 7.5 and
// then 8. A reversed range of 3 to 1 pays 3. An empty list of recipients pays the current hero.
TEST_F(Kills, KillGoldIsScaledSplitAndRoundedUp) {
  auto bryn = join("Bryn", offset(centre, 2, 2));
  struct Case {
    const char* name;
    std::int64_t goldMin;
    std::int64_t goldMax;
    bool champion;
    WorldPace pace;
    double scale;
    std::int64_t split;
    std::vector<std::shared_ptr<Hero>> to;
    std::int64_t share;  // 0: no gold at all
  };
  const Case cases[] = {
      {"two heroes share 5", 5, 5, false, WorldPace::standard, 1.0, 2, {first, bryn}, 3},
      {"solo", 10, 10, false, WorldPace::standard, 1.0, 1, {first}, 10},
      {"champion", 4, 4, true, WorldPace::standard, 1.0, 1, {first}, 12},
      {"swift pace rounds half up", 5, 5, false, WorldPace::swift, 1.0, 1, {first}, 8},
      {"reversed range", 3, 1, false, WorldPace::standard, 1.0, 1, {first}, 3},
      {"nobody named: the current hero", 6, 6, false, WorldPace::standard, 1.0, 1, {}, 6},
      {"no gold", 0, 0, false, WorldPace::standard, 1.0, 1, {first}, 0},
      {"negative gold", -9, -2, false, WorldPace::standard, 1.0, 1, {first}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bridge->pace = c.pace;
    bridge->discardSceneEvents();
    CreatureInfo info;
    info.goldMin = c.goldMin;
    info.goldMax = c.goldMax;
    info.champion = c.champion;
    const auto firstGold = goldOf(*first);
    const auto brynGold = goldOf(*bryn);
    const auto rngBefore = bridge->world.rng;
    const auto journalSize = first->journal.size();

    bridge->awardKillGold(&info, c.scale, c.split, centre, c.to);
    // Bryn gains gold only in the row that names him, so his purse also shows that nobody else is
    // paid by mistake.
    const bool brynPaid = std::find(c.to.begin(), c.to.end(), bryn) != c.to.end();
    EXPECT_EQ(goldOf(*first), firstGold + c.share);
    EXPECT_EQ(goldOf(*bryn), brynGold + (brynPaid ? c.share : 0));
    std::vector<JournalEntry> expectedLines;
    if (c.split >= 2 && c.share > 0) {
      // The counter is read after the payment, when it holds the id of the line just written. The
      // share line appears only when the gold was split between two or more.
      expectedLines.push_back(JournalEntry{static_cast<std::int64_t>(first->journalCounter),
                                           "Your share of the spoils: " + std::to_string(c.share) + " gold.",
                                           JournalKind::loot, 0});
    }
    EXPECT_EQ(std::vector<JournalEntry>(first->journal.begin() + static_cast<std::ptrdiff_t>(journalSize),
                                        first->journal.end()),
              expectedLines);
    if (c.share > 0) {
      // One floating text shows the share, not the total, and it appears once even when two heroes
      // are paid.
      EXPECT_EQ(
          floats(),
          (std::vector<FloatingTextEvent>{{"+" + std::to_string(c.share) + " gold", centre, FloatingTextStyle::gold}}));
    } else {
      EXPECT_TRUE(floats().empty());
    }
    if (c.goldMax <= 0) {
      // Without gold to give, the step takes no random number, so later draws are the same as if
      // it had not run.
      EXPECT_EQ(bridge->world.rng, rngBefore);
    }
  }
  // A creature without info gives nothing. No scene events are discarded before this check, which
  // works because the last row of the table left no floating text.
  bridge->awardKillGold(nullptr, 1.0, 1, centre, {first});
  EXPECT_TRUE(floats().empty());
}

// Each output is rolled on its own, once per round, and a champion gets two rounds. The amounts
// are added up per card before they are handed out, so 1 + 2 hides become one line, "You loot 3
// Raw Hide."
TEST_F(Kills, DropsRollPerRoundAndAddUpPerCard) {
  auto bryn = join("Bryn", offset(centre, 2, 2));
  using Output = HarvestDefinition::HarvestOutput;
  struct Case {
    const char* name;
    std::vector<Output> outputs;
    bool champion;
    WorldPace pace;
    double chanceScale;
    std::vector<GameBridge::Participant> to;
    int draws;  // weighted recipient picks not counted
    std::int64_t firstHides;
    std::int64_t brynHides;
  };
  // A missing chance means a sure drop. A chance of 1 or more takes no draw: 0.5 × 1.5 is 0.75,
  // and the swift pace lifts it past 1. A chance of 0 still takes its draw. In the last row the
  // drop is certain, so its one draw is the choice between heroes weighted 0 and 4, which can only
  // fall on Bryn.
  const Case cases[] = {
      {"sure drop", {{"hide", 1, std::nullopt}}, false, WorldPace::standard, 1.0, {{first, 1}}, 0, 1, 0},
      {"champion rolls twice", {{"hide", 1, 1.0}}, true, WorldPace::standard, 1.0, {{first, 1}}, 0, 2, 0},
      {"one card twice in a round",
       {{"hide", 1, 1.0}, {"hide", 2, 1.0}},
       false,
       WorldPace::standard,
       1.0,
       {{first, 1}},
       0,
       3,
       0},
      {"raised past 1 takes no draw", {{"hide", 1, 0.5}}, false, WorldPace::swift, 1.5, {{first, 1}}, 0, 1, 0},
      {"never", {{"hide", 1, 0.0}}, false, WorldPace::standard, 1.0, {{first, 1}}, 1, 0, 0},
      {"to the hero with the damage",
       {{"hide", 2, 1.0}},
       false,
       WorldPace::standard,
       1.0,
       {{first, 0}, {bryn, 4}},
       1,
       0,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bridge->pace = c.pace;
    HarvestDefinition drops;
    drops.outputs = c.outputs;
    CreatureInfo info;
    info.champion = c.champion;
    const auto firstBefore = packOf(first, "hide");
    const auto brynBefore = packOf(bryn, "hide");
    // A copy of the generator moves on by the expected number of draws. Equality afterwards
    // catches an extra draw as well as a missing one.
    auto expectedRng = bridge->world.rng;
    for (int i = 0; i < c.draws; ++i) expectedRng.next();

    bridge->awardKillDrops(&drops, &info, c.chanceScale, c.to, centre);
    EXPECT_EQ(packOf(first, "hide"), firstBefore + c.firstHides);
    EXPECT_EQ(packOf(bryn, "hide"), brynBefore + c.brynHides);
    EXPECT_EQ(bridge->world.rng, expectedRng);
    if (c.firstHides > 0) {
      EXPECT_EQ(first->journal.back().text, "You loot " + std::to_string(c.firstHides) + " Raw Hide.");
    }
  }
}

TEST_F(Kills, AwardLootNamesWhatWasFound) {
  struct Case {
    const char* card;
    JournalKind kind;
    FloatingTextStyle style;
  };
  const Case cases[] = {
      {"hide", JournalKind::loot, FloatingTextStyle::loot},
      {"heartwood", JournalKind::quest, FloatingTextStyle::gold},    // tagged rare
      {"scroll_mend", JournalKind::quest, FloatingTextStyle::gold},  // spells are rare finds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    bridge->discardSceneEvents();
    const auto before = packCount(*bridge, c.card);
    const std::string name = bridge->content.card(c.card)->name;
    // The arguments are card, amount, level, whether a boss dropped it, and the place for the
    // floating text.
    bridge->awardLoot(c.card, 3, 1, false, centre);
    EXPECT_EQ(packCount(*bridge, c.card), before + 3);
    EXPECT_EQ(first->journal.back(), (JournalEntry{first->journal.back().id, "You loot 3 " + name + ".", c.kind, 0}));
    EXPECT_EQ(floats(), (std::vector<FloatingTextEvent>{{"+3 " + name, centre, c.style}}));
  }

  const auto journalSize = first->journal.size();
  // An unknown card or an amount of 0 is ignored without a journal line.
  bridge->awardLoot("no_such_card", 3, 1, false, centre);
  bridge->awardLoot("hide", 0, 1, false, centre);
  EXPECT_EQ(first->journal.size(), journalSize);

  // A boss's equipment is always magic, and its great finds are not
  // chronicled; at level 500 every magic item is legendary.
  bridge->awardLoot("iron_sword", 3, 500, true, centre);
  // Equipment is handed out piece by piece, so an amount of 3 gives three lines and three slots,
  // each with its own quality.
  EXPECT_EQ(linesOf(*first, "You loot a Legendary Iron Sword!"), 3);
  EXPECT_TRUE(chronicleOf(ChronicleEntry::Kind::find).empty());
  std::int64_t legendary = 0;
  for (const auto& slot : first->inventory) {
    if (slot.cardID == "iron_sword" && slot.qualityTier == 5) ++legendary;
  }
  EXPECT_EQ(legendary, 3);

  // Elsewhere each legendary find is chronicled, and plain ones are not.
  bridge->awardLoot("iron_sword", 12, 500, false, centre);
  // The three swords from the boss wrote the same text, so they are taken off the count.
  const auto finds = linesOf(*first, "You loot a Legendary Iron Sword!") - 3;
  EXPECT_GT(finds, 0);
  // Legendary and plain finds together make up the 12, so no other tier came up.
  EXPECT_EQ(finds + linesOf(*first, "You loot an Iron Sword."), 12);
  const auto chronicled = chronicleOf(ChronicleEntry::Kind::find);
  EXPECT_EQ(static_cast<std::int64_t>(chronicled.size()), finds);
  for (const auto& entry : chronicled) {
    EXPECT_EQ(entry.text, "Testland looted a Legendary Iron Sword!");
    EXPECT_EQ(entry.heroes, std::vector<std::string>{"Testland"});
  }
}

// The first draw decides whether the item is magic, with a chance of 0.22 at level 0 and 0.32 at
// level 20, capped at 0.6. The second draw u is raised by a bonus and compared with 0.6, 0.88 and
// 0.985. The bonuses in the table fit 0.002 per level, plus 0.35 for a boss: at level 50 that is
// 0.45, so Fine ends at u = 0.15. Shares are chance times width, such as 0.22 × 0.6 = 0.132.
TEST_F(Kills, MagicQualityFollowsTheThresholds) {
  struct Case {
    std::int64_t level;
    bool boss;
    std::array<double, 6> share;  // by tier
  };
  const Case cases[] = {
      // chance 0.22; tiers from u: 2 below 0.6, 3 below 0.88, 4 below 0.985
      {0, false, {0.78, 0, 0.132, 0.0616, 0.0231, 0.0033}},
      // chance 0.32; Superior or better from u ≥ 0.56
      {20, false, {0.68, 0, 0.1792, 0.0896, 0.0336, 0.0176}},
      // chance capped at 0.6; r = u + 0.2
      {100, false, {0.4, 0, 0.24, 0.168, 0.063, 0.129}},
      // always magic: Fine below u 0.15, Superior to 0.43, Masterwork to 0.535
      {50, true, {0, 0, 0.15, 0.28, 0.105, 0.465}},
  };
  constexpr int rolls = 20000;
  for (const auto& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + (c.boss ? " boss" : ""));
    std::array<int, 6> seen{};
    auto expectedRng = bridge->world.rng;
    for (int i = 0; i < rolls; ++i) {
      const auto tier = bridge->rollMagicQuality(c.level, c.boss);
      // Tier 1 is never rolled: an item is either plain, which is tier 0, or at least Fine, which
      // is tier 2.
      ASSERT_TRUE(tier == 0 || (tier >= 2 && tier <= 5)) << tier;
      ++seen[static_cast<std::size_t>(tier)];
      // A plain item takes one draw, a magic one two.
      expectedRng.next();
      // A boss item follows this count too: it takes the first draw even though the result is
      // always magic.
      if (tier > 0) expectedRng.next();
    }
    EXPECT_EQ(bridge->world.rng, expectedRng);
    for (std::size_t tier = 0; tier < 6; ++tier) {
      // With 20000 rolls the standard deviation of a share is at most about 0.0035, so 0.012
      // allows more than three of them.
      EXPECT_NEAR(static_cast<double>(seen[tier]) / rolls, c.share[tier], 0.012) << "tier " << tier;
    }
  }
}

// A tier of 0 or less, or a card such as hide that is neither worn nor consumed, leaves the item
// unchanged. Otherwise the tier is recorded, its name goes before the item's name and the values
// are scaled. Swords and rings of tier 4 or 5 also gain one random skill from a pool that depends
// on the item.
TEST_F(Kills, ApplyQualityScalesRenamesAndRecords) {
  struct Case {
    const char* card;
    std::int64_t tier;
    std::optional<std::string> crafter;
    bool takesQuality;
    std::set<std::string> skillPool;  // empty: no skill bonus is added
  };
  const Case cases[] = {
      {"iron_sword", 0, std::nullopt, false, {}},
      {"iron_sword", -2, std::nullopt, false, {}},
      {"iron_sword", 3, "Aric", true, {}},
      {"iron_sword", 4, std::nullopt, true, {"swordsmanship", "tactics"}},
      {"iron_ring", 5, std::nullopt, true, {"tactics", "magery", "healing", "parrying", "meditation"}},
      {"dusted_warden_shirt", 5, std::nullopt, true, {}},  // cloth takes no quality skill
      {"heal_potion", 2, std::nullopt, true, {}},
      {"hide", 3, std::nullopt, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.card) + " at tier " + std::to_string(c.tier));
    const Entity item = *bridge->spawnItemEntity(c.card);
    // Taken before the quality is applied, as the base from which the expected values are scaled.
    const auto equippable = bridge->world.getComponent<Equippable>(item);
    const auto consumable = bridge->world.getComponent<Consumable>(item);
    const std::string name = bridge->world.getComponent<Name>(item)->value;
    auto expectedRng = bridge->world.rng;
    // Only the choice of the bonus skill uses the generator, so an item with an empty pool must
    // leave it as it was.
    if (!c.skillPool.empty()) expectedRng.next();

    bridge->applyQuality(c.tier, item, c.crafter);
    EXPECT_EQ(bridge->world.rng, expectedRng);
    const auto quality = bridge->world.getComponent<ItemQuality>(item);
    ASSERT_EQ(quality.has_value(), c.takesQuality);
    // Clamping keeps a tier of -2 from reading outside the table of names.
    const std::string tierName(ItemQuality::names[ItemQuality::clampedTier(c.tier)]);
    EXPECT_EQ(bridge->world.getComponent<Name>(item)->value, c.takesQuality ? tierName + " " + name : name);
    if (quality) {
      EXPECT_EQ(quality->tier, c.tier);
      EXPECT_EQ(quality->crafter, c.crafter);
      EXPECT_FALSE(quality->crafterTitle);
    }

    if (equippable) {
      auto expected = c.takesQuality ? ItemQuality::scaled(*equippable, c.tier) : *equippable;
      auto got = *bridge->world.getComponent<Equippable>(item);
      // The one bonus skill drawn from the pool, by 5 or 10.
      std::set<std::string> raised;
      for (const auto& [skill, bonus] : got.skillBonus) {
        const auto old = expected.skillBonus.find(skill);
        // A skill the item did not have counts as 0, so a new entry and a raised old one are
        // measured the same way.
        const double was = old == expected.skillBonus.end() ? 0.0 : old->second;
        if (bonus != was) {
          raised.insert(skill);
          EXPECT_EQ(bonus - was, static_cast<double>(ItemQuality::skillBonus(c.tier)));
        }
      }
      EXPECT_EQ(raised.size(), c.skillPool.empty() ? 0u : 1u);
      if (!raised.empty()) {
        EXPECT_TRUE(c.skillPool.contains(*raised.begin()));
      }
      // The random skill has been checked by now. It is set aside so that the encoded text can
      // compare the remaining fields in one go.
      got.skillBonus = expected.skillBonus;
      EXPECT_EQ(json::encode(got), json::encode(expected));
    }
    if (consumable) {
      const auto expected = c.takesQuality ? ItemQuality::scaled(*consumable, c.tier) : *consumable;
      EXPECT_EQ(bridge->world.getComponent<Consumable>(item)->healAmount, expected.healAmount);
    }
  }

  // An item in the pack shows its new name and tier at once.
  ASSERT_EQ(bridge->addToInventory("iron_sword", 1, 0, false), 1);
  const auto slot = std::find_if(first->inventory.begin(), first->inventory.end(),
                                 [](const InventorySlot& s) { return s.cardID == "iron_sword"; });
  ASSERT_NE(slot, first->inventory.end());
  const Entity packed = slot->entity;
  // The entity was copied out of the slot first, because this call may rewrite the inventory. The
  // slot is then looked up again rather than read through the old iterator.
  bridge->applyQuality(3, packed, std::nullopt);
  const auto refreshed = std::find_if(first->inventory.begin(), first->inventory.end(),
                                      [&](const InventorySlot& s) { return s.entity == packed; });
  ASSERT_NE(refreshed, first->inventory.end());
  EXPECT_EQ(refreshed->name, "Superior Iron Sword");
  EXPECT_EQ(refreshed->qualityTier, 3);
}

// A boss is not shared like an ordinary kill: with 60% and 40% of the damage, both heroes pass the
// 3% limit, and each gets a full reward instead of a part of one.
TEST_F(Kills, BossKillRewardsEveryHeroAndOpensTheCooldown) {
  auto bryn = join("Bryn", offset(centre, 2, 2));
  first->activeDungeonID = "barrow_depths";
  bridge->gameTime = 500;
  const Entity boss = creature("lantern_warden", offset(centre, 1, 0));
  credit(boss, {{first, 60}, {bryn, 40}});
  const std::map<std::shared_ptr<Hero>, std::int64_t> goldBefore{{first, goldOf(*first)}, {bryn, goldOf(*bryn)}};
  bridge->discardSceneEvents();

  bridge->killCreature(boss, offset(centre, 1, 0));
  // The cooldown is stored under the dungeon's id and ends 600 seconds after the kill: 500 + 600 =
  // 1100.
  EXPECT_EQ(bridge->combat.bossCooldowns, (std::map<std::string, double>{{"barrow_depths", 1100}}));
  for (const auto& [who, gold] : goldBefore) {
    SCOPED_TRACE(who->name);
    EXPECT_TRUE(hasLine(*who, "You have slain The Lantern Warden.", JournalKind::combat));
    ASSERT_TRUE(who->zoneBanner);
    EXPECT_EQ(who->zoneBanner->title, "Victory!");
    EXPECT_EQ(who->zoneBanner->subtitle, "The Lantern Warden has fallen");
    EXPECT_FALSE(who->zoneBanner->danger);
    // Each hero draws its own gold (9 to 21) and rolls the drops alone.
    EXPECT_GE(goldOf(*who), gold + 9);
    EXPECT_LE(goldOf(*who), gold + 21);
    // Each hero's gold is a draw of his own, so the line about a share of the spoils must not
    // appear.
    EXPECT_EQ(linesOf(*who, "Your share of the spoils: " + std::to_string(goldOf(*who) - gold) + " gold."), 0);
    EXPECT_EQ(packOf(who, "lantern_of_the_warden"), 1);
    EXPECT_EQ(packOf(who, "grave_dust"), 4);
  }
  const auto texts = floats();
  // Counts gold texts by style and ending, because the amounts are random. There is one for each
  // hero, where a shared kill shows a single one.
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const FloatingTextEvent& e) {
                            return e.style == FloatingTextStyle::gold && e.text.ends_with(" gold");
                          }),
            2);
  const auto slain = chronicleOf(ChronicleEntry::Kind::slay);
  ASSERT_EQ(slain.size(), 1u);
  // One entry names both heroes, so a boss killed together is not chronicled once per hero.
  EXPECT_EQ(slain[0].text, "Testland and Bryn slew The Lantern Warden.");
  EXPECT_EQ(slain[0].heroes, (std::vector<std::string>{"Testland", "Bryn"}));
  EXPECT_FALSE(bridge->world.isAlive(boss));
}

TEST_F(Kills, ChampionKillIsChronicledWithItsArticle) {
  const Entity champion = creature("bandit_cutpurse", offset(centre, 1, 0));
  edit(champion, [](CreatureInfo& info) { info.champion = true; });
  bridge->world.setComponent(Name{"Champion Bandit Cutpurse"}, champion);
  credit(champion, {{first, 10}});
  bridge->killCreature(champion, offset(centre, 1, 0));
  const auto slain = chronicleOf(ChronicleEntry::Kind::slay);
  ASSERT_EQ(slain.size(), 1u);
  // A champion's name takes an article, while the boss in the test above is named without one.
  EXPECT_EQ(slain[0].text, "Testland slew a Champion Bandit Cutpurse.");
  EXPECT_EQ(slain[0].heroes, std::vector<std::string>{"Testland"});
}

// A creature points to its spawner by spawnerID, and the spawner points back by currentEntityID.
// The kill clears the second link and sets the next respawn, while the candidates and their
// weights stay as they were.
TEST_F(Kills, KillRestartsTheSpawner) {
  const Entity bandit = creature("bandit_cutpurse", offset(centre, 1, 0));
  const Entity spawner = bridge->world.createEntity();
  bridge->world.addComponent(Position{offset(centre, 3, 3)}, spawner);
  bridge->world.addComponent(Spawner{{"bandit_cutpurse"}, {1}, 0.0, bandit.id}, spawner);
  // A level far above the draw's span shows the level is added.
  edit(bandit, [&](CreatureInfo& info) {
    info.spawnerID = spawner.id;
    info.level = 100;
  });
  bridge->gameTime = 1000;
  bridge->killCreature(bandit, offset(centre, 1, 0));
  const auto restarted = *bridge->world.getComponent<Spawner>(spawner);
  // The wait is 45 to 90 seconds plus the level, so it ends between 1145 and 1190. Without the
  // level it would end by 1090, so the two ranges cannot be confused.
  EXPECT_GE(restarted.respawnAt, 1000 + 45 + 100);
  EXPECT_LE(restarted.respawnAt, 1000 + 90 + 100);
  EXPECT_FALSE(restarted.currentEntityID);
  EXPECT_EQ(restarted.candidates, std::vector<std::string>{"bandit_cutpurse"});
  EXPECT_EQ(restarted.weights, std::vector<std::int64_t>{1});
}

}  // namespace
}  // namespace tolvex
