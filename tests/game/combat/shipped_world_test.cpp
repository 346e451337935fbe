// The combat rules together in the shipped world, as a player meets them:
// a fight won, a death with its corpse and ghost, the way back to life, a
// road ambush and a legend rising, and a reopened save that keeps it all.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/combat/combat_fixture.h"
#include "game/core/game_save.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;

// Compares the whole text of an entry, so a line that merely contains the words does not count.
bool chronicleHas(const GameBridge& bridge, const std::string& text) {
  const auto& lines = bridge.chronicle();
  return std::any_of(lines.begin(), lines.end(), [&](const ChronicleEntry& e) { return e.text == text; });
}

std::int64_t goldOf(const GameBridge& bridge) { return bridge.world.getComponent<Gold>(heroEntity(bridge))->amount; }

// A tile of a zone at least `margin` tiles from the town whose square of
// radius 6 is open ground, generated and cleared.
TileCoord openTileIn(GameBridge& bridge, const std::string& zoneID, std::int64_t margin) {
  // Rings are tried from the margin outward up to 79, and the first tile that qualifies is taken,
  // so the result is the same for the same map.
  for (std::int64_t r = margin; r < 80; ++r) {
    for (const TileCoord tile : GameBridge::ringTiles(TileCoord::origin(), r)) {
      const ZoneDefinition* zone = bridge.overworld.map.zone(tile);
      if (zone == nullptr || zone->id != zoneID) continue;
      bool open = true;
      // The square is 13 by 13 tiles, the tile itself included. Both loop conditions test open, so
      // the first blocked or road tile ends the search of this square.
      for (std::int64_t dx = -6; dx <= 6 && open; ++dx) {
        for (std::int64_t dy = -6; dy <= 6 && open; ++dy) {
          const TileCoord near{tile.x + dx, tile.y + dy};
          open = bridge.overworld.map.isPassable(near) && !bridge.overworld.map.isRoad(near);
        }
      }
      if (!open) continue;
      // Generating comes before clearing, since chunks made afterwards could put new things on the
      // cleared ground. It is done for the chosen tile alone, not for the candidates passed over.
      bridge.generateChunksAround(tile, 2);
      clearAround(bridge, tile, 8);
      return tile;
    }
  }
  // A fatal assertion returns without a value and cannot stand in a function that returns a tile.
  // The failure is recorded and the caller goes on from the origin.
  ADD_FAILURE() << "No open tile in " << zoneID << ".";
  return TileCoord::origin();
}

// One world is carried through all the stages, and the later ones build on the earlier: the corpse
// left by the troll is what the save must keep and what the hero comes back to at the end.
TEST(CombatInTheShippedWorld, AFightADeathAndTheWayBack) {
  auto made =
      newWorld(CharacterTemplate::warrior, 7, "Testland", WorldPace::standard, GameMode::standard, DeathRule::corpse);
  GameBridge& bridge = *made;
  const Entity body = heroEntity(bridge);
  const TileCoord centre = openTileIn(bridge, "havenbrook_meadows", 20);
  placeHero(bridge, centre);

  // A bandit from its spawner, struck down by walking into it.
  const TileCoord banditTile{centre.x + 1, centre.y};
  const Entity spawnerEntity = bridge.world.createEntity();
  bridge.world.addComponent(Position{banditTile}, spawnerEntity);
  Spawner spawner;
  // With a single candidate the weighted choice can only be the bandit, whose name and death line
  // are checked below.
  spawner.candidates = {"bandit_cutpurse"};
  spawner.weights = {1};
  bridge.world.addComponent(spawner, spawnerEntity);
  bridge.spawnFromSpawner(spawnerEntity);
  const Entity bandit{*bridge.world.getComponent<Spawner>(spawnerEntity)->currentEntityID};
  ASSERT_EQ(bridge.world.getComponent<Name>(bandit)->value, "Bandit Cutpurse");
  // Lowest and highest damage are equal, so the roll cannot vary. The loop below still allows up
  // to 100 swings and stops once the bandit is gone.
  bridge.world.setComponent(Attack{400, 400, 0, 0.0}, body);
  const std::int64_t goldBefore = goldOf(bridge);
  MoveResult last;
  for (int swing = 0; swing < 100 && bridge.world.isAlive(bandit); ++swing) {
    last = bridge.movePlayerToward(banditTile);
  }
  ASSERT_FALSE(bridge.world.isAlive(bandit));
  EXPECT_TRUE(last.isBumped());
  EXPECT_TRUE(journalHas(bridge, "You have slain the Bandit Cutpurse."));
  EXPECT_GE(goldOf(bridge), goldBefore + 5);
  // The kill frees the spawner and sets its next spawn between 50 and 95 ahead of the game clock.
  const auto restarted = *bridge.world.getComponent<Spawner>(spawnerEntity);
  EXPECT_FALSE(restarted.currentEntityID);
  EXPECT_GE(restarted.respawnAt, bridge.gameTime + 50);
  EXPECT_LE(restarted.respawnAt, bridge.gameTime + 95);
  // Walking into a creature strikes it instead of moving the hero, so after the whole fight the
  // hero is still on its starting tile.
  EXPECT_EQ(heroTile(bridge), centre);

  // A crag troll chases the hero down.
  bridge.world.setComponent(Attack{1, 3, 0, 0.0}, body);
  bridge.world.setComponent(Gold{7}, body);
  auto health = *bridge.world.getComponent<Health>(body);
  health.current = 6;
  bridge.world.setComponent(health, body);
  // Counted before the death strips the hero. It must not be zero, or the checks that the gear
  // went to the corpse and came back would prove nothing.
  const std::size_t wornBefore = bridge.equipped().size();
  ASSERT_GT(wornBefore, 0u);
  creatureAt(bridge, "crag_troll", {centre.x, centre.y + 3});
  // At most 1800 frames of a thirtieth of a second, which is a minute of play, ending early once
  // the hero is a ghost.
  for (int frame = 0; frame < 30 * 60 && !bridge.isGhost(); ++frame) bridge.update(1.0 / 30);
  ASSERT_TRUE(bridge.isGhost());
  EXPECT_TRUE(journalHas(bridge,
                         "You have died. As a ghost, find the temple, a shrine or a healer, or a friend who "
                         "can resurrect you."));
  // The 7 gold divides without a remainder: 1 is lost for good and the corpse checked below holds
  // the other 6.
  EXPECT_EQ(goldOf(bridge), 0);
  EXPECT_EQ(bridge.goldLostOnDeath(), 1);
  EXPECT_TRUE(bridge.equipped().empty());
  const auto ghost = *bridge.world.getComponent<Ghost>(body);
  ASSERT_TRUE(ghost.corpse);
  const Entity corpseEntity{*ghost.corpse};
  const auto corpse = *bridge.world.getComponent<Corpse>(corpseEntity);
  EXPECT_EQ(corpse.gold, 6);
  EXPECT_EQ(corpse.equipped.size(), wornBefore);
  const TileCoord corpseTile = bridge.world.getComponent<Position>(corpseEntity)->tile;

  // The creatures leave the ghost alone.
  bridge.discardSceneEvents();
  // Ten seconds of frames. Events are thrown away after each one, so every check sees the attacks
  // of a single frame.
  for (int frame = 0; frame < 30 * 10; ++frame) {
    bridge.update(1.0 / 30);
    EXPECT_TRUE(bridge.pendingCreatureAttacks.empty());
    bridge.discardSceneEvents();
  }
  EXPECT_TRUE(bridge.isGhost());

  // A legend rises while a hero walks the wood 20 tiles from its lair.
  const TileCoord lair{-36, 28};
  placeHero(bridge, {lair.x + 20, lair.y});
  bridge.generateChunksAround({lair.x + 20, lair.y}, 3);
  bridge.tickWorldSimulation();
  EXPECT_TRUE(chronicleHas(bridge, "Old Bristleback has risen in Thornwick Wood."));
  ASSERT_TRUE(bridge.combat.legendLairs.contains("legend_bristleback"));
  placeHero(bridge, {corpseTile.x + 1, corpseTile.y + 1});

  // A reopened save keeps the corpse, the ghost and the lairs.
  {
    // Written and read with the same date style; the two arguments must be changed together.
    const GameSave save =
        decodeGameSave(bridge.writeSave(json::DateStyle::iso8601, maxSavedGameBytes), json::DateStyle::iso8601);
    GameBridge reopened(save);
    // The content folder has to be set before the load, which takes its content from there.
    reopened.contentFolder = bridge.contentFolder;
    reopened.bootstrapForLoad(save);
    EXPECT_TRUE(reopened.isGhost());
    // The entities of the running world are used to look things up in the reopened one, so this
    // also checks that entity ids survive the save.
    const auto reopenedGhost = reopened.world.getComponent<Ghost>(body);
    ASSERT_TRUE(reopenedGhost);
    EXPECT_EQ(reopenedGhost->corpse, ghost.corpse);
    EXPECT_EQ(reopenedGhost->diedAt, ghost.diedAt);
    const auto reopenedCorpse = reopened.world.getComponent<Corpse>(corpseEntity);
    ASSERT_TRUE(reopenedCorpse);
    EXPECT_EQ(reopenedCorpse->gold, corpse.gold);
    EXPECT_EQ(reopenedCorpse->items, corpse.items);
    EXPECT_EQ(reopenedCorpse->equipped, corpse.equipped);
    EXPECT_EQ(reopened.combat.legendLairs, bridge.combat.legendLairs);
  }

  // The shrine by the town calls the ghost back at half health.
  const TileCoord shrine{-6, 2};
  bridge.generateChunksAround(shrine, 1);
  // One tile below the shrine, so that the step toward it runs into it.
  placeHero(bridge, {shrine.x, shrine.y + 1});
  const MoveResult atShrine = bridge.movePlayerToward(shrine);
  EXPECT_TRUE(atShrine.isBumped());
  EXPECT_FALSE(bridge.isGhost());
  EXPECT_TRUE(journalHas(bridge, "The Shrine of the Quiet Flame calls your spirit back into your body."));
  health = *bridge.world.getComponent<Health>(body);
  // Half is rounded up: a maximum of 75 gives 38, one of 100 gives 50.
  EXPECT_EQ(health.current, (health.max + 1) / 2);
  EXPECT_EQ(bridge.respawnPoint(), RespawnPoint::shrine(shrine));

  // Back at the body, the belongings come home.
  placeHero(bridge, {corpseTile.x + 1, corpseTile.y});
  bridge.movePlayerToward(corpseTile);
  EXPECT_TRUE(journalHas(bridge, "You take back your belongings and 6 gold from your body."));
  EXPECT_FALSE(bridge.world.isAlive(corpseEntity));
  // Only what the corpse held returns: 6 of the original 7, as the coin lost at death is not given
  // back.
  EXPECT_EQ(goldOf(bridge), 6);
  EXPECT_EQ(bridge.equipped().size(), wornBefore);
}

TEST(CombatInTheShippedWorld, AnAmbushInThornwickWood) {
  auto made = newWorld();
  GameBridge& bridge = *made;
  const TileCoord at = openTileIn(bridge, "thornwick_wood", 20);
  placeHero(bridge, at);
  bool ambushed = false;
  // Encounters come by chance, so the hero stands still and the trigger is tried again and again,
  // with the clock moved 80 on before each try.
  for (int step = 0; step < 50000 && !ambushed; ++step) {
    bridge.gameTime += 80;
    bridge.maybeTriggerEncounter(at);
    // Other encounters do not end the loop, nor does an ambush with another creature or number.
    // The banner checked below therefore belongs to this very ambush.
    ambushed = journalHas(bridge, "Ambush! 2 Brushwolfs burst from cover!");
    // Whatever the try put on the ground is removed, so creatures do not pile up over thousands of
    // tries.
    clearAround(bridge, at, 8);
  }
  ASSERT_TRUE(ambushed);
  EXPECT_EQ(bridge.hero->zoneBanner->title, "Ambush!");
  EXPECT_EQ(bridge.hero->zoneBanner->subtitle, "2× Brushwolf");
}

}  // namespace
}  // namespace tolvex
