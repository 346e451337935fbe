// Casting a line, fish banks, and the wreck hunt, on the shipped content.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/combat/combat_fixture.h"
#include "game/world/world_map.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;

TEST(Compass, DirectionWords) {
  struct Case {
    TileCoord to;
    const char* word;
  };
  const Case cases[] = {{{10, 3}, "east"},      {{3, 10}, "north"}, {{-5, -4}, "south-west"}, {{0, 0}, "south-west"},
                        {{4, 2}, "north-east"}, {{-10, 1}, "west"}, {{0, -7}, "south"},       {{6, -3}, "south-east"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to.description());
    EXPECT_EQ(GameBridge::compass({0, 0}, c.to), c.word);
  }
  // Far ends of the coordinate range compare without overflowing.
  EXPECT_EQ(GameBridge::compass({INT64_MIN, 0}, {INT64_MAX, 0}), "east");
}

class Fishing : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge = newWorld();
    findShore();
    placeHero(*bridge, shore);
    bridge->generateChunksAround(shore, 1);
    bridge->equipped().clear();
    bridge->inventory().clear();
    rod = equip("fishing_pole");
    // Trained past every water's band, so that no skill-gain draw comes
    // between the rules' own; the rod's bonus sets the skill a test needs.
    Skills skills = bridge->world.getComponent<Skills>(heroEntity(*bridge)).value_or(Skills{});
    skills.set(SkillID::fishing, 100);
    bridge->world.setComponent(skills, heroEntity(*bridge));
    // Only what a test turns back on can interrupt a cast.
    auto& tuning = bridge->content.trades.fishing;
    tuning.serpentChance = 0;
    tuning.junk.clear();
    tuning.pearlChance = 0;
    tuning.prizeChance = tuning.prizePerSkill = 0;
    tuning.bottleChance = tuning.bottlePerSkill = 0;
  }

  // A fishable water tile with walkable ground beside it.
  void findShore() {
    const WorldMap& map = bridge->overworld.map;
    for (std::int64_t r = 4; r < 200; ++r) {
      for (const TileCoord tile : GameBridge::ringTiles({0, 0}, r)) {
        if (!bridge->isFishable(tile) || map.terrain(tile).biomeID != "water") continue;
        for (const TileCoord next : tile.neighbors()) {
          if (map.isPassable(next)) {
            waterTile = tile;
            shore = next;
            return;
          }
        }
      }
    }
    FAIL() << "No shore near the start.";
  }

  Entity equip(const std::string& card) {
    const Entity item = *bridge->content.spawnCard(card, TileCoord::origin(), bridge->world, bridge->registry);
    bridge->world.removeComponent<Position>(item);
    bridge->equipped()[EquipSlot::rod] = *bridge->makeSlot(item.id);
    return item;
  }

  // Sets the effective fishing skill through the rod's bonus.
  void setSkill(double skill) {
    auto piece = *bridge->world.getComponent<Equippable>(rod);
    piece.skillBonus["fishing"] = skill - 100;
    bridge->world.setComponent(piece, rod);
  }

  const TradesDefinition::Water& here() const { return *bridge->water(waterTile); }
  TradesDefinition::Water& tunedHere() {
    auto& waters = bridge->content.trades.fishing.waters;
    return *std::find_if(waters.begin(), waters.end(), [&](const auto& w) { return w.id == here().id; });
  }
  std::string bankKey() const {
    const ChunkCoord chunk = waterTile.chunkCoord();
    return std::to_string(chunk.cx) + "," + std::to_string(chunk.cy);
  }
  double castChance(double skill) const {
    const double rodChance = skill >= here().minSkill ? 0.03 : 0.0;
    return std::min(0.95, bridge->gatherSuccessChance(skill, here().minSkill, here().minSkill + 40) + rodChance);
  }
  void lineUp(bool success, double skill) {
    const double chance = castChance(skill);
    advanceUntil(bridge->world.rng, [&](SeededRNG& rng) { return rng.nextBool(chance) == success; });
  }
  std::int64_t wear() const { return bridge->world.getComponent<Equippable>(rod)->wearCurrent; }

  std::unique_ptr<GameBridge> bridge;
  TileCoord waterTile;
  TileCoord shore;
  Entity rod;
};

TEST_F(Fishing, BanksRefillToTheSameSizeAndOnlyCatchesAndSpookingCastsEmptyThem) {
  tunedHere().minSkill = 30;
  const double low = here().minSkill - 10;
  const double high = here().minSkill + 10;
  auto& banks = bridge->items.trade.fishBanks;
  const auto& tuning = bridge->fishTuning();

  // A plain miss at or above the water's skill leaves the bank unwritten.
  setSkill(high);
  lineUp(false, high);
  EXPECT_EQ(bridge->castLine(waterTile), MoveResult::cast(waterTile, false));
  EXPECT_EQ(bridge->journal().back().text, "You fish a while, but fail to catch anything.");
  EXPECT_FALSE(banks.contains(bankKey()));

  // A clumsy miss below it spooks a fish; after the refill the bank is as
  // full as before.
  {
    setSkill(low);
    std::int64_t firstLeft = -1;
    for (int refill = 0; refill < 2; ++refill) {
      SCOPED_TRACE(refill);
      bridge->gameTime += 1000;
      lineUp(false, low);
      EXPECT_EQ(bridge->castLine(waterTile), MoveResult::cast(waterTile, false));
      ASSERT_TRUE(banks.contains(bankKey()));
      const auto bank = banks.at(bankKey());
      EXPECT_GE(bank.left + 1, tuning.bankMin);
      EXPECT_LE(bank.left + 1, tuning.bankMax);
      EXPECT_DOUBLE_EQ(bank.refillAt, bridge->gameTime + tuning.refillSeconds);
      if (refill == 0) firstLeft = bank.left;
      EXPECT_EQ(bank.left, firstLeft);
    }
  }

  // An empty bank answers "Fished out" without training or wearing the rod.
  banks[bankKey()] = {0, bridge->gameTime + 50};
  const SeededRNG before = bridge->world.rng;
  const std::int64_t worn = wear();
  EXPECT_TRUE(bridge->castLine(waterTile).isNone());
  EXPECT_EQ(bridge->journal().back().text, "The fish don't seem to be biting here. Try another stretch of water.");
  EXPECT_EQ(bridge->world.rng, before);
  EXPECT_EQ(wear(), worn);
}

TEST_F(Fishing, ACatchTakesAFishFromTheBankAndLandsOneOfTheWatersFish) {
  const double skill = 100;
  setSkill(skill);
  bridge->items.trade.fishBanks[bankKey()] = {4, bridge->gameTime + 100};
  const std::int64_t worn = wear();
  lineUp(true, skill);
  EXPECT_EQ(bridge->castLine(waterTile), MoveResult::cast(waterTile, true));
  EXPECT_EQ(bridge->items.trade.fishBanks.at(bankKey()).left, 3);
  EXPECT_EQ(wear(), worn - 1);
  std::int64_t caught = 0;
  for (const auto& fish : here().fish) caught += packCount(*bridge, fish.cardId);
  EXPECT_GE(caught, 1);
  EXPECT_EQ(bridge->journal().back().text.rfind("You pull out ", 0), 0u);

  // With no fish within the skill a successful cast brings up nothing, and
  // says nothing.
  TradesDefinition::Water barren = here();
  barren.id = "ocean";
  for (auto& fish : barren.fish) fish.minSkill = 1000;
  bridge->content.trades.fishing.waters = {barren};
  const auto lines = bridge->journal().size();
  lineUp(true, skill);
  EXPECT_EQ(bridge->castLine(waterTile), MoveResult::cast(waterTile, false));
  EXPECT_EQ(bridge->journal().size(), lines);
}

TEST_F(Fishing, OnlyTheEarliestMarkInReachCanBeHauled) {
  setSkill(100);
  auto& tuning = bridge->content.trades.fishing;
  const TileCoord near{waterTile.x + 2, waterTile.y + 1};
  const TileCoord nearer{waterTile.x, waterTile.y + 1};
  const TileCoord far{waterTile.x + 40, waterTile.y};

  struct Case {
    const char* label;
    double haulChance;
    std::vector<TileCoord> marksAfter;
    std::int64_t hauled;
  };
  const Case cases[] = {
      {"hauled", 1.0, {far, nearer}, 1},
      {"scraped", 0.0, {far, near, nearer}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    tuning.haulChance = c.haulChance;
    bridge->merchant() = MerchantRecord{};
    bridge->merchant().wreckMarks = {far, near, nearer};
    bridge->items.trade.fishBanks[bankKey()] = {9, bridge->gameTime + 100};
    lineUp(true, 100);
    EXPECT_EQ(bridge->castLine(waterTile), MoveResult::cast(waterTile, true));
    EXPECT_EQ(bridge->merchant().wreckMarks, c.marksAfter);
    EXPECT_EQ(bridge->merchant().wrecksHauled, c.hauled);
    if (c.hauled == 0) {
      const auto& lines = bridge->journal();
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const JournalEntry& e) {
        return e.text == "Your hook scrapes something heavy on the bottom. Keep at it.";
      }));
      // The cast went on to a fish.
      EXPECT_EQ(lines.back().text.rfind("You pull out ", 0), 0u);
    }
  }
}

TEST_F(Fishing, AHauledChestsLevelFollowsTheFishingSkill) {
  struct Case {
    double skill;
    std::int64_t level;
  };
  // Gold is the first draw of a haul: 8 × level … 20 × level + 20.
  for (const Case& c : {Case{50, 27}, Case{5, 6}, Case{200, 55}}) {
    SCOPED_TRACE(c.skill);
    setSkill(c.skill);
    bridge->merchant() = MerchantRecord{};
    bridge->merchant().wreckMarks = {{1, 1}, {2, 2}};
    bridge->inventory().clear();
    const std::int64_t goldBefore = bridge->playerGold();
    SeededRNG probe = bridge->world.rng;
    const std::int64_t expectedGold = probe.nextInt(8 * c.level, 20 * c.level + 20);
    const std::size_t chronicled = bridge->chronicle().size();
    bridge->haulWreck(0, waterTile);
    EXPECT_EQ(bridge->playerGold() - goldBefore, expectedGold);
    EXPECT_EQ(bridge->merchant().wreckMarks, (std::vector<TileCoord>{{2, 2}}));
    EXPECT_EQ(bridge->merchant().wrecksHauled, 1);
    EXPECT_GE(packCount(*bridge, "glimmer_pearl"), bridge->fishTuning().haulPearls);
    // A unique from the chest may be chronicled after the haul itself.
    ASSERT_GT(bridge->chronicle().size(), chronicled);
    EXPECT_EQ(bridge->chronicle()[chronicled].text, bridge->hero->name + " hauled a sunken chest out of a wreck.");
  }
  // An index outside the marks hauls nothing.
  bridge->haulWreck(5, waterTile);
  bridge->haulWreck(-1, waterTile);
  EXPECT_EQ(bridge->merchant().wrecksHauled, 1);
}

TEST_F(Fishing, BottlesStopWhileMarksAndCarriedNotesReachTheLimit) {
  auto& tuning = bridge->content.trades.fishing;
  tuning.maxMarks = 3;
  tuning.bottleChance = 1;
  const double skill = std::max(here().minSkill, tuning.bottleMinSkill) + 5;
  setSkill(skill);
  struct Case {
    const char* label;
    std::size_t marks;
    std::int64_t notes;
    bool bottle;
  };
  const Case cases[] = {{"room for one", 1, 1, true}, {"two marks and a note", 2, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    bridge->inventory().clear();
    if (c.notes > 0) bridge->giveOrDrop(tuning.bottle, c.notes, 0);
    bridge->merchant().wreckMarks.assign(c.marks, TileCoord{9000, 9000});
    bridge->items.trade.fishBanks[bankKey()] = {9, bridge->gameTime + 100};
    lineUp(true, skill);
    EXPECT_EQ(bridge->castLine(waterTile), MoveResult::cast(waterTile, true));
    EXPECT_EQ(packCount(*bridge, tuning.bottle), c.notes + (c.bottle ? 1 : 0));
  }
}

TEST_F(Fishing, ReadingANote) {
  // The aim may be off by rounding and the search rings around it.
  constexpr std::int64_t wreckSearchReach = 7;
  auto& tuning = bridge->content.trades.fishing;
  tuning.maxMarks = 2;
  bridge->giveOrDrop(tuning.bottle, 2, 0);
  ASSERT_EQ(bridge->inventory().size(), 1u);
  ASSERT_TRUE(bridge->isWreckNote(bridge->inventory()[0]));

  // Underground the note is kept.
  bridge->hero->currentMap = MapID::Map::cave;
  bridge->readWreckNote(0);
  EXPECT_EQ(bridge->journal().back().text, "You need open sky to make sense of the note's bearings.");
  EXPECT_EQ(packCount(*bridge, tuning.bottle), 2);
  bridge->hero->currentMap = MapID::Map::overworld;

  // Out in the open it marks a wreck in the water and is used up (this
  // shore has water in reach; the ink line is the other outcome).
  bridge->readWreckNote(0);
  const std::string read = bridge->journal().back().text;
  ASSERT_EQ(bridge->merchant().wreckMarks.size(), 1u) << read;
  {
    const TileCoord wreck = bridge->merchant().wreckMarks[0];
    EXPECT_EQ(bridge->overworld.map.terrain(wreck).biomeID, "water");
    const std::int64_t d = shore.distance(wreck);
    EXPECT_EQ(read, "The note reads: \"We went down " + std::to_string(d) + " paces " +
                        GameBridge::compass(shore, wreck) +
                        " of here. The chest is still aboard.\" The wreck is marked on your map. Fish there to haul "
                        "it up.");
    EXPECT_GE(d, tuning.markDistanceMin - wreckSearchReach);
    EXPECT_LE(d, tuning.markDistanceMax + wreckSearchReach);
    EXPECT_EQ(packCount(*bridge, tuning.bottle), 1);
  }

  // At the limit the note is refused and kept.
  bridge->merchant().wreckMarks = {{1, 1}, {2, 2}};
  const std::int64_t notes = packCount(*bridge, tuning.bottle);
  bridge->readWreckNote(0);
  EXPECT_EQ(bridge->journal().back().text, "You already have 2 wrecks marked. Haul one up first.");
  EXPECT_EQ(packCount(*bridge, tuning.bottle), notes);
  // A pack index that is not there does nothing.
  const auto lines = bridge->journal().size();
  bridge->readWreckNote(7);
  EXPECT_EQ(bridge->journal().size(), lines);
}

}  // namespace
}  // namespace tolvex
