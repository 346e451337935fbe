// Striking resource nodes and their regrowth, on the shipped content.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/combat/combat_fixture.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;

// Puts the hero in the middle of an opened patch of the overworld, with the node tile one step to
// its right and nothing worn or carried. The tests then choose the tool, node and strikes left
// themselves. Chance is controlled through the world's generator: a test moves it to a state with
// the wanted outcomes, or copies it and checks that a refused strike drew nothing.
class GatheringRules : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge = newWorld();
    centre = openPatch(*bridge, {-300, 30}, 4);
    placeHero(*bridge, centre);
    nodeTile = {centre.x + 1, centre.y};
    // Trained past every node band used here: no skill-gain draws come
    // between the rules' own, so each test can line up the outcome it needs.
    Skills skills = bridge->world.getComponent<Skills>(heroEntity(*bridge)).value_or(Skills{});
    skills.set(SkillID::mining, 50);
    skills.set(SkillID::lumberjacking, 50);
    bridge->world.setComponent(skills, heroEntity(*bridge));
    // Gear and pack start empty, so a refusal for want of a tool and the ore counts depend only on
    // what a test adds.
    bridge->equipped().clear();
    bridge->inventory().clear();
  }

  // Spawning gives the item a place on the map. Removing its Position takes it off the board, so
  // it is worn rather than also lying at the origin. The card must exist in the content, since the
  // spawn result is dereferenced unchecked.
  Entity equip(const std::string& card, EquipSlot slot) {
    const Entity item = *bridge->content.spawnCard(card, TileCoord::origin(), bridge->world, bridge->registry);
    bridge->world.removeComponent<Position>(item);
    bridge->equipped()[slot] = *bridge->makeSlot(item.id);
    return item;
  }

  // A node of a card on the overworld, of the grade "normal" and with the
  // given strikes left.
  Entity node(const std::string& card, std::int64_t strikes, TileCoord at, MapID::Map map = MapID::Map::overworld) {
    // The grade is overwritten after spawning, so the yield and regrowth numbers in the tests do
    // not depend on the tile the node stands on.
    const Entity made = *bridge->spawnNode(card, at, map);
    auto resource = *bridge->world.getComponent<ResourceNode>(made);
    resource.richness = "normal";
    bridge->world.setComponent(resource, made);
    // The maximum is kept at 1 or more even for a node made with no strikes left. Such a node
    // holds 0 of 1, which is why the regrowth tests expect exactly 1 strike after it is restored.
    bridge->world.setComponent(Durability{strikes, std::max<std::int64_t>(strikes, 1), 0}, made);
    return made;
  }

  // The entity must still be alive and carry Durability. A node worked out underground is
  // destroyed, so that test checks isAlive instead.
  std::int64_t strikesLeft(Entity entity) const { return bridge->world.getComponent<Durability>(entity)->current; }

  std::int64_t journalCount(const std::string& text) const {
    const auto& lines = bridge->journal();
    return std::count_if(lines.begin(), lines.end(), [&](const JournalEntry& e) { return e.text == text; });
  }

  // Counts exact matches among the floating texts still pending. They pile up across strikes, so a
  // looped test that expects a count of 1 has to call discardSceneEvents between its cases.
  std::int64_t floatCount(const std::string& text) const {
    const auto& floats = bridge->pendingFloatingTexts;
    return std::count_if(floats.begin(), floats.end(), [&](const FloatingTextEvent& e) { return e.text == text; });
  }

  // The world's generator moved on until the strike succeeds, the bonus item
  // comes or not as asked, and no rare find turns up (no guardian is tuned
  // for the cards used here).
  void lineUpSuccess(double chance, double bonusChance, bool bonus) {
    // The 50 is the mining skill set in SetUp and has to change along with it. The three draws
    // stand in the order the strike makes them: success, bonus, rare find. If gather drew in
    // another order or drew once more in between, the generator would be lined up for the wrong
    // outcome.
    const auto& tuning = bridge->gatherTuning();
    const double rare = tuning.rarePerSkill * 50 + tuning.rareBase;
    advanceUntil(bridge->world.rng, [&](SeededRNG& rng) {
      return rng.nextBool(chance) && rng.nextBool(bonusChance) == bonus && !rng.nextBool(rare);
    });
  }

  std::unique_ptr<GameBridge> bridge;
  TileCoord centre;
  TileCoord nodeTile;
};

TEST_F(GatheringRules, WorkedOutNodeLogsOnceAndFloatsEveryBump) {
  equip("stone_pickaxe", EquipSlot::pickaxe);
  // No strikes are left from the start, so each bump meets a node that is already worked out. The
  // result is none rather than a bump, the journal explains it once, and the short floating text
  // repeats for all three.
  const Entity vein = node("iron_vein", 0, nodeTile);
  // A copy of the generator's state. Comparing it afterwards shows that bumping an empty node uses
  // up no random draws, which would otherwise shift later outcomes.
  const SeededRNG before = bridge->world.rng;
  for (int bump = 0; bump < 3; ++bump) EXPECT_TRUE(bridge->gather(vein, nodeTile).isNone());
  EXPECT_EQ(journalCount("There is no metal here to mine. Give the rock time."), 1);
  EXPECT_EQ(floatCount("Mined out"), 3);
  EXPECT_EQ(bridge->world.rng, before);
}

TEST_F(GatheringRules, AMissingOrBrokenToolRefusesTheStrike) {
  struct Case {
    const char* label;
    const char* card;
    const char* tool;  // null: nothing worn
    EquipSlot slot;
    bool broken;
    const char* line;
    const char* floated;
  };
  const Case cases[] = {
      {"no pickaxe", "iron_vein", nullptr, EquipSlot::pickaxe, false,
       "You need a pickaxe equipped to harvest the Iron Vein.", "Need a pickaxe"},
      {"broken pickaxe", "iron_vein", "iron_pickaxe", EquipSlot::pickaxe, true,
       "You need a pickaxe equipped to harvest the Iron Vein.", "Need a pickaxe"},
      {"no axe", "pine_tree", nullptr, EquipSlot::axe, false, "You need an axe equipped to harvest the Pine Tree.",
       "Need an axe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    bridge->equipped().clear();
    if (c.tool) {
      const Entity tool = equip(c.tool, c.slot);
      // A broken tool stays in its slot with no wear left. The expected lines are the same as for
      // an empty slot, so having something worn is not enough to strike.
      if (c.broken) {
        auto piece = *bridge->world.getComponent<Equippable>(tool);
        piece.wearCurrent = 0;
        bridge->world.setComponent(piece, tool);
      }
    }
    const Entity target = node(c.card, 3, nodeTile);
    const SeededRNG before = bridge->world.rng;
    // The refusal still counts as a bump into the node, but with 0 for the strike and false
    // because the node remains. A strike that lands or ruins material reports 1 instead.
    EXPECT_EQ(bridge->gather(target, nodeTile), MoveResult::bumped(nodeTile, target, 0, false, DamageKind::gather));
    EXPECT_EQ(bridge->journal().back().text, c.line);
    EXPECT_EQ(floatCount(c.floated), 1);
    EXPECT_EQ(strikesLeft(target), 3);
    EXPECT_EQ(bridge->world.rng, before);
    // The next case puts a new node on the same tile and expects one floating text, sometimes with
    // the same words, so both the node and the pending events have to go.
    bridge->world.destroyEntity(target);
    bridge->discardSceneEvents();
  }
}

TEST_F(GatheringRules, SuccessYieldsTheOutputsAndTheBonus) {
  // These values are set here so that the bonus works out to 0.6 whatever the shipped tuning says.
  // The cap of 1 lies above it and does not cut it off.
  auto& tuning = bridge->content.trades.gathering;
  tuning.toolBonus = 0.1;
  tuning.bonusSpan = 100;
  tuning.bonusMax = 1;
  // Tool tier 1 × 0.1 + (50 − 0) / 100 = 0.6 extra items.
  const Entity pick = equip("stone_pickaxe", EquipSlot::pickaxe);
  // An expected 0.6 extra items means no certain extra and a 0.6 chance of one. Both results of
  // that draw are tried: the vein gives 2 ore without it and 3 with it.
  for (const bool bonus : {false, true}) {
    SCOPED_TRACE(bonus ? "with the bonus item" : "without it");
    bridge->inventory().clear();
    const Entity vein = node("iron_vein", 3, nodeTile);
    // The 0.97 has to equal the success chance gather works out for skill 50 on this vein, and 0.6
    // the bonus chance from the tuning above. With other values the predicate could accept a state
    // in which the real strike goes differently.
    lineUpSuccess(0.97, 0.6, bonus);
    EXPECT_EQ(bridge->gather(vein, nodeTile), MoveResult::bumped(nodeTile, vein, 1, false, DamageKind::gather));
    const std::int64_t ore = bonus ? 3 : 2;
    EXPECT_EQ(packCount(*bridge, "iron_ore"), ore);
    EXPECT_EQ(bridge->journal().back().text, "You put " + std::to_string(ore) + " Iron Ore in your backpack.");
    EXPECT_EQ(floatCount("+" + std::to_string(ore) + " Iron Ore"), 1);
    // One strike is used up, from 3 to 2, whether or not the bonus item came.
    EXPECT_EQ(strikesLeft(vein), 2);
    bridge->world.destroyEntity(vein);
    bridge->discardSceneEvents();
  }
  (void)pick;
}

TEST_F(GatheringRules, TheLastStrikeWorksTheNodeOutAndRecordsItsRegrowth) {
  struct Case {
    const char* grade;
    double uses;
    double regrowsAfter;
  };
  // iron_vein regrows after 90 s; a richer grade takes longer, a poorer one
  // never less.
  const Case cases[] = {{"normal", 1.0, 90}, {"rich", 1.5, 135}, {"thin", 0.5, 90}};
  equip("stone_pickaxe", EquipSlot::pickaxe);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grade);
    TradesDefinition::Richness grade;
    grade.id = c.grade;
    grade.uses = c.uses;
    // The table is cut down to the one grade under test, and the vein is given the same id further
    // down, so its uses value is the one that counts.
    bridge->content.trades.gathering.richness = {grade};
    bridge->items.nodeRespawns.clear();
    // Starting from 1000 shows that the record holds a point in game time and not a delay: normal
    // and thin fall due at 1090, rich at 1135.
    bridge->gameTime = 1000;
    const Entity vein = node("iron_vein", 1, nodeTile);
    auto resource = *bridge->world.getComponent<ResourceNode>(vein);
    resource.richness = c.grade;
    bridge->world.setComponent(resource, vein);
    const double bonus = 0.05 + 0.55;  // the shipped toolBonus and bonusMax
    lineUpSuccess(0.97, bonus, false);
    EXPECT_EQ(bridge->gather(vein, nodeTile), MoveResult::bumped(nodeTile, vein, 1, false, DamageKind::gather));
    // On the overworld a worked-out node stays in the world as a depleted entity, so the bump
    // above reports false for its removal. Its return is kept separately, as a record of card,
    // tile and due time.
    EXPECT_TRUE(bridge->world.isAlive(vein));
    EXPECT_TRUE(bridge->isDepleted(vein));
    EXPECT_EQ(bridge->journal().back().text, "There is no metal here to mine. Give the rock time.");
    ASSERT_EQ(bridge->items.nodeRespawns.size(), 1u);
    EXPECT_EQ(bridge->items.nodeRespawns[0], (NodeRespawn{"iron_vein", nodeTile, 1000 + c.regrowsAfter}));
    // The depleted vein would otherwise still stand on the tile where the next case puts its own.
    bridge->world.destroyEntity(vein);
  }
}

TEST_F(GatheringRules, ANodeWorkedOutUndergroundIsGoneForGood) {
  equip("stone_pickaxe", EquipSlot::pickaxe);
  // The hero's current map and the node's map are set to the cave together, because the node has
  // to be on the map the hero is working on.
  bridge->hero->currentMap = MapID::Map::cave;
  const Entity vein = node("iron_vein", 1, nodeTile, MapID::Map::cave);
  lineUpSuccess(0.97, 0.6, false);
  // Here the last flag is true: unlike on the overworld, the final strike removes the entity. Its
  // handle is still listed in recentPickups, and no regrowth record is made.
  EXPECT_EQ(bridge->gather(vein, nodeTile), MoveResult::bumped(nodeTile, vein, 1, true, DamageKind::gather));
  EXPECT_FALSE(bridge->world.isAlive(vein));
  EXPECT_NE(std::find(bridge->recentPickups.begin(), bridge->recentPickups.end(), vein), bridge->recentPickups.end());
  EXPECT_TRUE(bridge->items.nodeRespawns.empty());
}

TEST_F(GatheringRules, AFailedStrikeBelowTheBandRuinsAPointEvenOnTrainingContent) {
  equip("stone_axe", EquipSlot::axe);
  struct Case {
    const char* card;
    const char* line;
  };
  // Oak needs 25: trained 50 with a −30 axe leaves 20 (below the band) while
  // the trained value is past the node's top, so no gain draw interferes.
  const Case cases[] = {
      {"oak_tree", "You hack the Oak Tree into useless splinters. (Lumberjacking 25 needed)"},
      {"practice_post", "You hack the Practice Post into useless splinters. (Lumberjacking 25 needed)"},
  };
  Equippable axe = *bridge->world.getComponent<Equippable>(bridge->equipped()[EquipSlot::axe].entity);
  axe.skillBonus["lumberjacking"] = -30;
  bridge->world.setComponent(axe, bridge->equipped()[EquipSlot::axe].entity);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    const Entity tree = node(c.card, 2, nodeTile);
    // Both cards get the same band of 25 to 45, so one chance and one wording fit both cases, and
    // the practice post differs from the oak only in being training content.
    auto resource = *bridge->world.getComponent<ResourceNode>(tree);
    resource.minSkill = 25;
    resource.maxSkill = 45;
    bridge->world.setComponent(resource, tree);
    const double chance = bridge->gatherSuccessChance(20, 25, 45);
    // Only the success draw is steered, and it has to fail. The chance is asked for with the
    // lowered skill of 20, the same value the strike uses with this axe.
    advanceUntil(bridge->world.rng, [&](SeededRNG& rng) { return !rng.nextBool(chance); });
    EXPECT_EQ(bridge->gather(tree, nodeTile), MoveResult::bumped(nodeTile, tree, 1, false, DamageKind::gather));
    EXPECT_EQ(bridge->journal().back().text, c.line);
    EXPECT_EQ(floatCount("Ruined"), 1);
    // Ruining material costs the node a strike just as a success does, here from 2 to 1.
    EXPECT_EQ(strikesLeft(tree), 1);
    bridge->world.destroyEntity(tree);
    bridge->discardSceneEvents();
  }
}

TEST_F(GatheringRules, AGuardianWakesBesideTheHeroNearestTheNode) {
  bridge->gameTime = 70;
  // The node lies five tiles to the right of the hero, yet the guardian is expected only two tiles
  // away on that side. The place is sought around the hero, and the node decides the direction.
  const TileCoord far{centre.x + 5, centre.y};
  ASSERT_TRUE(bridge->wakeGuardian("goblin_slinger", far, 100));
  const TileCoord spawned{centre.x + 2, centre.y};
  const auto here = bridge->world.entitiesAt(MapID::Map::overworld, spawned);
  ASSERT_EQ(here.size(), 1u);
  const Entity guardian = here.front();
  // The guardian leaves 240 s after it wakes. With the clock at 70 that is 310, so the timer holds
  // a point in time and not a duration.
  EXPECT_DOUBLE_EQ(bridge->world.getComponent<DespawnTimer>(guardian)->expiresAt, 70 + 240);
  EXPECT_GE(bridge->world.getComponent<CreatureAI>(guardian)->aggroRange, 8);
  EXPECT_EQ(bridge->journal().back().text, "Your work has woken a Goblin Slinger!");

  struct Case {
    const char* label;
    TileCoord heroAt;
    std::int64_t margin;
  };
  // Each refusal changes one condition. The first keeps the good place but lowers the margin from
  // 100 to -100; the second keeps the margin but moves the hero close to the start.
  const Case refusals[] = {
      {"too strong for the hero", centre, -100},
      {"beside the start", {1, -1}, 100},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.label);
    placeHero(*bridge, c.heroAt);
    // A refused waking must also be silent, so the number of journal lines is compared as well as
    // the result.
    const auto lines = bridge->journal().size();
    EXPECT_FALSE(bridge->wakeGuardian("goblin_slinger", c.heroAt, c.margin));
    EXPECT_EQ(bridge->journal().size(), lines);
  }
}

class Regrowth : public GatheringRules {
 protected:
  // Only resource nodes are counted, so a creature standing on the tile does not pass for a
  // regrown node.
  std::vector<Entity> nodesAt(TileCoord tile, MapID::Map map) const {
    std::vector<Entity> out;
    for (const Entity e : bridge->world.entitiesAt(map, tile)) {
      if (bridge->world.hasComponent<ResourceNode>(e)) out.push_back(e);
    }
    return out;
  }
};

TEST_F(Regrowth, ADueRecordRestoresOrReplantsOnlyWhenTheTileAllows) {
  const TileCoord empty{centre.x + 2, centre.y + 1};
  const TileCoord heroOn{centre.x - 2, centre.y};
  const TileCoord hostile{centre.x, centre.y + 2};
  const TileCoord later{centre.x - 1, centre.y - 2};
  const Entity worked = node("iron_vein", 0, nodeTile);
  creatureAt(*bridge, "goblin_slinger", hostile);
  // A record is due once its time has been reached: at 500 the one for 500 is carried out and the
  // one for 501 waits.
  bridge->gameTime = 500;
  bridge->items.nodeRespawns = {{"iron_vein", nodeTile, 400},
                                {"pine_tree", empty, 500},
                                {"pine_tree", heroOn, 450},
                                {"pine_tree", hostile, 450},
                                {"pine_tree", later, 501}};
  // The hero itself stands at the centre. The tile is held back because it is passed in as
  // occupied, so the caller has to name the tiles that heroes stand on.
  bridge->regrowNodes({heroOn});

  // The record finds its old node still on the tile and refills it, from 0 to its maximum of 1,
  // instead of planting a second one there.
  EXPECT_EQ(strikesLeft(worked), 1);
  EXPECT_EQ(nodesAt(nodeTile, MapID::Map::overworld).size(), 1u);
  EXPECT_EQ(nodesAt(empty, MapID::Map::overworld).size(), 1u);
  EXPECT_TRUE(nodesAt(heroOn, MapID::Map::overworld).empty());
  EXPECT_TRUE(nodesAt(hostile, MapID::Map::overworld).empty());
  // Records that are due but blocked keep their original time and order, so they stay due and can
  // be carried out once the tile is clear.
  EXPECT_EQ(
      bridge->items.nodeRespawns,
      (std::vector<NodeRespawn>{{"pine_tree", heroOn, 450}, {"pine_tree", hostile, 450}, {"pine_tree", later, 501}}));
}

// Regrowth is about the overworld whatever map the current hero is on: a
// hero underground must neither see a second node planted beside the worked
// one nor have a cave node on the same coordinates restored.
TEST_F(Regrowth, AHeroUndergroundDoesNotChangeWhatRegrows) {
  const TileCoord free{centre.x + 2, centre.y + 1};
  const Entity worked = node("iron_vein", 0, nodeTile);
  // This vein shares its coordinates with the worked one and differs only in its map. A lookup
  // that used the hero's current map would refill this one by mistake.
  const Entity caveVein = node("iron_vein", 0, nodeTile, MapID::Map::cave);
  bridge->hero->currentMap = MapID::Map::cave;
  bridge->items.nodeRespawns = {{"iron_vein", nodeTile, 0}, {"pine_tree", free, 0}};
  bridge->gameTime = 10;
  bridge->regrowNodes({});

  EXPECT_EQ(strikesLeft(worked), 1);
  EXPECT_EQ(strikesLeft(caveVein), 0);
  EXPECT_EQ(nodesAt(nodeTile, MapID::Map::overworld).size(), 1u);
  EXPECT_EQ(nodesAt(free, MapID::Map::overworld).size(), 1u);
  EXPECT_TRUE(nodesAt(free, MapID::Map::cave).empty());
  EXPECT_TRUE(bridge->items.nodeRespawns.empty());
}

}  // namespace
}  // namespace tolvex
