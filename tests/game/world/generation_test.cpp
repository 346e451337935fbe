/*
 * Checks that world generation depends on the place and not on the order of visits or on the
 * hero's map. Two bridges generate the same chunks under different conditions, placed() turns what
 * stands on a chunk into sorted text, and the texts are compared. Other tests call single steps,
 * such as choosing creatures, weighing resources, posting guards and grading nodes, on a small
 * layout with known contents. The last part repeats the order check on the shipped content and
 * follows a new game through its bootstrap. Guards are the exception to order independence, so
 * comparisons that include spawners first clear the list of guarded resources.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "game/core/game_bridge.h"
#include "game/world/test_world.h"
#include "test_folders.h"

namespace tolvex {
namespace {

using testworld::layout;
using testworld::makeBridge;

// Holds the helpers shared by the tests on the small layout and, through a derived fixture, by
// those on the shipped world.
class GenerationTest : public ::testing::Test {
 protected:
  // Everything placed on a chunk's tiles, as comparable text.
  static std::multiset<std::string> placed(const GameBridge& bridge, ChunkCoord chunk, bool withSpawners) {
    // A multiset sorts the texts, so the order in which entities were created does not matter,
    // while two equal things on one tile still count as two.
    std::multiset<std::string> out;
    for (const auto& [entity, position] : bridge.world.entities<Position>()) {
      if (position.tile.chunkCoord() != chunk) continue;
      const auto* map = bridge.world.findComponent<MapID>(entity);
      // The map is part of the text, so the same thing on the same tile of another map compares as
      // different. An entity without a MapID adds nothing here.
      const std::string at = position.tile.description() + (map ? json::encodeText(*map) : "");
      if (const auto* landmark = bridge.world.findComponent<Landmark>(entity)) {
        out.insert("landmark " + landmark->landmarkID + at);
      }
      if (const auto* node = bridge.world.findComponent<ResourceNode>(entity)) {
        const auto* identity = bridge.world.findComponent<CardIdentity>(entity);
        const auto* durability = bridge.world.findComponent<Durability>(entity);
        // A maximum of -1 marks a node without Durability, which keeps it apart from one that has
        // any real maximum.
        out.insert("node " + identity->definitionID + " " + node->richness + " " +
                   std::to_string(durability ? durability->max : -1) + at);
      }
      if (withSpawners && bridge.world.hasComponent<Spawner>(entity)) out.insert("spawner" + at);
    }
    // A spawner's first creature, by the spawner's tile (it may stand on a
    // neighbouring tile, in another chunk), with its champion roll.
    if (withSpawners) {
      for (const auto& [entity, info] : bridge.world.entities<CreatureInfo>()) {
        // Creatures without a home tile did not come from a spawner and are passed over.
        if (!info.homeTile || info.homeTile->chunkCoord() != chunk) continue;
        const auto* identity = bridge.world.findComponent<CardIdentity>(entity);
        out.insert("creature " + identity->definitionID + (info.champion ? " champion" : "") + " from " +
                   info.homeTile->description());
      }
    }
    return out;
  }

  // 9 columns by 7 rows, 63 chunks around the origin, in a fixed order that callers may shuffle.
  static std::vector<ChunkCoord> grid() {
    std::vector<ChunkCoord> chunks;
    for (std::int64_t cx = -4; cx <= 4; ++cx) {
      for (std::int64_t cy = -3; cy <= 3; ++cy) chunks.push_back({cx, cy});
    }
    return chunks;
  }
};

TEST_F(GenerationTest, ChunksComeOutTheSameInAnyOrder) {
  for (const bool guards : {true, false}) {
    SCOPED_TRACE(guards ? "with guards" : "without guards");
    auto first = makeBridge();
    auto second = makeBridge();
    if (!guards) {
      // Clearing the list of guarded resources keeps guards from being posted, which leaves the
      // zone's own spawners as the ones to compare.
      first->content.trades.gathering.guarded.clear();
      second->content.trades.gathering.guarded.clear();
    }
    auto order = grid();
    for (const auto& chunk : order) first->generateChunk(chunk);
    // The fixed seed repeats the same shuffled order on every run with the same library, so a
    // failure can be reproduced.
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    for (const auto& chunk : order) second->generateChunk(chunk);

    std::size_t nodes = 0;
    for (const auto& chunk : grid()) {
      SCOPED_TRACE(chunk.description());
      // A guard posted beside a node may move when the neighbouring chunk was
      // there first, so spawners are compared only without guards.
      const auto a = placed(*first, chunk, !guards);
      EXPECT_EQ(a, placed(*second, chunk, !guards));
      // Of the four kinds of text from placed(), "landmark", "node", "spawner" and "creature",
      // just the node texts begin with an n.
      nodes += static_cast<std::size_t>(std::count_if(a.begin(), a.end(), [](const auto& s) { return s[0] == 'n'; }));
    }
    // Two empty worlds would also be equal; this makes sure that there was something to compare.
    EXPECT_GT(nodes, 20u);
    EXPECT_EQ(first->overworld.generatedChunks, second->overworld.generatedChunks);
  }
}

TEST_F(GenerationTest, GeneratingAgainOrOnAClientPlacesNothing) {
  auto bridge = makeBridge();
  bridge->generateChunk({0, 0});
  const auto count = bridge->world.entityCount();
  // A copy of the generator, so the test also notices a repeated call that places nothing but
  // still draws.
  const auto rng = bridge->world.rng;
  bridge->generateChunk({0, 0});
  bridge->generateChunkIfNeeded({0, 0});
  EXPECT_EQ(bridge->world.entityCount(), count);
  EXPECT_EQ(bridge->world.rng, rng);

  bridge->role = NetRole::client;
  // A client must not even mark the chunk as generated.
  bridge->generateChunkIfNeeded({1, 0});
  EXPECT_EQ(bridge->world.entityCount(), count);
  EXPECT_FALSE(bridge->overworld.generatedChunks.contains(ChunkCoord{1, 0}));

  // Chunks outside the world are marked and stay empty.
  bridge->role = NetRole::solo;
  bridge->generateChunkIfNeeded({40, 40});
  EXPECT_TRUE(bridge->overworld.generatedChunks.contains(ChunkCoord{40, 40}));
  EXPECT_EQ(bridge->world.entityCount(), count);
}

TEST_F(GenerationTest, AroundHeroesOnTheOverworldOnly) {
  auto bridge = makeBridge();
  bridge->spawnHeroCharacter({-20, 12});  // chunk (-3, 1)
  bridge->generateAroundHeroes();
  // The reach is three chunks to each side, 7 × 7 = 49. From chunk (-3, 1) that runs from -6 to 0
  // and from -2 to 4, and two opposite corners are checked below.
  EXPECT_EQ(bridge->overworld.generatedChunks.size(), 49u);
  EXPECT_TRUE(bridge->overworld.generatedChunks.contains(ChunkCoord{-6, -2}));
  EXPECT_TRUE(bridge->overworld.generatedChunks.contains(ChunkCoord{0, 4}));
  bridge->currentMap() = MapID::Map::city;
  // Without this the chunks from the first call would still be listed and hide whether the second
  // one did anything.
  bridge->overworld.generatedChunks.clear();
  bridge->generateAroundHeroes();
  EXPECT_TRUE(bridge->overworld.generatedChunks.empty());
  // Compares with a fixed number rather than with a second call, so a change to the hash function
  // itself is noticed.
  EXPECT_EQ(GameBridge::stableHash("a"), 0xaf63dc4c8601ec8cULL);
}

TEST_F(GenerationTest, FixedPlacesAndTheirComponents) {
  auto bridge = makeBridge();
  bridge->generateChunk({0, 0});
  bridge->generateChunk({1, -1});
  bridge->generateChunk({-2, 1});
  // The checks in the loop run just for landmarks that exist, so these flags are needed to fail
  // the test when one is missing.
  bool stone = false;
  bool entrance = false;
  for (const auto& [entity, landmark] : bridge->world.entities<Landmark>()) {
    const auto tile = bridge->world.getComponent<Position>(entity)->tile;
    EXPECT_EQ(bridge->world.getComponent<MapID>(entity)->map, MapID::Map::overworld);
    if (landmark.landmarkID == "ws_havenbrook") {
      stone = true;
      EXPECT_EQ(tile, (TileCoord{5, 3}));
      EXPECT_EQ(bridge->world.getComponent<Name>(entity)->value, "Havenbrook Stone");
    }
    if (landmark.landmarkID == "mossy_cave") {
      entrance = true;
      EXPECT_EQ(landmark.kind, "dungeon");
      EXPECT_EQ(bridge->world.getComponent<Name>(entity)->value, "Mossy Cave");
      EXPECT_EQ(bridge->world.getComponent<Description>(entity)->value, "Lv 2–6. 3 floors. Lair of Troll.");
      EXPECT_EQ(bridge->world.getComponent<CaveMaxDepth>(entity)->maxDepth(), 3);
    }
    EXPECT_NE(landmark.landmarkID, "old_shrine");  // a kind that places nothing
  }
  EXPECT_TRUE(stone);
  EXPECT_TRUE(entrance);
  // No node or spawner on a road or in a clearing.
  for (const auto& [entity, position] : bridge->world.entities<Position>()) {
    // Landmarks are left out, since the rule about reserved tiles is checked for nodes and
    // spawners alone.
    if (bridge->world.hasComponent<Landmark>(entity)) continue;
    if (bridge->world.hasComponent<ResourceNode>(entity) || bridge->world.hasComponent<Spawner>(entity)) {
      EXPECT_FALSE(bridge->overworld.map.isReserved(position.tile)) << position.tile.description();
      EXPECT_TRUE(bridge->overworld.map.isPassable(position.tile)) << position.tile.description();
    }
  }
}

TEST_F(GenerationTest, GenerationSearchesTheOverworldWhereverTheHeroIs) {
  // Every tile of chunk (1, 0) off the columns x = 10 and x = 13 holds an
  // overworld obstacle; cave obstacles stand on the same coordinates as the
  // free column x = 10.
  const auto isOpen = [](TileCoord tile) { return tile.x == 10 || tile.x == 13; };
  const auto prepare = [&](GameBridge& bridge) {
    for (const auto& tile : ChunkCoord{1, 0}.allTiles()) {
      const Entity rock = bridge.world.createEntity();
      bridge.world.addComponent(Position{tile}, rock);
      bridge.world.addComponent(Durability{5, 5, 0}, rock);
      // A rock without a MapID counts as standing on the overworld. The ones on x = 10 go to the
      // cave and those on x = 13 to the city, so a search on the wrong map would find one of the
      // two columns blocked.
      if (isOpen(tile)) bridge.world.addComponent(MapID{tile.x == 10 ? MapID::Map::cave : MapID::Map::city}, rock);
    }
  };
  auto outside = makeBridge();
  auto underground = makeBridge();
  prepare(*outside);
  prepare(*underground);
  // Puts the second bridge's hero on a cave floor before it generates; the first one's stays on
  // the overworld.
  underground->currentMap() = MapID::Map::cave;
  underground->activeCaveSeed() = 77;
  underground->caveCurrentDepth() = 2;
  underground->caveMaxDepth() = 3;
  outside->generateChunk({1, 0});
  underground->generateChunk({1, 0});

  // The rocks carry none of the components that placed() looks for, so the texts hold just what
  // generation added.
  EXPECT_EQ(placed(*outside, {1, 0}, true), placed(*underground, {1, 0}, true));
  int spawners = 0;
  for (const auto& [entity, spawner] : underground->world.entities<Spawner>()) {
    const auto tile = underground->world.getComponent<Position>(entity)->tile;
    if (tile.chunkCoord() != ChunkCoord{1, 0}) continue;
    ++spawners;
    EXPECT_TRUE(isOpen(tile)) << tile.description();
  }
  // Guards against a pass in which no spawner was placed and the loop checked nothing.
  EXPECT_GT(spawners, 0);
  // What was generated for the overworld must not be entered among the entities of the cave the
  // hero is in.
  EXPECT_TRUE(underground->currentCaveEntities().empty());
}

// A count of 1.5 may come out as 1 or 2. Zero, negative and not-a-number rates place nothing, and
// a huge rate such as 1e300 has to end with no more than 64 spawners instead of overflowing or
// running on.
TEST_F(GenerationTest, SpawnerCountsFollowTheZone) {
  struct Case {
    double perChunk;
    std::int64_t least;
    std::int64_t most;
  };
  for (const Case c :
       {Case{1.5, 1, 2}, Case{0.0, 0, 0}, Case{-3.0, 0, 0}, Case{std::nan(""), 0, 0}, Case{1e300, 0, 64}}) {
    SCOPED_TRACE(c.perChunk);
    auto world = layout();
    world.zones[1].spawnersPerChunk = c.perChunk;
    // Dry land throughout, so water cannot take away tiles and push a count below its least value.
    world.zones[1].water = 0.0;
    auto bridge = makeBridge(world);
    // Guards bring spawners of their own, which would add to the number counted here.
    bridge->content.trades.gathering.guarded.clear();
    bridge->generateChunk({3, -2});
    const auto spawners = static_cast<std::int64_t>(bridge->world.entities<Spawner>().size());
    EXPECT_GE(spawners, c.least);
    EXPECT_LE(spawners, c.most);
  }
}

// A creature may be one level above the allowed one. The rat has level 1 and the wolf 3, so an
// allowed level of 1 admits up to 2 and just the rat, while 2 admits up to 3 and the wolf as well.
TEST_F(GenerationTest, SpawnCandidatesByLevelAndSafety) {
  auto bridge = makeBridge();
  const ZoneDefinition& meadow = *bridge->overworld.map.zoneWithID("meadow");
  const ZoneDefinition& forest = *bridge->overworld.map.zoneWithID("forest");
  const auto ids = [](const std::vector<WeightedCard>& cards) {
    std::vector<std::string> out;
    for (const auto& c : cards) out.push_back(c.cardId);
    return out;
  };
  EXPECT_EQ(ids(bridge->spawnCandidates(meadow, {20, 20}, 1)), (std::vector<std::string>{"rat"}));
  EXPECT_EQ(ids(bridge->spawnCandidates(meadow, {20, 20}, 2)), (std::vector<std::string>{"rat", "wolf"}));
  // Every creature above allowed + 1: the single weakest.
  EXPECT_EQ(ids(bridge->spawnCandidates(forest, {20, 20}, 0)), (std::vector<std::string>{"wolf"}));

  ZoneDefinition safe = meadow;
  // Distance adds both coordinates: (3, 3) is 6 from the origin and still inside, (4, 3) is 7 and
  // outside.
  safe.safeRadius = 6;
  EXPECT_TRUE(bridge->spawnCandidates(safe, {3, 3}, 9).empty());  // no safe creatures listed
  safe.safeCreatures = std::vector<std::string>{"wolf"};
  // Inside the safe radius the list alone decides: the wolf of level 3 is chosen although the
  // allowed level is 0.
  EXPECT_EQ(ids(bridge->spawnCandidates(safe, {3, 3}, 0)), (std::vector<std::string>{"wolf"}));
  EXPECT_EQ(ids(bridge->spawnCandidates(safe, {4, 3}, 0)), (std::vector<std::string>{"rat"}));

  EXPECT_EQ(bridge->creatureLevel("troll"), 8);
  // A card that is not a creature and an unknown card both count as level 1.
  EXPECT_EQ(bridge->creatureLevel("oak"), 1);
  EXPECT_EQ(bridge->creatureLevel("nothing"), 1);
}

TEST_F(GenerationTest, DepthWeightsFavourHarderKindsDeeper) {
  auto bridge = makeBridge();
  const ZoneDefinition& meadow = *bridge->overworld.map.zoneWithID("meadow");
  // oak (lumberjacking 0), copper (mining 0), iron (mining 50: tier 2).
  EXPECT_EQ(bridge->depthWeights(meadow, 0.0), (std::vector<std::int64_t>{300, 100, 100}));
  // Depth lifts the harder kinds alone. Oak and copper keep their weights, while iron doubles from
  // 100 to 200, which fits 100 × (1 + 2 × 0.5) for its tier of 2 at half depth.
  EXPECT_EQ(bridge->depthWeights(meadow, 0.5), (std::vector<std::int64_t>{300, 100, 200}));
  ZoneDefinition odd = meadow;
  odd.resources = {{"oak", 0}, {"missing", -4}};
  // Weights of 0 and below are raised to 1, so each entry keeps a chance to be picked, and a card
  // the content lacks does not stop the calculation.
  EXPECT_EQ(bridge->depthWeights(odd, 1.0), (std::vector<std::int64_t>{1, 1}));
}

TEST_F(GenerationTest, GuardsStandBesideRichNodesOnly) {
  auto world = layout();
  world.zones[1].water = 0.0;  // the forest around the test tiles is all dry land
  auto bridge = makeBridge(world);
  const ZoneDefinition& meadow = *bridge->overworld.map.zoneWithID("meadow");
  // Places an oak through the content and then overwrites its richness, so a test sets the grade
  // itself rather than depend on the one the tile would get.
  const auto node = [&](TileCoord tile, const std::string& richness) {
    const auto made = bridge->content.spawnCard("oak", tile, bridge->world, bridge->registry);
    auto resource = *bridge->world.getComponent<ResourceNode>(*made);
    resource.richness = richness;
    bridge->world.setComponent(resource, *made);
    return *made;
  };
  const auto spawnersNow = [&] { return bridge->world.entities<Spawner>().size(); };

  bridge->postGuard(node({-20, -12}, "normal"), {-20, -12}, meadow, 4, bridge->world.rng);
  EXPECT_EQ(spawnersNow(), 0u);
  // Same tile and same level as before; the richness is the one thing that differs, so it has to
  // be the reason for the guard.
  bridge->postGuard(node({-20, -12}, "rich"), {-20, -12}, meadow, 4, bridge->world.rng);
  ASSERT_EQ(spawnersNow(), 1u);
  const auto [guard, spawner] = bridge->world.entities<Spawner>().front();
  EXPECT_EQ(bridge->world.getComponent<Position>(guard)->tile.distance({-20, -12}), 1);
  // The strongest first: wolf (3) before rat (1).
  EXPECT_EQ(spawner.candidates, (std::vector<std::string>{"wolf", "rat"}));
  // A posted guard is there at once, with its first creature already out.
  EXPECT_TRUE(spawner.currentEntityID.has_value());

  ZoneDefinition safe = meadow;
  safe.safeRadius = 30;
  bridge->postGuard(node({-20, -12}, "rich"), {-20, -12}, safe, 4,
                    bridge->world.rng);  // 32 from the origin: within 30 + 2
  EXPECT_EQ(spawnersNow(), 1u);
  // Four blocked neighbours: no guard.
  const TileCoord boxed{-20, 10};
  // An ordinary node on each neighbouring tile leaves the guard no place to stand. These nodes are
  // called "normal" and get no guards of their own.
  for (const auto& n : boxed.neighbors()) node(n, "normal");
  bridge->postGuard(node(boxed, "rich"), boxed, meadow, 4, bridge->world.rng);
  EXPECT_EQ(spawnersNow(), 1u);
}

TEST_F(GenerationTest, RichnessScalesAndNamesNodes) {
  auto bridge = makeBridge();
  // With a single grade in the list every tile gets that one, so the results below do not depend
  // on the tiles chosen.
  bridge->content.trades.gathering.richness = {TradesDefinition::Richness{}};
  bridge->content.trades.gathering.richness[0].id = "rich";
  bridge->content.trades.gathering.richness[0].uses = 1.5;
  bridge->content.trades.gathering.richness[0].names = {{"lumberjacking", "Ancient"}, {"mining", "Deep"}};
  const auto oak = bridge->spawnNode("oak", {-20, -12}, MapID::Map::overworld);
  ASSERT_TRUE(oak);
  EXPECT_EQ(bridge->world.getComponent<ResourceNode>(*oak)->richness, "rich");
  // The oak has 5 uses, and 5 × 1.5 = 7.5.
  EXPECT_EQ(bridge->world.getComponent<Durability>(*oak)->max, 8);  // 7.5 rounds up
  EXPECT_EQ(bridge->world.getComponent<Durability>(*oak)->current, 8);
  EXPECT_EQ(bridge->world.getComponent<Name>(*oak)->value, "Ancient Oak");
  EXPECT_EQ(bridge->world.getComponent<Description>(*oak)->value, "A tree.");
  const auto iron = bridge->spawnNode("iron", {-20, -11}, MapID::Map::cave);
  ASSERT_TRUE(iron);
  EXPECT_EQ(bridge->world.getComponent<MapID>(*iron)->map, MapID::Map::cave);
  // An ore node shows a general name and description until it is worked. Its grade and kind appear
  // through revealedName, which here puts the mining name "Deep" in front.
  EXPECT_EQ(bridge->world.getComponent<Name>(*iron)->value, "Ore Vein");
  EXPECT_EQ(bridge->world.getComponent<Description>(*iron)->value,
            "Unworked rock, streaked with ore. Dig to find out what it holds.");
  EXPECT_EQ(bridge->revealedName(*iron, *bridge->world.getComponent<ResourceNode>(*iron)), "Deep Iron Vein");
  // An unknown card gives an empty result and no entity.
  EXPECT_FALSE(bridge->spawnNode("nothing", {0, 0}, MapID::Map::overworld));
  // The same tile always gets the same grade.
  bridge->content.trades.gathering.richness = {TradesDefinition::Richness{}, TradesDefinition::Richness{}};
  bridge->content.trades.gathering.richness[1].id = "rich";
  for (std::int64_t x = 0; x < 30; ++x) {
    // Two calls in a row would differ if the grade came from a generator that moves on between
    // them.
    EXPECT_EQ(bridge->richnessID({x, 7}, MapID::Map::overworld), bridge->richnessID({x, 7}, MapID::Map::overworld));
  }
}

}  // namespace
}  // namespace tolvex

namespace tolvex {
namespace {

// Runs against the shipped content in place of the small layout, with the same helpers for
// comparing chunks.
class ShippedWorldTest : public GenerationTest {
 protected:
  // Builds a bridge by hand, without bootstrap, so no chunk is generated and no hero is placed
  // before the test asks for it. Passing false clears the guarded resources as the small-layout
  // test does.
  static std::unique_ptr<GameBridge> shippedBridge(bool guards = true) {
    auto bridge = std::make_unique<GameBridge>(5, "Aria");
    ComponentBootstrap::registerAll(bridge->registry);
    bridge->content.loadAll(tolvex::test_folders::shippedContent());
    // The map is made from the world definition inside the content, so it can be built only after
    // the content has been loaded.
    bridge->overworld.map = WorldMap(bridge->content.world);
    if (!guards) bridge->content.trades.gathering.guarded.clear();
    return bridge;
  }
};

TEST_F(ShippedWorldTest, ANewWorldHasItsStartingAreaAndItsFirstHero) {
  GameBridge bridge(5, "Aria", GameMode::standard, CharacterTemplate::ranger);
  // The folder has to be set before bootstrap, which loads the content from it.
  bridge.contentFolder = tolvex::test_folders::shippedContent();
  bridge.bootstrap();

  // The starting area is 5 × 5 chunks around the origin. Comparing the whole set also catches
  // chunks generated beyond it.
  std::set<ChunkCoord> start;
  for (std::int64_t cx = -2; cx <= 2; ++cx) {
    for (std::int64_t cy = -2; cy <= 2; ++cy) start.insert({cx, cy});
  }
  EXPECT_EQ(bridge.overworld.generatedChunks, start);

  std::set<std::string> landmarks;
  for (const auto& [entity, landmark] : bridge.world.entities<Landmark>()) landmarks.insert(landmark.landmarkID);
  EXPECT_TRUE(landmarks.contains("ws_havenbrook"));
  EXPECT_TRUE(landmarks.contains("shrine_havenbrook"));
  std::size_t nodes = 0;
  for (const auto& [entity, node] : bridge.world.entities<ResourceNode>()) {
    // Nodes must lie inside the starting chunks, so generating one chunk may not place any in a
    // neighbour that has not been generated.
    EXPECT_TRUE(start.contains(bridge.world.getComponent<Position>(entity)->tile.chunkCoord()));
    ++nodes;
  }
  // The lower bounds are loose on purpose: they ask for a populated area and leave room for
  // changes to the shipped content.
  EXPECT_GT(nodes, 25u);
  EXPECT_GT(bridge.world.entities<Spawner>().size(), 10u);
  EXPECT_GT(bridge.world.entities<CreatureInfo>().size(), 10u);

  ASSERT_TRUE(bridge.playerEntity());
  EXPECT_EQ(bridge.playerPosition(), (TileCoord{0, -1}));
  EXPECT_TRUE(bridge.overworld.map.isPassable({0, -1}));
  // Passable ground is not enough for a starting tile, as an entity placed on it could still block
  // the way.
  EXPECT_FALSE(bridge.findObstacle({0, -1}));
  EXPECT_EQ(bridge.currentZoneID(), "havenbrook_meadows");

  ASSERT_FALSE(bridge.chronicle().empty());
  EXPECT_EQ(bridge.chronicle().back().text, "Aria the Ranger set out from Havenbrook.");
  std::vector<std::string> lines;
  for (const auto& entry : bridge.journal()) {
    // Other kinds of entry may stand in the journal as well; the welcome consists of the system
    // lines, and their order counts.
    if (entry.kind == JournalKind::system) lines.push_back(entry.text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Welcome to Havenbrook, Aria the Ranger.",
                       "Tap to walk. Walk into trees, rocks and plants to gather. Walk into monsters to fight.",
                       "Every skill improves with use. Warden Maera, at the Quest Board in town, has work for you."}));
  ASSERT_TRUE(bridge.hero->zoneBanner);
  EXPECT_EQ(bridge.hero->zoneBanner->title, "Havenbrook Meadows");
  EXPECT_EQ(bridge.hero->zoneBanner->subtitle, "Lv 1–5 · A safe place to begin");
  EXPECT_FALSE(bridge.hero->zoneBanner->danger);
}

TEST_F(ShippedWorldTest, TheWholeWorldComesOutTheSameInAnyOrder) {
  for (const bool guards : {true, false}) {
    SCOPED_TRACE(guards ? "with guards" : "without guards");
    auto first = shippedBridge(guards);
    auto second = shippedBridge(guards);
    std::vector<ChunkCoord> order;
    const auto xs = first->overworld.map.chunkXRange();
    const auto ys = first->overworld.map.chunkYRange();
    // Both ends of the ranges belong to the world, hence the comparison with <=.
    for (std::int64_t cx = xs.lower; cx <= xs.upper; ++cx) {
      for (std::int64_t cy = ys.lower; cy <= ys.upper; ++cy) order.push_back({cx, cy});
    }
    for (const auto& chunk : order) first->generateChunk(chunk);
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    // The second world's hero wanders the caves meanwhile.
    second->currentMap() = MapID::Map::cave;
    for (const auto& chunk : order) second->generateChunk(chunk);
    for (const auto& chunk : order) {
      SCOPED_TRACE(chunk.description());
      // Spawners and their creatures are compared just in the run without guards, since a guard's
      // place may depend on which chunk came first.
      EXPECT_EQ(placed(*first, chunk, !guards), placed(*second, chunk, !guards));
    }
    // The total also covers landmarks that ended up outside the chunks compared above.
    EXPECT_EQ(first->world.entities<Landmark>().size(), second->world.entities<Landmark>().size());
  }
}

}  // namespace
}  // namespace tolvex
