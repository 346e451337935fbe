/*
 * Drives GameBridge from outside, through whole worlds that are mostly built on the shipped
 * content. Most tests take a started world from newWorld, add heroes, call a bridge method or
 * write a component, and read the result back from the components, the hero or the pending queues.
 * Much of the bridge works on its current hero, which acting() swaps for the length of a callback,
 * so the order of joins and the hero in charge matter throughout. The cases run from creation and
 * joining through the frame clock and reporting to the values derived from gear and skills.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "game/actions/player_action.h"
#include "game/combat/combat_fixture.h"
#include "game/core/bridge_fixture.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"

namespace tolvex {
namespace {

using testing::newWorld;
using testing::packCount;

// ---- A new world and its first hero ----

struct TemplateCase {
  CharacterTemplate characterTemplate;
  // Expected as both the current and the maximum value, since a new hero starts unhurt; mana is
  // checked the same way.
  std::int64_t hp;
  std::int64_t mana;
  std::int64_t gold;
  Stats stats;
  // The one skill whose value is checked; for the other skills only their total number is.
  SkillID bestSkill;
  double bestValue;
  std::vector<std::string> spells;
  // Cards with the count summed over all pack slots. A card missing from this list goes unnoticed,
  // so add new starting items here.
  std::vector<std::pair<std::string, std::int64_t>> pack;
  // Only the template's own gear; the test adds the three tools that each hero wears.
  std::vector<std::pair<EquipSlot, std::string>> worn;
};

// The rows agree with simple sums, handy when a stat changes: mana is 10 plus twice the third stat
// (15 gives 40, 50 gives 110), and hit points are 40 plus one and a half times the first, rounded
// down (25 gives 77, 50 gives 115).
const TemplateCase templates[] = {
    {CharacterTemplate::warrior,
     115,
     40,
     60,
     Stats{50, 35, 15},
     SkillID::swordsmanship,
     35,
     {"mend"},
     {{"bandage", 15}, {"cooked_meat", 6}, {"ashroot", 4}, {"moonpetal", 4}},
     {{EquipSlot::weapon, "training_sword"},
      {EquipSlot::shield, "wooden_shield"},
      {EquipSlot::head, "leather_cap"},
      {EquipSlot::body, "leather_armor"}}},
    {CharacterTemplate::mage,
     77,
     110,
     60,
     Stats{25, 25, 50},
     SkillID::magery,
     40,
     {"mend", "spark", "weaken", "frost_bolt"},
     {{"ashroot", 20}, {"moonpetal", 15}, {"grave_dust", 6}, {"silkweed", 8}, {"lesser_heal_potion", 3}},
     {{EquipSlot::weapon, "dagger"}, {EquipSlot::head, "leather_cap"}}},
    {CharacterTemplate::ranger,
     92,
     40,
     60,
     Stats{35, 50, 15},
     SkillID::archery,
     40,
     {"mend"},
     {{"arrow", 80}, {"bandage", 10}, {"cooked_meat", 4}, {"ashroot", 4}, {"moonpetal", 4}},
     {{EquipSlot::weapon, "shortbow"}, {EquipSlot::body, "leather_armor"}}},
    {CharacterTemplate::artisan,
     115,
     60,
     150,
     Stats{50, 25, 25},
     SkillID::mining,
     35,
     {"mend"},
     {{"iron_ingot", 10}, {"coal", 10}, {"cooked_meat", 4}, {"ashroot", 4}, {"moonpetal", 4}},
     {{EquipSlot::weapon, "dagger"}, {EquipSlot::body, "leather_armor"}}},
};

TEST(NewWorld, FirstHeroHasTheBodySkillsAndKitOfItsTemplate) {
  for (const auto& c : templates) {
    SCOPED_TRACE(std::string(displayName(c.characterTemplate)));
    auto bridge = newWorld(c.characterTemplate);
    // Stops the test here on an empty roster, because front() on an empty vector is undefined.
    ASSERT_EQ(bridge->heroes.size(), 1u);
    const auto& hero = bridge->heroes.front();
    EXPECT_EQ(hero, bridge->hero);
    EXPECT_EQ(hero->name, "Testland");
    ASSERT_TRUE(hero->entity);
    const Entity body = *hero->entity;

    EXPECT_EQ(bridge->world.getComponent<CardIdentity>(body)->definitionID, "villager");
    EXPECT_EQ(bridge->position(*hero), (TileCoord{0, -1}));
    EXPECT_TRUE(bridge->world.hasComponent<PlayerControlled>(body));
    EXPECT_TRUE(bridge->world.hasComponent<Experience>(body));

    const auto health = bridge->world.getComponent<Health>(body);
    const auto mana = bridge->world.getComponent<Mana>(body);
    EXPECT_EQ(health->current, c.hp);
    EXPECT_EQ(health->max, c.hp);
    EXPECT_EQ(mana->current, c.mana);
    EXPECT_EQ(mana->max, c.mana);
    EXPECT_EQ(bridge->playerGold(), c.gold);
    const auto stats = bridge->world.getComponent<Stats>(body);
    EXPECT_EQ(stats->str, c.stats.str);
    EXPECT_EQ(stats->dex, c.stats.dex);
    EXPECT_EQ(stats->int_, c.stats.int_);
    EXPECT_EQ(bridge->world.getComponent<Spellbook>(body)->known, c.spells);

    const auto skills = bridge->world.getComponent<Skills>(body);
    EXPECT_EQ(skills->values.size(), 16u);
    // Checked through value(), after the line above has made sure that the hero carries an entry
    // for all sixteen skills.
    EXPECT_DOUBLE_EQ(skills->value(c.bestSkill), c.bestValue);

    for (const auto& [card, count] : c.pack) {
      SCOPED_TRACE(card);
      EXPECT_EQ(packCount(*bridge, card), count);
    }
    // Every hero wears the three tools besides its template's own gear.
    auto worn = c.worn;
    worn.insert(
        worn.end(),
        {{EquipSlot::axe, "stone_axe"}, {EquipSlot::pickaxe, "stone_pickaxe"}, {EquipSlot::rod, "fishing_pole"}});
    // The equal size together with the lookups below makes the match exact: a further worn piece
    // fails here, a missing one there.
    EXPECT_EQ(hero->equipped.size(), worn.size());
    for (const auto& [slot, card] : worn) {
      SCOPED_TRACE(card);
      ASSERT_TRUE(hero->equipped.contains(slot));
      EXPECT_EQ(hero->equipped.at(slot).cardID, card);
      // Worn pieces live in the equipment alone; a copy left in the pack would give the player the
      // item twice.
      EXPECT_EQ(packCount(*bridge, card), 0);
    }

    EXPECT_TRUE(hero->attunedWaystones.contains("ws_havenbrook"));
    // The HUD has to be filled by bootstrap already, as no update has run yet.
    EXPECT_EQ(hero->hud.hp, c.hp);
    EXPECT_EQ(hero->hud.gold, c.gold);
  }
}

// Both bridges take the same seed, so the save ID can't come from the seed alone. Neither is
// bootstrapped: the names, the rules and the first hero are in place straight after construction.
TEST(NewWorld, EachBridgeHasItsOwnIdentity) {
  GameBridge first(1);
  GameBridge second(1);
  EXPECT_NE(first.saveID, second.saveID);
  EXPECT_EQ(first.gameName, "Adventure");
  ASSERT_EQ(first.heroes.size(), 1u);
  EXPECT_EQ(first.hero->name, "Adventure");
  EXPECT_EQ(first.deathRule, DeathRule::corpse);
  EXPECT_EQ(first.clothWear, ClothWear::repair);
}

// ---- Heroes joining ----

TEST(Roster, HeroesJoinBesideEachOtherWithTheirArrivalLines) {
  auto bridge = newWorld();
  // Clears the lines written while the world started, so that the two joins below are entries 0
  // and 1.
  bridge->forgetChronicle();
  const auto mage = bridge->addHero("Ysolde", CharacterTemplate::mage);
  const auto ranger = bridge->addHero("Brann", CharacterTemplate::ranger);

  ASSERT_EQ(bridge->heroes.size(), 3u);
  // Joining must not take control away from the hero who was current before.
  EXPECT_EQ(bridge->hero, bridge->heroes.front());
  // Each newcomer aims one tile further east along the row y = -1: the second hero gets (1, -1),
  // the third (2, -1).
  EXPECT_EQ(bridge->position(*mage), (TileCoord{1, -1}));
  EXPECT_EQ(bridge->position(*ranger), (TileCoord{2, -1}));
  EXPECT_FALSE(mage->playerID);

  const auto& lines = bridge->chronicle();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Ysolde the Mage has joined the world.");
  EXPECT_EQ(lines[0].heroes, std::vector<std::string>{"Ysolde"});
  EXPECT_EQ(lines[0].kind, ChronicleEntry::Kind::arrival);
  EXPECT_EQ(lines[1].text, "Brann the Ranger has joined the world.");
  EXPECT_EQ(lines[1].heroes, std::vector<std::string>{"Brann"});

  EXPECT_TRUE(bridge->isHero(*ranger->entity));
  // A pack item is an entity as well, so isHero has to tell bodies from other entities.
  EXPECT_FALSE(bridge->isHero(bridge->inventory().front().entity));
  EXPECT_EQ(bridge->heroTiles(MapID::Map::overworld).size(), 3u);
  EXPECT_TRUE(bridge->heroTiles(MapID::Map::cave).empty());
}

TEST(Roster, SixteenJoiningHeroesEachStartOnTheNearestOpenGroundAndCanWalk) {
  // North of the town gate the shipped land turns to water a few tiles east;
  // the tenth hero's own tile (9, -1) is in it.
  const auto sixteen = []() -> std::vector<TileCoord> {
    // The whole run sits in a lambda so that it can be repeated in a second, separate world and
    // the two lists of starts compared at the end.
    auto bridge = newWorld();
    EXPECT_FALSE(bridge->overworld.map.isPassable({9, -1}));
    // Tiles taken so far, in joining order; index i is the start of hero i.
    std::vector<TileCoord> starts{*bridge->position(*bridge->hero)};
    for (std::int64_t i = 1; i < 16; ++i) {
      SCOPED_TRACE(i);
      const TileCoord wanted{i, -1};
      // Open ground, with the heroes already there counted out, as it lies
      // before the join.
      const auto open = [&](TileCoord tile) {
        // The tiles in starts are ruled out by hand, so the expected answer doesn't depend on
        // whether isOpenGround itself counts heroes as obstacles.
        return bridge->isOpenGround(tile, MapID::Map::overworld) &&
               std::find(starts.begin(), starts.end(), tile) == starts.end();
      };
      // Finds the distance to the nearest open tile by brute force, apart from the bridge's own
      // search. For each d it walks the diamond of tiles with |dx| + |dy| = d: with d = 2 and dx =
      // -1, dy is 1, so it tries one tile to the left, one up and one down. The value stays -1 if
      // nothing is open within 8 steps.
      std::int64_t nearest = -1;
      for (std::int64_t d = 0; d <= 8 && nearest < 0; ++d) {
        for (std::int64_t dx = -d; dx <= d && nearest < 0; ++dx) {
          const std::int64_t dy = d - (dx < 0 ? -dx : dx);
          if (open({i + dx, -1 + dy}) || open({i + dx, -1 - dy})) nearest = d;
        }
      }
      // EXPECT is used instead of ASSERT because this lambda returns a vector, and a fatal
      // assertion only compiles in a function returning void.
      EXPECT_GE(nearest, 0);

      const auto h = bridge->addHero("Hero" + std::to_string(i), CharacterTemplate::warrior);
      const TileCoord at = *bridge->position(*h);
      // Only the distance is compared, as several tiles of a ring may be open; which of them wins
      // is settled by the ring order test below.
      EXPECT_EQ(at.distance(wanted), nearest) << at.description();
      EXPECT_TRUE(bridge->overworld.map.isPassable(at));
      EXPECT_EQ(std::find(starts.begin(), starts.end(), at), starts.end());
      starts.push_back(at);
    }
    EXPECT_NE(starts[9], (TileCoord{9, -1}));
    // Every one of them can take a step.
    for (const auto& h : bridge->heroes) {
      SCOPED_TRACE(h->name);
      bool moved = false;
      // movePlayerToward moves the current hero, so each one has to be made current for its own
      // step.
      bridge->acting(h, [&] {
        for (const TileCoord next : bridge->position(*h)->neighbors()) {
          // The flag ends the attempts after the first step that succeeds; one open neighbour is
          // enough.
          if (!moved) moved = bridge->movePlayerToward(next).isMoved();
        }
      });
      EXPECT_TRUE(moved);
    }
    return starts;
  };
  // The same joins give the same starts in every world.
  EXPECT_EQ(sixteen(), sixteen());
}

// Pins the order within a ring, which the distance check above leaves open. Each case takes one
// more tile than the one before, so the expected tile is always the next in the search: the
// centre, then north, east, south, west, then the ring at distance 2 from (0, -2) on to (1, -1).
// North is negative y.
TEST(Roster, AJoiningHerosSearchGoesOutRingByRingInOneOrder) {
  // Heroes already standing block the tiles of each case around an open
  // patch's centre c.
  struct Case {
    const char* name;
    std::vector<TileCoord> taken;  // offsets from c
    TileCoord expected;
  };
  const Case cases[] = {
      {"the wanted tile when free", {}, {0, 0}},
      {"taken: its north first", {{0, 0}}, {0, -1}},
      {"then east", {{0, 0}, {0, -1}}, {1, 0}},
      {"then south and west", {{0, 0}, {0, -1}, {1, 0}}, {0, 1}},
      {"the next ring from due north", {{0, 0}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}}, {0, -2}},
      {"and on clockwise", {{0, 0}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}, {0, -2}}, {1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world for each case, so that blockers from the previous one don't pile up.
    auto bridge = newWorld();
    const TileCoord centre = testing::openPatch(*bridge, {-300, 30}, 4);
    for (std::size_t k = 0; k < c.taken.size(); ++k) {
      const auto blocker = bridge->addHero("Blocker" + std::to_string(k), CharacterTemplate::warrior);
      // The blocker first joins near the town like any hero; writing its Position then puts it
      // exactly on the tile to be blocked, whatever place the join chose.
      bridge->world.setComponent(Position{{centre.x + c.taken[k].x, centre.y + c.taken[k].y}}, *blocker->entity);
    }
    const TileCoord expected{centre.x + c.expected.x, centre.y + c.expected.y};
    // Asked as the world's first hero, which stands far off by the town.
    EXPECT_EQ(bridge->joiningStartTile(centre), expected);
  }
}

TEST(Roster, AHeroWithoutAVillagerCardJoinsWithoutBodyOrArrivalLine) {
  // A content folder without cards: the hero joins but gets no body, and the
  // world does not announce an arrival that did not happen.
  const auto empty = std::filesystem::temp_directory_path() / "tolvex_bridge_no_cards";
  std::filesystem::create_directories(empty);
  // Built by hand because newWorld would point the bridge at the shipped content. The folder has
  // to be set before bootstrap, which makes the first hero's body.
  GameBridge bridge(3, "Barren");
  bridge.contentFolder = empty;
  bridge.bootstrap();
  bridge.forgetChronicle();

  const auto joined = bridge.addHero("Nobody", CharacterTemplate::warrior);
  EXPECT_EQ(bridge.heroes.size(), 2u);
  // The roster entry and the body are separate things: the hero counts among the heroes, yet
  // callers must check entity and position before using them.
  EXPECT_FALSE(joined->entity);
  EXPECT_FALSE(bridge.position(*joined));
  // Empty for both heroes, since the first one found no card either.
  EXPECT_TRUE(bridge.heroTiles(MapID::Map::overworld).empty());
  EXPECT_TRUE(bridge.chronicle().empty());
}

// The nested call shows that acting() restores the hero it replaced, not simply the first one:
// after the inner call the current hero is second again, and only when the exception leaves the
// outer call is it first.
TEST(Roster, ActingRestoresTheCurrentHeroAlsoWhenTheWorkThrows) {
  auto bridge = newWorld();
  const auto first = bridge->hero;
  const auto second = bridge->addHero("Ysolde", CharacterTemplate::mage);

  EXPECT_THROW(bridge->acting(second,
                              [&] {
                                EXPECT_EQ(bridge->hero, second);
                                EXPECT_FALSE(bridge->isLocalHero());
                                bridge->acting(first, [&] { EXPECT_TRUE(bridge->isLocalHero()); });
                                EXPECT_EQ(bridge->hero, second);
                                throw std::runtime_error("stop");
                              }),
               std::runtime_error);
  EXPECT_EQ(bridge->hero, first);
  // acting() passes on what the callback returns.
  EXPECT_EQ(bridge->acting(second, [&] { return bridge->hero->name; }), "Ysolde");

  // An empty list is ignored, so the two heroes stay.
  bridge->setHeroes({});
  EXPECT_EQ(bridge->heroes.size(), 2u);
}

// ---- The frame ----

TEST(Frame, TheClockRunsOnlyWhileSomePresentHeroHasNoScreenOpen) {
  auto bridge = newWorld();
  const auto other = bridge->addHero("Ysolde", CharacterTemplate::mage);
  const auto& first = bridge->heroes.front();

  struct Case {
    const char* name;
    // Two ways of having a screen open, a shop for one hero and a dialogue for the other, so both
    // are seen to count.
    bool firstAway, firstShop, otherAway, otherDialogue;
    bool advances;
  };
  const Case cases[] = {
      {"both playing", false, false, false, false, true},
      {"one in a shop, one walking", false, true, false, false, true},
      {"both looking at screens", false, true, false, true, false},
      {"the only present hero in a shop", false, true, true, false, false},
      {"everybody away", true, false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every round sets all four states anew, which clears what the previous case left behind. An
    // away tile marks a hero as absent; such a hero neither keeps the clock running nor holds it
    // up.
    first->awayTile = c.firstAway ? std::optional<TileCoord>(TileCoord{0, -1}) : std::nullopt;
    first->pendingShopOpen = c.firstShop;
    other->awayTile = c.otherAway ? std::optional<TileCoord>(TileCoord{1, -1}) : std::nullopt;
    other->dialogue = c.otherDialogue ? std::optional<Dialogue>(Dialogue{}) : std::nullopt;
    const double before = bridge->gameTime;
    const auto tick = bridge->world.tick;
    // 0.1 lies below the longest step the frame accepts, so an advance is not mixed up with the
    // cap.
    bridge->update(0.1);
    EXPECT_EQ(bridge->gameTime > before, c.advances);
    // A running frame adds exactly one to the tick whatever its length; a paused one leaves it
    // alone.
    EXPECT_EQ(bridge->world.tick, c.advances ? tick + 1 : tick);
  }
}

TEST(Frame, StepsAreCappedAndTheWorldStepRestartsFromZero) {
  auto bridge = newWorld();
  // A step of 2 seconds counts as 0.25, so a long stall can't make the world leap ahead.
  bridge->update(2.0);
  EXPECT_DOUBLE_EQ(bridge->gameTime, 0.25);
  EXPECT_DOUBLE_EQ(bridge->statusAccumulator, 0.25);
  // A negative step adds nothing; the clock never runs backwards.
  bridge->update(-1.0);
  EXPECT_DOUBLE_EQ(bridge->gameTime, 0.25);

  auto fresh = newWorld();
  for (int i = 0; i < 30; ++i) fresh->update(1.0 / 30);
  // After thirty steps of 1/30 the accumulator still stands just about at 1 and has not been
  // reset.
  EXPECT_GT(fresh->worldTickAccumulator, 0.99);
  fresh->update(1.0 / 30);
  // The thirty-first step sets it to exactly zero. The excess is dropped, not carried over: 31/30
  // leaves 0, not 1/30.
  EXPECT_DOUBLE_EQ(fresh->worldTickAccumulator, 0);
  EXPECT_EQ(fresh->currentTick, 31u);
}

TEST(Frame, AwayHeroesStillRegenerate) {
  auto bridge = newWorld();
  const auto resting = bridge->addHero("Ysolde", CharacterTemplate::mage);
  resting->awayTile = TileCoord{1, -1};
  bridge->acting(resting, [&] {
    auto health = bridge->world.getComponent<Health>(*resting->entity);
    health->current = 10;
    // getComponent is read into a local value here, so the lowered health only counts once it is
    // written back.
    bridge->world.setComponent(*health, *resting->entity);
  });
  // Thirty steps of 0.25, the longest allowed, make 7.5 seconds. The first hero is present with no
  // screen open, which keeps the clock running.
  for (int i = 0; i < 30; ++i) bridge->update(0.25);
  EXPECT_GT(bridge->world.getComponent<Health>(*resting->entity)->current, 10);
  // The HUD has to follow for a hero who is neither current nor present.
  EXPECT_GT(resting->hud.hp, 10);
}

// ---- Reporting ----

TEST(Reporting, TheChronicleKeepsTheNewest120AndItsNumbering) {
  auto bridge = newWorld();
  bridge->forgetChronicle();
  const auto before = bridge->chronicleCounter;
  for (int i = 0; i < 121; ++i) bridge->chronicle("line " + std::to_string(i), ChronicleEntry::Kind::world);
  const auto& lines = bridge->chronicle();
  ASSERT_EQ(lines.size(), 120u);
  // The lines get the numbers before + 1 to before + 121; with room for 120 the first is dropped,
  // so the oldest one left is before + 2.
  EXPECT_EQ(lines.front().id, before + 2);
  EXPECT_EQ(lines.back().id, before + 121);
  EXPECT_TRUE(lines.back().heroes.empty());

  bridge->restoreChronicle({ChronicleEntry{57, {}, "old", ChronicleEntry::Kind::fall, 0},
                            ChronicleEntry{12, {}, "older", ChronicleEntry::Kind::fall, 0}});
  bridge->chronicle("next", ChronicleEntry::Kind::slay);
  // Numbering goes on from the highest restored id, not from the last in the list: 57 and 12 give
  // 58. Restarting lower could hand out an id twice.
  EXPECT_EQ(bridge->chronicle().back().id, 58);
  // An entry of this kind names the current hero by itself, while the world lines above name
  // nobody.
  EXPECT_EQ(bridge->chronicle().back().heroes, std::vector<std::string>{"Testland"});
  bridge->restoreChronicle({});
  bridge->chronicle("first", ChronicleEntry::Kind::quest);
  // With nothing restored the counter falls back, and the first line is number 1.
  EXPECT_EQ(bridge->chronicle().back().id, 1);
}

TEST(Reporting, ListNames) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, ""},
      {{"Ann"}, "Ann"},
      {{"Ann", "Bo"}, "Ann and Bo"},
      {{"Ann", "Bo", "Cy", "Di"}, "Ann, Bo, Cy and Di"},
  };
  for (const auto& [names, expected] : cases) EXPECT_EQ(GameBridge::listNames(names), expected);
}

TEST(Reporting, TheJournalKeepsTheNewest60) {
  auto bridge = newWorld();
  const auto& hero = bridge->hero;
  // The journal may hold lines from the start of the world, so the ids are counted from here.
  const auto start = hero->journalCounter;
  for (int i = 0; i < 61; ++i) bridge->log("line", JournalKind::combat);
  EXPECT_EQ(hero->journal.size(), 60u);
  EXPECT_EQ(hero->journal.back().id, start + 61);
  // Sixty lines ending at start + 61 begin at start + 2.
  EXPECT_EQ(hero->journal.front().id, start + 61 - 59);
}

TEST(Reporting, SceneEventsReachTheTapOnceInOrder) {
  auto bridge = newWorld();
  std::vector<std::string> seen;
  // Queued before anyone listens: it stays in the queue but isn't replayed when the tap is set.
  bridge->floatText("before the tap", TileCoord{1, 1}, FloatingTextStyle::info);
  bridge->eventTap = [&](const SceneEvent& e) { seen.emplace_back(e.caseName()); };
  bridge->floatText("+1 STR", std::nullopt, FloatingTextStyle::stat);
  bridge->pendingHealEvents.push_back(HealEvent{3, std::nullopt});
  // Filling a queue directly, even with several events in one assign, reports each event, so code
  // that bypasses floatText is heard too.
  bridge->pendingHeroActions.assign({HeroActionEvent{}, HeroActionEvent{}});
  EXPECT_EQ(seen, (std::vector<std::string>{"floatingText", "heal", "heroAction", "heroAction"}));
  // Entry 0 is the text from before the tap. This one was given no tile and took that of the
  // current hero.
  EXPECT_EQ(bridge->pendingFloatingTexts[1].tile, (TileCoord{0, -1}));

  bridge->hero->pendingItemBrokenMessages.push_back("Your sword breaks.");
  bridge->discardSceneEvents();
  // Emptying the queues reports nothing more, and it also clears the messages kept on the hero.
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_TRUE(bridge->pendingFloatingTexts.empty());
  EXPECT_TRUE(bridge->pendingHeroActions.empty());
  EXPECT_TRUE(bridge->hero->pendingItemBrokenMessages.empty());

  // A hero without a body floats nothing over itself.
  bridge->hero->entity.reset();
  bridge->floatText("lost", std::nullopt, FloatingTextStyle::warning);
  EXPECT_TRUE(bridge->pendingFloatingTexts.empty());
}

TEST(Reporting, PopupsTellTheHostOnlyFromADevice) {
  auto bridge = newWorld();
  int sent = 0;
  bridge->sendAction = [&](const PlayerAction& action) {
    // Whatever a popup sends has to be this one action.
    EXPECT_EQ(action, PlayerAction::closeScreens());
    ++sent;
  };
  bridge->setPendingShopOpen(true);
  bridge->setPendingShopOpen(false);
  // The same opening and closing stays silent until the role becomes client.
  EXPECT_EQ(sent, 0);
  bridge->role = NetRole::client;
  bridge->setPendingShopOpen(true);
  bridge->setPendingShopOpen(false);
  bridge->setPendingWarpMenu(false);
  EXPECT_EQ(sent, 2);
  EXPECT_FALSE(bridge->pendingShopOpen());
}

// ---- Derived values ----

TEST(DerivedStats, BrokenItemsAddNothingAndArmourReducesDamage) {
  auto bridge = newWorld();
  // The bonuses are put on the worn training sword, so the expected numbers don't hang on finding
  // a special item.
  const Entity sword = bridge->equipped().at(EquipSlot::weapon).entity;
  auto piece = *bridge->world.getComponent<Equippable>(sword);
  piece.statBonus["str"] = 5;
  piece.defenseBonus = 30;
  bridge->world.setComponent(piece, sword);
  const auto armourBefore = bridge->playerDefenseBonus();
  // The warrior's 50 plus the 5 from the sword.
  EXPECT_EQ(bridge->playerStats().str, 55);

  piece.wearMax = 10;
  // Zero wear left out of a maximum of 10 makes the piece broken. It stays in its slot, but its
  // strength and its 30 defence no longer count.
  piece.wearCurrent = 0;
  bridge->world.setComponent(piece, sword);
  EXPECT_EQ(bridge->playerStats().str, 50);
  EXPECT_EQ(bridge->playerDefenseBonus(), armourBefore - 30);

  // Takes the defence off all worn pieces, so that the reduction can be compared with an exact
  // zero.
  for (auto& [slot, item] : bridge->equipped()) {
    auto other = *bridge->world.getComponent<Equippable>(item.entity);
    other.defenseBonus = 0;
    bridge->world.setComponent(other, item.entity);
  }
  EXPECT_DOUBLE_EQ(bridge->playerDamageReduction(), 0);

  // bankExpansionLevel() returns a reference, so the level can be set directly. Level 9 still
  // allows one more purchase; level 10 is the last.
  bridge->bankExpansionLevel() = 9;
  EXPECT_EQ(bridge->bankMaxSlots(), 96);
  EXPECT_EQ(bridge->bankExpansionCost(), 1500);
  EXPECT_TRUE(bridge->canExpandBank());
  bridge->bankExpansionLevel() = 10;
  EXPECT_FALSE(bridge->canExpandBank());
}

// The equipment's bonuses and the level are kept from call to call; a change
// of the pieces worn or of the body, which writes no component, must show at
// once all the same.
TEST(DerivedStats, FollowPiecesAndBodiesSwappedWithoutAWrite) {
  auto bridge = newWorld();
  Hero& hero = *bridge->hero;
  const Entity sword = hero.equipped.at(EquipSlot::weapon).entity;
  auto piece = *bridge->world.getComponent<Equippable>(sword);
  piece.statBonus["str"] = 5;
  piece.skillBonus["swordsmanship"] = 10;
  const Entity other = bridge->world.createEntity();
  // A copy of the sword's piece with other bonuses: 20 strength in place of 5 and 3 skill in place
  // of 10, hence the +15 and -7 after the swap.
  auto otherPiece = piece;
  otherPiece.statBonus["str"] = 20;
  otherPiece.skillBonus["swordsmanship"] = 3;
  bridge->world.setComponent(piece, sword);
  bridge->world.setComponent(otherPiece, other);

  const std::int64_t str = bridge->playerStats().str;
  const double sword10 = bridge->skillValue(SkillID::swordsmanship);
  // Changes only the entity in the slot. No component is written, so a cache that watches writes
  // alone would still answer with the old sword.
  hero.equipped[EquipSlot::weapon].entity = other;
  EXPECT_EQ(bridge->playerStats().str, str + 15);
  EXPECT_DOUBLE_EQ(bridge->skillValue(SkillID::swordsmanship), sword10 - 7);
  hero.equipped.erase(EquipSlot::weapon);
  // With the slot empty the sword's own 5 and 10 are gone, measured from the values taken while it
  // was worn.
  EXPECT_EQ(bridge->playerStats().str, str - 5);
  EXPECT_DOUBLE_EQ(bridge->skillValue(SkillID::swordsmanship), sword10 - 10);

  const Entity body = *hero.entity;
  const Entity stronger = bridge->world.createEntity();
  Skills skills;
  // These three skills at 100 give level 60, although all others are left unset.
  for (const SkillID skill : {SkillID::swordsmanship, SkillID::tactics, SkillID::parrying}) skills.set(skill, 100);
  bridge->world.setComponent(skills, stronger);
  const std::int64_t level = bridge->characterLevel();
  const double tactics = bridge->baseSkill(SkillID::tactics);
  hero.entity = stronger;
  EXPECT_EQ(bridge->characterLevel(), 60);
  EXPECT_DOUBLE_EQ(bridge->baseSkill(SkillID::tactics), 100);
  // Going back has to bring the old values back too, not those kept for the other body.
  hero.entity = body;
  EXPECT_EQ(bridge->characterLevel(), level);
  EXPECT_DOUBLE_EQ(bridge->baseSkill(SkillID::tactics), tactics);
}

TEST(DerivedStats, FollowTheirOwnWritesWhenMarksAreKeptPerHolder) {
  auto bridge = newWorld();
  bridge->update(1.0 / 30);  // the frame keeps marks per piece and body
  Hero& hero = *bridge->hero;
  World& world = bridge->world;
  const Entity sword = hero.equipped.at(EquipSlot::weapon).entity;
  const Entity loose = world.createEntity();
  // Holds the same kind of component as the sword but is worn by nobody, so writes to it must not
  // reach the hero.
  world.setComponent(*world.getComponent<Equippable>(sword), loose);
  const std::int64_t str = bridge->playerStats().str;
  const double swords = bridge->skillValue(SkillID::swordsmanship);
  const std::int64_t level = bridge->characterLevel();

  // Another piece's bonus and the sword's own wear change nothing.
  auto elsewhere = *world.getComponent<Equippable>(loose);
  elsewhere.statBonus["str"] = 50;
  world.setComponent(elsewhere, loose);
  auto piece = *world.getComponent<Equippable>(sword);
  // Stops at zero, so a piece without wear left doesn't turn negative.
  piece.wearCurrent = std::max<std::int64_t>(0, piece.wearCurrent - 1);
  world.setComponent(piece, sword);
  EXPECT_EQ(bridge->playerStats().str, str);
  EXPECT_DOUBLE_EQ(bridge->skillValue(SkillID::swordsmanship), swords);

  // Its own bonus does, with every write since.
  piece.statBonus["str"] = 4;
  piece.skillBonus["swordsmanship"] = 2;
  world.setComponent(piece, sword);
  // The base value was read with the plain sword in hand, which adds no strength, so the full 4
  // shows.
  EXPECT_EQ(bridge->playerStats().str, str + 4);
  EXPECT_DOUBLE_EQ(bridge->skillValue(SkillID::swordsmanship), swords + 2);
  piece.statBonus["str"] = 1;
  world.setComponent(piece, sword);
  EXPECT_EQ(bridge->playerStats().str, str + 1);
  // The sword is still in its slot but no longer has the component, and so adds nothing.
  world.removeComponent<Equippable>(sword);
  EXPECT_EQ(bridge->playerStats().str, str);

  // The level and the trained values follow its own body's skills, not
  // another's.
  const double tactics = bridge->baseSkill(SkillID::tactics);
  Skills others;
  others.set(SkillID::swordsmanship, 100);
  others.set(SkillID::tactics, 100);
  // The high skills go to an entity that is not the hero's body.
  world.setComponent(others, loose);
  EXPECT_EQ(bridge->characterLevel(), level);
  EXPECT_DOUBLE_EQ(bridge->baseSkill(SkillID::tactics), tactics);
  Skills own = *world.getComponent<Skills>(*hero.entity);
  for (const SkillID skill : {SkillID::swordsmanship, SkillID::tactics, SkillID::parrying}) own.set(skill, 100);
  world.setComponent(own, *hero.entity);
  EXPECT_EQ(bridge->characterLevel(), 60);
  EXPECT_DOUBLE_EQ(bridge->baseSkill(SkillID::tactics), 100);
  world.removeComponent<Skills>(*hero.entity);
  // A body without Skills reads as untrained instead of failing.
  EXPECT_DOUBLE_EQ(bridge->baseSkill(SkillID::tactics), 0);
}

}  // namespace
}  // namespace tolvex
